// The figures of a tone measurement by the names the JSON report gives
// them, each ending in its unit, and the limits a production test sets on
// them (--require NAME>=VALUE, field_limit.h). The names are defined here
// once, for the report and the limits alike.
#pragma once

#include "check/core/field_limit.h"
#include "check/measure/tone_measure.h"
#include "check/core/result_fields.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qmt3642 {

struct measure_figure {
    const char* name;
    // The value, or nothing where it does not apply (a figure in Hz without a rate).
    std::optional<double> (*value)(const tone_measurement&);
    bool needs_rate = false;  // in Hz: measured only with a sample rate
};

std::span<const measure_figure> measure_figures();
// Its unit, from the end of its name: "dB", "dBc", "Hz", "cycles/sample", ...
const char* measure_figure_unit(const measure_figure& figure);
const measure_figure* measure_figure_named(std::string_view name);
// The figures' names, separated by ", ".
std::string measure_figure_names();

// The figure's value in `m`, or nothing when it is absent.
std::optional<double> figure_value(const measure_figure& figure, const tone_measurement& m);
// Why the figure is absent from `m`, or nothing when it is measured.
const std::string* absence_reason(std::string_view figure, const tone_measurement& m);

// The measurement's numeric fields a limit may name (field_limit.h): its
// figures, then the other numbers of its tables; each with its unit.
std::vector<field_name> measurement_limit_fields();
// The limit judged on the unrounded figure or field of `measurement`; an
// absent figure says why (tone_measurement::absent).
limit_result check_limit(const field_limit& limit, const tone_measurement& measurement);

// The measurement's other fields, in the order the JSON report gives them:
// those before its figures (format, samples, a problem and why) and those
// after them (the spectrum's terms); then each harmonic's and each limit's.
result_fields<tone_measurement> measurement_fields_before_figures();
result_fields<tone_measurement> measurement_fields_after_figures();
result_fields<spur_figure> harmonic_fields();
result_fields<limit_result> limit_fields();

// Why a capture could not be measured (tone_measurement::problem), in
// words; empty when it was measured.
std::string measure_problem_text(const tone_measurement& measurement);

}  // namespace qmt3642
