#include "check/prbs/prbs_tracker.h"

#include <algorithm>
#include <utility>
#include <bit>
#include <cstring>

namespace qmt3642 {

namespace {

constexpr int slip_errors = 16;              // of the last 64 compared bits, before a polarity turn
constexpr unsigned turn_obeying = 64;        // received bits that obey in the other polarity
constexpr unsigned slip_window = 64;         // bits not counted around a slip or turn
constexpr int realign_errors = 4;            // of the last 64, before the words are tried from another byte

constexpr std::uint64_t all_ones = prbs_all_ones;

constexpr std::uint64_t low_bits(unsigned count)
{
    return prbs_low_bits(count);
}

using generator_table = std::array<std::array<std::uint64_t, 256>, 8>;

// The 64 bits that follow the register `state` (its newest bit in bit 0):
// four bytes of it up to degree 32, eight beyond.
std::uint64_t generate(const generator_table& table, std::uint64_t state, unsigned degree)
{
    std::uint64_t out = table[0][state & 0xFF] ^ table[1][state >> 8 & 0xFF] ^ table[2][state >> 16 & 0xFF] ^
                        table[3][state >> 24 & 0xFF];
    if (degree > 32) {
        const auto byte = [state](unsigned at) { return static_cast<std::size_t>(state >> at & 0xFF); };
        out ^= table[4][byte(32)] ^ table[5][byte(40)] ^ table[6][byte(48)] ^ table[7][byte(56)];
    }
    return out;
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

// Where the 64 newest bits of `got` break the recurrence of `lags` (1 in
// the other polarity).
std::uint64_t breaking_bits(const pair64& got, std::uint64_t lags)
{
    std::uint64_t check = got.low;
    for (std::uint64_t l = lags; l != 0; l &= l - 1) {
        check ^= from(got, static_cast<unsigned>(std::countr_zero(l)));
    }
    return check;
}

}  // namespace

prbs_tracker::prbs_tracker(const prbs_lock& lock, std::uint64_t bit_rate)
    : layout_(lock.layout), word_bytes_(prbs_layout_of(lock.layout).word_bytes), tap_(lock.hypothesis.tap),
      degree_(lock.hypothesis.degree), lags_(lock.hypothesis.lags),
      trinomial_(prbs_is_trinomial({lock.hypothesis.degree, lock.hypothesis.lags})),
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
    std::array<std::uint64_t, prbs_register_max_degree> column{};
    for (unsigned j = 0; j < degree_; ++j) {
        std::uint64_t history = std::uint64_t{1} << j;
        std::uint64_t out = 0;
        for (int t = 0; t < 64; ++t) {
            const std::uint64_t bit = static_cast<std::uint64_t>(std::popcount(history & lags_ >> 1)) & 1U;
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

std::uint64_t prbs_tracker::bit_history::push(std::uint64_t newer, unsigned count)
{
    const unsigned last = history_words - 1;
    if (count == 64) {
        const std::uint64_t out = word[last];
        for (unsigned q = last; q > 0; --q) {
            word[q] = word[q - 1];
        }
        word[0] = newer;
        return out;
    }
    const std::uint64_t out = word[last] >> (64 - count);
    for (unsigned q = last; q > 0; --q) {
        word[q] = word[q] << count | word[q - 1] >> (64 - count);
    }
    word[0] = word[0] << count | newer;
    return out;
}

bool prbs_tracker::bit_history::none() const
{
    std::uint64_t any = 0;
    for (const std::uint64_t w : word) {
        any |= w;
    }
    return any == 0;
}

bool prbs_tracker::bit_history::all() const
{
    std::uint64_t every = all_ones;
    for (const std::uint64_t w : word) {
        every &= w;
    }
    return every == all_ones;
}

void prbs_tracker::track(const prbs_window& window)
{
    while (next_word_ + 8 <= window.end) {
        if (skip_ == 0 && errors_.word[0] == 0 && errors_.none() && slips_.none() && compared_.all()) {
            // Without an error in the history, words the register predicts
            // exactly are the pattern, which obeys its recurrence: they only
            // add to the counts.
            const auto words = static_cast<std::size_t>((window.end - next_word_) / 8);
            const prbs_clean_run run =
                trinomial_ ? clean_kernel_({layout_, tap_, degree_, polarity_}, window.at(next_word_), words, predicted_)
                           : prbs_clean_words_lags({layout_, tap_, degree_, polarity_}, lags_, window.at(next_word_),
                                                   words, predicted_);
            const std::size_t clean = run.words;
            const std::uint64_t predicted = run.last;
            if (clean != 0) {
                const std::uint64_t count = 64 * std::uint64_t{clean};
                seconds_.add_clean(position_ - history_bits, count);
                // The history's received bits: the last words read again.
                for (std::size_t q = clean > history_words ? clean - history_words : 0; q < clean; ++q) {
                    received_bits_.push(
                        prbs_reading_word(prbs_load_be64(window.at(next_word_ + 8 * q)), layout_) ^ polarity_, 64);
                }
                received_ = predicted;
                predicted_ = predicted;
                obeying_ += count;
                obeying_other_ = 0;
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
        if (word_bytes_ > 1 && std::popcount(errors_.word[0]) >= realign_errors) {
            realign(window);
        }
    }
}

bool prbs_tracker::realign(const prbs_window& window)
{
    // The last 16 bytes read as words that start d bytes later (d from 1
    // to word_bytes - 1), up to the last such start before the next word:
    // the pattern again when all their 128 - n checks obey (a false find
    // has odds of 2^-97), the stuck register aside, and only where the words
    // as read now break the recurrence there.
    const auto checks = [this](std::uint64_t older, std::uint64_t newer) {
        const pair64 got{older ^ polarity_, newer ^ polarity_};
        const std::uint64_t low = got.low ^ from(got, tap_) ^ from(got, degree_);
        const std::uint64_t high = (got.high ^ got.high >> tap_ ^ got.high >> degree_) & low_bits(64 - degree_);
        return low | high;
    };
    const auto read = [&](std::uint64_t at) { return prbs_reading_word(prbs_load_be64(window.at(at)), layout_); };
    if (next_word_ < window.start + 16 + word_bytes_ || checks(read(next_word_ - 16), read(next_word_ - 8)) == 0) {
        return false;
    }
    for (unsigned d = 1; d < word_bytes_; ++d) {
        const std::uint64_t end = next_word_ + d - word_bytes_;
        const std::uint64_t older = read(end - 16), newer = read(end - 8);
        if (checks(older, newer) != 0 || ((newer ^ polarity_) & mask_) == 0) {
            continue;
        }
        // The burst: from its first error (no 64 error-free bits after it)
        // to the newest bit, not counted; then the d bytes to the next
        // word start read so, not compared.
        const auto span = static_cast<unsigned>(std::min<std::uint64_t>(history_bits, position_ - first_compared_));
        unsigned burst = 0;
        for (unsigned age = 0, quiet = 0; age < span && quiet < prbs_burst_gap_bits; ++age) {
            const bool error = errors_.test(age) && compared_.test(age);
            quiet = error ? 0 : quiet + (compared_.test(age) ? 1 : 0);
            burst = error ? age + 1 : burst;
        }
        std::uint64_t errors_dropped = 0, dropped = 0;
        for (unsigned age = 0; age < burst; ++age) {
            const std::uint64_t bit = std::uint64_t{1} << (age % 64);
            std::uint64_t& error = errors_.word[age / 64];
            std::uint64_t& compared = compared_.word[age / 64];
            if ((compared & bit) != 0) {
                errors_dropped += (error & bit) != 0 ? 1 : 0;
                ++dropped;
            }
            error &= ~bit;
            compared &= ~bit;
        }
        const std::uint64_t newest = position_ - 1;
        const std::uint64_t burst_first = position_ - burst;
        counts_.errors -= errors_dropped;
        counts_.bits_compared -= dropped;
        if (counts_.first_error_bit && *counts_.first_error_bit >= burst_first) {
            counts_.first_error_bit.reset();
            for (unsigned age = history_bits; age-- > 0;) {
                if (errors_.test(age) && compared_.test(age) && newest >= age) {
                    counts_.first_error_bit = newest - age;
                    break;
                }
            }
        }
        const unsigned lost_at = burst == 0 ? 0 : burst - 1;
        slips_.word[lost_at / 64] |= std::uint64_t{1} << (lost_at % 64);
        if (columns_) {
            columns_->mark(burst_first, error_columns::relock);
        }
        // A short pattern read from the wrong byte holds runs of the pattern
        // 8 bits on (three bytes in four of 32-bit words), on which the
        // tracker may have re-locked just before the burst (within its
        // gap): this is that re-lock.
        if (!last_relock_bit_ || *last_relock_bit_ + slip_window + prbs_burst_gap_bits < burst_first) {
            ++counts_.relocks;
            if (!counts_.first_relock_bit) {
                counts_.first_relock_bit = burst_first;
            }
            last_relock_bit_ = burst_first;
        }
        // The d bytes skipped, and the register where the words start now:
        // the checked bits' last n run on over the word to it.
        const unsigned skipped = 8 * d;
        shift_in(skipped, 0, 0, 0, 0);
        position_ += skipped;
        counts_.lost_bits += dropped + skipped;
        next_word_ += d;
        const std::uint64_t last = (newer ^ polarity_);
        const unsigned run = 8 * word_bytes_;
        const std::uint64_t ahead = generate(generator_, last & mask_, degree_) >> (64 - run);
        received_ = last << run | ahead;
        predicted_ = received_;
        obeying_ = 128;
        obeying_other_ = 0;
        return true;
    }
    return false;
}

void prbs_tracker::step(std::uint64_t received, unsigned count)
{
    const std::uint64_t low = low_bits(count);
    const std::uint64_t rx = (received ^ polarity_) & low;
    const std::uint64_t pw = generate(generator_, predicted_ & mask_, degree_) >> (64 - count);
    const std::uint64_t errors = rx ^ pw;
    const pair64 got = join(received_, rx, count);
    // 0 where a received bit obeys the recurrence, 1 where it obeys it in
    // the other polarity.
    const std::uint64_t check = breaking_bits(got, lags_) & low;

    std::optional<turn> found;
    if ((errors | (errors_.word[0] & mask_)) != 0) {
        found = find_turn(count, rx, pw, errors, check);
    }
    if (!found) {
        account(count, rx, pw, errors, check);
        return;
    }
    // Up to the bit found with the old register; then re-lock on the
    // received bits.
    const unsigned at = found->at;
    const unsigned upto = count - at;
    account(upto, rx >> at, pw >> at, errors >> at, check >> at);
    relock(found->flip);
    if (at != 0) {
        step(received & low_bits(at), at);
    }
}

// Where, in this step's bits, the received bits have shown themselves to be
// the pattern in another phase or the other polarity, after a burst of
// errors; the oldest such bit.
std::optional<prbs_tracker::turn> prbs_tracker::find_turn(unsigned count, std::uint64_t rx, std::uint64_t pw,
                                                          std::uint64_t errors, std::uint64_t check) const
{
    const std::uint64_t low = low_bits(count);
    const pair64 got = join(received_, rx, count);
    const pair64 errors_seen = join(errors_.word[0], errors, count);
    const pair64 expected = join(predicted_, pw, count);
    // Whether each bit ends `length` bits that are all ones (or that hold a
    // one), by doubling, over this step's bits and those before them.
    const auto spans = [&](pair64 r, unsigned length, bool any) {
        const auto shifted = [&](unsigned by) {
            const pair64 older{r.high >> by, from(r, by)};
            r = any ? pair64{r.high | older.high, r.low | older.low} : pair64{r.high & older.high, r.low & older.low};
        };
        unsigned have = 1;
        for (; 2 * have <= length; have *= 2) {
            shifted(have);
        }
        if (have < length) {
            shifted(length - have);
        }
        return r.low & low;
    };
    const auto run_before = [](std::uint64_t run) {
        return run >= 64 ? all_ones : low_bits(static_cast<unsigned>(run));
    };
    // In this polarity: 2n + 1 obeying bits, with an error among the last n
    // (the register differs from the one predicted).
    const std::uint64_t same = spans(join(run_before(obeying_), ~check & low, count), 2 * degree_ + 1, false) &
                               spans(errors_seen, degree_, true);
    // In the other: turn_obeying bits, after a burst of errors.
    const std::uint64_t other = spans(join(run_before(obeying_other_), check, count), turn_obeying, false);
    for (std::uint64_t candidates = same | other; candidates != 0;) {
        const auto i = static_cast<unsigned>(63 - std::countl_zero(candidates));  // the oldest first
        candidates &= ~(std::uint64_t{1} << i);
        const std::uint64_t mine = from(got, i) & mask_;
        if ((same >> i & 1U) != 0 && mine != (from(expected, i) & mask_) && mine != 0) {
            return turn{i, 0};
        }
        if ((other >> i & 1U) != 0 && std::popcount(from(errors_seen, i)) >= slip_errors && (~mine & mask_) != 0) {
            return turn{i, all_ones};
        }
    }
    return std::nullopt;
}

void prbs_tracker::relock(std::uint64_t flip)
{
    // The new register's bits back over the history (newest at age 0):
    // s[j - n] = s[j] XOR s[j - tap].
    bit_history pattern;
    const std::uint64_t start = (received_ ^ flip) & mask_;
    pattern.word[0] = start;
    for (unsigned age = degree_; age < history_bits; ++age) {
        bool bit = pattern.test(age - degree_);
        for (std::uint64_t l = lags_ & mask_; l != 0; l &= l - 1) {
            bit = bit != pattern.test(age - degree_ + static_cast<unsigned>(std::countr_zero(l)));
        }
        if (bit) {
            pattern.word[age / 64] |= std::uint64_t{1} << (age % 64);
        }
    }
    // Errors against it; the place, from the newest bits back, after which
    // the old and the new register together disagree least with the
    // received bits: the middle of the places that do.
    bit_history fresh;
    for (unsigned q = 0; q < history_words; ++q) {
        fresh.word[q] = (received_bits_.word[q] ^ flip ^ pattern.word[q]) & compared_.word[q];
    }
    // Only the bits compared since the lock can place the slip: a re-lock
    // soon after the lock has fewer than the history holds.
    const auto span = static_cast<unsigned>(std::min<std::uint64_t>(history_bits, position_ - first_compared_));
    std::int64_t cost = 0, best = 0;
    unsigned first_best = 0, last_best = 0;
    for (unsigned age = 0; age < span; ++age) {
        cost += (fresh.test(age) ? 1 : 0) - (errors_.test(age) && compared_.test(age) ? 1 : 0);
        if (cost < best) {
            best = cost;
            first_best = age + 1;
        }
        if (cost <= best) {
            last_best = age + 1;
        }
    }
    const unsigned split = (first_best + last_best + 1) / 2;  // bits younger than this are the new register's
    // The bits not counted: from half the window before the place to half
    // after, within the history.
    const unsigned drop_to = std::max(1U, std::min(span, std::max(split + slip_window / 2, slip_window)));
    const unsigned drop_from = drop_to > slip_window ? drop_to - slip_window : 0;
    std::uint64_t errors_before = 0, errors_after = 0, dropped = 0;
    std::optional<unsigned> oldest_error;
    for (unsigned age = 0; age < history_bits; ++age) {
        const std::uint64_t bit = std::uint64_t{1} << (age % 64);
        std::uint64_t& error = errors_.word[age / 64];
        std::uint64_t& compared = compared_.word[age / 64];
        if ((compared & bit) == 0) {
            error &= ~bit;
            continue;
        }
        errors_before += (error & bit) != 0 ? 1 : 0;
        if (age < split) {
            error = fresh.test(age) ? error | bit : error & ~bit;
        }
        if (age >= drop_from && age < drop_to) {
            error &= ~bit;
            compared &= ~bit;
            ++dropped;
        }
        if ((error & bit) != 0) {
            ++errors_after;
            oldest_error = age;
        }
    }
    counts_.errors = counts_.errors - errors_before + errors_after;
    counts_.bits_compared -= dropped;
    counts_.lost_bits += dropped;
    const std::uint64_t newest = position_ - 1;
    const std::uint64_t history_start = position_ > history_bits ? position_ - history_bits : 0;
    if (counts_.first_error_bit && *counts_.first_error_bit >= history_start) {
        counts_.first_error_bit.reset();
        if (oldest_error) {
            counts_.first_error_bit = newest - *oldest_error;
        }
    }
    const unsigned lost_at = split == 0 ? 0 : split - 1;  // the first bit of the new register's
    slips_.word[lost_at / 64] |= std::uint64_t{1} << (lost_at % 64);
    if (columns_) {
        columns_->mark(newest - lost_at, flip != 0 ? error_columns::polarity_turn : error_columns::relock);
    }
    if (flip != 0) {
        ++counts_.polarity_turns;
        if (!counts_.first_polarity_turn_bit) {
            counts_.first_polarity_turn_bit = newest - lost_at;
        }
        polarity_ ^= flip;
        for (std::uint64_t& w : received_bits_.word) {
            w ^= flip;
        }
        std::swap(obeying_, obeying_other_);
    } else {
        ++counts_.relocks;
        if (!counts_.first_relock_bit) {
            counts_.first_relock_bit = newest - (drop_to - 1);
        }
        last_relock_bit_ = newest - (drop_to - 1);
    }
    received_ ^= flip;
    predicted_ = received_;
}

void prbs_tracker::account(unsigned count, std::uint64_t rx, std::uint64_t pw, std::uint64_t errors,
                           std::uint64_t check)
{
    counts_.bits_compared += count;
    if (errors != 0) {
        counts_.errors += static_cast<std::uint64_t>(std::popcount(errors));
        if (!counts_.first_error_bit) {
            counts_.first_error_bit = position_ + static_cast<std::uint64_t>(std::countl_zero(errors)) - (64 - count);
        }
    }
    shift_in(count, rx, errors, low_bits(count), 0);
    received_ = join(received_, rx, count).low;
    predicted_ = join(predicted_, pw, count).low;
    const std::uint64_t low = low_bits(count);
    const std::uint64_t obey = ~check & low;
    obeying_ = obey == low ? obeying_ + count : static_cast<std::uint64_t>(std::countr_one(obey));
    obeying_other_ =
        check == low ? obeying_other_ + count : static_cast<std::uint64_t>(std::countr_one(check));
    position_ += count;
}

void prbs_tracker::shift_in(unsigned count, std::uint64_t rx, std::uint64_t errors, std::uint64_t compared,
                            std::uint64_t slips)
{
    received_bits_.push(rx, count);
    const std::uint64_t old_errors = errors_.push(errors, count);
    const std::uint64_t old_compared = compared_.push(compared, count);
    const std::uint64_t old_slips = slips_.push(slips, count);
    // (Before history_bits bits, those leaving come before the lock.)
    if (position_ >= history_bits) {
        commit(old_errors, old_compared, old_slips, count, position_ - history_bits);
    }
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
            if (columns_) {
                columns_->mark(bit, error_columns::burst);
            }
        }
        if (columns_) {
            columns_->add(bit);
        }
        last_error_ = bit;
        counts_.longest_burst_bits = std::max(counts_.longest_burst_bits, bit - burst_start_ + 1);
    }
    seconds_.add(errors, compared, slips, count, first);
}

void prbs_tracker::finish(const prbs_window& window)
{
    const std::uint64_t word_bytes = prbs_layout_of(layout_).word_bytes;
    // A re-lock on a byte slip may have set the next word past the stream's
    // last byte: the bytes it skipped there were never read, nor lost.
    if (next_word_ > window.end) {
        counts_.lost_bits -= std::min(counts_.lost_bits, 8 * (next_word_ - window.end));
    }
    const std::uint64_t left = window.end > next_word_ ? window.end - next_word_ : 0;
    const std::uint64_t bytes = left / word_bytes * word_bytes;
    if (8 * bytes > skip_) {
        std::uint8_t group[8] = {};
        std::memcpy(group, window.at(next_word_), static_cast<std::size_t>(bytes));
        const std::uint64_t word = prbs_reading_word(prbs_load_be64(group), layout_);
        const auto count = static_cast<unsigned>(8 * bytes - skip_);
        step(word >> (64 - 8 * bytes) & low_bits(count), count);
        next_word_ += bytes;
        skip_ = 0;
    }
    for (unsigned q = history_words; q-- > 0;) {
        if (position_ >= 64 * (q + 1)) {
            commit(errors_.word[q], compared_.word[q], slips_.word[q], 64, position_ - 64 * (q + 1));
        }
    }
    seconds_.finish();
    if (columns_) {
        columns_->reach(position_);
    }
}

void prbs_tracker::keep_columns()
{
    columns_.emplace(first_compared_);
    seconds_.keep_columns();
}

std::optional<error_columns> prbs_tracker::columns() const
{
    std::optional<error_columns> out = columns_;
    if (out && seconds_.shades()) {
        out->shade_from(*seconds_.shades());
    }
    return out;
}

}  // namespace qmt3642
