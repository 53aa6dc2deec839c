// The screen that runs over every byte while no pattern is found: the
// first 4-byte row that passes for some pattern or its time reverse. Row i
// (read from the bytes as they stand) passes for a recurrence of degree n
// and tap k when X[i] ^ X[i - k] ^ X[i - n] is all zeros or all ones, and
// X[i] itself is neither (a stuck register obeys every pattern). The same
// screen has a portable loop and x86-64 vector kernels with the same
// answers, chosen at run time.
#pragma once

#include "check/prbs/prbs_patterns.h"
#include "kernels/kernel_dispatch.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace qmt3642 {

// The rows before the first screened that a screen reads.
inline constexpr std::size_t prbs_screen_lead = prbs_max_degree;

// A pattern's lags in rows: its degree, its tap and its reverse's tap.
struct prbs_screen_lags {
    unsigned degree, tap, reverse_tap;
};

inline constexpr std::array<prbs_screen_lags, prbs_patterns.size()> prbs_screen_table = [] {
    std::array<prbs_screen_lags, prbs_patterns.size()> table{};
    for (std::size_t p = 0; p < prbs_patterns.size(); ++p) {
        table[p] = {prbs_patterns[p].degree, prbs_tap(prbs_patterns[p], false), prbs_tap(prbs_patterns[p], true)};
    }
    return table;
}();

inline std::uint32_t prbs_load_row(const std::uint8_t* p)
{
    std::uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Zero exactly when x is all zeros or all ones. It is linear (the spread
// of a ^ b is the spread of a ^ the spread of b), so a row passes when the
// XOR of three rows' spreads is zero.
inline std::uint32_t prbs_row_spread(std::uint32_t x)
{
    return x ^ std::rotl(x, 1);
}

// A spread folded to 16 bits, its halves XORed: linear too, so where a row
// passes the XOR of three rows' folds is zero, a test a kernel makes on
// twice the rows a vector of spreads holds. A row of random bytes has
// such folds for some pattern with odds of about 2^-12 without passing.
inline std::uint16_t prbs_spread_fold(std::uint32_t spread)
{
    return static_cast<std::uint16_t>(spread ^ spread >> 16);
}

// The halves ORed: zero exactly where the row is stuck.
inline std::uint16_t prbs_spread_moving(std::uint32_t spread)
{
    return static_cast<std::uint16_t>(spread | spread >> 16);
}

// Whether the row whose fold is fold[0] may pass, with fold[-31] on the
// rows before it; a row that passes always may.
inline bool prbs_row_may_pass(const std::uint16_t* fold, std::uint16_t moving)
{
    const std::uint16_t here = fold[0];
    std::uint32_t may = 0;
    for (const prbs_screen_lags& lags : prbs_screen_table) {
        const auto both = static_cast<std::uint16_t>(here ^ fold[-static_cast<std::ptrdiff_t>(lags.degree)]);
        may |= static_cast<std::uint32_t>((both ^ fold[-static_cast<std::ptrdiff_t>(lags.tap)]) == 0) |
               static_cast<std::uint32_t>((both ^ fold[-static_cast<std::ptrdiff_t>(lags.reverse_tap)]) == 0);
    }
    return (static_cast<std::uint32_t>(moving != 0) & may) != 0;
}

// Whether the row at p passes, from it and the rows before it as they stand.
inline bool prbs_row_passes_at(const std::uint8_t* p)
{
    const std::uint32_t here = prbs_load_row(p);
    const auto back = [p](unsigned lag) { return prbs_load_row(p - 4 * std::size_t{lag}); };
    std::uint32_t passes = 0;
    for (const prbs_screen_lags& lags : prbs_screen_table) {
        const std::uint32_t both = here ^ back(lags.degree);
        for (const std::uint32_t x : {both ^ back(lags.tap), both ^ back(lags.reverse_tap)}) {
            passes |= static_cast<std::uint32_t>(x == 0) | static_cast<std::uint32_t>(x == 0xFFFFFFFFU);
        }
    }
    return (static_cast<std::uint32_t>(here != 0 && here != 0xFFFFFFFFU) & passes) != 0;
}

// The index of the first of `count` rows from `rows` that passes, or
// `count` if none does. The prbs_screen_lead rows before `rows` are read.
using prbs_row_screen = std::size_t (*)(const std::uint8_t* rows, std::size_t count);

std::size_t prbs_row_screen_portable(const std::uint8_t* rows, std::size_t count);
// The AVX-512 and AVX2 kernels, in a build with the vector kernels;
// prbs_row_screen_variants says which the build has and what each needs.
std::size_t prbs_row_screen_avx512(const std::uint8_t* rows, std::size_t count);
std::size_t prbs_row_screen_avx2(const std::uint8_t* rows, std::size_t count);
// The kernels this build has, fastest first, the portable one last.
std::span<const kernel_variant<prbs_row_screen>> prbs_row_screen_variants();
// The kernel that runs: the fastest that the level in force allows and
// the processor runs (kernels/kernel_dispatch.h).
prbs_row_screen prbs_row_screen_best();

}  // namespace qmt3642
