// The checker's verdict on one stream of bytes, read once: one of the three
// test files, exact or with its differences; else a capture of the tone or of
// a PRBS pattern with its errors (or too short to judge); else not
// recognised. Every analysis is fed each block while it can still be what
// the stream is; at the end of the stream the verdict is picked from the
// results of those still standing. A stream that holds a whole test file
// and at least one more copy of it is the device playing the file in a
// loop: a capture of its pattern, over the whole stream.
// With --measure the stream is instead an I/Q capture whose tone is
// measured (tone_measure.h), against limits when some are set.
// This file is the one place that maps results to verdicts and exit statuses.
#pragma once

#include "check/byte_source.h"
#include "check/error_columns.h"
#include "check/files/file_match.h"
#include "check/measure/measure_figures.h"
#include "check/prbs/prbs_sync.h"
#include "check/stream_history.h"
#include "check/measure/sigmf.h"
#include "check/measure/sigmf_samples.h"
#include "tone/tone_block.h"
#include "check/tone_capture/tone_capture.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qmt3642 {

enum class check_verdict {
    exact_file,      // exactly one of the test files
    damaged_file,    // one of them, with differences
    prbs_capture,    // a PRBS capture, its errors counted
    tone_capture,    // a capture of the tone, its errors counted
    too_short,       // a pattern or the tone found, but too little to judge
    not_recognised,  // none of them
    empty,           // no bytes at all
    unreadable,      // a read failed
    measured,        // --measure: the tone measured, within every limit
    limit_not_met,   // --measure: measured, a limit not met
    not_measurable,  // --measure: no tone to measure (too short, no tone, bad values)
    bad_metadata,    // --measure: SigMF metadata that cannot be used
    not_checked,     // never read: the run was stopped by hand before it
};
// Its name in the JSON report ("prbs_capture").
const char* verdict_id(check_verdict verdict);

// A capture to measure: its format and rate, from the options or from its
// SigMF metadata, and the limits it must meet.
struct measure_options {
    sample_format format = sample_format::tone10;
    std::optional<double> rate_hz;
    std::vector<measure_limit> limits;
    measure_range range;                  // the samples measured
    std::optional<sigmf_metadata> sigmf;  // a SigMF data file: its headers left out, its extents counted
    // The data's length in bytes, when known (a SigMF data file's trailing
    // bytes are then let go as they come, not held back to the end).
    std::optional<std::uint64_t> data_bytes;
};

struct check_options {
    // Every stream is a read-back from the device: no exact-file verdict.
    bool capture_only = false;
    // The link's bits a second, for a PRBS capture's G.821 figures; 0: none.
    std::uint64_t bit_rate = 0;
    // Measure the tone in every stream instead.
    std::optional<measure_options> measure;
    // Keep a capture's errors in columns along it, for a picture.
    bool columns = false;
};

// What a soak test's running line shows: the stream's figures so far.
struct running_figures {
    std::uint64_t length = 0;   // bytes read
    prbs_capture_result prbs;   // the PRBS analysis so far (locked or not)
    std::optional<tone_capture_result> tone;  // once the tone is placed, its counts so far instead
    // Set by the reader: how long no byte has come, when none came since
    // the last running line.
    std::optional<double> silent_seconds;
};

// A capture that starts as one of the test files does: the device playing
// the file in a loop.
struct file_loop {
    test_file_kind kind{};
    std::uint64_t whole_copies = 0;  // the file's length fits this many times in the stream
};

struct check_result {
    check_verdict verdict = check_verdict::not_recognised;
    std::uint64_t length = 0;             // bytes read
    std::optional<file_difference> file;      // exact_file, damaged_file
    std::optional<prbs_capture_result> prbs;  // prbs_capture, too_short
    std::optional<tone_capture_result> tone;  // tone_capture, too_short
    std::string error;                        // unreadable, bad_metadata, a recording's problem: why
    // not_measurable without a measurement: what keeps a SigMF recording
    // from being measured (metadata_only, missing_data, data_before_metadata).
    std::string problem;
    std::optional<tone_measurement> measurement;  // measured, limit_not_met, not_measurable
    std::vector<limit_result> limits;             // measured, limit_not_met: each limit set
    // A SigMF recording's capture segments and annotations outside its data, ignored.
    sigmf_ignored ignored;
    // A tone file's I and Q levels over its first cycle, for a plot.
    std::vector<std::array<std::uint16_t, 2>> tone_levels;
    std::optional<file_loop> loop;  // prbs_capture, tone_capture, too_short: it starts as this file does
    bool stopped_by_hand = false;   // the stream was ended by a signal: the verdict is on what came
    // A capture's errors along it, with check_options::columns.
    std::optional<error_columns> columns;
};

// One stream checked as it comes: fed its blocks in order, any sizes, then
// asked for the result. It keeps the stream's recent bytes once, for all
// its analyses (analysis.h). A file, a pipe and a live capture in memory are
// checked alike; check_stream() below is this over a byte_source.
class stream_check {
public:
    stream_check(const tone_context& tone, const check_options& options);
    stream_check(const stream_check&) = delete;
    stream_check& operator=(const stream_check&) = delete;
    ~stream_check();

    void feed(const std::uint8_t* data, std::size_t size);
    // Or, saving feed's copy: read up to block_limit bytes into room(),
    // valid until the next feed or fill, then fill(size) with how many came.
    static constexpr std::size_t block_limit = stream_history::block_limit;
    std::uint8_t* room();
    void fill(std::size_t size);
    std::uint64_t length() const;
    running_figures running() const;
    // The verdict on the stream fed so far, as if it ended here.
    check_result result() const;
    // The verdict on a stream ended by hand: what came is judged as a
    // capture (where the stream would have ended is unknown, so no
    // exact-file verdict), and marked as stopped by hand.
    check_result stopped_result() const;

private:
    struct analyses;
    std::unique_ptr<analyses> analyses_;
};

// The result for a stream never read, the run stopped by hand before it.
check_result not_checked();

// Reads `source` to its end through a stream_check: a source stopped by a
// signal (byte_source::stopped) is judged by stopped_result. (A soak test's reader,
// with its running lines and stopping signals, is run/run.h's check_source.)
check_result check_stream(byte_source& source, const tone_context& tone, const check_options& options = {});
// The result for a stream that could not be read, from the system's error
// number or the reason the system gave.
check_result unreadable(int error);
check_result unreadable(const std::string& reason);
// The result for a recording whose SigMF metadata cannot be used.
check_result bad_metadata(const std::string& reason);
// The result for a SigMF recording that is not measured for want of its
// data: `problem` names the case, `reason` says it.
check_result not_measurable(const std::string& problem, const std::string& reason);

// 0: an exact file or a capture without errors; 1: recognised, with
// differences, errors or re-locks, a time-reversed pattern, or a limit not
// met; 2: unreadable, not recognised, too short to judge, not measurable,
// bad metadata or not checked. (The run's exit status, with its picture,
// is run/run.h's exit_status.)
int verdict_status(const check_result& result);

}  // namespace qmt3642
