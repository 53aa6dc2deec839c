#include "prbs/prbs_sync.h"

#include "prbs/error_ratio_bound.h"
#include "prbs/prbs_position.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr std::size_t history_bytes = 1024;  // kept behind the newest byte
constexpr std::size_t block_bytes = 32 * 1024;
constexpr std::uint64_t look_every_rows = 64;  // at most once per 256 bytes and pattern
constexpr std::uint64_t chunk_rows = 256;      // rows screened again where one passed
constexpr int slip_errors = 16;                // of the last 64 compared bits
constexpr std::uint64_t slip_obeying = 32;     // received bits that obey again
constexpr std::uint64_t severe_ratio_inverse = 1000;  // G.821: a ratio of 1e-3

constexpr std::uint64_t all_ones = ~std::uint64_t{0};

constexpr std::uint64_t low_bits(unsigned count)
{
    return count >= 64 ? all_ones : (std::uint64_t{1} << count) - 1;
}

std::uint32_t load32(const std::uint8_t* p)
{
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// The 8 bytes at p, the first in the most significant place, on any
// processor (compilers make one load and a byte swap of it).
std::uint64_t load_be64(const std::uint8_t* p)
{
    std::uint64_t x;
    std::memcpy(&x, p, sizeof x);
    if constexpr (std::endian::native == std::endian::little) {
        x = (x >> 8 & 0x00FF00FF00FF00FFU) | (x & 0x00FF00FF00FF00FFU) << 8;
        x = (x >> 16 & 0x0000FFFF0000FFFFU) | (x & 0x0000FFFF0000FFFFU) << 16;
        x = x >> 32 | x << 32;
    }
    return x;
}

// 8 bytes of a layout's stream, read from the start of a word, as 64 bits
// in reading order, the first in bit 63.
template <unsigned word_bytes, prbs_bit_order bits>
std::uint64_t reading_word(std::uint64_t x)
{
    if constexpr (word_bytes >= 2) {
        x = (x >> 8 & 0x00FF00FF00FF00FFU) | (x & 0x00FF00FF00FF00FFU) << 8;
    }
    if constexpr (word_bytes == 4) {
        x = (x >> 16 & 0x0000FFFF0000FFFFU) | (x & 0x0000FFFF0000FFFFU) << 16;
    }
    if constexpr (bits != prbs_bit_order::msb_first) {
        x = (x >> 1 & 0x5555555555555555U) | (x & 0x5555555555555555U) << 1;
    }
    if constexpr (bits == prbs_bit_order::lsb_first) {
        x = (x >> 2 & 0x3333333333333333U) | (x & 0x3333333333333333U) << 2;
        x = (x >> 4 & 0x0F0F0F0F0F0F0F0FU) | (x & 0x0F0F0F0F0F0F0F0FU) << 4;
    }
    return x;
}

std::uint64_t reading_word(std::uint64_t x, const prbs_layout_info& layout)
{
    switch (layout.layout) {
    case prbs_layout::straight:
        return reading_word<1, prbs_bit_order::msb_first>(x);
    case prbs_layout::lsb_first:
        return reading_word<1, prbs_bit_order::lsb_first>(x);
    case prbs_layout::pairswap:
        return reading_word<1, prbs_bit_order::pair_swapped>(x);
    case prbs_layout::straight_le16:
        return reading_word<2, prbs_bit_order::msb_first>(x);
    case prbs_layout::lsb_first_be16:
        return reading_word<2, prbs_bit_order::lsb_first>(x);
    case prbs_layout::pairswap_le16:
        return reading_word<2, prbs_bit_order::pair_swapped>(x);
    case prbs_layout::straight_le32:
        return reading_word<4, prbs_bit_order::msb_first>(x);
    case prbs_layout::lsb_first_be32:
        return reading_word<4, prbs_bit_order::lsb_first>(x);
    case prbs_layout::pairswap_le32:
        return reading_word<4, prbs_bit_order::pair_swapped>(x);
    }
    return x;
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
        const std::uint64_t received = reading_word<word_bytes, bits>(load_be64(p + 8 * q)) ^ polarity;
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
    switch (layout) {
    case prbs_layout::straight:
        return clean_words<1, prbs_bit_order::msb_first>(p, words, predicted, table, mask, polarity);
    case prbs_layout::lsb_first:
        return clean_words<1, prbs_bit_order::lsb_first>(p, words, predicted, table, mask, polarity);
    case prbs_layout::pairswap:
        return clean_words<1, prbs_bit_order::pair_swapped>(p, words, predicted, table, mask, polarity);
    case prbs_layout::straight_le16:
        return clean_words<2, prbs_bit_order::msb_first>(p, words, predicted, table, mask, polarity);
    case prbs_layout::lsb_first_be16:
        return clean_words<2, prbs_bit_order::lsb_first>(p, words, predicted, table, mask, polarity);
    case prbs_layout::pairswap_le16:
        return clean_words<2, prbs_bit_order::pair_swapped>(p, words, predicted, table, mask, polarity);
    case prbs_layout::straight_le32:
        return clean_words<4, prbs_bit_order::msb_first>(p, words, predicted, table, mask, polarity);
    case prbs_layout::lsb_first_be32:
        return clean_words<4, prbs_bit_order::lsb_first>(p, words, predicted, table, mask, polarity);
    case prbs_layout::pairswap_le32:
        return clean_words<4, prbs_bit_order::pair_swapped>(p, words, predicted, table, mask, polarity);
    }
    return 0;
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

// For each of 4-byte rows, whether one passes: with row i read from the
// bytes as they stand, X[i] ^ X[i - tap] ^ X[i - degree] is all zeros or all
// ones. Written to be vectorised: this runs over every byte.
bool any_row_passes(const std::uint8_t* rows, std::size_t count, unsigned tap, unsigned degree)
{
    const std::uint8_t* back_tap = rows - 4 * std::size_t{tap};
    const std::uint8_t* back_degree = rows - 4 * std::size_t{degree};
    std::uint32_t passes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t x = load32(rows + 4 * i) ^ load32(back_tap + 4 * i) ^ load32(back_degree + 4 * i);
        passes |= static_cast<std::uint32_t>(x == 0) | static_cast<std::uint32_t>(x == 0xFFFFFFFFU);
    }
    return passes != 0;
}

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

prbs_sync::prbs_sync(std::uint64_t bit_rate) : bit_rate_(bit_rate)
{
    for (std::size_t p = 0; p < prbs_patterns.size(); ++p) {
        for (const bool reversed : {false, true}) {
            hypotheses_[2 * p + (reversed ? 1 : 0)] = {p, reversed, prbs_tap(prbs_patterns[p], reversed),
                                                       prbs_patterns[p].degree};
        }
    }
    buffer_.reserve(history_bytes + block_bytes);
}

void prbs_sync::skip(std::uint64_t bytes)
{
    start_ += bytes;
    first_row_ = (start_ + 3) / 4;
    next_row_ = first_row_;
}

void prbs_sync::feed(const std::uint8_t* data, std::size_t size)
{
    while (size != 0) {
        const std::size_t take = std::min(size, history_bytes + block_bytes - buffer_.size());
        buffer_.insert(buffer_.end(), data, data + take);
        data += take;
        size -= take;
        process();
        if (buffer_.size() == history_bytes + block_bytes) {
            buffer_.erase(buffer_.begin(), buffer_.begin() + block_bytes);
            start_ += block_bytes;
        }
    }
}

void prbs_sync::process()
{
    if (!result_.locked) {
        search();
    }
    if (result_.locked) {
        track();
    }
}

void prbs_sync::search()
{
    const std::uint64_t rows_end = end() / 4;
    // Which hypotheses have a passing row at all, over the new rows and
    // then in chunks of them; usually none.
    const auto pass_in = [&](std::size_t h, std::uint64_t first, std::uint64_t last) {
        first = std::max<std::uint64_t>(first, first_row_ + hypotheses_[h].degree);
        return first < last && any_row_passes(at(4 * first), static_cast<std::size_t>(last - first),
                                              hypotheses_[h].tap, hypotheses_[h].degree);
    };
    std::array<bool, 2 * prbs_patterns.size()> passing{};
    bool any = false;
    for (std::size_t h = 0; h < hypotheses_.size(); ++h) {
        passing[h] = pass_in(h, next_row_, rows_end);
        any = any || passing[h];
    }
    for (std::uint64_t chunk = next_row_; any && chunk < rows_end; chunk += chunk_rows) {
        const std::uint64_t chunk_end = std::min(rows_end, chunk + chunk_rows);
        std::array<bool, 2 * prbs_patterns.size()> here{};
        bool some = false;
        for (std::size_t h = 0; h < hypotheses_.size(); ++h) {
            here[h] = passing[h] && pass_in(h, chunk, chunk_end);
            some = some || here[h];
        }
        // Rows in stream order, so that the earliest lock wins.
        for (std::uint64_t row = chunk; some && row < chunk_end; ++row) {
            for (std::size_t h = 0; h < hypotheses_.size(); ++h) {
                if (here[h] && screen(row, h)) {
                    next_row_ = row + 1;
                    return;
                }
            }
        }
    }
    next_row_ = rows_end;
}

bool prbs_sync::screen(std::uint64_t row, std::size_t h)
{
    const hypothesis& hy = hypotheses_[h];
    if (row < first_row_ + hy.degree) {
        return false;
    }
    const std::uint32_t here = load32(at(4 * row));
    const std::uint32_t x = here ^ load32(at(4 * (row - hy.tap))) ^ load32(at(4 * (row - hy.degree)));
    if ((x != 0 && x != 0xFFFFFFFFU) || here == 0 || here == 0xFFFFFFFFU) {
        return false;
    }
    if (last_look_[h] && row < *last_look_[h] + look_every_rows) {
        return false;
    }
    last_look_[h] = row;
    return verify(h, x != 0, row);
}

std::size_t prbs_sync::read_stream(const prbs_layout_info& layout, unsigned word_start, std::uint64_t stop,
                                   std::uint64_t* words, std::uint64_t& first_bit, std::uint64_t& valid_bits) const
{
    const std::uint64_t w = layout.word_bytes;
    if (stop < word_start + w) {
        return 0;
    }
    const std::uint64_t earliest = std::max(start_, stop > look_bytes ? stop - look_bytes : 0);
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
        std::memcpy(group, at(begin + 8 * q), static_cast<std::size_t>(std::min<std::uint64_t>(8, bytes - 8 * q)));
        words[q] = reading_word(load_be64(group), layout);
    }
    first_bit = 8 * begin;
    valid_bits = 8 * bytes;
    return count;
}

