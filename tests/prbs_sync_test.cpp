// The PRBS capture analysis on captures made here by a reference generator:
// a plain shift register run bit by bit from each pattern's polynomial, and
// a packer that lays the bits out as each layout's definition says. Each
// case states the layout, the pattern, the offsets and the counts it expects.
#include "check/prbs/error_ratio_bound.h"
#include "tone/iq_tone.h"
#include "prbs11/prbs11.h"
#include "check/prbs/prbs_patterns.h"
#include "check/prbs/prbs_position.h"
#include "check/prbs/prbs_sync.h"
#include "tests/support/fed_alone.h"
#include "tests/support/test_streams.h"
#include "tone/tone_value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace qmt3642 {

namespace {

using bits = std::vector<std::uint8_t>;
using bytes = std::vector<std::uint8_t>;

// The register of ITU-T O.150: stages Q1 .. Qn, all ones at the start; each
// clock puts out Qn, shifts Q1 .. Qn-1 into Q2 .. Qn and feeds Qk XOR Qn
// into Q1. `count` bits from output bit `start` on, inverted if asked.
// Stage Qs is bit s - 1 of one word, so that a clock is a shift of it (the
// captures start up to millions of bits into a period, and the tests run
// under emulation too).
bits reference(unsigned n, unsigned k, std::uint64_t start, std::size_t count, bool inverted = false)
{
    const std::uint64_t stages = (std::uint64_t{1} << n) - 1;
    std::uint64_t stage = stages;  // Q1 .. Qn, all ones
    const auto clock = [&] {
        const auto out = static_cast<std::uint8_t>(stage >> (n - 1) & 1U);
        const auto feedback = (stage >> (k - 1) ^ stage >> (n - 1)) & 1U;
        stage = (stage << 1 | feedback) & stages;
        return out;
    };
    for (std::uint64_t i = 0; i < start; ++i) {
        clock();
    }
    bits out(count);
    for (auto& bit : out) {
        bit = static_cast<std::uint8_t>(clock() ^ (inverted ? 1 : 0));
    }
    return out;
}

// The pattern as its source transmits it, or its time reverse.
bits pattern_bits(std::size_t p, bool reversed, std::uint64_t start, std::size_t count, bool inverted = false)
{
    const prbs_pattern& pattern = prbs_patterns[p];
    const unsigned k = reversed ? pattern.degree - pattern.tap : pattern.tap;
    return reference(pattern.degree, k, start, count, inverted != pattern.inverted);
}

// Lays out bits in reading order as `layout` says: after `prefix` bytes
// that are not read, words of word_bytes bytes, each read from its last
// byte to its first when word_bytes > 1, each byte's bits in the layout's
// order. Only whole words are written.
bytes lay_out(const bits& stream, prbs_layout layout, const bytes& prefix = {})
{
    static constexpr int msb[8] = {7, 6, 5, 4, 3, 2, 1, 0};
    static constexpr int lsb[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    static constexpr int pairs[8] = {6, 7, 4, 5, 2, 3, 0, 1};
    const prbs_layout_info& info = prbs_layout_of(layout);
    const int* order = info.bits == prbs_bit_order::msb_first   ? msb
                       : info.bits == prbs_bit_order::lsb_first ? lsb
                                                                : pairs;
    const std::size_t w = info.word_bytes;
    bytes out = prefix;
    for (std::size_t word = 0; (word + 1) * 8 * w <= stream.size(); ++word) {
        bytes group(w, 0);
        for (std::size_t j = 0; j < w; ++j) {
            const std::size_t at = w == 1 ? 0 : w - 1 - j;
            for (std::size_t r = 0; r < 8; ++r) {
                if (stream[(word * w + j) * 8 + r] != 0) {
                    group[at] = static_cast<std::uint8_t>(group[at] | 1U << order[r]);
                }
            }
        }
        out.insert(out.end(), group.begin(), group.end());
    }
    return out;
}

bytes random_bytes(std::size_t count, std::uint32_t seed)
{
    std::mt19937 random(seed);
    bytes out(count);
    for (auto& byte : out) {
        byte = static_cast<std::uint8_t>(random() >> 24);
    }
    return out;
}

prbs_capture_result analyse(const bytes& capture, std::uint64_t bit_rate = 0)
{
    fed_alone<prbs_sync> sync(bit_rate);
    sync.feed(capture.data(), capture.size());
    return sync.result();
}

// A capture: `word_start` bytes not read, then in reading order `lead`
// random bits, the last of them unlike the pattern's bit before `start`,
// then `length` bits of the pattern from `start`, then damage: bits lost or
// added, then bits flipped, at given offsets in reading order from the end
// of the bytes not read.
struct capture_plan {
    std::size_t pattern = 2;
    bool reversed = false;
    prbs_layout layout = prbs_layout::straight;
    unsigned word_start = 0;
    bool inverted = false;
    std::uint64_t start = 0;
    std::size_t lead = 0;
    std::size_t length = 40'000;
    std::vector<std::size_t> flipped = {};
    std::vector<std::size_t> lost = {};   // the bit at this stream offset is dropped
    std::vector<std::size_t> added = {};  // a one is inserted here
    std::vector<std::pair<std::size_t, std::size_t>> turned = {};  // bits inverted from, to
};

bytes make_capture(const capture_plan& c)
{
    const prbs_pattern& pattern = prbs_patterns[c.pattern];
    const std::uint64_t period = prbs_period(pattern);
    std::mt19937 random(static_cast<std::uint32_t>(c.lead * 131 + c.start));
    bits stream;
    for (std::size_t i = 0; i < c.lead; ++i) {
        stream.push_back(static_cast<std::uint8_t>(random() & 1U));
    }
    if (c.lead != 0) {
        stream.back() = 1 ^ pattern_bits(c.pattern, c.reversed, (c.start + period - 1) % period, 1, c.inverted)[0];
    }
    const bits body = pattern_bits(c.pattern, c.reversed, c.start, c.length + c.lost.size(), c.inverted);
    stream.insert(stream.end(), body.begin(), body.end());
    for (const std::size_t bit : c.lost) {
        stream.erase(stream.begin() + static_cast<std::ptrdiff_t>(bit));
    }
    for (const std::size_t bit : c.added) {
        stream.insert(stream.begin() + static_cast<std::ptrdiff_t>(bit), 1);
    }
    for (const auto& [from, to] : c.turned) {
        for (std::size_t bit = from; bit < to; ++bit) {
            stream[bit] ^= 1;
        }
    }
    for (const std::size_t bit : c.flipped) {
        stream[bit] ^= 1;
    }
    return lay_out(stream, c.layout, random_bytes(c.word_start, 5));
}

struct expectation {
    std::uint64_t errors = 0;
    std::optional<std::uint64_t> first_error_bit = {};
    std::uint64_t relocks = 0;
    std::uint64_t bursts = 0;
    std::uint64_t longest_burst_bits = 0;
    std::optional<std::uint64_t> bits_compared = {};
    std::optional<std::uint64_t> lost_bits = {};
};

// The figures every capture of `c` must give, its lock at the pattern's start.
void expect_capture(const capture_plan& c, const expectation& want, const prbs_capture_result& r)
{
    const prbs_pattern& pattern = prbs_patterns[c.pattern];
    ASSERT_TRUE(r.locked);
    EXPECT_EQ(r.pattern, c.pattern);
    EXPECT_EQ(r.reversed, c.reversed);
    EXPECT_EQ(r.layout, c.layout);
    EXPECT_EQ(r.word_start, prbs_layout_of(c.layout).word_bytes == 1 ? 0U : c.word_start);
    EXPECT_EQ(r.inverted, c.inverted);
    const std::uint64_t lock_bit = 8 * c.word_start + c.lead;
    EXPECT_EQ(r.lock_bit, lock_bit);
    EXPECT_EQ(r.lock_byte, prbs_layout_byte(c.layout, c.word_start, lock_bit));
    EXPECT_EQ(r.pattern_bit, c.start);
    EXPECT_EQ(r.errors, want.errors);
    if (want.first_error_bit) {
        EXPECT_EQ(r.first_error_bit, 8 * c.word_start + *want.first_error_bit);
    } else {
        EXPECT_EQ(r.first_error_bit, std::nullopt);
    }
    EXPECT_EQ(r.relocks, want.relocks);
    EXPECT_EQ(r.bursts, want.bursts);
    EXPECT_EQ(r.longest_burst_bits, want.longest_burst_bits);
    if (want.bits_compared) {
        EXPECT_EQ(r.bits_compared, *want.bits_compared);
    } else if (c.lost.empty() && c.added.empty()) {
        // Every whole word after the lock's n + 128 bits.
        const std::uint64_t word_bits = 8 * prbs_layout_of(c.layout).word_bytes;
        const std::uint64_t read = (c.lead + c.length) / word_bits * word_bits;
        EXPECT_EQ(r.bits_compared, read - c.lead - pattern.degree - prbs_lock_checks);
    }
    if (want.lost_bits) {
        EXPECT_EQ(r.lost_bits, *want.lost_bits);
    }
}

TEST(PrbsPatterns, EachIsItsPolynomialWithTheFullPeriod)
{
    // The order of x modulo x^n + x^(n-k) + 1 is 2^n - 1 exactly when
    // x^(2^n - 1) = 1 and x^((2^n - 1) / q) is not, for each prime q of it.
    for (const prbs_pattern& pattern : prbs_patterns) {
        for (const bool reversed : {false, true}) {
            SCOPED_TRACE(std::string(pattern.name) + (reversed ? " reversed" : ""));
            const unsigned n = pattern.degree;
            const unsigned k = reversed ? n - pattern.tap : pattern.tap;
            const std::uint64_t g = (std::uint64_t{1} << n) | (std::uint64_t{1} << (n - k)) | 1;
            const auto times = [&](std::uint64_t a, std::uint64_t b) {
                std::uint64_t product = 0;
                for (unsigned bit = 0; bit < n; ++bit) {
                    product ^= (b >> bit & 1) != 0 ? a << bit : 0;
                }
                for (unsigned bit = 2 * n; bit-- > n;) {
                    product ^= (product >> bit & 1) != 0 ? g << (bit - n) : 0;
                }
                return product;
            };
            const auto x_to = [&](std::uint64_t e) {
                std::uint64_t result = 1, base = 2;
                for (; e != 0; e >>= 1, base = times(base, base)) {
                    result = (e & 1) != 0 ? times(result, base) : result;
                }
                return result;
            };
            const std::uint64_t period = prbs_period(pattern);
            EXPECT_EQ(x_to(period), 1U);
            std::uint64_t rest = period;
            for (std::uint64_t q = 2; q * q <= rest; ++q) {
                if (rest % q == 0) {
                    EXPECT_NE(x_to(period / q), 1U) << q;
                    while (rest % q == 0) {
                        rest /= q;
                    }
                }
            }
            if (rest > 1) {
                EXPECT_NE(x_to(period / rest), 1U) << rest;
            }
            // Where it is short enough, the register itself returns to its
            // start after exactly one period, and not before.
            if (n <= 20) {
                const bits run = reference(n, k, 0, static_cast<std::size_t>(period + n));
                const auto one_period = static_cast<std::ptrdiff_t>(period);
                EXPECT_TRUE(std::equal(run.begin(), run.begin() + n, run.begin() + one_period));
                EXPECT_EQ(std::count(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(period), 1),
                          static_cast<std::ptrdiff_t>((period + 1) / 2));
            }
        }
    }
}

// The table of patterns in the PRBS page is the checker's.
TEST(PrbsPatterns, TheDocumentedTableIsTheTable)
{
    std::ifstream readme(DOCS_DIR "/prbs-captures.md");
    std::vector<std::vector<std::string>> rows;
    for (std::string line; std::getline(readme, line);) {
        if (line.starts_with("| `PRBS")) {
            std::vector<std::string> cells;
            std::stringstream in(line.substr(1));
            for (std::string cell; std::getline(in, cell, '|');) {
                cells.push_back(cell.substr(1, cell.size() - 2));
            }
            rows.push_back(cells);
        }
    }
    ASSERT_EQ(rows.size(), prbs_patterns.size());
    const auto with_commas = [](std::uint64_t value) {
        const std::string digits = std::to_string(value);
        std::string grouped;
        for (std::size_t k = 0; k < digits.size(); ++k) {
            grouped += k != 0 && (digits.size() - k) % 3 == 0 ? "," : "";
            grouped += digits[k];
        }
        return grouped;
    };
    for (std::size_t p = 0; p < rows.size(); ++p) {
        const prbs_pattern& pattern = prbs_patterns[p];
        const std::vector<std::string>& row = rows[p];
        ASSERT_GE(row.size(), 6U);
        const auto polynomial = [&](unsigned k) {
            std::ostringstream text;
            text << "x^" << pattern.degree << " + x^" << k << " + 1";
            return text.str();
        };
        EXPECT_EQ(row[0], std::string(1, '`').append(pattern.name).append(1, '`'));
        EXPECT_EQ(row[1], polynomial(pattern.tap));
        EXPECT_EQ(row[2], with_commas(prbs_period(pattern)));
        EXPECT_EQ(row[3], pattern.inverted ? "inverted" : "as is");
        EXPECT_EQ(row[5], polynomial(pattern.degree - pattern.tap));
    }
}

TEST(PrbsPatterns, Prbs11IsThePatternOfPrbs11Gen)
{
    const prbs11_table sequence = prbs11_build_sequence();
    const bits ours = pattern_bits(2, false, 0, prbs11_period);
    EXPECT_TRUE(std::equal(ours.begin(), ours.end(), sequence.begin()));
}

TEST(PrbsPatterns, LayoutBytesFollowTheReadingOrder)
{
    // Bit 0 of a 16-bit little-endian word at byte 1 is in byte 2.
    EXPECT_EQ(prbs_layout_byte(prbs_layout::straight_le16, 1, 8), 2U);
    EXPECT_EQ(prbs_layout_byte(prbs_layout::straight_le16, 1, 16), 1U);
    EXPECT_EQ(prbs_layout_byte(prbs_layout::straight_le16, 1, 3), 0U);  // before the first word
    EXPECT_EQ(prbs_layout_byte(prbs_layout::lsb_first_be32, 0, 0), 3U);
    EXPECT_EQ(prbs_layout_byte(prbs_layout::lsb_first_be32, 0, 31), 0U);
    EXPECT_EQ(prbs_layout_byte(prbs_layout::pairswap, 0, 9), 1U);
    for (const prbs_layout_info& layout : prbs_layouts) {
        // The packer here puts bit b where the function says it is.
        bits stream(64 * 4, 0);
        stream[77] = 1;
        const bytes laid = lay_out(stream, layout.layout, bytes(layout.word_bytes - 1, 0));
        const unsigned word_start = layout.word_bytes - 1;
        const std::uint64_t byte = prbs_layout_byte(layout.layout, word_start, 8 * word_start + 77);
        EXPECT_NE(laid[static_cast<std::size_t>(byte)], 0) << layout.id;
    }
}

TEST(PrbsPosition, FindsEveryPatternsBitInItsPeriod)
{
    std::mt19937_64 random(3);
    for (std::size_t p = 0; p < prbs_patterns.size(); ++p) {
        const prbs_pattern& pattern = prbs_patterns[p];
        for (const bool reversed : {false, true}) {
            const unsigned n = pattern.degree;
            const unsigned k = reversed ? n - pattern.tap : pattern.tap;
            const std::uint64_t period = prbs_period(pattern);
            for (const std::uint64_t where : {std::uint64_t{0}, std::uint64_t{1}, random() % 200'000 % period, period - 1}) {
                bits window;
                if (where + 1 == prbs_period(pattern)) {
                    // The bit before the start, then the first n - 1.
                    window = reference(n, k, 0, n);
                    window.insert(window.begin(), window[n - 1] ^ window[n - 1 - k]);
                    window.pop_back();
                } else {
                    window = reference(n, k, where, n);
                }
                std::uint32_t value = 0;
                for (const auto bit : window) {
                    value = value << 1 | bit;
                }
                EXPECT_EQ(prbs_position(pattern, reversed, value), where) << pattern.name << " " << reversed;
            }
        }
    }
}

// Each pattern, forward and reversed, in each layout, at odd bit offsets and
// each word start, inverted every other time, with two errors far apart.
TEST(PrbsSync, EveryPatternInEveryLayout)
{
    int turn = 0;
    for (std::size_t p = 0; p < prbs_patterns.size(); ++p) {
        for (const prbs_layout_info& layout : prbs_layouts) {
            for (unsigned word_start = 0; word_start < layout.word_bytes; ++word_start) {
                ++turn;
                capture_plan c;
                c.pattern = p;
                c.reversed = turn % 3 == 0;
                c.layout = layout.layout;
                c.word_start = word_start;
                c.inverted = turn % 2 == 0;
                c.start = static_cast<std::uint64_t>(turn) * 7919 % prbs_period(prbs_patterns[p]);
                c.lead = static_cast<std::size_t>(2 * turn + 1);
                c.length = 20'000;
                c.flipped = {c.lead + 3'001, c.lead + 12'345};
                SCOPED_TRACE(std::string(prbs_patterns[p].name) + (c.reversed ? " reversed " : " ") + layout.id +
                             " from byte " + std::to_string(word_start));
                expect_capture(c, {2, c.lead + 3'001, 0, 2, 1}, analyse(make_capture(c)));
            }
        }
    }
}

struct named_case {
    const char* name;
    capture_plan capture;
    expectation want;
};

const named_case damage_cases[] = {
    {"clean, straight", {.start = 3}, {}},
    {"clean, inverted, least significant bit first",
     {.layout = prbs_layout::lsb_first, .inverted = true, .start = 2046, .lead = 13}, {}},
    {"three errors, two of them in one burst",
     {.pattern = 5, .layout = prbs_layout::straight_le16, .word_start = 1, .start = 77, .lead = 9,
      .flipped = {1'009, 20'009, 20'010}},
     {3, 1'009, 0, 2, 2}},
    {"a burst of 24 wrong bits, back in phase after it",
     {.start = 5, .flipped = {10'000, 10'001, 10'002, 10'003, 10'004, 10'005, 10'006, 10'007, 10'008, 10'009,
                              10'010, 10'011, 10'012, 10'013, 10'014, 10'015, 10'016, 10'017, 10'018, 10'019,
                              10'020, 10'021, 10'022, 10'023}},
     {24, 10'000, 0, 1, 24}},
    {"errors 64 bits apart are two bursts, 63 apart one",
     {.pattern = 0, .start = 1, .flipped = {5'000, 5'065, 9'000, 9'064}}, {4, 5'000, 0, 3, 65}},
    {"a lost bit", {.start = 5, .lost = {20'000}}, {0, {}, 1, 0, 0, 40'000 - 139 - 64, 64}},
    {"an added bit and an error after it",
     {.pattern = 7, .layout = prbs_layout::pairswap_le32, .word_start = 3, .start = 1'000'000, .lead = 5,
      .flipped = {30'000}, .added = {12'345}},
     {1, 30'000, 1, 1, 1}},
    {"two lost bits far apart, in 16-bit words",
     {.pattern = 3, .layout = prbs_layout::lsb_first_be16, .start = 99, .lead = 3, .lost = {8'000, 25'000}},
     {0, {}, 2, 0, 0, {}, 128}},
    {"the reverse of PRBS11", {.reversed = true, .start = 10, .lead = 7}, {}},
    {"the reverse of PRBS31, inverted, 32-bit words",
     {.pattern = 7, .reversed = true, .layout = prbs_layout::lsb_first_be32, .word_start = 2, .inverted = true,
      .start = 123'456, .lead = 11},
     {}},
};

TEST(PrbsSync, KnownDamage)
{
    for (const named_case& c : damage_cases) {
        SCOPED_TRACE(c.name);
        expect_capture(c.capture, c.want, analyse(make_capture(c.capture)));
    }
}

// A slip's 64 bits are dropped: the counts are those of the bits kept.
TEST(PrbsSync, SlipCountsAndPlace)
{
    capture_plan c;
    c.start = 5;
    c.lost = {20'000};
    const prbs_capture_result r = analyse(make_capture(c));
    ASSERT_EQ(r.relocks, 1U);
    ASSERT_TRUE(r.first_relock_bit);
    EXPECT_LE(*r.first_relock_bit, 20'000U);
    EXPECT_GT(*r.first_relock_bit + 64, 20'000U + 11);
    EXPECT_EQ(r.lost_bits, 64U);
    EXPECT_EQ(r.bits_compared + r.lost_bits, 40'000U - 139);
}

// Around a lost or added bit, a flipped bit outside the 64 bits not counted
// is counted once, one inside them not at all, and the re-lock is the one:
// every flip from 300 bits before the slip to 300 after, for short and long
// patterns.
TEST(PrbsSync, AFlipNearASlipCountsOnce)
{
    constexpr std::size_t slip = 2'000;
    for (const std::size_t p : {std::size_t{0}, std::size_t{2}, std::size_t{5}, std::size_t{7}}) {
        for (const bool lost : {true, false}) {
            for (int offset = -300; offset <= 300; ++offset) {
                capture_plan c{.pattern = p, .start = 7, .length = 4'000};
                (lost ? c.lost : c.added) = {slip};
                const auto flip = static_cast<std::size_t>(static_cast<int>(slip) + offset);
                c.flipped = {flip};
                const prbs_capture_result r = analyse(make_capture(c));
                SCOPED_TRACE(std::string(prbs_patterns[p].name) + (lost ? " lost" : " added") + ", flip at " +
                             std::to_string(offset));
                ASSERT_TRUE(r.locked);
                ASSERT_EQ(r.relocks, 1U);
                ASSERT_EQ(r.lost_bits, 64U);
                const std::uint64_t from = *r.first_relock_bit;
                EXPECT_LE(from, slip + 32);
                EXPECT_GE(from + 64, slip);
                const bool inside = flip >= from && flip < from + 64;
                EXPECT_EQ(r.errors, inside ? 0U : 1U) << "not counted from " << from;
                EXPECT_EQ(r.polarity_turns, 0U);
            }
        }
    }
}

// A slip just after the lock, before the tracker's history is full of
// compared bits: it is placed among the bits compared, never before the
// lock, and the bits around it are not counted.
TEST(PrbsSync, ASlipJustAfterTheLock)
{
    for (const std::size_t p : {std::size_t{0}, std::size_t{7}}) {
        const std::uint64_t lock_end = prbs_patterns[p].degree + prbs_lock_checks;
        for (const std::uint64_t after : {std::uint64_t{1}, std::uint64_t{20}, std::uint64_t{100}}) {
            for (const bool lost : {true, false}) {
                capture_plan c{.pattern = p, .length = 4'000};
                (lost ? c.lost : c.added) = {static_cast<std::size_t>(lock_end + after)};
                const prbs_capture_result r = analyse(make_capture(c));
                SCOPED_TRACE(std::string(prbs_patterns[p].name) + (lost ? " lost " : " added ") +
                             std::to_string(after) + " bits after the lock");
                ASSERT_TRUE(r.locked);
                EXPECT_EQ(r.lock_bit, 0U);
                EXPECT_EQ(r.relocks, 1U);
                EXPECT_EQ(r.errors, 0U);
                EXPECT_GT(r.lost_bits, 0U);
                EXPECT_LE(r.lost_bits, 64U);
                ASSERT_TRUE(r.first_relock_bit.has_value());
                EXPECT_GE(*r.first_relock_bit, lock_end);
                EXPECT_LE(*r.first_relock_bit, lock_end + after + 32);
            }
        }
    }
}

// A stretch in the other polarity of 64 bits or more is a polarity turn:
// a re-lock in that polarity, its bits counted as those around a slip. A
// shorter one is a burst of errors.
TEST(PrbsSync, PolarityTurns)
{
    struct turn_case {
        const char* name;
        capture_plan capture;
        std::uint64_t turns, errors;
        std::optional<std::uint64_t> first_turn_bit;
    };
    const turn_case cases[] = {
        {"PRBS23, the second half inverted", {.pattern = 5, .start = 3, .turned = {{20'000, 40'000}}}, 1, 0, 20'000},
        {"PRBS7, inverted and back", {.pattern = 0, .turned = {{9'001, 15'000}}}, 2, 0, 9'001},
        {"PRBS31, a flip 100 bits after the turn",
         {.pattern = 7, .start = 77, .flipped = {30'100}, .turned = {{30'000, 40'000}}}, 1, 1, 30'000},
        {"PRBS31, a flip 100 bits before the turn, 32-bit words",
         {.pattern = 7, .layout = prbs_layout::pairswap_le32, .word_start = 3, .start = 77,
          .flipped = {29'900}, .turned = {{30'000, 40'000}}}, 1, 1, 8 * 3 + 30'000},
        {"40 bits inverted are 40 errors", {.pattern = 5, .turned = {{20'000, 20'040}}}, 0, 40, std::nullopt},
    };
    for (const turn_case& c : cases) {
        SCOPED_TRACE(c.name);
        const prbs_capture_result r = analyse(make_capture(c.capture));
        ASSERT_TRUE(r.locked);
        EXPECT_EQ(r.pattern, c.capture.pattern);
        EXPECT_EQ(r.polarity_turns, c.turns);
        EXPECT_EQ(r.relocks, 0U);
        EXPECT_EQ(r.errors, c.errors);
        EXPECT_EQ(r.lost_bits, 64 * c.turns);
        EXPECT_EQ(r.first_polarity_turn_bit, c.first_turn_bit);
        if (c.first_turn_bit) {
            EXPECT_EQ(r.first_polarity_turn_byte,
                      prbs_layout_byte(c.capture.layout, c.capture.word_start, *c.first_turn_bit));
        }
    }
}

TEST(PrbsSync, TooShortAndTooShortToFind)
{
    for (std::size_t p = 0; p < prbs_patterns.size(); ++p) {
        const unsigned n = prbs_patterns[p].degree;
        SCOPED_TRACE(prbs_patterns[p].name);
        // Always found from 32 n + 112 bits, in any layout and word start.
        for (const prbs_layout layout : {prbs_layout::straight, prbs_layout::pairswap_le32}) {
            for (unsigned word_start = 0; word_start < prbs_layout_of(layout).word_bytes; ++word_start) {
                for (std::size_t lead = 0; lead < 32; lead += 9) {
                    capture_plan c{.pattern = p, .layout = layout, .word_start = word_start, .start = 17,
                                   .lead = lead, .length = 32 * n + 112};
                    const prbs_capture_result r = analyse(make_capture(c));
                    ASSERT_TRUE(r.locked) << prbs_layout_id(layout) << " " << word_start << " " << lead;
                    EXPECT_EQ(r.layout, layout);
                    EXPECT_EQ(r.lock_bit, 8 * word_start + lead) << prbs_layout_id(r.layout) << " " << word_start;
                    EXPECT_TRUE(r.too_short);
                }
            }
        }
        // Found, but short of the bits to judge by one bit, then enough.
        const std::size_t need = n + prbs_lock_checks + prbs_min_compared_bits;
        const std::size_t length = std::max<std::size_t>(need, 32 * n + 112 + 8) / 8 * 8;
        for (const std::size_t extra : {std::size_t{0}, std::size_t{8}}) {
            capture_plan c{.pattern = p, .start = 0, .length = length - 8 + extra};
            const prbs_capture_result r = analyse(make_capture(c));
            ASSERT_TRUE(r.locked);
            EXPECT_EQ(r.too_short, r.bits_compared < prbs_min_compared_bits);
            EXPECT_EQ(r.bits_compared, c.length - n - prbs_lock_checks);
        }
    }
    // Too few bits for any lock.
    capture_plan c{.length = 11 + prbs_lock_checks};
    EXPECT_FALSE(analyse(make_capture(c)).locked);
}

TEST(PrbsSync, NothingInRandomBytesIdleBytesOrTheToneFile)
{
    // Some tens of megabytes of random bytes, fed in pieces of odd sizes.
    fed_alone<prbs_sync> sync;
    std::mt19937_64 random(11);
    std::vector<std::uint8_t> block(65'537);
    for (int n = 0; n < 480; ++n) {
        for (std::size_t k = 0; k < block.size(); k += 8) {
            const std::uint64_t value = random();
            for (std::size_t j = 0; j < 8 && k + j < block.size(); ++j) {
                block[k + j] = static_cast<std::uint8_t>(value >> (8 * j));
            }
        }
        sync.feed(block.data(), block.size());
    }
    EXPECT_FALSE(sync.result().locked);

    for (const std::uint8_t idle : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x55}, std::uint8_t{0xAA}}) {
        EXPECT_FALSE(analyse(bytes(100'000, idle)).locked) << int{idle};
    }

    // The tone file's first megabyte.
    const tone_context tone = make_tone_context(iq_tone_pi());
    EXPECT_FALSE(analyse(tone_file_start(tone, 200'000)).locked);
}

// A capture after idle bytes and noise is found where it starts; the idle
// bytes after it are errors.
TEST(PrbsSync, IdleBeforeAndAfter)
{
    capture_plan c{.pattern = 4, .layout = prbs_layout::straight_le32, .start = 4242, .length = 30'720};
    bytes capture = make_capture(c);
    bytes idle(4'000, 0xFF);
    capture.insert(capture.begin(), idle.begin(), idle.end());
    capture.insert(capture.end(), idle.begin(), idle.end());
    const prbs_capture_result r = analyse(capture);
    ASSERT_TRUE(r.locked);
    EXPECT_EQ(r.lock_bit, 8 * 4'000U);
    EXPECT_EQ(r.pattern_bit, 4242U);
    EXPECT_EQ(r.relocks, 0U);
    EXPECT_GT(r.errors, 8 * 4'000U / 3);
    // The first bit after the capture where the pattern would have sent a 0.
    const bits next = pattern_bits(4, false, 4242 + 30'720, 64);
    const auto ones = static_cast<std::uint64_t>(std::find(next.begin(), next.end(), 0) - next.begin());
    EXPECT_EQ(r.first_error_bit, 8 * 4'000U + 30'720 + ones);
}

// The figures cannot depend on how the stream is cut, and result() may be
// asked for at any point.
TEST(PrbsSync, SameFiguresWhateverTheFeedSizes)
{
    capture_plan c{.pattern = 6, .layout = prbs_layout::pairswap_le16, .word_start = 1, .start = 9, .lead = 21,
                   .length = 300'000, .flipped = {100'000, 100'003}, .lost = {200'000}};
    const bytes capture = make_capture(c);
    const prbs_capture_result whole = analyse(capture, 10'000);
    fed_alone<prbs_sync> sync(10'000);
    const std::size_t pieces[] = {1, 3, 4'099, 7, 65'536, 2};
    std::uint64_t last_compared = 0;
    for (std::size_t at = 0, turn = 0; at < capture.size(); ++turn) {
        const std::size_t size = std::min(pieces[turn % std::size(pieces)], capture.size() - at);
        sync.feed(capture.data() + at, size);
        at += size;
        const prbs_capture_result now = sync.result();
        if (now.locked) {
            EXPECT_GE(now.bits_compared + now.lost_bits, last_compared);
            last_compared = now.bits_compared + now.lost_bits;
        }
    }
    const prbs_capture_result ragged = sync.result();
    EXPECT_EQ(ragged.bits_compared, whole.bits_compared);
    EXPECT_EQ(ragged.errors, whole.errors);
    EXPECT_EQ(ragged.first_error_bit, whole.first_error_bit);
    EXPECT_EQ(ragged.relocks, whole.relocks);
    EXPECT_EQ(ragged.first_relock_bit, whole.first_relock_bit);
    EXPECT_EQ(ragged.bursts, whole.bursts);
    EXPECT_EQ(ragged.lock_bit, whole.lock_bit);
    ASSERT_TRUE(ragged.seconds && whole.seconds);
    EXPECT_EQ(ragged.seconds->errored, whole.seconds->errored);
    EXPECT_EQ(ragged.seconds->total, whole.seconds->total);
    EXPECT_EQ(whole.errors, 2U);
    EXPECT_EQ(whole.relocks, 1U);
}

// G.821 at 1,000 bits a second: each second holds 1,000 compared bits.
TEST(PrbsSync, SecondsAsG821CountsThem)
{
    // The lock takes 139 bits; compared bits then run from bit 21 + 139 on.
    capture_plan c{.start = 0, .lead = 21, .length = 139 + 10'000 + 500};
    const std::size_t first = 21 + 139;
    c.flipped = {first + 1'500,                                   // second 1: one error
                 first + 3'000, first + 3'100,                    // second 3: two, below 1e-3? no: 2 in 1,000
                 first + 6'999};                                  // second 6: one
    const prbs_capture_result r = analyse(make_capture(c), 1'000);
    ASSERT_TRUE(r.seconds);
    const prbs_seconds& s = *r.seconds;
    EXPECT_EQ(s.bit_rate, 1'000U);
    EXPECT_EQ(s.total, 11U);  // ten whole seconds and a last half one
    EXPECT_EQ(s.errored, 3U);
    EXPECT_EQ(s.severely_errored, 3U);  // one error in 1,000 bits is a ratio of 1e-3
    EXPECT_EQ(s.error_free, 8U);
    EXPECT_DOUBLE_EQ(s.errored_ratio, 3.0 / 11);
    EXPECT_DOUBLE_EQ(s.error_free_ratio, 8.0 / 11);

    const prbs_capture_result fast = analyse(make_capture(c), 10'000);
    ASSERT_TRUE(fast.seconds);
    EXPECT_EQ(fast.seconds->total, 2U);
    EXPECT_EQ(fast.seconds->errored, 1U);
    EXPECT_EQ(fast.seconds->severely_errored, 0U);  // 4 in 10,000

    capture_plan slip{.start = 0, .length = 139 + 5'000, .lost = {2'500}};
    const prbs_capture_result slipped = analyse(make_capture(slip), 1'000);
    ASSERT_TRUE(slipped.seconds);
    EXPECT_EQ(slipped.seconds->severely_errored, 1U);  // the pattern was lost in it
    EXPECT_EQ(slipped.seconds->errored, 1U);
}

// 60 s at 10,000 bit/s with 15 severely errored seconds in a row (an error
// every 500 bits): unavailable from the first of them, available again
// after them, and nothing in them counted as errored.
TEST(PrbsSync, UnavailableTimeIsNotErroredTime)
{
    constexpr std::size_t rate = 10'000;
    constexpr std::size_t first = 139;  // the lock's bits
    capture_plan c{.start = 0, .length = first + 60 * rate};
    for (std::size_t bit = first + 20 * rate + 100; bit < first + 35 * rate; bit += 500) {
        c.flipped.push_back(bit);
    }
    c.flipped.push_back(first + 50 * rate + 7);  // one errored second later
    const prbs_capture_result r = analyse(make_capture(c), rate);
    ASSERT_TRUE(r.seconds);
    const prbs_seconds& s = *r.seconds;
    EXPECT_EQ(r.relocks, 0U);
    EXPECT_EQ(s.total, 60U);
    EXPECT_EQ(s.unavailable, 15U);
    EXPECT_EQ(s.available, 45U);
    EXPECT_EQ(s.errored, 1U);
    EXPECT_EQ(s.severely_errored, 0U);
    EXPECT_EQ(s.error_free, 44U);
    EXPECT_DOUBLE_EQ(s.errored_ratio, 1.0 / 45);
}

// In every word layout and word start, a byte lost or added inside a word
// (at each place in it) re-locks once, as a lost or added bit does: the
// flips far from it counted once each, the bits around it not counted, and
// nothing else.
TEST(PrbsSync, AByteOrBitSlipInsideAWordReLocks)
{
    int turn = 0;
    for (const prbs_layout_info& layout : prbs_layouts) {
        if (layout.word_bytes == 1) {
            continue;
        }
        for (unsigned word_start = 0; word_start < layout.word_bytes; ++word_start) {
            for (const std::size_t p : {std::size_t{0}, std::size_t{5}, std::size_t{7}}) {
                ++turn;
                capture_plan c{.pattern = p, .layout = layout.layout, .word_start = word_start,
                               .inverted = turn % 2 == 0, .start = static_cast<std::uint64_t>(turn) * 977,
                               .lead = static_cast<std::size_t>(turn % 5), .length = 24'000,
                               .flipped = {3'001, 20'999}};
                const bytes clean = make_capture(c);
                // The slip's byte: past the middle, at each place in a word.
                const std::size_t middle = word_start + 1'504 / layout.word_bytes * layout.word_bytes;
                for (unsigned place = 0; place < layout.word_bytes; ++place) {
                    for (const int slip : {-1, 1, -2}) {
                        SCOPED_TRACE(std::string(prbs_patterns[p].name) + " " + layout.id + " from byte " +
                                     std::to_string(word_start) + ", " + std::to_string(slip) +
                                     " bytes at byte " + std::to_string(middle + place) + " of the word");
                        bytes capture = clean;
                        const auto at = capture.begin() + static_cast<std::ptrdiff_t>(middle + place);
                        if (slip < 0) {
                            capture.erase(at, at + (-slip));
                        } else {
                            capture.insert(at, static_cast<std::uint8_t>(0x5A + place));
                        }
                        const prbs_capture_result r = analyse(capture);
                        ASSERT_TRUE(r.locked);
                        EXPECT_EQ(r.layout, layout.layout);
                        EXPECT_EQ(r.relocks, 1U);
                        EXPECT_EQ(r.errors, 2U);
                        EXPECT_EQ(r.first_error_bit, 8 * word_start + 3'001);
                        EXPECT_EQ(r.polarity_turns, 0U);
                        EXPECT_EQ(r.bursts, 2U);
                        EXPECT_LE(r.lost_bits, 256U + 8 * 3);
                        ASSERT_TRUE(r.first_relock_bit);
                        EXPECT_LE(*r.first_relock_bit, 8 * (middle + place + 1) + 8);
                        EXPECT_GE(*r.first_relock_bit + 64, 8 * (middle + place));
                    }
                }
                if (word_start == 1 && p == 5) {
                    // The same figures whatever pieces the stream comes in.
                    bytes capture = clean;
                    capture.erase(capture.begin() + static_cast<std::ptrdiff_t>(middle + 2));
                    const prbs_capture_result whole = analyse(capture);
                    fed_alone<prbs_sync> sync;
                    for (std::size_t at = 0, size = 1; at < capture.size(); at += size, size = size * 3 % 1'001) {
                        size = std::min(size, capture.size() - at);
                        sync.feed(capture.data() + at, size);
                    }
                    const prbs_capture_result ragged = sync.result();
                    EXPECT_EQ(ragged.bits_compared, whole.bits_compared) << layout.id;
                    EXPECT_EQ(ragged.lost_bits, whole.lost_bits) << layout.id;
                    EXPECT_EQ(ragged.first_relock_bit, whole.first_relock_bit) << layout.id;
                    EXPECT_EQ(ragged.relocks, 1U) << layout.id;
                }
                // A lost or added bit in the middle of a word.
                for (const bool lost : {true, false}) {
                    SCOPED_TRACE(std::string(prbs_patterns[p].name) + " " + layout.id + " from byte " +
                                 std::to_string(word_start) + (lost ? ", a bit lost" : ", a bit added"));
                    capture_plan slipped = c;
                    (lost ? slipped.lost : slipped.added) = {12'005};
                    const prbs_capture_result r = analyse(make_capture(slipped));
                    ASSERT_TRUE(r.locked);
                    EXPECT_EQ(r.relocks, 1U);
                    EXPECT_EQ(r.errors, 2U);
                    EXPECT_EQ(r.lost_bits, 64U);
                }
            }
        }
    }
}

// A stream of bits unpacked as `layout` holds them: one a byte (0 or 1, or
// 0x00 or 0x80), or as the digits 0 and 1 in lines of `line` digits. Each
// bit's byte is noted in `places`.
bytes unpack(const bits& stream, prbs_layout layout, std::vector<std::uint64_t>& places, const bytes& prefix = {},
             std::size_t line = 64)
{
    bytes out = prefix;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        places.push_back(out.size());
        switch (layout) {
        case prbs_layout::bits_lsb:
            out.push_back(stream[i]);
            break;
        case prbs_layout::bits_msb:
            out.push_back(static_cast<std::uint8_t>(stream[i] << 7));
            break;
        default:
            out.push_back(static_cast<std::uint8_t>('0' + stream[i]));
            if ((i + 1) % line == 0) {
                out.push_back('\n');
            }
            break;
        }
    }
    return out;
}

// Each unpacked layout, after bytes that are no bits (passed over) and
// bits that are not the pattern: found where the pattern starts, its
// figures in the stream's bits and its places in the capture's bytes.
TEST(PrbsSync, UnpackedLayouts)
{
    struct unpacked_case {
        std::size_t pattern;
        bool reversed, inverted;
        prbs_layout layout;
        bytes prefix;
        std::size_t lead;  // random bits before the pattern
        std::size_t line;  // text: digits a line
    };
    const bytes header(16, 0x5A);
    const std::string text_header = "# captured bits\r\n";
    const bytes text_prefix(text_header.begin(), text_header.end());
    // Digits that begin a packed byte, then a group that is no bits.
    const std::string broken_header = "0110\n01\n# note\r\n";
    const bytes broken_prefix(broken_header.begin(), broken_header.end());
    const unpacked_case cases[] = {
        {5, false, false, prbs_layout::bits_lsb, {}, 0, 0},
        {0, false, true, prbs_layout::bits_lsb, header, 13, 0},
        {7, true, false, prbs_layout::bits_lsb, header, 64, 0},
        {2, false, false, prbs_layout::bits_msb, {}, 5, 0},
        {3, true, true, prbs_layout::bits_msb, header, 40, 0},
        {5, false, false, prbs_layout::bits_text, {}, 0, 64},
        {1, false, true, prbs_layout::bits_text, text_prefix, 9, 1},
        {7, false, false, prbs_layout::bits_text, text_prefix, 33, 100},
        {4, false, false, prbs_layout::bits_text, broken_prefix, 2, 64},
    };
    for (const unpacked_case& c : cases) {
        SCOPED_TRACE(std::string(prbs_patterns[c.pattern].name) + " " + prbs_layout_id(c.layout) + " after " +
                     std::to_string(c.prefix.size()) + " bytes and " + std::to_string(c.lead) + " bits");
        std::mt19937 random(static_cast<std::uint32_t>(c.lead));
        bits stream;
        for (std::size_t i = 0; i < c.lead; ++i) {
            stream.push_back(static_cast<std::uint8_t>(random() & 1U));
        }
        const std::uint64_t start = 1'234 % prbs_period(prbs_patterns[c.pattern]);
        if (c.lead != 0) {
            const std::uint64_t before = (start + prbs_period(prbs_patterns[c.pattern]) - 1) %
                                         prbs_period(prbs_patterns[c.pattern]);
            stream.back() = 1 ^ pattern_bits(c.pattern, c.reversed, before, 1, c.inverted)[0];
        }
        const bits body = pattern_bits(c.pattern, c.reversed, start, 30'000, c.inverted);
        stream.insert(stream.end(), body.begin(), body.end());
        const std::size_t flip = c.lead + 7'777;
        stream[flip] ^= 1;
        std::vector<std::uint64_t> places;
        const bytes capture = unpack(stream, c.layout, places, c.prefix, c.line);
        const prbs_capture_result r = analyse(capture);
        ASSERT_TRUE(r.locked);
        EXPECT_EQ(r.layout, c.layout);
        EXPECT_EQ(r.word_start, 0U);
        EXPECT_EQ(r.pattern, c.pattern);
        EXPECT_EQ(r.reversed, c.reversed);
        EXPECT_EQ(r.inverted, c.inverted);
        EXPECT_EQ(r.pattern_bit, start);
        EXPECT_EQ(r.lock_bit, c.lead);
        EXPECT_EQ(r.lock_byte, places[c.lead]);
        EXPECT_EQ(r.errors, 1U);
        EXPECT_EQ(r.first_error_bit, flip);
        EXPECT_EQ(r.first_error_byte, places[flip]);
        EXPECT_EQ(r.relocks, 0U);
        EXPECT_EQ(r.bits_end_byte, std::nullopt);
        // The bits of the whole 8-byte groups, in whole packed bytes, after
        // the lock.
        const auto read = static_cast<std::uint64_t>(
            std::count_if(places.begin(), places.end(), [&](std::uint64_t at) { return at < capture.size() / 8 * 8; }));
        EXPECT_EQ(r.bits_compared, read / 8 * 8 - c.lead - prbs_patterns[c.pattern].degree - prbs_lock_checks);
    }
}

// In a stream of bits, a lost bit re-locks as in any layout; a byte that is
// no bit ends the bits after the lock (nothing from it on compared) and is
// passed over before it.
TEST(PrbsSync, UnpackedSlipsAndBytesThatAreNoBits)
{
    const bits stream = pattern_bits(5, false, 99, 20'000);
    for (const prbs_layout layout : {prbs_layout::bits_lsb, prbs_layout::bits_msb, prbs_layout::bits_text}) {
        SCOPED_TRACE(prbs_layout_id(layout));
        std::vector<std::uint64_t> places;
        bits slipped = stream;
        slipped.erase(slipped.begin() + 9'000);
        const prbs_capture_result lost = analyse(unpack(slipped, layout, places));
        ASSERT_TRUE(lost.locked);
        EXPECT_EQ(lost.relocks, 1U);
        EXPECT_EQ(lost.errors, 0U);
        EXPECT_EQ(lost.lost_bits, 64U);
        ASSERT_TRUE(lost.first_relock_byte);
        EXPECT_EQ(*lost.first_relock_byte, places[static_cast<std::size_t>(*lost.first_relock_bit)]);

        places.clear();
        bytes capture = unpack(stream, layout, places, {}, stream.size());
        const std::size_t at = static_cast<std::size_t>(places[12'003]);
        capture[at] = layout == prbs_layout::bits_text ? 'x' : 0x02;
        capture[static_cast<std::size_t>(places[40])] = 0x41;  // before the lock: passed over
        const prbs_capture_result ended = analyse(capture);
        ASSERT_TRUE(ended.locked);
        EXPECT_EQ(ended.bits_end_byte, at);
        EXPECT_EQ(ended.errors, 0U);
        // The 8-byte groups with a byte that is no bit are not read.
        EXPECT_EQ(ended.bits_compared + ended.lock_bit + 23 + prbs_lock_checks, 12'000U - 8);
    }
}

// Nothing in stuck or random bits one a byte, nor in the digits of one; a
// file of bytes 0 and 1 at random is no pattern either.
TEST(PrbsSync, NothingInUnpackedNoise)
{
    EXPECT_FALSE(analyse(bytes(100'000, 0x00)).locked);
    EXPECT_FALSE(analyse(bytes(100'000, 0x01)).locked);
    EXPECT_FALSE(analyse(bytes(100'000, 0x80)).locked);
    EXPECT_FALSE(analyse(bytes(100'000, '0')).locked);
    std::mt19937 random(17);
    bytes coin(60'000), digits(60'000);
    for (std::size_t i = 0; i < coin.size(); ++i) {
        coin[i] = static_cast<std::uint8_t>(random() & 1U);
        digits[i] = static_cast<std::uint8_t>(i % 65 == 64 ? '\n' : '0' + (random() & 1U));
    }
    EXPECT_FALSE(analyse(coin).locked);
    EXPECT_FALSE(analyse(digits).locked);
}

// The figures of an unpacked stream cannot depend on how it is cut either,
// nor its places on how far back they are.
TEST(PrbsSync, UnpackedFiguresWhateverTheFeedSizes)
{
    bits stream = pattern_bits(6, false, 5, 400'000);
    stream[1'000] ^= 1;
    stream.erase(stream.begin() + 300'000);
    for (const prbs_layout layout : {prbs_layout::bits_lsb, prbs_layout::bits_text}) {
        SCOPED_TRACE(prbs_layout_id(layout));
        std::vector<std::uint64_t> places;
        bytes capture = unpack(stream, layout, places, bytes(5, 0x33), 72);
        capture[static_cast<std::size_t>(places[20])] = 0x07;  // before the lock
        const prbs_capture_result whole = analyse(capture, 10'000);
        fed_alone<prbs_sync> sync(10'000);
        const std::size_t pieces[] = {1, 3, 4'099, 7, 65'536, 2, 100'003};
        for (std::size_t at = 0, turn = 0; at < capture.size(); ++turn) {
            const std::size_t size = std::min(pieces[turn % std::size(pieces)], capture.size() - at);
            sync.feed(capture.data() + at, size);
            at += size;
        }
        const prbs_capture_result ragged = sync.result();
        ASSERT_TRUE(whole.locked && ragged.locked);
        EXPECT_EQ(ragged.lock_bit, whole.lock_bit);
        EXPECT_EQ(ragged.lock_byte, whole.lock_byte);
        EXPECT_EQ(ragged.bits_compared, whole.bits_compared);
        EXPECT_EQ(ragged.errors, whole.errors);
        EXPECT_EQ(ragged.first_error_byte, whole.first_error_byte);
        EXPECT_EQ(ragged.first_relock_byte, whole.first_relock_byte);
        EXPECT_EQ(ragged.relocks, whole.relocks);
        EXPECT_EQ(whole.errors, 1U);
        EXPECT_EQ(whole.relocks, 1U);
        EXPECT_EQ(whole.first_error_byte, places[1'000]);
    }
}

TEST(ErrorRatioBound, KnownQuantiles)
{
    // chi2_0.95(2k + 2) / 2, from tables (and an arbitrary-precision solver).
    const struct {
        std::uint64_t errors;
        double mean;
    } known[] = {
        {0, 2.9957322735539910}, {1, 4.7438645183905784}, {2, 6.2957936218719897}, {10, 16.962219235721901},
        {100, 118.07927278209706}, {1000, 1053.6031221333008}, {100'000, 100521.71888230444},
        {1'000'000, 1001646.4227676168},
    };
    for (const auto& k : known) {
        EXPECT_NEAR(poisson_upper_mean_95(k.errors), k.mean, 1e-10 * k.mean) << k.errors;
    }
    EXPECT_NEAR(error_ratio_upper_bound_95(0, 1'000'000), 2.9957e-6, 1e-10);
    // Across the change of method the bound rises smoothly.
    EXPECT_LT(poisson_upper_mean_95(100'000), poisson_upper_mean_95(100'001));
    EXPECT_NEAR(poisson_upper_mean_95(100'001) - poisson_upper_mean_95(100'000), 1.0, 0.01);
    // A soak test's count: finite and just above the count.
    const double huge = poisson_upper_mean_95(std::uint64_t{1} << 50);
    EXPECT_GT(huge, 1125899906842624.0);
    EXPECT_LT(huge, 1125899906842624.0 * (1 + 1e-6));
}

}  // namespace

}  // namespace qmt3642
