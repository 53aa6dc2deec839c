// The tone10 decode of tone10_decode.h in AVX2, four groups at a time: each
// group's five bytes are moved into a 64-bit lane as one 40-bit number
// (the bits iq_group_bits assembles), its codes shifted out and reversed
// into levels, each value level - 511 as the portable table holds it, and
// the two pairs compared. A group whose pairs differ is counted in order, as there.
// The last groups of a run, fewer than six, are the portable loop's.
#include "check/measure/tone10_decode.h"

#if defined(VECTOR_KERNELS)
#include "tone/iq_tone.h"

#include <immintrin.h>

namespace qmt3642 {

namespace {

// Two groups to a 128-bit half: bytes 4, 3, 2, 1, 0 of the first to its
// 64-bit lane (least significant first), 9 ... 5 of the second to the next.
__m256i group_lanes(const std::uint8_t* bytes)
{
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * iq_group_size));
    const __m256i order = _mm256_setr_epi8(4, 3, 2, 1, 0, -1, -1, -1, 9, 8, 7, 6, 5, -1, -1, -1,  //
                                           4, 3, 2, 1, 0, -1, -1, -1, 9, 8, 7, 6, 5, -1, -1, -1);
    return _mm256_shuffle_epi8(_mm256_set_m128i(second, first), order);
}

// Each 32-bit lane's ten-bit code with its bits reversed: each 4-bit piece
// reversed by a table, the top two by the same table shifted down (the
// reversal bitrev10_table holds, which a test compares for every code).
__m256i reversed_codes(__m256i codes)
{
    const __m256i reverse4 = _mm256_setr_epi8(0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB,
                                              0x7, 0xF, 0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD,
                                              0x3, 0xB, 0x7, 0xF);
    const __m256i nibble = _mm256_set1_epi32(0xF);
    const __m256i low = _mm256_shuffle_epi8(reverse4, _mm256_and_si256(codes, nibble));
    const __m256i middle = _mm256_shuffle_epi8(reverse4, _mm256_and_si256(_mm256_srli_epi32(codes, 4), nibble));
    const __m256i top = _mm256_shuffle_epi8(reverse4, _mm256_srli_epi32(codes, 8));
    return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(low, 6), _mm256_slli_epi32(middle, 2)),
                           _mm256_srli_epi32(top, 2));
}

}  // namespace

void decode_tone10_avx2(const std::uint8_t* bytes, std::size_t count, double* i, double* q, decode_tally& tally)
{
    // A step reads 26 bytes from its first group: six groups must be there.
    constexpr std::size_t step = 4, groups_read = 6;
    const __m256i code_mask = _mm256_set1_epi64x(0x3FF), pair_mask = _mm256_set1_epi64x(0xFFFFF);
    std::size_t n = 0;
    for (; count - n >= groups_read; n += step) {
        const __m256i bits = group_lanes(bytes + n * iq_group_size);
        const __m256i first = _mm256_srli_epi64(bits, 20);
        // [I0, Q0, I1, Q1, ...] as 32-bit lanes, then [I0 .. I3, Q0 .. Q3].
        const __m256i pairs = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi64(bits, 30), code_mask),
                                              _mm256_slli_epi64(_mm256_and_si256(first, code_mask), 32));
        const __m256i levels =
            reversed_codes(_mm256_permutevar8x32_epi32(pairs, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7)));
        const __m256d mid_scale = _mm256_set1_pd(511.0);
        _mm256_storeu_pd(i + n, _mm256_sub_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(levels)), mid_scale));
        _mm256_storeu_pd(q + n, _mm256_sub_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(levels, 1)), mid_scale));
        const int same = _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(first, _mm256_and_si256(bits, pair_mask))));
        if (same != 0xF) {
            for (std::size_t k = 0; k < step; ++k) {
                if ((same >> k & 1) == 0 && tally.copy_mismatches++ == 0) {
                    tally.first_copy_mismatch = tally.samples + n + k;
                }
            }
        }
    }
    decode_tone10_groups(bytes, n, count, i, q, tally);
}

}  // namespace qmt3642

#endif
