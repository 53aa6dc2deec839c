// The error bounds the fast tone evaluation relies on, measured at every
// angle the tone file uses against long double sine and cosine (under an
// emulator, a share of them: checked_groups.h).
#include "tests/support/checked_groups.h"
#include "tone/fast_sincos.h"
#include "tone/iq_tone.h"
#include "tone/tone_value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <future>
#include <thread>
#include <vector>

namespace qmt3642 {

namespace {

struct errors {
    std::uint64_t groups = 0;  // measured
    long double value = 0;     // tone_value: what the program uses
    long double direct = 0;    // fast_sincos at the angle itself
    long double library = 0;   // std::sin and std::cos
    std::size_t undecided = 0;
    long double nearest_boundary = 1;  // of 511x + 511.5, over the file
};

void measure(const tone_context& tone, std::size_t first, std::size_t last, errors& e)
{
    const double pi = tone.pi;
    tone_segment segment = tone_segment_of(tone, first);
    for (std::size_t group = first; group < last; ++group) {
        if (group % tone_segment_groups == 0) {
            segment = tone_segment_of(tone, group);
        }
        const double angle = iq_tone_angle(static_cast<std::int32_t>(group * iq_tone_index_step), pi);
        const long double exact_sin = std::sin(static_cast<long double>(angle));
        const long double exact_cos = std::cos(static_cast<long double>(angle));
        const sin_cos value = tone_value(tone, segment, group);
        const sin_cos direct = fast_sincos(angle);
        e.value = std::max({e.value, std::fabs(value.sin - exact_sin), std::fabs(value.cos - exact_cos)});
        e.direct = std::max({e.direct, std::fabs(direct.sin - exact_sin), std::fabs(direct.cos - exact_cos)});
        e.library = std::max({e.library, std::fabs(std::sin(angle) - exact_sin), std::fabs(std::cos(angle) - exact_cos)});
        if (!code_guarded(value.sin).decided || !code_guarded(value.cos).decided) {
            ++e.undecided;
        }
        for (const long double x : {exact_sin, exact_cos}) {
            const long double v = x * 511 + 511.5L;
            e.nearest_boundary = std::min(e.nearest_boundary, std::fabs(v - std::nearbyint(v)));
        }
    }
}

// The groups of the tone file lie below 50,000,000: a std::size_t anywhere.
errors measure_ranges(const std::vector<group_range>& ranges)
{
    const tone_context tone = make_tone_context(iq_tone_pi());
    errors e;
    for (const group_range& range : ranges) {
        measure(tone, static_cast<std::size_t>(range.first), static_cast<std::size_t>(range.last), e);
        e.groups += range.last - range.first;
    }
    return e;
}

TEST(ToneAccuracy, ErrorBoundsHoldAtEveryAngleOfTheFile)
{
    const std::size_t slices = std::max(2U, std::thread::hardware_concurrency());
    std::vector<std::future<errors>> parts;
    for (const auto& ranges : checked_groups(iq_tone_group_count, TONE_REFERENCE_STRIDE, slices)) {
        parts.push_back(std::async(std::launch::async, measure_ranges, ranges));
    }
    errors all;
    for (auto& part : parts) {
        const errors e = part.get();
        all.groups += e.groups;
        all.value = std::max(all.value, e.value);
        all.direct = std::max(all.direct, e.direct);
        all.library = std::max(all.library, e.library);
        all.undecided += e.undecided;
        all.nearest_boundary = std::min(all.nearest_boundary, e.nearest_boundary);
    }
    EXPECT_LE(all.value, tone_value_error_bound);
    EXPECT_LE(all.direct, fast_sincos_error_bound);
    // The guard assumes the library within one unit in the last place.
    EXPECT_LE(all.library, 0x1p-53L);
    if (TONE_REFERENCE_STRIDE == 1) {
        EXPECT_EQ(all.groups, iq_tone_group_count);
    }
    std::printf("%llu groups; largest error: tone_value %.3Lg, fast_sincos %.3Lg, library %.3Lg\n"
                "undecided groups: %zu; nearest approach of 511x + 511.5 to a whole number: %.3Lg\n",
                static_cast<unsigned long long>(all.groups), all.value, all.direct, all.library, all.undecided,
                all.nearest_boundary);
}

}  // namespace

}  // namespace qmt3642
