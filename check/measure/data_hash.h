// The SHA-512 of a SigMF data file (core:sha512), taken as its bytes are
// read for the measurement, in the same pass: the whole file, its header
// and trailing bytes included. Hashed with libmd where the build has it
// (TEST_FILES_SHA512); a build without it cannot check the field.
#pragma once

#include "check/measure/sigmf.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qmt3642 {

class sha512_hash {
public:
    sha512_hash();
    sha512_hash(const sha512_hash&) = delete;
    sha512_hash& operator=(const sha512_hash&) = delete;
    sha512_hash(sha512_hash&&) noexcept;
    sha512_hash& operator=(sha512_hash&&) noexcept;
    ~sha512_hash();

    void update(const std::uint8_t* data, std::size_t size);
    // The digest of the bytes so far (the hash goes on).
    sha512_digest digest() const;
    std::uint64_t bytes() const { return bytes_; }

private:
    struct state;
    std::unique_ptr<state> state_;
    std::uint64_t bytes_ = 0;
};

// The digest as 128 lower-case hex digits, as core:sha512 writes it.
std::string sha512_text(const sha512_digest& digest);

// Whether this build hashes (a build without libmd does not).
bool sha512_checked();

}  // namespace qmt3642
