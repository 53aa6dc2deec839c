// G.821 seconds and availability, fed second by second: each second of a
// plan is clean ('.'), errored but not severely ('e': one error in 10,000
// bits) or severely errored ('S': 20 errors).
#include "check/prbs/g821_seconds.h"

#include <gtest/gtest.h>

#include <string>

namespace qmt3642 {

namespace {

// Turns a string of seconds into runs of bits and errors, feeds them to g821_seconds and compares
// its counts with ones worked out by hand. judge does the feeding, in the order start, add and
// add_clean for each second, finish, then figures. The tests vary the plan to move where
// unavailable time begins and ends, and the last second's length.
constexpr std::uint64_t rate = 10'000;

// last_bits must be at least 64, since each second opens with a 64-bit word and bits - 64 would
// wrap below that.
prbs_seconds judge(const std::string& plan, std::uint64_t last_bits = rate)
{
    g821_seconds seconds(rate);
    // Starting at bit 500 means seconds must be counted from the start, not from bit 0.
    seconds.start(500);
    std::uint64_t first = 500;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const std::uint64_t bits = i + 1 == plan.size() ? last_bits : rate;
        // 0xFFFFF has 20 bits set, an error ratio of 2e-3 over 10,000 bits.
        const std::uint64_t errors = plan[i] == 'S' ? 0xFFFFF : plan[i] == 'e' ? 1 : 0;
        seconds.add(errors, ~std::uint64_t{0}, 0, 64, first);
        seconds.add_clean(first + 64, bits - 64);
        first += bits;
    }
    seconds.finish();
    return *seconds.figures();
}

struct availability_case {
    const char* name;
    std::string plan;
    std::uint64_t available, unavailable, errored, severely_errored;
};

// In the fourth plan, 28 seconds long, the three seconds between the S's are too few to end
// unavailable time, so 10 + 5 are unavailable. The other 13 hold one e and one S: 2 errored, 1
// severely.
TEST(G821Seconds, Availability)
{
    const std::string ten(10, 'S');
    const std::string clean(10, '.');
    const availability_case cases[] = {
        {"fewer than 10 severely errored seconds in a row stay available", "..e" + std::string(9, 'S') + "..",
         14, 0, 10, 9},
        {"10 in a row are unavailable from the first of them", ".." + ten + clean, 12, 10, 0, 0},
        {"15 in a row (60 seconds in all)", std::string(20, '.') + "e" + std::string(15, 'S') + std::string(24, '.'),
         45, 15, 1, 0},
        {"unavailable time ends at the first of 10 seconds not severely errored",
         "." + ten + "S.e.S" + "e........." + "S.", 13, 15, 2, 1},
        {"a run cut short by the end of the stream stays available", "...." + std::string(7, 'S'), 11, 0, 7, 7},
        {"clean seconds cut short by the end stay unavailable", ten + "....", 0, 14, 0, 0},
        {"errored seconds that end unavailable time count as errored", ten + "e.e......." + "S", 11, 10, 3, 1},
    };
    for (const availability_case& c : cases) {
        SCOPED_TRACE(c.name);
        const prbs_seconds s = judge(c.plan);
        EXPECT_EQ(s.total, c.plan.size());
        EXPECT_EQ(s.available, c.available);
        EXPECT_EQ(s.unavailable, c.unavailable);
        EXPECT_EQ(s.errored, c.errored);
        EXPECT_EQ(s.severely_errored, c.severely_errored);
        // Errors in unavailable seconds count nowhere, so error-free seconds come out of the
        // available ones alone.
        EXPECT_EQ(s.error_free, c.available - c.errored);
        if (c.available != 0) {
            EXPECT_DOUBLE_EQ(s.errored_ratio, static_cast<double>(c.errored) / static_cast<double>(c.available));
        }
    }
}

// A last, partial second counts; with none available the ratios are 0
// (and the writers leave them out).
TEST(G821Seconds, PartialLastSecondAndNoneAvailable)
{
    const prbs_seconds partial = judge("..e", 100);
    EXPECT_EQ(partial.total, 3U);
    EXPECT_EQ(partial.severely_errored, 1U);  // 1 error in 100 bits
    const prbs_seconds none = judge(std::string(12, 'S'));
    EXPECT_EQ(none.available, 0U);
    EXPECT_EQ(none.errored_ratio, 0.0);
    EXPECT_FALSE(g821_seconds(0).figures());
}

}  // namespace

}  // namespace qmt3642
