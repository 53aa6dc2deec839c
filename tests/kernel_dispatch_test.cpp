// The choice of a level of kernels from QMT3642_KERNELS and the processor,
// and of a variant within a family; that the program takes the variable is
// the program's test (check_program_test.cpp).
#include "kernels/kernel_dispatch.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace qmt3642 {

namespace {

// Checks kernel selection in three stages, with processor features passed in as plain bit masks so
// that the results do not depend on the machine running the tests. A requested level is held
// against the highest one allowed, that highest level is derived from feature bits, and a variant
// is picked from a family by level and features together.
constexpr kernel_level portable = kernel_level::portable, avx2 = kernel_level::avx2, avx512 = kernel_level::avx512;

// Unset and empty both mean the highest level. Names must match exactly, so capitals or a trailing
// space are refused, and every refusal comes with the portable level and a message quoting the
// value as given.
TEST(KernelDispatch, TheVariableLowersTheLevelAndRefusesWhatTheProcessorLacks)
{
    struct chosen_case {
        const char* value;
        kernel_level highest;
        kernel_level level;
        const char* error;  // empty when the level is taken
    };
    const chosen_case cases[] = {
        {nullptr, avx512, avx512, ""},
        {"", avx2, avx2, ""},
        {nullptr, portable, portable, ""},
        {"portable", avx512, portable, ""},
        {"avx2", avx512, avx2, ""},
        {"avx512", avx512, avx512, ""},
        {"avx2", avx2, avx2, ""},
        {"avx512", avx2, portable, "QMT3642_KERNELS=avx512: this processor runs kernels up to avx2"},
        {"avx2", portable, portable, "QMT3642_KERNELS=avx2: this processor runs kernels up to portable"},
        {"AVX2", avx512, portable, "QMT3642_KERNELS=AVX2: not a level (portable, avx2 or avx512)"},
        {"sse4", avx512, portable, "QMT3642_KERNELS=sse4: not a level (portable, avx2 or avx512)"},
        {"avx2 ", avx512, portable, "QMT3642_KERNELS=avx2 : not a level (portable, avx2 or avx512)"},
    };
    for (const chosen_case& c : cases) {
        const kernel_level_choice choice = choose_kernel_level(c.value, c.highest);
        // A std::string must not be built from a null pointer, so the unset case gets its own
        // text.
        const std::string value = c.value == nullptr ? "(not set)" : c.value;
        EXPECT_EQ(choice.error, c.error) << value;
        EXPECT_EQ(choice.level, c.level) << value;
    }
}

// Levels build on each other: AVX-512 bits without AVX2 stay portable, and F without BW stays at
// avx2. VL and VBMI do not raise the level.
TEST(KernelDispatch, ALevelNeedsWhatEveryKernelOfItNeeds)
{
    EXPECT_EQ(highest_kernel_level(0), portable);
    EXPECT_EQ(highest_kernel_level(cpu_avx512f | cpu_avx512bw), portable);  // no AVX2 (no such processor)
    EXPECT_EQ(highest_kernel_level(cpu_avx2), avx2);
    EXPECT_EQ(highest_kernel_level(cpu_avx2 | cpu_avx512f), avx2);
    EXPECT_EQ(highest_kernel_level(cpu_avx2 | cpu_avx512f | cpu_avx512bw), avx512);
    EXPECT_EQ(highest_kernel_level(cpu_avx2 | cpu_avx512f | cpu_avx512bw | cpu_avx512vl | cpu_avx512vbmi), avx512);
}

int first_kernel()
{
    return 1;
}
int second_kernel()
{
    return 2;
}
int third_kernel()
{
    return 3;
}

TEST(KernelDispatch, TheFastestVariantThatTheLevelAllowsAndTheProcessorRuns)
{
    using variant = kernel_variant<int (*)()>;
    constexpr unsigned vbmi = cpu_level_avx512 | cpu_avx512vl | cpu_avx512vbmi;
    // Entries run from the most demanding to the portable one, which needs no features and so fits
    // every case.
    static constexpr std::array<variant, 3> family = {
        {{avx512, vbmi, first_kernel}, {avx2, cpu_avx2, second_kernel}, {portable, 0, third_kernel}}};
    struct pick_case {
        kernel_level allowed;
        unsigned features;
        int kernel;
    };
    // Both limits apply: avx2 allowed with all of vbmi's features gives 2, while avx512 allowed
    // with no features falls through to 3.
    const pick_case cases[] = {
        {avx512, vbmi, 1},
        {avx2, vbmi, 2},
        {portable, vbmi, 3},
        // An AVX-512 processor without byte permutes runs the AVX2 variant.
        {avx512, cpu_level_avx512, 2},
        {avx512, 0, 3},
    };
    for (const pick_case& c : cases) {
        EXPECT_EQ(pick_kernel(std::span<const variant>(family), c.allowed, c.features).kernel(), c.kernel)
            << kernel_level_name(c.allowed) << ", features " << c.features;
    }
}

}  // namespace

}  // namespace qmt3642
