// The tone kernel in AVX-512, eight groups at a time: tone_value and the
// guarded coding of tone_block.cpp, operation for operation in the same
// order, so each lane's bits equal the portable result; the codes and the
// groups' bytes are made in vector registers, and the 40 bytes of eight
// groups leave in one masked store. Built without FMA, so nothing is fused.
#include "tone/tone_block.h"

#include "tone/iq_tone.h"
#include "tone/sample_code.h"

// Built where the compiler keeps AVX-512 without FMA (VECTOR_KERNELS_AVX512).
#if defined(VECTOR_KERNELS_AVX512)
// GCC 12 takes the AVX-512 headers' deliberately undefined registers for
// uninitialised ones.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include <algorithm>

namespace qmt3642 {

namespace {

constexpr std::size_t lanes = 8;

__m512d splat(double x)
{
    return _mm512_set1_pd(x);
}

__m512d add(__m512d a, __m512d b)
{
    return _mm512_add_pd(a, b);
}

__m512d sub(__m512d a, __m512d b)
{
    return _mm512_sub_pd(a, b);
}

__m512d mul(__m512d a, __m512d b)
{
    return _mm512_mul_pd(a, b);
}

// trunc(x * 511 + 511.5) as a whole number: the conversion truncates, as
// the portable coder's does.
__m256i level_at(__m512d x)
{
    return _mm512_cvttpd_epi32(add(mul(x, splat(sample_scale)), splat(sample_offset)));
}

// The code of each level, in each 32-bit lane: its ten bits reversed, by
// looking up the reversal of each 4-bit piece (the same codes as
// bitrev10_table; the kernel tests compare the bytes for every level).
__m512i codes_of(__m512i level)
{
    const __m512i nibble_to_high = _mm512_broadcast_i32x4(_mm_setr_epi8(
        0x00, static_cast<char>(0x80), 0x40, static_cast<char>(0xC0), 0x20, static_cast<char>(0xA0), 0x60,
        static_cast<char>(0xE0), 0x10, static_cast<char>(0x90), 0x50, static_cast<char>(0xD0), 0x30,
        static_cast<char>(0xB0), 0x70, static_cast<char>(0xF0)));
    const __m512i nibble_to_low = _mm512_broadcast_i32x4(
        _mm_setr_epi8(0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF));
    const __m512i swap_bytes_16 =
        _mm512_broadcast_i32x4(_mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
    const __m512i nibble = _mm512_set1_epi8(0x0F);
    const __m512i low = _mm512_and_si512(level, nibble);
    const __m512i high = _mm512_and_si512(_mm512_srli_epi32(level, 4), nibble);
    // Each byte reversed, then the two bytes of each 16 bits exchanged: the
    // 16 bits reversed, of which the ten wanted are the top ten.
    const __m512i bytes_reversed =
        _mm512_or_si512(_mm512_shuffle_epi8(nibble_to_high, low), _mm512_shuffle_epi8(nibble_to_low, high));
    return _mm512_srli_epi32(_mm512_shuffle_epi8(bytes_reversed, swap_bytes_16), 6);
}

// The byte of each 64-bit lane that goes to place p of eight groups' 40
// bytes: group p / 5 holds its 40 bits in the low five bytes of its lane,
// most significant first in the file.
__m512i file_order()
{
    alignas(64) std::uint8_t order[64] = {};
    for (std::size_t p = 0; p < lanes * iq_group_size; ++p) {
        order[p] = static_cast<std::uint8_t>(8 * (p / iq_group_size) + iq_group_size - 1 - p % iq_group_size);
    }
    return _mm512_load_si512(order);
}

// Packs eight groups from their levels (I in lanes 0-7, Q in lanes 8-15)
// into the 40 bytes at `out`; with `spill`, writing 64 (a plain store is
// faster than a masked one, and the next groups overwrite the rest), else
// nothing past the 40.
void store_groups(__m512i levels, __m512i order, std::uint8_t* out, bool spill)
{
    const __m512i code = codes_of(levels);
    const __m256i pairs =
        _mm256_or_si256(_mm256_slli_epi32(_mm512_castsi512_si256(code), 10), _mm512_extracti64x4_epi64(code, 1));
    const __m512i pair = _mm512_cvtepu32_epi64(pairs);
    // I Q I Q: the 20 bits of a pair twice, in each 64-bit lane.
    const __m512i bits = _mm512_or_si512(_mm512_slli_epi64(pair, 20), pair);
    const __m512i bytes = _mm512_permutexvar_epi8(order, bits);
    if (spill) {
        _mm512_storeu_si512(out, bytes);
        return;
    }
    constexpr __mmask64 group_bytes = (__mmask64{1} << (lanes * iq_group_size)) - 1;
    _mm512_mask_storeu_epi8(out, group_bytes, bytes);
}

// Groups [first, first + count) of one segment, first a multiple of eight
// and count too. Their sines and cosines first, then their levels, then
// their bytes, as in the AVX2 kernel.
// Returns how many groups it listed in `undecided`, as offsets from `offset`.
std::size_t segment_run(const tone_context& tone, std::size_t first, std::size_t count, std::uint8_t* out,
                        std::uint32_t* undecided, std::size_t offset)
{
    const tone_segment segment = tone_segment_of(tone, first);
    const __m512d base_sin = splat(segment.value.sin);
    const __m512d base_cos = splat(segment.value.cos);
    const __m512d guard = splat(level_guard);
    const __m512i level_max = _mm512_set1_epi32(sample_level_max);
    // Indices up to 10^8 and their steps are whole numbers well below 2^53,
    // so adding the step is exact.
    const auto index_of = [first](std::size_t lane) {
        return static_cast<double>((first + lane) * iq_tone_index_step);
    };
    __m512d index = _mm512_setr_pd(index_of(0), index_of(1), index_of(2), index_of(3), index_of(4), index_of(5),
                                   index_of(6), index_of(7));
    const __m512d step = splat(static_cast<double>(lanes * iq_tone_index_step));

    alignas(64) double sin_of[tone_segment_groups];
    alignas(64) double cos_of[tone_segment_groups];
    alignas(64) std::int32_t level_of[2 * tone_segment_groups];  // I of eight groups, then Q
    std::size_t listed = 0;
    const std::size_t m0 = first % tone_segment_groups;
    for (std::size_t n = 0; n < count; n += lanes, index = add(index, step)) {
        const std::size_t m = m0 + n;
        const __m512d angle = mul(mul(index, splat(tone.pi)), splat(iq_tone_phase_step));
        const __m512d e = sub(sub(angle, splat(segment.angle)), _mm512_loadu_pd(tone.offset + m));
        const __m512d offset_sin = _mm512_loadu_pd(tone.offset_sin + m);
        const __m512d offset_cos = _mm512_loadu_pd(tone.offset_cos + m);
        const __m512d sin_d = add(offset_sin, mul(e, offset_cos));
        const __m512d cos_d = sub(offset_cos, mul(e, offset_sin));
        _mm512_store_pd(sin_of + n, add(mul(base_sin, cos_d), mul(base_cos, sin_d)));
        _mm512_store_pd(cos_of + n, sub(mul(base_cos, cos_d), mul(base_sin, sin_d)));
    }
    for (std::size_t n = 0; n < count; n += lanes) {
        const __m512d sin_value = _mm512_load_pd(sin_of + n);
        const __m512d cos_value = _mm512_load_pd(cos_of + n);

        const __m256i i_level = level_at(sub(cos_value, guard));
        const __m256i q_level = level_at(sub(sin_value, guard));
        const __mmask8 i_same = _mm256_cmpeq_epi32_mask(i_level, level_at(add(cos_value, guard)));
        const __mmask8 q_same = _mm256_cmpeq_epi32_mask(q_level, level_at(add(sin_value, guard)));
        for (unsigned split = static_cast<unsigned>(~(i_same & q_same)) & 0xFFU; split != 0; split &= split - 1) {
            undecided[listed++] = static_cast<std::uint32_t>(offset + n) + static_cast<std::uint32_t>(__builtin_ctz(split));
        }
        // The clamp keeps even a wrong level inside the tables.
        const __m512i levels = _mm512_inserti64x4(_mm512_castsi256_si512(i_level), q_level, 1);
        _mm512_store_si512(level_of + 2 * n, _mm512_min_epi32(_mm512_max_epi32(levels, _mm512_setzero_si512()), level_max));
    }
    const __m512i order = file_order();
    for (std::size_t n = 0; n < count; n += lanes, out += lanes * iq_group_size) {
        store_groups(_mm512_load_si512(level_of + 2 * n), order, out, n + lanes < count);
    }
    return listed;
}

// Groups that do not fill a vector, at either end of the run, go to the
// portable kernel.
std::size_t portable_run(const tone_context& tone, std::size_t first, std::size_t count, std::uint8_t* out,
                         std::uint32_t* undecided, std::size_t offset)
{
    const std::size_t listed = tone_kernel_portable(tone, first, count, out, undecided);
    for (std::size_t k = 0; k < listed; ++k) {
        undecided[k] += static_cast<std::uint32_t>(offset);
    }
    return listed;
}

}  // namespace

std::size_t tone_kernel_avx512(const tone_context& tone, std::size_t first, std::size_t count, std::uint8_t* out,
                   std::uint32_t* undecided)
{
    const std::size_t head = std::min(count, (lanes - first % lanes) % lanes);
    std::size_t listed = portable_run(tone, first, head, out, undecided, 0);
    std::size_t n = head;
    while (count - n >= lanes) {
        const std::size_t group = first + n;
        const std::size_t segment_left = tone_segment_groups - group % tone_segment_groups;
        const std::size_t run = std::min(segment_left, (count - n) / lanes * lanes);
        listed += segment_run(tone, group, run, out + n * iq_group_size, undecided + listed, n);
        n += run;
    }
    listed += portable_run(tone, first + n, count - n, out + n * iq_group_size, undecided + listed, n);
    return listed;
}

}  // namespace qmt3642

#endif
