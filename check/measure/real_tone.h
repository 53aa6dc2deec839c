// The fits of a real tone x[n] ~ A cos wn + B sin wn + C (IEEE Std 1057's
// three- and four-parameter fits), for a real format or the live rail of a
// complex capture whose other rail holds no signal; and the scan that says
// whether a rail holds one.
#pragma once

#include "check/measure/tone_fit.h"

#include <cstddef>
#include <cstdint>

namespace qmt3642 {

// Whether each rail holds one value on every sample: such a rail carries
// no signal (a rail left unconnected, a real capture stored as complex).
struct rail_scan {
    std::uint64_t samples = 0;
    double first_i = 0, first_q = 0;
    bool constant_i = true, constant_q = true;

    template <class T>
    void add(const T* i, const T* q, std::size_t count)
    {
        if (count == 0) {
            return;
        }
        if (samples == 0) {
            first_i = static_cast<double>(i[0]);
            first_q = static_cast<double>(q[0]);
        }
        samples += count;
        for (std::size_t k = 0; k < count && (constant_i || constant_q); ++k) {
            constant_i = constant_i && static_cast<double>(i[k]) == first_i;
            constant_q = constant_q && static_cast<double>(q[k]) == first_q;
        }
    }
};

// The four-parameter fit of a real record, iterated from `omega` until its
// step moves the phase at the record's end by less than `converged_phase`
// (at most `iterations` steps, each held within `largest_step`): the
// fitted frequency, in radians per sample, and whether it settled.
struct real_frequency_fit {
    double omega = 0;
    bool converged = false;
};
real_frequency_fit fit_real_frequency(const float* x, std::size_t n, double omega, int iterations,
                                      double largest_step, double converged_phase);

// The three-parameter fit at the sums' w, of sums taken over a real signal
// fed as I with Q zero.
struct real_fit {
    double a = 0, b = 0, c = 0;  // x ~ a cos wn + b sin wn + c
    double residual_power = 0;   // mean (x - fit)^2 over the record
    double amplitude() const;    // the peak, sqrt(a^2 + b^2)
    double phase() const;        // of the cosine at n = 0, radians
};
real_fit fit_real(const tone_sums& sums);

}  // namespace qmt3642
