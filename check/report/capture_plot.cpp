#include "check/report/capture_plot.h"

#include "check/core/count_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace qmt3642 {

namespace {

constexpr double plot_left = 90, plot_right = 1000, plot_top = 70, plot_bottom = 360;
// The scale's foot, in decades: one error still makes a bar.
constexpr double foot_decades = -0.5;

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string seconds_text(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g s", seconds);
    return text;
}

std::string text(double x, double y, const std::string& words, const char* anchor = "middle",
                 const char* colour = "#000")
{
    return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" + anchor + "\" fill=\"" + colour +
           "\">" + words + "</text>\n";
}

std::string rect(double x, double y, double width, double height, const char* fill)
{
    return "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(width) + "\" height=\"" +
           number(height) + "\" fill=\"" + fill + "\"/>\n";
}

const char* shade_colour(std::uint8_t shade)
{
    switch (shade) {
    case error_columns::errored:
        return "#fff0a8";
    case error_columns::severely_errored:
        return "#ffc080";
    case error_columns::unavailable:
        return "#c8c8c8";
    default:
        return nullptr;
    }
}

struct mark_style {
    std::uint8_t mark;
    const char* name;
    const char* colour;
};
constexpr mark_style line_marks[] = {
    {error_columns::relock, "re-lock", "#1f5fbf"},
    {error_columns::polarity_turn, "polarity turn", "#8e2bb0"},
    {error_columns::realignment, "re-alignment", "#1f5fbf"},
};

}  // namespace

