// The fast tone evaluation: its kernels agree with each other and with the
// straightforward evaluation, undecided groups are settled by the library,
// and the guard marks exactly the values near a level boundary.
#include "tone/iq_tone.h"
#include "tone/sample_code.h"
#include "tone/tone_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace qmt3642 {

namespace {

const double pi = iq_tone_pi();
const tone_context tone = make_tone_context(pi);

struct run_result {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> undecided;
};

run_result run_kernel(tone_kernel kernel, std::size_t first, std::size_t count)
{
    run_result result{std::vector<std::uint8_t>(count * iq_group_size + tone_block_slack),
                      std::vector<std::uint32_t>(count)};
    result.undecided.resize(kernel(tone, first, count, result.bytes.data(), result.undecided.data()));
    result.bytes.resize(count * iq_group_size);
    return result;
}

std::vector<std::uint8_t> straightforward(std::size_t first, std::size_t count)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t group = first; group < first + count; ++group) {
        const iq_group g = iq_tone_group(group, pi);
        bytes.insert(bytes.end(), g.begin(), g.end());
    }
    return bytes;
}

std::vector<std::uint8_t> block(std::size_t first, std::size_t count, tone_kernel kernel)
{
    std::vector<std::uint8_t> bytes(count * iq_group_size + tone_block_slack);
    tone_block(tone, first, count, bytes.data(), kernel);
    bytes.resize(count * iq_group_size);
    return bytes;
}

// Runs of the file chosen to meet every edge: its start and end, runs that
// start and stop inside a vector and inside a segment, single groups.
std::vector<std::pair<std::size_t, std::size_t>> runs()
{
    std::vector<std::pair<std::size_t, std::size_t>> list = {
        {0, tone_block_groups}, {1, 3}, {2, 1}, {3, 258}, {255, 2}, {4093, 11},
        {iq_tone_group_count - tone_block_groups, tone_block_groups},
        {iq_tone_group_count - 7, 7}, {iq_tone_group_count - 1, 1},
    };
    std::mt19937_64 random(20261222);
    for (int n = 0; n < 400; ++n) {
        const std::size_t count = 1 + random() % tone_block_groups;
        list.emplace_back(random() % (iq_tone_group_count - count + 1), count);
    }
    return list;
}

// The vector kernels this build and processor have, by name.
std::vector<std::pair<const char*, tone_kernel>> vector_kernels()
{
    std::vector<std::pair<const char*, tone_kernel>> kernels;
    for (const kernel_level level : {kernel_level::avx2, kernel_level::avx512}) {
        if (const tone_kernel kernel = kernel_at(tone_kernel_variants(), level); kernel != nullptr) {
            kernels.emplace_back(kernel_level_name(level), kernel);
        }
    }
    return kernels;
}

TEST(ToneKernels, VectorKernelsGiveThePortableBytesAndList)
{
    if (vector_kernels().empty()) {
        GTEST_SKIP() << "no vector kernel in this build or on this processor";
    }
    for (const auto& [name, kernel] : vector_kernels()) {
        for (const auto& [first, count] : runs()) {
            const run_result portable = run_kernel(tone_kernel_portable, first, count);
            const run_result vector = run_kernel(kernel, first, count);
            ASSERT_EQ(vector.bytes, portable.bytes) << name << ", groups " << first << " + " << count;
            ASSERT_EQ(vector.undecided, portable.undecided) << name << ", groups " << first << " + " << count;
        }
    }
}

TEST(ToneKernels, VectorKernelsOverTheFirstAndLastMillionGroups)
{
    if (vector_kernels().empty()) {
        GTEST_SKIP() << "no vector kernel in this build or on this processor";
    }
    constexpr std::size_t span = 1'000'000;
    for (const auto& [name, kernel] : vector_kernels()) {
        for (const std::size_t start : {std::size_t{0}, iq_tone_group_count - span}) {
            for (std::size_t first = start; first < start + span; first += tone_block_groups) {
                const std::size_t count = std::min(tone_block_groups, start + span - first);
                ASSERT_EQ(block(first, count, kernel), block(first, count, tone_kernel_portable))
                    << name << ", groups " << first << " + " << count;
            }
        }
    }
}

TEST(ToneBlock, EqualsTheStraightforwardEvaluation)
{
    for (const auto& [first, count] : runs()) {
        ASSERT_EQ(block(first, count, tone_kernel_best()), straightforward(first, count))
            << "groups " << first << " + " << count;
    }
}

// A kernel that decides nothing: every group must then come from the
// library's sine and cosine, whatever the kernel wrote.
std::size_t undecided_kernel(const tone_context&, std::size_t, std::size_t count, std::uint8_t* out,
                             std::uint32_t* undecided)
{
    for (std::size_t n = 0; n < count; ++n) {
        undecided[n] = static_cast<std::uint32_t>(n);
    }
    std::fill(out, out + count * iq_group_size + tone_block_slack, std::uint8_t{0xA5});
    return count;
}

TEST(ToneBlock, UndecidedGroupsComeFromTheLibrary)
{
    for (const auto& [first, count] : {std::pair<std::size_t, std::size_t>{0, 64}, {7570, 11},
                                       {iq_tone_group_count - 100, 100}}) {
        EXPECT_EQ(block(first, count, undecided_kernel), straightforward(first, count));
    }
}

// For each level boundary k (the first double x whose level is k), values
// within the guard of it are undecided and values clear of it are decided
// with the level the coder gives.
TEST(LevelGuard, MarksExactlyTheValuesNearABoundary)
{
    for (int k = 1; k <= sample_level_max; ++k) {
        double below = -1.0;
        double above = 1.0;
        while (std::nextafter(below, above) != above) {
            const double middle = below + (above - below) / 2;
            (quantize10(middle) >= k ? above : below) = middle;
        }
        for (const double x : {above, below, above + level_guard / 2, below - level_guard / 2}) {
            EXPECT_FALSE(code_guarded(x).decided) << "k = " << k << ", x = " << x;
        }
        for (const double x : {above + 3 * level_guard, below - 3 * level_guard}) {
            const guarded_level coded = code_guarded(x);
            EXPECT_TRUE(coded.decided) << "k = " << k << ", x = " << x;
            EXPECT_EQ(coded.level, quantize10(x)) << "k = " << k << ", x = " << x;
        }
    }
}

}  // namespace

}  // namespace qmt3642
