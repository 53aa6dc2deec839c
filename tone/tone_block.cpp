#include "tone_block.h"

#include "iq_tone.h"
#include "sample_code.h"

#include <algorithm>

guarded_level code_guarded(double x)
{
    const auto low = static_cast<std::int32_t>((x - level_guard) * sample_scale + sample_offset);
    const auto high = static_cast<std::int32_t>((x + level_guard) * sample_scale + sample_offset);
    return {low, low == high};
}

tone_segment_base tone_segment_base_of(std::size_t group, double pi)
{
    const std::size_t base_group = group / tone_segment_groups * tone_segment_groups + tone_segment_groups / 2;
    const double angle = iq_tone_angle(static_cast<std::int32_t>(base_group * iq_tone_index_step), pi);
    return {angle, fast_sincos(angle)};
}

std::size_t tone_kernel_portable(std::size_t first, std::size_t count, double pi, std::uint8_t* out,
                                 std::uint32_t* undecided)
{
    std::size_t listed = 0;
    tone_segment_base base = tone_segment_base_of(first, pi);
    for (std::size_t n = 0; n < count; ++n, out += iq_group_size) {
        const std::size_t group = first + n;
        if (group % tone_segment_groups == 0) {
            base = tone_segment_base_of(group, pi);
        }
        const double angle = iq_tone_angle(static_cast<std::int32_t>(group * iq_tone_index_step), pi);
        const sin_cos value = sincos_near(angle, base.angle, base.value);
        const guarded_level i = code_guarded(value.cos);
        const guarded_level q = code_guarded(value.sin);
        if (!(i.decided && q.decided)) {
            undecided[listed++] = static_cast<std::uint32_t>(n);
        }
        const iq_group bytes = pack_iq_group(bitrev10_table[static_cast<std::size_t>(std::clamp(i.level, 0, 1022))],
                                             bitrev10_table[static_cast<std::size_t>(std::clamp(q.level, 0, 1022))]);
        std::copy(bytes.begin(), bytes.end(), out);
    }
    return listed;
}

tone_kernel tone_kernel_best()
{
    static const tone_kernel best = tone_kernel_avx2() != nullptr ? tone_kernel_avx2() : tone_kernel_portable;
    return best;
}

void tone_block(std::size_t first, std::size_t count, double pi, std::uint8_t* out, tone_kernel kernel)
{
    std::uint32_t undecided[tone_block_groups];
    const std::size_t listed = kernel(first, count, pi, out, undecided);
    for (std::size_t k = 0; k < listed; ++k) {
        const iq_group group = iq_tone_group(first + undecided[k], pi);
        std::copy(group.begin(), group.end(), out + undecided[k] * iq_group_size);
    }
}