std::string capture_plot_svg(const error_columns& columns, const capture_plot& plot)
{
    const std::size_t used = std::max<std::size_t>(columns.used(), 1);
    const auto& cells = columns.columns();
    std::uint64_t most = 0;
    for (std::size_t c = 0; c < used; ++c) {
        most = std::max(most, cells[c].errors);
    }
    const double decades = std::max(1.0, std::ceil(std::log10(static_cast<double>(std::max<std::uint64_t>(most, 1)))));
    const double step = (plot_right - plot_left) / static_cast<double>(used);
    const auto x_of = [&](std::size_t c) { return plot_left + static_cast<double>(c) * step; };
    const auto y_of = [&](double decade) {
        return plot_bottom - (decade - foot_decades) / (decades - foot_decades) * (plot_bottom - plot_top);
    };

    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1040\" height=\"430\" viewBox=\"0 0 1040 430\" "
        "font-family=\"sans-serif\" font-size=\"13\">\n"
        "<rect width=\"1040\" height=\"430\" fill=\"white\"/>\n";
    const std::uint64_t bits = columns.end_bit() - columns.first_bit();
    svg += text((plot_left + plot_right) / 2, 22,
                plot.title + ": " + plot.counted + " in " + with_commas(used) + " columns of " +
                    with_commas(columns.width()) + (columns.width() == 1 ? " bit" : " bits") + ", " +
                    with_commas(bits) + " bits from bit " + with_commas(columns.first_bit()));

    // The seconds, runs of columns alike drawn as one.
    svg += "<g id=\"seconds\">\n";
    for (std::size_t c = 0; c < used;) {
        std::size_t end = c + 1;
        while (end < used && cells[end].shade == cells[c].shade) {
            ++end;
        }
        if (const char* colour = shade_colour(cells[c].shade)) {
            svg += rect(x_of(c), plot_top, static_cast<double>(end - c) * step, plot_bottom - plot_top, colour);
        }
        c = end;
    }
    svg += "</g>\n";

    // The scale: a line a decade.
    for (int d = 0; d <= static_cast<int>(decades); ++d) {
        const double y = y_of(d);
        svg += "<line x1=\"" + number(plot_left) + "\" y1=\"" + number(y) + "\" x2=\"" + number(plot_right) +
               "\" y2=\"" + number(y) + "\" stroke=\"#ddd\"/>\n";
        svg += text(plot_left - 8, y + 4, d <= 3 ? with_commas(static_cast<std::uint64_t>(std::pow(10.0, d)))
                                                 : "1e" + std::to_string(d),
                    "end");
    }
    svg += "<rect x=\"" + number(plot_left) + "\" y=\"" + number(plot_top) + "\" width=\"" +
           number(plot_right - plot_left) + "\" height=\"" + number(plot_bottom - plot_top) +
           "\" fill=\"none\" stroke=\"#888\"/>\n";

    svg += "<g id=\"counts\" fill=\"#c0392b\">\n";
    for (std::size_t c = 0; c < used; ++c) {
        if (cells[c].errors != 0) {
            const double top = y_of(std::log10(static_cast<double>(cells[c].errors)));
            svg += rect(x_of(c), top, std::max(step, 1.0), plot_bottom - top, "#c0392b");
        }
    }
    svg += "</g>\n<g id=\"marks\">\n";
    for (std::size_t c = 0; c < used; ++c) {
        const double middle = x_of(c) + step / 2;
        if ((cells[c].marks & error_columns::burst) != 0) {
            svg += "<path d=\"M" + number(middle) + "," + number(plot_bottom + 2) + " l-3,7 h6 z\" fill=\"#c0392b\"/>\n";
        }
        for (const mark_style& m : line_marks) {
            if ((cells[c].marks & m.mark) != 0) {
                svg += "<line x1=\"" + number(middle) + "\" y1=\"" + number(plot_top) + "\" x2=\"" + number(middle) +
                       "\" y2=\"" + number(plot_bottom) + "\" stroke=\"" + m.colour +
                       "\" stroke-width=\"1.5\" stroke-dasharray=\"5,3\"/>\n";
            }
        }
    }
    svg += "</g>\n";

    // The axis: bits, or with a bit rate seconds, from the first bit; ticks
    // at round values, 4 to 10 of them.
    const double span_bits = static_cast<double>(used) * static_cast<double>(columns.width());
    const double scale = plot.bit_rate != 0 ? static_cast<double>(plot.bit_rate) : 1.0;
    const double span = span_bits / scale;
    const double decade = std::pow(10.0, std::floor(std::log10(span)));
    double tick = decade / 10;
    for (const double step_size : {decade, decade / 2, decade / 5}) {
        if (span / step_size >= 4) {
            tick = step_size;
            break;
        }
    }
    for (int k = 0; tick * k <= span; ++k) {
        const double value = tick * k;
        const double x = plot_left + value / span * (plot_right - plot_left);
        svg += "<line x1=\"" + number(x) + "\" y1=\"" + number(plot_bottom) + "\" x2=\"" + number(x) + "\" y2=\"" +
               number(plot_bottom + 10) + "\" stroke=\"#888\"/>\n";
        const std::string label = plot.bit_rate != 0
                                      ? seconds_text(value)
                                      : with_commas(columns.first_bit() + static_cast<std::uint64_t>(value));
        svg += text(x, plot_bottom + 24, label);
    }
    svg += text((plot_left + plot_right) / 2, plot_bottom + 44,
                plot.bit_rate != 0 ? "time from the first compared bit at " + with_commas(plot.bit_rate) + " bit/s"
                                   : std::string("stream bit"));
    svg += "<text transform=\"translate(24," + number((plot_top + plot_bottom) / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">" + plot.counted + " a column</text>\n";

    // The legend.
    double x = plot_left;
    const auto key = [&](const char* colour, const std::string& name) {
        svg += rect(x, 38, 12, 12, colour);
        svg += text(x + 16, 49, name, "start");
        x += 30 + 7.5 * static_cast<double>(name.size());
    };
    const bool prbs = plot.counted == "errors";
    key("#c0392b", prbs ? plot.counted + " (a triangle: a burst begins)" : plot.counted);
    for (const mark_style& m : line_marks) {
        if (prbs == (m.mark != error_columns::realignment)) {
            key(m.colour, m.name);
        }
    }
    if (plot.bit_rate != 0) {
        key(shade_colour(error_columns::errored), "errored second");
        key(shade_colour(error_columns::severely_errored), "severely errored");
        key(shade_colour(error_columns::unavailable), "unavailable");
    }
    svg += "</svg>\n";
    return svg;
}

std::optional<std::string> capture_plot_svg(const check_result& result)
{
    if (!result.columns) {
        return std::nullopt;
    }
    if (result.verdict == check_verdict::prbs_capture && result.prbs) {
        const prbs_capture_result& c = *result.prbs;
        return capture_plot_svg(*result.columns, {std::string(prbs_patterns[c.pattern].name) + " capture", "errors",
                                                  c.seconds ? c.seconds->bit_rate : 0});
    }
    if (result.verdict == check_verdict::tone_capture && result.tone) {
        return capture_plot_svg(*result.columns, {"tone capture", "wrong groups", 0});
    }
    return std::nullopt;
}

}  // namespace qmt3642
