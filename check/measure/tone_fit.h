// Least-squares fits of a complex tone x[n] = I[n] + jQ[n] at a trial
// angular frequency w (radians per sample), solved from sums over the
// record rather than from the samples, so that a record of any length is
// read once and held nowhere:
//   the four-parameter fit (IEEE Std 1057, carried over to the complex
//   tone): x[n] ~ a e^{j(w + dw) n} + c, complex amplitude a, complex DC c
//   and the frequency step dw, linearised about w (one Gauss-Newton step);
//   the three-parameter fits of I and of Q at w:
//   I[n] ~ A cos wn + B sin wn + C, the same for Q, which is the complex fit
//   x[n] ~ a e^{jwn} + b e^{-jwn} + c (the tone, its image and the DC).
// The sums are taken in blocks of `tone_fit_block` samples, aligned on the
// record's start, from a table of e^{jwm} and one rotation per block, so
// no sine or cosine is evaluated per sample, and the sums do not depend on
// how the samples were fed. Within a block the products are summed in the
// fixed order of tone_sums_kernel.h, the same for every kernel.
#pragma once

#include "check/measure/tone_sums_kernel.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qmt3642 {

// Sums over samples n = 0 .. N-1 with E[n] = e^{jwn}.
struct tone_sums {
    double omega = 0;            // w
    std::uint64_t count = 0;     // N
    double power = 0;            // sum |x|^2
    std::complex<double> x;      // sum x
    std::complex<double> x_down; // sum x conj(E)
    std::complex<double> x_up;   // sum x E
    std::complex<double> nx_down;  // sum n x conj(E)
    std::complex<double> e1;     // sum E
    std::complex<double> e2;     // sum E^2
    std::complex<double> ne1;    // sum n E
};

class tone_accumulator {
public:
    explicit tone_accumulator(double omega, const tone_sums_kernel& kernel = tone_sums_best());

    // The next `count` samples, whole blocks and at the end of the record
    // one that is not; every block but the last must be whole.
    void add(const double* i, const double* q, std::size_t count);
    // The same, count <= tone_fit_block.
    void add(const float* i, const float* q, std::size_t count);
    // The two halves of add() for whole blocks, so that threads may take
    // the blocks' own sums side by side and one adds them in order: the
    // sums of `blocks` whole blocks, each on its own, into out[0 ..
    // blocks) (const: any thread may call it); and those sums added, as
    // add() adds them. add(i, q, n) and add_blocks of block_sums_of the
    // same samples give the same bits.
    void block_sums_of(const double* i, const double* q, std::size_t blocks, block_sums* out) const;
    void add_blocks(const block_sums* blocks, std::size_t count);
    // The sums so far.
    const tone_sums& sums() const { return sums_; }

private:
    void add_sums(const block_sums& block, std::size_t count);

    const tone_sums_kernel* kernel_;
    tone_sums sums_;
    std::vector<double> cos_, sin_;  // e^{jwm}, m < tone_fit_block
    std::complex<double> block_e1_, block_e2_, block_ne1_;  // over a whole block
    std::complex<double> rotation_{1.0, 0.0};               // e^{jw n0} at the next block
    std::complex<double> block_step_;                        // e^{jw tone_fit_block}
};

struct four_parameter_fit {
    double omega = 0;                 // w + dw
    std::complex<double> amplitude;   // a: the tone at n = 0
    std::complex<double> dc;          // c
    double residual_power = 0;        // mean |x - model|^2 over the record
};
// One Gauss-Newton step of the four-parameter fit from the sums at w.
four_parameter_fit fit_four_parameter(const tone_sums& sums);

struct iq_fit {
    std::complex<double> tone;   // a
    std::complex<double> image;  // b
    std::complex<double> dc;     // c: (DC of I, DC of Q)
    // I ~ i_amplitude cos(wn + i_phase) + Re c, Q ~ q_amplitude cos(wn + q_phase) + Im c
    double i_amplitude = 0, i_phase = 0, q_amplitude = 0, q_phase = 0;
};
// The three-parameter fits of I and Q at the sums' w.
iq_fit fit_iq(const tone_sums& sums);

}  // namespace qmt3642
