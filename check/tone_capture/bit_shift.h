// Re-aligning a bit stream read at a bit offset into whole bytes: the `size`
// bytes that start `shift` bits (1 to 7) into in[0], that is
//     out[n] = in[n] << shift | in[n + 1] >> (8 - shift),
// which reads in[size]. A tone capture is mostly read at some bit offset,
// and every byte of it comes through here: the portable shifter moves 64
// bits at a time, the AVX2 one 256, with the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qmt3642 {

using bit_shifter = void (*)(const std::uint8_t* in, std::size_t size, unsigned shift, std::uint8_t* out);

void shift_bits_portable(const std::uint8_t* in, std::size_t size, unsigned shift, std::uint8_t* out);
// The AVX2 shifter where the build and the processor have it, else nullptr.
bit_shifter shift_bits_avx2();
// The fastest shifter this processor runs.
bit_shifter shift_bits_best();

}  // namespace qmt3642
