/*
 * Keeps a running SHA-512 of bytes fed in pieces through update, with the libmd context held
 * behind a pointer. Without TEST_FILES_SHA512 the same class just counts the bytes and digest
 * gives all zeros, so a caller has to ask sha512_checked before comparing a digest.
 */
#include "check/measure/data_hash.h"

#ifdef TEST_FILES_SHA512
#include <sha512.h>
#endif

namespace qmt3642 {

#ifdef TEST_FILES_SHA512
static_assert(SHA512_DIGEST_LENGTH == sha512_digest_bytes);

struct sha512_hash::state {
    SHA2_CTX context;
};

sha512_hash::sha512_hash() : state_(std::make_unique<state>())
{
    SHA512Init(&state_->context);
}

void sha512_hash::update(const std::uint8_t* data, std::size_t size)
{
    if (size != 0) {
        SHA512Update(&state_->context, data, size);
        bytes_ += size;
    }
}

sha512_digest sha512_hash::digest() const
{
    // SHA512Final finishes the context it is given, so it gets a copy; update can then go on with
    // the original.
    SHA2_CTX copy = state_->context;
    sha512_digest digest{};
    SHA512Final(digest.data(), &copy);
    return digest;
}

bool sha512_checked()
{
    return true;
}
#else
struct sha512_hash::state {};

sha512_hash::sha512_hash() = default;

void sha512_hash::update(const std::uint8_t*, std::size_t size)
{
    bytes_ += size;
}

sha512_digest sha512_hash::digest() const
{
    return {};
}

bool sha512_checked()
{
    return false;
}
#endif

std::string sha512_text(const sha512_digest& digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : digest) {
        // The high half goes first: 0xA3 becomes "a3".
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

// Defaulted here, after state is defined, since unique_ptr needs the complete type to delete it.
sha512_hash::sha512_hash(sha512_hash&&) noexcept = default;
sha512_hash& sha512_hash::operator=(sha512_hash&&) noexcept = default;
sha512_hash::~sha512_hash() = default;

}  // namespace qmt3642
