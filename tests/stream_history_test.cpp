#include "check/core/stream_history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qmt3642 {

namespace {

std::vector<std::uint8_t> counting_bytes(std::size_t count)
{
    std::vector<std::uint8_t> out(count);
    for (std::size_t n = 0; n < count; ++n) {
        out[n] = static_cast<std::uint8_t>(n * 7 + n / 251);
    }
    return out;
}

// Whatever the look-back and the caller's pieces: each view ends at the
// bytes fed so far, holds the block and the look-back before it (all from
// the start near it), in one piece, as the stream has them, in bounded
// memory (a block at most block_limit, the view within the room).
TEST(StreamHistory, EveryViewHoldsTheBlockAndTheLookBack)
{
    const std::vector<std::uint8_t> stream = counting_bytes(700'001);
    const std::size_t look_backs[] = {0, 5, 328, 10'581, 70'000};
    const std::size_t pieces[] = {1, 7, 4'099, 65'536, 65'537, 300'000, 700'001};
    for (const std::size_t look_back : look_backs) {
        for (const std::size_t piece : pieces) {
            SCOPED_TRACE(testing::Message() << "look-back " << look_back << ", pieces of " << piece);
            stream_history history(look_back);
            std::uint64_t fed = 0;
            bool right = true;
            std::size_t blocks = 0;
            for (std::size_t at = 0; at < stream.size(); at += piece) {
                const std::size_t size = std::min(piece, stream.size() - at);
                history.feed(stream.data() + at, size, [&](const stream_view& view) {
                    ++blocks;
                    const std::uint64_t block_start = fed;
                    fed = view.end;
                    // Without a look-back the caller's bytes are the view, kept nowhere.
                    const bool kept = look_back != 0;
                    right = right && view.end > block_start &&
                            (!kept || view.end - block_start <= stream_history::block_limit) &&
                            view.start <= block_start - std::min<std::uint64_t>(block_start, look_back) &&
                            (!kept || view.end - view.start <=
                                          look_back + stream_history::room_blocks * stream_history::block_limit);
                    // Its first byte, the look-back's, the block's and its last.
                    const std::uint64_t samples[] = {view.start, block_start - std::min<std::uint64_t>(block_start, look_back),
                                                     block_start, view.end - 1};
                    for (const std::uint64_t n : samples) {
                        right = right && n >= view.start && *view.at(n) == stream[static_cast<std::size_t>(n)];
                    }
                });
                ASSERT_TRUE(right);
                ASSERT_EQ(fed, at + size);
            }
            EXPECT_GE(blocks, stream.size() / piece);
        }
    }
}

// A reader that fills the room in place sees the same views as one that
// feeds copies: the block and the look-back before it, as the stream has
// them, in bounded memory.
TEST(StreamHistory, FillingTheRoomInPlaceKeepsWhatFeedKeeps)
{
    const std::vector<std::uint8_t> stream = counting_bytes(700'001);
    for (const std::size_t look_back : {std::size_t{0}, std::size_t{328}, std::size_t{10'581}}) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{4'099}, stream_history::block_limit}) {
            SCOPED_TRACE(testing::Message() << "look-back " << look_back << ", pieces of " << piece);
            stream_history history(look_back);
            bool right = true;
            for (std::size_t at = 0; at < stream.size(); at += piece) {
                const std::size_t size = std::min(piece, stream.size() - at);
                std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(at), size, history.room());
                history.fill(size, [&](const stream_view& view) {
                    const std::uint64_t earliest = at - std::min<std::uint64_t>(at, look_back);
                    right = right && view.end == at + size && view.start <= earliest &&
                            view.end - view.start <= look_back + stream_history::room_blocks * stream_history::block_limit &&
                            std::equal(view.at(earliest), view.at(view.end), stream.begin() + static_cast<std::ptrdiff_t>(earliest));
                });
                ASSERT_TRUE(right) << "at " << at;
            }
        }
    }
}

// Bytes skipped before the first feed are not in the view, and the offsets
// count them.
TEST(StreamHistory, SkippedBytesCountInTheOffsets)
{
    const std::vector<std::uint8_t> stream = counting_bytes(1'000);
    stream_history history(100);
    history.skip(40);
    history.feed(stream.data() + 40, 960, [&](const stream_view& view) {
        EXPECT_EQ(view.start, 40U);
        EXPECT_EQ(view.end, 1'000U);
        EXPECT_EQ(*view.at(500), stream[500]);
        EXPECT_EQ(view.from(10).start, 40U);
        EXPECT_EQ(view.from(900).start, 900U);
        EXPECT_EQ(*view.from(900).data, stream[900]);
    });
}

}  // namespace

}  // namespace qmt3642
