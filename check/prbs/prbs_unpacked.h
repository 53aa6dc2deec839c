// The front stage of the unpacked layouts (prbs_unpacked_layouts): a stream
// that holds one bit a byte, or its bits as the text 0 and 1, packed eight
// bits a byte, most significant first, into a stream of its own, in which
// the search and the tracker of a prbs_sync of its own find and count the
// pattern as they do in a straight capture. Bits are counted in the
// capture's own bits; the bytes reported are the capture's bytes that hold
// them.
//
// The capture is read in groups of 8 bytes, aligned in it (a last, partial
// group is not read). Before the lock, a group that holds a byte that is no
// bit of the layout is passed over whole (in the text, with the digits of
// the packed byte it interrupts): a stretch of other bytes, a header or a
// file that only starts with such bytes, locks nothing, and the search goes
// on after it. After the lock, such a byte ends the stream of bits: nothing
// from its group on is compared, and the result says where the bits ended
// (bits_end_byte; status 1, a fault of the capture), rather than guessing
// what bit it stood for. A stream of 0x00 bytes packs into zeros, which
// never lock.
#pragma once

#include "check/core/stream_history.h"
#include "check/prbs/prbs_named_pattern.h"
#include "check/prbs/prbs_patterns.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace qmt3642 {

class prbs_sync;
struct prbs_capture_result;
class error_columns;

class prbs_unpacker {
public:
    prbs_unpacker(prbs_layout layout, std::uint64_t bit_rate, const prbs_expectation& expected = {});
    prbs_unpacker(const prbs_unpacker& other);
    prbs_unpacker& operator=(const prbs_unpacker& other);
    prbs_unpacker(prbs_unpacker&&) noexcept;
    prbs_unpacker& operator=(prbs_unpacker&&) noexcept;
    ~prbs_unpacker();

    // The capture's bytes before `offset` are not looked at.
    void start_at(std::uint64_t offset) { next_byte_ = offset; }
    // Packs the bytes the window adds, and searches or tracks them.
    void feed(const stream_view& window);
    // Whether a group of the bytes the window adds after `from` may be bits
    // of any unpacked layout; where none may, before a lock, pass_over()
    // takes them as feed() would, at a fraction of its cost.
    static bool may_hold_bits(const stream_view& window, std::uint64_t from);
    void pass_over(const stream_view& window);
    std::uint64_t next_byte() const { return next_byte_; }
    // Once locked, the capture's byte where the search found the lock: the
    // end of the packed row that locked.
    std::optional<std::uint64_t> decided() const { return decided_; }
    void keep_columns();
    // As prbs_sync's, in the capture's bits and bytes.
    prbs_capture_result result() const;
    std::optional<error_columns> columns() const;

private:
    // The capture byte of packed bit `bit`, while its run is kept.
    std::uint64_t byte_of(std::uint64_t bit) const;
    void note_bit(std::uint64_t byte);
    void pack(const stream_view& window);
    void pack_text(std::uint64_t group, std::uint64_t at);
    void note_run(std::uint64_t at);
    void record_places();

    // A place the tracker named, and its byte, noted while its run was kept.
    struct place {
        std::optional<std::uint64_t> bit;
        std::uint64_t byte = 0;
    };

    prbs_layout layout_;
    std::uint64_t next_byte_ = 0;      // the capture's next byte to pack
    std::uint64_t packed_bits_ = 0;    // bits packed so far
    std::uint8_t partial_ = 0;         // text: the bits of the packed byte begun
    std::optional<std::uint64_t> end_byte_;  // the byte that ended the stream of bits
    // Where each recent run of packed bits in consecutive bytes starts.
    struct run {
        std::uint64_t bit, byte;
    };
    std::deque<run> runs_;
    std::vector<std::uint8_t> packed_;  // this feed's packed bytes
    stream_history history_;
    std::unique_ptr<prbs_sync> sync_;
    std::optional<std::uint64_t> decided_;
    std::uint64_t lock_byte_ = 0;
    place first_error_, first_relock_, first_turn_;
};

}  // namespace qmt3642
