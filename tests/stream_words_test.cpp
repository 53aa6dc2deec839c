#include "check/core/stream_words.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qmt3642 {

namespace {

TEST(StreamWords, FirstByteIsMostSignificant)
{
    const std::array<std::uint8_t, 8> bytes = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(load_be64(bytes.data()), 0x0123456789ABCDEFU);
    std::array<std::uint8_t, 8> back{};
    store_be64(back.data(), 0x0123456789ABCDEFU);
    EXPECT_EQ(back, bytes);
}

std::size_t first_difference_bytewise(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                                      std::size_t from)
{
    std::size_t n = from;
    while (n < a.size() && a[n] == b[n]) {
        ++n;
    }
    return n;
}

// Every stream length up to three words and then some, with no difference,
// one at each place, and differences at two places (in one word or two),
// searched from every byte: as a byte-by-byte search finds them.
TEST(StreamWords, FirstDifferenceIsTheBytewiseOne)
{
    for (std::size_t size = 0; size <= 27; ++size) {
        std::vector<std::uint8_t> a;
        for (std::size_t n = 0; n < size; ++n) {
            a.push_back(static_cast<std::uint8_t>(n * 37 + 5));
        }
        std::vector<std::vector<std::uint8_t>> others = {a};
        for (std::size_t at = 0; at < size; ++at) {
            others.push_back(a);
            others.back()[at] ^= 0x80;
            for (const std::size_t gap : {std::size_t{1}, std::size_t{3}, std::size_t{9}}) {
                if (at + gap < size) {
                    std::vector<std::uint8_t> two = a;
                    two[at] ^= 0x80;
                    two[at + gap] ^= 0x01;
                    others.push_back(two);
                }
            }
        }
        for (const std::vector<std::uint8_t>& b : others) {
            for (std::size_t from = 0; from <= size; ++from) {
                ASSERT_EQ(first_difference(a.data(), b.data(), from, size), first_difference_bytewise(a, b, from))
                    << "size " << size << ", from " << from;
            }
        }
    }
}

}  // namespace

}  // namespace qmt3642
