// A live stream that several threads may use at once, as the Python
// module's Checker and Measurer are: each call holds the stream's lock for
// the whole of its work, so that calls are taken in turn, whole, in the
// order they get the lock, and none sees the stream half fed. A caller that
// holds a lock of its own across the call (Python's GIL) lets it go first,
// so that a call waiting here keeps no other thread waiting on that one.
#pragma once

#include "check/file_check.h"
#include "run/soak.h"

#include <cstdint>
#include <mutex>
#include <span>

namespace qmt3642 {

class shared_stream {
public:
    shared_stream(const tone_context& tone, const check_options& options, const soak_rules& rules = {})
        : stream_(tone, options, rules)
    {
    }

    void feed(std::span<const std::uint8_t> bytes)
    {
        const std::lock_guard<std::mutex> held(mutex_);
        stream_.feed(bytes.data(), bytes.size());
    }
    std::uint64_t length() const
    {
        const std::lock_guard<std::mutex> held(mutex_);
        return stream_.length();
    }
    std::optional<stream_end> ended() const
    {
        const std::lock_guard<std::mutex> held(mutex_);
        return stream_.ended();
    }
    running_figures running()
    {
        const std::lock_guard<std::mutex> held(mutex_);
        return stream_.running();
    }
    check_result result() const
    {
        const std::lock_guard<std::mutex> held(mutex_);
        return stream_.result();
    }

private:
    mutable std::mutex mutex_;
    ruled_stream stream_;
};

}  // namespace qmt3642
