// The JSON report: one object per stream, its names defined here once and
// documented in the README. Offsets count from 0 in the unit their name
// ends in (_byte, _bit, _group); counts are plural (_bytes, _bits, errors);
// a value that does not apply is left out, never set to 0.
#include "report/report.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

using json = nlohmann::ordered_json;

const char* verdict_name(check_verdict verdict)
{
    switch (verdict) {
    case check_verdict::exact_file:
        return "exact_file";
    case check_verdict::damaged_file:
        return "damaged_file";
    case check_verdict::prbs_capture:
        return "prbs_capture";
    case check_verdict::tone_capture:
        return "tone_capture";
    case check_verdict::too_short:
        return "too_short";
    case check_verdict::not_recognised:
        return "not_recognised";
    case check_verdict::empty:
        return "empty";
    case check_verdict::unreadable:
        return "unreadable";
    case check_verdict::measured:
        return "measured";
    case check_verdict::limit_not_met:
        return "limit_not_met";
    case check_verdict::not_measurable:
        return "not_measurable";
    case check_verdict::bad_metadata:
        return "bad_metadata";
    }
    return "";
}

template <class T>
void put(json& object, const char* key, const std::optional<T>& value)
{
    if (value) {
        object[key] = *value;
    }
}

void put_levels(json& out, int expected_i, int expected_q, const found_levels& found)
{
    out["expected_i_level"] = expected_i;
    out["expected_q_level"] = expected_q;
    out["found_i_level"] = found.i1;
    out["found_q_level"] = found.q1;
    if (found.i2 != found.i1 || found.q2 != found.q1) {
        out["found_second_i_level"] = found.i2;
        out["found_second_q_level"] = found.q2;
    }
}

void put_file(json& out, const file_difference& d)
{
    out["test_file"] = program_name(d.kind);
    out["exact"] = d.exact();
    out["expected_length_bytes"] = expected_length(d.kind);
    out["compared_bytes"] = d.compared;
    out["differing_bytes"] = d.differing_bytes;
    out["differing_bits"] = d.differing_bits;
    put(out, "first_difference_byte", d.first_difference);
    if (d.kind != test_file_kind::iq_tone) {
        return;
    }
    if (d.length < expected_length(d.kind) && d.length % iq_group_size != 0) {
        out["stops_inside_group"] = d.length / iq_group_size;
    }
    out["differing_groups"] = d.differing_groups;
    if (d.first_wrong_group) {
        out["first_wrong_group"] = *d.first_wrong_group;
        put_levels(out, d.expected_i, d.expected_q, d.found);
    }
}

// A figure that comes out of logarithms and exponentials, to 3 digits: the
// same on every platform.
double three_digits(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return std::strtod(text, nullptr);
}

void put_counts(json& out, const prbs_capture_result& c)
{
    out["bits_compared"] = c.bits_compared;
    out["errors"] = c.errors;
    if (c.bit_error_ratio) {
        out["bit_error_ratio"] = *c.bit_error_ratio;
        out["bit_error_ratio_bound"] = three_digits(*c.ratio_bound);
    }
}

void put_pattern(json& out, const prbs_capture_result& c)
{
    const prbs_pattern& p = prbs_patterns[c.pattern];
    out["pattern"] = p.name;
    out["pattern_source"] = prbs_source_id(p.source);
    out["time_reversed"] = c.reversed;
    out["degree"] = p.degree;
    out["tap"] = prbs_tap(p, c.reversed);
    out["layout"] = prbs_layout_id(c.layout);
    if (prbs_layout_of(c.layout).word_bytes != 1) {
        out["word_start_byte"] = c.word_start;
    }
    out["inverted"] = c.inverted;
    out["lock_bit"] = c.lock_bit;
    out["lock_byte"] = c.lock_byte;
    out["pattern_bit"] = c.pattern_bit;
}

void put_prbs(json& out, const prbs_capture_result& c)
{
    put_pattern(out, c);
    out["min_bits_compared"] = prbs_min_compared_bits;
    put_counts(out, c);
    out["bursts"] = c.bursts;
    if (c.bursts != 0) {
        out["longest_burst_bits"] = c.longest_burst_bits;
    }
    put(out, "first_error_bit", c.first_error_bit);
    put(out, "first_error_byte", c.first_error_byte);
    out["relocks"] = c.relocks;
    put(out, "first_relock_bit", c.first_relock_bit);
    put(out, "first_relock_byte", c.first_relock_byte);
    out["lost_bits"] = c.lost_bits;
    if (c.seconds) {
        const prbs_seconds& s = *c.seconds;
        out["bit_rate_hz"] = s.bit_rate;
        out["seconds"] = s.total;
        out["errored_seconds"] = s.errored;
        out["severely_errored_seconds"] = s.severely_errored;
        out["error_free_seconds"] = s.error_free;
        if (s.total != 0) {
            out["errored_second_ratio"] = s.errored_ratio;
            out["severely_errored_second_ratio"] = s.severely_errored_ratio;
            out["error_free_second_ratio"] = s.error_free_ratio;
        }
    }
}

