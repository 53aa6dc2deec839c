// The bit shifter in AVX2, 32 bytes at a time. There is no shift of single
// bytes: each byte is shifted within its 16-bit lane, and the bits that
// crossed from its neighbour in the lane are masked off.
#include "check/tone_capture/bit_shift.h"

#if defined(VECTOR_KERNELS)
#include <immintrin.h>

namespace qmt3642 {

void shift_bits_avx2(const std::uint8_t* in, std::size_t size, unsigned shift, std::uint8_t* out)
{
    const __m128i left = _mm_cvtsi32_si128(static_cast<int>(shift));
    const __m128i right = _mm_cvtsi32_si128(static_cast<int>(8 - shift));
    const __m256i high_bits = _mm256_set1_epi8(static_cast<char>(0xFFU << shift & 0xFFU));
    const __m256i low_bits = _mm256_set1_epi8(static_cast<char>(0xFFU >> (8 - shift)));
    std::size_t n = 0;
    for (; n + 32 <= size; n += 32) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + n));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + n + 1));
        const __m256i head = _mm256_and_si256(_mm256_sll_epi16(here, left), high_bits);
        const __m256i tail = _mm256_and_si256(_mm256_srl_epi16(next, right), low_bits);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n), _mm256_or_si256(head, tail));
    }
    shift_bits_portable(in + n, size - n, shift, out + n);
}

}  // namespace qmt3642

#endif
