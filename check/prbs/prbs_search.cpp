#include "check/prbs/prbs_search.h"

#include "check/prbs/prbs_row_screen.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace qmt3642 {

namespace {

constexpr std::uint64_t look_every_rows = 64;  // at most once per 256 bytes and pattern

constexpr std::uint64_t all_ones = prbs_all_ones;

// `count` bits (up to 64) from bit `offset` of words holding bits in
// reading order, first in bit 63; the first of them in bit count - 1.
std::uint64_t bits_at(const std::uint64_t* words, std::size_t size, std::uint64_t offset, unsigned count)
{
    const std::size_t q = static_cast<std::size_t>(offset / 64);
    const unsigned s = static_cast<unsigned>(offset % 64);
    std::uint64_t value = words[q] << s;
    if (s != 0 && q + 1 < size) {
        value |= words[q + 1] >> (64 - s);
    }
    return count == 64 ? value : value >> (64 - count);
}

}  // namespace

prbs_search::prbs_search(const prbs_expectation& expected)
{
    if (expected.pattern) {
        const prbs_named_pattern& named = *expected.pattern;
        const prbs_recurrence& r = named.recurrence;
        hypotheses_[hypothesis_count_++] = {named.row.value_or(prbs_named_row), named.reversed, prbs_top_tap(r),
                                            r.degree, r.lags, true};
        named_ = true;
        named_in_table_ = named.row.has_value();
    }
    for (std::size_t p = 0; p < prbs_patterns.size(); ++p) {
        for (const bool reversed : {false, true}) {
            const prbs_recurrence r = prbs_recurrence_of(prbs_patterns[p], reversed);
            if (named_ && hypotheses_[0].lags == r.lags) {
                continue;  // the named one, first
            }
            hypotheses_[hypothesis_count_++] = {p, reversed, prbs_tap(prbs_patterns[p], reversed),
                                                prbs_patterns[p].degree, r.lags, false};
        }
    }
}

// The first row from `from` to `to` that passes for the named pattern, by
// its own lags (a pattern not in the table, which the table's screen does
// not cover), or `to`. Rows are taken a block at a time, each lag XORed
// into the whole block, a loop the compiler vectorizes.
std::uint64_t prbs_search::first_named_row(const prbs_window& window, std::uint64_t from, std::uint64_t to) const
{
    const prbs_hypothesis& hy = hypotheses_[0];
    std::array<std::size_t, 64> back{};
    std::size_t lags = 0;
    for (std::uint64_t l = hy.lags; l != 0; l &= l - 1) {
        back[lags++] = static_cast<std::size_t>(std::countr_zero(l));
    }
    constexpr std::size_t block = 64;
    std::array<std::uint32_t, block> here{}, x{};
    for (std::uint64_t row = std::max(from, first_row_ + hy.degree); row < to; row += block) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(block, to - row));
        const std::uint8_t* p = window.at(4 * row);
        for (std::size_t r = 0; r < count; ++r) {
            here[r] = prbs_load_row(p + 4 * r);
        }
        x = here;
        for (std::size_t j = 0; j < lags; ++j) {
            const std::uint8_t* q = p - 4 * back[j];
            for (std::size_t r = 0; r < count; ++r) {
                x[r] ^= prbs_load_row(q + 4 * r);
            }
        }
        for (std::size_t r = 0; r < count; ++r) {
            if ((x[r] == 0 || x[r] == 0xFFFFFFFFU) && here[r] != 0 && here[r] != 0xFFFFFFFFU) {
                return row + r;
            }
        }
    }
    return to;
}

void prbs_search::start_at(std::uint64_t offset)
{
    first_row_ = (offset + 3) / 4;
    next_row_ = first_row_;
}

std::optional<prbs_lock> prbs_search::search(const prbs_window& window)
{
    const std::uint64_t rows_end = window.end / 4;
    // The screen reads prbs_screen_lead rows back: the first rows after the
    // stream's first are each screened as they stand.
    const std::uint64_t screened_from = first_row_ + prbs_screen_lead;
    const prbs_row_screen screen_rows = prbs_row_screen_best();
    // The table's screen covers every row a table pattern passes; a named
    // pattern not in the table has its own.
    const bool table_screen = !only_named_ || named_in_table_;
    const bool own_screen = named_ && !named_in_table_;
    const std::size_t tried = only_named_ ? 1 : hypothesis_count_;
    for (std::uint64_t row = next_row_; row < rows_end; ++row) {
        if (row >= screened_from) {
            std::uint64_t next = rows_end;
            if (table_screen) {
                next = row + screen_rows(window.at(4 * row), static_cast<std::size_t>(rows_end - row));
            }
            if (own_screen) {
                next = first_named_row(window, row, next);
            }
            row = next;
            if (row == rows_end) {
                break;
            }
        }
        // Rows, and in each the hypotheses, in order (the named pattern
        // first), so that the earliest lock wins.
        for (std::size_t h = 0; h < tried; ++h) {
            if (auto found = screen(window, row, h)) {
                next_row_ = row + 1;
                return found;
            }
        }
    }
    next_row_ = rows_end;
    return std::nullopt;
}

