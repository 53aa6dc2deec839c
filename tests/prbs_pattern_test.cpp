// A named PRBS pattern (--pattern, --polarity): the reader of names,
// polynomials and masks, the primitivity check, and captures of named
// patterns made here by a plain shift register run bit by bit from the
// lags it is given (any degree to 63, any number of taps), laid out by a
// packer of its own.
#include "check/core/byte_source.h"
#include "check/file_check.h"
#include "check/report/report.h"
#include "check/prbs/prbs_named_pattern.h"
#include "check/prbs/prbs_sync.h"
#include "run/run.h"
#include "tests/support/fed_alone.h"
#include "tone/iq_tone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace qmt3642 {

namespace {

using bits = std::vector<std::uint8_t>;
using bytes = std::vector<std::uint8_t>;

// Built once and handed to every check_stream call that checked() makes.
const tone_context tone = make_tone_context(iq_tone_pi());

// The terms of a polynomial but the 1, as `taps` gives them.
prbs_recurrence with_lags(std::vector<unsigned> lags)
{
    // The mask keeps lag t in bit t, so {7, 6} gives 0x80 | 0x40 = 0xC0 with degree 7. Bit 0 stays
    // clear because the polynomial's 1 is not a lag. Lags must be at most 63, or the 64-bit shift
    // is undefined.
    prbs_recurrence r;
    for (const unsigned t : lags) {
        r.lags |= std::uint64_t{1} << t;
        r.degree = std::max(r.degree, t);
    }
    return r;
}

// Each text is checked for four results: the name as reported, the recurrence, the table row and
// the direction. Different spellings of one polynomial must agree on all four, whatever their
// case, spaces or order of terms.
TEST(NamedPattern, ReadsNamesPolynomialsAndMasks)
{
    struct named_case {
        const char* text;
        const char* name;  // as the report writes it
        std::vector<unsigned> lags;
        // Empty for a polynomial that is no table pattern in either direction. A pattern and its
        // reverse share a row and differ only in `reversed`: PRBS23 and x^23+x^5+1 both give row
        // 5.
        std::optional<std::size_t> row;
        bool reversed;
    };
    // Reversing a two-tap pattern of degree n turns its tap t into n - t, so PRBS23's 18 becomes 5
    // and PRBS31's 28 becomes 3. Among the masks, 0x8E has bits 7, 3, 2 and 1 set, which gives
    // x^8, x^4, x^3 and x^2, the polynomial also spelled out above.
    const named_case cases[] = {
        {"PRBS23", "PRBS23", {23, 18}, 5, false},
        {"prbs7", "PRBS7", {7, 6}, 0, false},
        {"PRBS23-reversed", "time-reversed PRBS23", {23, 5}, 5, true},
        {"time-reversed PRBS31", "time-reversed PRBS31", {31, 3}, 7, true},
        {"x^23+x^5+1", "time-reversed PRBS23", {23, 5}, 5, true},
        {" x^10 + x^3 + 1 ", "x^10 + x^3 + 1", {10, 3}, std::nullopt, false},
        {"1 + x^3 + x^10", "x^10 + x^3 + 1", {10, 3}, std::nullopt, false},
        {"X^8+X^4+X^3+X^2+1", "x^8 + x^4 + x^3 + x^2 + 1", {8, 4, 3, 2}, std::nullopt, false},
        {"x^63+x+1", "x^63 + x + 1", {63, 1}, std::nullopt, false},
        // GNU Radio's glfsr: mask bit j is the term x^(j+1). 0x41 is its
        // degree-7 default, x^7 + x + 1: PRBS7 reversed.
        {"0x41", "time-reversed PRBS7", {7, 1}, 0, true},
        {"0x6000", "PRBS15", {15, 14}, 3, false},
        {"0x80004", "PRBS20", {20, 3}, 4, false},
        {"0x8E", "x^8 + x^4 + x^3 + x^2 + 1", {8, 4, 3, 2}, std::nullopt, false},
    };
    for (const named_case& c : cases) {
        SCOPED_TRACE(c.text);
        prbs_named_pattern named;
        // An empty string means the text was read. On a problem the test stops here, as the fields
        // compared below would then mean nothing.
        ASSERT_EQ(read_prbs_pattern(c.text, named), "");
        EXPECT_EQ(named.name, c.name);
        EXPECT_EQ(named.recurrence, with_lags(c.lags));
        EXPECT_EQ(named.row, c.row);
        EXPECT_EQ(named.reversed, c.reversed);
    }
}

// The reader returns its problem as text, and the whole text is compared. It quotes the pattern as
// typed, then, for one that is not primitive, repeats the polynomial in the report's spelling.
TEST(NamedPattern, RefusesWithOneLine)
{
    // These polynomials fall short of the full period in different ways: x^6+x^3+1 divides x^9+1,
    // so its period is at most 9 instead of 63, and mask 0x40 has only bit 6 set, giving x^7+1
    // with period 7. Mask 0x8000000000000001 has bits 63 and 0 set, so its highest term is x^64,
    // one degree too many.
    const std::pair<const char*, const char*> cases[] = {
        {"x^23+x^6+1", "--pattern x^23+x^6+1: x^23 + x^6 + 1 is not primitive: its register's period is not 2^23-1"},
        {"x^4+x^3+x^2+x+1", "--pattern x^4+x^3+x^2+x+1: x^4 + x^3 + x^2 + x + 1 is not primitive: its register's "
                            "period is not 2^4-1"},  // irreducible, of order 5
        {"x^6+x^3+1", "--pattern x^6+x^3+1: x^6 + x^3 + 1 is not primitive: its register's period is not 2^6-1"},
        {"0x40", "--pattern 0x40: x^7 + 1 is not primitive: its register's period is not 2^7-1"},
        {"x^64+x+1", "--pattern x^64+x+1: degree 64 is outside 3 to 63"},
        {"x^2+x+1", "--pattern x^2+x+1: degree 2 is outside 3 to 63"},
        {"0x8000000000000001", "--pattern 0x8000000000000001: degree 64 is outside 3 to 63"},
        {"0x0", "--pattern 0x0: a mask with no taps"},
        {"0x", "--pattern 0x: a mask is up to 16 hexadecimal digits after 0x, such as 0x41"},
        {"0x4g", "--pattern 0x4g: a mask is up to 16 hexadecimal digits after 0x, such as 0x41"},
        {"x^23+x^5", "--pattern x^23+x^5: a register's polynomial has the term 1, such as x^23+x^5+1"},
        {"x^5+x^5+x^2+1", "--pattern x^5+x^5+x^2+1: the term x^5 is written twice"},
        {"x^5+y+1", "--pattern x^5+y+1: not a pattern: name one as PRBS23, PRBS23-reversed, a polynomial such as "
                    "x^23+x^5+1 or a mask such as 0x41"},
        {"x^5++1", "--pattern x^5++1: not a pattern: name one as PRBS23, PRBS23-reversed, a polynomial such as "
                   "x^23+x^5+1 or a mask such as 0x41"},
        {"PRBS12", "--pattern PRBS12: not a pattern of the table (PRBS7 to PRBS31): name it by its polynomial, such "
                   "as x^23+x^5+1"},
        {"", "--pattern needs a pattern, such as PRBS23, x^23+x^5+1 or 0x41"},
    };
    for (const auto& [text, problem] : cases) {
        SCOPED_TRACE(text);
        prbs_named_pattern named;
        EXPECT_EQ(read_prbs_pattern(text, named), problem);
    }
    // Starts as a value other than the one expected, so the check below shows that the reader
    // wrote its result.
    prbs_polarity polarity = prbs_polarity::any;
    EXPECT_EQ(read_prbs_polarity("Inverted", polarity), "");
    EXPECT_EQ(polarity, prbs_polarity::inverted);
    EXPECT_EQ(read_prbs_polarity("upside down", polarity), "--polarity needs normal, inverted or any");
}

// A polynomial of degree n is primitive when x has order 2^n - 1 modulo it, which is also the
// period of its register. The second half checks the prime factors such an order test depends on:
// a missing prime could let a shorter period pass as the full one.
TEST(NamedPattern, PrimitiveByTheOrderOfX)
{
    // Several entries come with their time reverse, such as {7, 6} with {7, 1} and {63, 1} with
    // {63, 62}, since reversal keeps the period. Of the false ones, {10, 4} is the square of
    // x^5+x^2+1, and {5, 4, 3, 2, 1} divides x^6+1, so its order is 6 and not 31.
    const std::pair<std::vector<unsigned>, bool> cases[] = {
        {{7, 6}, true},   {{7, 1}, true},   {{23, 18}, true}, {{23, 6}, false},  {{10, 3}, true},
        {{10, 4}, false}, {{8, 4, 3, 2}, true}, {{32, 22, 2, 1}, true}, {{16, 5, 3, 2}, true},
        {{33, 13}, true}, {{12, 6, 4, 1}, true}, {{63, 1}, true}, {{63, 62}, true}, {{6, 3}, false},
        {{4, 1}, true},   {{4, 3, 2, 1}, false}, {{5, 4, 3, 2, 1}, false}, {{31, 3}, true},
        {{23, 21, 19, 17, 16, 14, 11, 10, 8, 7}, true},
        {{63, 60, 55, 54, 53, 46, 45, 44, 38, 34, 33, 30, 29, 27, 26, 25, 23, 20, 17, 15, 12, 11, 10, 9, 8, 7, 5, 3,
          2, 1},
         true},
        {{61, 1}, false}, {{3, 1}, true}, {{3, 2}, true},
    };
    for (const auto& [lags, primitive] : cases) {
        const prbs_recurrence r = with_lags(lags);
        SCOPED_TRACE(prbs_polynomial(r));
        EXPECT_EQ(prbs_primitive(r), primitive);
    }
    // The compiled-in primes of 2^n - 1 are all of them: dividing them out
    // leaves 1.
    for (unsigned n = prbs_register_min_degree; n <= prbs_register_max_degree; ++n) {
        SCOPED_TRACE(n);
        std::uint64_t rest = (std::uint64_t{1} << n) - 1;
        for (const std::uint64_t p : prbs_period_primes(n)) {
            // A listed number that does not divide what is left fails here, and so does a prime
            // listed twice, because the loop below has already removed all its powers.
            ASSERT_EQ(rest % p, 0U);
            // A prime can divide more than once: for n = 6, 63 = 3 * 3 * 7 has to lose its 3 twice
            // before the 7 leaves 1.
            while (rest % p == 0) {
                rest /= p;
            }
        }
        EXPECT_EQ(rest, 1U);
    }
}

// A Fibonacci register of any lags, started from all ones: bit i of the
// output is the XOR of bits i - t for every lag t; `count` bits from
// output bit `start` on, each XOR `invert`.
bits register_bits(const prbs_recurrence& r, std::uint64_t start, std::size_t count, bool invert = false)
{
    // The seed is also the first `degree` output bits. It must not be all zeros, since the XOR of
    // zeros would keep the register at zero for good.
    bits all(r.degree, 1);
    // The register always runs from bit 0, so a large `start` costs time but gives the same bits
    // as a longer run cut at that place.
    while (all.size() < start + count) {
        std::uint8_t bit = 0;
        for (unsigned t = 1; t <= r.degree; ++t) {
            if ((r.lags >> t & 1U) != 0) {
                // all.size() is the index of the bit being made, and the seed keeps it at or above
                // `degree`, so no lag reaches before bit 0. With lags {7, 6}, bits 7 to 12 are
                // each 1 ^ 1 = 0, and bit 13 is bit 7 ^ bit 6 = 0 ^ 1 = 1.
                bit ^= all[all.size() - t];
            }
        }
        all.push_back(bit);
    }
    bits out(all.begin() + static_cast<std::ptrdiff_t>(start), all.begin() + static_cast<std::ptrdiff_t>(start + count));
    // Inverted only after the run: the recurrence has to work on the register's own bits, not on
    // the inverted ones.
    for (auto& bit : out) {
        bit = static_cast<std::uint8_t>(bit ^ (invert ? 1 : 0));
    }
    return out;
}

// Bits in reading order into bytes: most significant bit first, least
// significant first, or in 16-bit big-endian words least significant bit
// first (each word's bytes from its last to its first). Whole words only.
bytes packed(const bits& stream, prbs_layout layout)
{
    const bool lsb = layout != prbs_layout::straight;
    const std::size_t w = layout == prbs_layout::lsb_first_be16 ? 2 : 1;
    bytes out;
    // Bits that do not fill a last word are dropped: 59,999 bits packed straight give 7,499 bytes
    // and lose 7 bits.
    for (std::size_t word = 0; (word + 1) * 8 * w <= stream.size(); ++word) {
        bytes group(w, 0);
        for (std::size_t j = 0; j < w; ++j) {
            for (unsigned b = 0; b < 8; ++b) {
                if (stream[(word * w + j) * 8 + b] != 0) {
                    // The first byte read goes last in its group. If only stream bit 0 is set, the
                    // group is 80 for straight, 01 for lsb_first and 00 01 for lsb_first_be16; in
                    // the last layout stream bit 8 gives 01 00, so bit i of a word has the weight
                    // 2^i.
                    group[w - 1 - j] = static_cast<std::uint8_t>(group[w - 1 - j] | 1U << (lsb ? b : 7 - b));
                }
            }
        }
        out.insert(out.end(), group.begin(), group.end());
    }
    return out;
}

// Runs the checker on a capture in memory. The pattern goes through read_prbs_pattern, so the
// tests below also depend on the reader; a null pattern leaves the expected one unset, as when no
// --pattern is given.
check_result checked(const bytes& capture, const char* pattern, prbs_polarity polarity = prbs_polarity::any)
{
    check_options options;
    options.capture_only = true;
    if (pattern != nullptr) {
        prbs_named_pattern named;
        // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
        // function that returns a result.
        EXPECT_EQ(read_prbs_pattern(pattern, named), "");
        options.expected.pattern = named;
    }
    options.expected.polarity = polarity;
    memory_source source(capture);
    return check_stream(source, tone, options);
}

// Recurrences outside the pattern table: a short one, one with four lags, and two of the highest
// degree accepted, with 2 and with 30 lags.
const prbs_recurrence x10 = with_lags({10, 3});
const prbs_recurrence x33 = with_lags({33, 24, 16, 9});
const prbs_recurrence x63 = with_lags({63, 1});
const prbs_recurrence x63_many = with_lags(
    {63, 60, 55, 54, 53, 46, 45, 44, 38, 34, 33, 30, 29, 27, 26, 25, 23, 20, 17, 15, 12, 11, 10, 9, 8, 7, 5, 3, 2, 1});

TEST(NamedPattern, CapturesOfTheNamedPatternAreClean)
{
    struct capture_case {
        const char* pattern;
        prbs_recurrence sent;
        bool invert;  // the register's output inverted
        prbs_layout layout;
        std::string found;  // the pattern as the report names it
        bool reversed;
        // The place in the register's output, counted from its all-ones start, of the capture's
        // first bit. The values lie within one period, 77 below 127 and 777 below 1,023, so they
        // come back unchanged. Degrees 33 and 63 expect no place to be reported.
        std::optional<std::uint64_t> pattern_bit;  // with no bit before the start
    };
    const capture_case cases[] = {
        // O.150's PRBS23 is sent inverted.
        {"PRBS23", with_lags({23, 18}), true, prbs_layout::lsb_first_be16, "PRBS23", false, 777},
        // GNU Radio 3.10.5's default for degree 23, named by its mask: the
        // reverse, clean because it is what was named.
        {"0x400010", with_lags({23, 5}), true, prbs_layout::straight, "time-reversed PRBS23", true, 777},
        {"PRBS7-reversed", with_lags({7, 1}), false, prbs_layout::lsb_first, "time-reversed PRBS7", true, 77},
        {"x^10+x^3+1", x10, false, prbs_layout::straight, "x^10 + x^3 + 1", false, 777},
        {"x^10+x^3+1", x10, false, prbs_layout::lsb_first_be16, "x^10 + x^3 + 1", false, 777},
        {"x^33+x^24+x^16+x^9+1", x33, false, prbs_layout::lsb_first_be16, "x^33 + x^24 + x^16 + x^9 + 1", false,
         std::nullopt},
        {"x^63+x+1", x63, false, prbs_layout::lsb_first, "x^63 + x + 1", false, std::nullopt},
        {"x^63+x^60+x^55+x^54+x^53+x^46+x^45+x^44+x^38+x^34+x^33+x^30+x^29+x^27+x^26+x^25+x^23+x^20+x^17+x^15+"
         "x^12+x^11+x^10+x^9+x^8+x^7+x^5+x^3+x^2+x+1",
         x63_many, false, prbs_layout::straight, prbs_polynomial(x63_many), false, std::nullopt},
    };
    for (const capture_case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + prbs_layout_id(c.layout));
        // Where no place is expected, any start will do; this one lies well past the opening run
        // of ones.
        const std::uint64_t start = c.pattern_bit.value_or(12'345);
        // 30,000 bits fill 3,750 bytes, or 1,875 16-bit words, so no layout loses a tail.
        const check_result result = checked(packed(register_bits(c.sent, start, 30'000, c.invert), c.layout), c.pattern);
        ASSERT_EQ(result.verdict, check_verdict::prbs_capture);
        const prbs_capture_result& p = *result.prbs;
        EXPECT_EQ(exit_status(result), 0);
        // as_named is optional, and an empty one is not equal to true, so this fails also when the
        // field is absent.
        EXPECT_EQ(p.as_named, true);
        EXPECT_EQ(p.layout, c.layout);
        EXPECT_EQ(p.reversed, c.reversed);
        EXPECT_EQ(p.recurrence, c.sent);
        EXPECT_EQ(p.errors, 0U);
        EXPECT_EQ(p.lock_bit, 0U);
        EXPECT_EQ(p.pattern_bit_known, c.pattern_bit.has_value());
        if (c.pattern_bit) {
            EXPECT_EQ(p.pattern_bit, *c.pattern_bit);
        }
        // The colon and space anchor the name: a plain search for PRBS23 would also accept
        // "time-reversed PRBS23".
        EXPECT_NE(report_lines("c.bin", result).front().find(": " + c.found), std::string::npos)
            << report_lines("c.bin", result).front();
    }
}

// One flipped bit breaks the recurrence at its own place and again at each lag after it, 5 checks
// for x33 and 31 for x63_many, yet it must count as one error.
TEST(NamedPattern, ErrorsAndSlipsInARegisterOfManyTaps)
{
    // Bits flipped far apart count once each; a lost bit re-locks once.
    for (const prbs_recurrence& r : {x33, x63_many}) {
        SCOPED_TRACE(prbs_polynomial(r));
        // The report's spelling, with its spaces, is given back to the reader, so the two must
        // agree.
        const std::string name = prbs_polynomial(r);
        bits stream = register_bits(r, 5, 60'000);
        // The flips at 9,000 and 9,010 are close enough to form one burst and the one at 5,000 is
        // another: 3 errors in 2 bursts.
        for (const std::size_t at : {std::size_t{5'000}, std::size_t{9'000}, std::size_t{9'010}}) {
            stream[at] ^= 1U;
        }
        // The lost bit comes after all the flips, so their positions stay as given.
        stream.erase(stream.begin() + 30'000);
        const check_result result = checked(packed(stream, prbs_layout::straight), name.c_str());
        ASSERT_EQ(result.verdict, check_verdict::prbs_capture);
        const prbs_capture_result& p = *result.prbs;
        EXPECT_EQ(p.errors, 3U);
        EXPECT_EQ(p.bursts, 2U);
        EXPECT_EQ(p.first_error_bit, 5'000U);
        EXPECT_EQ(p.relocks, 1U);
        // The pattern is the one named, but errors alone are enough for status 1.
        EXPECT_EQ(exit_status(result), 1);
    }
}

// Covers what happens when the capture does not match the name: another table pattern is reported
// with a line saying so and status 1, and a capture in which nothing is found gives status 2.
TEST(NamedPattern, AnotherPatternIsFoundInsteadOrNothing)
{
    const prbs_recurrence prbs9 = with_lags({9, 5}), prbs7 = with_lags({7, 6});
    struct instead_case {
        const char* name;
        bits stream;
        const char* pattern;
        prbs_polarity polarity;
        std::optional<bool> as_named;  // nothing: not locked
        int status;
        const char* line;  // the start of the report's line
    };
    bits later = register_bits(prbs9, 0, 8'000);
    const bits prbs7_bits = register_bits(prbs7, 0, 20'000);
    // The change comes at bit 8,000, a whole number of bytes, so the packed PRBS7 part keeps its
    // byte alignment.
    later.insert(later.end(), prbs7_bits.begin(), prbs7_bits.end());
    // Polarity is part of what is named: the same inverted PRBS7 fails as normal and passes as
    // inverted. The x^10+x^7+1 row sends x^10+x^3+1, which is its time reverse (10 - 3 = 7);
    // outside the table not even the reverse is reported, whereas the reverse of PRBS23 is.
    const instead_case cases[] = {
        {"PRBS9 sent, PRBS7 named", register_bits(prbs9, 0, 20'000), "PRBS7", prbs_polarity::any, false, 1,
         "c.bin: not the pattern named (PRBS7): PRBS9 capture (ITU-T O.150 2^9-1), "},
        {"PRBS23 named, its reverse sent", register_bits(with_lags({23, 5}), 0, 20'000, true), "PRBS23",
         prbs_polarity::any, false, 1, "c.bin: not the pattern named (PRBS23): time-reversed PRBS23 capture"},
        {"PRBS7 inverted, PRBS7 named normal", register_bits(prbs7, 0, 20'000, true), "PRBS7", prbs_polarity::normal,
         false, 1, "c.bin: not the pattern named (PRBS7, not inverted): PRBS7 capture (x^7 + x^6 + 1), most "
                   "significant bit first, inverted"},
        {"PRBS7 inverted, named so", register_bits(prbs7, 0, 20'000, true), "PRBS7", prbs_polarity::inverted, true, 0,
         "c.bin: PRBS7 capture"},
        {"PRBS7, only a polarity named", register_bits(prbs7, 0, 20'000), nullptr, prbs_polarity::inverted, false, 1,
         "c.bin: not the pattern named (inverted): PRBS7 capture"},
        {"a polynomial not in the table, another sent", register_bits(x10, 0, 20'000), "x^10+x^7+1",
         prbs_polarity::any, std::nullopt, 2, "c.bin: not recognised"},
        // Found on PRBS9 first, then on the named PRBS7, which is kept.
        {"PRBS9, then the named PRBS7", later, "PRBS7", prbs_polarity::any, true, 0, "c.bin: PRBS7 capture"},
    };
    for (const instead_case& c : cases) {
        SCOPED_TRACE(c.name);
        const check_result result = checked(packed(c.stream, prbs_layout::straight), c.pattern, c.polarity);
        EXPECT_EQ(exit_status(result), c.status);
        // rfind from position 0 can match only at the start, so this tests that the line begins
        // with the given text.
        EXPECT_EQ(report_lines("c.bin", result).front().rfind(c.line, 0), 0U) << report_lines("c.bin", result).front();
        // Nothing was locked, so there is no result to look into, and the loop must go on before
        // the dereference below.
        if (!c.as_named) {
            EXPECT_FALSE(result.prbs.has_value());
            continue;
        }
        ASSERT_TRUE(result.prbs.has_value());
        EXPECT_EQ(result.prbs->as_named, *c.as_named);
    }
    // The named PRBS7 found after the PRBS9: counted from its own lock.
    const check_result result = checked(packed(later, prbs_layout::straight), "PRBS7");
    ASSERT_TRUE(result.prbs.has_value());
    // The lock must fall in the PRBS7 part and fewer than 224 + 112 + 64 = 400 bits into it. Zero
    // errors then shows that the PRBS9 bits before it are not counted against the named pattern.
    EXPECT_GE(result.prbs->lock_bit, 8'000U);
    EXPECT_LT(result.prbs->lock_bit, 8'000U + 32 * 7 + 112 + 64);
    EXPECT_EQ(result.prbs->errors, 0U);
}

// The x10 stream is the kind that the captures test finds clean once it is named; with no name it
// must stay unrecognised.
TEST(NamedPattern, WithoutANameNothingChanges)
{
    // No --pattern: a polynomial outside the table is not found, and the
    // fields for a name are absent.
    EXPECT_EQ(checked(packed(register_bits(x10, 0, 20'000), prbs_layout::straight), nullptr).verdict,
              check_verdict::not_recognised);
    const check_result result = checked(packed(register_bits(with_lags({23, 5}), 0, 20'000, true), prbs_layout::straight), nullptr);
    ASSERT_TRUE(result.prbs.has_value());
    // Absent and not false: false would mean that something was named and the capture did not
    // match it.
    EXPECT_FALSE(result.prbs->as_named.has_value());
    EXPECT_FALSE(result.prbs->named_pattern.has_value());
    // Direction alone decides the status here: the captures test gives 0 for the same inverted
    // recurrence when its mask 0x400010 names it.
    EXPECT_EQ(exit_status(result), 1);  // reversed, not named
}

}  // namespace

}  // namespace qmt3642
