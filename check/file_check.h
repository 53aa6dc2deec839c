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

#include "check/core/byte_source.h"
#include "check/result/check_result.h"
#include "check/core/stream_history.h"
#include "tone/tone_value.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qmt3642 {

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

// Reads `source` to its end through a stream_check: a source stopped by a
// signal (byte_source::stopped) is judged by stopped_result. (A soak test's reader,
// with its running lines and stopping signals, is run/run.h's check_source.)
check_result check_stream(byte_source& source, const tone_context& tone, const check_options& options = {});

// 0: an exact file or a capture without errors; 1: recognised, with
// differences, errors or re-locks, a time-reversed pattern, or a limit not
// met; 2: unreadable, not recognised, too short to judge, not measurable,
// bad metadata or not checked. (The run's exit status, with its picture,
// is run/run.h's exit_status.)
int verdict_status(const check_result& result);

}  // namespace qmt3642
