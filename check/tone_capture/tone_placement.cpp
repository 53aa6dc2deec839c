#include "check/tone_capture/tone_placement.h"

#include "tone/iq_tone.h"
#include "tone/tone_period.h"
#include "check/core/stream_words.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace qmt3642 {

namespace {

// Phases are counted in millionths of a cycle: group g is at 33 g modulo
// 1,000,000, a whole number.
constexpr std::uint32_t phase_slots = tone_period_groups;
constexpr std::uint32_t group_slots = tone_period_cycles;
// A pair lasts at most 13 groups, and every group of the period is within
// 6.91 groups of the middle of its pair's first run; with the half group a
// cycle's start is rounded by, the candidates of a cycle lie within this
// many groups either side of its estimated start.
constexpr std::uint32_t margin = 8;
constexpr std::uint32_t span = 2 * margin + 1;
// A sample right at a candidate says a phase within 6.91 groups of it, and
// the candidate is within margin + 0.5 of the median: so the sample within
// this many of the median.
constexpr std::uint32_t astray_groups = 2 * margin;
constexpr std::size_t samples = 64;
// A candidate with this many more wrong samples than the best sampled one is
// not counted in full: four standard deviations of a count of 64, so that a
// place as good as the best is all but never passed over. Places with no
// wrong sample, the only ones a clean window has, are always counted.
constexpr std::uint64_t sample_spread = 16;
constexpr std::size_t count_chunk = 256;

// 1 when a and b differ, else 0, without a branch.
std::uint64_t differ(std::uint64_t a, std::uint64_t b)
{
    const std::uint64_t x = a ^ b;
    return (x | (0 - x)) >> 63;
}

// The bits after a group in 8 bytes read from its start.
constexpr unsigned group_tail_bits = 64 - tone_group_bits;
static_assert(iq_tone_period_slack >= 8 - iq_group_size, "the period's last group can be read as 8 bytes");

std::uint32_t low_half(std::uint64_t bits)
{
    return static_cast<std::uint32_t>(bits & 0xFFFFF);
}

// Every (I, Q) pair of the tone, made once from its whole period: which
// 20-bit halves are pairs at all, and the phase of each (the middle of its
// first run in the period), kept in the order of the pairs and found by
// counting the pairs below.
class tone_pairs {
public:
    explicit tone_pairs(const tone_context& tone)
    {
        struct first_run {
            std::uint32_t pair;
            std::uint32_t phase;
        };
        std::vector<first_run> runs;
        const auto close_run = [&](std::uint32_t pair, std::uint64_t first, std::uint64_t end) {
            if (!has(pair)) {
                known_[pair / 64] |= std::uint64_t{1} << pair % 64;
                const std::uint64_t middle = (first + end - 1) / 2;
                runs.push_back({pair, static_cast<std::uint32_t>(group_slots * middle % phase_slots)});
            }
        };
        // The period's groups straight from their bytes, each read as 8.
        const std::uint8_t* period = shared_iq_tone_period(tone);
        const auto pair_at = [&](std::size_t n) {
            return low_half(load_be64(period + n * iq_group_size) >> group_tail_bits);
        };
        std::uint32_t pair = pair_at(0);
        std::uint64_t run_first = 0;
        for (std::size_t n = 0; n < tone_period_groups; ++n) {
            const std::uint32_t next = pair_at(n);
            if (next != pair) {
                close_run(pair, run_first, n);
                pair = next;
                run_first = n;
            }
        }
        // The period's end closes the last run.
        close_run(pair, run_first, tone_period_groups);

        std::uint32_t below = 0;
        for (std::size_t w = 0; w < known_.size(); ++w) {
            below_[w] = below;
            below += static_cast<std::uint32_t>(std::popcount(known_[w]));
        }
        phases_.resize(runs.size());
        for (const first_run& r : runs) {
            phases_[rank(r.pair)] = r.phase;
        }
    }
    bool has(std::uint32_t pair) const { return (known_[pair / 64] >> pair % 64 & 1U) != 0; }
    // The phase of a pair the tone holds.
    std::uint32_t phase(std::uint32_t pair) const { return phases_[rank(pair)]; }

private:
    static constexpr std::size_t words = (std::size_t{1} << 20) / 64;
    // The pairs below `pair`.
    std::size_t rank(std::uint32_t pair) const
    {
        const std::uint64_t lower = (std::uint64_t{1} << pair % 64) - 1;
        return below_[pair / 64] + static_cast<std::size_t>(std::popcount(known_[pair / 64] & lower));
    }

