#include "check/tone_capture/tone_capture.h"

#include "tone/iq_tone.h"
#include "tone/sample_code.h"
#include "tone/tone_period.h"
#include "check/core/stream_words.h"
#include "check/tone_capture/bit_shift.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace qmt3642 {

namespace {

// Bytes kept before the next group for a re-alignment to read again: the
// last 64 groups and the bits either side.
constexpr std::uint64_t history_bytes = 64 * iq_group_size + 16;
constexpr std::uint64_t file_groups = iq_tone_group_count;
// Groups compared at a time.
constexpr std::size_t track_groups = 4096;

constexpr int search_wrong = 3;       // of the last 64 groups: look for a place nearby
constexpr int relocate_wrong = 32;    // of the last 64: place the next window afresh
constexpr std::uint64_t search_gap = 16;  // groups between two searches nearby
constexpr int proof_changes = 2;          // changes of pair a place nearby must match across
// The places nearby: a group read from 20 bits before its place to 19 after,
// as the file's group up to 4 before or after, which is every slip of up to
// 180 bits lost or 179 added, at any bit of a group.
constexpr std::int64_t nearby_bits_before = 20;
constexpr std::int64_t nearby_bits_after = 19;
constexpr std::int64_t nearby_groups = 4;
static_assert(history_bytes - 64 * iq_group_size >= nearby_bits_before / 8 + 1,
              "the history holds the bits a place nearby reads before the oldest group");
static_assert(tone_capture::look_back >= (tone_window_groups * tone_group_bits + tone_group_bits - 1 + 7) / 8 +
                                             history_bytes,
              "the history holds a window placed afresh and the bytes read before it");

// A place nearby: the stream bits moved, and the file's groups; those with
// the same bits one after another.
struct move {
    std::int64_t bits;
    std::int64_t groups;
};
const std::vector<move>& nearby_moves()
{
    static const std::vector<move> moves = [] {
        std::vector<move> all;
        for (std::int64_t b = -nearby_bits_before; b <= nearby_bits_after; ++b) {
            for (std::int64_t g = -nearby_groups; g <= nearby_groups; ++g) {
                if (b != 0 || g != 0) {
                    all.push_back({b, g});
                }
            }
        }
        return all;
    }();
    return moves;
}

std::uint64_t file_group_plus(std::uint64_t group, std::int64_t count)
{
    const auto modulus = static_cast<std::int64_t>(file_groups);
    return static_cast<std::uint64_t>(((static_cast<std::int64_t>(group) + count) % modulus + modulus) % modulus);
}

// The bytes of `groups` tone groups as they arrive through `wiring`.
void wire_bytes(std::uint8_t* bytes, std::size_t groups, tone_wiring wiring)
{
    if (wiring.reversed) {
        for (std::size_t n = 0; n < groups; ++n) {
            std::uint8_t* group = bytes + n * iq_group_size;
            const std::uint64_t bits = wire(iq_group_bits(group), {true, false});
            for (std::size_t k = 0; k < iq_group_size; ++k) {
                group[k] = static_cast<std::uint8_t>(bits >> (8 * (iq_group_size - 1 - k)));
            }
        }
    }
    if (wiring.inverted) {
        for (std::size_t n = 0; n < groups * iq_group_size; ++n) {
            bytes[n] = static_cast<std::uint8_t>(~bytes[n]);
        }
    }
}

// Whether each of the `size` bytes of a is the complement of b's: one pass
// over both, which compilers vectorise, where a copy inverted and compared
// took three.
bool complements(const std::uint8_t* a, const std::uint8_t* b, std::size_t size)
{
    std::uint8_t differ = 0;
    for (std::size_t n = 0; n < size; ++n) {
        differ |= static_cast<std::uint8_t>(a[n] ^ b[n] ^ 0xFFU);
    }
    return differ == 0;
}

// The period as it arrives with I and Q exchanged, made the first time a
// capture turns the other way and kept, like the period, to the end of the
// process.
const std::uint8_t* reversed_period(const tone_context& tone)
{
    static const std::vector<std::uint8_t> bytes = make_iq_tone_period(tone, true);
    return bytes.data();
}

}  // namespace

