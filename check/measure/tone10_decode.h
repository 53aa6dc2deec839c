// Decoding runs of tone-file groups (sample_format.h's tone10) into values:
// the portable loop, and an AVX2 kernel that takes four groups at a time and
// gives the same values and the same count of groups whose pairs differ.
#pragma once

#include "check/measure/sample_format.h"
#include "kernels/kernel_dispatch.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qmt3642 {

// A code's value, level - 511, for each of the 1024 codes.
extern const std::array<double, 1024> tone10_code_values;

// Decodes groups [0, count) of `bytes` (5 each) into i[] and q[], counting
// the groups whose second pair differs in `tally` (samples is the index of
// group 0; it is not advanced).
using tone10_kernel = void (*)(const std::uint8_t* bytes, std::size_t count, double* i, double* q,
                               decode_tally& tally);
void decode_tone10_portable(const std::uint8_t* bytes, std::size_t count, double* i, double* q,
                            decode_tally& tally);
// Groups [from, count) of the same run, as the portable kernel does them.
void decode_tone10_groups(const std::uint8_t* bytes, std::size_t from, std::size_t count, double* i, double* q,
                          decode_tally& tally);
// The AVX2 kernel, in a build with the vector kernels;
// decode_tone10_variants says which the build has and what each needs.
void decode_tone10_avx2(const std::uint8_t* bytes, std::size_t count, double* i, double* q,
                        decode_tally& tally);
// The kernels this build has, fastest first, the portable one last.
std::span<const kernel_variant<tone10_kernel>> decode_tone10_variants();
// The kernel that runs: the fastest that the level in force allows and
// the processor runs (kernels/kernel_dispatch.h).
tone10_kernel decode_tone10_best();

}  // namespace qmt3642
