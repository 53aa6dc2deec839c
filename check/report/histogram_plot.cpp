#include "check/report/histogram_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace qmt3642 {

namespace {

constexpr double left = 80, right = 1060, height = 640;
constexpr double dnl_top = 60, dnl_bottom = 290, inl_top = 360, inl_bottom = 590;
constexpr std::size_t columns = 1000;

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string text(double x, double y, const std::string& words, const char* anchor = "middle",
                 const char* colour = "#000")
{
    return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" + anchor + "\" fill=\"" + colour +
           "\">" + words + "</text>\n";
}

// A panel's vertical scale: symmetric about 0, to the largest magnitude
// shown rounded up to a step of 1, 2 or 5 in its decade.
double scale_of(double largest)
{
    if (!(largest > 0)) {
        return 1;
    }
    const double decade = std::pow(10.0, std::floor(std::log10(largest)));
    for (const double step : {1.0, 2.0, 5.0, 10.0}) {
        if (largest <= step * decade) {
            return step * decade;
        }
    }
    return 10 * decade;
}

struct panel {
    double top, bottom, range;
    double first_code, last_code;  // the x axis
    double x(double code) const
    {
        return left + (code - first_code) / std::max(1.0, last_code - first_code) * (right - left);
    }
    double y(double lsb) const { return (top + bottom) / 2 - std::clamp(lsb / range, -1.0, 1.0) * (bottom - top) / 2; }
};

// The values from code `first` on, as a polyline; past `columns` values,
// the highest and the lowest of each column.
std::string trace(const panel& p, const std::vector<double>& values, double first, const char* id, const char* colour,
                  const char* dash = nullptr)
{
    std::string points;
    const auto add = [&](double code, double value) {
        if (!points.empty()) {
            points += ' ';
        }
        points += number(p.x(code));
        points += ',';
        points += number(p.y(value));
    };
    if (values.size() <= columns) {
        for (std::size_t k = 0; k < values.size(); ++k) {
            add(first + static_cast<double>(k), values[k]);
        }
    } else {
        for (std::size_t c = 0; c < columns; ++c) {
            const std::size_t from = c * values.size() / columns, to = (c + 1) * values.size() / columns;
            const auto [low, high] = std::minmax_element(values.begin() + static_cast<std::ptrdiff_t>(from),
                                                         values.begin() + static_cast<std::ptrdiff_t>(to));
            add(first + static_cast<double>(from), *high);
            add(first + static_cast<double>(from), *low);
        }
    }
    return std::string("<polyline id=\"") + id + "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"1\"" +
           (dash != nullptr ? std::string(" stroke-dasharray=\"") + dash + "\"" : "") + " points=\"" + points + "\"/>\n";
}

std::string frame(const panel& p, const std::string& title)
{
    std::string svg = "<rect x=\"" + number(left) + "\" y=\"" + number(p.top) + "\" width=\"" + number(right - left) +
                      "\" height=\"" + number(p.bottom - p.top) + "\" fill=\"none\" stroke=\"#888\"/>\n";
    svg += "<line x1=\"" + number(left) + "\" x2=\"" + number(right) + "\" y1=\"" + number(p.y(0)) + "\" y2=\"" +
           number(p.y(0)) + "\" stroke=\"#ddd\"/>\n";
    char label[32];
    for (const double at : {-p.range, 0.0, p.range}) {
        std::snprintf(label, sizeof label, "%g", at);
        svg += text(left - 6, p.y(at) + 4, label, "end");
    }
    svg += text((left + right) / 2, p.top - 10, title);
    std::snprintf(label, sizeof label, "%g", p.first_code);
    svg += text(left, p.bottom + 18, label);
    std::snprintf(label, sizeof label, "%g", p.last_code);
    svg += text(right, p.bottom + 18, label);
    svg += "<text x=\"0\" y=\"0\" text-anchor=\"middle\" transform=\"translate(24 " + number((p.top + p.bottom) / 2) +
           ") rotate(-90)\">LSB</text>\n";
    return svg;
}

}  // namespace

std::string histogram_plot_svg(const code_histogram_result& h)
{
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1100\" height=\"640\" viewBox=\"0 0 1100 640\" "
                      "font-family=\"sans-serif\" font-size=\"13\">\n"
                      "<rect width=\"1100\" height=\"640\" fill=\"white\"/>\n";
    if (h.problem != histogram_problem::none || h.rails.empty()) {
        return svg + "</svg>\n";
    }
    double first = h.rails.front().first_code, last = h.rails.front().last_code;
    double dnl_largest = 0, inl_largest = 0;
    for (const rail_linearity& r : h.rails) {
        first = std::min(first, static_cast<double>(r.first_code));
        last = std::max(last, static_cast<double>(r.last_code));
        dnl_largest = std::max({dnl_largest, std::abs(r.dnl_max_lsb), std::abs(r.dnl_min_lsb)});
        inl_largest = std::max({inl_largest, std::abs(r.inl_max_lsb), std::abs(r.inl_min_lsb),
                                std::abs(r.inl_endpoint_max_lsb), std::abs(r.inl_endpoint_min_lsb)});
    }
    const panel dnl{dnl_top, dnl_bottom, scale_of(dnl_largest), first, last};
    const panel inl{inl_top, inl_bottom, scale_of(inl_largest), first, last};
    svg += frame(dnl, "DNL by code (" + std::to_string(h.converter_bits) + "-bit codes, end codes excluded)");
    svg += frame(inl, "INL by transition: best-fit (solid), end-point (dashed)");
    svg += text((left + right) / 2, height - 14, "code");
    const char* colours[] = {"#1f5fbf", "#e07000"};
    for (std::size_t k = 0; k < h.rails.size(); ++k) {
        const rail_linearity& r = h.rails[k];
        const std::string rail = r.rail;
        const char* colour = colours[k % 2];
        const double from = r.first_code + 1.0;
        svg += trace(dnl, r.dnl, from, ("dnl-" + rail).c_str(), colour);
        svg += trace(inl, r.inl, from, ("inl-" + rail).c_str(), colour);
        svg += trace(inl, r.inl_endpoint, from, ("inl-endpoint-" + rail).c_str(), colour, "5 3");
        svg += "<g id=\"missing-" + rail + "\" fill=\"#c00\">\n";
        for (const unsigned code : r.missing) {
            svg += "<circle cx=\"" + number(dnl.x(code)) + "\" cy=\"" + number(dnl.y(-1)) + "\" r=\"3\"/>\n";
        }
        svg += "</g>\n";
        svg += text(right - 150.0 * static_cast<double>(h.rails.size() - k), 28,
                    (rail == "real" ? std::string("signal") : rail == "i" ? std::string("I") : std::string("Q")) +
                        " rail",
                    "start", colour);
    }
    return svg + "</svg>\n";
}

}  // namespace qmt3642