tone_capture::tone_capture(const tone_context& tone)
    : tone_(tone), placer_(tone), nearby_(tone), aligned_(track_groups * iq_group_size),
      expected_(track_groups * iq_group_size)
{
    wrongs_.fill(no_wrong);
}

std::uint64_t tone_capture::bit_of(std::uint64_t ordinal) const
{
    return align_bit_ + tone_group_bits * (ordinal - align_ordinal_);
}

std::uint64_t tone_capture::group_of(std::uint64_t ordinal) const
{
    return (align_group_ + (ordinal - align_ordinal_)) % file_groups;
}

void tone_capture::feed(const stream_view& history)
{
    history_ = history;
    if (stage_ != stage::not_tone) {
        advance(false);
    }
}

void tone_capture::feed_tone_file(const stream_view& history)
{
    known_right_ = stage_ == stage::tracking && result_.wiring == tone_wiring{} &&
                   next_bit_ == tone_group_bits * next_group_;
    file_start_ = stage_ == stage::acquiring;
    feed(history);
    known_right_ = false;
    file_start_ = false;
}

// Goes as far as the bytes in allow; at the end of the stream, what still
// waits for a full window is judged on what there is.
void tone_capture::advance(bool at_end)
{
    const std::uint64_t window_bits = tone_window_groups * tone_group_bits + tone_group_bits - 1;
    for (;;) {
        if (stage_ == stage::acquiring && (at_end || received_bits() >= window_bits)) {
            acquire();
        } else if (stage_ == stage::relocating && (at_end || received_bits() >= anchor_bit_ + window_bits)) {
            relocate();
        } else if (stage_ == stage::tracking) {
            track();
            if (stage_ == stage::tracking) {
                return;
            }
        } else {
            return;
        }
    }
}

tone_capture_result tone_capture::result() const
{
    if (stage_ == stage::acquiring || stage_ == stage::relocating) {
        tone_capture rest = *this;
        rest.advance(true);
        return rest.result_;
    }
    return result_;
}

void tone_capture::acquire()
{
    // The stream so far is the tone file's own first bytes, a full window
    // of them or more.
    const bool file_start = file_start_ && history_.start == 0 &&
                            received_bits() >= tone_window_groups * tone_group_bits + tone_group_bits - 1;
    const tone_placement place =
        file_start ? tone_file_start_placement : placer_.place(history_.at(0), 0, received_bits());
    if (!place.found) {
        stage_ = stage::not_tone;
        return;
    }
    result_.window_groups = place.groups;
    result_.fits = place.fits;
    result_.start_group = place.offset == 0 ? place.group : (place.group + tone_period_groups - 1) % tone_period_groups;
    result_.start_bit = place.offset == 0 ? 0 : static_cast<std::uint32_t>(tone_group_bits) - place.offset;
    result_.wiring = place.wiring;
    if (place.too_short) {
        result_.status = tone_capture_status::too_short;
        stage_ = stage::not_tone;
        return;
    }
    result_.status = tone_capture_status::placed;
    align(place.offset, place.group);
}

void tone_capture::align(std::uint64_t bit, std::uint64_t group)
{
    align_bit_ = next_bit_ = bit;
    align_group_ = next_group_ = group;
    align_ordinal_ = result_.groups_compared;
    recent_ = 0;
    last_search_.reset();
    stage_ = stage::tracking;
}

