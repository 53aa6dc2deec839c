// PRBS11: an 11-stage shift register with feedback polynomial x^11 + x^9 + 1,
// feedback inverted (XNOR of stages 9 and 11, counted from 1), output taken
// from the last stage before each shift, seed all zeros. Period 2047 bits,
// 1023 ones and 1024 zeros; the register never reaches the all-ones state.
//
// The bits are packed eight to a byte, in one of two bit maps, and the
// test file is 512 periods of eight bits, 1,048,064 bytes: 512 copies of one
// 2047-byte block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qmt3642 {

inline constexpr std::size_t prbs11_period = 2047;
inline constexpr std::size_t prbs11_file_length = 512 * prbs11_period;  // 0xFFE00
inline constexpr const char* prbs11_banner = "Generating PRBS11 test file for the QMT-3642\n";

// One period of the pattern: entry n is the n-th output bit, 0 or 1.
using prbs11_table = std::array<std::uint8_t, prbs11_period>;

// Runs the register through one period. Every call gives the same table.
prbs11_table prbs11_build_sequence();

// Bit map: entry k is the byte bit that receives the k-th sequence bit of the byte.
using prbs11_bit_map = std::array<std::uint8_t, 8>;

// First bit in the most significant bit.
inline constexpr prbs11_bit_map prbs11_straight_map = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
// The same pairs, most significant pair first, with the first bit of each
// pair in the lower bit of the pair.
inline constexpr prbs11_bit_map prbs11_pairswap_map = {0x40, 0x80, 0x10, 0x20, 0x04, 0x08, 0x01, 0x02};

// Packs the next eight table entries from `position` into one byte by `map`;
// any entry that is not 0 counts as 1. `position` advances by eight and
// wraps from 2046 to 0.
inline std::uint8_t prbs11_next_byte(const prbs11_table& sequence, std::uint16_t& position,
                                     const prbs11_bit_map& map)
{
    unsigned byte = 0;
    for (const std::uint8_t bit : map) {
        if (sequence[position] != 0) {
            byte |= bit;
        }
        position = position == prbs11_period - 1 ? std::uint16_t{0} : static_cast<std::uint16_t>(position + 1);
    }
    return static_cast<std::uint8_t>(byte);
}

// The 2047 bytes that the file repeats, in the bit order of `map`: eight
// periods of the sequence, packed byte after byte by prbs11_next_byte.
using prbs11_block = std::array<std::uint8_t, prbs11_period>;
prbs11_block prbs11_byte_block(const prbs11_table& sequence, const prbs11_bit_map& map);

}  // namespace qmt3642
