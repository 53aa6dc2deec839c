// The JSON report: one object per stream, made by walking each result's
// table of fields (result_fields.h), in the tables' order. Offsets count
// from 0 in the unit their name ends in (_byte, _bit, _group); counts are
// plural (_bytes, _bits, errors); a value that does not apply is left out,
// never set to 0.
#include "check/report/report.h"

#include "check/measure/measure_figures.h"

#include <nlohmann/json.hpp>

namespace qmt3642 {

namespace {

using json = nlohmann::ordered_json;

void put(json& out, const char* name, const field_value& value)
{
    std::visit([&](const auto& v) { out[name] = v; }, value);
}

// Every field of `result` that is present, in its table's order; with
// `running_only`, those a running line shows.
template <class Result>
void put_fields(json& out, result_fields<Result> fields, const Result& result, bool running_only = false)
{
    for (const result_field<Result>& field : fields) {
        if (running_only && !field.running) {
            continue;
        }
        if (const maybe_field value = field.value(result)) {
            put(out, field.name, *value);
        }
    }
}

template <class Result>
json list_of(result_fields<Result> fields, const std::vector<Result>& items)
{
    json list = json::array();
    for (const Result& item : items) {
        json object;
        put_fields(object, fields, item);
        list.push_back(object);
    }
    return list;
}

void put_measurement(json& out, const tone_measurement& m, const std::vector<limit_result>& limits)
{
    put_fields(out, measurement_fields_before_figures(), m);
    if (m.problem != measure_problem::none) {
        out["error"] = measure_problem_text(m);
        return;
    }
    for (const measure_figure& figure : measure_figures()) {
        if (const auto value = figure_value(figure, m)) {
            out[figure.name] = *value;
        }
    }
    if (!m.absent.empty()) {
        json absent = json::object();
        for (const absent_figure& a : m.absent) {
            absent[a.figure] = a.reason;
        }
        out["absent_figures"] = absent;
    }
    put_fields(out, measurement_fields_after_figures(), m);
    out["harmonics"] = list_of(harmonic_fields(), m.harmonics);
    if (!limits.empty()) {
        out["limits"] = list_of(limit_fields(), limits);
    }
}

std::string dump(const json& out)
{
    // Names and messages may hold any bytes: replace what is not UTF-8
    // rather than fail on it.
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::string json_report(const std::string& name, const check_result& result, const plot_outcome* plot)
{
    json out;
    out["file"] = name;
    out["verdict"] = verdict_id(result.verdict);
    out["status"] = exit_status(result, plot);
    const bool failed = result.verdict == check_verdict::unreadable || result.verdict == check_verdict::bad_metadata;
    if (!failed && result.verdict != check_verdict::not_checked && result.problem.empty()) {
        out["length_bytes"] = result.length;
    }
    if (result.stopped_by_hand) {
        out["stopped_by_hand"] = true;
    }
    if (result.loop) {
        out["starts_as_test_file"] = program_name(result.loop->kind);
        out["whole_copies"] = result.loop->whole_copies;
    }
    if (result.file) {
        put_fields(out, file_difference_fields(), *result.file);
    }
    if (result.prbs) {
        put_fields(out, prbs_capture_fields(), *result.prbs);
    }
    if (result.tone) {
        put_fields(out, tone_capture_fields(), *result.tone);
    }
    // A capture's limits (a measurement's go with its figures).
    if (!result.measurement && !result.limits.empty()) {
        out["limits"] = list_of(limit_fields(), result.limits);
    }
    // A message is escaped as the text report writes it, whatever a
    // library's text in it holds.
    if (failed) {
        out["error"] = one_line(result.error);
    }
    if (!result.problem.empty()) {
        out["problem"] = result.problem;
        out["error"] = one_line(result.error);
    }
    if (result.measurement) {
        put_measurement(out, *result.measurement, result.limits);
    }
    if (result.ignored.captures != 0) {
        out["ignored_captures"] = result.ignored.captures;
    }
    if (result.ignored.annotations != 0) {
        out["ignored_annotations"] = result.ignored.annotations;
    }
    if (plot != nullptr) {
        out["plot"] = plot->path;
        out["plot_written"] = plot->written();
        if (!plot->written()) {
            out["plot_error"] = one_line(plot->drawable ? plot->error : plot->not_drawn);
        }
    }
    out[report_version_field] = report_version;
    return dump(out);
}

std::string json_running(const std::string& name, const running_figures& running)
{
    json out;
    out["file"] = name;
    out["running"] = true;
    out["length_bytes"] = running.length;
    if (running.silent_seconds) {
        out["silent_seconds"] = *running.silent_seconds;
    }
    if (running.tone) {
        put_fields(out, tone_capture_fields(), *running.tone);
    } else if (running.prbs.locked) {
        put_fields(out, prbs_capture_fields(), running.prbs, true);
    }
    out[report_version_field] = report_version;
    return dump(out);
}

}  // namespace qmt3642
