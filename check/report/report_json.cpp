// The JSON report: one object per stream, made by walking the registered
// sections of the result (analyses.h), each by its table of fields
// (result_fields.h), in the tables' order. Offsets count
// from 0 in the unit their name ends in (_byte, _bit, _group); counts are
// plural (_bytes, _bits, errors); a value that does not apply is left out,
// never set to 0.
#include "check/report/report.h"

#include "check/analyses.h"
#include "check/core/number_text.h"
#include "check/measure/measure_figures.h"

#include <nlohmann/json.hpp>

namespace qmt3642 {

namespace {

using json = nlohmann::ordered_json;

// The fields of a section (result_fields.h) into a JSON object.
class json_sink final : public field_sink {
public:
    explicit json_sink(json& out) : out_(out) {}
    void put(std::string_view name, const field_value& value) override
    {
        std::visit([&](const auto& v) { out_[std::string(name)] = v; }, value);
    }
    void put_list(std::string_view name, std::size_t count,
                  const std::function<void(std::size_t, field_sink&)>& item) override
    {
        json list = json::array();
        for (std::size_t i = 0; i < count; ++i) {
            json object;
            json_sink into(object);
            item(i, into);
            list.push_back(object);
        }
        out_[std::string(name)] = list;
    }
    void put_object(std::string_view name, const std::function<void(field_sink&)>& fill) override
    {
        json object = json::object();
        json_sink into(object);
        fill(into);
        out_[std::string(name)] = object;
    }
    bool has(std::string_view name) const override { return out_.contains(std::string(name)); }

private:
    json& out_;
};

std::string dump(const json& out)
{
    // Names and messages may hold any bytes: replace what is not UTF-8
    // rather than fail on it.
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::string json_report(const std::string& name, const check_result& result, const plot_outcome* plot,
                        const plot_outcome* exported)
{
    json out;
    out["file"] = name;
    out["verdict"] = verdict_id(result.verdict);
    out["status"] = std::max(exit_status(result, plot), exit_status(result, exported));
    const bool failed = result.verdict == check_verdict::unreadable || result.verdict == check_verdict::bad_metadata;
    if (!failed && result.verdict != check_verdict::not_checked && result.problem.empty()) {
        out["length_bytes"] = result.length;
    }
    if (result.stopped_by_hand) {
        out["stopped_by_hand"] = true;
    }
    if (result.ended_by) {
        out["ended_by"] = stream_end_id(*result.ended_by);
    }
    if (result.bits_needed) {
        out["bits_needed"] = *result.bits_needed;
    }
    if (result.loop) {
        out["starts_as_test_file"] = program_name(result.loop->kind);
        out["whole_copies"] = result.loop->whole_copies;
    }
    // Each analysis's section of the result, by its field tables.
    json_sink fields(out);
    for (const result_section& section : result_sections()) {
        section.report(result, fields);
    }
    // A capture's limits (a measurement's go with its figures).
    if (!result.limits.empty() && !fields.has("limits")) {
        put_list(fields, "limits", limit_fields(), result.limits);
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
    // The part of a recording measured apart, and what its capture says.
    if (result.part.channel) {
        out["channel"] = *result.part.channel;
    }
    if (result.part.segment) {
        out["segment"] = *result.part.segment;
    }
    if (result.part.frequency_hz) {
        out["capture_frequency_hz"] = *result.part.frequency_hz;
    }
    if (!result.part.datetime.empty()) {
        out["capture_datetime"] = result.part.datetime;
    }
    if (result.ignored.captures != 0) {
        out["ignored_captures"] = result.ignored.captures;
    }
    if (result.ignored.annotations != 0) {
        out["ignored_annotations"] = result.ignored.annotations;
    }
    if (!result.log_error.empty()) {
        out["log_error"] = one_line(result.log_error);
    }
    if (plot != nullptr) {
        out["plot"] = plot->path;
        out["plot_written"] = plot->written();
        if (!plot->written()) {
            out["plot_error"] = one_line(plot->drawable ? plot->error : plot->not_drawn);
        }
    }
    if (exported != nullptr) {
        out["export"] = exported->path;
        out["export_written"] = exported->written();
        if (!exported->written()) {
            out["export_error"] = one_line(exported->drawable ? exported->error : exported->not_drawn);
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
    if (!running.time.empty()) {
        out["time"] = running.time;
        out["elapsed_seconds"] = running.elapsed_seconds;
    }
    out["length_bytes"] = running.length;
    if (running.silent_seconds) {
        out["silent_seconds"] = *running.silent_seconds;
    }
    // The figures of the first analysis, as fed, that has some so far.
    json_sink fields(out);
    for (const result_section* section : sections_as_fed()) {
        if (section->running(running, fields)) {
            break;
        }
    }
    // The interval's own counts, since the line before, and the limits' states.
    out["interval_bits_compared"] = running.interval_bits;
    out["interval_errors"] = running.interval_errors;
    if (running.interval_errored_seconds) {
        out["interval_errored_seconds"] = *running.interval_errored_seconds;
    }
    if (!running.limits.empty()) {
        json states = json::object();
        for (const running_limit& r : running.limits) {
            states[r.limit.figure + limit_op_text(r.limit.op) + general_text(r.limit.value)] = limit_state_id(r.state);
        }
        out["limit_states"] = states;
    }
    out[report_version_field] = report_version;
    return dump(out);
}

}  // namespace qmt3642
