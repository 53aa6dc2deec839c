// The measurement's picture, read back by a small XML reader: well formed,
// with the spectrum, the constellation and every marked component in it.
#include "check/report/measure_plot.h"
#include "tests/support/svg_reader.h"
#include "tests/support/synthetic_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace qmt3642 {

namespace {

// The elements of the picture by id; each id names one element.
std::map<std::string, svg_element> read_xml(const std::string& text)
{
    std::map<std::string, svg_element> by_id;
    for (const svg_element& e : read_svg(text)) {
        if (const auto id = e.attributes.find("id"); id != e.attributes.end()) {
            EXPECT_FALSE(by_id.contains(id->second)) << "two elements with id " << id->second;
            by_id[id->second] = e;
        }
    }
    return by_id;
}

TEST(MeasurePlot, SpectrumWithMarkedComponentsBesideTheConstellation)
{
    capture_recipe recipe;
    recipe.cycles = 0.1234567;
    recipe.noise_dbfs = -80;
    recipe.gain_db = 0.01;  // image at -65 dBc, below the spur
    recipe.dc_i = 0.001;
    recipe.extra = {{-0.3141, -60.0}};
    const std::vector<std::uint8_t> data = synthesise(sample_format::ci16_le, recipe);
    tone_measure measure(sample_format::ci16_le, 1e6);
    measure.feed(data.data(), data.size());
    const tone_measurement m = measure.result();
    ASSERT_EQ(m.problem, measure_problem::none);

    const auto ids = read_xml(measure_plot_svg(m));
    for (const char* id : {"spectrum", "constellation", "full-scale", "marker-tone", "marker-image", "marker-dc",
                           "marker-worst-spur", "marker-h2", "marker-h-2", "marker-h6", "marker-h-6"}) {
        EXPECT_TRUE(ids.contains(id)) << id;
    }
    const std::string points = ids.at("spectrum").attributes.at("points");
    EXPECT_EQ(static_cast<std::size_t>(std::count(points.begin(), points.end(), ',')), measure_plot_columns);
    // The worst spur is the one added, at -0.3141 of the rate: 18.6% of the
    // band from its left edge, over the 620 pixels from x = 70.
    const double x = std::stod(ids.at("marker-worst-spur").attributes.at("cx"));
    EXPECT_NEAR(x, 70 + (0.5 - 0.3141) * 620, 1.0);
}

TEST(MeasurePlot, NothingMeasuredDrawsNoPanels)
{
    tone_measure measure(sample_format::cf32_le, std::nullopt);
    const auto ids = read_xml(measure_plot_svg(measure.result()));
    EXPECT_FALSE(ids.contains("spectrum"));
}

TEST(MeasurePlot, ComponentsCloseTogetherAreMarkedOnceWithOneLabel)
{
    // A slow tone: its image, DC and every harmonic lie within a column of it.
    capture_recipe recipe;
    recipe.cycles = 20.0 / 65'536;
    recipe.noise_dbfs = -70;
    recipe.extra = {{0.25, -60.0}};
    const std::vector<std::uint8_t> data = synthesise(sample_format::cf32_le, recipe);
    tone_measure measure(sample_format::cf32_le, std::nullopt);
    measure.feed(data.data(), data.size());
    const tone_measurement m = measure.result();
    ASSERT_EQ(m.problem, measure_problem::none);
    const std::string svg = measure_plot_svg(m);
    const auto ids = read_xml(svg);
    ASSERT_TRUE(ids.contains("marker-tone"));
    EXPECT_FALSE(ids.contains("marker-image"));
    EXPECT_FALSE(ids.contains("marker-dc"));
    const std::string marks = ids.at("marker-tone").attributes.at("data-marks");
    EXPECT_EQ(marks.find("marker-tone marker-image marker-dc marker-h2 marker-h-2"), 0U) << marks;
    EXPECT_NE(svg.find(">tone, image, DC, \u00b12f \u00b13f \u00b14f \u00b15f \u00b16f</text>"), std::string::npos);
    // The full-scale circle is drawn after, so over, the samples.
    EXPECT_GT(svg.find("id=\"full-scale\""), svg.find("id=\"constellation\""));
}

}  // namespace

}  // namespace qmt3642