std::optional<prbs_lock> prbs_search::screen(const prbs_window& window, std::uint64_t row, std::size_t h)
{
    const prbs_hypothesis& hy = hypotheses_[h];
    if (row < first_row_ + hy.degree) {
        return std::nullopt;
    }
    const std::uint32_t here = prbs_load_row(window.at(4 * row));
    std::uint32_t x = here;
    for (std::uint64_t l = hy.lags; l != 0; l &= l - 1) {
        x ^= prbs_load_row(window.at(4 * (row - static_cast<unsigned>(std::countr_zero(l)))));
    }
    if ((x != 0 && x != 0xFFFFFFFFU) || here == 0 || here == 0xFFFFFFFFU) {
        return std::nullopt;
    }
    if (last_look_[h] && row < *last_look_[h] + look_every_rows) {
        return std::nullopt;
    }
    last_look_[h] = row;
    return verify(window, h, x != 0, row);
}

std::size_t prbs_search::read_stream(const prbs_window& window, const prbs_layout_info& layout, unsigned word_start,
                                     std::uint64_t stop, std::uint64_t* words, std::uint64_t& first_bit,
                                     std::uint64_t& valid_bits)
{
    const std::uint64_t w = layout.word_bytes;
    if (stop < word_start + w) {
        return 0;
    }
    const std::uint64_t earliest = std::max(window.start, stop > look_bytes ? stop - look_bytes : 0);
    const std::uint64_t last = word_start + (stop - word_start) / w * w;
    const std::uint64_t begin =
        earliest <= word_start ? word_start : word_start + (earliest - word_start + w - 1) / w * w;
    if (begin >= last) {
        return 0;
    }
    const std::uint64_t bytes = last - begin;
    const auto count = static_cast<std::size_t>((bytes + 7) / 8);
    for (std::size_t q = 0; q < count; ++q) {
        std::uint8_t group[8] = {};
        std::memcpy(group, window.at(begin + 8 * q), static_cast<std::size_t>(std::min<std::uint64_t>(8, bytes - 8 * q)));
        words[q] = prbs_reading_word(prbs_load_be64(group), layout.layout);
    }
    first_bit = 8 * begin;
    valid_bits = 8 * bytes;
    return count;
}

std::optional<prbs_lock> prbs_search::verify(const prbs_window& window, std::size_t h, bool complemented,
                                              std::uint64_t row)
{
    const prbs_hypothesis& hy = hypotheses_[h];
    const std::uint64_t polarity = complemented ? all_ones : 0;
    const std::uint64_t stop = 4 * row + 4;  // nothing after this row is looked at
    // Every layout and word start with a run, and its check words.
    std::vector<candidate>& found = candidates_;
    found.clear();
    std::array<std::uint64_t, look_words> words{};
    for (const prbs_layout_info& layout : prbs_layouts) {
        for (unsigned word_start = 0; word_start < layout.word_bytes; ++word_start) {
            std::uint64_t first_bit = 0, valid_bits = 0;
            const std::size_t count = read_stream(window, layout, word_start, stop, words.data(), first_bit, valid_bits);
            if (count == 0) {
                continue;
            }
            candidate c{{layout.layout, word_start}, first_bit, first_bit + valid_bits, 0, {}};
            check_words(words.data(), count, valid_bits, hy, polarity, c.checks.data());
            if (const auto run = first_run(c.checks.data(), count, words.data(), hy, polarity)) {
                c.run_start = first_bit + *run;
                found.push_back(c);
            }
        }
    }
    if (found.empty()) {
        return std::nullopt;
    }
    // A pattern read with the wrong word start or byte order still obeys
    // most checks (up to 7 in 8), in runs of up to a few hundred: the
    // layout the capture is in obeys them all. So the one that obeys the
    // most, from the earliest run on, wins.
    std::uint64_t from = all_ones, to = all_ones;
    for (const candidate& c : found) {
        from = std::min(from, c.run_start);
        to = std::min(to, c.end_bit);
    }
    const candidate* best = nullptr;
    std::uint64_t best_obeying = 0;
    for (const candidate& c : found) {
        // (The windows of the word starts begin up to 3 bytes apart.)
        const std::uint64_t first = std::max(from, c.first_bit);
        std::uint64_t obeying = 0;
        for (std::uint64_t q = (first - c.first_bit) / 64; c.first_bit + 64 * q < to; ++q) {
            const std::uint64_t word_first = c.first_bit + 64 * q;
            std::uint64_t inside = all_ones;
            if (word_first < first) {
                inside &= all_ones >> (first - word_first);
            }
            if (word_first + 64 > to) {
                inside &= ~(all_ones >> (to - word_first));
            }
            obeying += static_cast<std::uint64_t>(std::popcount(~c.checks[static_cast<std::size_t>(q)] & inside));
        }
        if (best == nullptr || obeying > best_obeying) {
            best = &c;
            best_obeying = obeying;
        }
    }
    const prbs_layout_info& layout = prbs_layout_of(best->where.layout);
    std::uint64_t first_bit = 0, valid_bits = 0;
    const std::size_t count = read_stream(window, layout, best->where.word_start, stop, words.data(), first_bit, valid_bits);
    return lock(best->run_start, words.data(), count, first_bit, h, complemented, best->where);
}

