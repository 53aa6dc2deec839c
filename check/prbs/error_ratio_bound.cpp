#include "check/prbs/error_ratio_bound.h"

#include <algorithm>
#include <cmath>

namespace qmt3642 {

namespace {

constexpr double percent_95 = 95;
constexpr double z_95 = 1.6448536269514722;  // the standard normal's 95 % quantile
constexpr std::uint64_t exact_counts = 100'000;
constexpr double precision = 1e-15;
constexpr int max_terms = 1'000'000;
constexpr double tiny = 1e-300;

// log(x^a e^-x / Gamma(a)) for a whole a >= 1.
double log_prefactor(double a, double x)
{
    if (a < 10) {
        double factorial = 1;  // (a - 1)!, exact in a double
        for (double f = 2; f < a; ++f) {
            factorial *= f;
        }
        return a * std::log(x) - x - std::log(factorial);
    }
    // With ln Gamma(a) from Stirling's series, a ln x - x - ln Gamma(a) is
    // a (ln(1 + d) - d) + ln(a / 2 pi) / 2 - (1/12a - 1/360a^3 + ...),
    // d = (x - a) / a: no large terms left to cancel.
    const double d = (x - a) / a;
    const double a2 = a * a;
    const double series = (1.0 / 12 - (1.0 / 360 - (1.0 / 1260 - 1.0 / (1680 * a2)) / a2) / a2) / a;
    const double two_pi = 6.283185307179586;
    return a * (std::log1p(d) - d) + 0.5 * std::log(a / two_pi) - series;
}

// Q(a, x), the regularised upper incomplete gamma function: P(X < a) for a
// Poisson X of mean x, that is P(X <= k) for a = k + 1.
double upper_gamma(double a, double x)
{
    if (x <= 0) {
        return 1;
    }
    const double prefactor = std::exp(log_prefactor(a, x));
    if (x < a + 1) {
        // 1 - P(a, x), P from its series.
        double term = 1 / a;
        double sum = term;
        for (int n = 1; n < max_terms && term > sum * precision; ++n) {
            term *= x / (a + n);
            sum += term;
        }
        return 1 - sum * prefactor;
    }
    // Its continued fraction, by the modified Lentz method.
    double b = x + 1 - a;
    double c = 1 / tiny;
    double d = 1 / b;
    double h = d;
    for (int n = 1; n < max_terms; ++n) {
        const double an = -n * (n - a);
        b += 2;
        d = an * d + b;
        d = std::fabs(d) < tiny ? tiny : d;
        c = b + an / c;
        c = std::fabs(c) < tiny ? tiny : c;
        d = 1 / d;
        const double step = d * c;
        h *= step;
        if (std::fabs(step - 1) < precision) {
            break;
        }
    }
    return prefactor * h;
}

// The standard normal's quantile where its upper tail is `tail` (up to
// 0.5): P(Z > z) = erfc(z / sqrt 2) / 2 falls with z, so bisect it.
double normal_quantile(double tail)
{
    if (tail == 0.05) {
        return z_95;
    }
    double low = 0, high = 40;
    while (high - low > 1e-15 * high) {
        const double middle = (low + high) / 2;
        if (0.5 * std::erfc(middle / std::sqrt(2.0)) > tail) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return (low + high) / 2;
}

}  // namespace

double poisson_upper_mean(std::uint64_t count, double percent)
{
    const double tail = (100 - percent) / 100;  // 0.05 exactly at 95 %
    const double k = static_cast<double>(count);
    if (count > exact_counts) {
        const double dof = 2 * k + 2;
        const double root = 1 - 2 / (9 * dof) + normal_quantile(tail) * std::sqrt(2 / (9 * dof));
        return dof * root * root * root / 2;
    }
    // P(X <= k; m) falls from 1 at m = k... to below the tail well before
    // the bracket's top: bisect.
    double low = k;
    double high = k + 4 + 3 * std::sqrt(k + 1);
    while (upper_gamma(k + 1, high) > tail) {
        high *= 2;
    }
    while (high - low > 1e-12 * high) {
        const double middle = (low + high) / 2;
        if (upper_gamma(k + 1, middle) > tail) {
            low = middle;
        } else {
            high = middle;
        }
    }
    return (low + high) / 2;
}

double poisson_upper_mean_95(std::uint64_t count)
{
    return poisson_upper_mean(count, percent_95);
}

double error_ratio_upper_bound(std::uint64_t errors, std::uint64_t bits, double percent)
{
    return poisson_upper_mean(errors, percent) / static_cast<double>(bits);
}

double error_ratio_upper_bound_95(std::uint64_t errors, std::uint64_t bits)
{
    return error_ratio_upper_bound(errors, bits, percent_95);
}

std::uint64_t bits_needed(std::uint64_t errors, double ratio, double percent)
{
    const double mean = poisson_upper_mean(errors, percent);
    const double most = 0x1p63;
    if (!(ratio > 0) || mean / ratio >= most) {
        return 0;
    }
    // The ceiling, then a step either way: the bound is judged as the
    // report computes it, mean / bits, in doubles.
    auto bits = static_cast<std::uint64_t>(std::ceil(mean / ratio));
    bits = std::max<std::uint64_t>(bits, 1);
    while (bits > 1 && mean / static_cast<double>(bits - 1) <= ratio) {
        --bits;
    }
    while (mean / static_cast<double>(bits) > ratio) {
        ++bits;
    }
    return bits;
}

}  // namespace qmt3642