    std::vector<std::uint64_t> known_ = std::vector<std::uint64_t>(words);
    std::vector<std::uint32_t> below_ = std::vector<std::uint32_t>(words);  // pairs in the words before
    std::vector<std::uint32_t> phases_;                                     // by rank
};

// Made the first time a window is judged by its pairs: a stream that is no
// tone (its groups' halves disagree) never needs them.
const tone_pairs& pairs_of(const tone_context& tone)
{
    static const tone_pairs pairs(tone);
    return pairs;
}

std::size_t wiring_rank(tone_wiring wiring)
{
    return static_cast<std::size_t>(std::find(tone_wirings.begin(), tone_wirings.end(), wiring) - tone_wirings.begin());
}

// The place in the period, in bits, of the window's first bit.
std::uint64_t start_bit_of(std::uint32_t offset, std::uint32_t group)
{
    const std::uint64_t period_bits = std::uint64_t{tone_period_groups} * tone_group_bits;
    return (std::uint64_t{group} * tone_group_bits + period_bits - offset) % period_bits;
}

}  // namespace

tone_groups::tone_groups(const tone_context& tone) : tone_(tone) {}

void tone_groups::make(std::uint64_t first, std::size_t count, tone_wiring wiring, std::uint64_t* out)
{
    // From the period, to its end and on from its start.
    const std::uint8_t* period = shared_iq_tone_period(tone_);
    auto group = static_cast<std::size_t>(first % tone_period_groups);
    while (count != 0) {
        const std::size_t part = std::min<std::size_t>(count, tone_period_groups - group);
        // Each group read as 8 bytes, which the slack after the period allows.
        const std::uint8_t* bytes = period + group * iq_group_size;
        for (std::size_t n = 0; n < part; ++n) {
            out[n] = wire(load_be64(bytes + n * iq_group_size) >> group_tail_bits, wiring);
        }
        out += part;
        count -= part;
        group = 0;
    }
}

tone_placer::tone_placer(const tone_context& tone) : expected_(tone), run_(std::max<std::size_t>(span, count_chunk))
{
}

tone_placement tone_placer::place(const std::uint8_t* data, std::uint64_t first_bit, std::uint64_t bit_count,
                                  std::optional<tone_wiring> only)
{
    result_ = {};
    const auto groups_at = [&](std::uint32_t offset) {
        return bit_count >= offset ? std::min(tone_window_groups, (bit_count - offset) / tone_group_bits) : 0;
    };
    // The most wrong groups a place at an offset may have: half, or none in
    // a window too short to judge.
    result_.too_short = groups_at(tone_group_bits - 1) < tone_least_groups;
    const auto limit_at = [&](std::uint32_t offset) { return result_.too_short ? 0 : groups_at(offset) / 2; };
    result_.groups = groups_at(0);

    // Each offset's bound from below: first its groups whose halves differ;
    // once it is the least, also those that hold no pair of the tone. The
    // offsets are judged in the order of their bounds, and dropped once
    // the bound passes the best place found.
    std::vector<offset_bound> open;
    for (std::uint32_t offset = 0; offset < tone_group_bits; ++offset) {
        offset_bound b{0, offset, false, {}};
        for (std::uint64_t n = 0; n < groups_at(offset); ++n) {
            b.bound += halves_agree(group_bits_at(data, first_bit + offset + n * tone_group_bits)) ? 0 : 1;
        }
        if (groups_at(offset) != 0) {
            open.push_back(b);
        }
    }
    while (!open.empty()) {
        const auto next = std::min_element(open.begin(), open.end(), [](const offset_bound& a, const offset_bound& b) {
            return a.bound != b.bound ? a.bound < b.bound : a.offset < b.offset;
        });
        best_ = result_.found ? std::min(result_.wrong, limit_at(next->offset)) : limit_at(next->offset);
        if (next->bound <= best_ && !next->with_pairs) {
            read_window(data, first_bit + next->offset, groups_at(next->offset));
            tighten(*next, only);
            continue;
        }
        if (next->bound <= best_) {
            read_window(data, first_bit + next->offset, groups_at(next->offset));
            judge_offset(*next, only);
        }
        open.erase(next);
    }
    return result_;
}

void tone_placer::read_window(const std::uint8_t* data, std::uint64_t first_bit, std::uint64_t groups)
{
    received_.resize(static_cast<std::size_t>(groups));
    for (std::size_t n = 0; n < received_.size(); ++n) {
        received_[n] = group_bits_at(data, first_bit + n * tone_group_bits);
    }
}