void tone_capture::track()
{
    while (stage_ == stage::tracking && received_bits() >= next_bit_ + tone_group_bits) {
        // Up to the period's end, which is a file's end too, so that the
        // expected groups lie in one piece of the period.
        const std::uint64_t in_period = next_group_ % tone_period_groups;
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(
            {(received_bits() - next_bit_) / tone_group_bits, track_groups, tone_period_groups - in_period}));
        if (known_right_) {
            count_right(count);
            continue;
        }
        const std::size_t bytes = count * iq_group_size;
        const std::uint8_t* in = history_.at(next_bit_ / 8);
        const auto shift = static_cast<unsigned>(next_bit_ % 8);
        const std::uint8_t* received = in;
        if (shift != 0) {
            shift_bits_best()(in, bytes, shift, aligned_.data());
            received = aligned_.data();
        }
        // The expected groups in place in the period, or in the period
        // with I and Q exchanged; inverted, compared as their complements
        // (a copy of them inverted where a group is wrong).
        const std::uint8_t* period = result_.wiring.reversed ? reversed_period(tone_) : shared_iq_tone_period(tone_);
        const std::uint8_t* want = period + static_cast<std::size_t>(in_period) * iq_group_size;
        if (result_.wiring.inverted) {
            if (complements(received, want, bytes)) {
                count_right(count);
                continue;
            }
            std::copy_n(want, bytes, expected_.begin());
            wire_bytes(expected_.data(), count, {false, true});
            want = expected_.data();
        }
        if (std::memcmp(received, want, bytes) == 0) {
            count_right(count);
            continue;
        }
        // From one wrong group to the next; a re-alignment starts over from
        // its new place.
        for (std::size_t n = 0; n < count;) {
            const std::size_t wrong = first_difference(received, want, n * iq_group_size, bytes) / iq_group_size;
            count_right(wrong - n);
            if (wrong == count || !count_wrong(received + wrong * iq_group_size, want + wrong * iq_group_size)) {
                break;
            }
            n = wrong + 1;
        }
    }
}

void tone_capture::count_right(std::uint64_t groups)
{
    result_.groups_compared += groups;
    result_.bits_compared += tone_group_bits * groups;
    recent_ = groups >= recent_groups ? 0 : recent_ << groups;
    next_bit_ += tone_group_bits * groups;
    next_group_ = (next_group_ + groups) % file_groups;
}

// Counts one wrong group; false when that moved the place.
bool tone_capture::count_wrong(const std::uint8_t* received, const std::uint8_t* expected)
{
    const std::uint64_t got = iq_group_bits(received);
    const std::uint64_t want = iq_group_bits(expected);
    const std::uint64_t ordinal = result_.groups_compared;
    const auto errors = static_cast<std::uint32_t>(std::popcount(got ^ want));
    const bool split = !halves_agree(got);
    ++result_.groups_compared;
    result_.bits_compared += tone_group_bits;
    result_.bit_errors += errors;
    ++result_.wrong_groups;
    result_.split_groups += split ? 1 : 0;
    if (columns_) {
        columns_->add(bit_of(ordinal));
    }
    wrongs_[wrongs_next_] = {ordinal, errors, split};
    wrongs_next_ = (wrongs_next_ + 1) % wrongs_.size();
    recent_ = recent_ << 1 | 1U;
    if (!result_.first_wrong) {
        const iq_group_levels right = iq_group_levels_of(want);
        result_.first_wrong = tone_wrong_group{next_group_, next_bit_, right.i1, right.q1, iq_group_levels_of(got)};
        first_wrong_ordinal_ = ordinal;
    }
    next_bit_ += tone_group_bits;
    next_group_ = (next_group_ + 1) % file_groups;

    const int wrong = std::popcount(recent_);
    const bool many = wrong >= relocate_wrong && ordinal >= relocate_after_;
    if (wrong < search_wrong || (!many && last_search_ && ordinal - *last_search_ < search_gap)) {
        return true;
    }
    last_search_ = ordinal;
    if (realign_nearby()) {
        return false;
    }
    if (many) {
        start_relocating();
        return false;
    }
    return true;
}