std::string dump(const json& out)
{
    // Names and messages may hold any bytes: replace what is not UTF-8
    // rather than fail on it.
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

void put_tone(json& out, const tone_capture_result& t, bool too_short)
{
    out["pattern"] = "tone";
    out["pattern_source"] = "iq_tone_gen";
    out["turning_the_other_way"] = t.wiring.reversed;
    out["inverted"] = t.wiring.inverted;
    out["start_group"] = t.start_group;
    out["start_offset_bits"] = t.start_bit;
    if (t.wiring.reversed) {
        out["q_negated_start_group"] = tone_q_negated_start(t.start_group);
    }
    out["period_groups"] = tone_period_groups;
    out["fitting_starts"] = t.fits;
    out["window_groups"] = t.window_groups;
    out["min_window_groups"] = tone_least_groups;
    if (too_short) {
        return;
    }
    out["groups_compared"] = t.groups_compared;
    out["bits_compared"] = t.bits_compared;
    out["errors"] = t.bit_errors;
    if (t.bits_compared != 0) {
        out["bit_error_ratio"] = static_cast<double>(t.bit_errors) / static_cast<double>(t.bits_compared);
    }
    out["wrong_groups"] = t.wrong_groups;
    out["groups_with_differing_halves"] = t.split_groups;
    if (t.first_wrong) {
        const tone_wrong_group& w = *t.first_wrong;
        out["first_wrong_group"] = w.group;
        out["first_wrong_bit"] = w.bit;
        out["first_wrong_byte"] = w.bit / 8;
        put_levels(out, w.expected_i, w.expected_q, w.found);
    }
    out["realignments"] = t.realignments;
    put(out, "first_realignment_bit", t.first_realignment_bit);
}

const char* problem_name(measure_problem problem)
{
    switch (problem) {
    case measure_problem::none:
        return "none";
    case measure_problem::not_finite:
        return "not_finite";
    case measure_problem::not_whole_samples:
        return "not_whole_samples";
    case measure_problem::too_short:
        return "too_short";
    case measure_problem::no_tone:
        return "no_tone";
    case measure_problem::tone_at_edge:
        return "tone_at_edge";
    case measure_problem::fit_diverged:
        return "fit_diverged";
    }
    return "";
}

std::string kind_name(component_kind kind)
{
    std::string name = component_name(kind);
    return name == "DC" ? "dc" : name;
}

void put_measurement(json& out, const tone_measurement& m, const std::vector<limit_result>& limits)
{
    out["format"] = format_info(m.format).name;
    out["full_scale"] = m.full_scale;
    put(out, "sample_rate_hz", m.rate_hz);
    out["samples"] = m.samples;
    if (m.format == sample_format::tone10) {
        out["copy_mismatches"] = m.copy_mismatches;
        put(out, "first_copy_mismatch_sample", m.first_copy_mismatch);
    }
    if (m.problem != measure_problem::none) {
        out["problem"] = problem_name(m.problem);
        out["error"] = measure_problem_text(m);
        return;
    }
    for (const measure_figure& figure : measure_figures()) {
        put(out, figure.name, figure.value(m));
    }
    out["worst_spur_kind"] = kind_name(m.worst_spur.kind);
    if (m.worst_spur.kind == component_kind::harmonic) {
        out["worst_spur_harmonic"] = m.worst_spur.order;
    }
    out["spectrum_samples"] = m.spectrum_samples;
    out["window"] = "blackman_harris_7";
    out["enbw_bins"] = m.enbw_bins;
    out["component_bins"] = 2 * lobe_bins + 1;
    json harmonics = json::array();
    for (const spur_figure& h : m.harmonics) {
        harmonics.push_back({{"harmonic", h.order},
                             {"frequency_cycles_per_sample", h.frequency_cycles_per_sample},
                             {"level_dbc", h.level_dbc},
                             {"separate", h.separate}});
    }
    out["harmonics"] = harmonics;
    if (!limits.empty()) {
        json list = json::array();
        for (const limit_result& r : limits) {
            json limit{{"figure", r.limit.figure}, {"require", r.limit.at_least ? ">=" : "<="}, {"value", r.limit.value}};
            put(limit, "measured", r.measured);
            limit["met"] = r.met;
            list.push_back(limit);
        }
        out["limits"] = list;
    }
}

}  // namespace

std::string json_report(const std::string& name, const check_result& result, const plot_outcome* plot)
{
    json out;
    out["file"] = name;
    out["verdict"] = verdict_name(result.verdict);
    out["status"] = plot != nullptr ? std::max(exit_status(result), plot_status(*plot)) : exit_status(result);
    const bool read = result.verdict != check_verdict::unreadable && result.verdict != check_verdict::bad_metadata;
    if (read && result.problem.empty()) {
        out["length_bytes"] = result.length;
    }
    if (result.file) {
        put_file(out, *result.file);
    }
    if (result.prbs) {
        put_prbs(out, *result.prbs);
    }
    if (result.tone) {
        put_tone(out, *result.tone, result.verdict == check_verdict::too_short);
    }
    if (result.verdict == check_verdict::unreadable || result.verdict == check_verdict::bad_metadata) {
        out["error"] = result.error;
    }
    if (!result.problem.empty()) {
        out["problem"] = result.problem;
        out["error"] = result.error;
    }
    if (result.measurement) {
        put_measurement(out, *result.measurement, result.limits);
    }
    if (result.ignored.captures != 0 || result.ignored.annotations != 0) {
        out["ignored_captures"] = result.ignored.captures;
        out["ignored_annotations"] = result.ignored.annotations;
    }
    if (plot != nullptr) {
        out["plot"] = plot->path;
        out["plot_written"] = plot->written();
        if (!plot->written()) {
            out["plot_error"] = plot->drawable ? plot->error : plot->not_drawn;
        }
    }
    return dump(out);
}

std::string json_running(const std::string& name, std::uint64_t bytes, const prbs_capture_result& capture)
{
    json out;
    out["file"] = name;
    out["running"] = true;
    out["length_bytes"] = bytes;
    if (capture.locked) {
        put_pattern(out, capture);
        put_counts(out, capture);
        out["relocks"] = capture.relocks;
        if (capture.seconds) {
            out["seconds"] = capture.seconds->total;
            out["errored_seconds"] = capture.seconds->errored;
            out["severely_errored_seconds"] = capture.seconds->severely_errored;
        }
    }
    return dump(out);
}
