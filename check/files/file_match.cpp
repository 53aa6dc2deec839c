/*
 * Matches a stream against the three generated files at once, in one pass. Each block fed is cut
 * into pieces; a piece first fills the plot's levels, then goes to each candidate still in play,
 * which adds up its differences from the bytes its file has at that position. One stream position
 * serves all the candidates and moves on only after they have seen the piece. A candidate that
 * differs too much drops out for good, and the result is the one left with the fewest differing
 * bits. The table at the end turns that result into report fields.
 */
#include "check/files/file_match.h"

#include "tone/iq_tone.h"
#include "tone/sample_code.h"
#include "tone/tone_period.h"
#include "check/core/stream_words.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace qmt3642 {

namespace {

// A kind is judged only after this many bytes, so that a few damaged bytes
// at the start cannot make it give up.
constexpr std::uint64_t judge_after = 4096;
// Shorter streams cannot be told apart: the files share their first bytes.
constexpr std::uint64_t shortest_file = 16;
// A whole number of groups, so the tone file's head, which is as long, is filled exactly by whole
// groups.
constexpr std::size_t piece_size = 4096 * iq_group_size;
// The tone file's first bytes, up to a piece: a stream is judged on them
// before the tone's period is needed, so that the check of another kind of
// file never makes it.
constexpr std::size_t tone_head_size = piece_size;

// The PRBS11 files' 2047-byte blocks, each twice, so that any run of up to
// a block from any offset is contiguous. Built once.
struct prbs11_blocks {
    // Twice 2047 is 4094 bytes: a run of 2047 from the last offset, 2046, ends at 4093 and still
    // fits.
    std::array<std::uint8_t, 2 * prbs11_period> straight;
    std::array<std::uint8_t, 2 * prbs11_period> pairswap;
};

const prbs11_blocks& blocks()
{
    // A function's static is initialised once even when threads race to it, and the lambda lets
    // the tables be filled before they become const.
    static const prbs11_blocks both = [] {
        const prbs11_table sequence = prbs11_build_sequence();
        const prbs11_block straight = prbs11_byte_block(sequence, prbs11_straight_map);
        const prbs11_block pairswap = prbs11_byte_block(sequence, prbs11_pairswap_map);
        prbs11_blocks doubled{};
        for (std::size_t n = 0; n < doubled.straight.size(); ++n) {
            doubled.straight[n] = straight[n % prbs11_period];
            doubled.pairswap[n] = pairswap[n % prbs11_period];
        }
        return doubled;
    }();
    return both;
}

// The tone file's first tone_head_size bytes, group by group. Made once.
const std::vector<std::uint8_t>& tone_head(const tone_context& tone)
{
    // Made from the context of the first call; later calls return the same bytes whatever they
    // pass.
    static const std::vector<std::uint8_t> head = [&tone] {
        std::vector<std::uint8_t> bytes(tone_head_size);
        for (std::size_t group = 0; group < tone_head_size / iq_group_size; ++group) {
            const iq_group g = iq_tone_group(group, tone.pi);
            std::copy(g.begin(), g.end(), bytes.begin() + static_cast<std::ptrdiff_t>(group * iq_group_size));
        }
        return bytes;
    }();
    return head;
}

bool close_enough(const file_difference& d)
{
    // Differing bits at most one in eight of the bits compared.
    return d.differing_bits <= d.compared;
}

}  // namespace

const char* program_name(test_file_kind kind)
{
    // There is no default case, so a compiler that checks switches over enums can point out a kind
    // added without a name. A value outside the enum gets the empty string.
    switch (kind) {
    case test_file_kind::prbs11_straight:
        return "prbs11_gen";
    case test_file_kind::prbs11_pairswap:
        return "prbs11_pairswap_gen";
    case test_file_kind::iq_tone:
        return "iq_tone_gen";
    }
    return "";
}

std::uint64_t expected_length(test_file_kind kind)
{
    return kind == test_file_kind::iq_tone ? iq_tone_file_length : prbs11_file_length;
}

file_matcher::file_matcher(const tone_context& tone)
    : tone_(tone)
{
    // The index is the kind's enum value, which exact_so_far relies on to find its candidate.
    for (std::size_t k = 0; k < test_file_kind_count; ++k) {
        candidates_[k].difference.kind = static_cast<test_file_kind>(k);
    }
}

