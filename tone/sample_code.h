// The 10-bit sample coder of the tone file. A value x in [-1, 1] becomes an
// offset-binary level 0..1022, mid-scale 511:
//     level = trunc(x * 511 + 511.5)    (double; multiply, then add)
// which rounds 511x + 511 to the nearest whole number, halves up. The code
// carried in the file is that level with its ten bits in reverse order.
// Level 1023 is never produced, so code 1023 never occurs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qmt3642 {

inline constexpr int sample_level_max = 1022;
inline constexpr double sample_scale = 511.0;
inline constexpr double sample_offset = 511.5;

namespace detail {
constexpr std::array<std::uint16_t, 1024> make_bitrev10_table()
{
    std::array<std::uint16_t, 1024> table{};
    for (unsigned k = 0; k < table.size(); ++k) {
        unsigned reversed = 0;
        for (unsigned bit = 0; bit < 10; ++bit) {
            reversed |= ((k >> bit) & 1U) << (9 - bit);
        }
        table[k] = static_cast<std::uint16_t>(reversed);
    }
    return table;
}
}  // namespace detail

// Entry k is k with bits 0..9 reversed. Built by the compiler: constant data.
inline constexpr std::array<std::uint16_t, 1024> bitrev10_table = detail::make_bitrev10_table();

// The level of x: 0 to 1022. Values outside [-1, 1], and NaN, are held to
// the nearest end of the range, so the table index is always valid.
inline int quantize10(double x)
{
    if (!(x >= -1.0)) {
        x = -1.0;
    }
    if (!(x <= 1.0)) {
        x = 1.0;
    }
    const double v = x * sample_scale + sample_offset;
    return static_cast<int>(v);
}

// The 10-bit code of x, as carried in the tone file.
inline std::uint16_t sample_code10(double x)
{
    return bitrev10_table[static_cast<std::uint16_t>(quantize10(x))];
}

}  // namespace qmt3642
