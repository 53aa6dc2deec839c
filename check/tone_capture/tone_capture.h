// The tone capture analysis: finds the I/Q tone in a stream read back from
// the device, starting at any group of the tone file and any bit of it, and
// counts what came back wrong, the way a bit error tester does.
//
// Finding it: the stream's first tone_window_groups groups are placed
// (tone_placement.h): the bit offset, the file's group (modulo the tone's
// period of 1,000,000 groups) and the wiring, plus how many places fit as
// well. A stream with fewer than tone_least_groups groups at some bit offset
// (shorter than 2,140 bytes) is too short to judge.
// Counting: from its first whole group on, every group is compared with the
// file's group at that place, as it should arrive through the wiring found,
// counting on from group 49,999,999 to group 0 as a device that plays the
// file in a loop does.
// Re-aligning: a stretch lost or added leaves the received groups equal to
// the file's from another place nearby. Once 3 of the last 64 groups are
// wrong, the places nearby (a group read up to 20 bits before or 19 after
// its place, as the file's group up to 4 either way: any slip of up to 180
// bits) are tried on the groups since; one that matches every one of them
// back to where it went wrong, putting right at least 3 wrong groups and
// more than any other, is taken once it has matched across two changes of
// (I, Q) pair, which a place half a group or whole groups off never does
// except at the slip: the groups from there are counted again at the new
// place, and the group that holds the slip is counted neither as compared
// nor as wrong. When half of the last 64 are wrong and no place nearby
// fits, the next window is placed afresh; if nothing fits there either,
// counting goes on at the old place.
#pragma once

#include "check/core/error_columns.h"
#include "check/core/result_fields.h"
#include "check/core/stream_history.h"
#include "check/tone_capture/tone_placement.h"
#include "tone/iq_tone.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qmt3642 {

enum class tone_capture_status { not_tone, too_short, placed };

// The first wrong group, with its levels as they should arrive through the
// wiring and as they did.
struct tone_wrong_group {
    std::uint64_t group = 0;  // the file's group
    std::uint64_t bit = 0;    // the stream bit where it starts
    int expected_i = 0, expected_q = 0;
    iq_group_levels found{};

    std::uint64_t byte() const { return bit / 8; }
};

struct tone_capture_result {
    tone_capture_status status = tone_capture_status::not_tone;
    // The placement (too_short and placed):
    std::uint64_t window_groups = 0;  // groups it judged
    std::uint64_t fits = 0;           // places that fit them equally well; the first is taken
    std::uint32_t start_group = 0;    // the file's group holding the stream's first bit, modulo the period
    std::uint32_t start_bit = 0;      // that bit's place in its group, 0 to 39
    tone_wiring wiring{};
    // The comparison (placed):
    std::uint64_t groups_compared = 0;
    std::uint64_t bits_compared = 0;
    std::uint64_t bit_errors = 0;
    std::uint64_t wrong_groups = 0;
    std::uint64_t split_groups = 0;  // groups whose two halves disagree
    std::optional<tone_wrong_group> first_wrong;
    std::uint64_t realignments = 0;
    std::optional<std::uint64_t> first_realignment_bit;  // stream bit where counting went on at the new place

    // Bit errors over bits compared, when bits were compared.
    std::optional<double> bit_error_ratio() const;
    // Turning the other way: the start that Q negated gives, beside the
    // start with I and Q exchanged (the same bits).
    std::optional<std::uint32_t> q_negated_start_group() const;
};

// Its fields, in the order the JSON report gives them; a capture too short
// to judge has only those of its placement.
result_fields<tone_capture_result> tone_capture_fields();

class tone_capture {
public:
    // The bytes before those a feed adds that it may read again. The most
    // is when counting stops where the wrong groups began, to place a window
    // afresh from there once its tone_window_groups groups (and a bit
    // offset) have come, and nothing else fits: counting goes on at the old
    // place, and a place nearby may read the 64 groups before it and 20 bits
    // more. (While the first window comes, the stream from its start is
    // within this too.)
    static constexpr std::size_t look_back = (tone_window_groups + 1 + 64) * iq_group_size + 16;

