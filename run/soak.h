// A soak test's rules and records: what ends it besides its input or a
// signal (--duration, --stop-after-bits, --until), what its running lines
// carry besides the figures (the wall-clock time, the elapsed seconds, the
// interval's own counts, each limit's state), and its log (--log), the
// JSON lines appended to a file as they come. run.h's check_source reads a
// stream by them; the Python module's Checker stamps its running() so.
#pragma once

#include "check/file_check.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace qmt3642 {

struct soak_rules {
    std::optional<std::chrono::nanoseconds> duration;  // --duration: from the stream's opening
    std::optional<std::uint64_t> bits;                 // --stop-after-bits: bits compared
    // --until: a limit on bit_error_ratio_bound, <= or <. It is proved by
    // the fixed plan of bits_needed() with no error: the stream ends once
    // that many bits are compared without one, or at the first error (the
    // plan has failed: the limit is not met).
    std::optional<field_limit> until;
    double confidence = 95;  // per cent, for --until's plan
    bool any() const { return duration || bits || until; }
};

// Why --until cannot take `limit`, in a usage error's words; empty when it
// can (bit_error_ratio_bound<=VALUE or <VALUE, VALUE above 0 and proved by a
// 64-bit count of bits).
std::string until_problem(const field_limit& limit, double confidence);

// --until's plan: the bits compared without an error that prove `until` at
// `confidence`.
std::uint64_t until_bits_needed(const field_limit& until, double confidence);

// The wall clock of the running lines. The system's, unless the
// environment variable QMT3642_CLOCK holds a time (2026-01-01T00:00:00Z, or
// with milliseconds): a fixed clock for tests, which starts there and
// advances only by the lines' schedule, so that their text is the same
// byte for byte from run to run.
class soak_clock {
public:
    soak_clock();
    bool fixed() const { return fixed_.has_value(); }
    // The UTC time `elapsed` after the start, ISO 8601 with milliseconds:
    // "2026-12-26T08:15:00.123Z".
    std::string time_at(std::chrono::nanoseconds elapsed) const;

private:
    std::chrono::system_clock::time_point start_;
    std::optional<std::int64_t> fixed_;  // milliseconds since 1970, UTC
};

// "2026-12-26T08:15:00.123Z" from milliseconds since 1970; the text of
// QMT3642_CLOCK read back, or nothing.
std::string utc_text(std::int64_t unix_ms);
std::optional<std::int64_t> utc_from_text(const std::string& text);

// Stamps a stream's running lines: their time and elapsed seconds, the
// counts since the line before, and the state of each limit.
class soak_stamp {
public:
    soak_stamp(std::vector<field_limit> limits, std::optional<field_limit> until);
    void stamp(running_figures& figures, const soak_clock& clock, std::chrono::nanoseconds elapsed);

private:
    std::vector<field_limit> limits_;
    std::optional<field_limit> until_;
    std::uint64_t bits_ = 0, errors_ = 0, errored_seconds_ = 0;
};

// The state of `limit` in a running line with `figures`; `until`: it is
// --until's, proved only without an error.
limit_state running_state(const field_limit& limit, const running_figures& figures, bool until);

// The rules that end a soak, asked after each block: a stream checked by
// them is fed at most feed_at_most() bytes at a time, so that
// --stop-after-bits stops within a word of its count.
class soak_stop {
public:
    explicit soak_stop(const soak_rules& rules);
    std::size_t feed_at_most(const stream_check& stream, std::size_t most) const;
    // The rule that ends the stream now, if one does.
    std::optional<stream_end> reached(const stream_check& stream, std::chrono::nanoseconds elapsed);
    // --until's plan, when there is one.
    std::optional<std::uint64_t> bits_needed() const { return needed_; }

private:
    // Between looks at the figures when no count is near: a few MiB.
    static constexpr std::uint64_t look_step = std::uint64_t{4} << 20;
    static constexpr std::uint64_t search_step = std::uint64_t{64} << 10;  // before a pattern is found
    soak_rules rules_;
    std::optional<std::uint64_t> needed_;
    std::optional<std::uint64_t> target_;  // the fewer of --stop-after-bits and the plan's bits
    std::uint64_t next_look_ = 0;          // the stream's length at which to look (again)
};

// A result ended by `end` instead of its input's end: a rule's end is
// judged as a signal's (on what came, as a capture), not marked as
// stopped by hand; --until's limit is not met after an error.
void mark_ended(check_result& result, stream_end end, const soak_stop* stop, const std::optional<field_limit>& until);

// A stream fed by its caller block by block under a soak's rules (the
// Python module's Checker, and check() of a buffer): the bytes after a rule
// ends it are let go, uncounted. Its running() is stamped as a running
// line is, each call an interval (with a fixed clock, the n-th call at n
// seconds); with no rules it is a stream_check.
class ruled_stream {
public:
    ruled_stream(const tone_context& tone, const check_options& options, const soak_rules& rules = {});
    void feed(const std::uint8_t* data, std::size_t size);
    std::uint64_t length() const { return stream_.length(); }
    std::optional<stream_end> ended() const { return ended_; }
    running_figures running();
    // The result so far, as if the stream ended here; with rules, marked
    // with what ended it.
    check_result result() const;

private:
    stream_check stream_;
    soak_rules rules_;
    soak_stop stop_;
    soak_clock clock_;
    soak_stamp stamp_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::uint64_t calls_ = 0;
    std::optional<stream_end> ended_;
};

// --log FILE: the JSON lines appended, each flushed as it is written. A
// write that fails ends the log, not the run: error() says why, once.
class soak_log {
public:
    soak_log() = default;
    soak_log(const soak_log&) = delete;
    soak_log& operator=(const soak_log&) = delete;
    ~soak_log();
    // Opens `path` to append; empty, or why it cannot be.
    std::string open(const std::string& path);
    // Appends `line` and a line end; false when the log has failed (now or before).
    bool write(const std::string& line);
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }
    bool is_open() const { return file_ != nullptr; }

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    std::string error_;
};

}  // namespace qmt3642
