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
#include <vector>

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
            bytes_.clear();
            start_ += size;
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

    stream_view view() const { return {bytes_.data(), start_, start_ + bytes_.size()}; }
    std::size_t look_back() const { return look_back_; }

private:
    void append(const std::uint8_t* data, std::size_t size)
    {
        if (bytes_.capacity() == 0) {
            bytes_.reserve(look_back_ + room_blocks * block_limit);
        }
        if (bytes_.size() + size > look_back_ + room_blocks * block_limit) {
            const std::size_t drop = bytes_.size() - std::min(bytes_.size(), look_back_);
            bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(drop));
            start_ += drop;
        }
        bytes_.insert(bytes_.end(), data, data + size);
    }

    std::size_t look_back_;
    std::vector<std::uint8_t> bytes_;  // bytes_[0] is the stream's byte start_
    std::uint64_t start_ = 0;
};