void file_matcher::compare(candidate& c, const std::uint8_t* data, const std::uint8_t* expected, std::size_t size)
{
    file_difference& d = c.difference;
    // Equal pieces, the usual case for the right file, cost one memcmp. Otherwise the loop jumps
    // from one differing byte to the next; first_difference returns size when there are no more,
    // which ends it.
    if (std::memcmp(data, expected, size) != 0) {
        for (std::size_t n = first_difference(data, expected, 0, size); n < size;
             n = first_difference(data, expected, n + 1, size)) {
            // The bytes compared before this call are the offset of data[0] in the stream, since a
            // candidate is compared from the start without gaps. So compared may grow only after
            // the loop.
            const std::uint64_t offset = d.compared + n;
            ++d.differing_bytes;
            d.differing_bits += static_cast<std::uint64_t>(std::popcount(static_cast<unsigned>(data[n] ^ expected[n])));
            if (!d.first_difference) {
                d.first_difference = offset;
            }
            if (d.kind == test_file_kind::iq_tone) {
                const std::uint64_t group = offset / iq_group_size;
                // Offsets only rise, so remembering one group is enough to count each wrong group
                // once, even when it spans two calls. The initial all-ones value matches no real
                // group, so group 0 is counted too.
                if (group != c.last_group) {
                    ++d.differing_groups;
                    c.last_group = group;
                }
                if (!d.first_wrong_group) {
                    d.first_wrong_group = group;
                    // Compared only inside the tone file, so the group is one of its
                    // 50,000,000: a std::size_t on every target.
                    const iq_group right = iq_tone_group(static_cast<std::size_t>(group), tone_.pi);
                    const iq_group_levels levels = iq_group_levels_of(iq_group_bits(right.data()));
                    d.expected_i = levels.i1;
                    d.expected_q = levels.q1;
                    // Start from the right bytes and overwrite only those that differ: this
                    // rebuilds the group as found without its equal bytes being seen here, and
                    // works when the group is split between two pieces.
                    std::copy(right.begin(), right.end(), c.first_group.begin());
                }
                if (group == *d.first_wrong_group) {
                    c.first_group[static_cast<std::size_t>(offset % iq_group_size)] = data[n];
                }
            }
        }
    }
    d.compared += size;
}

void file_matcher::judge(candidate& c)
{
    // With 4096 bytes compared, 4096 differing bits keep the candidate and 4097 drop it. Nothing
    // sets given_up back, so a kind dropped here stays out even if the rest of the stream matches.
    if (c.difference.compared >= judge_after && !close_enough(c.difference)) {
        c.given_up = true;
    }
}

void file_matcher::compare_tone(candidate& c, const std::uint8_t* data, std::size_t size)
{
    // A full first piece ends exactly at the head's end, so equality must count as inside: the
    // candidate is then judged before the period is asked for.
    if (position_ + size <= tone_head_size) {
        compare(c, data, tone_head(tone_).data() + static_cast<std::size_t>(position_), size);
        return;
    }
    // From the period in place: one piece, or two where it starts over.
    const std::uint8_t* period = shared_iq_tone_period(tone_);
    const auto at = static_cast<std::size_t>(position_ % iq_tone_period_length);
    // If the piece starts 10 bytes before the period's end and holds 100, 10 are compared there
    // and 90 from the period's start. This allows for one wrap only, so a piece must not be longer
    // than the period.
    const std::size_t first = std::min(size, iq_tone_period_length - at);
    compare(c, data, period + at, first);
    if (first != size) {
        compare(c, data + first, period, size - first);
    }
}

void file_matcher::collect_plot(const std::uint8_t* data, std::size_t size)
{
    // A group at a time; one the last piece began is finished from this one.
    auto at = static_cast<std::size_t>(position_ % iq_group_size);
    // The bytes of an unfinished group stay in plot_partial_ between calls, and the position says
    // how many there are. So this must run before feed moves position_ on. Once plot_groups levels
    // are held, it does nothing.
    for (std::size_t n = 0; n < size && plot_levels_.size() < plot_groups;) {
        const std::size_t part = std::min(iq_group_size - at, size - n);
        std::copy_n(data + n, part, plot_partial_.begin() + static_cast<std::ptrdiff_t>(at));
        n += part;
        at += part;
        if (at == iq_group_size) {
            const iq_group_levels levels = iq_group_levels_of(iq_group_bits(plot_partial_.data()));
            plot_levels_.push_back({static_cast<std::uint16_t>(levels.i1), static_cast<std::uint16_t>(levels.q1)});
            at = 0;
        }
    }
}

void file_matcher::feed(const std::uint8_t* data, std::size_t size)
{
    while (size != 0) {
        const std::size_t piece = std::min(size, piece_size);
        collect_plot(data, piece);
        for (candidate& c : candidates_) {
            file_difference& d = c.difference;
            const std::uint64_t wanted = expected_length(d.kind);
            // Bytes past a file's end are not compared but still count in position_, so a longer
            // stream has no extra differing bytes, yet its length keeps it from being exact.
            if (c.given_up || position_ >= wanted) {
                continue;
            }
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(piece, wanted - position_));
            if (d.kind == test_file_kind::iq_tone) {
                compare_tone(c, data, count);
                judge(c);
                continue;
            }
            const auto& block = d.kind == test_file_kind::prbs11_straight ? blocks().straight : blocks().pairswap;
            for (std::size_t done = 0; done < count;) {
                const std::size_t part = std::min(count - done, prbs11_period);
                // The start offset is below 2047 and the part at most 2047, so the run stays
                // inside the doubled block. The offset comes from the stream position, so blocks
                // of any size keep the pattern in step.
                compare(c, data + done, block.data() + (position_ + done) % prbs11_period, part);
                // Judged after each part, not each piece: in one large block, two parts make 4094
                // bytes, just short of judge_after, so the third, at 6141, is the first that can
                // drop the kind.
                judge(c);
                done += part;
            }
        }
        position_ += piece;
        data += piece;
        size -= piece;
    }
}

