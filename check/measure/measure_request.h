// A measurement as it is asked for, by the program's options or the Python
// module's keywords, both read through the option table's rows
// (programs/check_arguments.h): the format and rate given, the limits, the
// samples measured. Each recording's measure_options
// (check/result/check_result.h) are made from it and what the recording's
// metadata says. Without --measure, the program's --require limits sit here
// too, on a capture's fields.
#pragma once

#include "check/measure/code_histogram.h"
#include "check/measure/measure_figures.h"
#include "check/measure/sample_format.h"
#include "check/measure/tone_measure.h"

#include <optional>
#include <vector>

namespace qmt3642 {

struct measure_request {
    std::optional<sample_format> format;  // given; else a recording's own, else tone10
    std::optional<double> rate_hz;        // given; a recording's own must agree
    std::optional<double> full_scale;     // given: full scale in the format's units; else the format's
    bool verify = true;                   // a SigMF recording's core:sha512 is checked
    std::vector<field_limit> limits;
    measure_range range;  // the samples measured, from the data's first
    // Of a SigMF recording of several channels, the one measured (from 0);
    // else each is measured.
    std::optional<std::uint64_t> channel;
    measure_settings settings;  // how the spectrum is made and read (periodogram_settings.h)
    // One recording only (a plot draws one): an archive of several is refused.
    bool one_recording = false;
    // A real signal's harmonics above half the rate looked for where they alias.
    bool fold_harmonics = false;
    // --export: where the samples measured go as they are read.
    measured_samples_sink samples_measured;
    std::optional<histogram_request> histogram;  // --histogram, with its settings
    unsigned tones = 1;                          // --tones
    unsigned threads = 0;                        // --threads; 0: the processors available
};

}  // namespace qmt3642
