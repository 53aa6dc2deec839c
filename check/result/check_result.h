// The check's result, its verdicts and its options: the ground floor that
// the analyses (analysis.h), the coordinator (file_check.h), the reports
// and the run all stand on. Each analysis fills its own section of the
// result (its struct, from its folder) and names the verdicts it can give.
#pragma once

#include "check/core/error_columns.h"
#include "check/core/field_limit.h"
#include "check/files/file_match.h"
#include "check/measure/code_histogram.h"
#include "check/measure/measure_figures.h"
#include "check/measure/sigmf.h"
#include "check/prbs/prbs_sync.h"
#include "check/tone_capture/tone_capture.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qmt3642 {

// The modes a stream is checked in: as a test file or a capture, or with
// --measure as an I/Q capture whose tone is measured. Options, analyses and
// the fields a limit may name each say which modes they belong to.
enum check_mode : unsigned {
    mode_check = 1,
    mode_measure = 2,
    mode_any = mode_check | mode_measure,
};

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
    std::vector<field_limit> limits;
    measure_range range;                  // the samples measured
    std::optional<sigmf_metadata> sigmf;  // a SigMF data file: its headers left out, its extents counted
    // The data's length in bytes, when known (a SigMF data file's trailing
    // bytes are then let go as they come, not held back to the end).
    std::optional<std::uint64_t> data_bytes;
    std::optional<double> full_scale;     // in the format's units; else the format's own
    std::uint64_t channel = 0;  // of a SigMF recording of several channels, the one measured
    bool fold_harmonics = false;  // a real signal's harmonics above half the rate, folded
    measured_samples_sink samples_measured;  // --export: the samples measured go there too
    // --histogram: the linearity by the code histogram, beside the tone's figures.
    std::optional<histogram_request> histogram;
    unsigned tones = 1;  // --tones: 2 for two tones and their products
    unsigned threads = 1;  // --threads: the measurement's (0: the processors available)
    measure_settings settings;  // how the spectrum is made and read
    std::string format_from_name;         // the extension that chose the format, when no --format did
    bool verify = true;                   // a SigMF core:sha512 is checked (--no-verify: not)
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
    // Limits on a capture's fields (--require without --measure): the
    // stream is judged as a capture (as capture_only), and a capture's
    // status is whether they are all met.
    std::vector<field_limit> limits;
    // --pattern and --polarity: what a PRBS capture is expected to hold.
    prbs_expectation expected;
    // The confidence of a PRBS capture's bound on its ratio, in per cent
    // (--confidence).
    double confidence = 95;
};

// A limit's state in a running line: met by the figures so far, not met
// for good (a count that only grows is past it, a fixed figure misses it, or
// --until's plan has failed), or not met yet but more bits may still meet it.
enum class limit_state { met_so_far, not_met, not_yet_provable };
// Its name in JSON ("met_so_far") and in the text ("met so far").
const char* limit_state_id(limit_state state);
const char* limit_state_text(limit_state state);

struct running_limit {
    field_limit limit;
    limit_state state = limit_state::not_yet_provable;
};

// What a soak test's running line shows: the stream's figures so far.
struct running_figures {
    std::uint64_t length = 0;   // bytes read
    prbs_capture_result prbs;   // the PRBS analysis so far (locked or not)
    std::optional<tone_capture_result> tone;  // once the tone is placed, its counts so far instead
    // Set by the reader: how long no byte has come, when none came since
    // the last running line.
    std::optional<double> silent_seconds;
    // Set by the run (run/soak.h): the line's wall-clock time (UTC, ISO
    // 8601 with milliseconds), the seconds since the stream was opened, the
    // interval's own counts since the line before, and each limit's state.
    std::string time;
    double elapsed_seconds = 0;
    std::uint64_t interval_bits = 0;
    std::uint64_t interval_errors = 0;
    std::optional<std::uint64_t> interval_errored_seconds;  // with a bit rate
    std::vector<running_limit> limits;
};

// What ended a stream read as a soak test: its end, --duration,
// --stop-after-bits, --until, or a stopping signal (then stopped_by_hand).
enum class stream_end { end_of_input, duration, bits, until, signal };
// Its name in JSON ("end_of_input").
const char* stream_end_id(stream_end end);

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
    std::optional<code_histogram_result> histogram;  // the same, with --histogram
    std::vector<limit_result> limits;             // measured, limit_not_met, a capture: each limit set
    // A SigMF recording's capture segments and annotations outside its data, ignored.
    sigmf_ignored ignored;
    // A SigMF recording's part this result is of (its channel and segment,
    // when it has several), and what its capture says of itself.
    sigmf_part part;
    // A tone file's I and Q levels over its first cycle, for a plot.
    std::vector<std::array<std::uint16_t, 2>> tone_levels;
    std::optional<file_loop> loop;  // prbs_capture, tone_capture, too_short: it starts as this file does
    bool stopped_by_hand = false;   // the stream was ended by a signal: the verdict is on what came
    // A soak test (run/soak.h): what ended it; --until's plan, the bits
    // needed without an error; the log that failed, why.
    std::optional<stream_end> ended_by;
    std::optional<std::uint64_t> bits_needed;
    std::string log_error;
    // A capture's errors along it, with check_options::columns.
    std::optional<error_columns> columns;
};

// The result for a stream never read, the run stopped by hand before it.
check_result not_checked();

// The result for a stream that could not be read, from the system's error
// number or the reason the system gave.
check_result unreadable(int error);
check_result unreadable(const std::string& reason);
// The result for a recording whose SigMF metadata cannot be used.
check_result bad_metadata(const std::string& reason);
// The result for a SigMF recording that is not measured for want of its
// data: `problem` names the case, `reason` says it.
check_result not_measurable(const std::string& problem, const std::string& reason);

}  // namespace qmt3642
