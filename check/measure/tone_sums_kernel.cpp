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
        out[b] = portable_sums(i + b * tone_fit_block, q + b * tone_fit_block, cos, sin, tone_fit_block);
    }
}

}  // namespace

const tone_sums_kernel tone_sums_portable{portable_sums<double>, portable_sums<float>, portable_blocks};

const tone_sums_kernel& tone_sums_best()
{
    static const tone_sums_kernel& best = tone_sums_avx2() != nullptr ? *tone_sums_avx2() : tone_sums_portable;
    return best;
}

}  // namespace qmt3642
