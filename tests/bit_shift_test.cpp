#include "check/tone_capture/bit_shift.h"

#include "tests/support/test_streams.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qmt3642 {

namespace {

// The AVX2 kernel where the build and the processor have it, else nullptr.
bit_shifter avx2_shifter()
{
    return kernel_at(shift_bits_variants(), kernel_level::avx2);
}

std::vector<std::uint8_t> shifted_bytewise(const std::vector<std::uint8_t>& in, std::size_t size, unsigned shift)
{
    std::vector<std::uint8_t> out(size);
    for (std::size_t n = 0; n < size; ++n) {
        out[n] = static_cast<std::uint8_t>(in[n] << shift | in[n + 1] >> (8 - shift));
    }
    return out;
}

std::vector<std::uint8_t> shifted(bit_shifter shifter, const std::vector<std::uint8_t>& in, std::size_t size,
                                  unsigned shift)
{
    std::vector<std::uint8_t> out(size);
    shifter(in.data(), size, shift, out.data());
    return out;
}

// Every shift, every size up to a few vectors and a tone block's bytes, from
// bytes with every bit pattern: as the definition, byte by byte, gives them.
TEST(BitShift, EveryShifterGivesTheBytewiseBytes)
{
    const std::vector<std::uint8_t> in = seeded_bytes(20'481, 5);
    std::vector<bit_shifter> shifters = {shift_bits_portable, shift_bits_best()};
    if (avx2_shifter() != nullptr) {
        shifters.push_back(avx2_shifter());
    }
    std::vector<std::size_t> sizes = {20'480, 20'479};
    for (std::size_t size = 0; size <= 100; ++size) {
        sizes.push_back(size);
    }
    for (const bit_shifter shifter : shifters) {
        for (unsigned shift = 1; shift < 8; ++shift) {
            for (const std::size_t size : sizes) {
                ASSERT_EQ(shifted(shifter, in, size, shift), shifted_bytewise(in, size, shift))
                    << "shift " << shift << ", " << size << " bytes";
            }
        }
    }
}

}  // namespace

}  // namespace qmt3642
