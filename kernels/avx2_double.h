// The arithmetic on four doubles that the AVX2 kernels (the tone's and the
// measurement's sums) write as operators: one rounding each, as the portable
// code's, and never fused. Included only by sources built with -mavx2; the
// functions have internal linkage, so that no source built with other flags
// shares their code.
#pragma once

#if !defined(__AVX2__)
#error "avx2_double.h is for sources built with -mavx2"
#endif

#include <immintrin.h>

namespace qmt3642 {

namespace {

inline __m256d splat(double x)
{
    return _mm256_set1_pd(x);
}

inline __m256d add(__m256d a, __m256d b)
{
    return _mm256_add_pd(a, b);
}

inline __m256d sub(__m256d a, __m256d b)
{
    return _mm256_sub_pd(a, b);
}

inline __m256d mul(__m256d a, __m256d b)
{
    return _mm256_mul_pd(a, b);
}

}  // namespace

}  // namespace qmt3642
