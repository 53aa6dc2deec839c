#include "check/measure/sigmf_samples.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace qmt3642 {

namespace {

constexpr std::uint64_t far_end = std::numeric_limits<std::uint64_t>::max();

// Sums and products that stop at the largest position: such a position is
// past the end of any file, so that segment is simply never reached.
std::uint64_t add(std::uint64_t a, std::uint64_t b)
{
    return a > far_end - b ? far_end : a + b;
}

std::uint64_t multiply(std::uint64_t a, std::uint64_t b)
{
    return b != 0 && a > far_end / b ? far_end : a * b;
}

// One value of `width` bytes from each of `count` samples of `frame` bytes
// from `from` on, into `to`; the bytes written. A value's width known to
// the compiler for the common formats.
template <std::size_t width>
std::size_t pick_fixed(const std::uint8_t* from, std::size_t count, std::size_t frame, std::uint8_t* to)
{
    for (std::size_t n = 0; n < count; ++n, from += frame, to += width) {
        std::memcpy(to, from, width);
    }
    return count * width;
}

std::size_t pick_values(const std::uint8_t* from, std::size_t count, std::size_t frame, std::size_t width,
                        std::uint8_t* to)
{
    switch (width) {
    case 2:
        return pick_fixed<2>(from, count, frame, to);
    case 4:
        return pick_fixed<4>(from, count, frame, to);
    case 8:
        return pick_fixed<8>(from, count, frame, to);
    default:
        for (std::size_t n = 0; n < count; ++n) {
            std::memcpy(to + n * width, from + n * frame, width);
        }
        return count * width;
    }
}

}  // namespace

sigmf_samples::sigmf_samples(const sigmf_metadata& metadata, std::optional<std::uint64_t> data_bytes,
                             std::uint64_t channel)
    : trailing_(metadata.trailing_bytes), data_bytes_(data_bytes), width_(format_info(metadata.format).sample_bytes),
      frame_(multiply(width_, std::max<std::uint64_t>(metadata.num_channels, 1))),
      channel_from_(multiply(width_, channel))
{
    const std::uint64_t width = frame_;
    std::uint64_t headers_before = 0;
    for (const sigmf_capture& capture : metadata.captures) {
        if (capture.header_bytes != 0) {
            headers_.push_back({add(headers_before, multiply(capture.sample_start, width)), capture.header_bytes});
            headers_before = add(headers_before, capture.header_bytes);
        }
    }
    if (data_bytes) {
        samples_end_ = *data_bytes - std::min(*data_bytes, trailing_);
    }
}

void sigmf_samples::feed(const std::uint8_t* data, std::size_t size, const sink& out)
{
    fed_ += size;
    if (samples_end_ || trailing_ == 0) {
        release(data, size, out);
        return;
    }
    // The last `trailing_` bytes so far may be the trailing ones: held.
    held_.insert(held_.end(), data, data + size);
    if (held_.size() > trailing_) {
        const std::size_t ready = held_.size() - static_cast<std::size_t>(trailing_);
        release(held_.data(), ready, out);
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(ready));
    }
}

void sigmf_samples::release(const std::uint8_t* data, std::size_t size, const sink& out)
{
    while (size != 0) {
        const std::uint64_t end = samples_end_.value_or(far_end);
        if (position_ >= end) {
            position_ = add(position_, size);
            return;
        }
        while (next_ < headers_.size() && position_ >= add(headers_[next_].at, headers_[next_].bytes)) {
            ++next_;
        }
        std::uint64_t run;  // bytes of one kind from here: samples, or a header
        bool samples = true;
        if (next_ < headers_.size() && position_ >= headers_[next_].at) {
            run = add(headers_[next_].at, headers_[next_].bytes) - position_;
            samples = false;
        } else {
            run = (next_ < headers_.size() ? headers_[next_].at : far_end) - position_;
            run = std::min(run, end - position_);
        }
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(run, size));
        if (samples) {
            pass_channel(data, piece, out);
        }
        data += piece;
        size -= piece;
        position_ += piece;
    }
}

// The bytes of the channel's values among `size` bytes of samples, as one piece.
void sigmf_samples::pass_channel(const std::uint8_t* data, std::size_t size, const sink& out)
{
    const std::uint64_t at = sample_bytes_ % frame_;  // where in a sample `data` starts
    sample_bytes_ += size;
    if (frame_ == width_) {
        out(data, size);
        return;
    }
    // At most one value a sample, and one more begun before `data`.
    const std::size_t most = static_cast<std::size_t>(size / frame_ * width_ + 2 * width_);
    if (picked_.size() < most) {
        picked_.resize(most);
    }
    std::size_t picked = 0;
    std::uint64_t place = at;
    for (std::size_t k = 0; k < size;) {
        if (place == 0 && size - k >= frame_) {
            const auto whole = static_cast<std::size_t>((size - k) / frame_);
            picked += pick_values(data + k + channel_from_, whole, static_cast<std::size_t>(frame_),
                                  static_cast<std::size_t>(width_), picked_.data() + picked);
            k += whole * static_cast<std::size_t>(frame_);
            continue;
        }
        const bool inside = place >= channel_from_ && place < channel_from_ + width_;
        const std::uint64_t to = place < channel_from_ ? channel_from_ : inside ? channel_from_ + width_ : frame_;
        const auto run = static_cast<std::size_t>(std::min<std::uint64_t>(to - place, size - k));
        if (inside) {
            std::memcpy(picked_.data() + picked, data + k, run);
            picked += run;
        }
        k += run;
        place += run;
        place = place == frame_ ? 0 : place;
    }
    if (picked != 0) {
        out(picked_.data(), picked);
    }
}

}  // namespace qmt3642
