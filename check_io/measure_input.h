// Where a capture to measure is read from, by its name: a raw file in the
// format and at the rate given, or a SigMF recording (NAME.sigmf-meta or
// NAME.sigmf-data), whose metadata names its own format and rate; a format
// or rate given as well must agree with it. The program and the Python
// module share it, so that both read a recording alike.
#pragma once

#include "file_check.h"

#include <optional>
#include <string>

struct measure_input {
    std::string data;          // the file that holds the samples
    measure_options options;   // format, rate and metadata; the limits are the caller's
};

// The input for `name`, or the result that says why it cannot be measured
// (bad metadata).
std::optional<check_result> measure_input_for(const std::string& name, std::optional<sample_format> format,
                                              std::optional<double> rate, measure_input& input);
