// The tone kernel in AVX2, four groups at a time: tone_value and the guarded
// coding of tone_block.cpp, operation for operation in the same order, so
// each lane's bits equal the portable result; then the codes and the groups'
// bytes are made in vector registers too. Built with AVX2 but never with
// FMA, so nothing is fused.
#include "tone/tone_block.h"

#include "tone/iq_tone.h"
#include "tone/sample_code.h"

#if defined(VECTOR_KERNELS)
#include "kernels/avx2_double.h"

#include <immintrin.h>

#include <algorithm>

namespace qmt3642 {

namespace {

// trunc(x * 511 + 511.5), kept in double.
__m256d level_at(__m256d x)
{
    return _mm256_round_pd(add(mul(x, splat(sample_scale)), splat(sample_offset)),
                           _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

// The code of each level, in each 32-bit lane: its ten bits reversed, by
// looking up the reversal of each 4-bit piece (the same codes as
// bitrev10_table, which a test compares for every level).
__m256i codes_of(__m256i level)
{
    alignas(32) static constexpr std::uint8_t nibble_to_high[32] = {
        0x00, 0x80, 0x40, 0xC0, 0x20, 0xA0, 0x60, 0xE0, 0x10, 0x90, 0x50, 0xD0, 0x30, 0xB0, 0x70, 0xF0,
        0x00, 0x80, 0x40, 0xC0, 0x20, 0xA0, 0x60, 0xE0, 0x10, 0x90, 0x50, 0xD0, 0x30, 0xB0, 0x70, 0xF0};
    alignas(32) static constexpr std::uint8_t nibble_to_low[32] = {
        0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF,
        0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF};
    alignas(32) static constexpr std::uint8_t swap_bytes_16[32] = {
        1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14};
    const auto table = [](const std::uint8_t* bytes) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
    };
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i low = _mm256_and_si256(level, nibble);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(level, 4), nibble);
    // Each byte reversed, then the two bytes of each 16 bits exchanged: the
    // 16 bits reversed, of which the ten wanted are the top ten.
    const __m256i bytes_reversed =
        _mm256_or_si256(_mm256_shuffle_epi8(table(nibble_to_high), low), _mm256_shuffle_epi8(table(nibble_to_low), high));
    return _mm256_srli_epi32(_mm256_shuffle_epi8(bytes_reversed, table(swap_bytes_16)), 6);
}

// Packs four groups from their levels (I in lanes 0-3, Q in lanes 4-7) into
// the 20 bytes at `out`, writing 26.
void store_groups(__m256i levels, std::uint8_t* out)
{
    const __m256i code = codes_of(levels);
    const __m128i pairs = _mm_or_si128(_mm_slli_epi32(_mm256_castsi256_si128(code), 10), _mm256_extracti128_si256(code, 1));
    const __m256i pair = _mm256_cvtepu32_epi64(pairs);
    // I Q I Q: the 20 bits of a pair twice, in each 64-bit lane; then each
    // half of the register puts its two groups' 5 bytes in file order.
    const __m256i bits = _mm256_or_si256(_mm256_slli_epi64(pair, 20), pair);
    const __m256i order = _mm256_setr_epi8(4, 3, 2, 1, 0, 12, 11, 10, 9, 8, -1, -1, -1, -1, -1, -1,
                                           4, 3, 2, 1, 0, 12, 11, 10, 9, 8, -1, -1, -1, -1, -1, -1);
    const __m256i bytes = _mm256_shuffle_epi8(bits, order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 10), _mm256_extracti128_si256(bytes, 1));
}

// Groups [first, first + count) of one segment, first a multiple of four
// and count too. Their sines and cosines first, then their levels, then
// their bytes: short loops keep more independent work in flight than one
// long one.
// Returns how many groups it listed in `undecided`, as offsets from `offset`.
std::size_t segment_run(const tone_context& tone, std::size_t first, std::size_t count, std::uint8_t* out,
                        std::uint32_t* undecided, std::size_t offset)
{
    const tone_segment segment = tone_segment_of(tone, first);
    const __m256d base_sin = splat(segment.value.sin);
    const __m256d base_cos = splat(segment.value.cos);
    const __m256d guard = splat(level_guard);
    const __m256i level_max = _mm256_set1_epi32(sample_level_max);
    // Indices up to 10^8 and their steps are whole numbers well below 2^53,
    // so adding the step is exact.
    const auto index_of = [first](std::size_t lane) {
        return static_cast<double>((first + lane) * iq_tone_index_step);
    };
    __m256d index = _mm256_set_pd(index_of(3), index_of(2), index_of(1), index_of(0));
    const __m256d step = splat(4.0 * iq_tone_index_step);

    alignas(32) double sin_of[tone_segment_groups];
    alignas(32) double cos_of[tone_segment_groups];
    alignas(32) std::int32_t level_of[2 * tone_segment_groups];  // I of four groups, then Q
    std::size_t listed = 0;
    const std::size_t m0 = first % tone_segment_groups;
    for (std::size_t n = 0; n < count; n += 4, index = add(index, step)) {
        const std::size_t m = m0 + n;
        const __m256d angle = mul(mul(index, splat(tone.pi)), splat(iq_tone_phase_step));
        const __m256d e = sub(sub(angle, splat(segment.angle)), _mm256_loadu_pd(tone.offset + m));
        const __m256d offset_sin = _mm256_loadu_pd(tone.offset_sin + m);
        const __m256d offset_cos = _mm256_loadu_pd(tone.offset_cos + m);
        const __m256d sin_d = add(offset_sin, mul(e, offset_cos));
        const __m256d cos_d = sub(offset_cos, mul(e, offset_sin));
        _mm256_store_pd(sin_of + n, add(mul(base_sin, cos_d), mul(base_cos, sin_d)));
        _mm256_store_pd(cos_of + n, sub(mul(base_cos, cos_d), mul(base_sin, sin_d)));
    }
    for (std::size_t n = 0; n < count; n += 4) {
        const __m256d sin_value = _mm256_load_pd(sin_of + n);
        const __m256d cos_value = _mm256_load_pd(cos_of + n);

        const __m256d i_level = level_at(sub(cos_value, guard));
        const __m256d q_level = level_at(sub(sin_value, guard));
        const __m256d i_same = _mm256_cmp_pd(i_level, level_at(add(cos_value, guard)), _CMP_EQ_OQ);
        const __m256d q_same = _mm256_cmp_pd(q_level, level_at(add(sin_value, guard)), _CMP_EQ_OQ);
        const int split = _mm256_movemask_pd(_mm256_and_pd(i_same, q_same)) ^ 0xF;
        if (split != 0) {
            for (std::size_t lane = 0; lane < 4; ++lane) {
                if ((split >> lane & 1) != 0) {
                    undecided[listed++] = static_cast<std::uint32_t>(offset + n + lane);
                }
            }
        }
        // The clamp keeps even a wrong level inside the tables.
        const __m256i levels = _mm256_set_m128i(_mm256_cvttpd_epi32(q_level), _mm256_cvttpd_epi32(i_level));
        _mm256_store_si256(reinterpret_cast<__m256i*>(level_of + 2 * n),
                           _mm256_min_epi32(_mm256_max_epi32(levels, _mm256_setzero_si256()), level_max));
    }
    for (std::size_t n = 0; n < count; n += 4, out += 4 * iq_group_size) {
        store_groups(_mm256_load_si256(reinterpret_cast<const __m256i*>(level_of + 2 * n)), out);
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

std::size_t tone_kernel_avx2(const tone_context& tone, std::size_t first, std::size_t count, std::uint8_t* out,
                   std::uint32_t* undecided)
{
    const std::size_t head = std::min(count, (4 - first % 4) % 4);
    std::size_t listed = portable_run(tone, first, head, out, undecided, 0);
    std::size_t n = head;
    while (count - n >= 4) {
        const std::size_t group = first + n;
        const std::size_t segment_left = tone_segment_groups - group % tone_segment_groups;
        const std::size_t run = std::min(segment_left, (count - n) / 4 * 4);
        listed += segment_run(tone, group, run, out + n * iq_group_size, undecided + listed, n);
        n += run;
    }
    listed += portable_run(tone, first + n, count - n, out + n * iq_group_size, undecided + listed, n);
    return listed;
}

}  // namespace qmt3642

#endif
