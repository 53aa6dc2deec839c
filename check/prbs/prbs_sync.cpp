/*
 * Takes one stream from search to measurement. Until something locks, process gives each window to
 * the unpackers and to the byte search, and the earliest lock decides which side goes on; from
 * then on the windows go to the chosen unpacker or to a tracker started from the lock. While that
 * lock is on a pattern other than the named one, the search runs on beside the tracker and may
 * replace it. The last bytes fed are kept, because result and columns are given no window.
 */
#include "check/prbs/prbs_sync.h"

#include "check/prbs/error_ratio_bound.h"
#include "check/prbs/prbs_position.h"

#include <algorithm>

namespace qmt3642 {

prbs_sync::prbs_sync(std::uint64_t bit_rate, const prbs_expectation& expected, bool unpacked)
    : bit_rate_(bit_rate), expected_(expected), search_(expected)
{
    if (unpacked) {
        for (const prbs_layout_info& layout : prbs_unpacked_layouts) {
            unpackers_.emplace_back(layout.layout, bit_rate, expected);
        }
    }
}

void prbs_sync::skip(std::uint64_t bytes)
{
    // Offsets count from the start of the stream, so repeated skips add up. The byte search rounds
    // up to a whole row: from byte 5 it starts at row 2, byte 8.
    first_ += bytes;
    end_ = first_;
    search_.start_at(first_);
    for (prbs_unpacker& unpacker : unpackers_) {
        unpacker.start_at(first_);
    }
}

void prbs_sync::feed(const stream_view& history)
{
    // Nothing before the first byte looked at: the search reads as far
    // back as the window goes.
    const prbs_window window = history.from(first_);
    process(window);
    end_ = window.end;
    // A window shorter than the tail shrinks the size, so the copy never starts before the window
    // does.
    tail_size_ = static_cast<std::size_t>(std::min<std::uint64_t>(tail_.size(), window.end - window.start));
    std::copy(window.at(end_ - tail_size_), window.at(end_), tail_.begin());
}

void prbs_sync::process(const prbs_window& window)
{
    if (unpacked_) {
        unpacked_->feed(window);
        return;
    }
    if (!tracker_) {
        // The lock found first in the capture's bytes wins, whatever pieces
        // the stream came in (the bytes' own layouts on a tie): the search
        // of the bytes needs to look no further than an unpacked lock.
        std::optional<std::size_t> first;
        std::optional<std::uint64_t> at;
        // The earliest byte an unpacker still has to read, so that one test of the window serves
        // them all.
        std::uint64_t unpacked_from = window.end;
        for (const prbs_unpacker& unpacker : unpackers_) {
            unpacked_from = std::min(unpacked_from, unpacker.next_byte());
        }
        const bool bits = !unpackers_.empty() && prbs_unpacker::may_hold_bits(window, unpacked_from);
        for (std::size_t u = 0; u < unpackers_.size(); ++u) {
            if (bits) {
                unpackers_[u].feed(window);
            } else {
                unpackers_[u].pass_over(window);
            }
            // The comparison is strict: of two unpackers that decide at the same byte, the earlier
            // in the list is kept.
            if (const auto found = unpackers_[u].decided(); found && (!at || *found < *at)) {
                at = found;
                first = u;
            }
        }
        // The search takes whole rows only: cut at byte 1002, it ends with row 249, at byte 1000.
        lock_ = search_.search(at ? prbs_window{window.data, window.start, *at} : window);
        if (lock_) {
            unpackers_.clear();
            // Read before the search for the named pattern below, which moves this position on.
            decided_ = search_.searched_to();
            start_tracking();
            if (expected_.pattern && !lock_->hypothesis.named) {
                seeking_named_ = true;
                search_.only_named();
            }
        } else if (first) {
            // Moved out before the list is cleared, which would destroy it. It has already been
            // given this window, hence the return.
            unpacked_.emplace(std::move(unpackers_[*first]));
            unpackers_.clear();
            decided_ = at;
            return;
        }
    }
    if (seeking_named_) {
        if (std::optional<prbs_lock> named = search_.search(window)) {
            // The counts made on the other pattern go with its tracker; decided_ stays at the
            // first lock.
            lock_ = named;
            start_tracking();
            seeking_named_ = false;
        }
    }
    if (tracker_) {
        tracker_->track(window);
    }
}

void prbs_sync::start_tracking()
{
    tracker_.emplace(*lock_, bit_rate_);
    // A new tracker knows nothing of an earlier request for columns, so it is passed on at each
    // start.
    if (columns_) {
        tracker_->keep_columns();
    }
}

prbs_capture_result prbs_sync::result() const
{
    if (unpacked_) {
        return unpacked_->result();
    }
    prbs_capture_result out;
    if (!tracker_) {
        return out;
    }
    const prbs_lock& lock = *lock_;
    const prbs_hypothesis& hy = lock.hypothesis;
    // A named pattern outside the table has the index prbs_patterns.size(), one past the end, so
    // this guards the lookup below. A table pattern that is itself inverted and is found
    // complemented counts as not inverted.
    const bool in_table = hy.pattern < prbs_patterns.size();
    out.locked = true;
    out.pattern = hy.pattern;
    out.reversed = hy.reversed;
    out.recurrence = {hy.degree, hy.lags};
    out.layout = lock.layout;
    out.word_start = lock.word_start;
    // A named polynomial not in the table is the register's output as it is.
    out.inverted = lock.complemented != (in_table && prbs_patterns[hy.pattern].inverted);
    out.lock_bit = lock.lock_bit;
    out.lock_byte = prbs_layout_byte(lock.layout, lock.word_start, lock.lock_bit);
    const std::optional<std::uint64_t> position = prbs_position(out.recurrence, lock.seed);
    out.pattern_bit = position.value_or(0);
    out.pattern_bit_known = position.has_value();
    if (expected_.named()) {
        if (expected_.pattern) {
            out.named_pattern = expected_.pattern->name;
        }
        out.named_polarity = expected_.polarity;
        const bool polarity_as_named = expected_.polarity == prbs_polarity::any ||
                                       out.inverted == (expected_.polarity == prbs_polarity::inverted);
        // With only a polarity named, whichever pattern locked will do.
        out.as_named = (!expected_.pattern || hy.named) && polarity_as_named;
    }

    // Finishing works on a copy, so the live tracker can take more windows after a result is read.
    prbs_tracker tracker = *tracker_;
    tracker.finish(tail());
    const prbs_counts& c = tracker.counts();
    out.bits_compared = c.bits_compared;
    out.errors = c.errors;
    out.first_error_bit = c.first_error_bit;
    out.relocks = c.relocks;
    out.first_relock_bit = c.first_relock_bit;
    out.lost_bits = c.lost_bits;
    out.bursts = c.bursts;
    out.longest_burst_bits = c.longest_burst_bits;
    out.polarity_turns = c.polarity_turns;
    out.first_polarity_turn_bit = c.first_polarity_turn_bit;
    // With no bits compared, the ratio and its bound keep their defaults rather than divide by
    // zero.
    if (out.bits_compared != 0) {
        out.bit_error_ratio = static_cast<double>(out.errors) / static_cast<double>(out.bits_compared);
        out.ratio_bound = error_ratio_upper_bound_95(out.errors, out.bits_compared);
    }
    if (out.first_error_bit) {
        out.first_error_byte = prbs_layout_byte(out.layout, out.word_start, *out.first_error_bit);
    }
    if (out.first_relock_bit) {
        out.first_relock_byte = prbs_layout_byte(out.layout, out.word_start, *out.first_relock_bit);
    }
    if (out.first_polarity_turn_bit) {
        out.first_polarity_turn_byte = prbs_layout_byte(out.layout, out.word_start, *out.first_polarity_turn_bit);
    }
    out.too_short = out.bits_compared < prbs_min_compared_bits;
    out.seconds = tracker.seconds().figures();
    return out;
}

void prbs_sync::keep_columns()
{
    // Remembered for a tracker started later; one already running is not told, so this has to be
    // called before the lock.
    columns_ = true;
    for (prbs_unpacker& unpacker : unpackers_) {
        unpacker.keep_columns();
    }
}

std::optional<error_columns> prbs_sync::columns() const
{
    if (unpacked_) {
        return unpacked_->columns();
    }
    if (!tracker_) {
        return std::nullopt;
    }
    prbs_tracker tracker = *tracker_;
    tracker.finish(tail());
    return tracker.columns();
}

}  // namespace qmt3642
