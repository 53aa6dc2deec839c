// A SigMF recording's metadata (the JSON of NAME.sigmf-meta), read as it
// streams in, keeping only the fields the measurement uses: the sample
// format its core:datatype names, core:sample_rate, core:num_channels,
// where the data file's samples lie (each capture's core:header_bytes,
// core:trailing_bytes), the data file's name (core:dataset,
// core:metadata_only), its hash (core:sha512), what each capture segment
// says of itself (core:frequency, core:datetime, core:global_index), and the extents of
// captures and annotations (annotations counted from core:offset), of which
// those outside the data are ignored. Also a collection's list of
// recordings (NAME.sigmf-collection).
//
// Memory stays bounded on any input: past sigmf_depth_limit levels of
// nesting, a string longer than sigmf_string_limit bytes or a number longer
// than sigmf_number_limit characters the metadata is refused; whitespace and
// the values passed over are not kept; of the annotations, only where each
// ends is kept, and only of the sigmf_annotations_kept that end last.
#pragma once

#include "check/core/byte_source.h"
#include "check/measure/sample_format.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qmt3642 {

inline constexpr std::string_view sigmf_meta_suffix = ".sigmf-meta";
inline constexpr std::string_view sigmf_data_suffix = ".sigmf-data";
inline constexpr std::string_view sigmf_archive_suffix = ".sigmf";
inline constexpr std::string_view sigmf_collection_suffix = ".sigmf-collection";

// A time as core:datetime writes it (ISO 8601, UTC): whole seconds from
// 1970 and the fraction, kept apart so that a difference keeps its
// nanoseconds.
struct sigmf_time {
    std::int64_t seconds = 0;
    double fraction = 0;  // [0, 1)
};
// The time of "2024-05-01T12:00:00.125Z" (a fraction of any length; Z or
// an offset such as +02:00), or nothing when it is not such a time.
std::optional<sigmf_time> sigmf_time_of(std::string_view text);

// A capture segment: from which sample of the data file, after how many
// bytes of header that sit just before that sample; and where present, the
// centre frequency it was taken at, when its first sample was taken, and
// the index of that sample in the recorder's whole stream. A sample, with
// several channels, is one value of each.
struct sigmf_capture {
    std::uint64_t sample_start = 0;
    std::uint64_t header_bytes = 0;
    std::optional<double> frequency_hz;        // core:frequency
    std::string datetime;                      // core:datetime, as written; or empty
    std::optional<sigmf_time> time;            // of datetime
    std::optional<std::uint64_t> global_index;  // core:global_index
};

inline constexpr std::size_t sigmf_depth_limit = 128;             // arrays and objects, one inside another
inline constexpr std::size_t sigmf_string_limit = 1024 * 1024;     // bytes of one string, as written
inline constexpr std::size_t sigmf_number_limit = 1024;            // characters of one number
inline constexpr std::size_t sigmf_plain_run_limit = 1024 * 1024;  // bytes of brackets, commas and literals in a row
inline constexpr std::size_t sigmf_annotations_kept = 1024 * 1024;
inline constexpr std::uint64_t sigmf_channels_limit = 4096;  // channels of one recording, each measured

// The bounds, as above unless a test or a fuzzer asks for smaller ones.
struct sigmf_limits {
    std::size_t depth = sigmf_depth_limit;
    std::size_t string = sigmf_string_limit;
    std::size_t number = sigmf_number_limit;
    std::size_t plain_run = sigmf_plain_run_limit;
    std::size_t annotations_kept = sigmf_annotations_kept;
};

// An annotation's samples, counted from the recording's start (core:offset
// is the data file's first sample); without core:sample_count, to the end.
struct sigmf_annotation {
    std::uint64_t sample_start = 0;
    std::optional<std::uint64_t> sample_count;
};

// The annotations, each as the number of data samples it needs to lie
// within the data (from core:offset on): those before core:offset are
// counted as they come, and of the rest only the `kept` largest needs are
// kept (the others need at most `dropped_need`), which
// counts those outside the data exactly unless more than that many lie
// outside it.
struct sigmf_annotations {
    std::uint64_t count = 0;          // annotations read
    std::uint64_t before_offset = 0;  // starting before core:offset
    std::vector<std::uint64_t> needs;
    std::uint64_t dropped = 0, dropped_need = 0;
    std::size_t kept = sigmf_annotations_kept;