    explicit tone_capture(const tone_context& tone);

    // The stream's next bytes, read through the stream's history: `history`
    // ends with them and holds at least look_back bytes before them (all
    // from the stream's start, near it). result() and columns() read it
    // again: ask them before the history is fed more.
    void feed(const stream_view& history);
    // The same, the next bytes known to be the tone file's own at the same
    // offsets (the stream so far is exactly the file's first bytes): once
    // placed where the file itself is, they are counted right without
    // comparing.
    void feed_tone_file(const stream_view& history);
    // True once the first window has been placed nowhere.
    bool hopeless() const { return stage_ == stage::not_tone; }
    // True once it has been placed: the stream is a tone capture.
    bool placed() const { return result_.status == tone_capture_status::placed; }
    tone_capture_result result() const;
    // Keep the wrong groups in columns along the capture, for a picture.
    void keep_columns() { columns_.emplace(); }
    // The columns so far (with keep_columns()): wrong groups at their first
    // bit, re-alignments marked.
    std::optional<error_columns> columns() const;

private:
    enum class stage { acquiring, tracking, relocating, not_tone };
    struct wrong_record {
        std::uint64_t ordinal;  // among the groups compared
        std::uint32_t bit_errors;
        bool split;
    };
    static constexpr std::size_t recent_groups = 64;
    static constexpr wrong_record no_wrong{~std::uint64_t{0}, 0, false};

    std::uint64_t received_bits() const { return 8 * history_.end; }
    std::uint64_t bit_of(std::uint64_t ordinal) const;
    std::uint64_t group_of(std::uint64_t ordinal) const;
    void advance(bool at_end);
    void acquire();
    void track();
    void count_right(std::uint64_t groups);
    bool count_wrong(const std::uint8_t* received, const std::uint8_t* expected);
    struct nearby_fit {
        std::uint64_t start;  // the oldest group it matches from
        int righted;          // wrong groups it puts right
        int changes;          // changes of (I, Q) pair it matches across
    };
    nearby_fit fit_nearby(std::int64_t bits, std::int64_t groups, std::uint64_t oldest, std::uint64_t newest,
                          std::size_t& reads);
    bool realign_nearby();
    void roll_back(std::uint64_t from);
    void start_relocating();
    void relocate();
    void align(std::uint64_t bit, std::uint64_t group);

    const tone_context& tone_;
    tone_placer placer_;
    tone_groups nearby_;
    stage stage_ = stage::acquiring;
    // The stream's history at the last feed: what a re-alignment may need
    // to read again, and what has not been compared yet.
    stream_view history_;
    std::vector<std::uint8_t> aligned_;
    std::vector<std::uint8_t> expected_;
    std::vector<std::uint64_t> nearby_groups_;
    std::array<std::uint64_t, recent_groups> nearby_reads_{};
    // The place: group align_group_ of the file at stream bit align_bit_,
    // the align_ordinal_-th group compared; the rest follow every 40 bits.
    std::uint64_t align_bit_ = 0;
    std::uint64_t align_group_ = 0;
    std::uint64_t align_ordinal_ = 0;
    std::uint64_t next_bit_ = 0;
    std::uint64_t next_group_ = 0;
    std::uint64_t recent_ = 0;  // bit k: the group compared k groups ago was wrong
    std::array<wrong_record, recent_groups> wrongs_{};
    std::size_t wrongs_next_ = 0;
    std::optional<std::uint64_t> last_search_;
    std::uint64_t first_wrong_ordinal_ = 0;
    std::uint64_t anchor_bit_ = 0;      // relocating: where the wrong groups began
    std::uint64_t anchor_group_ = 0;
    std::uint64_t relocate_after_ = 0;  // no new window placed before this ordinal
    bool known_right_ = false;          // the bytes being fed are the file's own
    bool file_start_ = false;           // the stream so far is the file's own, from its first byte
    tone_capture_result result_;
    std::optional<error_columns> columns_;
};

}  // namespace qmt3642
