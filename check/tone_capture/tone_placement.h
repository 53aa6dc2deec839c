// Where a window of received bits fits the tone: the bit offset of its first
// whole group, the tone file's group found there, and the wiring it came
// through, with the number of wrong groups at that place.
//
// The tone's levels repeat every tone_period_groups groups: the phase
// advances 33/1,000,000 of a cycle a group, so 1,000,000 groups hold exactly
// 33 cycles, and the file's 50,000,000 groups hold 50 periods (a test
// compares the whole file with its first period). A place is therefore a
// group modulo the period, and a device that plays the file in a loop goes
// on from the last group to group 0 without a seam.
//
// Every tone group carries its (I, Q) pair twice, so a group whose halves
// differ, or whose pair the tone never holds (a table made once from its
// whole period), is wrong wherever it is placed: counted at each bit offset
// and through each wiring, these bound the wrong groups from below and rule
// out most offsets at once. At an offset still open, each sampled group's
// pair names its phase within a cycle; their median gives the start phase,
// and the candidates are the few groups of each of the 33 cycles that lie at
// that phase. Each is counted on 64 groups spread over the window (a bound
// from below again), and only the best are counted in full against the
// groups the generator makes. A clean window's places are all found this
// way (a test compares them with every place tried in turn); in a damaged
// one, candidates whose samples are far worse than the best are passed over.
// All of it is whole numbers and the generator's exact groups, so every
// platform places alike.
#pragma once

#include "tone/iq_tone.h"
#include "tone/tone_value.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qmt3642 {

inline constexpr std::uint32_t tone_period_groups = 1'000'000;
inline constexpr std::uint32_t tone_period_cycles = 33;
// A clean window fits at another bit offset for at most 426 groups, and
// through another wiring for at most 206 (a test measures both over every
// start): with this many groups at every offset its offset and wiring are
// certain. A window with fewer is too short to judge.
inline constexpr std::uint64_t tone_least_groups = 427;
// A clean window fits another start for at most 1,658 groups (measured
// likewise): from this many on, it fits one place only.
inline constexpr std::uint64_t tone_unique_groups = 1'659;
// The longest window a placement looks at: longer than tone_unique_groups,
// so that a clean capture fits one place only.
inline constexpr std::uint64_t tone_window_groups = 2'048;
inline constexpr std::uint64_t tone_group_bits = 40;
inline constexpr std::uint64_t tone_group_mask = (std::uint64_t{1} << tone_group_bits) - 1;

// How the tone came back. Turning the other way is I and Q exchanged, or Q
// negated: a window of one is a window of the other from another start.
struct tone_wiring {
    bool reversed = false;  // I and Q exchanged (or Q negated)
    bool inverted = false;  // every bit inverted: level 1023 - L on both
    friend bool operator==(const tone_wiring&, const tone_wiring&) = default;
};
inline constexpr std::array<tone_wiring, 4> tone_wirings = {
    tone_wiring{false, false}, tone_wiring{true, false}, tone_wiring{false, true}, tone_wiring{true, true}};

