/*
 * Fits a sinusoid plus a constant to real samples by least squares. fit_real_frequency goes over
 * the samples themselves and refines the frequency step by step, while fit_real needs only sums
 * already taken at a fixed frequency. Both build normal equations and hand them to solve; when it
 * reports a singular system they return what they have, an unconverged frequency or a fit of
 * zeros.
 */
#include "check/measure/real_tone.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <utility>

namespace qmt3642 {

namespace {

// Solves m x = r by Gaussian elimination with partial pivoting; false when m
// is singular.
template <std::size_t N>
bool solve(std::array<std::array<double, N>, N> m, std::array<double, N> r, std::array<double, N>& x)
{
    for (std::size_t col = 0; col < N; ++col) {
        std::size_t pivot = col;
        for (std::size_t row = col + 1; row < N; ++row) {
            if (std::abs(m[row][col]) > std::abs(m[pivot][col])) {
                pivot = row;
            }
        }
        // Written as a negation so that a NaN pivot is refused along with a zero one.
        if (!(std::abs(m[pivot][col]) > 0)) {
            return false;
        }
        std::swap(m[pivot], m[col]);
        std::swap(r[pivot], r[col]);
        for (std::size_t row = col + 1; row < N; ++row) {
            const double f = m[row][col] / m[col][col];
            for (std::size_t k = col; k < N; ++k) {
                m[row][k] -= f * m[col][k];
            }
            r[row] -= f * r[col];
        }
    }
    // Back substitution from the last row up: x[k] for k > col is already known when row col needs
    // it.
    for (std::size_t col = N; col-- > 0;) {
        double sum = r[col];
        for (std::size_t k = col + 1; k < N; ++k) {
            sum -= m[col][k] * x[k];
        }
        x[col] = sum / m[col][col];
    }
    return true;
}

// Samples between exact evaluations of the rotation e^{jwm}.
constexpr std::size_t reseed = 4096;

}  // namespace

real_frequency_fit fit_real_frequency(const float* x, std::size_t n, double omega, int iterations,
                                      double largest_step, double converged_phase)
{
    // Time counted from the record's middle, which keeps the frequency's
    // column small against the others.
    const double middle = 0.5 * static_cast<double>(n - 1);
    const double pi = std::acos(-1.0);
    real_frequency_fit fit;
    fit.omega = omega;
    for (int iteration = 0; iteration < iterations && !fit.converged; ++iteration) {
        // First the three-parameter fit at w, then the step from its residual.
        std::array<std::array<double, 3>, 3> m3{};
        std::array<double, 3> r3{};
        const auto rotate_over = [&](auto&& visit) {
            // Repeated multiplication by step gathers rounding error, so each block starts again
            // from an exact angle. With n = 10000 the blocks start at 0, 4096 and 8192, the last
            // one 1808 samples long.
            for (std::size_t first = 0; first < n; first += reseed) {
                const double t0 = static_cast<double>(first) - middle;
                std::complex<double> e = std::polar(1.0, fit.omega * t0);
                const std::complex<double> step = std::polar(1.0, fit.omega);
                const std::size_t last = std::min(n, first + reseed);
                for (std::size_t k = first; k < last; ++k) {
                    visit(k, static_cast<double>(k) - middle, e.real(), e.imag());
                    e *= step;
                }
            }
        };
        rotate_over([&](std::size_t k, double, double c, double s) {
            const std::array<double, 3> basis{c, s, 1.0};
            for (std::size_t a = 0; a < 3; ++a) {
                for (std::size_t b = 0; b < 3; ++b) {
                    m3[a][b] += basis[a] * basis[b];
                }
                r3[a] += basis[a] * static_cast<double>(x[k]);
            }
        });
        std::array<double, 3> p3{};
        // At a frequency of exactly 0 the sine column is all zeros and the system is singular; the
        // fit then ends unconverged with the frequency it had.
        if (!solve(m3, r3, p3)) {
            return fit;
        }
        std::array<std::array<double, 4>, 4> m4{};
        std::array<double, 4> r4{};
        rotate_over([&](std::size_t k, double t, double c, double s) {
            // The fourth column is the derivative of p3[0] cos wt + p3[1] sin wt with respect to
            // w, so its coefficient p4[3] is the correction to the frequency in radians per
            // sample. The other three coefficients are dropped, as the next pass fits them afresh
            // at the new frequency.
            const std::array<double, 4> basis{c, s, 1.0, t * (p3[1] * c - p3[0] * s)};
            const double residual = static_cast<double>(x[k]) - (p3[0] * c + p3[1] * s + p3[2]);
            for (std::size_t a = 0; a < 4; ++a) {
                for (std::size_t b = 0; b < 4; ++b) {
                    m4[a][b] += basis[a] * basis[b];
                }
                r4[a] += basis[a] * residual;
            }
        });
        std::array<double, 4> p4{};
        if (!solve(m4, r4, p4)) {
            return fit;
        }
        const double step = std::clamp(p4[3], -largest_step, largest_step);
        fit.omega = std::clamp(fit.omega + step, 0.0, pi);
        // A frequency change of step turns the phase by step * n over the record: 1e-9 over a
        // million samples is 0.001 radian.
        fit.converged = std::abs(step) * static_cast<double>(n) < converged_phase;
    }
    return fit;
}

double real_fit::amplitude() const
{
    return std::hypot(a, b);
}

double real_fit::phase() const
{
    // a cos wn + b sin wn = R cos(wn + phase) needs a = R cos(phase) and b = -R sin(phase), hence
    // the minus sign. A pure sine, a = 0 and b = 1, gives -pi/2.
    return std::atan2(-b, a);
}

real_fit fit_real(const tone_sums& s)
{
    const double n = static_cast<double>(s.count);
    const double cos_sum = s.e1.real(), sin_sum = s.e1.imag();
    // From cos^2 = (1 + cos 2wn) / 2, sin^2 = (1 - cos 2wn) / 2 and sin cos = sin(2wn) / 2, summed
    // over the record.
    const double cos2 = 0.5 * (n + s.e2.real()), sin2 = 0.5 * (n - s.e2.real()), cos_sin = 0.5 * s.e2.imag();
    // sum x conj(E) = sum x cos - j sum x sin, x real.
    const double x_cos = s.x_down.real(), x_sin = -s.x_down.imag(), x_sum = s.x.real();
    const std::array<std::array<double, 3>, 3> m{{{cos2, cos_sin, cos_sum}, {cos_sin, sin2, sin_sum}, {cos_sum, sin_sum, n}}};
    const std::array<double, 3> r{x_cos, x_sin, x_sum};
    std::array<double, 3> p{};
    real_fit fit;
    if (!solve(m, r, p)) {
        return fit;
    }
    fit.a = p[0];
    fit.b = p[1];
    fit.c = p[2];
    // At the least-squares solution the squared residuals sum to the sum of x^2 less p . r, so the
    // samples are not needed again. Rounding can take that difference just below zero for a clean
    // tone, hence the floor at 0.
    const double explained = p[0] * x_cos + p[1] * x_sin + p[2] * x_sum;
    fit.residual_power = std::max(0.0, s.power - explained) / n;
    return fit;
}

}  // namespace qmt3642
