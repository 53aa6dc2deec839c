// What the complex and the real measurement of a tone share: the fit's
// limits, the figures' constants, ratios of powers in dB, the figures noted
// absent, and a spectrum's component as a spur of the report.
#pragma once

#include "check/measure/tone_measure.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace qmt3642::tone_measure_shared {

inline const double pi = std::acos(-1.0);
inline constexpr int max_fit_iterations = 16;
// The fit has converged when its step moves the phase at the record's end
// by less than this (radians).
inline constexpr double converged_phase = 1e-7;
inline constexpr double ideal_sinad_offset_db = 1.76;
inline constexpr double db_per_bit = 6.02;
// A column of the picture's spectrum that holds no power is drawn this far
// below full scale (it is not a figure).
inline constexpr double picture_floor_db = 300.0;
// Records whose largest magnitude lies within 2^+-max_unscaled_exponent
// are transformed as they are: a float's transform of them neither
// underflows nor overflows (the formats' integers all do).
inline constexpr int max_unscaled_exponent = 32;

// A ratio of powers in dB, or nothing when either holds no power.
inline std::optional<double> ratio_db(double numerator, double denominator)
{
    if (!(numerator > 0) || !(denominator > 0)) {
        return std::nullopt;
    }
    return 10 * std::log10(numerator / denominator);
}

inline double power_db(double numerator, double denominator)
{
    return ratio_db(numerator, denominator).value_or(0);
}

// The figures not measured, as they are set.
struct absences {
    std::vector<absent_figure>& list;

    // `value`, or 0 with the figure noted as absent.
    double take(const char* figure, std::optional<double> value, const std::string& reason)
    {
        if (!value) {
            list.push_back({figure, reason});
        }
        return value.value_or(0);
    }
};

inline spur_figure spur_of(const spectral_component& c, double tone_power, double full_scale_power)
{
    spur_figure s;
    s.kind = c.kind;
    s.order = c.order;
    s.frequency_cycles_per_sample = c.cycles;
    s.has_power = c.power > 0;
    s.level_dbfs = power_db(c.power, full_scale_power);
    s.level_dbc = power_db(c.power, tone_power);
    s.separate = c.separate;
    return s;
}

}  // namespace qmt3642::tone_measure_shared
