#include "check/report/measure_plot.h"

#include "check/measure/measure_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qmt3642 {

namespace {

constexpr double left = 70, right = 690, top = 70, bottom = 390;
constexpr double iq_left = 750, iq_size = bottom - top;
constexpr double db_top = 10;
constexpr double db_floor_limit = -240;

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string figure(double value, const char* unit)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.1f %s", value, unit);
    return text;
}

std::string text(double x, double y, const std::string& words, const char* anchor = "middle",
                 const char* colour = "#000")
{
    return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" + anchor + "\" fill=\"" + colour +
           "\">" + words + "</text>\n";
}

// A figure of the title, or "absent".
std::string shown(const tone_measurement& m, const char* name, double value, const char* unit)
{
    return absence_reason(name, m) != nullptr ? "absent" : figure(value, unit);
}

struct axes {
    double db_bottom;
    double x(double cycles) const { return left + (cycles + 0.5) * (right - left); }
    double y(double dbfs) const
    {
        const double held = std::clamp(dbfs, db_bottom, db_top);
        return top + (db_top - held) / (db_top - db_bottom) * (bottom - top);
    }
};

// A component to mark: its id, its name, its colour, where it is.
struct component_mark {
    std::string id;
    std::string name;
    const char* colour;
    int order = 0;  // harmonics: k, negative at -kf; else 0
    double cycles = 0;
    std::optional<double> dbfs;  // nothing: no power of its own
};

// Components within this many pixels (about ten columns) of each other are
// marked once, with one label naming them all: around a tone near DC the
// tone, its image, DC and the harmonics all fall within a column or two.
constexpr double merge_pixels = 6;

// "tone, image, DC, ±2f ±3f +5f": the names, then the harmonics by order,
// ± where both +kf and -kf are there.
std::string combined_label(const std::vector<const component_mark*>& group)
{
    std::string label;
    std::map<int, std::pair<bool, bool>> harmonics;  // |k| -> (+kf, -kf)
    for (const component_mark* c : group) {
        if (c->order == 0) {
            label += (label.empty() ? "" : ", ") + c->name;
        } else if (c->order > 0) {
            harmonics[c->order].first = true;
        } else {
            harmonics[-c->order].second = true;
        }
    }
    std::string orders;
    for (const auto& [k, signs] : harmonics) {
        orders += orders.empty() ? "" : " ";
        orders += signs.first && signs.second ? "\u00b1" : signs.first ? "+" : "-";
        orders += std::to_string(k) + "f";
    }
    if (!orders.empty()) {
        label += (label.empty() ? "" : ", ") + orders;
    }
    return label;
}

// Draws the marks, those close together as one, each labelled where the
// label has room.
std::string draw_marks(const axes& a, std::vector<component_mark> marks)
{
    // In the order given (which sets whose id and colour a group takes), then grouped by position.
    std::vector<const component_mark*> by_x;
    for (const component_mark& c : marks) {
        by_x.push_back(&c);
    }
    std::stable_sort(by_x.begin(), by_x.end(), [&](const component_mark* p, const component_mark* q) {
        return a.x(p->cycles) < a.x(q->cycles);
    });
    constexpr double label_width = 40, label_height = 16;
    std::vector<std::pair<double, double>> labelled;
    std::string svg;
    for (std::size_t first = 0; first < by_x.size();) {
        std::size_t end = first + 1;
        while (end < by_x.size() && a.x(by_x[end]->cycles) - a.x(by_x[first]->cycles) <= merge_pixels) {
            ++end;
        }
        std::vector<const component_mark*> group(by_x.begin() + static_cast<std::ptrdiff_t>(first),
                                                 by_x.begin() + static_cast<std::ptrdiff_t>(end));
        std::sort(group.begin(), group.end());  // back to the order given: marks is one array
        const component_mark& lead = *group.front();
        double level = a.db_bottom;
        for (const component_mark* c : group) {
            level = std::max(level, c->dbfs.value_or(a.db_bottom));
        }
        const double x = a.x(lead.cycles), y = a.y(level);
        svg += "<g id=\"" + lead.id + "\"";
        if (group.size() > 1) {
            std::string ids;
            for (const component_mark* c : group) {
                ids += (ids.empty() ? "" : " ") + c->id;
            }
            svg += " data-marks=\"" + ids + "\"";
        }
        svg += std::string(" fill=\"") + lead.colour + "\">\n<path d=\"M" + number(x) + " " + number(y - 4) +
               " l-5 -9 h10 z\"/>\n";
        const bool room = std::none_of(labelled.begin(), labelled.end(), [&](const auto& at) {
            return std::abs(at.first - x) < label_width && std::abs(at.second - y) < label_height;
        });
        if (room) {
            const char* anchor = x < left + 100 ? "start" : x > right - 100 ? "end" : "middle";
            svg += text(x, y - 16, combined_label(group), anchor, lead.colour);
            labelled.emplace_back(x, y);
        }
        svg += "</g>\n";
        first = end;
    }
    return svg;
}

std::string harmonic_label(int order)
{
    char label[16];
    std::snprintf(label, sizeof label, "%+df", order);
    return label;
}

component_mark mark_of(std::string id, std::string name, const char* colour, const spur_figure& s)
{
    component_mark c{std::move(id), std::move(name), colour, 0, s.frequency_cycles_per_sample, std::nullopt};
    if (s.has_power) {
        c.dbfs = s.level_dbfs;
    }
    return c;
}

