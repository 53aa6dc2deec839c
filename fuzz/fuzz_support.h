// What the fuzz targets share: an invariant that fails aborts (libFuzzer
// keeps the input), the tone's context made once, the header bytes a target
// reads its choices from, and a stream fed in pieces of one size, as the
// reads of a pipe may come.
#pragma once

#include "tone/iq_tone.h"
#include "tone/tone_period.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace qmt3642 {

// FUZZ_REQUIRE(condition): names the invariant that failed, then aborts.
inline void fuzz_require(bool condition, const char* text, const char* file, int line)
{
    if (!condition) {
        std::fprintf(stderr, "%s:%d: invariant failed: %s\n", file, line, text);
        std::abort();
    }
}
#define FUZZ_REQUIRE(condition) fuzz_require((condition), #condition, __FILE__, __LINE__)

// Made once per process: a target that made it per input would spend its
// time here.
inline const tone_context& fuzz_tone()
{
    static const tone_context tone = make_tone_context(iq_tone_pi());
    return tone;
}

// The input as a few header bytes (0 once they run out) and the rest.
class fuzz_input {
public:
    fuzz_input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte()
    {
        if (at_ == size_) {
            return 0;
        }
        return data_[at_++];
    }
    std::span<const std::uint8_t> rest() const { return {data_ + at_, size_ - at_}; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Calls feed(data, size) on `bytes` in pieces of `piece` bytes, the last one
// shorter.
template <class Feed>
void feed_in_pieces(std::span<const std::uint8_t> bytes, std::size_t piece, Feed&& feed)
{
    piece = std::max<std::size_t>(piece, 1);
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
}

}  // namespace qmt3642
