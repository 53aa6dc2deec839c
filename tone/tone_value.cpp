/*
 * Prepares the two inputs tone_value combines, the offset table and a segment's base angle, which
 * must share one pi for its correction e to stay tiny.
 */
#include "tone/tone_value.h"

#include "tone/sample_code.h"

namespace qmt3642 {

guarded_level code_guarded(double x)
{
    const auto low = static_cast<std::int32_t>((x - level_guard) * sample_scale + sample_offset);
    const auto high = static_cast<std::int32_t>((x + level_guard) * sample_scale + sample_offset);
    // When the ends differ, level is merely the lower end's: near x = 0.5 / 511 they give 511 and
    // 512.
    return {low, low == high};
}

tone_context make_tone_context(double pi)
{
    tone_context tone{};
    tone.pi = pi;
    constexpr auto middle = static_cast<std::int32_t>(tone_segment_groups / 2);
    for (std::int32_t m = 0; m < static_cast<std::int32_t>(tone_segment_groups); ++m) {
        // Signed arithmetic, since places below 128 precede the base: place 0 lies 128 groups
        // back.
        const double offset = iq_tone_angle((m - middle) * iq_tone_index_step, pi);
        // fast_sincos takes angles from 0 up; sin is odd and cos even.
        const sin_cos value = fast_sincos(offset < 0 ? -offset : offset);
        tone.offset[m] = offset;
        tone.offset_sin[m] = offset < 0 ? -value.sin : value.sin;
        tone.offset_cos[m] = value.cos;
    }
    return tone;
}

tone_segment tone_segment_of(const tone_context& tone, std::size_t group)
{
    // The division drops the remainder: group 300 gives 256 + 128 = 384.
    const std::size_t base_group = group / tone_segment_groups * tone_segment_groups + tone_segment_groups / 2;
    const double angle = iq_tone_angle(static_cast<std::int32_t>(base_group * iq_tone_index_step), tone.pi);
    return {angle, fast_sincos(angle)};
}

}  // namespace qmt3642