// Adds to the window's bound the groups that hold no pair of the tone,
// through each wiring; the least of the wirings is the offset's bound.
void tone_placer::tighten(offset_bound& b, std::optional<tone_wiring> only) const
{
    const tone_pairs& pairs = pairs_of(expected_.context());
    b.wrong.fill(0);
    for (const std::uint64_t bits : received_) {
        const bool agree = halves_agree(bits);
        for (std::size_t w = 0; w < tone_wirings.size(); ++w) {
            b.wrong[w] += agree && pairs.has(low_half(wire(bits, tone_wirings[w]))) ? 0 : 1;
        }
    }
    b.bound = ~std::uint64_t{0};
    for (std::size_t w = 0; w < tone_wirings.size(); ++w) {
        if (!only || *only == tone_wirings[w]) {
            b.bound = std::min(b.bound, b.wrong[w]);
        }
    }
    b.with_pairs = true;
}

// The candidates of every wiring at one offset, sampled, then those left
// counted in full, the likeliest first.
void tone_placer::judge_offset(const offset_bound& b, std::optional<tone_wiring> only)
{
    candidates_.clear();
    for (std::size_t w = 0; w < tone_wirings.size(); ++w) {
        const tone_wiring wiring = tone_wirings[w];
        if ((only && !(*only == wiring)) || b.wrong[w] > best_) {
            continue;
        }
        // With many more samples astray than the best place found has wrong
        // groups, so has every candidate here.
        const phase_estimate estimate = start_phase(wiring);
        if (estimate.astray <= best_ * estimate.samples / received_.size() + sample_spread) {
            sample_cycles(b.offset, w, estimate.phase);
        }
    }
    std::sort(candidates_.begin(), candidates_.end(),
              [](const candidate& x, const candidate& y) { return x.bound < y.bound; });
    for (const candidate& c : candidates_) {
        if (c.bound > best_ || c.bound > candidates_.front().bound + sample_spread) {
            break;
        }
        judge(b.offset, c);
    }
}

// The phase of the window's first group: the median of what the samples'
// pairs say, each less its own distance from the first. A sample that holds
// no pair, or says a phase more than `astray_groups` from the median, is
// wrong at every candidate near it. (When no sample holds a pair, any phase
// will do: its candidates fail.)
tone_placer::phase_estimate tone_placer::start_phase(tone_wiring wiring) const
{
    const tone_pairs& pairs = pairs_of(expected_.context());
    const std::size_t count = std::min<std::size_t>(samples, received_.size());
    std::vector<std::int64_t> starts;
    for (std::size_t j = 0; j < count; ++j) {
        const std::size_t n = j * received_.size() / count;
        const std::uint32_t pair = low_half(wire(received_[n], wiring));
        if (halves_agree(received_[n]) && pairs.has(pair)) {
            const std::uint64_t moved = group_slots * static_cast<std::uint64_t>(n) % phase_slots;
            starts.push_back(static_cast<std::int64_t>((pairs.phase(pair) + phase_slots - moved) % phase_slots));
        }
    }
    if (starts.empty()) {
        return {0, count, count};
    }
    // Around the first, so that phases on either side of 0 stay together.
    const std::int64_t first = starts.front();
    for (std::int64_t& s : starts) {
        s = (s - first + phase_slots + phase_slots / 2) % phase_slots - phase_slots / 2;
    }
    const auto middle = starts.begin() + static_cast<std::ptrdiff_t>(starts.size() / 2);
    std::nth_element(starts.begin(), middle, starts.end());
    const std::int64_t median = *middle;
    const auto near = static_cast<std::size_t>(std::count_if(starts.begin(), starts.end(), [median](std::int64_t s) {
        return std::abs(s - median) <= static_cast<std::int64_t>(astray_groups * group_slots);
    }));
    return {static_cast<std::uint32_t>((first + median + phase_slots) % phase_slots), count, count - near};
}

