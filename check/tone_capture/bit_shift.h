// Re-aligning a bit stream read at a bit offset into whole bytes: the `size`
// bytes that start `shift` bits (1 to 7) into in[0], that is
//     out[n] = in[n] << shift | in[n + 1] >> (8 - shift),
// which reads in[size]. A tone capture is mostly read at some bit offset,
// and every byte of it comes through here: the portable shifter is a byte
// loop compilers vectorise (16 bytes at a time with SSE2), the AVX2 one
// moves 256 bits at a time, with the same bytes.
#pragma once

#include "kernels/kernel_dispatch.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace qmt3642 {

using bit_shifter = void (*)(const std::uint8_t* in, std::size_t size, unsigned shift, std::uint8_t* out);

void shift_bits_portable(const std::uint8_t* in, std::size_t size, unsigned shift, std::uint8_t* out);
// The AVX2 kernel, in a build with the vector kernels;
// shift_bits_variants says which the build has and what each needs.
void shift_bits_avx2(const std::uint8_t* in, std::size_t size, unsigned shift, std::uint8_t* out);
// The kernels this build has, fastest first, the portable one last.
std::span<const kernel_variant<bit_shifter>> shift_bits_variants();
// The kernel that runs: the fastest that the level in force allows and
// the processor runs (kernels/kernel_dispatch.h).
bit_shifter shift_bits_best();

}  // namespace qmt3642