bool file_matcher::hopeless() const
{
    return std::all_of(candidates_.begin(), candidates_.end(), [](const candidate& c) { return c.given_up; });
}

bool file_matcher::exact_so_far(test_file_kind kind) const
{
    const candidate& c = candidates_[static_cast<std::size_t>(kind)];
    // True before any byte has come, and still true when the stream is exactly as long as the
    // file; one byte more makes it false.
    return !c.given_up && c.difference.differing_bytes == 0 && position_ <= expected_length(kind);
}

std::optional<file_difference> file_matcher::result() const
{
    if (position_ < shortest_file) {
        return std::nullopt;
    }
    std::optional<file_difference> best;
    for (const candidate& c : candidates_) {
        // Closeness is tested again because judge leaves streams under 4096 bytes alone: 100 bytes
        // with 101 differing bits are refused here. On equal bits the earlier kind stays.
        if (c.given_up || !close_enough(c.difference) || (best && best->differing_bits <= c.difference.differing_bits)) {
            continue;
        }
        best = c.difference;
        best->length = position_;
        if (best->first_wrong_group) {
            // Decoded only now, since later bytes of the group may have come after its first
            // difference. Bytes the stream did not reach keep their expected values.
            best->found = iq_group_levels_of(iq_group_bits(c.first_group.data()));
        }
    }
    return best;
}

std::optional<std::uint64_t> file_difference::stops_inside_group() const
{
    if (kind != test_file_kind::iq_tone || length >= expected_length(kind) || length % iq_group_size == 0) {
        return std::nullopt;
    }
    // Groups count from 0: three whole groups and one byte more give 3, the group that was cut. A
    // stream as long as the file or longer gives none.
    return length / iq_group_size;
}

namespace {

using difference = file_difference;

bool is_tone(const difference& d)
{
    return d.kind == test_file_kind::iq_tone;
}

// The levels of the first wrong group, of a tone file.
maybe_field wrong_level(const difference& d, int level)
{
    // Without a wrong group the levels are still their initial zeros, which must not pass for
    // levels that were read.
    return is_tone(d) && d.first_wrong_group ? maybe_field(std::int64_t{level}) : std::nullopt;
}

// Its second half's levels, where they differ from its first half's.
maybe_field second_level(const difference& d, int level)
{
    const bool split = d.found.i2 != d.found.i1 || d.found.q2 != d.found.q1;
    return split ? wrong_level(d, level) : std::nullopt;
}

// The order here is the order of the report. A getter gives nullopt where the figure has no
// meaning, such as group counts for a PRBS11 file.
constexpr result_field<difference> difference_fields[] = {
    {"test_file", "", [](const difference& d) -> maybe_field { return std::string(program_name(d.kind)); }},
    {"exact", "", [](const difference& d) -> maybe_field { return d.exact(); }},
    {"expected_length_bytes", "bytes", [](const difference& d) -> maybe_field { return expected_length(d.kind); }},
    {"compared_bytes", "bytes", [](const difference& d) -> maybe_field { return d.compared; }},
    {"differing_bytes", "bytes", [](const difference& d) -> maybe_field { return d.differing_bytes; }},
    {"differing_bits", "bits", [](const difference& d) -> maybe_field { return d.differing_bits; }},
    {"first_difference_byte", "bytes", [](const difference& d) { return when(d.first_difference); }},
    {"stops_inside_group", "groups", [](const difference& d) { return when(d.stops_inside_group()); }},
    {"differing_groups", "groups",
     [](const difference& d) -> maybe_field { return is_tone(d) ? maybe_field(d.differing_groups) : std::nullopt; }},
    {"first_wrong_group", "groups",
     [](const difference& d) { return is_tone(d) ? when(d.first_wrong_group) : std::nullopt; }},
    {"expected_i_level", "", [](const difference& d) { return wrong_level(d, d.expected_i); }},
    {"expected_q_level", "", [](const difference& d) { return wrong_level(d, d.expected_q); }},
    {"found_i_level", "", [](const difference& d) { return wrong_level(d, d.found.i1); }},
    {"found_q_level", "", [](const difference& d) { return wrong_level(d, d.found.q1); }},
    {"found_second_i_level", "", [](const difference& d) { return second_level(d, d.found.i2); }},
    {"found_second_q_level", "", [](const difference& d) { return second_level(d, d.found.q2); }},
};

}  // namespace

result_fields<file_difference> file_difference_fields()
{
    // The table has static storage, so it outlives any caller's use of the fields.
    return difference_fields;
}

}  // namespace qmt3642
