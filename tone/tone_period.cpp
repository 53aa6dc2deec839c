#include "tone/tone_period.h"

#include "tone/sample_code.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace qmt3642 {

namespace {

// A group's five bytes as the first five of an 8-byte word, made as the OR of
// the word of its I level and the word of its Q level (the fields do not
// overlap). The words are built from their bytes and stored back as bytes,
// so the OR is the same on either byte order.
struct pack_table {
    std::array<std::uint64_t, sample_level_max + 1> i{};
    std::array<std::uint64_t, sample_level_max + 1> q{};
};

pack_table make_pack_table()
{
    pack_table table;
    for (std::size_t level = 0; level <= sample_level_max; ++level) {
        const iq_group i = pack_iq_group(bitrev10_table[level], 0);
        const iq_group q = pack_iq_group(0, bitrev10_table[level]);
        std::array<std::uint8_t, sizeof(std::uint64_t)> i_bytes{};
        std::array<std::uint8_t, sizeof(std::uint64_t)> q_bytes{};
        std::copy(i.begin(), i.end(), i_bytes.begin());
        std::copy(q.begin(), q.end(), q_bytes.begin());
        std::memcpy(&table.i[level], i_bytes.data(), sizeof(std::uint64_t));
        std::memcpy(&table.q[level], q_bytes.data(), sizeof(std::uint64_t));
    }
    return table;
}

// The levels of groups [first, first + count) of one segment, in three
// simple loops: the values, the levels at both ends of their guard
// intervals, and the levels themselves, from the standard library's sine
// and cosine for a group whose interval spans two levels.
void segment_levels(const tone_context& tone, std::size_t first, std::size_t count, std::uint16_t* i_level,
                    std::uint16_t* q_level)
{
    const tone_segment segment = tone_segment_of(tone, first);
    std::array<double, tone_segment_groups> cos_of;
    std::array<double, tone_segment_groups> sin_of;
    for (std::size_t n = 0; n < count; ++n) {
        const sin_cos value = tone_value(tone, segment, first + n);
        cos_of[n] = value.cos;
        sin_of[n] = value.sin;
    }
    // code_guarded's two levels, in a loop of its own.
    std::array<std::int32_t, tone_segment_groups> i_low;
    std::array<std::int32_t, tone_segment_groups> i_high;
    std::array<std::int32_t, tone_segment_groups> q_low;
    std::array<std::int32_t, tone_segment_groups> q_high;
    for (std::size_t n = 0; n < count; ++n) {
        i_low[n] = static_cast<std::int32_t>((cos_of[n] - level_guard) * sample_scale + sample_offset);
        i_high[n] = static_cast<std::int32_t>((cos_of[n] + level_guard) * sample_scale + sample_offset);
        q_low[n] = static_cast<std::int32_t>((sin_of[n] - level_guard) * sample_scale + sample_offset);
        q_high[n] = static_cast<std::int32_t>((sin_of[n] + level_guard) * sample_scale + sample_offset);
    }
    for (std::size_t n = 0; n < count; ++n) {
        if (i_low[n] == i_high[n] && q_low[n] == q_high[n]) {
            // Levels lie in 0..1022, since the values are within 1e-15 of
            // [-1, 1]; the clamp keeps even a wrong one inside the range.
            i_level[n] = static_cast<std::uint16_t>(std::clamp(i_low[n], 0, sample_level_max));
            q_level[n] = static_cast<std::uint16_t>(std::clamp(q_low[n], 0, sample_level_max));
        } else {
            const double angle = iq_tone_angle(static_cast<std::int32_t>((first + n) * iq_tone_index_step), tone.pi);
            i_level[n] = static_cast<std::uint16_t>(quantize10(std::cos(angle)));
            q_level[n] = static_cast<std::uint16_t>(quantize10(std::sin(angle)));
        }
    }
}

}  // namespace

std::vector<std::uint8_t> make_iq_tone_period(const tone_context& tone, bool exchanged)
{
    // Group g's phase is 33 g / 1,000,000 of a cycle, so the groups an
    // eighth of the period apart mirror each other: group 250,000 - g is
    // group g with I and Q exchanged (its phase a quarter cycle less the
    // other's), and group g + 250,000 is group g turned a quarter cycle,
    // I' = 1022 - Q and Q' = I. Only groups 0 to 125,000 are evaluated; a
    // test holds every group of the period to the group-by-group evaluation.
    constexpr std::size_t quarter = iq_tone_period_groups / 4;
    constexpr std::size_t eighth = quarter / 2;
    const pack_table table = make_pack_table();
    std::vector<std::uint8_t> period(iq_tone_period_length + sizeof(std::uint64_t));
    // Group g with levels (I, Q) and its turns by a quarter cycle: (1022 -
    // Q, I) at g + 250,000, (1022 - I, 1022 - Q) at g + 500,000 and (Q,
    // 1022 - I) at g + 750,000, each group's five bytes by table.
    const auto& i_table = exchanged ? table.q : table.i;
    const auto& q_table = exchanged ? table.i : table.q;
    const auto put_turns = [&](std::size_t g, std::size_t i, std::size_t q) {
        const std::size_t turned_i = sample_level_max - i;
        const std::size_t turned_q = sample_level_max - q;
        const std::array<std::uint64_t, 4> words = {i_table[i] | q_table[q], i_table[turned_q] | q_table[i],
                                                    i_table[turned_i] | q_table[turned_q],
                                                    i_table[q] | q_table[turned_i]};
        for (std::size_t turn = 0; turn < words.size(); ++turn) {
            std::memcpy(period.data() + (g + turn * quarter) * iq_group_size, &words[turn], iq_group_size);
        }
    };
    std::array<std::uint16_t, tone_segment_groups> i_level;
    std::array<std::uint16_t, tone_segment_groups> q_level;
    for (std::size_t first = 0; first <= eighth; first += tone_segment_groups) {
        const std::size_t count = std::min(tone_segment_groups, eighth + 1 - first);
        segment_levels(tone, first, count, i_level.data(), q_level.data());
        for (std::size_t n = 0; n < count; ++n) {
            const std::size_t g = first + n;
            put_turns(g, i_level[n], q_level[n]);
            if (g != 0 && g != eighth) {
                put_turns(quarter - g, q_level[n], i_level[n]);
            }
        }
    }
    period.resize(iq_tone_period_length);
    return period;
}

const std::uint8_t* shared_iq_tone_period(const tone_context& tone)
{
    static const std::vector<std::uint8_t> period = [&tone] {
        std::vector<std::uint8_t> bytes = make_iq_tone_period(tone);
        bytes.resize(iq_tone_period_length + iq_tone_period_slack);
        return bytes;
    }();
    return period.data();
}

void copy_iq_tone_groups(const tone_context& tone, std::size_t first, std::size_t count, std::uint8_t* out)
{
    const std::uint8_t* period = shared_iq_tone_period(tone);
    std::size_t at = first % iq_tone_period_groups;
    while (count != 0) {
        const std::size_t part = std::min(count, iq_tone_period_groups - at);
        std::copy_n(period + at * iq_group_size, part * iq_group_size, out);
        out += part * iq_group_size;
        count -= part;
        at = 0;
    }
}

}  // namespace qmt3642