// The start, as Q negated, of the window that starts at `group` as I and Q
// exchanged: the two are the same bits (a test compares every start).
inline std::uint32_t tone_q_negated_start(std::uint32_t group)
{
    return (group + 750'000) % tone_period_groups;
}

// The 40 bits from stream bit `bit` of `data` (which starts at bit 0).
inline std::uint64_t group_bits_at(const std::uint8_t* data, std::uint64_t bit)
{
    const std::uint8_t* p = data + bit / 8;
    const auto shift = static_cast<unsigned>(bit % 8);
    const std::uint64_t head = iq_group_bits(p);
    if (shift == 0) {
        return head;
    }
    return (head << shift | p[iq_group_size] >> (8 - shift)) & tone_group_mask;
}

inline bool halves_agree(std::uint64_t bits)
{
    return (bits >> 20) == (bits & 0xFFFFF);
}

// The group as it arrives through `wiring`. Its own inverse for every group
// with equal halves: exchanging I and Q is turning the four fields by one.
inline std::uint64_t wire(std::uint64_t bits, tone_wiring wiring)
{
    if (wiring.reversed) {
        bits = (bits << 10 | bits >> 30) & tone_group_mask;
    }
    return wiring.inverted ? bits ^ tone_group_mask : bits;
}

// Groups first .. first + count - 1 of the file, counted on from group
// 49,999,999 to group 0, as they arrive through `wiring`.
class tone_groups {
public:
    explicit tone_groups(const tone_context& tone);
    void make(std::uint64_t first, std::size_t count, tone_wiring wiring, std::uint64_t* out);
    const tone_context& context() const { return tone_; }

private:
    const tone_context& tone_;
};

struct tone_placement {
    bool found = false;
    bool too_short = false;    // fewer than tone_least_groups groups at some offset
    std::uint64_t groups = 0;  // groups judged at the offset found (else at offset 0)
    std::uint64_t wrong = 0;   // wrong groups at the place found
    std::uint64_t fits = 0;    // places with as few wrong groups
    std::uint32_t offset = 0;  // bits from the window's first bit to the first whole group
    std::uint32_t group = 0;   // the file's group there, modulo the period
    tone_wiring wiring{};
};

// What tone_placer::place finds in a full window of the tone file's own
// first bytes (a test compares the two): the file's group 0 at bit 0, the
// only place that fits. A stream known to be the file so far is placed so
// without the placement's tables.
inline constexpr tone_placement tone_file_start_placement{true, false, tone_window_groups, 0, 1, 0, 0, {}};

class tone_placer {
public:
    explicit tone_placer(const tone_context& tone);

    // Places the window of `bit_count` bits starting at bit `first_bit` of
    // `data`, judging up to tone_window_groups groups at each offset. A
    // place is found when at most half its groups are wrong, or, in a window
    // too short to judge, when none is. Of places equally good,
    // the first is taken: without a wiring fault before with one, then the
    // lowest start. `only` restricts the search to one wiring.
    tone_placement place(const std::uint8_t* data, std::uint64_t first_bit, std::uint64_t bit_count,
                         std::optional<tone_wiring> only = std::nullopt);

private:
    struct candidate {
        std::uint8_t wiring;  // index in tone_wirings
        std::uint8_t cycle;
        std::uint8_t step;    // groups from its cycle's first candidate
        std::uint64_t bound;  // wrong groups among the samples
    };
    // The groups from a cycle's first candidate on, made as far as a count
    // has needed them.
    struct cycle_run {
        std::uint64_t first = 0;
        std::vector<std::uint64_t> groups;
    };
    // What an offset's groups show, wherever they are placed.
    struct offset_bound {
        std::uint64_t bound;  // wrong groups at least
        std::uint32_t offset;
        bool with_pairs;      // `wrong` counted, and the bound is their least
        std::array<std::uint64_t, tone_wirings.size()> wrong;  // at least, through each wiring
    };
    void read_window(const std::uint8_t* data, std::uint64_t first_bit, std::uint64_t groups);
    void tighten(offset_bound& b, std::optional<tone_wiring> only) const;
    void judge_offset(const offset_bound& b, std::optional<tone_wiring> only);
    struct phase_estimate {
        std::uint32_t phase;
        std::uint64_t samples;  // looked at
        std::uint64_t astray;   // wrong at every candidate near the phase
    };
    phase_estimate start_phase(tone_wiring wiring) const;
    void sample_cycles(std::uint32_t offset, std::size_t wiring, std::uint32_t phase);
    void judge(std::uint32_t offset, const candidate& c);
    std::uint64_t count_wrong(const candidate& c, std::uint64_t limit);
    void consider(std::uint32_t offset, std::uint32_t group, tone_wiring wiring, std::uint64_t wrong);

    tone_groups expected_;
    std::vector<std::uint64_t> received_;  // the window's groups at the offset being judged
    std::vector<std::uint64_t> run_;
    std::vector<candidate> candidates_;
    std::array<std::array<cycle_run, tone_period_cycles>, tone_wirings.size()> runs_;
    std::uint64_t best_ = 0;  // the most wrong groups a place may have and still count
    tone_placement result_;
};

}  // namespace qmt3642
