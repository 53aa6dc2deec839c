// --export NAME: the samples measured, written as a SigMF recording that
// other viewers open (inspectrum, GNU Radio, sigmf-python):
// NAME.sigmf-data in cf32_le, each value divided by the source's full
// scale (so that it is 1.0: the tone file's 511 becomes 1.0), and
// NAME.sigmf-meta with the rate where known and one annotation over every
// sample holding the tone measured and its main figures. A real signal is
// written with Q zero, which reads back as a dead rail and is measured as
// the same real signal. The data goes to a temporary file as it is read,
// and takes its name only once the stream is measured, before the metadata
// (check_io.h's file_written_whole, as pictures are written): a run that
// fails or is stopped leaves neither file.
#pragma once

#include "check/result/check_result.h"
#include "check_io/check_io.h"
#include "run/run.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qmt3642 {

class sample_export {
public:
    explicit sample_export(std::string name);

    // Where the measurement's samples go (measure_request::samples_measured);
    // the export must outlive the measurement.
    measured_samples_sink sink();
    // Puts the data file in place, then the metadata, when `result` is of
    // samples read whole; else removes what was written. What became of it,
    // as a picture's outcome: `path` the metadata's name. Once: a later
    // call gives the same outcome, and samples after it are not written.
    plot_outcome finish(const check_result& result);

private:
    void add(const double* i, const double* q, std::size_t count, double full_scale);
    plot_outcome put_in_place(const check_result& result);

    std::string name_;
    std::unique_ptr<file_written_whole> data_;
    std::vector<std::uint8_t> bytes_;
    std::uint64_t samples_ = 0;
    std::optional<plot_outcome> finished_;
};

}  // namespace qmt3642
