#include "prbs/prbs_tracker.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr int slip_errors = 16;             // of the last 64 compared bits
constexpr std::uint64_t slip_obeying = 32;  // received bits that obey again

constexpr std::uint64_t all_ones = prbs_all_ones;

constexpr std::uint64_t low_bits(unsigned count)
{
    return prbs_low_bits(count);
}

using generator_table = std::array<std::array<std::uint64_t, 256>, 4>;

// The 64 bits that follow the register `state` (its newest bit in bit 0).
std::uint64_t generate(const generator_table& table, std::uint64_t state)
{
    return table[0][state & 0xFF] ^ table[1][state >> 8 & 0xFF] ^ table[2][state >> 16 & 0xFF] ^
           table[3][state >> 24 & 0xFF];
}

// How many of the `words` 8-byte words at p hold exactly the bits the
// register predicts, from `predicted` (the last 64 predicted bits) on; the
// last of them is left in `predicted`. The loop that a clean capture
// spends its time in: as long as the words match, each word's prediction
// can come from the word received before it, so that the words are
// checked side by side rather than one after the other.
template <unsigned word_bytes, prbs_bit_order bits>
std::size_t clean_words(const std::uint8_t* p, std::size_t words, std::uint64_t& predicted,
                        const generator_table& table, std::uint64_t mask, std::uint64_t polarity)
{
    std::uint64_t last = predicted;
    std::size_t q = 0;
    for (; q < words; ++q) {
        const std::uint64_t received = prbs_reading_word<word_bytes, bits>(prbs_load_be64(p + 8 * q)) ^ polarity;
        if (received != generate(table, last & mask)) {
            break;
        }
        last = received;
    }
    predicted = last;
    return q;
}

std::size_t clean_words(prbs_layout layout, const std::uint8_t* p, std::size_t words, std::uint64_t& predicted,
                        const generator_table& table, std::uint64_t mask, std::uint64_t polarity)
{
    return prbs_visit_layout(layout, [&](auto tag) {
        return clean_words<decltype(tag)::word_bytes, decltype(tag)::bits>(p, words, predicted, table, mask, polarity);
    });
}

// Two words as one 128-bit value; in the tracker the newest bit is bit 0
// and older bits stand higher.
struct pair64 {
    std::uint64_t high, low;
};

// `older` followed by `count` newer bits.
pair64 join(std::uint64_t older, std::uint64_t newer, unsigned count)
{
    if (count == 64) {
        return {older, newer};
    }
    return {older >> (64 - count), older << count | newer};
}

// The 64 bits from bit `shift` (below 64) up.
std::uint64_t from(const pair64& value, unsigned shift)
{
    return shift == 0 ? value.low : value.low >> shift | value.high << (64 - shift);
}

}  // namespace

prbs_tracker::prbs_tracker(const prbs_lock& lock, std::uint64_t bit_rate)
    : layout_(lock.layout), tap_(lock.hypothesis.tap), degree_(lock.hypothesis.degree),
      polarity_(lock.complemented ? all_ones : 0), mask_(low_bits(lock.hypothesis.degree)), seconds_(bit_rate)
{
    build_generator();
    position_ = lock.position;
    first_compared_ = position_;
    received_ = lock.history;
    predicted_ = received_;
    obeying_ = prbs_lock_checks;
    const std::uint64_t word_bits = 8 * std::uint64_t{lock.word_start};
    next_word_ = lock.word_start + (position_ - word_bits) / 64 * 8;
    skip_ = static_cast<unsigned>((position_ - word_bits) % 64);
    seconds_.start(first_compared_);
}

