// The row screen of prbs_row_screen.h in AVX2, 8 rows at a time: the same
// spreads and the same test of each pattern, so the same first row.
#include "check/prbs/prbs_row_screen.h"

#if defined(VECTOR_KERNELS)
#include <immintrin.h>

#include <algorithm>

namespace qmt3642 {

namespace {

constexpr std::size_t lanes = 8;
constexpr std::size_t block_rows = 1024;
// The spreads of a block's rows and of the rows before, rounded up to whole
// vectors after the last row.
constexpr std::size_t buffer_rows = (prbs_screen_lead + block_rows + lanes - 1) / lanes * lanes;

__m256i spread_at(const std::uint32_t* spread, std::size_t i, unsigned lag)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(spread + i - lag));
}

// A bit for each of the 8 rows from spread[i] that passes.
unsigned passing(const std::uint32_t* spread, std::size_t i)
{
    const __m256i here = spread_at(spread, i, 0);
    __m256i least = _mm256_set1_epi32(-1);
    for (const prbs_screen_lags& lags : prbs_screen_table) {
        const __m256i both = _mm256_xor_si256(here, spread_at(spread, i, lags.degree));
        least = _mm256_min_epu32(least, _mm256_xor_si256(both, spread_at(spread, i, lags.tap)));
        least = _mm256_min_epu32(least, _mm256_xor_si256(both, spread_at(spread, i, lags.reverse_tap)));
    }
    const __m256i zero = _mm256_setzero_si256();
    const __m256i found = _mm256_andnot_si256(_mm256_cmpeq_epi32(here, zero), _mm256_cmpeq_epi32(least, zero));
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(found)));
}

// The first `left` lanes of the 8 rows at p (up to 8), zeros after them.
__m256i load_rows(const std::uint8_t* p, std::size_t left)
{
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(left)), lane);
    return _mm256_maskload_epi32(reinterpret_cast<const int*>(p), mask);
}

}  // namespace

std::size_t prbs_row_screen_avx2(const std::uint8_t* rows, std::size_t count)
{
    // Spreads past the last row are zero: such a row never passes.
    std::uint32_t spread[buffer_rows];
    for (std::size_t done = 0; done < count; done += block_rows) {
        const std::size_t part = std::min(block_rows, count - done);
        const std::uint8_t* from = rows - 4 * prbs_screen_lead + 4 * done;
        const std::size_t fill = prbs_screen_lead + part;
        const std::size_t stored = prbs_screen_lead + (part + lanes - 1) / lanes * lanes;
        for (std::size_t i = 0; i < stored; i += lanes) {
            const __m256i x = i < fill ? load_rows(from + 4 * i, std::min(lanes, fill - i)) : _mm256_setzero_si256();
            const __m256i turned = _mm256_or_si256(_mm256_slli_epi32(x, 1), _mm256_srli_epi32(x, 31));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(spread + i), _mm256_xor_si256(x, turned));
        }
        for (std::size_t i = 0; i < part; i += lanes) {
            const unsigned found = passing(spread + prbs_screen_lead, i);
            if (found != 0) {
                return done + i + static_cast<std::size_t>(std::countr_zero(found));
            }
        }
    }
    return count;
}

}  // namespace qmt3642

#endif
