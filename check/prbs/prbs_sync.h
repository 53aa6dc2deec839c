// Finds a PRBS pattern in a byte stream and counts its bit errors, as a bit
// error ratio tester does (its parts: prbs_search.h finds, prbs_tracker.h
// counts, g821_seconds.h judges the seconds): any pattern of prbs_patterns.h or its time
// reverse, in either polarity, at any bit offset, in any of the layouts of
// prbs_layouts (for a word layout, with its words starting at any byte), or
// unpacked, one bit a byte or as text (prbs_unpacked.h).
//
// Finding it. A stream that holds a pattern obeys its recurrence
// s[i] = s[i-k] XOR s[i-n] (with XOR 1 when inverted) in the layout's
// reading order. Each layout permutes the bits within blocks of 8, 16 or 32
// bits, so taking every 32nd bit of the bytes as they stand gives a
// stretch of the same pattern whatever the layout or word start (a pattern
// decimated by a power of two is the pattern again): rows of 32 bits obey
// X[i] XOR X[i-k] XOR X[i-n] = 0 (or all ones, inverted). That check, three
// loads and two XORs for every 4 bytes and pattern, screens the stream for
// all 16 patterns in all 21 layouts and word starts at once. A row that
// passes, and is not all zeros or all ones, makes the checker look at the
// last 320 bytes in every layout and word start, in the order of the table,
// for 128 consecutive bits that obey that pattern's recurrence (at most
// once per 256 bytes and pattern while rows keep passing without a lock).
// The first such run locks the checker. A run whose first n bits are all
// ones or all zeros (all zeros is the register's stuck state, which repeats
// for ever) is no pattern: runs of 0x00 or 0xFF bytes never lock.
//
// The lock length. The search tries, at every bit, 21 layouts and word
// starts x 8 patterns x 2 directions x 2 polarities = 672 hypotheses, so
// 2^9.4; 1 GB holds 2^33 bits, 2^42.4 tries in all. Random bits obey m
// consecutive checks with probability 2^-m, so with m = 128 the expected
// number of false locks in 1 GB is 2^(42.4 - 128) = 2^-85.6 (and in a
// 1 PB soak stream, 2^-65.6). A lock also needs a row to pass first,
// another 2^-31 for random bytes.
//
// What is found: any stretch of at least 32 n + 112 bits of a pattern
// (PRBS7: 336, PRBS31: 1,104) in whole words of its layout; the lock is
// then on its first n + 128 bits (lock_bit), which are not compared.
//
// Checking. From the lock on, a local copy of the register predicts 64
// bits at a time, and each bit that differs is an error. A lost or added
// bit (a slip) shows as a burst of errors while the received bits obey the
// recurrence again in another phase; every bit inverted from some bit on (a
// polarity turn), as all bits wrong while they obey it in the other
// polarity. The tracker (prbs_tracker.h) re-locks only on bits that have
// shown themselves to be the pattern: 2n + 1 received bits that obey it in
// this polarity with a register unlike the local one (not the stuck state),
// or 64 that obey it in the other after at least 16 errors in the last 64
// compared bits. It places the slip or turn where the old and the new
// register together disagree least with the received bits, judges the bits
// on either side by their register, and leaves the 64 bits around it
// neither counted as compared nor as errors (lost_bits): every flipped bit
// outside them is counted once. In a word layout a byte lost or added
// inside a word leaves no phase of the pattern: after a burst (4 errors in
// the last 64 compared bits), the tracker reads the last 16 bytes as words
// from each other byte, and where their 128 - n checks all obey (and those
// of the words as read do not), re-reads from there on, one re-lock, the
// burst and the bytes skipped not counted. A burst that ends with the received bits
// back in phase is counted in full. An error burst ends at the first 64
// error-free bits; a burst's length runs from its first error
// to its last. With a bit rate, every second from the first compared bit
// is judged as ITU-T G.821 does (g821_seconds.h).
//
// Bit offsets count the bits in the layout's reading order
// (prbs_layout_byte): in a byte layout from bit 7 (most significant first),
// bit 0 (least significant first) or bit 6 (pair-swapped: 6 7 4 5 2 3 0 1)
// of byte 0 on; in a word layout each word's bytes from its last to its
// first. The stream is read in whole words; a last, partial word is not.
#pragma once

#include "check/prbs/g821_seconds.h"
#include "check/prbs/prbs_patterns.h"
#include "check/prbs/prbs_search.h"
#include "check/prbs/prbs_tracker.h"
#include "check/prbs/prbs_unpacked.h"
#include "check/core/result_fields.h"
#include "check/core/stream_history.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qmt3642 {

// A capture passes only on evidence: fewer bits compared than this cannot be
// judged. With 1,000 bits and no error the ratio is below 3.0e-03 at 95 %
// confidence, the least that says a link works at all.
inline constexpr std::uint64_t prbs_min_compared_bits = 1000;

