#include "report/measure_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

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

struct axes {
    double db_bottom;
    double x(double cycles) const { return left + (cycles + 0.5) * (right - left); }
    double y(double dbfs) const
    {
        const double held = std::clamp(dbfs, db_bottom, db_top);
        return top + (db_top - held) / (db_top - db_bottom) * (bottom - top);
    }
};

// Markers are labelled where the label has room: components crowd around a
// tone near DC.
class markers {
public:
    explicit markers(const axes& a) : axes_(a) {}

    std::string operator()(const char* id, const spur_figure& s, const std::string& label, const char* colour)
    {
        const double x = axes_.x(s.frequency_cycles_per_sample), y = axes_.y(s.level_dbfs);
        std::string svg = std::string("<g id=\"") + id + "\" fill=\"" + colour + "\">\n<path d=\"M" + number(x) +
                          " " + number(y - 4) + " l-5 -9 h10 z\"/>\n";
        const bool room = std::none_of(labelled_.begin(), labelled_.end(), [&](const auto& at) {
            return std::abs(at.first - x) < label_width && std::abs(at.second - y) < label_height;
        });
        if (room) {
            svg += text(x, y - 16, label, "middle", colour);
            labelled_.emplace_back(x, y);
        }
        return svg + "</g>\n";
    }

private:
    static constexpr double label_width = 40, label_height = 16;
    const axes& axes_;
    std::vector<std::pair<double, double>> labelled_;
};

std::string harmonic_label(int order)
{
    char label[16];
    std::snprintf(label, sizeof label, "%+df", order);
    return label;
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

    spur_figure tone;
    tone.kind = component_kind::tone;
    tone.frequency_cycles_per_sample = m.frequency_cycles_per_sample;
    tone.level_dbfs = m.amplitude_dbfs;
    markers marker(a);
    svg += marker("marker-tone", tone, "tone", "#0a7d2c");
    svg += marker("marker-image", m.image, "image", "#8a2be2");
    svg += marker("marker-dc", m.dc, "DC", "#555");
    for (const spur_figure& h : m.harmonics) {
        if (h.separate) {
            const std::string id = "marker-h" + std::to_string(h.order);
            svg += marker(id.c_str(), h, harmonic_label(h.order), "#d9531e");
        }
    }
    const double sx = a.x(m.worst_spur.frequency_cycles_per_sample), sy = a.y(m.worst_spur.level_dbfs);
    svg += "<circle id=\"marker-worst-spur\" cx=\"" + number(sx) + "\" cy=\"" + number(sy) +
           "\" r=\"7\" fill=\"none\" stroke=\"#c00\" stroke-width=\"2\"/>\n";
    return svg;
}

std::string constellation_panel(const tone_measurement& m)
{
    const double cx = iq_left + iq_size / 2, cy = top + iq_size / 2, radius = iq_size / 2 / 1.1;
    std::string svg = "<rect x=\"" + number(iq_left) + "\" y=\"" + number(top) + "\" width=\"" + number(iq_size) +
                      "\" height=\"" + number(iq_size) + "\" fill=\"none\" stroke=\"#888\"/>\n";
    svg += "<circle id=\"full-scale\" cx=\"" + number(cx) + "\" cy=\"" + number(cy) + "\" r=\"" + number(radius) +
           "\" fill=\"none\" stroke=\"#aaa\" stroke-dasharray=\"4 3\"/>\n";
    svg += text(cx, bottom + 18, "I (Q upwards), dashed: full scale");
    svg += "<g id=\"constellation\" fill=\"#333\">\n";
    for (const auto& point : m.constellation) {
        svg += "<circle cx=\"" + number(cx + point.real() * radius) + "\" cy=\"" + number(cy - point.imag() * radius) +
               "\" r=\"1\"/>\n";
    }
    return svg + "</g>\n";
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
                "SNR " + figure(m.snr_db, "dB") + ", SINAD " + figure(m.sinad_db, "dB") + ", SFDR " +
                    figure(m.sfdr_dbc, "dBc") + ", THD " + figure(m.thd_dbc, "dBc"),
                "middle", "#444");
    svg += text(iq_left + iq_size / 2, 22, "Constellation");
    if (m.problem == measure_problem::none) {
        svg += spectrum_panel(m);
        svg += constellation_panel(m);
    }
    return svg + "</svg>\n";
}
