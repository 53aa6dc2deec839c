/*
 * Steps an 11-stage shift register through one period to fill a table of bits, then packs that
 * table, read round and round, into a block of bytes under a bit map.
 */
#include "prbs11/prbs11.h"

namespace qmt3642 {

namespace {
constexpr std::size_t stage_count = 11;
constexpr std::size_t tap = 8;        // stage 9, counted from 1
constexpr std::size_t last = 10;      // stage 11, the output
}  // namespace

prbs11_table prbs11_build_sequence()
{
    std::array<std::uint8_t, stage_count> stage{};
    prbs11_table sequence{};
    for (std::uint8_t& entry : sequence) {
        entry = stage[last];
        const auto feedback = static_cast<std::uint8_t>((stage[tap] ^ stage[last] ^ 1U) & 1U);
        // Goes from the last stage down, so that each stage takes its neighbour's bit before that
        // bit is overwritten.
        for (std::size_t k = last; k > 0; --k) {
            stage[k] = stage[k - 1];
        }
        stage[0] = feedback;
    }
    return sequence;
}

prbs11_block prbs11_byte_block(const prbs11_table& sequence, const prbs11_bit_map& map)
{
    prbs11_block block{};
    std::uint16_t position = 0;
    for (std::uint8_t& byte : block) {
        byte = prbs11_next_byte(sequence, position, map);
    }
    return block;
}

}  // namespace qmt3642
