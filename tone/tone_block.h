// Runs of consecutive tone groups, computed fast and byte for byte equal to
// iq_tone_group (the standard library's sine and cosine at each group's own
// angle), by kernels chosen at run time. A kernel evaluates tone_value
// (tone/tone_value.h) for a run of groups and codes each value at both ends
// of the guard interval; a group whose interval spans two levels is
// undecided, and tone_block computes it with iq_tone_group itself.
#pragma once

#include "kernels/kernel_dispatch.h"
#include "tone/tone_value.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace qmt3642 {

inline constexpr std::size_t tone_block_groups = 4096;
// Bytes past the last group that a kernel may overwrite: the vector kernel
// stores 16 bytes for each pair of groups, 10 bytes.
inline constexpr std::size_t tone_block_slack = 8;

// A kernel writes the 5 * count bytes of groups [first, first + count),
// count <= tone_block_groups, to `out` (which has tone_block_slack bytes
// more), lists in `undecided` the offsets of the groups whose guard interval
// spans two levels, and returns how many it listed. Every kernel writes the
// same bytes and lists the same groups.
using tone_kernel = std::size_t (*)(const tone_context& tone, std::size_t first, std::size_t count,
                                    std::uint8_t* out, std::uint32_t* undecided);

std::size_t tone_kernel_portable(const tone_context& tone, std::size_t first, std::size_t count, std::uint8_t* out,
                                 std::uint32_t* undecided);
// The AVX-512 kernel (with byte operations and byte permutes) and the AVX2
// one, in a build with the vector kernels; tone_kernel_variants says which
// the build has and what each needs.
std::size_t tone_kernel_avx512(const tone_context& tone, std::size_t first, std::size_t count, std::uint8_t* out,
                               std::uint32_t* undecided);
std::size_t tone_kernel_avx2(const tone_context& tone, std::size_t first, std::size_t count, std::uint8_t* out,
                             std::uint32_t* undecided);
// The kernels this build has, fastest first, the portable one last.
std::span<const kernel_variant<tone_kernel>> tone_kernel_variants();
// The kernel that runs: the fastest that the level in force allows and
// the processor runs (kernels/kernel_dispatch.h).
tone_kernel tone_kernel_best();

// Writes the bytes of groups [first, first + count), any count, to `out`,
// which has room for 5 * count + tone_block_slack bytes.
void tone_block(const tone_context& tone, std::size_t first, std::size_t count, std::uint8_t* out,
                tone_kernel kernel = tone_kernel_best());

}  // namespace qmt3642
