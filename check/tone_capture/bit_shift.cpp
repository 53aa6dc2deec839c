#include "check/tone_capture/bit_shift.h"

#include "check/core/stream_words.h"

namespace qmt3642 {

namespace {

// Byte by byte, with the shift fixed when compiled: a loop compilers turn
// into vector shifts of 16 bytes at a time (on x86-64, SSE2's), where a
// loop over 8-byte words is held to one word a step.
template <unsigned shift>
void shift_bytes(const std::uint8_t* in, std::size_t size, std::uint8_t* out)
{
    for (std::size_t n = 0; n < size; ++n) {
        out[n] = static_cast<std::uint8_t>(in[n] << shift | in[n + 1] >> (8 - shift));
    }
}

}  // namespace

void shift_bits_portable(const std::uint8_t* in, std::size_t size, unsigned shift, std::uint8_t* out)
{
    switch (shift) {
    case 1: return shift_bytes<1>(in, size, out);
    case 2: return shift_bytes<2>(in, size, out);
    case 3: return shift_bytes<3>(in, size, out);
    case 4: return shift_bytes<4>(in, size, out);
    case 5: return shift_bytes<5>(in, size, out);
    case 6: return shift_bytes<6>(in, size, out);
    default: return shift_bytes<7>(in, size, out);
    }
}

std::span<const kernel_variant<bit_shifter>> shift_bits_variants()
{
    static constexpr kernel_variant<bit_shifter> variants[] = {
#if defined(VECTOR_KERNELS)
        {kernel_level::avx2, cpu_avx2, shift_bits_avx2},
#endif
        {kernel_level::portable, 0, shift_bits_portable},
    };
    return variants;
}

bit_shifter shift_bits_best()
{
    static const bit_shifter best = pick_kernel(shift_bits_variants()).kernel;
    return best;
}

}  // namespace qmt3642
