#include "check/prbs/prbs_unpacked.h"

#include "check/prbs/prbs_reading.h"
#include "check/prbs/prbs_sync.h"

#include <algorithm>
#include <cstring>

namespace qmt3642 {

namespace {

// The runs of bits in consecutive bytes kept: all that start in the last
// so many packed bits, and the one before them: more than one feed packs
// (at most stream_history::block_limit bits), with the bits the tracker may
// still judge again and the search looks at.
constexpr std::uint64_t run_horizon = std::uint64_t{1} << 17;
constexpr std::uint64_t feed_limit = stream_history::block_limit;

constexpr std::uint64_t byte_ones = 0x0101010101010101U;

// The bit 0 of each of 8 bytes (as prbs_load_be64 gives them), the first
// byte's in bit 7: the multiply adds byte j's bit in at bit 63 - j alone.
inline std::uint8_t gather_bits(std::uint64_t lows)
{
    return static_cast<std::uint8_t>((lows * 0x0102040810204080U) >> 56);
}

// Bit 8r + c to bit 8c + r: the groups' bits gathered a byte each (bit
// 7 - k of byte j is byte j of group k) become each group's packed byte.
constexpr std::uint64_t transpose_bits(std::uint64_t x)
{
    std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAU;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCU;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0U;
    return x ^ t ^ (t << 28);
}

// The 8 bytes of x to p, the most significant first.
inline void prbs_store_be64(std::uint8_t* p, std::uint64_t x)
{
    for (unsigned k = 0; k < 8; ++k) {
        p[k] = static_cast<std::uint8_t>(x >> (56 - 8 * k));
    }
}

constexpr bool white(std::uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

prbs_unpacker::prbs_unpacker(prbs_layout layout, std::uint64_t bit_rate, const prbs_expectation& expected)
    : layout_(layout), history_(prbs_sync::look_back), sync_(std::make_unique<prbs_sync>(bit_rate, expected, false))
{
}

prbs_unpacker::prbs_unpacker(const prbs_unpacker& other)
    : layout_(other.layout_), next_byte_(other.next_byte_), packed_bits_(other.packed_bits_),
      partial_(other.partial_), end_byte_(other.end_byte_), runs_(other.runs_), history_(other.history_),
      sync_(std::make_unique<prbs_sync>(*other.sync_)), decided_(other.decided_), lock_byte_(other.lock_byte_),
      first_error_(other.first_error_), first_relock_(other.first_relock_), first_turn_(other.first_turn_)
{
}

prbs_unpacker& prbs_unpacker::operator=(const prbs_unpacker& other)
{
    prbs_unpacker copy(other);
    return *this = std::move(copy);
}

prbs_unpacker::prbs_unpacker(prbs_unpacker&&) noexcept = default;
prbs_unpacker& prbs_unpacker::operator=(prbs_unpacker&&) noexcept = default;
prbs_unpacker::~prbs_unpacker() = default;

void prbs_unpacker::keep_columns()
{
    sync_->keep_columns();
}

std::uint64_t prbs_unpacker::byte_of(std::uint64_t bit) const
{
    const auto after = std::upper_bound(runs_.begin(), runs_.end(), bit,
                                        [](std::uint64_t b, const run& r) { return b < r.bit; });
    const run& from = after == runs_.begin() ? *after : *(after - 1);
    return from.byte + (bit - from.bit);
}

void prbs_unpacker::feed(const stream_view& window)
{
    if (end_byte_) {
        return;
    }
    next_byte_ = std::max(next_byte_, window.start);
    for (std::uint64_t from = next_byte_; from < window.end && !end_byte_;) {
        const std::uint64_t end = std::min(window.end, from + feed_limit);
        pack({window.data, window.start, end});
        from = end;
    }
}

bool prbs_unpacker::may_hold_bits(const stream_view& window, std::uint64_t from)
{
    constexpr std::uint64_t highs = 0x8080808080808080U;
    const std::uint64_t first = (std::max(from, window.start) + 7) / 8 * 8;
    // Every byte 0x31 ('1') or below (one a byte in the least significant
    // bit, and text), or every byte 0x00 or 0x80. No byte of either has bit
    // 6, which tells 255 in 256 groups of random bytes at a glance.
    for (std::uint64_t at = first; at + 8 <= window.end; at += 8) {
        std::uint64_t group;
        std::memcpy(&group, window.at(at), sizeof group);
        if ((group & 0x4040404040404040U) != 0) {
            continue;
        }
        const std::uint64_t above = (((group & ~highs) + 0x4E4E4E4E4E4E4E4EU) | group) & highs;
        if (above == 0 || (group & ~highs) == 0) {
            return true;
        }
    }
    return false;
}

void prbs_unpacker::pass_over(const stream_view& window)
{
    if (!packed_.empty() || packed_bits_ % 8 != 0) {
        feed(window);  // the bits before them first, as feed() takes them
        return;
    }
    next_byte_ = std::max(next_byte_, window.start);
    const std::uint64_t first = (next_byte_ + 7) / 8 * 8;
    if (first + 8 <= window.end) {
        next_byte_ = first + (window.end - first) / 8 * 8;
    }
}

// The bytes packed since the last hand-over, to the search or the tracker;
// the places they name while their runs are kept.
void prbs_unpacker::record_places()
{
    if (!packed_.empty()) {
        history_.feed(packed_.data(), packed_.size(), [this](const stream_view& view) { sync_->feed(view); });
        packed_.clear();
    }
    if (!decided_ && sync_->decided()) {
        decided_ = byte_of(8 * *sync_->decided() - 1) + 1;
        lock_byte_ = byte_of(sync_->lock_bit());
    }
    const prbs_counts* counts = sync_->counts();
    if (counts == nullptr) {
        return;
    }
    const auto note = [this](place& at, const std::optional<std::uint64_t>& bit) {
        if (bit != at.bit) {
            at.bit = bit;
            at.byte = bit ? byte_of(*bit) : 0;
        }
    };
    note(first_error_, counts->first_error_bit);
    note(first_relock_, counts->first_relock_bit);
    note(first_turn_, counts->first_polarity_turn_bit);
    while (runs_.size() > 1 && runs_[1].bit + run_horizon <= packed_bits_) {
        runs_.pop_front();
    }
}

void prbs_unpacker::pack(const stream_view& window)
{
    const bool text = layout_ == prbs_layout::bits_text;
    const unsigned shift = layout_ == prbs_layout::bits_msb ? 7 : 0;
    // One a byte: a group is 8 bits when no byte has any other bit set.
    const std::uint64_t others = ~(byte_ones << shift);
    const auto bit_byte = [&](std::uint8_t c) {
        return text ? c == '0' || c == '1' || white(c) : (c & ~(1U << shift) & 0xFFU) == 0;
    };
    // A group may be bits: one a byte, exactly; text, when no byte is above
    // '1' (random bytes almost never are) nor below '\t' (zero bytes, a
    // dead link's, always are), the bytes then told one by one.
    const auto may_be_bits = [&](std::uint64_t group) {
        if (!text) {
            return (group & others) == 0;
        }
        constexpr std::uint64_t highs = 0x8080808080808080U;
        constexpr std::uint64_t tabs = 0x0909090909090909U;
        const bool above = ((((group & ~highs) + 0x4E4E4E4E4E4E4E4EU) | group) & highs) != 0;
        // Some byte below '\t' (exact for any bytes, the bound being at most 0x80).
        const bool below = ((group - tabs) & ~group & highs) != 0;
        return !above && !below;
    };
    std::uint64_t at = (next_byte_ + 7) / 8 * 8;
    while (at + 8 <= window.end) {
        if (!text) {
            // A run of groups, each a packed byte.
            const std::uint64_t run_from = at;
            const std::size_t base = packed_.size();
            packed_.resize(base + static_cast<std::size_t>((window.end - at) / 8));
            std::uint8_t* out = packed_.data() + base;
            std::size_t count = 0;
            // 8 groups at a time while all are bits, as one 8x8 transpose.
            for (; at + 64 <= window.end; at += 64) {
                std::uint64_t group[8], any = 0;
                for (unsigned k = 0; k < 8; ++k) {
                    group[k] = prbs_load_be64(window.at(at + 8 * k));
                    any |= group[k] & others;
                }
                if (any != 0) {
                    break;
                }
                // (Each byte is its bit alone.)
                std::uint64_t bits = 0;
                for (unsigned k = 0; k < 8; ++k) {
                    bits |= shift == 0 ? group[k] << (7 - k) : group[k] >> k;
                }
                prbs_store_be64(out + count, transpose_bits(bits));
                count += 8;
            }
            for (; at + 8 <= window.end; at += 8) {
                const std::uint64_t group = prbs_load_be64(window.at(at));
                if ((group & others) != 0) {
                    break;
                }
                out[count++] = gather_bits(group >> shift & byte_ones);
            }
            packed_.resize(base + count);
            if (count != 0) {
                note_run(run_from);
                packed_bits_ += 8 * std::uint64_t{count};
            }
            if (at + 8 > window.end) {
                break;
            }
        } else {
            const std::uint64_t group = prbs_load_be64(window.at(at));
            if ((group & 0xFEFEFEFEFEFEFEFEU) == 0x3030303030303030U) {
                // 8 digits: the packed byte begun ends with their first.
                const unsigned begun = static_cast<unsigned>(packed_bits_ % 8);
                const std::uint8_t digits = gather_bits(group & byte_ones);
                note_run(at);
                packed_.push_back(static_cast<std::uint8_t>(partial_ << (8 - begun) | digits >> begun));
                partial_ = static_cast<std::uint8_t>(digits & ((1U << begun) - 1));
                packed_bits_ += 8;
                at += 8;
                continue;
            }
            bool bits = may_be_bits(group);
            for (unsigned j = 0; j < 8 && bits; ++j) {
                bits = bit_byte(window.at(at)[j]);
            }
            if (bits) {
                pack_text(group, at);
                at += 8;
                continue;
            }
        }
        // No bits: passed over before the lock (the search is told the bits
        // before it first), the end of the stream of bits after it.
        if (!packed_.empty()) {
            record_places();
        }
        if (sync_->decided()) {
            std::uint64_t first = at;
            while (bit_byte(window.at(first)[0])) {
                ++first;
            }
            end_byte_ = first;
            next_byte_ = first;
            return;
        }
        // Text: the packed byte begun goes, and with it the runs of its bits,
        // so the runs stay in the order of their bits.
        packed_bits_ -= packed_bits_ % 8;
        partial_ = 0;
        while (!runs_.empty() && runs_.back().bit >= packed_bits_) {
            runs_.pop_back();
        }
        at += 8;
        while (at + 8 <= window.end && !may_be_bits(prbs_load_be64(window.at(at)))) {
            at += 8;
        }
    }
    next_byte_ = std::max(next_byte_, at);
    record_places();
}

// The text's group at byte `at`, its bytes digits and white space.
void prbs_unpacker::pack_text(std::uint64_t group, std::uint64_t at)
{
    for (unsigned j = 0; j < 8; ++j) {
        const auto c = static_cast<std::uint8_t>(group >> (56 - 8 * j));
        if (white(c)) {
            continue;
        }
        note_run(at + j);
        partial_ = static_cast<std::uint8_t>(partial_ << 1 | (c - '0'));
        ++packed_bits_;
        if (packed_bits_ % 8 == 0) {
            packed_.push_back(partial_);
            partial_ = 0;
        }
    }
}

// The next packed bit is in byte `at`: a new run unless it follows the last.
void prbs_unpacker::note_run(std::uint64_t at)
{
    if (runs_.empty() || runs_.back().byte + (packed_bits_ - runs_.back().bit) != at) {
        runs_.push_back({packed_bits_, at});
    }
}

prbs_capture_result prbs_unpacker::result() const
{
    prbs_capture_result out = sync_->result();
    if (!out.locked) {
        return out;
    }
    out.layout = layout_;
    out.word_start = 0;
    out.lock_byte = lock_byte_;
    const auto byte = [this](const std::optional<std::uint64_t>& bit, const place& noted) {
        return !bit ? std::nullopt : std::optional(bit == noted.bit ? noted.byte : byte_of(*bit));
    };
    out.first_error_byte = byte(out.first_error_bit, first_error_);
    out.first_relock_byte = byte(out.first_relock_bit, first_relock_);
    out.first_polarity_turn_byte = byte(out.first_polarity_turn_bit, first_turn_);
    out.bits_end_byte = end_byte_;
    return out;
}

std::optional<error_columns> prbs_unpacker::columns() const
{
    return sync_->columns();
}

}  // namespace qmt3642
