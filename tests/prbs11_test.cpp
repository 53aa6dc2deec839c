#include "prbs11/prbs11.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <vector>

namespace qmt3642 {

namespace {

const prbs11_table sequence = prbs11_build_sequence();

std::vector<int> entries(std::size_t first, std::size_t count)
{
    return {sequence.begin() + static_cast<std::ptrdiff_t>(first),
            sequence.begin() + static_cast<std::ptrdiff_t>(first + count)};
}

TEST(Prbs11Sequence, ListedEntries)
{
    EXPECT_EQ(entries(0, 24), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
                                                1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1}));
    EXPECT_EQ(entries(2035, 12), (std::vector<int>{1, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1}));
}

TEST(Prbs11Sequence, EveryCallGivesTheSameTable)
{
    EXPECT_EQ(prbs11_build_sequence(), sequence);
}

TEST(Prbs11Sequence, BalanceAndRuns)
{
    EXPECT_EQ(std::count(sequence.begin(), sequence.end(), 1), 1023);
    EXPECT_EQ(std::count(sequence.begin(), sequence.end(), 0), 1024);

    // Runs counted cyclically: the sequence starts a run at entry 0, since
    // entry 2046 is a 1 and entry 0 is a 0.
    ASSERT_NE(sequence.front(), sequence.back());
    std::size_t runs = 0;
    std::size_t longest[2] = {0, 0};
    for (std::size_t start = 0; start < prbs11_period;) {
        std::size_t end = start;
        while (end < prbs11_period && sequence[end] == sequence[start]) {
            ++end;
        }
        ++runs;
        longest[sequence[start]] = std::max(longest[sequence[start]], end - start);
        start = end;
    }
    EXPECT_EQ(runs, 1024U);
    EXPECT_EQ(longest[0], 11U);
    EXPECT_EQ(longest[1], 10U);
}

// A maximal-length register visits every 11-bit state but the one that locks
// it: every cyclic 11-bit window occurs once, and all ones never does. Wrong
// taps or a wrong feedback sense break this at once.
TEST(Prbs11Sequence, EveryWindowButAllOnesOccursOnce)
{
    std::bitset<2048> seen;
    for (std::size_t n = 0; n < prbs11_period; ++n) {
        std::size_t window = 0;
        for (std::size_t k = 0; k < 11; ++k) {
            window = window << 1 | sequence[(n + k) % prbs11_period];
        }
        EXPECT_FALSE(seen[window]) << "window at " << n << " occurs twice";
        seen.set(window);
    }
    EXPECT_EQ(seen.count(), prbs11_period);
    EXPECT_FALSE(seen[2047]);
}

std::vector<int> bytes(const prbs11_block& block, std::size_t first, std::size_t count)
{
    std::vector<int> out;
    for (std::size_t n = first; n < first + count; ++n) {
        out.push_back(block[n % prbs11_period]);
    }
    return out;
}

TEST(Prbs11Packing, ListedBytesOfBothBitOrders)
{
    const prbs11_block straight = prbs11_byte_block(sequence, prbs11_straight_map);
    const prbs11_block swapped = prbs11_byte_block(sequence, prbs11_pairswap_map);
    EXPECT_EQ(bytes(straight, 0, 16), (std::vector<int>{0x00, 0x1F, 0xF3, 0xF8, 0x7C, 0xCE, 0x01, 0x3F,
                                                        0x47, 0xB4, 0xD3, 0x0C, 0x18, 0x70, 0xC9, 0x82}));
    EXPECT_EQ(bytes(swapped, 0, 16), (std::vector<int>{0x00, 0x2F, 0xF3, 0xF4, 0xBC, 0xCD, 0x02, 0x3F,
                                                       0x8B, 0x78, 0xE3, 0x0C, 0x24, 0xB0, 0xC6, 0x41}));
    EXPECT_EQ(bytes(straight, 2044, 7), (std::vector<int>{0x8B, 0x4B, 0x33, 0x00, 0x1F, 0xF3, 0xF8}));
    // The last four bytes of the file are the last four of the block.
    EXPECT_EQ(bytes(straight, 2043, 4), (std::vector<int>{0x8B, 0x8B, 0x4B, 0x33}));
    EXPECT_EQ(bytes(swapped, 2043, 4), (std::vector<int>{0x47, 0x47, 0x87, 0x33}));
}

std::uint8_t swap_pairs(std::uint8_t byte)
{
    return static_cast<std::uint8_t>((byte & 0xAA) >> 1 | (byte & 0x55) << 1);
}

TEST(Prbs11Packing, PairSwappedBlockIsTheStraightOneWithPairsExchanged)
{
    const prbs11_block straight = prbs11_byte_block(sequence, prbs11_straight_map);
    const prbs11_block swapped = prbs11_byte_block(sequence, prbs11_pairswap_map);
    for (std::size_t n = 0; n < prbs11_period; ++n) {
        ASSERT_EQ(swapped[n], swap_pairs(straight[n])) << "byte " << n;
    }
}

TEST(Prbs11Packing, ReadPositionRunsOnAcrossBytesAndWraps)
{
    // Byte by byte over more than a period: the position never resets, and
    // a byte that straddles the wrap takes entries 2046, 0, 1, ...
    std::uint16_t position = 0;
    for (std::size_t n = 0; n < 2 * prbs11_period; ++n) {
        std::uint8_t expected = 0;
        for (std::size_t k = 0; k < 8; ++k) {
            if (sequence[(8 * n + k) % prbs11_period] != 0) {
                expected = static_cast<std::uint8_t>(expected | 0x80U >> k);
            }
        }
        ASSERT_EQ(prbs11_next_byte(sequence, position, prbs11_straight_map), expected) << "byte " << n;
        ASSERT_EQ(position, (8 * (n + 1)) % prbs11_period);
    }
}

TEST(Prbs11Packing, AnyNonZeroEntryCountsAsOne)
{
    prbs11_table loud = sequence;
    for (std::uint8_t& entry : loud) {
        entry = static_cast<std::uint8_t>(entry * 0xA5);
    }
    EXPECT_EQ(prbs11_byte_block(loud, prbs11_straight_map), prbs11_byte_block(sequence, prbs11_straight_map));
}

}  // namespace

}  // namespace qmt3642
