/*
 * Streams measured samples to a data file as interleaved 32-bit floats, then describes them in a
 * JSON metadata file once the result is known. The sink hands blocks to add, which scales, encodes
 * and writes them and keeps the running count; finish then either discards the data or commits it
 * and writes the metadata. data_ doubles as the state: while it is set samples are taken, and once
 * it is reset they are ignored.
 */
#include "run/sample_export.h"

#include "check/core/number_text.h"
#include "check/measure/measure_figures.h"
#include "check/measure/sigmf.h"

#include <nlohmann/json.hpp>

#include <bit>
#include <cstdio>

namespace qmt3642 {

namespace {

// Why a result's samples are not exported, or empty.
std::string not_exported(const check_result& result)
{
    if (result.stopped_by_hand) {
        return "the stream was stopped before its end";
    }
    if (!result.error.empty() || !result.measurement || result.measurement->samples == 0) {
        return "no samples were measured";
    }
    // Just the problems that leave the samples themselves unreadable stop the export. With any
    // other problem the samples are still written, and annotation says why no tone was measured.
    switch (result.measurement->problem) {
    case measure_problem::not_finite:
    case measure_problem::not_whole_samples:
    case measure_problem::not_tone10:
        return "the samples cannot be read as " + std::string(format_info(result.measurement->format).name);
    default:
        return {};
    }
}

const char* signal_name(signal_rails rails)
{
    switch (rails) {
    case signal_rails::real:
        return "real";
    case signal_rails::real_on_i:
        return "real_on_i";
    case signal_rails::real_on_q:
        return "real_on_q";
    case signal_rails::complex:
        break;
    }
    return "complex";
}

// The annotation over every sample: the tone and its main figures, or why
// it was not measured.
nlohmann::ordered_json annotation(const tone_measurement& m, std::uint64_t samples)
{
    nlohmann::ordered_json a;
    a["core:sample_start"] = 0;
    a["core:sample_count"] = samples;
    if (m.problem != measure_problem::none) {
        a["core:label"] = "not measured";
        a["core:comment"] = measure_problem_text(m);
        return a;
    }
    std::string label = "tone " + general_text(m.frequency_cycles_per_sample) + " cycles/sample";
    if (m.frequency_hz) {
        label += " (" + general_text(*m.frequency_hz) + " Hz)";
    }
    a["core:label"] = label;
    std::string comment;
    a["qmt3642:signal"] = signal_name(m.rails);
    for (const char* name : {"frequency_cycles_per_sample", "frequency_hz", "amplitude_dbfs", "sinad_db", "enob_bits",
                             "snr_db", "thd_dbc", "sfdr_dbc"}) {
        // A name added to this list must be one that measure_figure_named finds, as its result is
        // used at once. A figure without a value for this measurement is left out.
        const measure_figure* figure = measure_figure_named(name);
        if (const std::optional<double> value = figure_value(*figure, m)) {
            a[std::string("qmt3642:") + name] = *value;
            // The label already gives the frequencies, so they become fields but are not repeated
            // in the comment.
            if (std::string_view(name).starts_with("frequency")) {
                continue;
            }
            comment += (comment.empty() ? "" : ", ") + std::string(name) + " " + fixed_text(*value, 2);
        }
    }
    a["core:comment"] = "measured by test_file_check --measure: " + comment;
    return a;
}

}  // namespace

sample_export::sample_export(std::string name) : name_(std::move(name))
{
    // Built from name_, since the parameter has been moved from by now.
    data_ = std::make_unique<file_written_whole>(name_ + std::string(sigmf_data_suffix));
}

measured_samples_sink sample_export::sink()
{
    return [this](const double* i, const double* q, std::size_t count, double full_scale) {
        add(i, q, count, full_scale);
    };
}

void sample_export::add(const double* i, const double* q, std::size_t count, double full_scale)
{
    // After a failed write, later blocks are neither written nor counted.
    if (!data_ || !data_->error().empty()) {
        return;
    }
    samples_ += count;
    // Two floats of 4 bytes make a sample. The buffer is a member so that its memory is reused
    // from block to block.
    bytes_.resize(count * 8);
    std::uint8_t* out = bytes_.data();
    // Little-endian whatever the machine's order, byte by byte.
    const auto put = [&out](double value) {
        // Narrowed to float first, then taken as bits: 511 over a full scale of 511 is 1.0, or
        // 0x3F800000, and goes out as 00 00 80 3F.
        const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(value));
        for (int shift = 0; shift < 32; shift += 8) {
            *out++ = static_cast<std::uint8_t>(bits >> shift);
        }
    };
    for (std::size_t k = 0; k < count; ++k) {
        put(i[k] / full_scale);
        put(q[k] / full_scale);
    }
    data_->write(bytes_.data(), bytes_.size());
}

plot_outcome sample_export::finish(const check_result& result)
{
    if (!finished_) {
        finished_ = put_in_place(result);
    }
    return *finished_;
}

plot_outcome sample_export::put_in_place(const check_result& result)
{
    plot_outcome outcome;
    outcome.path = name_ + std::string(sigmf_meta_suffix);
    const std::string reason = not_exported(result);
    if (!reason.empty()) {
        data_.reset();  // the temporary file goes
        outcome.drawable = false;
        outcome.not_drawn = reason;
        return outcome;
    }
    const tone_measurement& m = *result.measurement;
    nlohmann::ordered_json meta;
    // Fill this in before adding another key to meta: ordered_json keeps its members in a vector,
    // so a new key may move them and leave this reference dangling.
    nlohmann::ordered_json& global = meta["global"];
    global["core:datatype"] = "cf32_le";
    global["core:version"] = "1.2.0";
    if (m.rate_hz) {
        global["core:sample_rate"] = *m.rate_hz;
    }
    global["core:recorder"] = "test_file_check";
    global["core:description"] = "the samples measured, from " + std::string(format_info(m.format).name) +
                                 " divided by its full scale " + general_text(m.full_scale);
    global["core:extensions"] = nlohmann::ordered_json::array(
        {nlohmann::ordered_json{{"name", "qmt3642"}, {"version", "1.0.0"}, {"optional", true}}});
    // The source's own capture: its centre frequency and time, where it gives them.
    nlohmann::ordered_json capture{{"core:sample_start", 0}};
    if (result.part.frequency_hz) {
        capture["core:frequency"] = *result.part.frequency_hz;
    }
    if (!result.part.datetime.empty()) {
        capture["core:datetime"] = result.part.datetime;
    }
    meta["captures"] = nlohmann::ordered_json::array({capture});
    // The annotation's length is the count of samples add took, so that it matches the data file.
    meta["annotations"] = nlohmann::ordered_json::array({annotation(m, samples_)});
    // The data takes its name first, and metadata is tried only if that worked; metadata never
    // names data that is not in place.
    outcome.error = data_->commit();
    data_.reset();
    if (outcome.error.empty()) {
        outcome.error = write_file_whole(outcome.path, meta.dump(2) + "\n");
        if (!outcome.error.empty()) {
            std::remove((name_ + std::string(sigmf_data_suffix)).c_str());  // no data without its metadata
        }
    }
    return outcome;
}

}  // namespace qmt3642
