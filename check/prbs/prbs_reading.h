// Reading a layout's stream: 8 bytes from the start of a word as 64 bits in
// the layout's reading order (first bit in bit 63), and one visitor that
// turns a layout known only at run time into the word size and bit order
// the loops are compiled for.
#pragma once

#include "check/prbs/prbs_patterns.h"
#include "check/core/stream_history.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace qmt3642 {

// The 8 bytes at p, the first in the most significant place, on any
// processor (compilers make one load and a byte swap of it).
inline std::uint64_t prbs_load_be64(const std::uint8_t* p)
{
    std::uint64_t x;
    std::memcpy(&x, p, sizeof x);
    if constexpr (std::endian::native == std::endian::little) {
        x = (x >> 8 & 0x00FF00FF00FF00FFU) | (x & 0x00FF00FF00FF00FFU) << 8;
        x = (x >> 16 & 0x0000FFFF0000FFFFU) | (x & 0x0000FFFF0000FFFFU) << 16;
        x = x >> 32 | x << 32;
    }
    return x;
}

// 8 bytes of a layout's stream, read from the start of a word (as
// prbs_load_be64 gives them), as 64 bits in reading order.
template <unsigned word_bytes, prbs_bit_order bits>
std::uint64_t prbs_reading_word(std::uint64_t x)
{
    if constexpr (word_bytes >= 2) {
        x = (x >> 8 & 0x00FF00FF00FF00FFU) | (x & 0x00FF00FF00FF00FFU) << 8;
    }
    if constexpr (word_bytes == 4) {
        x = (x >> 16 & 0x0000FFFF0000FFFFU) | (x & 0x0000FFFF0000FFFFU) << 16;
    }
    if constexpr (bits != prbs_bit_order::msb_first) {
        x = (x >> 1 & 0x5555555555555555U) | (x & 0x5555555555555555U) << 1;
    }
    if constexpr (bits == prbs_bit_order::lsb_first) {
        x = (x >> 2 & 0x3333333333333333U) | (x & 0x3333333333333333U) << 2;
        x = (x >> 4 & 0x0F0F0F0F0F0F0F0FU) | (x & 0x0F0F0F0F0F0F0F0FU) << 4;
    }
    return x;
}

// A layout's word size and bit order as compile-time constants.
template <unsigned word_bytes_, prbs_bit_order bits_>
struct prbs_layout_tag {
    static constexpr unsigned word_bytes = word_bytes_;
    static constexpr prbs_bit_order bits = bits_;
};

// visit(prbs_layout_tag<...>{}) for the layout's tag.
template <typename Visit>
decltype(auto) prbs_visit_layout(prbs_layout layout, Visit&& visit)
{
    using order = prbs_bit_order;
    switch (layout) {
    case prbs_layout::straight:
    case prbs_layout::bits_lsb:  // read as the stream they are packed into
    case prbs_layout::bits_msb:
    case prbs_layout::bits_text:
        return visit(prbs_layout_tag<1, order::msb_first>{});
    case prbs_layout::lsb_first:
        return visit(prbs_layout_tag<1, order::lsb_first>{});
    case prbs_layout::pairswap:
        return visit(prbs_layout_tag<1, order::pair_swapped>{});
    case prbs_layout::straight_le16:
        return visit(prbs_layout_tag<2, order::msb_first>{});
    case prbs_layout::lsb_first_be16:
        return visit(prbs_layout_tag<2, order::lsb_first>{});
    case prbs_layout::pairswap_le16:
        return visit(prbs_layout_tag<2, order::pair_swapped>{});
    case prbs_layout::straight_le32:
        return visit(prbs_layout_tag<4, order::msb_first>{});
    case prbs_layout::lsb_first_be32:
        return visit(prbs_layout_tag<4, order::lsb_first>{});
    case prbs_layout::pairswap_le32:
        break;
    }
    return visit(prbs_layout_tag<4, order::pair_swapped>{});
}

inline std::uint64_t prbs_reading_word(std::uint64_t x, prbs_layout layout)
{
    return prbs_visit_layout(layout, [x](auto tag) {
        return prbs_reading_word<decltype(tag)::word_bytes, decltype(tag)::bits>(x);
    });
}

// The stream's bytes held in memory: the stream's history (stream_history.h).
using prbs_window = stream_view;

inline constexpr std::uint64_t prbs_all_ones = ~std::uint64_t{0};

constexpr std::uint64_t prbs_low_bits(unsigned count)
{
    return count >= 64 ? prbs_all_ones : (std::uint64_t{1} << count) - 1;
}

}  // namespace qmt3642
