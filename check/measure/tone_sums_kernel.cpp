/*
 * Runs add_samples from zero for each block as the scalar kernel, and lists the build's kernels so
 * that one can be picked.
 */
#include "check/measure/tone_sums_kernel.h"

namespace qmt3642 {

namespace {

template <class T>
block_sums portable_sums(const T* i, const T* q, const double* cos, const double* sin, std::size_t count)
{
    block_sums b;
    add_samples(b, i, q, cos, sin, 0, count);
    return b;
}

void portable_blocks(const double* i, const double* q, const double* cos, const double* sin, std::size_t blocks,
                     block_sums* out)
{
    for (std::size_t b = 0; b < blocks; ++b) {
        // Samples advance by a block but cos and sin do not: block 2 starts at sample 8192 with m
        // again 0.
        out[b] = portable_sums(i + b * tone_fit_block, q + b * tone_fit_block, cos, sin, tone_fit_block);
    }
}

}  // namespace

const tone_sums_kernel tone_sums_portable{portable_sums<double>, portable_sums<float>, portable_blocks};

std::span<const kernel_variant<const tone_sums_kernel*>> tone_sums_variants()
{
    // Static because the returned span only points at the array.
    static constexpr kernel_variant<const tone_sums_kernel*> variants[] = {
#if defined(VECTOR_KERNELS)
        {kernel_level::avx2, cpu_avx2, &tone_sums_avx2},
#endif
        {kernel_level::portable, 0, &tone_sums_portable},
    };
    return variants;
}

const tone_sums_kernel& tone_sums_best()
{
    // Chosen on the first call and kept for all later ones.
    static const tone_sums_kernel& best = *pick_kernel(tone_sums_variants()).kernel;
    return best;
}

}  // namespace qmt3642