// A place nearby on the groups oldest .. newest: from the newest back, as
// far as each matches it, the wrong groups it puts right and the changes of
// (I, Q) pair it matches across. A place later than the newest group's own
// would read bits after it, which the stream, cut into other blocks, may not
// hold yet: such a place is tried from the group before. The groups read
// `bits` from their places are kept in nearby_reads_ (the first `reads` of
// them, newest first) for the other places with the same bits.
tone_capture::nearby_fit tone_capture::fit_nearby(std::int64_t bits, std::int64_t groups, std::uint64_t oldest,
                                                  std::uint64_t newest, std::size_t& reads)
{
    const std::uint64_t first_kept_bit = 8 * history_.start;
    nearby_fit fit{newest + 1, 0, 0};
    std::uint64_t later = ~std::uint64_t{0};  // the group matched after, once one is
    for (; fit.start > oldest; --fit.start) {
        const std::uint64_t o = fit.start - 1;
        const std::int64_t bit = static_cast<std::int64_t>(bit_of(o)) + bits;
        if (bit < static_cast<std::int64_t>(first_kept_bit)) {
            break;
        }
        const auto at = static_cast<std::uint64_t>(bit);
        const bool past_newest = at > bit_of(newest);
        const auto back = static_cast<std::size_t>(newest - o);
        if (back == reads) {
            nearby_reads_[reads++] = past_newest ? 0 : group_bits_at(history_.data, at - first_kept_bit);
        }
        if (past_newest) {
            continue;
        }
        const auto index = static_cast<std::size_t>(o - oldest + static_cast<std::uint64_t>(groups + nearby_groups));
        const std::uint64_t want = nearby_groups_[index];
        if (nearby_reads_[back] != want) {
            break;
        }
        fit.righted += (recent_ >> (newest - o) & 1U) != 0 ? 1 : 0;
        fit.changes += later != ~std::uint64_t{0} && later != want ? 1 : 0;
        later = want;
    }
    return fit;
}

// Tries the places nearby on the groups compared since the last 64 (or the
// last re-alignment), and takes the one that puts right the most, when no
// other puts right as many. A place half a group or whole groups from the
// right one matches the stream wherever the (I, Q) pair holds, and across
// one change of pair at most: the one the slip itself mixes. So a place is
// taken only once it has matched across two changes; until then the choice
// waits for more groups.
bool tone_capture::realign_nearby()
{
    const std::uint64_t newest = result_.groups_compared - 1;
    const std::uint64_t back = std::min<std::uint64_t>(newest + 1, recent_groups);
    const std::uint64_t oldest = std::max(align_ordinal_, newest + 1 - back);
    const std::uint64_t span = newest - oldest + 1;
    const auto reach = static_cast<std::uint64_t>(nearby_groups);
    nearby_groups_.resize(static_cast<std::size_t>(span + 2 * reach));
    nearby_.make(file_group_plus(group_of(oldest), -nearby_groups), nearby_groups_.size(), result_.wiring,
                 nearby_groups_.data());

    std::optional<move> best;
    nearby_fit best_fit{0, search_wrong, 0};  // the least a place taken puts right
    bool tied = false;
    std::int64_t read_bits = nearby_bits_after + 1;  // the bits of the groups in nearby_reads_
    std::size_t reads = 0;
    for (const move& m : nearby_moves()) {
        if (m.bits != read_bits) {
            read_bits = m.bits;
            reads = 0;
        }
        // A place that fails the first group it is tried on fits no further,
        // and the places with the same bits read that group alike: once one
        // has read it, most of the others are ruled out at once.
        const std::size_t first = m.bits > 0 ? 1 : 0;  // groups back from the newest
        const auto first_want = static_cast<std::size_t>(newest - first - oldest) +
                                static_cast<std::size_t>(m.groups + nearby_groups);
        if (reads > first && nearby_reads_[first] != nearby_groups_[first_want]) {
            continue;
        }
        const nearby_fit fit = fit_nearby(m.bits, m.groups, oldest, newest, reads);
        if (fit.changes < proof_changes || fit.righted < best_fit.righted) {
            continue;
        }
        tied = best && fit.righted == best_fit.righted;
        if (!tied) {
            best = m;
            best_fit = fit;
        }
    }
    if (!best || tied) {
        return false;
    }
    // The group just before, wrong at either place, holds the slip.
    const std::uint64_t best_start = best_fit.start;
    const bool slip_inside = best_start > oldest && (recent_ >> (newest - (best_start - 1)) & 1U) != 0;
    const std::uint64_t bit = static_cast<std::uint64_t>(static_cast<std::int64_t>(bit_of(best_start)) + best->bits);
    const std::uint64_t group = file_group_plus(group_of(best_start), best->groups);
    roll_back(slip_inside ? best_start - 1 : best_start);
    align(bit, group);
    ++result_.realignments;
    if (columns_) {
        columns_->mark(bit, error_columns::realignment);
    }
    if (!result_.first_realignment_bit) {
        result_.first_realignment_bit = bit;
    }
    return true;
}

