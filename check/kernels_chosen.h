// The variant that runs in each family of vector kernels, in one line, as
// test_file_check --version gives it:
//     kernels at avx512: prbs_row_screen avx512, prbs_clean_words avx2, ...
#pragma once

#include <string>

namespace qmt3642 {

// Throws kernel_level_refused when QMT3642_KERNELS is refused.
std::string kernels_chosen();

}  // namespace qmt3642
