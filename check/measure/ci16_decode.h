// Decoding runs of ci16 samples (sample_format.h's ci16_le and ci16_be):
// the portable loop, and an AVX2 kernel that widens eight values at a time
// and gives the same values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qmt3642 {

using ci16_kernel = void (*)(const std::uint8_t* bytes, std::size_t count, double* i, double* q, bool big_endian);
void decode_ci16_portable(const std::uint8_t* bytes, std::size_t count, double* i, double* q, bool big_endian);
// Samples [from, count) of the same run, as the portable kernel does them.
void decode_ci16_samples(const std::uint8_t* bytes, std::size_t from, std::size_t count, double* i, double* q,
                         bool big_endian);
// The AVX2 kernel where the build and the processor have it, else nullptr.
ci16_kernel decode_ci16_avx2();
// The fastest kernel this processor runs.
ci16_kernel decode_ci16_best();

}  // namespace qmt3642
