/*
 * Fills in the options for one capture in two steps: values from the caller first, then, for a
 * SigMF name, those of its metadata, once nothing in it conflicts.
 */
#include "measure_input.h"

#include "check_io.h"
#include "measure/sigmf.h"

#include <utility>

namespace {

// The measurement options for a SigMF recording, from its metadata.
std::optional<check_result> read_recording(const sigmf_names& names, std::optional<sample_format> format,
                                           std::optional<double> rate, measure_options& measure)
{
    std::string text;
    if (const std::string failure = read_small_file(names.meta, text); !failure.empty()) {
        return bad_metadata(names.meta + ": " + failure);
    }
    sigmf_metadata metadata = read_sigmf_metadata(text);
    if (!metadata.problem.empty()) {
        return bad_metadata(names.meta + ": " + metadata.problem);
    }
    if (format && *format != metadata.format) {
        return bad_metadata(names.meta + ": core:datatype is " + format_info(metadata.format).name +
                            ", not --format " + format_info(*format).name);
    }
    // Compared exactly, and only when both rates are known: 48000 against 48000.5 is refused,
    // while a rate missing on either side passes.
    if (rate && metadata.sample_rate && *rate != *metadata.sample_rate) {
        return bad_metadata(names.meta + ": core:sample_rate differs from --rate");
    }
    // Nothing is written before this point, so a refusal leaves the options as they came; the
    // metadata is moved from last, after its other fields are read.
    measure.format = metadata.format;
    measure.rate_hz = metadata.sample_rate ? metadata.sample_rate : rate;
    measure.sigmf = std::move(metadata);
    return std::nullopt;
}

}  // namespace

std::optional<check_result> measure_input_for(const std::string& name, std::optional<sample_format> format,
                                              std::optional<double> rate, measure_input& input)
{
    input.data = name;
    input.options.format = format.value_or(sample_format::tone10);
    input.options.rate_hz = rate;
    // An `input` used before may still hold an earlier recording's metadata.
    input.options.sigmf.reset();
    if (const auto names = sigmf_recording(name)) {
        input.data = names->data;
        // Passes `format` as given, not the tone10 default set above, which would be refused
        // against any other datatype.
        return read_recording(*names, format, rate, input.options);
    }
    return std::nullopt;
}
