/*
 * Produces tone bytes in two passes. tone_block cuts a run into parts and gives each to a kernel,
 * which writes all its groups and lists the undecided ones; tone_block then overwrites those with
 * directly computed groups. The portable kernel cuts its part again at segment boundaries, because
 * segment_run works from one segment's base value.
 */
#include "tone/tone_block.h"

#include "tone/iq_tone.h"
#include "tone/sample_code.h"

#include <algorithm>

namespace qmt3642 {

namespace {

// Groups [first, first + count) of one segment, in three simple loops that a
// compiler can turn into vector code of its own: the values, their guarded
// levels, the bytes.
std::size_t segment_run(const tone_context& tone, std::size_t first, std::size_t count, std::uint8_t* out,
                        std::uint32_t* undecided, std::size_t offset)
{
    // This base serves the whole run, so the run must not cross into the next segment; the arrays
    // below also hold no more than one segment.
    const tone_segment segment = tone_segment_of(tone, first);
    double sin_of[tone_segment_groups];
    double cos_of[tone_segment_groups];
    for (std::size_t n = 0; n < count; ++n) {
        const sin_cos value = tone_value(tone, segment, first + n);
        sin_of[n] = value.sin;
        cos_of[n] = value.cos;
    }
    std::int32_t i_level[tone_segment_groups];
    std::int32_t q_level[tone_segment_groups];
    std::int32_t decided[tone_segment_groups];
    for (std::size_t n = 0; n < count; ++n) {
        const guarded_level i = code_guarded(cos_of[n]);
        const guarded_level q = code_guarded(sin_of[n]);
        // Levels lie in 0..1022, since the values are within 1e-15 of
        // [-1, 1]; the clamp keeps even a wrong one inside the table.
        i_level[n] = std::clamp(i.level, 0, sample_level_max);
        q_level[n] = std::clamp(q.level, 0, sample_level_max);
        decided[n] = (i.decided ? 1 : 0) & (q.decided ? 1 : 0);
    }
    std::size_t listed = 0;
    for (std::size_t n = 0; n < count; ++n, out += iq_group_size) {
        if (decided[n] == 0) {
            // Offsets count from the kernel's first group, not this run's: with offset 10, n = 3
            // is listed as 13.
            undecided[listed++] = static_cast<std::uint32_t>(offset + n);
        }
        const iq_group bytes = pack_iq_group(bitrev10_table[static_cast<std::size_t>(i_level[n])],
                                             bitrev10_table[static_cast<std::size_t>(q_level[n])]);
        std::copy(bytes.begin(), bytes.end(), out);
    }
    return listed;
}

}  // namespace

std::size_t tone_kernel_portable(const tone_context& tone, std::size_t first, std::size_t count, std::uint8_t* out,
                                 std::uint32_t* undecided)
{
    std::size_t listed = 0;
    for (std::size_t n = 0; n < count;) {
        const std::size_t group = first + n;
        // A start three groups before a segment's end gives a run of at most 3. The run is at
        // least 1, so the loop advances.
        const std::size_t run = std::min(count - n, tone_segment_groups - group % tone_segment_groups);
        listed += segment_run(tone, group, run, out + n * iq_group_size, undecided + listed, n);
        n += run;
    }
    return listed;
}

std::span<const kernel_variant<tone_kernel>> tone_kernel_variants()
{
    // Static storage keeps the returned span valid. The portable entry requires no processor
    // features and is in every build, so the list is never empty.
    static constexpr kernel_variant<tone_kernel> variants[] = {
#if defined(VECTOR_KERNELS_AVX512)
        {kernel_level::avx512, cpu_level_avx512 | cpu_avx512vl | cpu_avx512vbmi, tone_kernel_avx512},
#endif
#if defined(VECTOR_KERNELS)
        {kernel_level::avx2, cpu_avx2, tone_kernel_avx2},
#endif
        {kernel_level::portable, 0, tone_kernel_portable},
    };
    return variants;
}

tone_kernel tone_kernel_best()
{
    // Chosen on the first call and kept, so a later change of level does not alter it.
    static const tone_kernel best = pick_kernel(tone_kernel_variants()).kernel;
    return best;
}

void tone_block(const tone_context& tone, std::size_t first, std::size_t count, std::uint8_t* out,
                tone_kernel kernel)
{
    // Room for the worst case, a part with every group undecided.
    std::uint32_t undecided[tone_block_groups];
    for (std::size_t done = 0; done < count; done += tone_block_groups) {
        const std::size_t part = std::min(tone_block_groups, count - done);
        std::uint8_t* part_out = out + done * iq_group_size;
        // Parts must run in ascending order: a kernel may spill past its last group, and the next
        // part then writes over those bytes.
        const std::size_t listed = kernel(tone, first + done, part, part_out, undecided);
        for (std::size_t k = 0; k < listed; ++k) {
            // Offsets are relative to the part: with first = 100 and done = 4096, offset 7 is
            // group 4203, at byte 35 of part_out.
            const iq_group group = iq_tone_group(first + done + undecided[k], tone.pi);
            std::copy(group.begin(), group.end(), part_out + undecided[k] * iq_group_size);
        }
    }
}

}  // namespace qmt3642
