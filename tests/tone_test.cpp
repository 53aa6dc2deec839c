/*
 * Checks the sample coder, the packing of a group and the complete tone group, using listed values
 * and rules that hold over a range of inputs. The coder and packing come first because
 * iq_tone_group packs the codes of a cosine and a sine.
 */
#include "tone/iq_tone.h"
#include "tone/sample_code.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

namespace qmt3642 {

namespace {

struct coder_case {
    double x;
    int level;
    std::uint16_t code;
};

TEST(SampleCoder, ListedValues)
{
    // At x = 0.5 the level is trunc(255.5 + 511.5) = 767, binary 1011111111; reversed, 1111111101
    // is code 1021.
    const coder_case cases[] = {
        {-1.0, 0, 0},     {-0.5, 256, 2},  {-0.001, 510, 510}, {0.0, 511, 1022},
        {0.001, 512, 1},  {0.5, 767, 1021}, {1.0, 1022, 511},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quantize10(c.x), c.level) << "x = " << c.x;
        EXPECT_EQ(sample_code10(c.x), c.code) << "x = " << c.x;
    }
}

TEST(SampleCoder, FirstValueAboveMidScaleIsHalfAStepUp)
{
    // Bisect over the doubles between 0 and 0.001 for the first x at level 512.
    double below = 0.0;
    double above = 0.001;
    // Each step keeps below under level 512 and above at 512 or more, until no double lies between
    // them.
    while (std::nextafter(below, above) != above) {
        const double middle = below + (above - below) / 2;
        (quantize10(middle) >= 512 ? above : below) = middle;
    }
    EXPECT_EQ(quantize10(below), 511);
    EXPECT_EQ(quantize10(above), 512);
    // Doubles just under 512 are 2^-44 apart, so a sum within half that distance rounds up to
    // 512.0. The first x can therefore lie slightly under 0.5 / 511.
    EXPECT_NEAR(above, 0.5 / 511, 1e-15);
    EXPECT_EQ(above * 511 + 511.5, 512.0);
}

TEST(SampleCoder, LevelsAreMonotoneAndNeverReach1023)
{
    int previous = 0;
    for (int n = -1'000'000; n <= 1'000'000; ++n) {
        const int level = quantize10(n / 1e6);
        ASSERT_GE(level, previous) << "x = " << n / 1e6;
        ASSERT_LE(level, 1022);
        previous = level;
    }
    EXPECT_EQ(quantize10(std::nextafter(1.0, 0.0)), 1022);
    // Out of the range the coder holds to its ends rather than index past the table.
    EXPECT_EQ(quantize10(1.5), 1022);
    EXPECT_EQ(quantize10(-7.0), 0);
    // NaN fails the coder's first comparison, x >= -1.0, and so becomes -1.0, level 0.
    EXPECT_EQ(quantize10(std::nan("")), 0);
}

TEST(SampleCoder, ReversalTableIsCompiledInAndReversesTenBits)
{
    static_assert(bitrev10_table[1] == 512 && bitrev10_table[1023] == 1023);
    const std::vector<std::uint16_t> first(bitrev10_table.begin(), bitrev10_table.begin() + 10);
    EXPECT_EQ(first, (std::vector<std::uint16_t>{0, 512, 256, 768, 128, 640, 384, 896, 64, 576}));
    for (unsigned k = 0; k < 1024; ++k) {
        // For example, 3 maps to 768, which also has two bits set and maps back to 3.
        EXPECT_EQ(bitrev10_table[bitrev10_table[k]], k);
        EXPECT_EQ(std::popcount(bitrev10_table[k]), std::popcount(k));
        EXPECT_EQ(bitrev10_table[k] >> 9, k & 1U);
    }
}

std::uint64_t group_bits(const iq_group& group)
{
    std::uint64_t bits = 0;
    for (const std::uint8_t byte : group) {
        bits = bits << 8 | byte;
    }
    return bits;
}

// One bit at a time in each field: any misplaced field or bit moves a set
// bit away from the two places it must land in (fields I, Q, I, Q from the
// most significant end of the 40 bits).
TEST(IqGroup, EachFieldBitLandsInBothHalves)
{
    for (unsigned bit = 0; bit < 10; ++bit) {
        const auto code = static_cast<std::uint16_t>(1U << bit);
        // Bit 9 of I, for example, must land in bits 39 and 19.
        const std::uint64_t i_places = std::uint64_t{1} << (30 + bit) | std::uint64_t{1} << (10 + bit);
        const std::uint64_t q_places = std::uint64_t{1} << (20 + bit) | std::uint64_t{1} << bit;
        EXPECT_EQ(group_bits(pack_iq_group(code, 0)), i_places) << "I bit " << bit;
        EXPECT_EQ(group_bits(pack_iq_group(0, code)), q_places) << "Q bit " << bit;
    }
    EXPECT_EQ(pack_iq_group(0x3FF, 0), (iq_group{0xFF, 0xC0, 0x0F, 0xFC, 0x00}));
    EXPECT_EQ(pack_iq_group(0, 0x3FF), (iq_group{0x00, 0x3F, 0xF0, 0x03, 0xFF}));
}

TEST(IqTone, PiIsTheDoubleNearestPi)
{
    // Exact equality is fair here: multiplying by 4 changes only the exponent, so it adds no
    // rounding to atan2's result.
    EXPECT_EQ(iq_tone_pi(), std::numbers::pi);
}

struct group_case {
    std::size_t group;
    iq_group bytes;
};

const group_case listed_groups[] = {
    {0, {0x7F, 0xFF, 0xE7, 0xFF, 0xFE}},
    {4, {0x7F, 0xFF, 0xE7, 0xFF, 0xFE}},
    {5, {0x7F, 0xC0, 0x17, 0xFC, 0x01}},
    {7575, {0xFF, 0x9F, 0xFF, 0xF9, 0xFF}},
    {49'999'999, {0x7F, 0xFF, 0xE7, 0xFF, 0xFE}},
};

TEST(IqTone, ListedGroups)
{
    for (const auto& c : listed_groups) {
        EXPECT_EQ(iq_tone_group(c.group, iq_tone_pi()), c.bytes) << "group " << c.group;
    }
    for (std::size_t group = 1; group < 5; ++group) {
        EXPECT_EQ(iq_tone_group(group, iq_tone_pi()), iq_tone_group(0, iq_tone_pi()));
    }
}

}  // namespace

}  // namespace qmt3642
