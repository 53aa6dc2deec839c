#include "prbs11_sync.h"

#include "prbs11.h"

#include <algorithm>
#include <array>
#include <bit>

namespace {

constexpr std::uint64_t history_bits = 11;
constexpr std::uint64_t lock_run = 64 - history_bits;  // bits checked before locking
constexpr int slip_errors = 16;                         // of the last 64 compared bits
constexpr std::uint64_t slip_valid_run = 32;

std::uint8_t in_order(std::uint8_t byte, std::size_t order)
{
    // Reading the pair-swapped order most significant bit first is reading
    // the byte with its pairs exchanged.
    return order == 0 ? byte : static_cast<std::uint8_t>((byte & 0xAA) >> 1 | (byte & 0x55) << 1);
}

// Bit k of the result is 1 where the bit k places back in `history` equals
// NOT(bit 9 before it XOR bit 11 before it): the recurrence of the pattern.
std::uint64_t obeys_normal(std::uint64_t history)
{
    return history ^ (history >> 9) ^ (history >> 11);
}

// The number of consecutive newest positions among the 8 just read that
// have 1 in `flags`, added to `run` when all 8 do.
std::uint64_t extend_run(std::uint64_t run, std::uint64_t flags, std::uint64_t usable)
{
    const auto newest = static_cast<std::uint64_t>(std::countr_one(flags & 0xFF));
    if (newest >= 8 && usable >= 8) {
        return run + 8;
    }
    return std::min(newest, usable);
}

// True for the one 11-bit state that obeys the recurrence but is no part of
// the pattern: all ones (all zeros when inverted), which repeats itself for
// ever. A run of 0xFF or 0x00 bytes is that, not PRBS11.
bool locked_up(std::uint64_t window, bool inverted)
{
    return (window & 0x7FF) == (inverted ? 0U : 0x7FFU);
}

// Where in the pattern an 11-bit window stands: every window but all ones
// occurs once in a period.
std::uint32_t pattern_position(std::uint64_t window)
{
    static const std::array<std::uint16_t, 2048> position = [] {
        const prbs11_table sequence = prbs11_build_sequence();
        std::array<std::uint16_t, 2048> table{};
        for (std::size_t n = 0; n < prbs11_period; ++n) {
            unsigned w = 0;
            for (std::size_t k = 0; k < history_bits; ++k) {
                w = w << 1 | sequence[(n + k) % prbs11_period];
            }
            table[w] = static_cast<std::uint16_t>(n);
        }
        return table;
    }();
    return position[window & 0x7FF];
}

}  // namespace

void prbs11_sync::feed(const std::uint8_t* data, std::size_t size)
{
    for (std::size_t n = 0; n < size; ++n) {
        if (result_.locked) {
            track(data[n]);
        } else {
            search(data[n]);
        }
        bits_ += 8;
    }
}

void prbs11_sync::search(std::uint8_t byte)
{
    // Positions with fewer than 11 bits before them cannot be checked.
    const std::uint64_t checkable = bits_ + 8 > history_bits ? bits_ + 8 - history_bits : 0;
    const std::uint64_t usable = std::min<std::uint64_t>(checkable, 8);
    for (std::size_t order = 0; order < 2; ++order) {
        order_state& state = orders_[order];
        state.history = state.history << 8 | in_order(byte, order);
        const std::uint64_t normal = obeys_normal(state.history);
        state.run[0] = extend_run(state.run[0], normal, usable);
        state.run[1] = extend_run(state.run[1], ~normal, usable);
        for (std::size_t polarity = 0; polarity < 2; ++polarity) {
            if (state.run[polarity] < lock_run) {
                continue;
            }
            // The run starts `back` bits before the 64 bits now held; the
            // pattern's position is read from their first 11.
            const std::uint64_t back = state.run[polarity] - lock_run;
            const std::uint64_t window = state.history >> lock_run;
            if (locked_up(window, polarity == 1)) {
                continue;
            }
            const std::uint32_t held_at = pattern_position(polarity == 1 ? ~window : window);
            result_.locked = true;
            result_.order = order == 0 ? prbs11_order::straight : prbs11_order::pairswap;
            result_.inverted = polarity == 1;
            result_.lock_bit = bits_ + 8 - 64 - back;
            result_.pattern_bit = static_cast<std::uint32_t>((held_at + prbs11_period - back % prbs11_period) % prbs11_period);
            expected_ = state.history;
            valid_run_ = state.run[polarity];
            return;
        }
    }
}

void prbs11_sync::track(std::uint8_t byte)
{
    const std::size_t order = result_.order == prbs11_order::straight ? 0 : 1;
    const std::uint8_t received = in_order(byte, order);
    const std::uint64_t polarity = result_.inverted ? 0 : 0xFF;
    // The next 8 bits need only bits 9 to 18 back, all already known.
    const auto predicted = static_cast<std::uint8_t>(((expected_ >> 1) ^ (expected_ >> 3) ^ polarity) & 0xFF);
    expected_ = expected_ << 8 | predicted;
    const auto errors = static_cast<std::uint8_t>(received ^ predicted);
    recent_ = recent_ << 8 | errors;
    since_lock_ += 8;
    result_.bits_compared += 8;
    if (errors != 0) {
        result_.errors += static_cast<std::uint64_t>(std::popcount(errors));
        if (!result_.first_error) {
            result_.first_error = bits_ + static_cast<std::uint64_t>(std::countl_zero(errors));
        }
    }

    order_state& state = orders_[order];
    state.history = state.history << 8 | received;
    const std::uint64_t obeys = result_.inverted ? ~obeys_normal(state.history) : obeys_normal(state.history);
    valid_run_ = extend_run(valid_run_, obeys, 8);

    // A slip leaves the received bits obeying the recurrence in another phase
    // than the local register's; a burst of errors leaves them in the same.
    const int recent_errors = std::popcount(recent_);
    const bool other_phase = ((state.history ^ expected_) & 0x7FF) != 0;
    if (recent_errors >= slip_errors && valid_run_ >= slip_valid_run && other_phase &&
        !locked_up(state.history, result_.inverted)) {
        // A slip: the last 64 bits straddle it. Drop them from the counts
        // and carry on from the received bits.
        const std::uint64_t window = std::min<std::uint64_t>(since_lock_, 64);
        const std::uint64_t window_start = bits_ + 8 - window;
        result_.errors -= static_cast<std::uint64_t>(recent_errors);
        result_.bits_compared -= window;
        if (result_.first_error && *result_.first_error >= window_start) {
            result_.first_error.reset();
        }
        ++result_.relocks;
        if (!result_.first_relock) {
            result_.first_relock = window_start;
        }
        expected_ = state.history;
        recent_ = 0;
        since_lock_ = 0;
    }
}