void prbs_search::check_words(const std::uint64_t* words, std::size_t count, std::uint64_t valid_bits,
                            const prbs_hypothesis& hy, std::uint64_t polarity, std::uint64_t* checks)
{
    // Bit j of check word q (first bit in bit 63) is 0 where the bit obeys
    // the recurrence; the first n bits, and those past the end, cannot be
    // checked.
    const unsigned n = hy.degree;
    for (std::size_t q = 0; q < count; ++q) {
        const std::uint64_t now = words[q];
        const std::uint64_t before = q == 0 ? 0 : words[q - 1];
        std::uint64_t check = now ^ polarity;
        for (std::uint64_t l = hy.lags; l != 0; l &= l - 1) {
            const auto t = static_cast<unsigned>(std::countr_zero(l));
            check ^= now >> t | before << (64 - t);
        }
        if (q == 0) {
            check |= all_ones << (64 - n);
        }
        const std::uint64_t valid = valid_bits - 64 * q;
        if (valid < 64) {
            check |= all_ones >> valid;
        }
        checks[q] = check;
    }
}

std::optional<std::uint64_t> prbs_search::first_run(const std::uint64_t* checks, std::size_t count,
                                                  const std::uint64_t* words, const prbs_hypothesis& hy,
                                                  std::uint64_t polarity)
{
    // The first run of prbs_lock_checks obeying bits whose first n bits are
    // not the stuck state (all zeros, XOR the polarity), relative to the
    // first word.
    const unsigned n = hy.degree;
    std::uint64_t run_start = n;
    std::uint64_t run = 0;
    bool stuck = false;
    for (std::size_t q = 0; q < count; ++q) {
        const std::uint64_t check = checks[q];
        run += check == 0 ? 64 : static_cast<std::uint64_t>(std::countl_zero(check));
        if (run >= prbs_lock_checks && !stuck) {
            if (((bits_at(words, count, run_start - n, n) ^ polarity) & prbs_low_bits(n)) != 0) {
                return run_start;
            }
            stuck = true;  // the stuck state obeys too, for ever
        }
        if (check != 0) {
            const auto tail = static_cast<unsigned>(std::countr_zero(check));
            run_start = 64 * q + 64 - tail;
            run = tail;
            stuck = false;
        }
    }
    return std::nullopt;
}


prbs_lock prbs_search::lock(std::uint64_t run_start, const std::uint64_t* words, std::size_t count,
                            std::uint64_t first_bit, std::size_t h, bool complemented, const stream& where) const
{
    const prbs_hypothesis& hy = hypotheses_[h];
    const std::uint64_t polarity = complemented ? all_ones : 0;
    // The run's checks are the lock: comparing starts after them, with the
    // register and the history taken from the run's last bits.
    const std::uint64_t position = run_start + prbs_lock_checks;
    return {hy,
            where.layout,
            where.word_start,
            complemented,
            run_start - hy.degree,
            (bits_at(words, count, run_start - hy.degree - first_bit, hy.degree) ^ polarity) & prbs_low_bits(hy.degree),
            position,
            bits_at(words, count, position - 64 - first_bit, 64) ^ polarity};
}

}  // namespace qmt3642