std::string spectrum_panel(const tone_measurement& m)
{
    double lowest = m.noise_dbfs_per_bin - 10;
    for (const float column : m.spectrum_dbfs) {
        lowest = std::min(lowest, static_cast<double>(column));
    }
    const axes a{std::max(db_floor_limit, std::floor(lowest / 20) * 20)};
    std::string svg = "<rect x=\"" + number(left) + "\" y=\"" + number(top) + "\" width=\"" + number(right - left) +
                      "\" height=\"" + number(bottom - top) + "\" fill=\"none\" stroke=\"#888\"/>\n";
    for (double db = db_top - 10; db >= a.db_bottom; db -= 20) {
        svg += "<line x1=\"" + number(left) + "\" x2=\"" + number(right) + "\" y1=\"" + number(a.y(db)) + "\" y2=\"" +
               number(a.y(db)) + "\" stroke=\"#ddd\"/>\n";
        svg += text(left - 6, a.y(db) + 4, std::to_string(static_cast<int>(db)), "end");
    }
    const bool hz = m.rate_hz.has_value();
    const auto edge = [&](double cycles) {
        char label[48];
        std::snprintf(label, sizeof label, "%g", hz ? cycles * *m.rate_hz : cycles);
        return std::string(label);
    };
    svg += text(left, bottom + 18, edge(-0.5));
    svg += text((left + right) / 2, bottom + 18, "0");
    svg += text(right, bottom + 18, edge(0.5));
    svg += text((left + right) / 2, bottom + 36, hz ? "frequency (Hz)" : "frequency (cycles per sample)");
    svg += "<text x=\"0\" y=\"0\" text-anchor=\"middle\" transform=\"translate(18 " + number((top + bottom) / 2) +
           ") rotate(-90)\">dBFS per bin (peak of each column)</text>\n";

    std::string points;
    const double columns = static_cast<double>(m.spectrum_dbfs.size());
    for (std::size_t c = 0; c < m.spectrum_dbfs.size(); ++c) {
        if (c != 0) {
            points += ' ';
        }
        points += number(left + (static_cast<double>(c) + 0.5) / columns * (right - left));
        points += ',';
        points += number(a.y(m.spectrum_dbfs[c]));
    }
    svg += "<polyline id=\"spectrum\" fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"1\" points=\"" + points +
           "\"/>\n";

    std::vector<component_mark> marks;
    marks.push_back({"marker-tone", "tone", "#0a7d2c", 0, m.frequency_cycles_per_sample, m.amplitude_dbfs});
    if (m.rails == signal_rails::complex) {  // a real signal has no image
        marks.push_back(mark_of("marker-image", "image", "#8a2be2", m.image));
    }
    marks.push_back(mark_of("marker-dc", "DC", "#555", m.dc));
    for (const spur_figure& h : m.harmonics) {
        component_mark c = mark_of("marker-h" + std::to_string(h.order), harmonic_label(h.order), "#d9531e", h);
        c.order = h.order;
        marks.push_back(c);
    }
    svg += draw_marks(a, std::move(marks));
    if (m.worst_spur.has_power) {
        const double sx = a.x(m.worst_spur.frequency_cycles_per_sample), sy = a.y(m.worst_spur.level_dbfs);
        svg += "<circle id=\"marker-worst-spur\" cx=\"" + number(sx) + "\" cy=\"" + number(sy) +
               "\" r=\"7\" fill=\"none\" stroke=\"#c00\" stroke-width=\"2\"/>\n";
    }
    return svg;
}

std::string constellation_panel(const tone_measurement& m)
{
    const double cx = iq_left + iq_size / 2, cy = top + iq_size / 2, radius = iq_size / 2 / 1.1;
    std::string svg = "<rect x=\"" + number(iq_left) + "\" y=\"" + number(top) + "\" width=\"" + number(iq_size) +
                      "\" height=\"" + number(iq_size) + "\" fill=\"none\" stroke=\"#888\"/>\n";
    svg += text(cx, bottom + 18, "I (Q upwards), dashed: full scale");
    svg += "<g id=\"constellation\" fill=\"#333\" fill-opacity=\"0.6\">\n";
    for (const auto& point : m.constellation) {
        svg += "<circle cx=\"" + number(cx + point.real() * radius) + "\" cy=\"" + number(cy - point.imag() * radius) +
               "\" r=\"1\"/>\n";
    }
    svg += "</g>\n";
    // Drawn over the data, so that it shows where a full-scale tone lies on it.
    return svg + "<circle id=\"full-scale\" cx=\"" + number(cx) + "\" cy=\"" + number(cy) + "\" r=\"" +
           number(radius) + "\" fill=\"none\" stroke=\"#e07000\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\"/>\n";
}

}  // namespace

std::string measure_plot_svg(const tone_measurement& m)
{
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1100\" height=\"440\" viewBox=\"0 0 1100 440\" "
        "font-family=\"sans-serif\" font-size=\"13\">\n"
        "<rect width=\"1100\" height=\"440\" fill=\"white\"/>\n";
    svg += text((left + right) / 2, 22,
                "Spectrum of the first " + std::to_string(m.spectrum_samples) +
                    " samples, 7-term Blackman-Harris window");
    svg += text((left + right) / 2, 42,
                "SNR " + shown(m, "snr_db", m.snr_db, "dB") + ", SINAD " + shown(m, "sinad_db", m.sinad_db, "dB") +
                    ", SFDR " + shown(m, "sfdr_dbc", m.sfdr_dbc, "dBc") + ", THD " +
                    shown(m, "thd_dbc", m.thd_dbc, "dBc"),
                "middle", "#444");
    svg += text(iq_left + iq_size / 2, 22, "Constellation");
    if (m.problem == measure_problem::none) {
        svg += spectrum_panel(m);
        svg += constellation_panel(m);
    }
    return svg + "</svg>\n";
}

}  // namespace qmt3642
