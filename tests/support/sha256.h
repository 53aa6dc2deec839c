// SHA-256 (FIPS 180-4), for the tests that compare the generated files with
// the digests the README lists, on every system the tests run on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qmt3642 {

class sha256 {
public:
    sha256();
    void update(const std::uint8_t* data, std::size_t size);
    // The digest in 64 lower-case hexadecimal digits; ends the computation.
    std::string hex_digest();

private:
    void compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> block_{};
    std::size_t fill_ = 0;
    std::uint64_t length_ = 0;  // bytes
};

}  // namespace qmt3642
