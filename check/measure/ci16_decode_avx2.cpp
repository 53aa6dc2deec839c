// The ci16 decode of ci16_decode.h in AVX2, four samples at a time: their
// sixteen bytes (byte-swapped first for ci16_be) widened to eight 32-bit
// values I0, Q0, I1, Q1, ..., put in the order I0 .. I3, Q0 .. Q3 and
// converted to doubles, which hold them exactly, as the portable loop's do.
#include "check/measure/ci16_decode.h"

#if defined(VECTOR_KERNELS)
#include <immintrin.h>

namespace qmt3642 {

void decode_ci16_avx2(const std::uint8_t* bytes, std::size_t count, double* i, double* q, bool big_endian)
{
    const __m128i swap = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    const __m256i rails = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    std::size_t n = 0;
    for (; count - n >= 4; n += 4) {
        __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4 * n));
        if (big_endian) {
            raw = _mm_shuffle_epi8(raw, swap);
        }
        const __m256i values = _mm256_permutevar8x32_epi32(_mm256_cvtepi16_epi32(raw), rails);
        _mm256_storeu_pd(i + n, _mm256_cvtepi32_pd(_mm256_castsi256_si128(values)));
        _mm256_storeu_pd(q + n, _mm256_cvtepi32_pd(_mm256_extracti128_si256(values, 1)));
    }
    decode_ci16_samples(bytes, n, count, i, q, big_endian);
}

}  // namespace qmt3642

#endif
