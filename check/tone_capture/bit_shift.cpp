#include "check/tone_capture/bit_shift.h"

#include "check/core/stream_words.h"

namespace qmt3642 {

namespace {

// Each 8 bytes read once, with the shift fixed when compiled.
template <unsigned shift>
void shift_words(const std::uint8_t* in, std::size_t size, std::uint8_t* out)
{
    std::size_t n = 0;
    if (size >= 15) {
        std::uint64_t word = load_be64(in);
        for (; n + 15 <= size; n += 8) {
            const std::uint64_t next = load_be64(in + n + 8);
            store_be64(out + n, word << shift | next >> (64 - shift));
            word = next;
        }
    }
    for (; n < size; ++n) {
        out[n] = static_cast<std::uint8_t>(in[n] << shift | in[n + 1] >> (8 - shift));
    }
}

}  // namespace

void shift_bits_portable(const std::uint8_t* in, std::size_t size, unsigned shift, std::uint8_t* out)
{
    switch (shift) {
    case 1: return shift_words<1>(in, size, out);
    case 2: return shift_words<2>(in, size, out);
    case 3: return shift_words<3>(in, size, out);
    case 4: return shift_words<4>(in, size, out);
    case 5: return shift_words<5>(in, size, out);
    case 6: return shift_words<6>(in, size, out);
    default: return shift_words<7>(in, size, out);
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