// The candidates of every cycle through one wiring, each with its wrong
// groups among the samples (a bound from below); those with more than the
// best place found so far are dropped. Those that fit the first few samples
// are counted in full at once: in a clean window the first fit makes the
// bound 0, and the other candidates then fall at their first wrong sample.
void tone_placer::sample_cycles(std::uint32_t offset, std::size_t wiring, std::uint32_t phase)
{
    const std::size_t count = std::min<std::size_t>(samples, received_.size());
    std::array<std::array<std::uint64_t, span>, tone_period_cycles> bound{};
    std::array<std::uint32_t, tone_period_cycles> alive{};
    for (std::uint32_t cycle = 0; cycle < tone_period_cycles; ++cycle) {
        const std::uint64_t centre = (phase + std::uint64_t{cycle} * phase_slots + group_slots / 2) / group_slots;
        runs_[wiring][cycle].first = (centre + phase_slots - margin) % phase_slots;
        runs_[wiring][cycle].groups.clear();
        alive[cycle] = (1U << span) - 1;
    }
    const auto sample = [&](std::size_t from, std::size_t to) {
        for (std::uint32_t cycle = 0; cycle < tone_period_cycles; ++cycle) {
            for (std::size_t j = from; j < to && alive[cycle] != 0; ++j) {
                const std::size_t n = j * received_.size() / count;
                expected_.make(runs_[wiring][cycle].first + n, span, tone_wirings[wiring], run_.data());
                for (std::uint32_t m = 0; m < span; ++m) {
                    if ((alive[cycle] >> m & 1U) != 0 && run_[m] != received_[n] && ++bound[cycle][m] > best_) {
                        alive[cycle] &= ~(1U << m);
                    }
                }
            }
        }
    };
    const std::size_t first_samples = std::min<std::size_t>(4, count);
    sample(0, first_samples);
    for (std::uint32_t cycle = 0; cycle < tone_period_cycles; ++cycle) {
        for (std::uint32_t m = 0; m < span; ++m) {
            if ((alive[cycle] >> m & 1U) != 0 && bound[cycle][m] == 0) {
                judge(offset, {static_cast<std::uint8_t>(wiring), static_cast<std::uint8_t>(cycle),
                               static_cast<std::uint8_t>(m), 0});
                alive[cycle] &= ~(1U << m);
            }
        }
    }
    sample(first_samples, count);
    for (std::uint32_t cycle = 0; cycle < tone_period_cycles; ++cycle) {
        for (std::uint32_t m = 0; m < span; ++m) {
            if ((alive[cycle] >> m & 1U) != 0) {
                candidates_.push_back({static_cast<std::uint8_t>(wiring), static_cast<std::uint8_t>(cycle),
                                       static_cast<std::uint8_t>(m), bound[cycle][m]});
            }
        }
    }
}

void tone_placer::judge(std::uint32_t offset, const candidate& c)
{
    const std::uint64_t wrong = count_wrong(c, best_);
    if (wrong <= best_) {
        const cycle_run& run = runs_[c.wiring][c.cycle];
        consider(offset, static_cast<std::uint32_t>((run.first + c.step) % phase_slots), tone_wirings[c.wiring], wrong);
    }
}

// The wrong groups of the window placed at candidate `c`, or limit + 1 once
// more. The candidates of a cycle share its run of groups.
std::uint64_t tone_placer::count_wrong(const candidate& c, std::uint64_t limit)
{
    cycle_run& run = runs_[c.wiring][c.cycle];
    std::uint64_t wrong = 0;
    for (std::size_t n = 0; n < received_.size(); n += count_chunk) {
        const std::size_t part = std::min(count_chunk, received_.size() - n);
        const std::size_t needed = c.step + n + part;
        if (run.groups.size() < needed) {
            const std::size_t made = run.groups.size();
            run.groups.resize(std::max(needed, std::min(made + count_chunk, received_.size() + span)));
            expected_.make(run.first + made, run.groups.size() - made, tone_wirings[c.wiring],
                           run.groups.data() + made);
        }
        for (std::size_t k = 0; k < part; ++k) {
            wrong += differ(run.groups[c.step + n + k], received_[n + k]);
        }
        if (wrong > limit) {
            return limit + 1;
        }
    }
    return wrong;
}

void tone_placer::consider(std::uint32_t offset, std::uint32_t group, tone_wiring wiring, std::uint64_t wrong)
{
    const auto earlier = [&] {
        const std::size_t rank = wiring_rank(wiring);
        const std::size_t best_rank = wiring_rank(result_.wiring);
        return rank != best_rank ? rank < best_rank
                                 : start_bit_of(offset, group) < start_bit_of(result_.offset, result_.group);
    };
    if (!result_.found || wrong < result_.wrong) {
        best_ = wrong;
        result_.fits = 0;
    }
    ++result_.fits;
    if (result_.fits == 1 || earlier()) {
        result_.found = true;
        result_.groups = received_.size();
        result_.wrong = wrong;
        result_.offset = offset;
        result_.group = group;
        result_.wiring = wiring;
    }
}

}  // namespace qmt3642
