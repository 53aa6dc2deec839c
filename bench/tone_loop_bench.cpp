// The tone's evaluation without I/O, per group: the straightforward loop
// (library sine and cosine, one group at a time) as the reference, and the
// period every program and check makes once (tone/tone_period.h), whose
// cost is spread over its 1,000,000 groups.
#include "tone/iq_tone.h"
#include "tone/tone_period.h"

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace qmt3642 {

namespace {

constexpr std::size_t straightforward_groups_per_iteration = 4096;
// A block near the end of the file, where the angles are largest.
constexpr std::size_t first_group = iq_tone_group_count - 4 * straightforward_groups_per_iteration;

void set_counters(benchmark::State& state, std::size_t groups)
{
    // Seconds per group, printed with an SI prefix: "3.5n" is 3.5 ns.
    state.counters["per_group"] = benchmark::Counter(
        static_cast<double>(groups), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void straightforward_groups(benchmark::State& state)
{
    const double pi = iq_tone_pi();
    std::array<std::uint8_t, straightforward_groups_per_iteration * iq_group_size> out;
    for (auto _ : state) {
        for (std::size_t n = 0; n < straightforward_groups_per_iteration; ++n) {
            const iq_group group = iq_tone_group(first_group + n, pi);
            std::copy(group.begin(), group.end(), out.begin() + static_cast<std::ptrdiff_t>(n * iq_group_size));
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    set_counters(state, straightforward_groups_per_iteration);
}

void period_groups(benchmark::State& state)
{
    const tone_context tone = make_tone_context(iq_tone_pi());
    for (auto _ : state) {
        std::vector<std::uint8_t> period = make_iq_tone_period(tone);
        benchmark::DoNotOptimize(period.data());
        benchmark::ClobberMemory();
    }
    set_counters(state, iq_tone_period_groups);
}

BENCHMARK(straightforward_groups);
BENCHMARK(period_groups)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace qmt3642

using namespace qmt3642;

BENCHMARK_MAIN();
