// The period the generator writes the tone file from: group for group the
// straightforward evaluation (the standard library's sine and cosine at each
// group's own angle). That every later period of the file repeats it is
// tone_period_test's, over the whole file.
#include "tone/tone_period.h"

#include "tone/iq_tone.h"
#include "tone/tone_value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace qmt3642 {

namespace {

TEST(TonePeriodBytes, EveryGroupIsTheGroupByGroupEvaluation)
{
    const double pi = iq_tone_pi();
    const std::vector<std::uint8_t> period = make_iq_tone_period(make_tone_context(pi));
    ASSERT_EQ(period.size(), iq_tone_period_length);
    std::size_t differ = 0;
    std::size_t first_differing = iq_tone_period_groups;
    for (std::size_t g = 0; g < iq_tone_period_groups; ++g) {
        const iq_group expected = iq_tone_group(g, pi);
        if (!std::equal(expected.begin(), expected.end(), period.begin() + static_cast<std::ptrdiff_t>(g * iq_group_size))) {
            first_differing = std::min(first_differing, g);
            ++differ;
        }
    }
    EXPECT_EQ(differ, 0U) << "first at group " << first_differing;
}

// The period a capture turning the other way is compared with: every group
// the period's own with its I and Q levels exchanged.
TEST(TonePeriodBytes, TheExchangedPeriodHasEachGroupsLevelsExchanged)
{
    const tone_context tone = make_tone_context(iq_tone_pi());
    const std::vector<std::uint8_t> period = make_iq_tone_period(tone);
    const std::vector<std::uint8_t> exchanged = make_iq_tone_period(tone, true);
    ASSERT_EQ(exchanged.size(), iq_tone_period_length);
    std::size_t differ = 0;
    for (std::size_t g = 0; g < iq_tone_period_groups; ++g) {
        const iq_group_levels levels = iq_group_levels_of(iq_group_bits(period.data() + g * iq_group_size));
        const iq_group expected = pack_iq_group(bitrev10_table[static_cast<std::size_t>(levels.q1)],
                                                bitrev10_table[static_cast<std::size_t>(levels.i1)]);
        const auto at = exchanged.begin() + static_cast<std::ptrdiff_t>(g * iq_group_size);
        differ += std::equal(expected.begin(), expected.end(), at) ? 0 : 1;
    }
    EXPECT_EQ(differ, 0U);
}

// The one the checks share: made once, whichever thread asks first, the same
// bytes, and zeros after the last group for a read of 8 bytes there.
TEST(TonePeriodBytes, TheSharedPeriodIsMadeOnceForEveryThread)
{
    const tone_context tone = make_tone_context(iq_tone_pi());
    std::vector<const std::uint8_t*> seen(4);
    std::vector<std::thread> threads;
    for (const std::uint8_t*& p : seen) {
        threads.emplace_back([&tone, &p] { p = shared_iq_tone_period(tone); });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [&](const std::uint8_t* p) { return p == seen[0]; }));
    const std::vector<std::uint8_t> period = make_iq_tone_period(tone);
    EXPECT_TRUE(std::equal(period.begin(), period.end(), seen[0]));
    EXPECT_TRUE(std::all_of(seen[0] + iq_tone_period_length, seen[0] + iq_tone_period_length + iq_tone_period_slack,
                            [](std::uint8_t b) { return b == 0; }));
}

}  // namespace

}  // namespace qmt3642