    void add(std::uint64_t need);
    void add_done();  // once all are added: down to those kept, in little memory
};

inline constexpr std::size_t sha512_digest_bytes = 64;
using sha512_digest = std::array<std::uint8_t, sha512_digest_bytes>;

struct sigmf_metadata {
    std::string problem;  // empty when the metadata can be used; else why not
    sample_format format{};
    std::optional<double> sample_rate;
    std::uint64_t num_channels = 1;    // core:num_channels: values of each sample, channel by channel
    std::uint64_t offset = 0;          // core:offset
    std::uint64_t trailing_bytes = 0;  // core:trailing_bytes, after the last sample
    std::string dataset;               // core:dataset (a file name), or empty
    bool metadata_only = false;        // core:metadata_only
    std::optional<sha512_digest> sha512;  // core:sha512: of the whole data file, headers and trailing bytes too
    std::vector<sigmf_capture> captures;  // in order of sample_start
    sigmf_annotations annotations;
};

// Reads the metadata from `source` (as it comes, in bounded memory however
// many annotations it holds), or from its text.
sigmf_metadata read_sigmf_metadata(byte_source& source, const sigmf_limits& limits = {});
sigmf_metadata read_sigmf_metadata(std::string_view text, const sigmf_limits& limits = {});

// The captures and annotations that lie outside a data file of `samples`
// samples, which the measurement ignores; `uncounted` when more than
// the annotations kept lie outside it, too many to count.
struct sigmf_ignored {
    std::uint64_t captures = 0;
    std::uint64_t annotations = 0;
    bool uncounted = false;
};
sigmf_ignored sigmf_outside(const sigmf_metadata& metadata, std::uint64_t samples);

// Why `sample_bytes` bytes of samples (every channel's) are not the
// recording's whole samples of core:num_channels channels; or empty.
std::string sigmf_channels_problem(const sigmf_metadata& metadata, std::uint64_t sample_bytes);

// The parts of a recording measured apart, each with its own result: a
// channel (counted from 0), and a run of capture segments that continue
// one another, named by the index of its first capture in core:captures.
// A segment starts a new part when its core:frequency differs from the
// part's, when its core:global_index is not the previous segment's plus
// the samples between them, or when its core:datetime differs from the
// previous segment's time plus those samples at core:sample_rate by more
// than sigmf_time_tolerance (one sample period when that is longer).
inline constexpr double sigmf_time_tolerance = 1e-3;  // seconds: recorders write times to the millisecond

struct sigmf_part {
    std::optional<std::uint64_t> channel;  // of several
    std::optional<std::uint64_t> segment;  // of several: its first capture's index
    std::uint64_t sample_start = 0;        // the part's first sample in the data
    std::optional<std::uint64_t> samples;  // up to the next part's start; nothing: to the end
    std::optional<double> frequency_hz;    // its first capture's core:frequency
    std::string datetime;                  // its first capture's core:datetime
};

// The segments to measure apart: one (from sample 0) unless the captures
// say otherwise; those starting at or past `data_samples` (when known)
// hold no sample and are left out.
std::vector<sigmf_part> sigmf_segments(const sigmf_metadata& metadata, std::optional<std::uint64_t> data_samples);

// A collection (NAME.sigmf-collection): the recordings its
// collection.core:streams names, each a base name (NAME.sigmf-meta beside
// it), or the first thing wrong with it. A name is refused that is absolute
// or leads out of the collection's folder.
struct sigmf_collection {
    std::string problem;
    std::vector<std::string> streams;
};
inline constexpr std::size_t sigmf_collection_limit = 16 * 1024 * 1024;  // bytes of a collection file
sigmf_collection read_sigmf_collection(std::string_view text);

// The metadata and data names of a recording named by either, or nothing
// when the name is neither.
struct sigmf_names {
    std::string meta, data;
};
std::optional<sigmf_names> sigmf_recording(std::string_view name);

}  // namespace qmt3642
