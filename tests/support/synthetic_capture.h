// Synthetic I/Q captures with known impairments, in any sample format, for
// the measurement's tests and the fuzzer's seeds. Noise comes from a fixed
// seed through the portable mt19937_64 and a Box-Muller transform written
// here, so every platform makes the same bytes.
#pragma once

#include "check/measure/sample_format.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qmt3642 {

struct extra_tone {
    double cycles;      // per sample
    double level_dbfs;  // its power, against full scale
};

struct capture_recipe {
    std::size_t samples = 65'536;
    double cycles = 0.0751953125;  // bin 4928 of 65,536
    double amplitude_dbfs = -1.0;
    double phase = 0.3;            // radians
    double gain_db = 0.0;          // Q amplitude over I amplitude
    double skew_deg = 0.0;         // Q = g A sin(theta + skew) for I = A cos(theta)
    double dc_i = 0.0, dc_q = 0.0;  // fractions of full scale
    double noise_dbfs = -1000.0;   // white complex noise, total power
    std::vector<extra_tone> extra;
    std::uint64_t seed = 12;
};

// The capture as values in fractions of full scale, before coding.
void synthesise_values(const capture_recipe& recipe, std::vector<double>& i, std::vector<double>& q);
// Coded in `format`: rounded to the nearest code and held within its range
// (a real format codes I alone).
std::vector<std::uint8_t> code_samples(sample_format format, const std::vector<double>& i, const std::vector<double>& q);
std::vector<std::uint8_t> synthesise(sample_format format, const capture_recipe& recipe);

}  // namespace qmt3642
