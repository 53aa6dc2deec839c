// Decoding runs of ci16 samples (sample_format.h's ci16_le and ci16_be):
// the portable loop, and an AVX2 kernel that widens eight values at a time
// and gives the same values.
#pragma once

#include "kernels/kernel_dispatch.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace qmt3642 {

using ci16_kernel = void (*)(const std::uint8_t* bytes, std::size_t count, double* i, double* q, bool big_endian);
void decode_ci16_portable(const std::uint8_t* bytes, std::size_t count, double* i, double* q, bool big_endian);
// Samples [from, count) of the same run, as the portable kernel does them.
void decode_ci16_samples(const std::uint8_t* bytes, std::size_t from, std::size_t count, double* i, double* q,
                         bool big_endian);
// The AVX2 kernel, in a build with the vector kernels;
// decode_ci16_variants says which the build has and what each needs.
void decode_ci16_avx2(const std::uint8_t* bytes, std::size_t count, double* i, double* q, bool big_endian);
// The kernels this build has, fastest first, the portable one last.
std::span<const kernel_variant<ci16_kernel>> decode_ci16_variants();
// The kernel that runs: the fastest that the level in force allows and
// the processor runs (kernels/kernel_dispatch.h).
ci16_kernel decode_ci16_best();

}  // namespace qmt3642
