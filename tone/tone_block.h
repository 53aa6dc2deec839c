// Runs of consecutive tone groups, computed fast and byte for byte equal to
// iq_tone_group (the standard library's sine and cosine at each group's own
// angle).
//
// The sine and cosine of a group come from sincos_near, around the base of
// its segment: segment m holds groups [256 m, 256 m + 256), and its base is
// the angle of group 256 m + 128, whose sine and cosine come from
// fast_sincos. Segments are fixed by the group number alone, so a group's
// bytes do not depend on the run it is computed in.
//
// Why the bytes cannot differ: the level trunc(x * 511 + 511.5), in double,
// never decreases as x grows. fast_sincos is within fast_sincos_error_bound
// of the exact sine and cosine, and the library's functions within one unit
// in the last place (2^-53 for results in [-1, 1]), so the library's value
// lies within `level_guard` of the fast one. A kernel codes the fast value at
// both ends of that interval: when the two levels agree, every value in
// between, the library's included, has that level; when they differ the
// group is undecided, and tone_block computes it with iq_tone_group itself.
#pragma once

#include "fast_sincos.h"

#include <cstddef>
#include <cstdint>

// The guard: both error bounds, doubled so that the rounding of x +- guard
// cannot shrink the interval.
inline constexpr double level_guard = 2 * (fast_sincos_error_bound + 0x1p-53);

// The level of a fast value x, and whether x +- level_guard have the same one.
struct guarded_level {
    std::int32_t level;
    bool decided;
};
guarded_level code_guarded(double x);

inline constexpr std::size_t tone_segment_groups = 256;
inline constexpr std::size_t tone_block_groups = 4096;
// Bytes past the last group that a kernel may overwrite: the vector kernel
// stores 8 bytes for each 5-byte group.
inline constexpr std::size_t tone_block_slack = 8;

// The base angle of the segment that holds `group`, and its sine and cosine.
struct tone_segment_base {
    double angle;
    sin_cos value;
};
tone_segment_base tone_segment_base_of(std::size_t group, double pi);

// A kernel writes the 5 * count bytes of groups [first, first + count),
// count <= tone_block_groups, to `out` (which has tone_block_slack bytes
// more), lists in `undecided` the offsets of the groups whose guard interval
// spans two levels, and returns how many it listed. Every kernel writes the
// same bytes and lists the same groups.
using tone_kernel = std::size_t (*)(std::size_t first, std::size_t count, double pi, std::uint8_t* out,
                                    std::uint32_t* undecided);

std::size_t tone_kernel_portable(std::size_t first, std::size_t count, double pi, std::uint8_t* out,
                                 std::uint32_t* undecided);
// The AVX2 kernel where the build and the processor have it, else nullptr.
tone_kernel tone_kernel_avx2();
// The fastest kernel this processor runs.
tone_kernel tone_kernel_best();

// Writes the bytes of groups [first, first + count) to `out`, which has
// room for 5 * count + tone_block_slack bytes.
void tone_block(std::size_t first, std::size_t count, double pi, std::uint8_t* out,
                tone_kernel kernel = tone_kernel_best());
