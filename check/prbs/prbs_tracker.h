// Tracks a locked PRBS capture and counts its bit errors (see prbs_sync.h
// for the rules): a local register predicts 64 bits at a time, each bit
// that differs is an error, and where the received bits obey the
// recurrence again in another phase after a burst, it re-locks on them.
// Bursts and the G.821 seconds are counted from the bits as they become
// final.
#pragma once

#include "check/core/error_columns.h"
#include "check/prbs/g821_seconds.h"
#include "check/prbs/prbs_clean_words.h"
#include "check/prbs/prbs_search.h"

#include <array>
#include <cstdint>
#include <optional>

namespace qmt3642 {

// Error-free bits that end a burst.
inline constexpr std::uint64_t prbs_burst_gap_bits = 64;

struct prbs_counts {
    std::uint64_t bits_compared = 0;
    std::uint64_t errors = 0;
    std::optional<std::uint64_t> first_error_bit;
    std::uint64_t relocks = 0;
    std::optional<std::uint64_t> first_relock_bit;  // where its 64 bits start
    std::uint64_t lost_bits = 0;                    // not compared, around slips
    std::uint64_t bursts = 0;
    std::uint64_t longest_burst_bits = 0;
    std::uint64_t polarity_turns = 0;
    std::optional<std::uint64_t> first_polarity_turn_bit;  // the first bit in the other polarity
};

class prbs_tracker {
public:
    prbs_tracker(const prbs_lock& lock, std::uint64_t bit_rate);

    // Compares the whole words the window holds from the next one on.
    void track(const prbs_window& window);
    // The last whole words and the bits still young enough to be dropped by
    // a slip: final at the end of the stream.
    void finish(const prbs_window& window);

    const prbs_counts& counts() const { return counts_; }
    const g821_seconds& seconds() const { return seconds_; }
    // Keep the errors in columns along the capture, for a picture.
    void keep_columns();
    // The columns after finish(): errors, marks and the seconds' shades.
    std::optional<error_columns> columns() const;

private:
    // The last history_bits bits, newest in bit 0 of word 0, older higher:
    // bits are final only once they leave it (a slip found later re-judges
    // them).
    static constexpr unsigned history_words = 4;
    static constexpr unsigned history_bits = 64 * history_words;
    struct bit_history {
        std::array<std::uint64_t, history_words> word{};
        // Shifts in `count` (1 to 64) newer bits; the `count` oldest leave,
        // the oldest of them in bit count - 1.
        std::uint64_t push(std::uint64_t newer, unsigned count);
        bool none() const;
        bool all() const;
        bool test(unsigned age) const { return (word[age / 64] >> (age % 64) & 1U) != 0; }
    };
    struct turn {
        unsigned at;        // the step's bit where the received bits are the pattern again
        std::uint64_t flip; // all ones: in the other polarity
    };

    void build_generator();
    void step(std::uint64_t received, unsigned count);
    // In a word layout, after a burst: whether the words read from another
    // byte are the pattern again (a byte lost or added), and if so, reading
    // on from there.
    bool realign(const prbs_window& window);
    std::optional<turn> find_turn(unsigned count, std::uint64_t rx, std::uint64_t pw, std::uint64_t errors,
                                  std::uint64_t check) const;
    void relock(std::uint64_t flip);
    void account(unsigned count, std::uint64_t rx, std::uint64_t pw, std::uint64_t errors, std::uint64_t check);
    void shift_in(unsigned count, std::uint64_t rx, std::uint64_t errors, std::uint64_t compared, std::uint64_t slips);
    void commit(std::uint64_t errors, std::uint64_t compared, std::uint64_t slips, unsigned count,
                std::uint64_t first);

    prbs_layout layout_;
    unsigned word_bytes_;
    unsigned tap_, degree_;
    std::uint64_t lags_;      // the recurrence's (prbs_recurrence)
    bool trinomial_;          // two lags: the clean words' kernels apply
    std::uint64_t polarity_ = 0;   // all ones when complemented
    std::uint64_t mask_ = 0;       // the register's n bits
    std::array<std::array<std::uint64_t, 256>, 8> generator_{};  // 64 bits from each byte of the register
    prbs_clean_kernel clean_kernel_ = prbs_clean_words_best();  // the loop over clean words
    std::uint64_t next_word_ = 0;  // stream offset of the next word to read
    unsigned skip_ = 0;            // its first bits, already compared
    std::uint64_t position_ = 0;   // the next bit to compare
    std::uint64_t first_compared_ = 0;
    // Newest bit in bit 0: the last 64 bits received (XOR the polarity) and
    // predicted (the register is the predicted bits' last n).
    std::uint64_t received_ = 0;
    std::uint64_t predicted_ = 0;
    // Over the history: the bits received (XOR the polarity), and whether
    // each was an error, compared, or where the pattern was lost.
    bit_history received_bits_, errors_, compared_, slips_;
    // Received bits obeying the recurrence up to the newest, and obeying it
    // in the other polarity.
    std::uint64_t obeying_ = 0, obeying_other_ = 0;
    // Final bits, as they leave the history.
    std::optional<std::uint64_t> last_error_;
    std::optional<std::uint64_t> last_relock_bit_;  // where the last re-lock's bits not counted start
    std::uint64_t burst_start_ = 0;
    prbs_counts counts_;
    g821_seconds seconds_;
    std::optional<error_columns> columns_;
};

}  // namespace qmt3642
