// Byte streams 64 bits at a time: eight bytes as one number, the first byte
// most significant, and back, on any processor (the stream's first bit is
// then the number's top bit, so a stream is shifted by a number of bits in
// whole words); and where two streams first differ. Compilers make each
// load or store one, with a byte swap.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qmt3642 {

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

// The first byte from `from` on where a and b differ, or `size`: eight at a
// time, since streams that differ at all mostly differ in few places (and
// the first byte alone first, for streams that differ in most).
inline std::size_t first_difference(const std::uint8_t* a, const std::uint8_t* b, std::size_t from, std::size_t size)
{
    if (from < size && a[from] != b[from]) {
        return from;
    }
    std::size_t n = from;
    for (; n + 8 <= size; n += 8) {
        const std::uint64_t differ = load_be64(a + n) ^ load_be64(b + n);
        if (differ != 0) {
            return n + static_cast<std::size_t>(std::countl_zero(differ)) / 8;
        }
    }
    while (n < size && a[n] == b[n]) {
        ++n;
    }
    return n;
}

}  // namespace qmt3642
