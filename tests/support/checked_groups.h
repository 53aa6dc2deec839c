// The groups of the tone file that a whole-file test checks against its
// long double reference, cut into work for several threads. Natively that
// is every group. Under an emulator the reference is too slow for all
// 50,000,000 (128-bit long double is software arithmetic on s390x and
// aarch64), and the build sets a stride: then one run of 4096 groups in
// every `stride` is checked, the first and the last run among them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qmt3642 {

struct group_range {
    std::uint64_t first;
    std::uint64_t last;  // one past
};

inline constexpr std::uint64_t checked_run_groups = 4096;

// For each of `workers` threads, its ranges of groups [0, count), in order.
std::vector<std::vector<group_range>> checked_groups(std::uint64_t count, std::uint64_t stride, std::size_t workers);

}  // namespace qmt3642
