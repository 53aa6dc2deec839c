/*
 * Reads the processor's vector features once, turns them into the highest kernel level, and lets
 * an environment variable choose that level or a lower one. The feature bits and the choice are
 * each kept in a function-local static, so the first call fixes them for the process. A refused
 * value travels as text beside the portable level until kernel_level_in_force throws it.
 */
#include "kernels/kernel_dispatch.h"

#include <cstdlib>
#include <string_view>

namespace qmt3642 {

namespace {

constexpr kernel_level levels[] = {kernel_level::portable, kernel_level::avx2, kernel_level::avx512};

unsigned probe()
{
    unsigned features = 0;
#if defined(VECTOR_KERNELS)
    // Needed before __builtin_cpu_supports when a static initialiser gets here ahead of the
    // library's own constructors.
    __builtin_cpu_init();
    const auto have = [&features](bool present, unsigned feature) {
        if (present) {
            features |= feature;
        }
    };
    have(__builtin_cpu_supports("avx2") != 0, cpu_avx2);
    have(__builtin_cpu_supports("avx512f") != 0, cpu_avx512f);
    have(__builtin_cpu_supports("avx512bw") != 0, cpu_avx512bw);
    have(__builtin_cpu_supports("avx512vl") != 0, cpu_avx512vl);
    have(__builtin_cpu_supports("avx512vbmi") != 0, cpu_avx512vbmi);
#endif
    return features;
}

kernel_level_choice in_force()
{
    return choose_kernel_level(std::getenv(kernel_level_variable), highest_kernel_level(cpu_features()));
}

}  // namespace

const char* kernel_level_name(kernel_level level)
{
    switch (level) {
    case kernel_level::avx2: return "avx2";
    case kernel_level::avx512: return "avx512";
    default: return "portable";
    }
}

unsigned cpu_features()
{
    static const unsigned features = probe();
    return features;
}

kernel_level highest_kernel_level(unsigned features)
{
    // All bits of the mask must be there: with AVX2 and AVX-512F but no AVX-512BW the answer is
    // avx2.
    if ((features & cpu_level_avx512) == cpu_level_avx512) {
        return kernel_level::avx512;
    }
    return (features & cpu_level_avx2) == cpu_level_avx2 ? kernel_level::avx2 : kernel_level::portable;
}

kernel_level_choice choose_kernel_level(const char* value, kernel_level highest)
{
    if (value == nullptr || *value == '\0') {
        return {highest, {}};
    }
    const std::string_view name = value;
    for (const kernel_level level : levels) {
        if (name != kernel_level_name(level)) {
            continue;
        }
        // Relies on the enumerators standing lowest first.
        if (level > highest) {
            return {kernel_level::portable, std::string(kernel_level_variable) + "=" + value +
                                                ": this processor runs kernels up to " +
                                                kernel_level_name(highest)};
        }
        return {level, {}};
    }
    return {kernel_level::portable,
            std::string(kernel_level_variable) + "=" + value + ": not a level (portable, avx2 or avx512)"};
}

kernel_level kernel_level_in_force()
{
    // The error is stored, not thrown, in here: a static whose initialiser throws is initialised
    // again at the next call.
    static const kernel_level_choice choice = in_force();
    if (!choice.error.empty()) {
        throw kernel_level_refused(choice.error);
    }
    return choice.level;
}

}  // namespace qmt3642
