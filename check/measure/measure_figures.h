// The figures of a tone measurement by the names the JSON report gives
// them, each ending in its unit, and the limits a production test sets on
// them (--require NAME>=VALUE or NAME<=VALUE). The names are defined here
// once, for the report and the limits alike.
#pragma once

#include "check/measure/tone_measure.h"
#include "check/core/result_fields.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qmt3642 {

struct measure_figure {
    const char* name;
    // The value, or nothing where it does not apply (a figure in Hz without a rate).
    std::optional<double> (*value)(const tone_measurement&);
    bool needs_rate = false;  // in Hz: measured only with a sample rate
};

std::span<const measure_figure> measure_figures();
const measure_figure* measure_figure_named(std::string_view name);
// The figures' names, separated by ", ".
std::string measure_figure_names();

// The figure's value in `m`, or nothing when it is absent.
std::optional<double> figure_value(const measure_figure& figure, const tone_measurement& m);
// Why the figure is absent from `m`, or nothing when it is measured.
const std::string* absence_reason(std::string_view figure, const tone_measurement& m);

struct measure_limit {
    std::string figure;
    bool at_least = true;  // >= when true, <= when false
    double value = 0;
};

// Reads "NAME>=VALUE" or "NAME<=VALUE"; empty `problem` when it is one.
std::optional<measure_limit> parse_measure_limit(std::string_view text, std::string& problem);

struct limit_result {
    measure_limit limit;
    std::optional<double> measured;  // nothing: the figure is absent
    std::string absent_because;      // then, why
    bool met = false;
    // Set when a limit the figure meets is still not met: the measurement
    // did not get all it was to (a file stopped by hand before its end).
    std::string not_met_because;
};
limit_result check_limit(const measure_limit& limit, const tone_measurement& measurement);

// The measurement's other fields, in the order the JSON report gives them:
// those before its figures (format, samples, a problem and why) and those
// after them (the spectrum's terms); then each harmonic's and each limit's.
result_fields<tone_measurement> measurement_fields_before_figures();
result_fields<tone_measurement> measurement_fields_after_figures();
result_fields<spur_figure> harmonic_fields();
result_fields<limit_result> limit_fields();

}  // namespace qmt3642
