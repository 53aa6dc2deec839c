// The tone's generation loop without I/O, per group: the straightforward
// loop (library sine and cosine, one group at a time) as the reference, and
// whole blocks of bytes as the program makes them, with each kernel.
#include "tone/iq_tone.h"
#include "tone/tone_block.h"

#include <benchmark/benchmark.h>

#include <array>

namespace qmt3642 {

namespace {

constexpr std::size_t groups_per_iteration = tone_block_groups;
// A block near the end of the file, where the angles are largest.
constexpr std::size_t first_group = iq_tone_group_count - 4 * tone_block_groups;

void set_counters(benchmark::State& state)
{
    // Seconds per group, printed with an SI prefix: "3.5n" is 3.5 ns.
    state.counters["per_group"] = benchmark::Counter(
        static_cast<double>(groups_per_iteration),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void straightforward_groups(benchmark::State& state)
{
    const double pi = iq_tone_pi();
    std::array<std::uint8_t, groups_per_iteration * iq_group_size> out;
    for (auto _ : state) {
        for (std::size_t n = 0; n < groups_per_iteration; ++n) {
            const iq_group group = iq_tone_group(first_group + n, pi);
            std::copy(group.begin(), group.end(), out.begin() + static_cast<std::ptrdiff_t>(n * iq_group_size));
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    set_counters(state);
}

void block_groups(benchmark::State& state, tone_kernel kernel)
{
    if (kernel == nullptr) {
        state.SkipWithError("this processor or build has no such kernel");
        return;
    }
    static const tone_context tone = make_tone_context(iq_tone_pi());
    std::array<std::uint8_t, groups_per_iteration * iq_group_size + tone_block_slack> out;
    for (auto _ : state) {
        tone_block(tone, first_group, groups_per_iteration, out.data(), kernel);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    set_counters(state);
}

BENCHMARK(straightforward_groups);
BENCHMARK_CAPTURE(block_groups, portable, tone_kernel_portable);
BENCHMARK_CAPTURE(block_groups, avx2, kernel_at(tone_kernel_variants(), kernel_level::avx2));
BENCHMARK_CAPTURE(block_groups, avx512, kernel_at(tone_kernel_variants(), kernel_level::avx512));

}  // namespace

}  // namespace qmt3642

using namespace qmt3642;

BENCHMARK_MAIN();
