// The samples of a SigMF data file, from its bytes as they come: each
// capture's core:header_bytes, which sit just before the first sample of
// its segment (mid-file for a later segment), and the core:trailing_bytes
// after the last sample are left out. Of a recording of several channels
// (core:num_channels), whose samples hold one value of each, channel by
// channel, the values of one channel are passed on.
#pragma once

#include "check/measure/sigmf.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace qmt3642 {

class sigmf_samples {
public:
    using sink = std::function<void(const std::uint8_t*, std::size_t)>;

    // `data_bytes`: the data file's length, when known; else the trailing
    // bytes are held back until the end shows which they are.
    // `channel`: the one passed on, counted from 0.
    sigmf_samples(const sigmf_metadata& metadata, std::optional<std::uint64_t> data_bytes, std::uint64_t channel = 0);

    // Passes the sample bytes among the next `size` bytes of the file to `out`.
    void feed(const std::uint8_t* data, std::size_t size, const sink& out);

    // The data file's length: as known at the start, else as fed so far.
    std::uint64_t data_bytes() const { return data_bytes_.value_or(fed_); }
    // Whether core:trailing_bytes is more than the data file holds.
    bool trailing_past_end() const { return trailing_ > data_bytes(); }
    // Bytes of samples (every channel's) so far.
    std::uint64_t sample_bytes() const { return sample_bytes_; }

private:
    void release(const std::uint8_t* data, std::size_t size, const sink& out);
    void pass_channel(const std::uint8_t* data, std::size_t size, const sink& out);

    struct header {
        std::uint64_t at, bytes;  // where in the file, how long
    };
    std::vector<header> headers_;
    std::size_t next_ = 0;        // the first header not yet passed
    std::uint64_t position_ = 0;  // bytes of the file released so far
    std::uint64_t trailing_ = 0;
    std::optional<std::uint64_t> samples_end_;  // where the trailing bytes start, when known
    std::vector<std::uint8_t> held_;
    std::optional<std::uint64_t> data_bytes_;
    std::uint64_t fed_ = 0;
    std::uint64_t width_ = 0, frame_ = 0;  // bytes of one channel's value, of a sample of all
    std::uint64_t channel_from_ = 0;       // where in a sample the channel's value lies
    std::uint64_t sample_bytes_ = 0;
    std::vector<std::uint8_t> picked_;     // the channel's values of a piece
};

}  // namespace qmt3642