// Takes the groups compared from ordinal `from` on out of the counts.
void tone_capture::roll_back(std::uint64_t from)
{
    const std::uint64_t removed = result_.groups_compared - from;
    for (const wrong_record& r : wrongs_) {
        if (r.ordinal >= from && r.ordinal < result_.groups_compared) {
            result_.bit_errors -= r.bit_errors;
            --result_.wrong_groups;
            result_.split_groups -= r.split ? 1 : 0;
            if (columns_) {
                columns_->remove(bit_of(r.ordinal));
            }
        }
    }
    result_.groups_compared = from;
    result_.bits_compared -= tone_group_bits * removed;
    if (result_.first_wrong && first_wrong_ordinal_ >= from) {
        result_.first_wrong.reset();
    }
    wrongs_.fill(no_wrong);
    wrongs_next_ = 0;
    recent_ = 0;
}

// Counting stops where the wrong groups began; the window from there is
// placed afresh once it is in.
void tone_capture::start_relocating()
{
    const std::uint64_t newest = result_.groups_compared - 1;
    const auto back = static_cast<std::uint64_t>(63 - std::countl_zero(recent_));
    const std::uint64_t from = newest - back;
    anchor_bit_ = bit_of(from);
    anchor_group_ = group_of(from);
    roll_back(from);
    stage_ = stage::relocating;
}

void tone_capture::relocate()
{
    const std::uint64_t first_kept_bit = 8 * history_.start;
    const tone_placement place =
        placer_.place(history_.data, anchor_bit_ - first_kept_bit, received_bits() - anchor_bit_, result_.wiring);
    const bool same = place.offset == 0 && place.group == anchor_group_ % tone_period_groups;
    if (!place.found || same) {
        // Nothing else fits: the old place stands, and the next try waits a window.
        next_bit_ = anchor_bit_;
        next_group_ = anchor_group_;
        relocate_after_ = result_.groups_compared + tone_window_groups;
        stage_ = stage::tracking;
        return;
    }
    // The file's group in the period the old place was in, the nearest such.
    const std::uint64_t period_base = anchor_group_ - anchor_group_ % tone_period_groups;
    std::uint64_t group = period_base + place.group;
    if (group > anchor_group_ + tone_period_groups / 2) {
        group = file_group_plus(group, -static_cast<std::int64_t>(tone_period_groups));
    } else if (group + tone_period_groups / 2 < anchor_group_) {
        group = file_group_plus(group, tone_period_groups);
    }
    const std::uint64_t bit = anchor_bit_ + place.offset;
    align(bit, group % file_groups);
    ++result_.realignments;
    if (columns_) {
        columns_->mark(bit, error_columns::realignment);
    }
    if (!result_.first_realignment_bit) {
        result_.first_realignment_bit = bit;
    }
}

std::optional<error_columns> tone_capture::columns() const
{
    if (!columns_) {
        return std::nullopt;
    }
    // As result(): the stream's last bits judged as if it ended here.
    std::optional<tone_capture> rest;
    const tone_capture* now = this;
    if (stage_ == stage::acquiring || stage_ == stage::relocating) {
        rest.emplace(*this);
        rest->advance(true);
        now = &*rest;
    }
    std::optional<error_columns> out = now->columns_;
    out->reach(now->next_bit_);
    return out;
}

std::optional<double> tone_capture_result::bit_error_ratio() const
{
    if (bits_compared == 0) {
        return std::nullopt;
    }
    return static_cast<double>(bit_errors) / static_cast<double>(bits_compared);
}

std::optional<std::uint32_t> tone_capture_result::q_negated_start_group() const
{
    return wiring.reversed ? std::optional(tone_q_negated_start(start_group)) : std::nullopt;
}

