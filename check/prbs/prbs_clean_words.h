// The clean words of a locked PRBS capture: how many whole 8-byte words from
// a place on hold exactly the bits the register predicts from the bits
// before them. This is the loop a clean capture's tracking spends its time
// in, so it has a portable kernel and, where the processor has it, an AVX2
// one that gives the same answer.
#pragma once

#include "check/prbs/prbs_patterns.h"
#include "kernels/kernel_dispatch.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace qmt3642 {

// What is known of the stream: its layout, its recurrence
// s[i] = s[i-tap] XOR s[i-degree] (degree at most 64) and its polarity (all
// ones when complemented).
struct prbs_clean_stream {
    prbs_layout layout;
    unsigned tap, degree;
    std::uint64_t polarity;
};

struct prbs_clean_run {
    std::size_t words;   // that hold the predicted bits, from the first on
    std::uint64_t last;  // the last of them in reading order, polarity removed
};

// Of the `words` words at p, how many in a row hold the predicted bits,
// `last` being the 64 bits before the first (in reading order, newest in
// bit 0, polarity removed). Every kernel gives the same run.
using prbs_clean_kernel = prbs_clean_run (*)(const prbs_clean_stream& stream, const std::uint8_t* p,
                                             std::size_t words, std::uint64_t last);

prbs_clean_run prbs_clean_words_portable(const prbs_clean_stream& stream, const std::uint8_t* p, std::size_t words,
                                         std::uint64_t last);
// The same for a recurrence of any lags (prbs_recurrence's; the stream's
// tap unused), a pattern named with more taps than a trinomial's: the
// portable loop, a shift and XOR a lag for every word.
prbs_clean_run prbs_clean_words_lags(const prbs_clean_stream& stream, std::uint64_t lags, const std::uint8_t* p,
                                     std::size_t words, std::uint64_t last);
// The AVX2 kernel, in a build with the vector kernels;
// prbs_clean_words_variants says which the build has and what each needs.
prbs_clean_run prbs_clean_words_avx2(const prbs_clean_stream& stream, const std::uint8_t* p, std::size_t words,
                                     std::uint64_t last);
// The kernels this build has, fastest first, the portable one last.
std::span<const kernel_variant<prbs_clean_kernel>> prbs_clean_words_variants();
// The kernel that runs: the fastest that the level in force allows and
// the processor runs (kernels/kernel_dispatch.h).
prbs_clean_kernel prbs_clean_words_best();

}  // namespace qmt3642
