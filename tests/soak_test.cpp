// A soak test's parts below the program: the bound at any confidence and
// --until's plan, the running lines' clock, the limits' states, and the
// rules that end a stream fed in blocks.
#include "check/prbs/error_ratio_bound.h"
#include "prbs11/prbs11.h"
#include "run/soak.h"
#include "tone/iq_tone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace qmt3642 {

namespace {

// With no errors the sum is just exp(-m), so those rows can be checked by hand: at 90 % m = ln 10
// = 2.302585.
TEST(ErrorRatioBound, AnyConfidence)
{
    // P(X <= k; m) = 1 - confidence, solved by bisection on the Poisson sum
    // in 50-digit arithmetic; above 100,000 errors the Wilson-Hilferty
    // formula with the normal quantile from Python's statistics module.
    const struct {
        double percent;
        std::uint64_t errors;
        double mean;
    } known[] = {
        {90, 0, 2.302585092994046},    {90, 1, 3.889720169867429},      {90, 10, 15.406641171976517},
        {90, 1000, 1041.7545690776437}, {99, 0, 4.605170185988092},     {99, 1, 6.638352067993813},
        {99, 10, 20.144680218796932},  {99, 1000, 1076.069607438308},   {99.9, 0, 6.907755278982137},
        {99.9, 1, 9.233413476451586},  {99.9, 10, 24.133971145417586},  {99.9, 1000, 1101.6269438790305},
        {99, 1'000'000, 1002328.8196178569},
    };
    for (const auto& k : known) {
        EXPECT_NEAR(poisson_upper_mean(k.errors, k.percent), k.mean, 1e-10 * k.mean) << k.percent << " " << k.errors;
    }
    // 95 % is the bound it always was, to the last bit.
    for (const std::uint64_t errors : {0ULL, 1ULL, 10ULL, 100'001ULL}) {
        // Compared exactly, not within a tolerance, so the general function has to give the very
        // same double. 100,001 lies just past the count where the formula changes.
        EXPECT_EQ(poisson_upper_mean(errors, 95), poisson_upper_mean_95(errors));
    }
    EXPECT_EQ(error_ratio_upper_bound(3, 32'629, 95), error_ratio_upper_bound_95(3, 32'629));
}

TEST(ErrorRatioBound, BitsNeededAreTheFewestThatProveTheRatio)
{
    // -ln(0.05) / 1e-12 = 2,995,732,273,553.99: the "3e12 bits" of a 1e-12
    // soak, to the bound's precision (1e-11).
    EXPECT_NEAR(static_cast<double>(bits_needed(0, 1e-12, 95)), 2'995'732'273'554.0, 30.0);
    for (const double percent : {90.0, 95.0, 99.0, 99.9999}) {
        for (const std::uint64_t errors : {0ULL, 1ULL, 5ULL}) {
            for (const double ratio : {1e-3, 1e-9, 3.3e-12}) {
                // The limit must hold at n and fail at n - 1, which together make n the smallest.
                // The least n here, for 90 % with no errors at 1e-3, is about 2303, so n - 1
                // cannot wrap below zero.
                const std::uint64_t n = bits_needed(errors, ratio, percent);
                SCOPED_TRACE(std::to_string(percent) + " " + std::to_string(errors) + " " + std::to_string(ratio));
                EXPECT_LE(error_ratio_upper_bound(errors, n, percent), ratio);
                EXPECT_GT(error_ratio_upper_bound(errors, n - 1, percent), ratio);
            }
        }
    }
    // Zero means that no count will do, so a caller must test for it before using the result as a
    // length.
    EXPECT_EQ(bits_needed(0, 0, 95), 0U);       // never proved
    // About 3 / 1e-300 = 3e300 bits would be needed, and 64 bits count only to 1.8e19.
    EXPECT_EQ(bits_needed(0, 1e-300, 95), 0U);  // not by a 64-bit count
}

TEST(SoakClock, UtcTextBothWays)
{
    // The times sit where calendar arithmetic slips. -1 ms must round down to the day before 1970,
    // not towards zero; 2000 has a 29 February; and 2100 has none, so its 1 March comes 59 days
    // after New Year.
    const struct {
        std::int64_t ms;
        const char* text;
    } times[] = {
        {0, "1970-01-01T00:00:00.000Z"},           {-1, "1969-12-31T23:59:59.999Z"},
        {951868799999, "2000-02-29T23:59:59.999Z"}, {1798272900123, "2026-12-26T08:15:00.123Z"},
        {4107542400000, "2100-03-01T00:00:00.000Z"},
    };
    for (const auto& t : times) {
        EXPECT_EQ(utc_text(t.ms), t.text);
        EXPECT_EQ(utc_from_text(t.text), t.ms) << t.text;
    }
    EXPECT_EQ(utc_from_text("2026-01-01T00:00:00Z"), 1767225600000);  // milliseconds may be left out
    // Each text breaks one rule: empty, no time, no Z, month 13, hour 24, one digit of
    // milliseconds, a space for the T, and a character after the Z.
    for (const char* bad : {"", "2026-01-01", "2026-01-01T00:00:00", "2026-13-01T00:00:00Z", "2026-01-01T24:00:00Z",
                            "2026-01-01T00:00:00.1Z", "2026-01-01 00:00:00Z", "2026-01-01T00:00:00ZZ"}) {
        // Failure needs a value outside the numbers, since 0 and -1 are both real times in the
        // table above.
        EXPECT_EQ(utc_from_text(bad), std::nullopt) << bad;
    }
}

TEST(SoakRules, UntilTakesOnlyAnUpperLimitOnTheBound)
{
    const struct {
        field_limit limit;
        // True where until_problem returns an empty text; otherwise the text says why the limit is
        // refused.
        bool taken;
    } cases[] = {
        {{"bit_error_ratio_bound", limit_op::at_most, 1e-12}, true},
        {{"bit_error_ratio_bound", limit_op::below, 1e-12}, true},
        {{"bit_error_ratio_bound", limit_op::at_least, 1e-12}, false},  // more bits only lower it
        {{"bit_error_ratio_bound", limit_op::equal, 1e-12}, false},
        {{"bit_error_ratio_bound", limit_op::at_most, 0}, false},
        {{"bit_error_ratio_bound", limit_op::at_most, 1e-300}, false},  // no 64-bit count proves it
        {{"bit_error_ratio", limit_op::at_most, 1e-12}, false},         // the ratio itself proves nothing
        {{"errors", limit_op::at_most, 3}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit.figure + limit_op_text(c.limit.op) + std::to_string(c.limit.value));
        EXPECT_EQ(until_problem(c.limit, 95).empty(), c.taken) << until_problem(c.limit, 95);
    }
    // "<" needs the bound below the value: one bit more than "<=" when the
    // plan's bound lands on it.
    const field_limit at_most{"bit_error_ratio_bound", limit_op::at_most, 1e-3};
    const field_limit below{"bit_error_ratio_bound", limit_op::below, 1e-3};
    // At 95 % the mean for no errors is 2.99573. Over 2995 bits that is 1.00024e-3, still too
    // high; over 2996 it is 0.99991e-3, the first to meet the limit.
    const std::uint64_t n = until_bits_needed(at_most, 95);
    EXPECT_EQ(n, 2996U);
    EXPECT_LT(error_ratio_upper_bound(0, until_bits_needed(below, 95), 95), 1e-3);
}

// The figures of a locked PRBS capture with `errors` in `bits`.
running_figures locked(std::uint64_t bits, std::uint64_t errors)
{
    // Figures not set below stay as running_figures makes them; the degree and errored_seconds
    // cases rely on that. Bits must not be 0, as the ratio divides by it.
    running_figures figures;
    figures.prbs.locked = true;
    figures.prbs.bits_compared = bits;
    figures.prbs.errors = errors;
    figures.prbs.bit_error_ratio = static_cast<double>(errors) / static_cast<double>(bits);
    figures.prbs.ratio_bound = error_ratio_upper_bound_95(errors, bits);
    return figures;
}

// A state depends on what more bits can still change. A count that has passed its upper limit
// cannot come back, so it is not_met, while a ratio or bound above its limit can still fall. After
// 10,000 bits without errors the bound is 3.0e-4: within 1e-3, so met_so_far, but above 1e-5, so
// not_yet_provable.
TEST(SoakRules, LimitStatesInRunningLines)
{
    const auto limit = [](const char* figure, limit_op op, double value) { return field_limit{figure, op, value}; };
    const struct {
        field_limit limit;
        running_figures figures;
        // Whether the limit is judged as --until's. With 1 error in 100,000 bits the bound is
        // about 4.7e-5, well within 1e-3, and this flag alone turns the state to not_met.
        bool until;
        limit_state state;
    } cases[] = {
        {limit("errors", limit_op::at_most, 3), locked(10'000, 2), false, limit_state::met_so_far},
        {limit("errors", limit_op::at_most, 3), locked(10'000, 4), false, limit_state::not_met},  // errors only grow
        {limit("errors", limit_op::equal, 3), locked(10'000, 2), false, limit_state::not_yet_provable},
        {limit("errors", limit_op::below, 3), locked(10'000, 3), false, limit_state::not_met},
        {limit("bits_compared", limit_op::at_least, 1e6), locked(10'000, 0), false, limit_state::not_yet_provable},
        {limit("bit_error_ratio", limit_op::at_most, 1e-4), locked(10'000, 2), false, limit_state::not_yet_provable},
        {limit("bit_error_ratio_bound", limit_op::at_most, 1e-3), locked(10'000, 0), false, limit_state::met_so_far},
        {limit("bit_error_ratio_bound", limit_op::at_most, 1e-5), locked(10'000, 0), false,
         limit_state::not_yet_provable},
        // --until's plan fails at the first error, whatever the bound says later.
        {limit("bit_error_ratio_bound", limit_op::at_most, 1e-3), locked(100'000, 1), true, limit_state::not_met},
        {limit("bit_error_ratio_bound", limit_op::at_most, 1e-3), locked(100'000, 1), false, limit_state::met_so_far},
        {limit("degree", limit_op::equal, 23), locked(10'000, 0), false, limit_state::not_met},  // fixed once locked
        {limit("errored_seconds", limit_op::at_most, 0), locked(10'000, 0), false,
         limit_state::not_met},  // never there without a bit rate
        {limit("errors", limit_op::at_most, 3), running_figures{}, false, limit_state::not_yet_provable},  // no lock
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit.figure + limit_op_text(c.limit.op) + std::to_string(c.limit.value));
        EXPECT_EQ(running_state(c.limit, c.figures, c.until), c.state);
    }
}

TEST(SoakRules, TheIntervalsCountsAreTheTotalsDifferences)
{
    const soak_clock clock;
    soak_stamp stamp({{"errors", limit_op::at_most, 5}}, std::nullopt);
    running_figures first = locked(1'000'000, 2), second = locked(1'500'000, 7);
    // The stamp keeps the totals of the call before, so lines must be stamped in stream order; the
    // first interval counts from zero.
    stamp.stamp(first, clock, std::chrono::seconds(1));
    stamp.stamp(second, clock, std::chrono::milliseconds(2'500));
    EXPECT_EQ(first.interval_bits, 1'000'000U);
    EXPECT_EQ(first.interval_errors, 2U);
    EXPECT_EQ(second.interval_bits, 500'000U);
    EXPECT_EQ(second.interval_errors, 5U);
    EXPECT_EQ(second.elapsed_seconds, 2.5);
    ASSERT_EQ(second.limits.size(), 1U);
    // Limits are judged on the totals: 7 errors break the limit of 5, though the interval's own 5
    // would meet it.
    EXPECT_EQ(second.limits[0].state, limit_state::not_met);
    // The time comes from the running clock, so only the length of its text can be checked.
    EXPECT_EQ(second.time.size(), std::string("2026-12-26T08:15:00.123Z").size());
}

TEST(SoakRules, StopAfterBitsEndsWithinAWordHoweverTheBlocksCome)
{
    const tone_context tone = make_tone_context(iq_tone_pi());
    const prbs11_block block = prbs11_byte_block(prbs11_build_sequence(), prbs11_straight_map);
    std::vector<std::uint8_t> stream;
    for (int copy = 0; copy < 600; ++copy) {  // 9.8e6 bits
        stream.insert(stream.end(), block.begin(), block.end());
    }
    check_options options;
    options.capture_only = true;
    // No target is a multiple of 64, so each falls inside a word. The largest is below the
    // stream's 9.8e6 bits, so the rule ends the run before the data does.
    for (const std::uint64_t target : {1'000ULL, 123'457ULL, 7'000'001ULL}) {
        // Kept across the piece sizes of one target, and empty again for the next.
        std::optional<std::uint64_t> length;
        // The first piece of 1 MiB holds 8,388,608 bits, more than any target, so the stop must
        // come inside one feed. 4099 is not a multiple of 8, so its pieces split words.
        for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{4099}, std::size_t{300'000}}) {
            soak_rules rules;
            rules.bits = target;
            ruled_stream ruled(tone, options, rules);
            for (std::size_t at = 0; at < stream.size() && !ruled.ended(); at += piece) {
                ruled.feed(stream.data() + at, std::min(piece, stream.size() - at));
            }
            const check_result result = ruled.result();
            SCOPED_TRACE(std::to_string(target) + " in pieces of " + std::to_string(piece));
            ASSERT_EQ(ruled.ended(), stream_end::bits);
            EXPECT_EQ(result.ended_by, stream_end::bits);
            EXPECT_FALSE(result.stopped_by_hand);
            ASSERT_TRUE(result.prbs);
            EXPECT_GE(result.prbs->bits_compared, target);
            EXPECT_LT(result.prbs->bits_compared, target + 64);
            // The same byte however the stream came.
            EXPECT_EQ(length.value_or(result.length), result.length);
            // The first piece size has only itself to compare with; each later one must match the
            // length before it.
            length = result.length;
        }
    }
}

}  // namespace

}  // namespace qmt3642
