// The sine and cosine of a tone group, computed fast and within a stated
// bound of the standard library's at each group's own angle, and the guard
// that says when the fast value's level is the library's. Portable code and
// the standard library alone: the tone's period is made with it.
//
// Each group's angle a is computed as the file defines it. The groups are
// cut into segments of 256; a segment's base B is the angle of its group
// 128, with sin B and cos B from fast_sincos. A group at place m in its
// segment has the offset d = a - B, which lies within about 5e-12 of the
// table offset D[m] = (2 (m - 128) * pi) * 3.3e-05 whose sine and cosine the
// table holds (from fast_sincos). With e = d - D[m], exact:
//     sin d = sin D + e cos D,    cos d = cos D - e sin D     (error < 1e-22)
//     sin a = sin B cos d + cos B sin d,    cos a = cos B cos d - sin B sin d
// Segments are fixed by the group number alone, so a group's bytes do not
// depend on the run it is computed in.
//
// Why the bytes cannot differ: the level trunc(x * 511 + 511.5), in double,
// never decreases as x grows. The value above is within tone_value_error_bound
// of the exact sine and cosine of a, and the library's functions within one
// unit in the last place (2^-53 for results in [-1, 1]), so the library's
// value lies within `level_guard` of the fast one. A kernel codes the fast
// value at both ends of that interval: when the two levels agree, every
// value in between, the library's included, has that level; when they
// differ the group is undecided, and is computed with iq_tone_group itself.
#pragma once

#include "tone/fast_sincos.h"
#include "tone/iq_tone.h"

#include <cstddef>
#include <cstdint>

namespace qmt3642 {

// The stated bound on |value - exact| for the sine and the cosine of every
// group; a test measures it at every angle of the file against long double.
inline constexpr double tone_value_error_bound = 1e-15;

// The guard: both error bounds, doubled so that the rounding of x +- guard
// cannot shrink the interval.
inline constexpr double level_guard = 2 * (tone_value_error_bound + 0x1p-53);

// The level of a fast value x, and whether x +- level_guard have the same one.
struct guarded_level {
    std::int32_t level;
    bool decided;
};
guarded_level code_guarded(double x);

inline constexpr std::size_t tone_segment_groups = 256;

// What every run of groups needs, made once per program run: pi and the
// offset table.
struct tone_context {
    double pi;
    double offset[tone_segment_groups];
    double offset_sin[tone_segment_groups];
    double offset_cos[tone_segment_groups];
};
tone_context make_tone_context(double pi);

// A segment's base angle, with its sine and cosine.
struct tone_segment {
    double angle;
    sin_cos value;
};
tone_segment tone_segment_of(const tone_context& tone, std::size_t group);

// The sine and cosine of `group`, which lies in `segment`.
inline sin_cos tone_value(const tone_context& tone, const tone_segment& segment, std::size_t group)
{
    const std::size_t m = group % tone_segment_groups;
    const double angle = iq_tone_angle(static_cast<std::int32_t>(group * iq_tone_index_step), tone.pi);
    const double e = (angle - segment.angle) - tone.offset[m];
    const double sin_d = tone.offset_sin[m] + e * tone.offset_cos[m];
    const double cos_d = tone.offset_cos[m] - e * tone.offset_sin[m];
    return {segment.value.sin * cos_d + segment.value.cos * sin_d,
            segment.value.cos * cos_d - segment.value.sin * sin_d};
}

}  // namespace qmt3642
