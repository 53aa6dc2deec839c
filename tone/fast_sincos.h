// Sine and cosine of a double angle in [0, 8192 * pi/2), the tone file's
// range (its largest angle is about 10,367 rad), with an absolute error of at
// most fast_sincos_error_bound for each. The angle is reduced by
// k = nearest(angle * 2/pi) in two Cody-Waite steps, r = (angle - k*p1) - k*p2,
// where p1 holds the first 33 bits of pi/2 so that k*p1 and the first
// subtraction are exact; sin and cos of r in [-pi/4, pi/4] are minimax
// polynomials of degree 13 and 14 (the coefficients of fdlibm's kernels,
// evaluated by Estrin's scheme); k mod 4 picks the quadrant. Every step is
// one rounded double operation in a fixed order, so every platform with
// IEEE double gives the same bits.
#pragma once

#include <bit>
#include <cstdint>

namespace qmt3642 {

namespace fast_sincos_constants {
inline constexpr double two_over_pi = 6.36619772367581382433e-01;
inline constexpr double pio2_hi = 1.57079632673412561417e+00;  // 33 bits of pi/2
inline constexpr double pio2_lo = 6.07710050650619224932e-11;  // pi/2 - pio2_hi
// Adding 1.5 * 2^52 rounds a value below 2^51 to a whole number, which then
// sits in the low bits of the sum's representation.
inline constexpr double round_magic = 6755399441055744.0;

inline constexpr double s1 = -1.66666666666666324348e-01;
inline constexpr double s2 = 8.33333333332248946124e-03;
inline constexpr double s3 = -1.98412698298579493134e-04;
inline constexpr double s4 = 2.75573137070700676789e-06;
inline constexpr double s5 = -2.50507602534068634195e-08;
inline constexpr double s6 = 1.58969099521155010221e-10;

inline constexpr double c1 = 4.16666666666666019037e-02;
inline constexpr double c2 = -1.38888888888741095749e-03;
inline constexpr double c3 = 2.48015872894767294178e-05;
inline constexpr double c4 = -2.75573143513906633035e-07;
inline constexpr double c5 = 2.08757232129817482790e-09;
inline constexpr double c6 = -1.13596475577881948265e-11;
}  // namespace fast_sincos_constants


// The stated bound on |fast - exact| for both results over the tone's
// angles. A test measures the error at every angle the tone file uses
// against a long double evaluation.
inline constexpr double fast_sincos_error_bound = 1e-15;

struct sin_cos {
    double sin;
    double cos;
};

inline sin_cos fast_sincos(double angle)
{
    using namespace fast_sincos_constants;
    const double shifted = angle * two_over_pi + round_magic;
    const double k = shifted - round_magic;
    const double r = (angle - k * pio2_hi) - k * pio2_lo;
    const double z = r * r;
    const double z2 = z * z;
    const double z4 = z2 * z2;
    // Estrin's scheme: the same polynomial as Horner's, in a shorter chain.
    const double sin_poly = ((s1 + z * s2) + z2 * (s3 + z * s4)) + z4 * (s5 + z * s6);
    const double cos_poly = ((c1 + z * c2) + z2 * (c3 + z * c4)) + z4 * (c5 + z * c6);
    const double s = r + (r * z) * sin_poly;
    const double c = (1.0 - 0.5 * z) + z2 * cos_poly;

    const std::uint64_t quadrant = std::bit_cast<std::uint64_t>(shifted);
    const bool odd = (quadrant & 1U) != 0;
    const double sin_abs = odd ? c : s;
    const double cos_abs = odd ? s : c;
    const std::uint64_t sin_sign = (quadrant & 2U) << 62;
    const std::uint64_t cos_sign = ((quadrant + 1) & 2U) << 62;
    return {std::bit_cast<double>(std::bit_cast<std::uint64_t>(sin_abs) ^ sin_sign),
            std::bit_cast<double>(std::bit_cast<std::uint64_t>(cos_abs) ^ cos_sign)};
}

}  // namespace qmt3642
