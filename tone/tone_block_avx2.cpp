// The tone kernel in AVX2, four groups at a time: tone_value and the guarded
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

__m256d sub(__m256d a, __m256d b)
{
    return _mm256_sub_pd(a, b);
}

__m256d mul(__m256d a, __m256d b)
{
    return _mm256_mul_pd(a, b);
}

// trunc(x * 511 + 511.5), kept in double.
__m256d level_at(__m256d x)
{
    return _mm256_round_pd(add(mul(x, splat(sample_scale)), splat(sample_offset)),
                           _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}

// Groups [first, first + count) of one segment, first a multiple of four
// and count too. The levels of all of them first, then their bytes: two
// short loops keep more independent work in flight than one long one.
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
        const __m256d sin_value = add(mul(base_sin, cos_d), mul(base_cos, sin_d));
        const __m256d cos_value = sub(mul(base_cos, cos_d), mul(base_sin, sin_d));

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
    for (std::size_t n = 0; n < count; n += 4) {
        const std::int32_t* level = level_of + 2 * n;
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
std::size_t portable_run(const tone_context& tone, std::size_t first, std::size_t count, std::uint8_t* out,
                         std::uint32_t* undecided, std::size_t offset)
{
    const std::size_t listed = tone_kernel_portable(tone, first, count, out, undecided);
    for (std::size_t k = 0; k < listed; ++k) {
        undecided[k] += static_cast<std::uint32_t>(offset);
    }
    return listed;
}

std::size_t kernel(const tone_context& tone, std::size_t first, std::size_t count, std::uint8_t* out,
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
