// The block sums of tone_sums_kernel.h in AVX2. The terms of four samples
// are computed side by side, each with add_samples' operations; then the
// four rows are turned into one vector per sample, [x conj(E), x E] and
// [m x conj(E), x], and added to the sums sample after sample, so every sum
// sees the portable loop's additions in its order. Built with AVX2 but never
// with FMA, so nothing is fused.
#include "check/measure/tone_sums_kernel.h"

#if defined(VECTOR_KERNELS)
#include "kernels/avx2_double.h"

#include <immintrin.h>

namespace qmt3642 {

namespace {

__m256d load(const double* p)
{
    return _mm256_loadu_pd(p);
}

__m256d load(const float* p)
{
    return _mm256_cvtps_pd(_mm_loadu_ps(p));
}

struct columns {
    __m256d of[4];
};

// Four rows of four samples turned into four columns: column k holds
// sample k of rows a, b, c and d.
columns transpose(__m256d a, __m256d b, __m256d c, __m256d d)
{
    const __m256d ab_even = _mm256_unpacklo_pd(a, b), ab_odd = _mm256_unpackhi_pd(a, b);
    const __m256d cd_even = _mm256_unpacklo_pd(c, d), cd_odd = _mm256_unpackhi_pd(c, d);
    return {{_mm256_permute2f128_pd(ab_even, cd_even, 0x20), _mm256_permute2f128_pd(ab_odd, cd_odd, 0x20),
            _mm256_permute2f128_pd(ab_even, cd_even, 0x31), _mm256_permute2f128_pd(ab_odd, cd_odd, 0x31)}};
}

template <class T>
block_sums vector_sums(const T* i, const T* q, const double* cos, const double* sin, std::size_t count)
{
    // [down_re, down_im, up_re, up_im] and [n_down_re, n_down_im, sum_i, sum_q]
    __m256d turned = _mm256_setzero_pd(), weighted = _mm256_setzero_pd();
    double power = 0;
    __m256d weight = _mm256_setr_pd(0, 1, 2, 3);
    const __m256d weight_step = _mm256_set1_pd(4);
    std::size_t m = 0;
    for (; count - m >= 4; m += 4) {
        const __m256d x = load(i + m), y = load(q + m), c = load(cos + m), s = load(sin + m);
        const __m256d xc = mul(x, c), ys = mul(y, s), yc = mul(y, c), xs = mul(x, s);
        const __m256d d_re = add(xc, ys), d_im = sub(yc, xs);
        const columns turn = transpose(d_re, d_im, sub(xc, ys), add(yc, xs));
        const columns weigh = transpose(mul(weight, d_re), mul(weight, d_im), x, y);
        alignas(32) double powers[4];
        _mm256_store_pd(powers, add(mul(x, x), mul(y, y)));
        for (std::size_t k = 0; k < 4; ++k) {
            turned = add(turned, turn.of[k]);
            weighted = add(weighted, weigh.of[k]);
            power += powers[k];
        }
        weight = add(weight, weight_step);
    }
    alignas(32) double t[4], w[4];
    _mm256_store_pd(t, turned);
    _mm256_store_pd(w, weighted);
    block_sums b;
    b.down_re = t[0];
    b.down_im = t[1];
    b.up_re = t[2];
    b.up_im = t[3];
    b.n_down_re = w[0];
    b.n_down_im = w[1];
    b.sum_i = w[2];
    b.sum_q = w[3];
    b.power = power;
    add_samples(b, i, q, cos, sin, m, count);
    return b;
}

// Four whole blocks at once, block k in lane k of every register: each
// lane does add_samples' operations on its block, sample after sample.
void four_blocks(const double* i, const double* q, const double* cos, const double* sin, block_sums* out)
{
    const __m256d zero = _mm256_setzero_pd();
    __m256d down_re = zero, down_im = zero, up_re = zero, up_im = zero, n_down_re = zero, n_down_im = zero;
    __m256d sum_i = zero, sum_q = zero, power = zero;
    const auto of_blocks = [](const double* p, std::size_t m) {
        return transpose(load(p + m), load(p + tone_fit_block + m), load(p + 2 * tone_fit_block + m),
                         load(p + 3 * tone_fit_block + m));
    };
    for (std::size_t m = 0; m < tone_fit_block; m += 4) {
        const columns xs_of = of_blocks(i, m), ys_of = of_blocks(q, m);
        for (std::size_t k = 0; k < 4; ++k) {
            const __m256d x = xs_of.of[k], y = ys_of.of[k];
            const __m256d c = _mm256_broadcast_sd(cos + m + k), s = _mm256_broadcast_sd(sin + m + k);
            const __m256d xc = mul(x, c), ys = mul(y, s), yc = mul(y, c), xs = mul(x, s);
            const __m256d d_re = add(xc, ys), d_im = sub(yc, xs);
            down_re = add(down_re, d_re);
            down_im = add(down_im, d_im);
            up_re = add(up_re, sub(xc, ys));
            up_im = add(up_im, add(yc, xs));
            const __m256d weight = _mm256_set1_pd(static_cast<double>(m + k));
            n_down_re = add(n_down_re, mul(weight, d_re));
            n_down_im = add(n_down_im, mul(weight, d_im));
            sum_i = add(sum_i, x);
            sum_q = add(sum_q, y);
            power = add(power, add(mul(x, x), mul(y, y)));
        }
    }
    alignas(32) double lanes[9][4];
    const __m256d sums[9] = {down_re, down_im, up_re, up_im, n_down_re, n_down_im, sum_i, sum_q, power};
    for (std::size_t k = 0; k < 9; ++k) {
        _mm256_store_pd(lanes[k], sums[k]);
    }
    for (std::size_t b = 0; b < 4; ++b) {
        out[b] = {lanes[0][b], lanes[1][b], lanes[2][b], lanes[3][b], lanes[4][b],
                  lanes[5][b], lanes[6][b], lanes[7][b], lanes[8][b]};
    }
}

void vector_blocks(const double* i, const double* q, const double* cos, const double* sin, std::size_t blocks,
                   block_sums* out)
{
    std::size_t b = 0;
    for (; blocks - b >= 4; b += 4) {
        four_blocks(i + b * tone_fit_block, q + b * tone_fit_block, cos, sin, out + b);
    }
    for (; b < blocks; ++b) {
        out[b] = vector_sums(i + b * tone_fit_block, q + b * tone_fit_block, cos, sin, tone_fit_block);
    }
}

}  // namespace

const tone_sums_kernel tone_sums_avx2{vector_sums<double>, vector_sums<float>, vector_blocks};

}  // namespace qmt3642

#endif
