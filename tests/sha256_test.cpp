// The tests' own SHA-256, against the FIPS 180-4 examples, fed whole and in
// pieces that cross the 64-byte blocks.
#include "tests/support/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace qmt3642 {

namespace {

// Feeds the message in order, `piece` bytes to an update, and returns the digest in hex. `piece`
// must be above 0, or the loop would not advance.
std::string digest_of(const std::string& message, std::size_t piece)
{
    sha256 digest;
    // An empty message makes no update at all, so its digest is that of an object never fed.
    for (std::size_t at = 0; at < message.size(); at += piece) {
        const std::string part = message.substr(at, piece);
        digest.update(reinterpret_cast<const std::uint8_t*>(part.data()), part.size());
    }
    return digest.hex_digest();
}

TEST(Sha256, KnownDigestsInAnyPieces)
{
    const std::pair<std::string, const char*> known[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [message, expected] : known) {
        // Pieces of 63 end one byte earlier in the 64-byte block each time; size() + 1 is longer
        // than the message, so one update takes it whole.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{1000}, message.size() + 1}) {
            EXPECT_EQ(digest_of(message, piece), expected) << message.size() << " bytes in pieces of " << piece;
        }
    }
}

}  // namespace

}  // namespace qmt3642
