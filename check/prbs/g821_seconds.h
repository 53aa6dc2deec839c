// The ITU-T G.821 seconds of a link at a given bit rate, fed the compared
// bits of a capture in order. Each second from the first compared bit is
// errored with an error, severely errored with a ratio of at least 1e-3, a
// slip (the pattern was lost) or no compared bit; a last, partial second
// counts as a second. Availability as G.821 has it: 10 consecutive severely
// errored seconds begin unavailable time, from the first of them; 10
// consecutive seconds that are not severely errored end it, from the first
// of those. Errored, severely errored and error-free seconds are counted in
// available time only. At the end of the stream a run shorter than 10
// changes nothing: severely errored seconds cut short stay available, and
// clean seconds cut short stay unavailable.
#pragma once

#include "check/core/error_columns.h"

#include <cstdint>
#include <optional>

namespace qmt3642 {

// Seconds in a row that change availability.
inline constexpr std::uint64_t g821_availability_seconds = 10;

struct prbs_seconds {
    std::uint64_t bit_rate = 0;  // bits a second
    std::uint64_t total = 0;
    std::uint64_t available = 0;
    std::uint64_t unavailable = 0;       // total - available
    std::uint64_t errored = 0;           // ES, available: at least one error (severely errored ones included)
    std::uint64_t severely_errored = 0;  // SES, available
    std::uint64_t error_free = 0;        // EFS: available - errored
    double errored_ratio = 0;            // of available, when any (0 otherwise)
    double severely_errored_ratio = 0;
    double error_free_ratio = 0;
};

// How one second was judged (for those who draw the seconds).
enum class g821_second : std::uint8_t { error_free, errored, severely_errored, unavailable };

class g821_seconds {
public:
    // `bit_rate` 0: no seconds are kept, and the calls below cost nothing.
    explicit g821_seconds(std::uint64_t bit_rate = 0) : bit_rate_(bit_rate) {}

    std::uint64_t bit_rate() const { return bit_rate_; }
    // Seconds are counted from this stream bit on.
    void start(std::uint64_t first_bit) { first_bit_ = first_bit; }
    // `count` (at most 64) final bits from stream bit `first` on, the first
    // in bit count - 1 of each mask: errors, compared bits, and where the
    // pattern was lost.
    void add(std::uint64_t errors, std::uint64_t compared, std::uint64_t slips, unsigned count, std::uint64_t first);
    // As add() of `count` compared bits without an error, any number.
    void add_clean(std::uint64_t first, std::uint64_t count);
    // The partial second at the end, and the run still undecided.
    void finish();
    // The figures so far (final after finish()); none without a bit rate.
    std::optional<prbs_seconds> figures() const;
    // Shade columns of the stream's bits with each second's judgement, for
    // a picture (from start() on).
    void keep_columns() { shades_.emplace(first_bit_); }
    const std::optional<error_columns>& shades() const { return shades_; }

private:
    void close_second();
    void judge(bool errored, bool severe);
    // Seconds `from` to `to` (the last closed at most) judged `what`.
    void shade(std::uint64_t from, std::uint64_t to, std::uint8_t what);

    std::uint64_t bit_rate_;
    std::uint64_t first_bit_ = 0;
    std::uint64_t second_ = 0;  // the second being counted
    std::uint64_t compared_ = 0, errors_ = 0, bits_ = 0;
    bool slipped_ = false;
    // Availability: the run of seconds that may change it, not yet counted.
    bool available_ = true;
    std::uint64_t run_ = 0, run_errored_ = 0;
    prbs_seconds counts_;
    std::uint64_t closed_end_ = 0;  // the bit after the last second closed
    std::optional<error_columns> shades_;
};

}  // namespace qmt3642
