// Which vector kernels run. The processor is asked once what it has
// (cpu_features); each kernel family lists its variants, fastest first and
// the portable one last, each with the level it belongs to and the features
// it needs; pick_kernel takes the first that the level in force allows and
// the processor runs. The level in force is the highest the processor has,
// or a lower one named by the environment variable QMT3642_KERNELS
// (portable, avx2 or avx512), so that one build runs every level.
#pragma once

#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>

namespace qmt3642 {

// The levels of kernels, lowest first.
enum class kernel_level : unsigned char { portable, avx2, avx512 };

// The name of a level, as QMT3642_KERNELS takes it: "portable", "avx2", "avx512".
const char* kernel_level_name(kernel_level level);

// The processor features a kernel may need, one bit each.
enum cpu_feature : unsigned {
    cpu_avx2 = 1U << 0,
    cpu_avx512f = 1U << 1,
    cpu_avx512bw = 1U << 2,
    cpu_avx512vl = 1U << 3,
    cpu_avx512vbmi = 1U << 4,
};
// What a processor needs for each level: the least that its kernels need.
inline constexpr unsigned cpu_level_avx2 = cpu_avx2;
inline constexpr unsigned cpu_level_avx512 = cpu_avx2 | cpu_avx512f | cpu_avx512bw;

// The features of this processor, asked once; none in a build without the
// vector kernels (and so on every processor but x86-64).
unsigned cpu_features();

// The highest level a processor with `features` runs.
kernel_level highest_kernel_level(unsigned features);

// The name of the environment variable that lowers the level.
inline constexpr const char* kernel_level_variable = "QMT3642_KERNELS";

// The level that `value` of QMT3642_KERNELS allows on a processor whose
// highest level is `highest`: `highest` when the variable is not set or
// empty, else the level it names. A level above `highest`, or a name that
// is no level, is refused: `error` says why in one line, and `level` is
// then portable.
struct kernel_level_choice {
    kernel_level level = kernel_level::portable;
    std::string error;
};
kernel_level_choice choose_kernel_level(const char* value, kernel_level highest);

// A refused QMT3642_KERNELS; what() is the one line that says why.
class kernel_level_refused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The level in force in this process, from the environment as it was at the
// first call. Throws kernel_level_refused (at every call) when the variable
// is refused: a program asks at its start, so that it never runs.
kernel_level kernel_level_in_force();

// One variant of a kernel family. `kernel` is a function pointer (or a
// pointer to a table of them).
template <class Kernel>
struct kernel_variant {
    kernel_level level;
    unsigned needs;  // the cpu_feature bits it needs
    Kernel kernel;
};

// Whether a processor with `features` has what `variant` needs.
template <class Kernel>
bool processor_runs(const kernel_variant<Kernel>& variant, unsigned features = cpu_features())
{
    return (features & variant.needs) == variant.needs;
}

// The variant that runs: the first, of variants listed fastest first and
// ending with the portable one, that `allowed` allows and that a processor
// with `features` runs.
template <class Kernel>
const kernel_variant<Kernel>& pick_kernel(std::span<const kernel_variant<Kernel>> variants, kernel_level allowed,
                                          unsigned features)
{
    for (const kernel_variant<Kernel>& variant : variants) {
        if (variant.level <= allowed && processor_runs(variant, features)) {
            return variant;
        }
    }
    return variants.back();
}

// The variant that runs in this process, at the level in force.
template <class Kernel>
const kernel_variant<Kernel>& pick_kernel(std::span<const kernel_variant<Kernel>> variants)
{
    return pick_kernel(variants, kernel_level_in_force(), cpu_features());
}

// The kernel of the variant at `level` when the build has it and the
// processor runs it, whatever the level in force, else a null one: for the
// tests and benchmarks that run each variant against the portable one.
template <class Kernel>
Kernel kernel_at(std::span<const kernel_variant<Kernel>> variants, kernel_level level)
{
    for (const kernel_variant<Kernel>& variant : variants) {
        if (variant.level == level && processor_runs(variant)) {
            return variant.kernel;
        }
    }
    return nullptr;
}

}  // namespace qmt3642
