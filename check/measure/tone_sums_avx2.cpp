// The block sums of tone_sums_kernel.h in AVX2. The terms of four samples
// are computed side by side, each with add_samples' operations; then the
// four rows are turned into one vector per sample, [x conj(E), x E] and
// [m x conj(E), x], and added to the sums sample after sample, so every sum
// sees the portable loop's additions in its order. Built with AVX2 but never
// with FMA, so nothing is fused.
#include "measure/tone_sums_kernel.h"

#if defined(VECTOR_KERNELS)
#include <immintrin.h>

namespace {

__m256d load(const double* p)
{
    return _mm256_loadu_pd(p);
}

__m256d load(const float* p)
{
    return _mm256_cvtps_pd(_mm_loadu_ps(p));
}

__m256d add(__m256d a, __m256d b)
{
    return _mm256_add_pd(a, b);
}

__m256d sub(__m256d a, __m256d b)
{
    return _mm256_sub_pd(a, b);
}

__m256d mul(__m256d a, __m256d b)
{
    return _mm256_mul_pd(a, b);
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

const tone_sums_kernel kernel{vector_sums<double>, vector_sums<float>};

}  // namespace

const tone_sums_kernel* tone_sums_avx2()
{
    return __builtin_cpu_supports("avx2") ? &kernel : nullptr;
}

#else

const tone_sums_kernel* tone_sums_avx2()
{
    return nullptr;
}

#endif
