#include "measure/measure_figures.h"

#include "number_text.h"

#include <array>

namespace {


std::optional<double> in_hz(const tone_measurement& m, double cycles)
{
    if (!m.rate_hz) {
        return std::nullopt;
    }
    return cycles * *m.rate_hz;
}

const std::array<measure_figure, 20> figures{{
    {"frequency_cycles_per_sample", [](const tone_measurement& m) -> std::optional<double> {
         return m.frequency_cycles_per_sample;
     }},
    {"frequency_hz", [](const tone_measurement& m) { return in_hz(m, m.frequency_cycles_per_sample); }, true},
    {"amplitude_dbfs", [](const tone_measurement& m) -> std::optional<double> { return m.amplitude_dbfs; }},
    {"phase_deg", [](const tone_measurement& m) -> std::optional<double> { return m.phase_deg; }},
    {"sinad_db", [](const tone_measurement& m) -> std::optional<double> { return m.sinad_db; }},
    {"enob_bits", [](const tone_measurement& m) -> std::optional<double> { return m.enob_bits; }},
    {"dc_i_fs", [](const tone_measurement& m) -> std::optional<double> { return m.dc_i_fs; }},
    {"dc_q_fs", [](const tone_measurement& m) -> std::optional<double> { return m.dc_q_fs; }},
    {"gain_imbalance_db", [](const tone_measurement& m) -> std::optional<double> { return m.gain_imbalance_db; }},
    {"quadrature_skew_deg", [](const tone_measurement& m) -> std::optional<double> { return m.quadrature_skew_deg; }},
    {"image_rejection_db", [](const tone_measurement& m) -> std::optional<double> { return m.image_rejection_db; }},
    {"snr_db", [](const tone_measurement& m) -> std::optional<double> { return m.snr_db; }},
    {"thd_dbc", [](const tone_measurement& m) -> std::optional<double> { return m.thd_dbc; }},
    {"sfdr_dbc", [](const tone_measurement& m) -> std::optional<double> { return m.sfdr_dbc; }},
    {"worst_spur_dbfs", [](const tone_measurement& m) -> std::optional<double> { return m.worst_spur.level_dbfs; }},
    {"worst_spur_frequency_cycles_per_sample",
     [](const tone_measurement& m) -> std::optional<double> { return m.worst_spur.frequency_cycles_per_sample; }},
    {"worst_spur_frequency_hz",
     [](const tone_measurement& m) { return in_hz(m, m.worst_spur.frequency_cycles_per_sample); }, true},
    {"image_dbc", [](const tone_measurement& m) -> std::optional<double> { return m.image.level_dbc; }},
    {"noise_density_dbfs_per_bin",
     [](const tone_measurement& m) -> std::optional<double> { return m.noise_dbfs_per_bin; }},
    {"noise_density_dbfs_per_hz", [](const tone_measurement& m) { return m.noise_dbfs_per_hz; }, true},
}};

}  // namespace

std::span<const measure_figure> measure_figures()
{
    return figures;
}

const measure_figure* measure_figure_named(std::string_view name)
{
    for (const measure_figure& f : figures) {
        if (name == f.name) {
            return &f;
        }
    }
    return nullptr;
}

std::string measure_figure_names()
{
    std::string names;
    for (const measure_figure& f : figures) {
        names += (names.empty() ? "" : ", ") + std::string(f.name);
    }
    return names;
}

const std::string* absence_reason(std::string_view figure, const tone_measurement& m)
{
    for (const absent_figure& a : m.absent) {
        if (figure == a.figure) {
            return &a.reason;
        }
    }
    return nullptr;
}

std::optional<double> figure_value(const measure_figure& figure, const tone_measurement& m)
{
    if (absence_reason(figure.name, m) != nullptr) {
        return std::nullopt;
    }
    return figure.value(m);
}

std::optional<measure_limit> parse_measure_limit(std::string_view text, std::string& problem)
{
    const std::size_t at = std::min(text.find(">="), text.find("<="));
    if (at == std::string_view::npos) {
        problem = "a limit is FIGURE>=VALUE or FIGURE<=VALUE: '" + std::string(text) + "'";
        return std::nullopt;
    }
    measure_limit limit;
    limit.figure = std::string(text.substr(0, at));
    limit.at_least = text[at] == '>';
    if (measure_figure_named(limit.figure) == nullptr) {
        problem = "no figure is named '" + limit.figure + "'; the figures are " + measure_figure_names();
        return std::nullopt;
    }
    const std::string_view number = text.substr(at + 2);
    const std::optional<double> value = number_from_text(number);
    if (!value) {
        problem = "the limit's value is not a number: '" + std::string(number) + "'";
        return std::nullopt;
    }
    limit.value = *value;
    return limit;
}

limit_result check_limit(const measure_limit& limit, const tone_measurement& measurement)
{
    limit_result r;
    r.limit = limit;
    r.measured = figure_value(*measure_figure_named(limit.figure), measurement);
    if (!r.measured) {
        const std::string* reason = absence_reason(limit.figure, measurement);
        r.absent_because = reason != nullptr ? *reason : "not measured";
    }
    r.met = r.measured && (limit.at_least ? *r.measured >= limit.value : *r.measured <= limit.value);
    return r;
}
