// The complex tone of the tone file. Group g (g = 0 .. 49,999,999) is taken
// at sample index i = 2g, at the angle
//     angle = (i * pi) * 3.3e-05        (double; i * pi first)
// and carries I = code of cos(angle) and Q = code of sin(angle), packed as
// four 10-bit fields I, Q, I, Q, most significant bit first, in 5 bytes:
//     byte 0: I9..I2   byte 1: I1 I0 Q9..Q4   byte 2: Q3..Q0 I9..I6
//     byte 3: I5..I0 Q9 Q8   byte 4: Q7..Q0
// The phase advances 3.3e-05 of a cycle per group: about 30,303 groups a
// cycle, 1,650 cycles in the file, cosine leading sine.
#pragma once

#include "tone/sample_code.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace qmt3642 {

inline constexpr const char* iq_tone_banner = "Generating test file for the QMT-3642\n";
inline constexpr std::int32_t iq_tone_index_end = 100'000'000;  // 0x5F5E100
inline constexpr std::int32_t iq_tone_index_step = 2;
inline constexpr std::size_t iq_tone_group_count = iq_tone_index_end / iq_tone_index_step;
inline constexpr std::size_t iq_group_size = 5;
inline constexpr std::size_t iq_tone_file_length = iq_tone_group_count * iq_group_size;
inline constexpr double iq_tone_phase_step = 3.3e-05;

using iq_group = std::array<std::uint8_t, iq_group_size>;

// pi as the program computes it: 4 * atan2(1, 1), the double nearest pi.
inline double iq_tone_pi()
{
    return 4.0 * std::atan2(1.0, 1.0);
}

inline double iq_tone_angle(std::int32_t index, double pi)
{
    return (static_cast<double>(index) * pi) * iq_tone_phase_step;
}

// The five bytes of a group that carries (i_code, q_code) twice.
inline iq_group pack_iq_group(std::uint16_t i_code, std::uint16_t q_code)
{
    const std::uint64_t i10 = i_code & 0x3FFU;
    const std::uint64_t q10 = q_code & 0x3FFU;
    const std::uint64_t bits = i10 << 30 | q10 << 20 | i10 << 10 | q10;
    return {static_cast<std::uint8_t>(bits >> 32), static_cast<std::uint8_t>(bits >> 24),
            static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 8),
            static_cast<std::uint8_t>(bits)};
}

// The inverse of the packing, for readers of the file: a group's five bytes
// as one 40-bit number (first bit most significant), and the levels its
// four codes carry (the reversal table is its own inverse: it turns a code
// back into its level).
struct iq_group_levels {
    int i1, q1, i2, q2;  // the pair, and its second copy
};

inline std::uint64_t iq_group_bits(const std::uint8_t* group)
{
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < iq_group_size; ++k) {
        bits = bits << 8 | group[k];
    }
    return bits;
}

inline iq_group_levels iq_group_levels_of(std::uint64_t bits)
{
    const auto level = [bits](int shift) { return static_cast<int>(bitrev10_table[bits >> shift & 0x3FF]); };
    return {level(30), level(20), level(10), level(0)};
}

// Group g, evaluated directly with the standard library's sine and cosine.
inline iq_group iq_tone_group(std::size_t group, double pi)
{
    const double angle = iq_tone_angle(static_cast<std::int32_t>(group) * iq_tone_index_step, pi);
    return pack_iq_group(sample_code10(std::cos(angle)), sample_code10(std::sin(angle)));
}

}  // namespace qmt3642
