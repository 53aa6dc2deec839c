/*
 * Sorts a stream of compared bits into seconds and counts them by G.821's rules of availability.
 * add and add_clean cut their input at the second boundaries and gather errors, compared bits and
 * slips; close_second judges each full second and hands it to judge, which holds back runs that
 * may yet change availability. Bits must arrive in stream order after start, and finish must come
 * last to settle the partial second and the run still held. If columns are kept, each judgement is
 * also shaded.
 */
#include "check/prbs/g821_seconds.h"

#include <algorithm>
#include <bit>

namespace qmt3642 {

namespace {

constexpr std::uint64_t severe_ratio_inverse = 1000;  // G.821: a ratio of 1e-3

constexpr std::uint64_t low_bits(unsigned count)
{
    // Shifting a 64-bit value by 64 is undefined, so a full mask is made separately.
    return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

}  // namespace

void g821_seconds::add(std::uint64_t errors, std::uint64_t compared, std::uint64_t slips, unsigned count,
                       std::uint64_t first)
{
    if (bit_rate_ == 0 || first + count <= first_bit_) {
        return;
    }
    if (first < first_bit_) {
        // The earliest bits are the highest in the masks, so cutting them lowers count and clears
        // the top: 64 bits from 90 on, with a start at 100, leave the low 54.
        count -= static_cast<unsigned>(first_bit_ - first);
        first = first_bit_;
        errors &= low_bits(count);
        compared &= low_bits(count);
        slips &= low_bits(count);
    }
    while (count != 0) {
        const std::uint64_t second_end = first_bit_ + (second_ + 1) * bit_rate_;
        // The open second must not end before `first`, or this unsigned difference would wrap;
        // closing each second as soon as it is full keeps that so for unbroken input.
        const auto take = static_cast<unsigned>(std::min<std::uint64_t>(count, second_end - first));
        // What stays for later seconds lies in the low bits: with 10 bits given and 4 left in the
        // second, shifting by 6 brings those 4 down.
        const unsigned rest = count - take;
        const std::uint64_t part = low_bits(take);
        compared_ += static_cast<std::uint64_t>(std::popcount(compared >> rest & part));
        errors_ += static_cast<std::uint64_t>(std::popcount(errors >> rest & part));
        slipped_ = slipped_ || (slips >> rest & part) != 0;
        bits_ += take;
        first += take;
        count = rest;
        if (first == second_end) {
            close_second();
        }
    }
}

void g821_seconds::add_clean(std::uint64_t first, std::uint64_t count)
{
    if (bit_rate_ == 0 || first + count <= first_bit_) {
        return;
    }
    if (first < first_bit_) {
        count -= first_bit_ - first;
        first = first_bit_;
    }
    while (count != 0) {
        const std::uint64_t second_end = first_bit_ + (second_ + 1) * bit_rate_;
        // Goes a whole second at a time, however many bits there are. Errors and slips already
        // gathered in the open second stay.
        const std::uint64_t take = std::min(count, second_end - first);
        compared_ += take;
        bits_ += take;
        first += take;
        count -= take;
        if (first == second_end) {
            close_second();
        }
    }
}

void g821_seconds::close_second()
{
    // The threshold is rounded up so that whole numbers decide the ratio: 1500 compared bits need
    // 2 errors, as 1 in 1500 is below 1e-3.
    const std::uint64_t severe_errors =
        compared_ / severe_ratio_inverse + (compared_ % severe_ratio_inverse != 0 ? 1 : 0);
    const bool severe = slipped_ || compared_ == 0 || errors_ >= severe_errors;
    // Set before any shading, which is clipped to it; a partial last second ends short of its full
    // length.
    closed_end_ = first_bit_ + second_ * bit_rate_ + bits_;
    if (shades_) {
        shade(second_, second_,
              severe            ? error_columns::severely_errored
              : errors_ != 0    ? error_columns::errored
                                : error_columns::error_free);
    }
    // Comes after the second's own shade, since it may shade the same second as unavailable, and
    // before second_ moves on, since it takes second_ as the one being judged.
    judge(severe || errors_ != 0, severe);
    ++second_;
    compared_ = 0;
    errors_ = 0;
    slipped_ = false;
    bits_ = 0;
}

// Between calls, total equals available plus unavailable plus the run_ seconds held back.
void g821_seconds::judge(bool errored, bool severe)
{
    ++counts_.total;
    if (available_) {
        if (severe) {
            // Held back: the tenth in a row makes all ten unavailable.
            if (++run_ == g821_availability_seconds) {
                shade(second_ + 1 - run_, second_, error_columns::unavailable);
                counts_.unavailable += run_;
                available_ = false;
                run_ = 0;
                run_errored_ = 0;
            }
            return;
        }
        // The run ended too soon, so its seconds were available after all, each severely errored
        // and thus errored: 3 of them and then a clean one add 4 available, 3 errored and 3
        // severely errored.
        counts_.available += run_ + 1;
        counts_.errored += run_ + (errored ? 1 : 0);
        counts_.severely_errored += run_;
        run_ = 0;
        return;
    }
    if (severe) {
        // The seconds held back did not end the unavailable time, so they join it together with
        // this one.
        shade(second_ - run_, second_, error_columns::unavailable);
        counts_.unavailable += run_ + 1;
        run_ = 0;
        run_errored_ = 0;
        return;
    }
    // Held back: the tenth in a row makes all ten available.
    run_errored_ += errored ? 1 : 0;
    if (++run_ == g821_availability_seconds) {
        counts_.available += run_;
        counts_.errored += run_errored_;
        available_ = true;
        run_ = 0;
        run_errored_ = 0;
    }
}

void g821_seconds::finish()
{
    if (bit_rate_ == 0) {
        return;
    }
    // Closed first, as this second may itself complete or break a run.
    if (bits_ != 0) {
        close_second();
    }
    // A run too short to change availability leaves it as it was.
    if (available_) {
        counts_.available += run_;
        counts_.errored += run_;
        counts_.severely_errored += run_;
    } else {
        // second_ is already past the last closed second here, so the run ends at second_ - 1; an
        // empty run has no such range.
        if (run_ != 0) {
            shade(second_ - run_, second_ - 1, error_columns::unavailable);
        }
        counts_.unavailable += run_;
    }
    run_ = 0;
    run_errored_ = 0;
}

void g821_seconds::shade(std::uint64_t from, std::uint64_t to, std::uint8_t what)
{
    if (shades_) {
        shades_->shade(first_bit_ + from * bit_rate_, std::min(first_bit_ + (to + 1) * bit_rate_, closed_end_), what);
    }
}

std::optional<prbs_seconds> g821_seconds::figures() const
{
    if (bit_rate_ == 0) {
        return std::nullopt;
    }
    // Works on a copy, so the running counts stay as they are. Before finish the held run is in
    // the total only.
    prbs_seconds s = counts_;
    s.bit_rate = bit_rate_;
    s.error_free = s.available - s.errored;
    if (s.available != 0) {
        const auto available = static_cast<double>(s.available);
        s.errored_ratio = static_cast<double>(s.errored) / available;
        s.severely_errored_ratio = static_cast<double>(s.severely_errored) / available;
        s.error_free_ratio = static_cast<double>(s.error_free) / available;
    }
    return s;
}

}  // namespace qmt3642
