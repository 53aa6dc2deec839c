// The per-sample sums of one block of the tone fits (tone_fit.h). Each sum
// adds the block's samples one after another, in order: the residual power
// of a good tone is the small difference of two large sums (1e-10 of them at
// 100 dB), so any other order of the additions moves SINAD, image rejection
// and a near-zero phase well beyond their other errors. A vector kernel
// keeps the order and does each sample's operations as the portable loop
// does, computing the terms of four samples side by side and adding them to
// the sums one sample at a time, or taking four blocks side by side, one in
// each lane; its sums are bit for bit the portable ones.
#pragma once

#include "kernels/kernel_dispatch.h"

#include <cstddef>
#include <span>

namespace qmt3642 {

// The block's sums with E[m] = cos[m] + j sin[m], x = I + jQ.
struct block_sums {
    double down_re = 0, down_im = 0;      // sum x conj(E)
    double up_re = 0, up_im = 0;          // sum x E
    double n_down_re = 0, n_down_im = 0;  // sum m x conj(E)
    double sum_i = 0, sum_q = 0;          // sum x
    double power = 0;                     // sum |x|^2
};

// The length of a block of the tone fits.
inline constexpr std::size_t tone_fit_block = 4096;

// A kernel: the sums of samples [0, count) of a block, with the block's
// table e^{jwm} (cos, sin); the samples as doubles or as floats; and the
// sums of `blocks` whole blocks one after another, into out[0 .. blocks).
struct tone_sums_kernel {
    block_sums (*doubles)(const double* i, const double* q, const double* cos, const double* sin, std::size_t count);
    block_sums (*floats)(const float* i, const float* q, const double* cos, const double* sin, std::size_t count);
    void (*whole_blocks)(const double* i, const double* q, const double* cos, const double* sin, std::size_t blocks,
                         block_sums* out);
};

extern const tone_sums_kernel tone_sums_portable;
// The AVX2 kernel, in a build with the vector kernels;
// tone_sums_variants says which the build has and what each needs.
extern const tone_sums_kernel tone_sums_avx2;
// The kernels this build has, fastest first, the portable one last.
std::span<const kernel_variant<const tone_sums_kernel*>> tone_sums_variants();
// The kernel that runs: the fastest that the level in force allows and
// the processor runs (kernels/kernel_dispatch.h).
const tone_sums_kernel& tone_sums_best();

// Samples [from, count) of the block added to `b`, one by one: the order
// and operations every kernel follows. Blocks are independent (each
// starts from zero), so a kernel may run several side by side.
// x conj(E) = (xc + ys) + j(yc - xs) and x E = (xc - ys) + j(yc + xs) share
// their four products.
template <class T>
void add_samples(block_sums& sums, const T* i, const T* q, const double* cos, const double* sin, std::size_t from,
                 std::size_t count)
{
    // Summed in a local, which the compiler keeps in registers: `sums` might
    // lie where the samples do, for all it knows.
    block_sums b = sums;
    for (std::size_t m = from; m < count; ++m) {
        const double x = static_cast<double>(i[m]);
        const double y = static_cast<double>(q[m]);
        const double xc = x * cos[m], ys = y * sin[m], yc = y * cos[m], xs = x * sin[m];
        const double d_re = xc + ys, d_im = yc - xs;
        b.down_re += d_re;
        b.down_im += d_im;
        b.up_re += xc - ys;
        b.up_im += yc + xs;
        const double weight = static_cast<double>(m);
        b.n_down_re += weight * d_re;
        b.n_down_im += weight * d_im;
        b.sum_i += x;
        b.sum_q += y;
        b.power += x * x + y * y;
    }
    sums = b;
}

}  // namespace qmt3642
