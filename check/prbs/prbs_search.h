// The search for a PRBS pattern in a byte stream (see prbs_sync.h for the
// method and its odds): a screen of 32-bit rows for all patterns and
// layouts at once, and where a row passes, a look at the last bytes in
// every layout and word start for a run of prbs_lock_checks bits that obey
// a pattern's recurrence. What it finds is a lock: the pattern, the layout
// and the register and bits to track from.
#pragma once

#include "check/prbs/prbs_named_pattern.h"
#include "check/prbs/prbs_patterns.h"
#include "check/prbs/prbs_reading.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qmt3642 {

// Consecutive obeying checks that lock; see prbs_sync.h.
inline constexpr std::uint64_t prbs_lock_checks = 128;

// A pattern or its time reverse, as its recurrence s[i] = s[i-tap] ^
// s[i-degree] (a trinomial's) or, for a pattern named with more taps, the
// XOR over all its lags.
struct prbs_hypothesis {
    std::size_t pattern;  // index into prbs_patterns; prbs_named_row for a named pattern not in it
    bool reversed;
    unsigned tap, degree;  // tap: the highest lag below the degree
    std::uint64_t lags = 0;  // prbs_recurrence's
    bool named = false;      // the pattern named (--pattern)
};

// The row index of a named pattern that is not in the table.
inline constexpr std::size_t prbs_named_row = prbs_patterns.size();

struct prbs_lock {
    prbs_hypothesis hypothesis;
    prbs_layout layout;
    unsigned word_start;
    bool complemented;         // the bits obey the recurrence XOR 1
    std::uint64_t lock_bit;    // where the run starts
    std::uint64_t seed;        // its first n bits (XOR the polarity), newest in bit 0
    std::uint64_t position;    // the first bit to compare: after the run
    std::uint64_t history;     // the 64 bits before it (XOR the polarity), newest in bit 0
};

class prbs_search {
public:
    // With a pattern named, it is looked for first at every row (and for
    // a pattern not in the table, by a screen of its own) before the
    // table's.
    explicit prbs_search(const prbs_expectation& expected = {});

    // The stream's bytes before `offset` are not looked at.
    void start_at(std::uint64_t offset);
    // From now on, look for the named pattern only (after a lock on another).
    void only_named() { only_named_ = true; }
    // Screens the rows the window adds; the first lock, if any.
    std::optional<prbs_lock> search(const prbs_window& window);
    // The stream's bytes screened so far: after a lock, the end of the row
    // that found it.
    std::uint64_t searched_to() const { return 4 * next_row_; }

    // Looked at in each layout when a row passes: the bytes up to its end.
    static constexpr std::uint64_t look_bytes = 320;

private:
    static constexpr std::size_t look_words = look_bytes / 8 + 1;
    struct stream {
        prbs_layout layout;
        unsigned word_start;
    };
    struct candidate {
        stream where;
        std::uint64_t first_bit, end_bit, run_start;
        std::array<std::uint64_t, look_words> checks;
    };

    std::optional<prbs_lock> screen(const prbs_window& window, std::uint64_t row, std::size_t h);
    std::uint64_t first_named_row(const prbs_window& window, std::uint64_t from, std::uint64_t to) const;
    std::optional<prbs_lock> verify(const prbs_window& window, std::size_t h, bool complemented, std::uint64_t row);
    static std::size_t read_stream(const prbs_window& window, const prbs_layout_info& layout, unsigned word_start,
                                   std::uint64_t stop, std::uint64_t* words, std::uint64_t& first_bit,
                                   std::uint64_t& valid_bits);
    static void check_words(const std::uint64_t* words, std::size_t count, std::uint64_t valid_bits,
                            const prbs_hypothesis& hy, std::uint64_t polarity, std::uint64_t* checks);
    static std::optional<std::uint64_t> first_run(const std::uint64_t* checks, std::size_t count,
                                                  const std::uint64_t* words, const prbs_hypothesis& hy,
                                                  std::uint64_t polarity);
    prbs_lock lock(std::uint64_t run_start, const std::uint64_t* words, std::size_t count, std::uint64_t first_bit,
                   std::size_t h, bool complemented, const stream& where) const;

    static constexpr std::size_t most_hypotheses = 2 * prbs_patterns.size() + 1;
    std::array<prbs_hypothesis, most_hypotheses> hypotheses_{};
    std::size_t hypothesis_count_ = 0;
    bool named_ = false;           // hypotheses_[0] is the named pattern
    bool named_in_table_ = false;  // and the table's screen covers it
    bool only_named_ = false;
    // Rows of 4 bytes, from the first the stream's bytes hold.
    std::uint64_t first_row_ = 0;
    std::uint64_t next_row_ = 0;
    std::array<std::optional<std::uint64_t>, most_hypotheses> last_look_{};
    std::vector<candidate> candidates_;  // kept only for its memory
};

}  // namespace qmt3642
