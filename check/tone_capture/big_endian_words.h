// Eight bytes of a bit stream as one 64-bit number, the first byte most
// significant, and back, on any processor: the stream's first bit is then
// the number's top bit, so a stream is shifted and compared 64 bits at a
// time. Compilers make each one load or store and a byte swap.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

inline std::uint64_t big_endian_order(std::uint64_t x)
{
    if constexpr (std::endian::native == std::endian::little) {
        x = (x >> 8 & 0x00FF00FF00FF00FFU) | (x & 0x00FF00FF00FF00FFU) << 8;
        x = (x >> 16 & 0x0000FFFF0000FFFFU) | (x & 0x0000FFFF0000FFFFU) << 16;
        x = x >> 32 | x << 32;
    }
    return x;
}

inline std::uint64_t load_be64(const std::uint8_t* p)
{
    std::uint64_t x = 0;
    std::memcpy(&x, p, sizeof x);
    return big_endian_order(x);
}

inline void store_be64(std::uint8_t* p, std::uint64_t x)
{
    x = big_endian_order(x);
    std::memcpy(p, &x, sizeof x);
}
