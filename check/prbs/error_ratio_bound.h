// How sure a bit error ratio is: the upper bound of the true ratio at 95 %
// confidence (or another, --confidence), one-sided, from k errors counted
// in n bits. Errors in a long
// stream come as a Poisson count, so the bound is the mean m at which k or
// fewer errors happen with probability 0.05, P(X <= k; m) = 0.05, over n:
// chi2_0.95(2k + 2) / (2n), as bench testers give it. With no error that is
// 2.996 / n (the "3 / n" rule), with one 4.744 / n, with ten 16.96 / n.
//
// Precision: up to 100,000 errors m is found by bisection on the Poisson
// sum, taken as the regularised incomplete gamma function Q(k + 1, m) (its
// series or continued fraction, its prefactor from Stirling's series so
// that nothing cancels), to a relative 1e-12, so about 1e-11 in all after the
// logarithms and exponentials; above, the Wilson-Hilferty cube-root formula
// is closer than 1.5e-10. Reports print the bound to two or three digits.
#pragma once

#include <cstdint>

namespace qmt3642 {

// The mean m for `count` events at `percent` confidence (50 to below 100:
// the tail P(X <= k; m) is 1 - percent / 100); 2.9957 for none at 95.
double poisson_upper_mean(std::uint64_t count, double percent);
double poisson_upper_mean_95(std::uint64_t count);

// m / bits; `bits` must not be 0.
double error_ratio_upper_bound(std::uint64_t errors, std::uint64_t bits, double percent);
double error_ratio_upper_bound_95(std::uint64_t errors, std::uint64_t bits);

// The fixed plan of a test: the fewest bits N in which `errors` errors or
// fewer prove the ratio at most `ratio` at `percent` confidence, that is the least N
// with error_ratio_upper_bound(errors, N, percent) <= ratio; 0 when no
// 64-bit count is enough (a ratio of 0 or nearly). About 2.9957e12 for no
// error, 1e-12 and 95 % (to the bound's precision, a few parts in 1e12).
std::uint64_t bits_needed(std::uint64_t errors, double ratio, double percent);

}  // namespace qmt3642
