#include "check/report/tone_plot.h"

#include <cstdio>
#include <set>
#include <utility>

namespace qmt3642 {

namespace {

constexpr double level_top = 1023.0;
// The time panel, and the square constellation panel beside it.
constexpr double wave_left = 70, wave_right = 610, panel_top = 60, panel_bottom = 380;
constexpr double iq_left = 670, iq_size = panel_bottom - panel_top;
constexpr std::size_t wave_step = 8;  // one point in 8 groups is plenty for 540 pixels

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

double level_y(double level)
{
    return panel_bottom - level / level_top * (panel_bottom - panel_top);
}

std::string wave(const std::vector<std::array<std::uint16_t, 2>>& levels, std::size_t field, const char* id,
                 const char* colour)
{
    const double span = levels.size() > 1 ? static_cast<double>(levels.size() - 1) : 1.0;
    std::string points;
    for (std::size_t g = 0; g < levels.size(); g += wave_step) {
        const double x = wave_left + static_cast<double>(g) / span * (wave_right - wave_left);
        if (!points.empty()) {
            points += ' ';
        }
        points += number(x);
        points += ',';
        points += number(level_y(levels[g][field]));
    }
    return std::string("<polyline id=\"") + id + "\" fill=\"none\" stroke=\"" + colour +
           "\" stroke-width=\"1.5\" points=\"" + points + "\"/>\n";
}

std::string text(double x, double y, const std::string& words, const char* anchor = "middle")
{
    return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" + anchor + "\">" + words +
           "</text>\n";
}

std::string frame(double left, double top, double width, double height)
{
    return "<rect x=\"" + number(left) + "\" y=\"" + number(top) + "\" width=\"" + number(width) + "\" height=\"" +
           number(height) + "\" fill=\"none\" stroke=\"#888\"/>\n";
}

}  // namespace

std::string tone_plot_svg(const std::vector<std::array<std::uint16_t, 2>>& levels)
{
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1040\" height=\"430\" viewBox=\"0 0 1040 430\" "
        "font-family=\"sans-serif\" font-size=\"13\">\n"
        "<rect width=\"1040\" height=\"430\" fill=\"white\"/>\n";
    svg += text(340, 25, "I and Q levels, groups 0 to " + std::to_string(levels.empty() ? 0 : levels.size() - 1));
    svg += text(iq_left + iq_size / 2, 25, "I/Q constellation");
    svg += frame(wave_left, panel_top, wave_right - wave_left, panel_bottom - panel_top);
    svg += frame(iq_left, panel_top, iq_size, iq_size);
    for (const int level : {0, 511, 1022}) {
        svg += text(wave_left - 8, level_y(level) + 4, std::to_string(level), "end");
        svg += text(iq_left + level / level_top * iq_size, panel_bottom + 18, std::to_string(level));
        svg += text(iq_left - 8, level_y(level) + 4, std::to_string(level), "end");
    }
    const std::size_t last = levels.empty() ? 0 : levels.size() - 1;
    svg += text(wave_left, panel_bottom + 18, "0");
    svg += text((wave_left + wave_right) / 2, panel_bottom + 18, std::to_string(last / 2));
    svg += text(wave_right, panel_bottom + 18, std::to_string(last));
    svg += text(340, panel_bottom + 36, "group");
    svg += text(iq_left + iq_size / 2, panel_bottom + 36, "I level (Q level upwards)");
    svg += wave(levels, 0, "i-levels", "#1f5fbf");
    svg += wave(levels, 1, "q-levels", "#d9531e");
    svg += "<text x=\"" + number(wave_left) + "\" y=\"" + number(panel_top - 10) +
           "\" fill=\"#1f5fbf\">I (cos)</text>\n";
    svg += "<text x=\"" + number(wave_left + 70) + "\" y=\"" + number(panel_top - 10) +
           "\" fill=\"#d9531e\">Q (sin)</text>\n";

    // Each distinct (I, Q) pair once: the levels change only every few groups.
    std::set<std::pair<int, int>> pairs;
    for (const auto& level : levels) {
        pairs.emplace(level[0], level[1]);
    }
    svg += "<g id=\"constellation\" fill=\"#333\">\n";
    for (const auto& [i, q] : pairs) {
        svg += "<circle cx=\"" + number(iq_left + i / level_top * iq_size) + "\" cy=\"" + number(level_y(q)) +
               "\" r=\"1.2\"/>\n";
    }
    svg += "</g>\n</svg>\n";
    return svg;
}

}  // namespace qmt3642
