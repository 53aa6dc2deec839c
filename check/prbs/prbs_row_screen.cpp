/*
 * Searches rows in two stages: a cheap test on 16-bit folds rules out whole groups, and the exact
 * test on the original bytes decides within a group that has a candidate. It also lists the
 * build's kernels and keeps the one chosen to run.
 */
#include "check/prbs/prbs_row_screen.h"

#include <algorithm>

namespace qmt3642 {

namespace {

// Rows screened at a time, with their folds in a buffer that stays in
// the first-level cache.
constexpr std::size_t block_rows = 1024;
// Rows tested at a time before looking for which one passed: a loop
// compilers vectorise.
constexpr std::size_t group_rows = 64;

// Reads up to prbs_screen_lead entries before fold, so the caller must have filled those too.
bool any_may_pass(const std::uint16_t* fold, const std::uint16_t* moving, std::size_t count)
{
    std::uint32_t any = 0;
    for (std::size_t i = 0; i < count; ++i) {
        any |= static_cast<std::uint32_t>(prbs_row_may_pass(fold + i, moving[i]));
    }
    return any != 0;
}

}  // namespace

std::size_t prbs_row_screen_portable(const std::uint8_t* rows, std::size_t count)
{
    std::array<std::uint16_t, prbs_screen_lead + block_rows> fold;
    std::array<std::uint16_t, prbs_screen_lead + block_rows> moving;
    for (std::size_t done = 0; done < count; done += block_rows) {
        const std::size_t part = std::min(block_rows, count - done);
        // Each block folds its 31 lead rows afresh instead of carrying them over: the second block
        // starts at row 1024 - 31 = 993.
        const std::uint8_t* from = rows - 4 * prbs_screen_lead + 4 * done;
        for (std::size_t i = 0; i < prbs_screen_lead + part; ++i) {
            const std::uint32_t spread = prbs_row_spread(prbs_load_row(from + 4 * i));
            fold[i] = prbs_spread_fold(spread);
            moving[i] = prbs_spread_moving(spread);
        }
        const std::uint16_t* first = fold.data() + prbs_screen_lead;
        const std::uint16_t* first_moving = moving.data() + prbs_screen_lead;
        for (std::size_t group = 0; group < part; group += group_rows) {
            const std::size_t size = std::min(group_rows, part - group);
            if (!any_may_pass(first + group, first_moving + group, size)) {
                continue;
            }
            for (std::size_t i = group; i < group + size; ++i) {
                // A fold can be zero where the spread is not (0x00010001 folds to 0), so the exact
                // test must confirm. Going upwards makes the first hit the lowest row.
                if (prbs_row_may_pass(first + i, first_moving[i]) && prbs_row_passes_at(rows + 4 * (done + i))) {
                    return done + i;
                }
            }
        }
    }
    return count;
}

std::span<const kernel_variant<prbs_row_screen>> prbs_row_screen_variants()
{
    // Static storage keeps the returned span valid after the call.
    static constexpr kernel_variant<prbs_row_screen> variants[] = {
#if defined(VECTOR_KERNELS_AVX512)
        {kernel_level::avx512, cpu_level_avx512, prbs_row_screen_avx512},
#endif
#if defined(VECTOR_KERNELS)
        {kernel_level::avx2, cpu_avx2, prbs_row_screen_avx2},
#endif
        {kernel_level::portable, 0, prbs_row_screen_portable},
    };
    return variants;
}

prbs_row_screen prbs_row_screen_best()
{
    // Chosen at the first call and kept for the rest of the run.
    static const prbs_row_screen best = pick_kernel(prbs_row_screen_variants()).kernel;
    return best;
}

}  // namespace qmt3642