void prbs_tracker::build_generator()
{
    // The 64 bits that follow each one-bit register; by linearity, those
    // that follow any register are the XOR of its bits' columns.
    std::array<std::uint64_t, prbs_max_degree> column{};
    for (unsigned j = 0; j < degree_; ++j) {
        std::uint64_t history = std::uint64_t{1} << j;
        std::uint64_t out = 0;
        for (int t = 0; t < 64; ++t) {
            const std::uint64_t bit = (history >> (tap_ - 1) ^ history >> (degree_ - 1)) & 1U;
            out = out << 1 | bit;
            history = (history << 1 | bit) & mask_;
        }
        column[j] = out;
    }
    for (unsigned part = 0; part < generator_.size(); ++part) {
        for (unsigned value = 1; value < 256; ++value) {
            const auto lowest = static_cast<unsigned>(std::countr_zero(value));
            const unsigned j = 8 * part + lowest;
            generator_[part][value] = generator_[part][value & (value - 1)] ^ (j < degree_ ? column[j] : 0);
        }
    }
}

void prbs_tracker::track(const prbs_window& window)
{
    while (next_word_ + 8 <= window.end) {
        if (skip_ == 0 && recent_errors_ == 0 && recent_slips_ == 0 && recent_compared_ == all_ones) {
            // Without an error in the last 64 bits, words the register
            // predicts exactly are the pattern, which obeys its recurrence:
            // they only add to the counts.
            const auto words = static_cast<std::size_t>((window.end - next_word_) / 8);
            std::uint64_t predicted = predicted_;
            const std::size_t clean =
                clean_words(layout_, window.at(next_word_), words, predicted, generator_, mask_, polarity_);
            if (clean != 0) {
                const std::uint64_t count = 64 * std::uint64_t{clean};
                seconds_.add_clean(position_ - 64, count);
                received_ = predicted;
                predicted_ = predicted;
                obeying_ += count;
                position_ += count;
                counts_.bits_compared += count;
                next_word_ += 8 * std::uint64_t{clean};
                if (clean == words) {
                    break;
                }
            }
        }
        const std::uint64_t word = prbs_reading_word(prbs_load_be64(window.at(next_word_)), layout_);
        const unsigned count = 64 - skip_;
        next_word_ += 8;
        skip_ = 0;
        step(word & low_bits(count), count);
    }
}

void prbs_tracker::step(std::uint64_t received, unsigned count)
{
    const std::uint64_t low = low_bits(count);
    const std::uint64_t rx = (received ^ polarity_) & low;
    const std::uint64_t pw = generate(generator_, predicted_ & mask_) >> (64 - count);
    const std::uint64_t errors = rx ^ pw;
    const pair64 got = join(received_, rx, count);
    const std::uint64_t obey = ~(got.low ^ from(got, tap_) ^ from(got, degree_)) & low;

    unsigned slip = count;  // none
    if (errors != 0 && std::popcount(recent_errors_) + std::popcount(errors) >= slip_errors) {
        // Where the last 32 received bits obey: runs of 32 by doubling,
        // over this step's bits and the run that ended before them.
        const std::uint64_t older = obeying_ >= 64 ? all_ones : low_bits(static_cast<unsigned>(obeying_));
        pair64 runs = join(older, obey, count);
        for (unsigned s = 1; s < slip_obeying; s *= 2) {
            runs = {runs.high & runs.high >> s, runs.low & from(runs, s)};
        }
        const pair64 errors_seen = join(recent_errors_, errors, count);
        const pair64 expected = join(predicted_, pw, count);
        for (std::uint64_t candidates = runs.low & low; candidates != 0;) {
            const auto i = static_cast<unsigned>(63 - std::countl_zero(candidates));  // the oldest first
            candidates &= ~(std::uint64_t{1} << i);
            const std::uint64_t mine = from(got, i) & mask_;
            if (std::popcount(from(errors_seen, i)) >= slip_errors && mine != (from(expected, i) & mask_) &&
                mine != 0) {
                slip = i;
                break;
            }
        }
    }
    if (slip == count) {
        account(count, rx, pw, errors, obey);
        return;
    }
    // Up to the slip with the old register; then re-lock on the received
    // bits and drop the last 64 from the counts.
    const unsigned upto = count - slip;
    account(upto, rx >> slip, pw >> slip, errors >> slip, obey >> slip);
    const std::uint64_t slipped = position_ - 1;
    const auto dropped = static_cast<std::uint64_t>(std::popcount(recent_compared_));
    counts_.errors -= static_cast<std::uint64_t>(std::popcount(recent_errors_ & recent_compared_));
    counts_.bits_compared -= dropped;
    counts_.lost_bits += dropped;
    const std::uint64_t window_start = slipped + 1 - dropped;
    if (counts_.first_error_bit && *counts_.first_error_bit >= window_start) {
        counts_.first_error_bit.reset();
    }
    ++counts_.relocks;
    if (!counts_.first_relock_bit) {
        counts_.first_relock_bit = window_start;
    }
    recent_errors_ = 0;
    recent_compared_ = 0;
    recent_slips_ |= 1;
    predicted_ = received_;
    if (slip != 0) {
        step(received & low_bits(slip), slip);
    }
}

