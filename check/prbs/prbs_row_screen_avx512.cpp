// The row screen of prbs_row_screen.h in AVX-512, 32 rows at a time on
// 16 bits a row. A row's spread folded to 16 bits (its halves XORed) is
// linear too, so a row that passes has a zero fold for some pattern; about
// one row in 4,000 of random bytes has one without passing, and each such
// row is looked at as it stands. The OR of the halves is zero exactly for a
// stuck row. So the first row found is the portable loop's.
#include "check/prbs/prbs_row_screen.h"

// Built where the compiler keeps AVX-512 without FMA (VECTOR_KERNELS_AVX512).
#if defined(VECTOR_KERNELS_AVX512)
#include <immintrin.h>

#include <algorithm>

namespace qmt3642 {

namespace {

constexpr std::size_t lanes = 32;       // rows a vector of folds holds
constexpr std::size_t load_lanes = 16;  // rows a vector of rows holds
constexpr std::size_t block_rows = 1024;
// The folds of a block's rows and of the rows before, rounded up to whole
// vectors after the last row.
constexpr std::size_t buffer_rows = (prbs_screen_lead + block_rows + lanes - 1) / lanes * lanes;
// The unmasked forms of some operations leave GCC 12 warning of an
// undefined vector they start from: the zero-masked forms with every lane.
constexpr __mmask16 every_row = 0xFFFF;
constexpr __mmask32 every_fold = 0xFFFFFFFF;

__m512i folds_at(const std::uint16_t* fold, std::size_t i, unsigned lag)
{
    return _mm512_loadu_si512(fold + i - lag);
}

// A bit for each of the 32 rows from fold[i] that may pass: a zero fold
// for some pattern, and not stuck.
__mmask32 candidates(const std::uint16_t* fold, const std::uint16_t* moving, std::size_t i)
{
    constexpr int xor3 = 0x96;
    const __m512i here = folds_at(fold, i, 0);
    __m512i least = _mm512_set1_epi32(-1);
    for (const prbs_screen_lags& lags : prbs_screen_table) {
        const __m512i back = folds_at(fold, i, lags.degree);
        least = _mm512_maskz_min_epu16(every_fold, least,
                                       _mm512_ternarylogic_epi32(here, back, folds_at(fold, i, lags.tap), xor3));
        least = _mm512_maskz_min_epu16(
            every_fold, least, _mm512_ternarylogic_epi32(here, back, folds_at(fold, i, lags.reverse_tap), xor3));
    }
    const __m512i moving_here = folds_at(moving, i, 0);
    return _mm512_mask_testn_epi16_mask(_mm512_test_epi16_mask(moving_here, moving_here), least, least);
}

// The first `left` of the 16 rows at p, zeros after them.
__m512i load_rows(const std::uint8_t* p, std::size_t left)
{
    return _mm512_maskz_loadu_epi32(static_cast<__mmask16>((1U << left) - 1), p);
}

}  // namespace

std::size_t prbs_row_screen_avx512(const std::uint8_t* rows, std::size_t count)
{
    // Past the last row, the spread is zero: such a row never passes.
    std::uint16_t fold[buffer_rows];
    std::uint16_t moving[buffer_rows];
    for (std::size_t done = 0; done < count; done += block_rows) {
        const std::size_t part = std::min(block_rows, count - done);
        const std::uint8_t* from = rows - 4 * prbs_screen_lead + 4 * done;
        const std::size_t fill = prbs_screen_lead + part;
        const std::size_t stored = prbs_screen_lead + (part + lanes - 1) / lanes * lanes;
        for (std::size_t i = 0; i < stored; i += load_lanes) {
            const __m512i x =
                i < fill ? load_rows(from + 4 * i, std::min(load_lanes, fill - i)) : _mm512_setzero_si512();
            const __m512i spread = _mm512_xor_si512(x, _mm512_maskz_rol_epi32(every_row, x, 1));
            const __m512i high = _mm512_maskz_srli_epi32(every_row, spread, 16);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(fold + i),
                                _mm512_maskz_cvtepi32_epi16(every_row, _mm512_xor_si512(spread, high)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(moving + i),
                                _mm512_maskz_cvtepi32_epi16(every_row, _mm512_or_si512(spread, high)));
        }
        for (std::size_t i = 0; i < part; i += lanes) {
            auto maybe = static_cast<std::uint32_t>(candidates(fold + prbs_screen_lead, moving + prbs_screen_lead, i));
            for (; maybe != 0; maybe &= maybe - 1) {
                const std::size_t row = done + i + static_cast<std::size_t>(std::countr_zero(maybe));
                if (prbs_row_passes_at(rows + 4 * row)) {
                    return row;
                }
            }
        }
    }
    return count;
}

}  // namespace qmt3642

#endif
