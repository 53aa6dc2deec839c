// The stream's recent bytes, kept once for every analysis that looks back:
// each block fed is appended, and the analyses read it through a view that
// holds, in one piece of memory, the block and at least `look_back` bytes
// before it (all of them near the stream's start). The bytes are copied once
// and dropped from the front when the room for the next block runs out, so
// that memory stays look_back plus a few blocks, whatever size the caller's
// pieces are: a piece larger than block_limit is cut into blocks of it.
// (The room for four blocks makes the move of the look-back to the front
// rare: once every 256 KiB.)
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace qmt3642 {

// The stream's bytes from offset `start` to `end`, contiguous: data[0] is
// the byte at `start`. Valid until the history it came from is fed again.
struct stream_view {
    const std::uint8_t* data = nullptr;
    std::uint64_t start = 0, end = 0;

    const std::uint8_t* at(std::uint64_t offset) const
    {
        return data + static_cast<std::size_t>(offset - start);
    }
    // The same bytes from `offset` on (no earlier than they start).
    stream_view from(std::uint64_t offset) const
    {
        const std::uint64_t first = std::clamp(offset, start, end);
        return {at(first), first, end};
    }
};

class stream_history {
public:
    // The most bytes one block appends.
    static constexpr std::size_t block_limit = 64 * 1024;
    static constexpr std::size_t room_blocks = 4;

    explicit stream_history(std::size_t look_back = 0) : look_back_(look_back) {}
    stream_history(const stream_history& other)
        : look_back_(other.look_back_), size_(other.size_), start_(other.start_)
    {
        if (other.bytes_) {
            bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(room_bytes(look_back_));
            std::memcpy(bytes_.get(), other.bytes_.get(), size_);
        }
    }
    stream_history(stream_history&&) noexcept = default;
    stream_history& operator=(const stream_history& other)
    {
        stream_history copy(other);
        return *this = std::move(copy);
    }
    stream_history& operator=(stream_history&&) noexcept = default;
    ~stream_history() = default;

    // The stream's first `bytes` are never fed: the first byte fed is at
    // offset `bytes`. Only before any feed.
    void skip(std::uint64_t bytes) { start_ += bytes; }

    // Appends `data` block by block, and after each calls `each(view)` with
    // the view of the history up to that block's end. With no look-back the
    // caller's bytes are the view, uncopied.
    template <class Each>
    void feed(const std::uint8_t* data, std::size_t size, Each&& each)
    {
        if (look_back_ == 0) {
            start_ += size_ + size;
            size_ = 0;
            each(stream_view{data, start_ - size, start_});
            return;
        }
        while (size != 0) {
            const std::size_t take = std::min(size, block_limit);
            append(data, take);
            each(view());
            data += take;
            size -= take;
        }
    }

    // Room for the next block, up to block_limit bytes at the history's
    // end, for a reader to fill in place and save feed's copy; valid until
    // the history is fed again. fill(size, each) then takes the first
    // `size` bytes of it as feed would take them.
    std::uint8_t* room()
    {
        if (look_back_ == 0) {
            start_ += size_;
            size_ = 0;
        }
        make_room(block_limit);
        return bytes_.get() + size_;
    }
    template <class Each>
    void fill(std::size_t size, Each&& each)
    {
        size_ += std::min(size, block_limit);
        each(view());
    }

    stream_view view() const { return {bytes_.get(), start_, start_ + size_}; }
    std::size_t look_back() const { return look_back_; }

private:
    static constexpr std::size_t room_bytes(std::size_t look_back) { return look_back + room_blocks * block_limit; }

    // Makes room for `size` more bytes at the end, by dropping all but the
    // look-back from the front when the room has run out.
    void make_room(std::size_t size)
    {
        if (!bytes_) {
            bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(room_bytes(look_back_));
        }
        if (size_ + size > room_bytes(look_back_)) {
            const std::size_t drop = size_ - std::min(size_, look_back_);
            std::memmove(bytes_.get(), bytes_.get() + drop, size_ - drop);
            size_ -= drop;
            start_ += drop;
        }
    }

    void append(const std::uint8_t* data, std::size_t size)
    {
        make_room(size);
        std::memcpy(bytes_.get() + size_, data, size);
        size_ += size;
    }

    std::size_t look_back_;
    // The bytes kept, without the zeroing a vector would give each block:
    // bytes_[0] is the stream's byte start_, and size_ of them are kept.
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
    std::uint64_t start_ = 0;
};

}  // namespace qmt3642
