// The tone kernel in AVX2, four groups at a time: sincos_near and the guarded
// coding of tone_block.cpp, operation for operation in the same order, so
// each lane's bits equal the portable result; then each group is packed
// from two table lookups. Built with AVX2 but never with FMA, so nothing is
// fused.
#include "tone_block.h"

#include "iq_tone.h"
#include "sample_code.h"

#if defined(TONE_BLOCK_AVX2)
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using namespace fast_sincos_constants;

// A group's 40 bits are parts.i[I level] | parts.q[Q level]: each level's
// code from bitrev10_table, already shifted into both of its fields.
struct group_parts {
    std::array<std::uint64_t, 1024> i;
    std::array<std::uint64_t, 1024> q;
};
constexpr group_parts parts = [] {
    group_parts table{};
    for (std::size_t level = 0; level < 1024; ++level) {
        const std::uint64_t code = bitrev10_table[level];
        table.i[level] = code << 30 | code << 10;
        table.q[level] = code << 20 | code;
    }
    return table;
}();

__m256d splat(double x)
{
    return _mm256_set1_pd(x);
}

__m256d add(__m256d a, __m256d b)
{
    return _mm256_add_pd(a, b);
}

__m256d mul(__m256d a, __m256d b)
{
    return _mm256_mul_pd(a, b);
}

// The sample indices of the four groups from `group` on, as doubles.
__m256d indices(std::size_t group)
{
    const auto index = [group](std::size_t lane) {
        return static_cast<double>((group + lane) * iq_tone_index_step);
    };
    return _mm256_set_pd(index(3), index(2), index(1), index(0));
}

struct lanes {
    __m256d sin;
    __m256d cos;
};

lanes sincos_near4(__m256d angle, const tone_segment_base& base)
{
    const __m256d d = _mm256_sub_pd(angle, splat(base.angle));
    const __m256d d2 = mul(d, d);
    const __m256d sin_d = add(d, mul(mul(d, d2), add(splat(t_s1), mul(d2, add(splat(t_s2), mul(d2, splat(t_s3)))))));
    const __m256d cos_d = add(splat(1.0), mul(d2, add(splat(t_c1), mul(d2, add(splat(t_c2), mul(d2, add(splat(t_c3), mul(d2, splat(t_c4)))))))));
    const __m256d s = splat(base.value.sin);
    const __m256d c = splat(base.value.cos);
    return {add(mul(s, cos_d), mul(c, sin_d)), _mm256_sub_pd(mul(c, cos_d), mul(s, sin_d))};
}

// trunc(x * 511 + 511.5), kept in double.
__m256d level_at(__m256d x)
{
    return _mm256_round_pd(add(mul(x, splat(sample_scale)), splat(sample_offset)),
                           _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

// Groups [first, first + count) of one segment, first a multiple of four
// and count too: the sines and cosines of all of them, then their levels,
// then their bytes. Short loops keep more independent work in flight than
// one long one. Returns how many groups it listed in `undecided`, as offsets
// from `offset`.
std::size_t segment_run(std::size_t first, std::size_t count, double pi, std::uint8_t* out,
                        std::uint32_t* undecided, std::size_t offset)
{
    const tone_segment_base base = tone_segment_base_of(first, pi);
    const __m256i level_max = _mm256_set1_epi32(sample_level_max);
    alignas(32) double sin_of[tone_segment_groups];
    alignas(32) double cos_of[tone_segment_groups];
    alignas(32) std::int32_t level_of[2 * tone_segment_groups];
    // Indices up to 10^8 and their steps are whole numbers well below 2^53,
    // so adding the step is exact.
    const __m256d step = splat(4.0 * iq_tone_index_step);
    __m256d index = indices(first);
    for (std::size_t n = 0; n < count; n += 4, index = add(index, step)) {
        const lanes value = sincos_near4(mul(mul(index, splat(pi)), splat(iq_tone_phase_step)), base);
        _mm256_store_pd(sin_of + n, value.sin);
        _mm256_store_pd(cos_of + n, value.cos);
    }
    const __m256d guard = splat(level_guard);
    std::size_t listed = 0;
    for (std::size_t n = 0; n < count; n += 4) {
        const __m256d sin_value = _mm256_load_pd(sin_of + n);
        const __m256d cos_value = _mm256_load_pd(cos_of + n);
        const __m256d i_level = level_at(_mm256_sub_pd(cos_value, guard));
        const __m256d q_level = level_at(_mm256_sub_pd(sin_value, guard));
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
        // Levels lie in 0..1022 (x is within 1e-15 of [-1, 1]); the clamp
        // keeps even a wrong one inside the tables.
        const __m256i levels = _mm256_set_m128i(_mm256_cvttpd_epi32(q_level), _mm256_cvttpd_epi32(i_level));
        _mm256_store_si256(reinterpret_cast<__m256i*>(level_of + 2 * n),
                           _mm256_min_epi32(_mm256_max_epi32(levels, _mm256_setzero_si256()), level_max));
    }
    for (std::size_t n = 0; n < count; n += 4) {
        const std::int32_t* level = level_of + 2 * n;  // I of four groups, then Q
        for (std::size_t g = 0; g < 4; ++g, out += iq_group_size) {
            const std::uint64_t bits =
                parts.i[static_cast<std::size_t>(level[g])] | parts.q[static_cast<std::size_t>(level[g + 4])];
            // The 40 bits in file order, most significant byte first (x86 is
            // little-endian); the 3 bytes past the group are overwritten next.
            const std::uint64_t bytes = __builtin_bswap64(bits << 24);
            std::memcpy(out, &bytes, sizeof bytes);
        }
    }
    return listed;
}

// Groups that do not fill a vector, at either end of the run, go to the
// portable kernel.
std::size_t portable_run(std::size_t first, std::size_t count, double pi, std::uint8_t* out,
                         std::uint32_t* undecided, std::size_t offset)
{
    const std::size_t listed = tone_kernel_portable(first, count, pi, out, undecided);
    for (std::size_t k = 0; k < listed; ++k) {
        undecided[k] += static_cast<std::uint32_t>(offset);
    }
    return listed;
}

std::size_t kernel(std::size_t first, std::size_t count, double pi, std::uint8_t* out, std::uint32_t* undecided)
{
    const std::size_t head = std::min(count, (4 - first % 4) % 4);
    std::size_t listed = portable_run(first, head, pi, out, undecided, 0);
    std::size_t n = head;
    while (count - n >= 4) {
        const std::size_t group = first + n;
        const std::size_t segment_left = tone_segment_groups - group % tone_segment_groups;
        const std::size_t run = std::min(segment_left, (count - n) / 4 * 4);
        listed += segment_run(group, run, pi, out + n * iq_group_size, undecided + listed, n);
        n += run;
    }
    listed += portable_run(first + n, count - n, pi, out + n * iq_group_size, undecided + listed, n);
    return listed;
}

}  // namespace

tone_kernel tone_kernel_avx2()
{
    return __builtin_cpu_supports("avx2") ? kernel : nullptr;
}

#else

tone_kernel tone_kernel_avx2()
{
    return nullptr;
}

#endif