namespace {

using capture = tone_capture_result;

bool counted(const capture& t)
{
    return t.status == tone_capture_status::placed;
}

// A figure of the comparison, absent from a capture too short to judge.
maybe_field if_counted(const capture& t, std::uint64_t value)
{
    return counted(t) ? maybe_field(value) : std::nullopt;
}

maybe_field wrong_level(const capture& t, int (*level)(const tone_wrong_group&), bool second_only = false)
{
    if (!counted(t) || !t.first_wrong) {
        return std::nullopt;
    }
    const iq_group_levels& f = t.first_wrong->found;
    if (second_only && f.i2 == f.i1 && f.q2 == f.q1) {
        return std::nullopt;
    }
    return std::int64_t{level(*t.first_wrong)};
}

constexpr result_field<capture> capture_fields[] = {
    {"pattern", "", [](const capture&) -> maybe_field { return std::string("tone"); }},
    {"pattern_source", "", [](const capture&) -> maybe_field { return std::string("iq_tone_gen"); }},
    {"turning_the_other_way", "", [](const capture& t) -> maybe_field { return t.wiring.reversed; }},
    {"inverted", "", [](const capture& t) -> maybe_field { return t.wiring.inverted; }},
    {"start_group", "groups", [](const capture& t) -> maybe_field { return std::uint64_t{t.start_group}; }},
    {"start_offset_bits", "bits", [](const capture& t) -> maybe_field { return std::uint64_t{t.start_bit}; }},
    {"q_negated_start_group", "groups", [](const capture& t) { return when(t.q_negated_start_group()); }},
    {"period_groups", "groups", [](const capture&) -> maybe_field { return std::uint64_t{tone_period_groups}; }},
    {"fitting_starts", "", [](const capture& t) -> maybe_field { return t.fits; }},
    {"window_groups", "groups", [](const capture& t) -> maybe_field { return t.window_groups; }},
    {"min_window_groups", "groups", [](const capture&) -> maybe_field { return tone_least_groups; }},
    {"groups_compared", "groups", [](const capture& t) { return if_counted(t, t.groups_compared); }},
    {"bits_compared", "bits", [](const capture& t) { return if_counted(t, t.bits_compared); }},
    {"errors", "bits", [](const capture& t) { return if_counted(t, t.bit_errors); }},
    {"bit_error_ratio", "", [](const capture& t) { return counted(t) ? when(t.bit_error_ratio()) : std::nullopt; }},
    {"wrong_groups", "groups", [](const capture& t) { return if_counted(t, t.wrong_groups); }},
    {"groups_with_differing_halves", "groups", [](const capture& t) { return if_counted(t, t.split_groups); }},
    {"first_wrong_group", "groups",
     [](const capture& t) { return t.first_wrong ? if_counted(t, t.first_wrong->group) : std::nullopt; }},
    {"first_wrong_bit", "bits",
     [](const capture& t) { return t.first_wrong ? if_counted(t, t.first_wrong->bit) : std::nullopt; }},
    {"first_wrong_byte", "bytes",
     [](const capture& t) { return t.first_wrong ? if_counted(t, t.first_wrong->byte()) : std::nullopt; }},
    {"expected_i_level", "", [](const capture& t) { return wrong_level(t, [](const tone_wrong_group& w) { return w.expected_i; }); }},
    {"expected_q_level", "", [](const capture& t) { return wrong_level(t, [](const tone_wrong_group& w) { return w.expected_q; }); }},
    {"found_i_level", "", [](const capture& t) { return wrong_level(t, [](const tone_wrong_group& w) { return w.found.i1; }); }},
    {"found_q_level", "", [](const capture& t) { return wrong_level(t, [](const tone_wrong_group& w) { return w.found.q1; }); }},
    {"found_second_i_level", "",
     [](const capture& t) { return wrong_level(t, [](const tone_wrong_group& w) { return w.found.i2; }, true); }},
    {"found_second_q_level", "",
     [](const capture& t) { return wrong_level(t, [](const tone_wrong_group& w) { return w.found.q2; }, true); }},
    {"realignments", "", [](const capture& t) { return if_counted(t, t.realignments); }},
    {"first_realignment_bit", "bits",
     [](const capture& t) { return counted(t) ? when(t.first_realignment_bit) : std::nullopt; }},
};

}  // namespace

result_fields<tone_capture_result> tone_capture_fields()
{
    return capture_fields;
}

}  // namespace qmt3642
