/*
 * Picks every stride-th run of groups and the last run, then deals them out in order as near-equal
 * shares, one list of ranges per worker.
 */
#include "tests/support/checked_groups.h"

#include <algorithm>

namespace qmt3642 {

std::vector<std::vector<group_range>> checked_groups(std::uint64_t count, std::uint64_t stride, std::size_t workers)
{
    const std::uint64_t runs = (count + checked_run_groups - 1) / checked_run_groups;
    std::vector<std::uint64_t> chosen;
    for (std::uint64_t run = 0; run < runs; ++run) {
        if (run % stride == 0 || run == runs - 1) {
            chosen.push_back(run);
        }
    }
    std::vector<std::vector<group_range>> work(workers);
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        // Five runs for two workers go 0, 0, 0, 1, 1. With a count of 0 nothing is chosen and this
        // division is never reached.
        auto& ranges = work[k * workers / chosen.size()];
        const group_range range{chosen[k] * checked_run_groups,
                                std::min((chosen[k] + 1) * checked_run_groups, count)};
        if (!ranges.empty() && ranges.back().last == range.first) {
            ranges.back().last = range.last;
        } else {
            ranges.push_back(range);
        }
    }
    return work;
}

}  // namespace qmt3642
