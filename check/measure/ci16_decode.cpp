#include "check/measure/ci16_decode.h"

namespace qmt3642 {

namespace {

double int16_value(std::uint8_t low, std::uint8_t high)
{
    // The cast to int16_t brings in the sign: low 0xFE and high 0xFF make 0xFFFE, which becomes
    // -2.0.
    return static_cast<double>(static_cast<std::int16_t>(static_cast<std::uint16_t>(high << 8 | low)));
}

}  // namespace

void decode_ci16_samples(const std::uint8_t* bytes, std::size_t from, std::size_t count, double* i, double* q,
                         bool big_endian)
{
    const std::size_t low = big_endian ? 1 : 0;
    const std::size_t high = 1 - low;
    for (std::size_t n = from; n < count; ++n) {
        const std::uint8_t* sample = bytes + 4 * n;
        i[n] = int16_value(sample[low], sample[high]);
        q[n] = int16_value(sample[2 + low], sample[2 + high]);
    }
}

void decode_ci16_portable(const std::uint8_t* bytes, std::size_t count, double* i, double* q, bool big_endian)
{
    decode_ci16_samples(bytes, 0, count, i, q, big_endian);
}

std::span<const kernel_variant<ci16_kernel>> decode_ci16_variants()
{
    static constexpr kernel_variant<ci16_kernel> variants[] = {
#if defined(VECTOR_KERNELS)
        {kernel_level::avx2, cpu_avx2, decode_ci16_avx2},
#endif
        {kernel_level::portable, 0, decode_ci16_portable},
    };
    return variants;
}

ci16_kernel decode_ci16_best()
{
    static const ci16_kernel best = pick_kernel(decode_ci16_variants()).kernel;
    return best;
}

}  // namespace qmt3642
