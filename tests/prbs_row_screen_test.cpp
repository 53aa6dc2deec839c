// The PRBS search's row screen: the portable loop finds the first row that
// passes by the screen's definition, and every vector kernel this processor
// runs finds the same row, wherever it falls among the lanes and blocks.
#include "check/prbs/prbs_row_screen.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace qmt3642 {

namespace {

// The vector kernel at `level` where the build and the processor have it, else nullptr.
prbs_row_screen screen_at(kernel_level level)
{
    return kernel_at(prbs_row_screen_variants(), level);
}

// Rows that pass with odds of about 2^-27 each, and room for the rows the
// screen reads before the first.
struct rows {
    std::vector<std::uint8_t> bytes;

    explicit rows(std::size_t count, std::uint64_t seed) : bytes(4 * (prbs_screen_lead + count))
    {
        std::mt19937_64 random(seed);
        for (std::uint8_t& b : bytes) {
            b = static_cast<std::uint8_t>(random());
        }
    }
    std::size_t count() const { return bytes.size() / 4 - prbs_screen_lead; }
    const std::uint8_t* first() const { return bytes.data() + 4 * prbs_screen_lead; }
    std::uint32_t get(std::size_t row) const { return prbs_load_row(bytes.data() + 4 * row); }
    void set(std::size_t row, std::uint32_t value) { std::memcpy(bytes.data() + 4 * row, &value, sizeof value); }
};

// The screen's definition over the buffer's rows (row 0 of the buffer is
// prbs_screen_lead rows before the first screened).
std::size_t first_passing(const rows& r)
{
    for (std::size_t i = prbs_screen_lead; i < prbs_screen_lead + r.count(); ++i) {
        const std::uint32_t here = r.get(i);
        for (const prbs_screen_lags& lags : prbs_screen_table) {
            for (const unsigned tap : {lags.tap, lags.reverse_tap}) {
                const std::uint32_t x = here ^ r.get(i - tap) ^ r.get(i - lags.degree);
                if ((x == 0 || x == 0xFFFFFFFFU) && here != 0 && here != 0xFFFFFFFFU) {
                    return i - prbs_screen_lead;
                }
            }
        }
    }
    return r.count();
}

std::vector<std::pair<std::string, prbs_row_screen>> screens()
{
    std::vector<std::pair<std::string, prbs_row_screen>> all{{"portable", prbs_row_screen_portable}};
    if (screen_at(kernel_level::avx2) != nullptr) {
        all.emplace_back("avx2", screen_at(kernel_level::avx2));
    }
    if (screen_at(kernel_level::avx512) != nullptr) {
        all.emplace_back("avx512", screen_at(kernel_level::avx512));
    }
    return all;
}

void expect_all_find(const rows& r, std::size_t expected, const std::string& what)
{
    for (const auto& [name, screen] : screens()) {
        EXPECT_EQ(screen(r.first(), r.count()), expected) << name << ": " << what;
    }
}

// Row counts around the kernels' 8 and 16 lanes and their 1024-row blocks.
const std::size_t counts[] = {1, 7, 8, 9, 15, 16, 17, 33, 1023, 1024, 1025, 2048 + 21};

// Where a passing row is put: every lane of the first vectors, and each
// side of the blocks' edges and the end.
std::vector<std::size_t> places(std::size_t count)
{
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < 40 && i < count; ++i) {
        at.push_back(i);
    }
    for (const std::size_t edge : {std::size_t{1023}, std::size_t{1024}, std::size_t{1025}, std::size_t{2047},
                                   std::size_t{2048}, count - 2, count - 1}) {
        if (edge >= 40 && edge < count) {
            at.push_back(edge);
        }
    }
    return at;
}

}  // namespace

TEST(PrbsRowScreen, RandomRowsPassNowhere)
{
    for (const std::size_t count : counts) {
        const rows r(count, count);
        ASSERT_EQ(first_passing(r), count);
        expect_all_find(r, count, std::to_string(count) + " rows");
    }
}

TEST(PrbsRowScreen, EveryPatternAtEveryPlace)
{
    for (const std::size_t count : counts) {
        for (const std::size_t place : places(count)) {
            for (std::size_t p = 0; p < prbs_screen_table.size(); ++p) {
                for (const bool reversed : {false, true}) {
                    for (const std::uint32_t polarity : {0U, 0xFFFFFFFFU}) {
                        const prbs_screen_lags& lags = prbs_screen_table[p];
                        const unsigned tap = reversed ? lags.reverse_tap : lags.tap;
                        rows r(count, place);
                        const std::size_t i = prbs_screen_lead + place;
                        r.set(i, r.get(i - tap) ^ r.get(i - lags.degree) ^ polarity);
                        const std::string what = std::to_string(count) + " rows, pattern " + std::to_string(p) +
                                                 (reversed ? " reversed" : "") + " at " + std::to_string(place);
                        ASSERT_EQ(first_passing(r), place) << what;
                        expect_all_find(r, place, what);
                    }
                }
            }
        }
    }
}

TEST(PrbsRowScreen, StuckRowsNeverPassAndTheFirstPassingWins)
{
    for (const std::size_t count : counts) {
        for (const std::size_t place : places(count)) {
            for (const std::uint32_t stuck : {0U, 0xFFFFFFFFU}) {
                // All-zero or all-one rows obey every recurrence: none passes.
                rows r(count, place);
                for (std::size_t i = 0; i <= prbs_screen_lead + place; ++i) {
                    r.set(i, stuck);
                }
                const std::string what = std::to_string(count) + " rows, stuck to " + std::to_string(place);
                ASSERT_EQ(first_passing(r), count) << what;
                expect_all_find(r, count, what);
            }
            // Two passing rows: the earlier is found.
            rows r(count, place);
            const std::size_t second = std::min(count - 1, place + 5);
            for (const std::size_t at : {second, place}) {
                const std::size_t i = prbs_screen_lead + at;
                r.set(i, r.get(i - 3) ^ r.get(i - 31));
            }
            ASSERT_EQ(first_passing(r), place);
            expect_all_find(r, place, std::to_string(count) + " rows, two from " + std::to_string(place));
        }
    }
}

}  // namespace qmt3642
