// Errors along a stream in a fixed number of columns of bits, for a picture
// of where they fell: each column counts the errors (or wrong groups) in its
// bits and keeps marks (a burst began, a re-lock, a polarity turn, a
// re-alignment) and the worst G.821 judgement of the seconds in it. The
// columns start one bit wide; when the stream outgrows them, neighbouring
// columns are merged in pairs and each covers twice the bits, so memory stays
// fixed however long the stream.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace qmt3642 {

class error_columns {
public:
    static constexpr std::size_t count = 1000;
    // Marks, one bit each.
    static constexpr std::uint8_t burst = 1, relock = 2, polarity_turn = 4, realignment = 8;
    // Shades, worst last (0: no second judged there).
    static constexpr std::uint8_t error_free = 1, errored = 2, severely_errored = 3, unavailable = 4;

    struct column {
        std::uint64_t errors = 0;
        std::uint8_t marks = 0;
        std::uint8_t shade = 0;
    };

    // Columns from stream bit `first_bit` on.
    explicit error_columns(std::uint64_t first_bit = 0) : first_(first_bit), end_(first_bit) {}

    void add(std::uint64_t bit, std::uint64_t errors = 1) { at(bit).errors += errors; }
    // Errors counted and then taken back (a re-alignment re-judges them).
    void remove(std::uint64_t bit, std::uint64_t errors = 1)
    {
        column& c = at(bit);
        c.errors -= std::min(c.errors, errors);
    }
    void mark(std::uint64_t bit, std::uint8_t what) { at(bit).marks |= what; }
    // Bits [from, to) lie in seconds judged `shade`; a column keeps the worst.
    void shade(std::uint64_t from, std::uint64_t to, std::uint8_t what)
    {
        if (to <= from) {
            return;
        }
        reach(to);
        for (std::size_t c = index(from); c <= index(to - 1); ++c) {
            columns_[c].shade = std::max(columns_[c].shade, what);
        }
    }
    // The stream holds bits up to `end_bit`.
    void reach(std::uint64_t end_bit)
    {
        if (end_bit > end_) {
            end_ = end_bit;
            while ((end_ - 1 - first_) / width_ >= count) {
                merge();
            }
        }
    }
    // The worst shade of `other`, columns of the same bits, over these.
    void shade_from(error_columns other)
    {
        other.reach(end_);
        reach(other.end_);
        for (std::size_t c = 0; c < count; ++c) {
            columns_[c].shade = std::max(columns_[c].shade, other.columns_[c].shade);
        }
    }

    std::uint64_t first_bit() const { return first_; }
    std::uint64_t end_bit() const { return end_; }
    std::uint64_t width() const { return width_; }  // bits a column
    // Columns that hold stream bits.
    std::size_t used() const { return end_ == first_ ? 0 : static_cast<std::size_t>((end_ - 1 - first_) / width_ + 1); }
    const std::array<column, count>& columns() const { return columns_; }

private:
    std::size_t index(std::uint64_t bit) const
    {
        return bit <= first_ ? 0 : static_cast<std::size_t>((bit - first_) / width_);
    }
    column& at(std::uint64_t bit)
    {
        reach(bit + 1);
        return columns_[index(bit)];
    }
    void merge()
    {
        for (std::size_t c = 0; c < count / 2; ++c) {
            const column& a = columns_[2 * c];
            const column& b = columns_[2 * c + 1];
            columns_[c] = {a.errors + b.errors, static_cast<std::uint8_t>(a.marks | b.marks),
                           std::max(a.shade, b.shade)};
        }
        std::fill(columns_.begin() + count / 2, columns_.end(), column{});
        width_ *= 2;
    }

    std::uint64_t first_;
    std::uint64_t end_;
    std::uint64_t width_ = 1;
    std::array<column, count> columns_{};
};

}  // namespace qmt3642
