/*
 * Builds a one-line report of the kernel each family runs: each variant list goes through
 * pick_kernel, and the name of the level picked is joined on after the family's name.
 */
#include "check/kernels_chosen.h"

#include "check/measure/ci16_decode.h"
#include "check/measure/tone10_decode.h"
#include "check/measure/tone_sums_kernel.h"
#include "check/prbs/prbs_clean_words.h"
#include "check/prbs/prbs_row_screen.h"
#include "check/tone_capture/bit_shift.h"
#include "kernels/kernel_dispatch.h"

namespace qmt3642 {

namespace {

template <class Kernel>
std::string chosen(const char* family, std::span<const kernel_variant<Kernel>> variants)
{
    // This is the level of the variant picked, which can be below the level in force: a family
    // without an AVX-512 kernel reports avx2 under "kernels at avx512".
    return std::string(family) + " " + kernel_level_name(pick_kernel(variants).level);
}

}  // namespace

std::string kernels_chosen()
{
    return std::string("kernels at ") + kernel_level_name(kernel_level_in_force()) + ": " +
           chosen("prbs_row_screen", prbs_row_screen_variants()) + ", " +
           chosen("prbs_clean_words", prbs_clean_words_variants()) + ", " +
           chosen("shift_bits", shift_bits_variants()) + ", " + chosen("decode_tone10", decode_tone10_variants()) +
           ", " + chosen("decode_ci16", decode_ci16_variants()) + ", " + chosen("tone_sums", tone_sums_variants());
}

}  // namespace qmt3642