bool prbs_sync::verify(std::size_t h, bool complemented, std::uint64_t row)
{
    const hypothesis& hy = hypotheses_[h];
    const std::uint64_t polarity = complemented ? all_ones : 0;
    const std::uint64_t stop = 4 * row + 4;  // nothing after this row is looked at
    // Every layout and word start with a run, and its check words.
    std::vector<candidate>& found = candidates_;
    found.clear();
    std::array<std::uint64_t, look_words> words{};
    for (const prbs_layout_info& layout : prbs_layouts) {
        for (unsigned word_start = 0; word_start < layout.word_bytes; ++word_start) {
            std::uint64_t first_bit = 0, valid_bits = 0;
            const std::size_t count = read_stream(layout, word_start, stop, words.data(), first_bit, valid_bits);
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
        return false;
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
    const std::size_t count = read_stream(layout, best->where.word_start, stop, words.data(), first_bit, valid_bits);
    lock(best->run_start, words.data(), count, first_bit, h, complemented, best->where);
    return true;
}

void prbs_sync::check_words(const std::uint64_t* words, std::size_t count, std::uint64_t valid_bits,
                            const hypothesis& hy, std::uint64_t polarity, std::uint64_t* checks)
{
    // Bit j of check word q (first bit in bit 63) is 0 where the bit obeys
    // the recurrence; the first n bits, and those past the end, cannot be
    // checked.
    const unsigned n = hy.degree;
    for (std::size_t q = 0; q < count; ++q) {
        const std::uint64_t now = words[q];
        const std::uint64_t before = q == 0 ? 0 : words[q - 1];
        const std::uint64_t back_tap = now >> hy.tap | before << (64 - hy.tap);
        const std::uint64_t back_n = now >> n | before << (64 - n);
        std::uint64_t check = now ^ back_tap ^ back_n ^ polarity;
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

std::optional<std::uint64_t> prbs_sync::first_run(const std::uint64_t* checks, std::size_t count,
                                                  const std::uint64_t* words, const hypothesis& hy,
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
            if (((bits_at(words, count, run_start - n, n) ^ polarity) & low_bits(n)) != 0) {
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

void prbs_sync::lock(std::uint64_t run_start, const std::uint64_t* words, std::size_t count, std::uint64_t first_bit,
                     std::size_t h, bool complemented, const stream& where)
{
    const hypothesis& hy = hypotheses_[h];
    const prbs_pattern& pattern = prbs_patterns[hy.pattern];
    h_ = h;
    where_ = where;
    polarity_ = complemented ? all_ones : 0;
    mask_ = low_bits(hy.degree);
    build_generator();

    result_.locked = true;
    result_.pattern = hy.pattern;
    result_.reversed = hy.reversed;
    result_.layout = where.layout;
    result_.word_start = where.word_start;
    result_.inverted = complemented != pattern.inverted;
    result_.lock_bit = run_start - hy.degree;
    result_.lock_byte = prbs_layout_byte(where.layout, where.word_start, result_.lock_bit);
    const std::uint64_t seed =
        (bits_at(words, count, run_start - hy.degree - first_bit, hy.degree) ^ polarity_) & mask_;
    result_.pattern_bit = prbs_position(pattern, hy.reversed, static_cast<std::uint32_t>(seed));

    // The run's checks are the lock: comparing starts after them, with the
    // register and the histories taken from the run's last bits.
    position_ = run_start + prbs_lock_checks;
    first_compared_ = position_;
    received_ = bits_at(words, count, position_ - 64 - first_bit, 64) ^ polarity_;
    predicted_ = received_;
    obeying_ = prbs_lock_checks;
    const std::uint64_t word_bits = 8 * std::uint64_t{where.word_start};
    next_word_ = where.word_start + (position_ - word_bits) / 64 * 8;
    skip_ = static_cast<unsigned>((position_ - word_bits) % 64);
    seconds_.bit_rate = bit_rate_;
}

void prbs_sync::build_generator()
{
    const hypothesis& hy = hypotheses_[h_];
    // The 64 bits that follow each one-bit register; by linearity, those
    // that follow any register are the XOR of its bits' columns.
    std::array<std::uint64_t, prbs_max_degree> column{};
    for (unsigned j = 0; j < hy.degree; ++j) {
        std::uint64_t history = std::uint64_t{1} << j;
        std::uint64_t out = 0;
        for (int t = 0; t < 64; ++t) {
            const std::uint64_t bit = (history >> (hy.tap - 1) ^ history >> (hy.degree - 1)) & 1U;
            out = out << 1 | bit;
            history = (history << 1 | bit) & mask_;
        }
        column[j] = out;
    }
    for (unsigned part = 0; part < generator_.size(); ++part) {
        for (unsigned value = 1; value < 256; ++value) {
            const auto lowest = static_cast<unsigned>(std::countr_zero(value));
            const unsigned j = 8 * part + lowest;
            generator_[part][value] = generator_[part][value & (value - 1)] ^ (j < hy.degree ? column[j] : 0);
        }
    }
}

void prbs_sync::track()
{
    const prbs_layout_info& layout = prbs_layout_of(where_.layout);
    while (next_word_ + 8 <= end()) {
        if (skip_ == 0 && recent_errors_ == 0 && recent_slips_ == 0 && recent_compared_ == all_ones) {
            // Without an error in the last 64 bits, words the register
            // predicts exactly are the pattern, which obeys its recurrence:
            // they only add to the counts.
            const auto words = static_cast<std::size_t>((end() - next_word_) / 8);
            std::uint64_t predicted = predicted_;
            const std::size_t clean =
                clean_words(where_.layout, at(next_word_), words, predicted, generator_, mask_, polarity_);
            if (clean != 0) {
                const std::uint64_t count = 64 * std::uint64_t{clean};
                commit_clean(position_ - 64, count);
                received_ = predicted;
                predicted_ = predicted;
                obeying_ += count;
                position_ += count;
                result_.bits_compared += count;
                next_word_ += 8 * std::uint64_t{clean};
                if (clean == words) {
                    break;
                }
            }
        }
        const std::uint64_t word = reading_word(load_be64(at(next_word_)), layout);
        const unsigned count = 64 - skip_;
        next_word_ += 8;
        skip_ = 0;
        step(word & low_bits(count), count);
    }
}

void prbs_sync::step(std::uint64_t received, unsigned count)
{
    const hypothesis& hy = hypotheses_[h_];
    const std::uint64_t low = low_bits(count);
    const std::uint64_t rx = (received ^ polarity_) & low;
    const std::uint64_t pw = generate(generator_, predicted_ & mask_) >> (64 - count);
    const std::uint64_t errors = rx ^ pw;
    const pair64 got = join(received_, rx, count);
    const std::uint64_t obey = ~(got.low ^ from(got, hy.tap) ^ from(got, hy.degree)) & low;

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
    result_.errors -= static_cast<std::uint64_t>(std::popcount(recent_errors_ & recent_compared_));
    result_.bits_compared -= dropped;
    result_.lost_bits += dropped;
    const std::uint64_t window_start = slipped + 1 - dropped;
    if (result_.first_error_bit && *result_.first_error_bit >= window_start) {
        result_.first_error_bit.reset();
    }
    ++result_.relocks;
    if (!result_.first_relock_bit) {
        result_.first_relock_bit = window_start;
    }
    recent_errors_ = 0;
    recent_compared_ = 0;
    recent_slips_ |= 1;
    predicted_ = received_;
    if (slip != 0) {
        step(received & low_bits(slip), slip);
    }
}

void prbs_sync::account(unsigned count, std::uint64_t rx, std::uint64_t pw, std::uint64_t errors, std::uint64_t obey)
{
    result_.bits_compared += count;
    if (errors != 0) {
        result_.errors += static_cast<std::uint64_t>(std::popcount(errors));
        if (!result_.first_error_bit) {
            result_.first_error_bit = position_ + static_cast<std::uint64_t>(std::countl_zero(errors)) - (64 - count);
        }
    }
    shift_in(count, errors, low_bits(count), 0);
    received_ = join(received_, rx, count).low;
    predicted_ = join(predicted_, pw, count).low;
    obeying_ = obey == low_bits(count) ? obeying_ + count : static_cast<std::uint64_t>(std::countr_one(obey));
    position_ += count;
}

void prbs_sync::shift_in(unsigned count, std::uint64_t errors, std::uint64_t compared, std::uint64_t slips)
{
    const unsigned out = 64 - count;
    commit(recent_errors_ >> out, recent_compared_ >> out, recent_slips_ >> out, count, position_ - 64);
    recent_errors_ = join(recent_errors_, errors, count).low;
    recent_compared_ = join(recent_compared_, compared, count).low;
    recent_slips_ = join(recent_slips_, slips, count).low;
}

void prbs_sync::commit(std::uint64_t errors, std::uint64_t compared, std::uint64_t slips, unsigned count,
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
            ++result_.bursts;
            burst_start_ = bit;
        }
        last_error_ = bit;
        result_.longest_burst_bits = std::max(result_.longest_burst_bits, bit - burst_start_ + 1);
    }
    if (bit_rate_ == 0) {
        return;
    }
    while (count != 0) {
        const std::uint64_t second_end = first_compared_ + (second_ + 1) * bit_rate_;
        const auto take = static_cast<unsigned>(std::min<std::uint64_t>(count, second_end - first));
        const unsigned rest = count - take;
        const std::uint64_t part = low_bits(take);
        second_compared_ += static_cast<std::uint64_t>(std::popcount(compared >> rest & part));
        second_errors_ += static_cast<std::uint64_t>(std::popcount(errors >> rest & part));
        second_slipped_ = second_slipped_ || (slips >> rest & part) != 0;
        second_bits_ += take;
        first += take;
        count = rest;
        if (first == second_end) {
            close_second();
        }
    }
}

void prbs_sync::commit_clean(std::uint64_t first, std::uint64_t count)
{
    // As commit() of compared bits without an error, any number of them.
    if (bit_rate_ == 0 || first + count <= first_compared_) {
        return;
    }
    if (first < first_compared_) {
        count -= first_compared_ - first;
        first = first_compared_;
    }
    while (count != 0) {
        const std::uint64_t second_end = first_compared_ + (second_ + 1) * bit_rate_;
        const std::uint64_t take = std::min(count, second_end - first);
        second_compared_ += take;
        second_bits_ += take;
        first += take;
        count -= take;
        if (first == second_end) {
            close_second();
        }
    }
}

void prbs_sync::close_second()
{
    const std::uint64_t severe_errors =
        second_compared_ / severe_ratio_inverse + (second_compared_ % severe_ratio_inverse != 0 ? 1 : 0);
    const bool severe = second_slipped_ || second_compared_ == 0 || second_errors_ >= severe_errors;
    ++seconds_.total;
    seconds_.errored += severe || second_errors_ != 0 ? 1 : 0;
    seconds_.severely_errored += severe ? 1 : 0;
    ++second_;
    second_compared_ = 0;
    second_errors_ = 0;
    second_slipped_ = false;
    second_bits_ = 0;
}

void prbs_sync::finish()
{
    // The last whole words, then the bits still young enough to be dropped
    // by a slip, are final at the end.
    if (result_.locked) {
        const std::uint64_t word_bytes = prbs_layout_of(where_.layout).word_bytes;
        const std::uint64_t bytes = (end() - next_word_) / word_bytes * word_bytes;
        if (8 * bytes > skip_) {
            std::uint8_t group[8] = {};
            std::memcpy(group, at(next_word_), static_cast<std::size_t>(bytes));
            const std::uint64_t word = reading_word(load_be64(group), prbs_layout_of(where_.layout));
            const auto count = static_cast<unsigned>(8 * bytes - skip_);
            step(word >> (64 - 8 * bytes) & low_bits(count), count);
            next_word_ += bytes;
            skip_ = 0;
        }
        commit(recent_errors_, recent_compared_, recent_slips_, 64, position_ - 64);
        if (bit_rate_ != 0 && second_bits_ != 0) {
            close_second();
        }
    }
}

prbs_capture_result prbs_sync::result() const
{
    if (!result_.locked) {
        return result_;
    }
    prbs_sync copy = *this;
    copy.finish();
    prbs_capture_result out = copy.result_;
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
    out.too_short = out.bits_compared < prbs_min_compared_bits;
    if (bit_rate_ != 0) {
        prbs_seconds s = copy.seconds_;
        s.error_free = s.total - s.errored;
        if (s.total != 0) {
            const auto total = static_cast<double>(s.total);
            s.errored_ratio = static_cast<double>(s.errored) / total;
            s.severely_errored_ratio = static_cast<double>(s.severely_errored) / total;
            s.error_free_ratio = static_cast<double>(s.error_free) / total;
        }
        out.seconds = s;
    }
    return out;
}
