// Where the checker's bytes come from: a stream read once from its start to
// its end, in blocks, so that a pipe is checked as well as a file. The
// checker's analysis knows nothing of files.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace qmt3642 {

class byte_source {
public:
    virtual ~byte_source() = default;
    // Up to `size` bytes into `data`; 0 at the end or after an error.
    virtual std::size_t read(std::uint8_t* data, std::size_t size) = 0;
    // The system's error number of a failed read, else 0.
    virtual int error() const = 0;
    // True when the stream was ended by a stopping signal (check_io.h),
    // not by its own end.
    virtual bool stopped() const { return false; }
};

// Bytes held in memory: a text read as a stream, the Python module's
// bytes, tests and the fuzzer.
class memory_source final : public byte_source {
public:
    explicit memory_source(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t read(std::uint8_t* data, std::size_t size) override
    {
        const std::size_t count = std::min(size, bytes_.size() - position_);
        if (count != 0) {
            std::memcpy(data, bytes_.data() + position_, count);
        }
        position_ += count;
        return count;
    }
    int error() const override { return 0; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

}  // namespace qmt3642
