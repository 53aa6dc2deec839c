#include "check/prbs/prbs_position.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace qmt3642 {

namespace {

constexpr std::uint64_t max_baby_steps = 1U << 14;

// Arithmetic modulo the characteristic polynomial g of the recurrence
// s[i] = XOR of s[i-t] over its lags t: g(x) = x^n + the sum of x^(n-t)
// (x^n + x^(n-k) + 1 for s[i] = s[i-k] XOR s[i-n]), degree n <= 31.
class field {
public:
    explicit field(const prbs_recurrence& r) : degree_(r.degree), g_(std::uint64_t{1} << r.degree)
    {
        for (unsigned t = 1; t <= r.degree; ++t) {
            if ((r.lags >> t & 1U) != 0) {
                g_ |= std::uint64_t{1} << (r.degree - t);
            }
        }
    }

    std::uint64_t multiply(std::uint64_t a, std::uint64_t b) const
    {
        std::uint64_t product = 0;
        for (unsigned bit = 0; bit < degree_; ++bit) {
            if ((b >> bit & 1U) != 0) {
                product ^= a << bit;
            }
        }
        for (unsigned bit = 2 * degree_ - 2; bit >= degree_; --bit) {
            if ((product >> bit & 1U) != 0) {
                product ^= g_ << (bit - degree_);
            }
        }
        return product;
    }

    std::uint64_t power(std::uint64_t base, std::uint64_t exponent) const
    {
        std::uint64_t result = 1;
        for (; exponent != 0; exponent >>= 1) {
            if ((exponent & 1U) != 0) {
                result = multiply(result, base);
            }
            base = multiply(base, base);
        }
        return result;
    }

private:
    unsigned degree_;
    std::uint64_t g_;
};

// The coefficients c (bit j for x^j) with XOR of c_j * window_j = target,
// window_j being the n bits from position j on: as x^j stands for position
// j, the polynomial c stands for the position of `target`.
std::uint64_t as_polynomial(const prbs_recurrence& r, std::uint32_t target)
{
    const unsigned n = r.degree;
    // The pattern's first 2n - 1 bits: n ones, then the recurrence.
    std::vector<std::uint8_t> bits(2 * n - 1, 1);
    for (std::size_t i = n; i < bits.size(); ++i) {
        std::uint8_t bit = 0;
        for (unsigned t = 1; t <= n; ++t) {
            if ((r.lags >> t & 1U) != 0) {
                bit ^= bits[i - t];
            }
        }
        bits[i] = bit;
    }
    // Gaussian elimination, each pivot keeping the combination it stands for.
    std::array<std::pair<std::uint32_t, std::uint64_t>, prbs_max_degree> pivots{};
    const auto reduce = [&](std::uint32_t& vector, std::uint64_t& combination) {
        for (unsigned bit = n; bit-- > 0;) {
            if ((vector >> bit & 1U) != 0 && pivots[bit].first != 0) {
                vector ^= pivots[bit].first;
                combination ^= pivots[bit].second;
            }
        }
    };
    for (unsigned j = 0; j < n; ++j) {
        std::uint32_t window = 0;
        for (unsigned t = 0; t < n; ++t) {
            window = window << 1 | bits[j + t];
        }
        std::uint64_t combination = std::uint64_t{1} << j;
        reduce(window, combination);
        // The windows are independent: x^0 ... x^(n-1) are a basis.
        for (unsigned bit = n; bit-- > 0;) {
            if ((window >> bit & 1U) != 0) {
                pivots[bit] = {window, combination};
                break;
            }
        }
    }
    std::uint64_t combination = 0;
    reduce(target, combination);
    return combination;
}

}  // namespace

std::uint64_t prbs_position(const prbs_pattern& pattern, bool reversed, std::uint32_t window)
{
    return *prbs_position(prbs_recurrence_of(pattern, reversed), window);
}

std::optional<std::uint64_t> prbs_position(const prbs_recurrence& recurrence, std::uint64_t window)
{
    if (recurrence.degree > prbs_max_degree) {
        return std::nullopt;
    }
    const field f(recurrence);
    const std::uint64_t order = (std::uint64_t{1} << recurrence.degree) - 1;
    const std::uint64_t y = as_polynomial(recurrence, static_cast<std::uint32_t>(window));

    // At most max_baby_steps: an index on every target, 32-bit ones too.
    std::size_t steps = 1;
    while (std::uint64_t{steps} * steps < order && steps < max_baby_steps) {
        ++steps;
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> baby(steps);  // x^r, r
    std::uint64_t power = 1;
    for (std::size_t r = 0; r < steps; ++r) {
        baby[r] = {power, r};
        power = f.multiply(power, 2);  // times x
    }
    std::sort(baby.begin(), baby.end());
    const std::uint64_t giant = f.power(2, order - steps);  // x^-steps
    std::uint64_t gamma = y;
    for (std::uint64_t q = 0; q * steps < order + steps; ++q) {
        const auto found = std::lower_bound(baby.begin(), baby.end(), std::pair{gamma, std::uint64_t{0}});
        if (found != baby.end() && found->first == gamma) {
            return (q * steps + found->second) % order;
        }
        gamma = f.multiply(gamma, giant);
    }
    return 0;  // not reached: x generates every non-zero element
}

}  // namespace qmt3642