void prbs_tracker::account(unsigned count, std::uint64_t rx, std::uint64_t pw, std::uint64_t errors, std::uint64_t obey)
{
    counts_.bits_compared += count;
    if (errors != 0) {
        counts_.errors += static_cast<std::uint64_t>(std::popcount(errors));
        if (!counts_.first_error_bit) {
            counts_.first_error_bit = position_ + static_cast<std::uint64_t>(std::countl_zero(errors)) - (64 - count);
        }
    }
    shift_in(count, errors, low_bits(count), 0);
    received_ = join(received_, rx, count).low;
    predicted_ = join(predicted_, pw, count).low;
    obeying_ = obey == low_bits(count) ? obeying_ + count : static_cast<std::uint64_t>(std::countr_one(obey));
    position_ += count;
}

void prbs_tracker::shift_in(unsigned count, std::uint64_t errors, std::uint64_t compared, std::uint64_t slips)
{
    const unsigned out = 64 - count;
    commit(recent_errors_ >> out, recent_compared_ >> out, recent_slips_ >> out, count, position_ - 64);
    recent_errors_ = join(recent_errors_, errors, count).low;
    recent_compared_ = join(recent_compared_, compared, count).low;
    recent_slips_ = join(recent_slips_, slips, count).low;
}

void prbs_tracker::commit(std::uint64_t errors, std::uint64_t compared, std::uint64_t slips, unsigned count,
                       std::uint64_t first)
{
    // Bits count - 1 down to 0 are stream bits first, first + 1, ...
    if (first + count <= first_compared_) {
        return;
    }
    if (first < first_compared_) {
        count -= static_cast<unsigned>(first_compared_ - first);
        first = first_compared_;
        errors &= low_bits(count);
        compared &= low_bits(count);
        slips &= low_bits(count);
    }
    for (std::uint64_t left = errors; left != 0;) {
        const auto i = static_cast<unsigned>(63 - std::countl_zero(left));
        left &= ~(std::uint64_t{1} << i);
        const std::uint64_t bit = first + (count - 1 - i);
        if (!last_error_ || bit - *last_error_ > prbs_burst_gap_bits) {
            ++counts_.bursts;
            burst_start_ = bit;
        }
        last_error_ = bit;
        counts_.longest_burst_bits = std::max(counts_.longest_burst_bits, bit - burst_start_ + 1);
    }
    seconds_.add(errors, compared, slips, count, first);
}

void prbs_tracker::finish(const prbs_window& window)
{
    const std::uint64_t word_bytes = prbs_layout_of(layout_).word_bytes;
    const std::uint64_t bytes = (window.end - next_word_) / word_bytes * word_bytes;
    if (8 * bytes > skip_) {
        std::uint8_t group[8] = {};
        std::memcpy(group, window.at(next_word_), static_cast<std::size_t>(bytes));
        const std::uint64_t word = prbs_reading_word(prbs_load_be64(group), layout_);
        const auto count = static_cast<unsigned>(8 * bytes - skip_);
        step(word >> (64 - 8 * bytes) & low_bits(count), count);
        next_word_ += bytes;
        skip_ = 0;
    }
    commit(recent_errors_, recent_compared_, recent_slips_, 64, position_ - 64);
    seconds_.finish();
}
