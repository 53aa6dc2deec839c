// Two tones (--tones 2) on captures made here with their products at known
// levels: the tones' levels, each product by its frequency, IMD2, IMD3 and
// the intercept worked out from the levels put in.
#include "tests/support/synthetic_capture.h"
#include "check/measure/tone_measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace qmt3642 {

namespace {

tone_measurement measure_two(const capture_recipe& recipe, std::optional<double> rate = std::nullopt)
{
    const std::vector<std::uint8_t> data = synthesise(sample_format::ci16_le, recipe);
    tone_measure measure(sample_format::ci16_le, rate);
    measure.ask_tones(2);
    measure.feed(data.data(), data.size());
    return measure.result();
}

const two_tone_component& product(const two_tone_figures& t, const std::string& name)
{
    for (const two_tone_component& p : t.products) {
        if (p.name == name) {
            return p;
        }
    }
    throw std::runtime_error("no product " + name);
}

struct two_tone_case {
    const char* name;
    double f1, f2;        // cycles per sample; f1 the stronger (the recipe's own tone)
    double tone_dbfs;     // each tone
    // Of the lower tone (the report's f1) and the upper (f2):
    double imd3_dbfs[2];  // at 2 f1 - f2 and 2 f2 - f1
    double imd2_dbfs[2];  // at f1 + f2 and f2 - f1
};

// Levels against full scale; each product sits well apart from the tones,
// DC and the others. The intercept, as toi: the tones' mean level plus half
// its distance above the third-order products' mean level.
TEST(TwoTones, ProductsAndInterceptOfKnownLevels)
{
    const two_tone_case cases[] = {
        {"equal products", 0.1003, 0.1297, -7.0, {-50.0, -50.0}, {-80.0, -85.0}},
        {"unequal products", 0.2011, 0.1507, -10.0, {-62.0, -70.0}, {-90.0, -75.0}},
        {"tones on the negative side", -0.3013, -0.2019, -6.5, {-70.0, -66.0}, {-85.0, -88.0}},
    };
    for (const two_tone_case& c : cases) {
        SCOPED_TRACE(c.name);
        capture_recipe recipe;
        recipe.samples = 1 << 18;
        recipe.cycles = c.f1;
        recipe.amplitude_dbfs = c.tone_dbfs;
        recipe.noise_dbfs = -120;
        const double lower = std::min(c.f1, c.f2), upper = std::max(c.f1, c.f2);
        recipe.extra = {{c.f2, c.tone_dbfs - 0.01},
                        {2 * lower - upper, c.imd3_dbfs[0]},
                        {2 * upper - lower, c.imd3_dbfs[1]},
                        {lower + upper, c.imd2_dbfs[0]},
                        {upper - lower, c.imd2_dbfs[1]}};
        const tone_measurement m = measure_two(recipe, 1e6);
        ASSERT_EQ(m.problem, measure_problem::none);
        ASSERT_TRUE(m.two_tone.has_value());
        const two_tone_figures& t = *m.two_tone;
        ASSERT_EQ(t.problem, "") << t.problem_text;
        EXPECT_NEAR(t.f1.cycles, lower, 1e-6);
        EXPECT_NEAR(t.f2.cycles, upper, 1e-6);
        ASSERT_TRUE(t.f1.hz.has_value());
        EXPECT_NEAR(*t.f1.hz, lower * 1e6, 1);
        EXPECT_NEAR(t.f1.level_dbfs, c.tone_dbfs - (c.f1 > c.f2 ? 0.01 : 0), 0.002);
        EXPECT_NEAR(t.f2.level_dbfs, c.tone_dbfs - (c.f1 > c.f2 ? 0 : 0.01), 0.002);
        const double low3 = c.imd3_dbfs[0], high3 = c.imd3_dbfs[1];
        EXPECT_NEAR(product(t, "2f1-f2").level_dbfs, low3, 0.02);
        EXPECT_NEAR(product(t, "2f2-f1").level_dbfs, high3, 0.02);
        EXPECT_NEAR(product(t, "f1+f2").level_dbfs, c.imd2_dbfs[0], 0.05);
        EXPECT_NEAR(product(t, "f2-f1").level_dbfs, c.imd2_dbfs[1], 0.05);
        EXPECT_NEAR(product(t, "2f1-f2").cycles, 2 * lower - upper, 1e-6);
        const double mean = c.tone_dbfs - 0.005;
        ASSERT_TRUE(t.imd3_dbc && t.imd2_dbc && t.toi_dbfs);
        EXPECT_NEAR(*t.imd3_dbc, std::max(low3, high3) - mean, 0.03);
        EXPECT_NEAR(*t.imd2_dbc, std::max(c.imd2_dbfs[0], c.imd2_dbfs[1]) - mean, 0.06);
        EXPECT_NEAR(*t.toi_dbfs, mean + (mean - (low3 + high3) / 2) / 2, 0.03);
    }
}

// One tone with a strong image and harmonics is still one tone: its own
// components are no second tone, nor is a spur 30 dB below it.
TEST(TwoTones, ARealCaptureThroughACubicGivesItsIntercept)
{
    // x + c x^3 of two real cosines of amplitude a: each third-order product
    // is (3/4) c a^3, so IMD3 is 20 log10(3 c a^2 / 4) dBc; the tones' levels
    // are a real signal's dBFS (a sine reaching full scale is 0 dBFS), and
    // the intercept toi's, P + (P - P3) / 2.
    constexpr std::size_t n = 1 << 16;
    constexpr double a = 0.3, c = 0.001, f1 = 1331.0 / n, f2 = 1702.0 / n;
    std::vector<std::uint8_t> data(4 * n);
    for (std::size_t k = 0; k < n; ++k) {
        const double t = static_cast<double>(k);
        const double x = a * std::cos(2 * 3.141592653589793 * f1 * t) + a * std::cos(2 * 3.141592653589793 * f2 * t);
        const float y = static_cast<float>(x + c * x * x * x);
        std::memcpy(data.data() + 4 * k, &y, 4);  // rf32_le on a little-endian host, as the tests run
    }
    if (std::endian::native != std::endian::little) {
        for (std::size_t k = 0; k < n; ++k) {
            std::reverse(data.begin() + static_cast<std::ptrdiff_t>(4 * k), data.begin() + static_cast<std::ptrdiff_t>(4 * k + 4));
        }
    }
    tone_measure measure(sample_format::rf32_le, std::nullopt);
    measure.ask_tones(2);
    measure.feed(data.data(), data.size());
    const tone_measurement m = measure.result();
    ASSERT_TRUE(m.two_tone.has_value());
    const two_tone_figures& t = *m.two_tone;
    ASSERT_EQ(t.problem, "") << t.problem_text;
    const double level = 20 * std::log10(a);
    const double imd3 = 20 * std::log10(0.75 * c * a * a);
    EXPECT_NEAR(t.f1.level_dbfs, level, 0.01);
    EXPECT_NEAR(t.f2.level_dbfs, level, 0.01);
    EXPECT_NEAR(product(t, "2f1-f2").level_dbc, imd3, 0.05);
    EXPECT_NEAR(product(t, "2f2-f1").level_dbc, imd3, 0.05);
    ASSERT_TRUE(t.toi_dbfs.has_value());
    EXPECT_NEAR(*t.toi_dbfs, level - imd3 / 2, 0.05);
}

TEST(TwoTones, OneToneIsRefused)
{
    capture_recipe recipe;
    recipe.samples = 1 << 18;
    recipe.amplitude_dbfs = -3;
    recipe.noise_dbfs = -90;
    recipe.gain_db = 0.5;  // an image near -31 dBc
    recipe.extra = {{2 * recipe.cycles, -40}, {-3 * recipe.cycles, -45}, {0.31, -33}};
    const tone_measurement m = measure_two(recipe);
    ASSERT_TRUE(m.two_tone.has_value());
    EXPECT_EQ(m.two_tone->problem, "one_tone");
    EXPECT_EQ(m.two_tone->problem_text,
              "one tone only: no second tone within 20 dB of the first beyond its lobe, image and harmonics 2 to 6");
}

// Without --tones 2, a capture of two tones is measured as today: the
// stronger one, the other a spur.
TEST(TwoTones, NeverFoundByThemselves)
{
    capture_recipe recipe;
    recipe.samples = 1 << 18;
    recipe.extra = {{0.2, -20}};
    const std::vector<std::uint8_t> data = synthesise(sample_format::ci16_le, recipe);
    tone_measure measure(sample_format::ci16_le, std::nullopt);
    measure.feed(data.data(), data.size());
    const tone_measurement m = measure.result();
    EXPECT_FALSE(m.two_tone.has_value());
    EXPECT_NEAR(m.sfdr_dbc, 19, 0.05);
}

}  // namespace

}  // namespace qmt3642
