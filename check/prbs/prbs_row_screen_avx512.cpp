// The row screen of prbs_row_screen.h in AVX-512, 16 rows at a time: the
// same spreads and the same test of each pattern, so the same first row.
#include "prbs/prbs_row_screen.h"

#if defined(VECTOR_KERNELS)
#include <immintrin.h>

#include <algorithm>

namespace {

constexpr std::size_t lanes = 16;
// The unmasked forms of min and rotate leave GCC 12 warning of an
// undefined vector they start from: the zero-masked forms with every lane.
constexpr __mmask16 every_lane = 0xFFFF;
constexpr std::size_t block_rows = 1024;
// The spreads of a block's rows and of the rows before, rounded up to whole
// vectors after the last row.
constexpr std::size_t buffer_rows = (prbs_screen_lead + block_rows + lanes - 1) / lanes * lanes;

__m512i spread_at(const std::uint32_t* spread, std::size_t i, unsigned lag)
{
    return _mm512_loadu_si512(spread + i - lag);
}

// A bit for each of the 16 rows from spread[i] that passes.
__mmask16 passing(const std::uint32_t* spread, std::size_t i)
{
    constexpr int xor3 = 0x96;
    const __m512i here = spread_at(spread, i, 0);
    __m512i least = _mm512_set1_epi32(-1);
    for (const prbs_screen_lags& lags : prbs_screen_table) {
        const __m512i back = spread_at(spread, i, lags.degree);
        least = _mm512_maskz_min_epu32(every_lane, least, _mm512_ternarylogic_epi32(here, back, spread_at(spread, i, lags.tap), xor3));
        least = _mm512_maskz_min_epu32(every_lane, least,
                                 _mm512_ternarylogic_epi32(here, back, spread_at(spread, i, lags.reverse_tap), xor3));
    }
    return _mm512_mask_testn_epi32_mask(_mm512_test_epi32_mask(here, here), least, least);
}

// The first `left` of the 16 rows at p, zeros after them.
__m512i load_rows(const std::uint8_t* p, std::size_t left)
{
    return _mm512_maskz_loadu_epi32(static_cast<__mmask16>((1U << left) - 1), p);
}

std::size_t screen(const std::uint8_t* rows, std::size_t count)
{
    // Spreads past the last row are zero: such a row never passes.
    alignas(64) std::uint32_t spread[buffer_rows];
    for (std::size_t done = 0; done < count; done += block_rows) {
        const std::size_t part = std::min(block_rows, count - done);
        const std::uint8_t* from = rows - 4 * prbs_screen_lead + 4 * done;
        const std::size_t fill = prbs_screen_lead + part;
        const std::size_t stored = prbs_screen_lead + (part + lanes - 1) / lanes * lanes;
        for (std::size_t i = 0; i < stored; i += lanes) {
            const __m512i x = i < fill ? load_rows(from + 4 * i, std::min(lanes, fill - i)) : _mm512_setzero_si512();
            _mm512_store_si512(spread + i, _mm512_xor_si512(x, _mm512_maskz_rol_epi32(every_lane, x, 1)));
        }
        for (std::size_t i = 0; i < part; i += lanes) {
            const __mmask16 found = passing(spread + prbs_screen_lead, i);
            if (found != 0) {
                return done + i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(found)));
            }
        }
    }
    return count;
}

}  // namespace

prbs_row_screen prbs_row_screen_avx512()
{
    return __builtin_cpu_supports("avx512f") ? screen : nullptr;
}

#else

prbs_row_screen prbs_row_screen_avx512()
{
    return nullptr;
}

#endif