struct prbs_capture_result {
    bool locked = false;
    std::size_t pattern = 0;  // index into prbs_patterns; prbs_named_row for a named polynomial not in it
    bool reversed = false;    // the pattern's time reverse (reciprocal polynomial)
    prbs_recurrence recurrence;  // the one found (the time reverse's when reversed)
    prbs_layout layout = prbs_layout::straight;
    unsigned word_start = 0;  // word layouts: the byte where the first whole word starts
    bool inverted = false;    // against the pattern's polarity (PRBS11: prbs11_gen's file)
    std::uint64_t lock_bit = 0;     // where the run that locked starts
    std::uint64_t lock_byte = 0;    // the byte that holds lock_bit
    std::uint64_t pattern_bit = 0;  // the pattern's bit found there, 0 to 2^n - 2
    bool pattern_bit_known = true;  // not beyond degree 31 (prbs_position.h)
    // With --pattern or --polarity: what was named, and whether the
    // capture is it (pattern and polarity).
    std::optional<std::string> named_pattern;
    prbs_polarity named_polarity = prbs_polarity::any;
    std::optional<bool> as_named;
    std::uint64_t bits_compared = 0;
    std::uint64_t errors = 0;
    std::optional<double> bit_error_ratio;  // when bits were compared
    std::optional<double> ratio_bound;      // its upper bound at `confidence`, likewise
    double confidence = 95;                 // the bound's confidence, in per cent (--confidence)
    std::optional<std::uint64_t> first_error_bit, first_error_byte;
    std::uint64_t relocks = 0;
    std::optional<std::uint64_t> first_relock_bit, first_relock_byte;  // where its 64 bits start
    std::uint64_t lost_bits = 0;  // not compared, around slips
    std::uint64_t bursts = 0;
    std::uint64_t longest_burst_bits = 0;
    std::uint64_t polarity_turns = 0;  // re-locks in the other polarity
    std::optional<std::uint64_t> first_polarity_turn_bit, first_polarity_turn_byte;  // its first bit
    bool too_short = false;  // locked, fewer than prbs_min_compared_bits compared
    std::optional<prbs_seconds> seconds;  // with a bit rate
    // The unpacked layouts: the byte, after the lock, that is no bit and
    // ended the stream of bits (nothing from it on is compared).
    std::optional<std::uint64_t> bits_end_byte;
};

// Its fields, in the order the JSON report gives them (those of a locked
// capture; an unlocked one has none).
result_fields<prbs_capture_result> prbs_capture_fields();

class prbs_sync {
public:
    // The bytes before those a feed adds that it may read again: a row that
    // passes makes the search look at the look_bytes up to the row's end
    // (which may start up to 3 bytes before them), and the tracker reads on
    // from its last whole word (up to 7 before).
    static constexpr std::size_t look_back = prbs_search::look_bytes + 8;

    // `bit_rate`: bits a second of the link, for the G.821 figures; 0 for
    // none. `expected`: the pattern and polarity named, if any. A named
    // pattern is looked for first at every row; a lock on another is
    // tracked while the search for the named one goes on, and a lock on
    // the named one, found later, replaces it. `unpacked`: look for the
    // unpacked layouts too (prbs_unpacked.h), whose own search is a
    // prbs_sync without them.
    explicit prbs_sync(std::uint64_t bit_rate = 0, const prbs_expectation& expected = {}, bool unpacked = true);

    // The stream's next bytes, read through the stream's history: `history`
    // ends with them and holds at least look_back bytes before them.
    void feed(const stream_view& history);
    // The stream's first `bytes` are known to hold no pattern (they are the
    // tone file's): count them as read, unseen. Only before any feed.
    void skip(std::uint64_t bytes);
    // A pattern may start anywhere: reading on can always find one.
    bool hopeless() const { return false; }
    // The figures so far; callable at any time (it needs no history: the
    // few bytes after the last whole word are its own).
    prbs_capture_result result() const;
    // Keep the errors in columns along the capture, for a picture; before any feed.
    void keep_columns();
    // The columns so far, once locked (with keep_columns()).
    std::optional<error_columns> columns() const;

    // Once locked, the end of the bytes the search had read when it locked.
    std::optional<std::uint64_t> decided() const { return decided_; }
    // Once locked: where the run that locked starts, and the counts so far
    // (without the last bits, which finish() judges).
    std::uint64_t lock_bit() const { return lock_ ? lock_->lock_bit : 0; }
    const prbs_counts* counts() const { return tracker_ ? &tracker_->counts() : nullptr; }

private:
    // The stream's last bytes, after the tracker's last whole word.
    prbs_window tail() const { return {tail_.data(), end_ - tail_size_, end_}; }
    void process(const prbs_window& window);

    void start_tracking();

    std::uint64_t bit_rate_;
    prbs_expectation expected_;
    bool seeking_named_ = false;  // locked on another pattern than the one named
    std::uint64_t first_ = 0;  // the first byte looked at
    std::uint64_t end_ = 0;    // the stream's bytes read
    std::array<std::uint8_t, 8> tail_{};
    std::size_t tail_size_ = 0;
    prbs_search search_;
    std::optional<prbs_lock> lock_;
    std::optional<prbs_tracker> tracker_;
    // The unpacked layouts' stages while nothing is locked, and the one
    // that locked first.
    std::vector<prbs_unpacker> unpackers_;
    std::optional<prbs_unpacker> unpacked_;
    std::optional<std::uint64_t> decided_;
    bool columns_ = false;
};

}  // namespace qmt3642
