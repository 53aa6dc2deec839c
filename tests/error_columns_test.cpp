// The columns along a stream: fixed in number, merged in pairs as the
// stream grows, every error, mark and shade kept.
#include "check/core/error_columns.h"

#include <gtest/gtest.h>

#include <numeric>

namespace qmt3642 {

namespace {

std::uint64_t total(const error_columns& c)
{
    std::uint64_t sum = 0;
    for (const auto& column : c.columns()) {
        sum += column.errors;
    }
    return sum;
}

TEST(ErrorColumns, MergedInPairsAsTheStreamGrows)
{
    error_columns c(100);
    c.add(100);
    c.add(1'099, 3);
    EXPECT_EQ(c.width(), 1U);
    EXPECT_EQ(c.used(), 1'000U);
    c.add(1'100);  // one past: pairs merged
    EXPECT_EQ(c.width(), 2U);
    EXPECT_EQ(c.columns()[0].errors, 1U);
    EXPECT_EQ(c.columns()[499].errors, 3U);
    EXPECT_EQ(c.columns()[500].errors, 1U);
    c.mark(5'000, error_columns::relock);
    c.shade(200, 300, error_columns::severely_errored);
    c.shade(250, 260, error_columns::errored);  // the worst stays
    c.reach(100 + 1'000'000'000);
    EXPECT_EQ(c.width(), 1U << 20);
    EXPECT_LE(c.used(), error_columns::count);
    EXPECT_EQ(total(c), 5U);
    EXPECT_EQ(c.columns()[0].errors, 5U);
    EXPECT_EQ(c.columns()[0].marks, error_columns::relock);
    EXPECT_EQ(c.columns()[0].shade, error_columns::severely_errored);
    c.remove(2'000, 2);
    EXPECT_EQ(total(c), 3U);
}

// The seconds' shades laid over the errors' columns, whichever grew further.
TEST(ErrorColumns, ShadesFromColumnsOfTheSameBits)
{
    error_columns errors(0), seconds(0);
    errors.add(10);
    seconds.shade(5'000, 6'000, error_columns::unavailable);
    errors.shade_from(seconds);
    EXPECT_EQ(errors.width(), 8U);
    EXPECT_EQ(errors.columns()[1].errors, 1U);
    EXPECT_EQ(errors.columns()[5'000 / 8].shade, error_columns::unavailable);
    EXPECT_EQ(errors.columns()[0].shade, 0U);
}

}  // namespace

}  // namespace qmt3642
