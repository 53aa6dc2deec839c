// The tone capture analysis on windows of the generator's own output with
// known damage: each case states the status, the place, the counts and the
// offsets it expects.
#include "check/tone_capture/tone_capture.h"
#include "tests/support/fed_alone.h"

#include "tone/iq_tone.h"
#include "tone/sample_code.h"
#include "tests/support/test_streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace qmt3642 {

namespace {

using bytes = std::vector<std::uint8_t>;
using bits = std::vector<std::uint8_t>;

const tone_context tone = make_tone_context(iq_tone_pi());

enum class fault { none, exchanged, q_negated, inverted };

// The I and Q levels of a group's first half.
struct levels {
    int i, q;
};
levels levels_of(const std::uint8_t* group)
{
    const unsigned i_code = static_cast<unsigned>(group[0]) << 2 | group[1] >> 6;
    const unsigned q_code = (group[1] & 0x3FU) << 4 | group[2] >> 4;
    return {bitrev10_table[i_code], bitrev10_table[q_code]};
}

iq_group from_levels(int i, int q)
{
    return pack_iq_group(bitrev10_table[static_cast<std::size_t>(i)], bitrev10_table[static_cast<std::size_t>(q)]);
}

// Group g of the file, g counted on past the last group from group 0 again,
// as the tone generator makes it, then through the fault.
iq_group file_group(std::uint64_t g, fault f)
{
    const iq_group made = iq_tone_group(static_cast<std::size_t>(g % iq_tone_group_count), iq_tone_pi());
    const levels l = levels_of(made.data());
    switch (f) {
    case fault::exchanged:
        return from_levels(l.q, l.i);
    case fault::q_negated:
        return from_levels(l.i, sample_level_max - l.q);
    case fault::inverted: {
        iq_group group = from_levels(l.i, l.q);
        for (auto& byte : group) {
            byte = static_cast<std::uint8_t>(~byte);
        }
        return group;
    }
    case fault::none:
        break;
    }
    return from_levels(l.i, l.q);
}

// The bits of `count` groups from group `first`, most significant first.
bits tone_bits(std::uint64_t first, std::size_t count, fault f = fault::none)
{
    bits out;
    out.reserve(count * 40);
    for (std::size_t n = 0; n < count; ++n) {
        const iq_group group = file_group(first + n, f);
        for (const std::uint8_t byte : group) {
            for (int k = 7; k >= 0; --k) {
                out.push_back(static_cast<std::uint8_t>(byte >> k & 1U));
            }
        }
    }
    return out;
}

// Bits from bit `skip` on, eight to a byte; a last partial byte is dropped.
bytes pack(const bits& stream, std::size_t skip = 0)
{
    bytes out;
    for (std::size_t n = skip; n + 8 <= stream.size(); n += 8) {
        unsigned byte = 0;
        for (std::size_t k = 0; k < 8; ++k) {
            byte = byte << 1 | stream[n + k];
        }
        out.push_back(static_cast<std::uint8_t>(byte));
    }
    return out;
}

// Bytes as bits, most significant first.
bits unpack(const bytes& input)
{
    bits out;
    for (const std::uint8_t byte : input) {
        for (int k = 7; k >= 0; --k) {
            out.push_back(static_cast<std::uint8_t>(byte >> k & 1U));
        }
    }
    return out;
}

bytes window(std::uint64_t first, std::size_t count, std::size_t skip = 0, fault f = fault::none)
{
    return pack(tone_bits(first, count, f), skip);
}

bytes random_bytes(std::size_t count)
{
    return seeded_bytes(count, 11);
}

// The level of I (cos) or Q (sin) of group g, from the definition.
int level_of(std::uint64_t g, bool q)
{
    const double angle = iq_tone_angle(static_cast<std::int32_t>(g * 2), iq_tone_pi());
    return quantize10(q ? std::sin(angle) : std::cos(angle));
}

struct expected {
    tone_capture_status status;
    std::uint32_t start_group = 0, start_bit = 0;
    tone_wiring wiring{};
    std::uint64_t fits = 1;
    std::uint64_t compared = 0, bit_errors = 0, wrong = 0, split = 0, realignments = 0;
    std::optional<std::uint64_t> first_wrong_group = {}, first_wrong_bit = {}, first_realignment_bit = {};
};

struct capture_case {
    const char* name;
    std::function<bytes()> make;
    expected want;
};

constexpr auto placed = tone_capture_status::placed;
constexpr std::uint64_t k = 19'997;  // groups 20,996, 20,997 and 20,998 all differ

const capture_case cases[] = {
    {"from group 0, a tone file's first bytes", [] { return window(0, 40'000); }, {placed, 0, 0, {}, 1, 40'000}},
    // The first whole group is group 4, at stream bit 39.
    {"near the start, 1 bit into group 3", [] { return window(3, 40'000, 1); }, {placed, 3, 1, {}, 1, 39'998}},
    {"in the middle, 17 bits into group 25,123,456", [] { return window(25'123'456, 40'000, 17); },
     {placed, 123'456, 17, {}, 1, 39'998}},
    {"near the end, 33 bits into group 49,950,000", [] { return window(49'950'000, 40'000, 33); },
     {placed, 950'000, 33, {}, 1, 39'998}},
    {"across the wrap, 8 bits into group 49,999,000", [] { return window(49'999'000, 40'000, 8); },
     {placed, 999'000, 8, {}, 1, 39'999}},
    // Group 778 starts at stream bit 35: bit 7 of group 878 is bit 2 of its I
    // code (bit 7 of the level); bits 22 and 23 of group 2,778 are in its Q.
    {"three bits flipped in two groups",
     [] {
         bits stream = tone_bits(777, 40'000);
         for (const std::size_t bit :
              {std::size_t{40 + 4'000 + 7}, std::size_t{40 + 80'000 + 22}, std::size_t{40 + 80'000 + 23}}) {
             stream[bit] ^= 1;
         }
         return pack(stream, 5);
     },
     {placed, 777, 5, {}, 1, 39'998, 3, 2, 2, 0, 878, 4'035}},
    {"a lost group",
     [] {
         bits stream = tone_bits(1'000, 40'001);
         stream.erase(stream.begin() + 40 * k, stream.begin() + 40 * (k + 1));
         return pack(stream);
     },
     {placed, 1'000, 0, {}, 1, 40'000, 0, 0, 0, 1, {}, {}, 40 * k}},
    {"a repeated group",
     [] {
         bits stream = tone_bits(1'000, 40'000);
         const bits copy(stream.begin() + 40 * k, stream.begin() + 40 * (k + 1));
         stream.insert(stream.begin() + 40 * (k + 1), copy.begin(), copy.end());
         return pack(stream);
     },
     {placed, 1'000, 0, {}, 1, 40'001, 0, 0, 0, 1, {}, {}, 40 * (k + 1)}},
    // The group that held the slip is counted neither way; the last group is
    // one bit short (one bit long) and not whole.
    {"a lost bit",
     [] {
         bits stream = tone_bits(1'000, 40'000);
         stream.erase(stream.begin() + 40 * k + 13);
         return pack(stream);
     },
     {placed, 1'000, 0, {}, 1, 39'998, 0, 0, 0, 1, {}, {}, 40 * (k + 1) - 1}},
    {"an added bit",
     [] {
         bits stream = tone_bits(1'000, 40'000);
         stream.insert(stream.begin() + 40 * k + 13, 1);
         return pack(stream);
     },
     {placed, 1'000, 0, {}, 1, 39'998, 0, 0, 0, 1, {}, {}, 40 * (k + 1) + 1}},
    {"I and Q exchanged", [] { return window(5'000, 40'000, 0, fault::exchanged); },
     {placed, 5'000, 0, {true, false}, 1, 40'000}},
    // The same turning, told as I and Q exchanged from 750,000 groups back.
    {"Q negated", [] { return window(5'000, 40'000, 12, fault::q_negated); },
     {placed, 255'000, 12, {true, false}, 1, 39'998}},
    {"every bit inverted", [] { return window(5'000, 40'000, 3, fault::inverted); },
     {placed, 5'000, 3, {false, true}, 1, 39'998}},
    {"every bit inverted, with I and Q exchanged",
     [] {
         bytes capture = window(5'000, 40'000, 0, fault::exchanged);
         for (auto& byte : capture) {
             byte = static_cast<std::uint8_t>(~byte);
         }
         return capture;
     },
     {placed, 5'000, 0, {true, true}, 1, 40'000}},
    // Windows from five starts one cycle apart are the same 428 groups; the
    // lowest start is the one reported.
    {"a window that fits five starts", [] { return window(43'191, 428); }, {placed, 12'888, 0, {}, 5, 428}},
    {"a window that fits two starts", [] { return window(290'286, 1'000); }, {placed, 290'286, 0, {}, 2, 1'000}},
    // 400 groups: a place is known (two fit), but not yet the wiring.
    {"too short to judge", [] { return window(290'286, 400); }, {tone_capture_status::too_short, 290'286, 0, {}, 2}},
    {"random bytes", [] { return random_bytes(100'000); }, {tone_capture_status::not_tone, 0, 0, {}, 0}},
    {"all zero bytes", [] { return bytes(20'000, 0x00); }, {tone_capture_status::not_tone, 0, 0, {}, 0}},
    {"empty", [] { return bytes{}; }, {tone_capture_status::not_tone, 0, 0, {}, 0}},
};

tone_capture_result analyse(const bytes& input, std::size_t piece = 65'536)
{
    fed_alone<tone_capture> capture(tone);
    for (std::size_t n = 0; n < input.size(); n += piece) {
        capture.feed(input.data() + n, std::min(piece, input.size() - n));
    }
    return capture.result();
}

TEST(ToneCapture, KnownWindowsAndDamage)
{
    for (const capture_case& c : cases) {
        SCOPED_TRACE(c.name);
        const tone_capture_result r = analyse(c.make());
        const expected& want = c.want;
        ASSERT_EQ(r.status, want.status);
        if (r.status == tone_capture_status::not_tone) {
            continue;
        }
        EXPECT_EQ(r.start_group, want.start_group);
        EXPECT_EQ(r.start_bit, want.start_bit);
        EXPECT_EQ(r.wiring, want.wiring);
        EXPECT_EQ(r.fits, want.fits);
        EXPECT_EQ(r.groups_compared, want.compared);
        EXPECT_EQ(r.bits_compared, 40 * want.compared);
        EXPECT_EQ(r.bit_errors, want.bit_errors);
        EXPECT_EQ(r.wrong_groups, want.wrong);
        EXPECT_EQ(r.split_groups, want.split);
        EXPECT_EQ(r.realignments, want.realignments);
        EXPECT_EQ(r.first_realignment_bit, want.first_realignment_bit);
        EXPECT_EQ(r.first_wrong.has_value(), want.first_wrong_group.has_value());
        if (r.first_wrong && want.first_wrong_group) {
            EXPECT_EQ(r.first_wrong->group, *want.first_wrong_group);
            EXPECT_EQ(r.first_wrong->bit, *want.first_wrong_bit);
        }
    }
}

// The first wrong group's levels: bit 7 of a group is bit 7 of its I level.
TEST(ToneCapture, FirstWrongGroupGivesItsLevels)
{
    bits stream = tone_bits(777, 5'000);
    stream[40 + 4'000 + 7] ^= 1;
    const tone_capture_result r = analyse(pack(stream, 5));
    ASSERT_TRUE(r.first_wrong);
    const int i = level_of(878, false);
    const int q = level_of(878, true);
    EXPECT_EQ(r.first_wrong->expected_i, i);
    EXPECT_EQ(r.first_wrong->expected_q, q);
    EXPECT_EQ(r.first_wrong->found.i1, i ^ 0x80);
    EXPECT_EQ(r.first_wrong->found.q1, q);
    EXPECT_EQ(r.first_wrong->found.i2, i);
    EXPECT_EQ(r.first_wrong->found.q2, q);
}

// Through a fault, the expected levels are those the faulty wiring delivers.
TEST(ToneCapture, ExpectedLevelsAreAsReceived)
{
    bytes capture = window(5'000, 5'000, 0, fault::inverted);
    capture[2'000 * iq_group_size] ^= 0x01;  // bit 7 of group 7,000: bit 2 of I's code
    const tone_capture_result r = analyse(capture);
    ASSERT_TRUE(r.first_wrong);
    EXPECT_EQ(r.first_wrong->group, 7'000U);
    EXPECT_EQ(r.first_wrong->expected_i, 1023 - level_of(7'000, false));
    EXPECT_EQ(r.first_wrong->expected_q, 1023 - level_of(7'000, true));
}

// A lost stretch too long to find nearby is found by placing the window
// after it afresh: counting goes on at the new place.
TEST(ToneCapture, LongGapIsPlacedAfresh)
{
    bits stream = tone_bits(1'000, 40'000);
    stream.erase(stream.begin() + 40 * 20'000, stream.begin() + 40 * 30'000);
    const tone_capture_result r = analyse(pack(stream));
    EXPECT_EQ(r.realignments, 1U);
    EXPECT_EQ(r.first_realignment_bit, 40 * 20'000U);
    EXPECT_EQ(r.groups_compared, 30'000U);
    EXPECT_EQ(r.wrong_groups, 0U);
}

// A tone that turns into noise is counted on at its place, every group wrong.
TEST(ToneCapture, NoiseAfterTheToneIsCountedWrong)
{
    bytes capture = window(1'000, 30'000);
    const bytes noise = random_bytes(50'000);
    capture.insert(capture.end(), noise.begin(), noise.end());
    const tone_capture_result r = analyse(capture);
    EXPECT_EQ(r.status, placed);
    EXPECT_EQ(r.groups_compared, 40'000U);
    EXPECT_EQ(r.wrong_groups, 10'000U);
    EXPECT_EQ(r.realignments, 0U);
    ASSERT_TRUE(r.first_wrong);
    EXPECT_EQ(r.first_wrong->group, 31'000U);
}

// The result cannot depend on how the stream is cut into blocks.
TEST(ToneCapture, SameResultWhateverTheBlocks)
{
    bits stream = tone_bits(49'990'000, 30'000);
    stream.erase(stream.begin() + 40 * 12'345 + 3);
    stream[40 * 20'000 + 9] ^= 1;
    const bytes input = pack(stream, 21);
    const tone_capture_result whole = analyse(input, input.size());
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4'099}, std::size_t{20'000}}) {
        SCOPED_TRACE(piece);
        const tone_capture_result r = analyse(input, piece);
        EXPECT_EQ(r.start_group, whole.start_group);
        EXPECT_EQ(r.groups_compared, whole.groups_compared);
        EXPECT_EQ(r.bit_errors, whole.bit_errors);
        EXPECT_EQ(r.realignments, whole.realignments);
        EXPECT_EQ(r.first_realignment_bit, whole.first_realignment_bit);
    }
    EXPECT_EQ(whole.bit_errors, 1U);
    EXPECT_EQ(whole.realignments, 1U);
}

// At every bit of a group, so at every bit of a byte: every whole group is
// compared, and flipped bits (two in one group, one in the next, one far
// on) are counted once each, in their groups, the first at its own place;
// however the stream is cut.
TEST(ToneCapture, FlippedBitsCountedAtEveryBitOffset)
{
    constexpr std::uint64_t first = 777'000;
    constexpr std::size_t groups = 12'000;
    const bits clean = tone_bits(first, groups);
    for (std::size_t skip = 0; skip < 40; ++skip) {
        bits stream = clean;
        for (const std::size_t bit : {40 * 5'000 + 3U, 40 * 5'000 + 30U, 40 * 5'001U, 40 * 9'000 + 39U}) {
            stream[bit] ^= 1;
        }
        const bytes input = pack(stream, skip);
        const std::uint64_t first_whole = skip == 0 ? 0 : 40 - skip;  // stream bit of the first whole group
        for (const std::size_t piece : {std::size_t{4'099}, input.size()}) {
            SCOPED_TRACE(testing::Message() << skip << " bits skipped, pieces of " << piece);
            const tone_capture_result r = analyse(input, piece);
            ASSERT_EQ(r.status, tone_capture_status::placed);
            EXPECT_EQ(r.groups_compared, (8 * input.size() - first_whole) / 40);
            EXPECT_EQ(r.bit_errors, 4U);
            EXPECT_EQ(r.wrong_groups, 3U);
            EXPECT_EQ(r.realignments, 0U);
            ASSERT_TRUE(r.first_wrong);
            EXPECT_EQ(r.first_wrong->group, first + 5'000);
            EXPECT_EQ(r.first_wrong->bit, 40 * 5'000 - skip);
        }
    }
}

enum class slip { lost, added, repeated };

// The stream with `length` bits from bit `at` on lost, or `length` bits added
// there: random ones, or a repeat of the `length` bits before.
bits with_slip(bits stream, slip kind, std::size_t at, std::size_t length)
{
    const auto from = stream.begin() + static_cast<std::ptrdiff_t>(at);
    const auto size = static_cast<std::ptrdiff_t>(length);
    if (kind == slip::lost) {
        stream.erase(from, from + size);
    } else if (kind == slip::repeated) {
        const bits copy(from - size, from);
        stream.insert(from, copy.begin(), copy.end());
    } else {
        const bits random = unpack(random_bytes(length / 8 + 1));
        stream.insert(from, random.begin(), random.begin() + size);
    }
    return stream;
}

// A stretch lost or added, from one bit to four groups, anywhere in a group:
// in bits at places across a group, or in whole bytes of the stream (2 bytes
// lost is a 16-bit slip at one of five places in a group). Each is
// re-aligned once, near the slip, counting no more wrong groups than those
// that held the stretch's bits, plus one; every group after it is compared.
TEST(ToneCapture, LostOrAddedStretchesReAlignOnce)
{
    struct stretch {
        std::size_t length;
        bool in_bytes;
    };
    const stretch stretches[] = {
        {1, false},   {2, false},   {3, false},   {7, false},   {12, false},  {13, false},  {19, false},
        {20, false},  {21, false},  {28, false},  {39, false},  {40, false},  {41, false},  {59, false},
        {60, false},  {61, false},  {80, false},  {99, false},  {100, false}, {120, false}, {121, false},
        {140, false}, {159, false}, {160, false}, {1, true},    {2, true},    {3, true},    {5, true},
        {7, true},    {8, true},    {12, true},   {15, true},   {20, true},
    };
    // The stream starts 17 bits into a group: its bytes start at bits 17,
    // 25, 33, 1 and 9 of a group.
    constexpr std::size_t skip = 17;
    const std::vector<std::size_t> bit_places = {0, 1, 13, 20, 27, 39};
    const std::vector<std::size_t> byte_places = {1, 9, 17, 25, 33};
    std::uint64_t number = 0;  // varies the start and the slip's group from case to case
    for (const stretch& s : stretches) {
        const std::size_t length = s.in_bytes ? 8 * s.length : s.length;
        for (const slip kind : {slip::lost, slip::added, slip::repeated}) {
            for (const std::size_t place : s.in_bytes ? byte_places : bit_places) {
                ++number;
                SCOPED_TRACE(testing::Message() << length << " bits " << static_cast<int>(kind) << " (lost, added, "
                                                << "repeated) at bit " << place << " of a group");
                const std::uint64_t first = 1'000 + 7'919 * number;
                const auto at = static_cast<std::size_t>(40 * (2'200 + number % 97) + place);
                const bytes capture = pack(with_slip(tone_bits(first, 2'600), kind, at, length), skip);
                const tone_capture_result r = analyse(capture);
                ASSERT_EQ(r.status, placed);
                EXPECT_EQ(r.start_group, first % tone_period_groups);
                EXPECT_EQ(r.start_bit, skip);
                EXPECT_EQ(r.realignments, 1U);
                const std::uint64_t held = (place + length - 1) / 40 + 1;
                EXPECT_LE(r.wrong_groups, held + 1);
                // The whole groups received, from stream bit 23 on; the new
                // place may read again up to 20 bits the old one compared.
                const std::uint64_t whole = (8 * capture.size() - (40 - skip)) / 40;
                EXPECT_LE(r.groups_compared, whole + 1);
                EXPECT_GE(r.groups_compared, whole - held - 2);
                // Near the slip: the groups before it may match the new
                // place as far back as the last change of (I, Q) pair.
                const std::uint64_t slip_bit = at - skip;
                EXPECT_GE(r.first_realignment_bit.value_or(0) + 14 * 40, slip_bit);
                EXPECT_LE(r.first_realignment_bit.value_or(0), slip_bit + length + 40);
            }
        }
    }
}

// Not the tone: it gives up after its first window, having kept no more.
TEST(ToneCapture, GivesUpOnOtherStreams)
{
    const bytes noise = random_bytes(100'000);
    fed_alone<tone_capture> capture(tone);
    capture.feed(noise.data(), 12'000);
    EXPECT_TRUE(capture.hopeless());
    const bytes tone_window = window(0, 4'000);
    fed_alone<tone_capture> other(tone);
    other.feed(tone_window.data(), tone_window.size());
    EXPECT_FALSE(other.hopeless());
}

// Exchanging I and Q at one start is negating Q at another, for every
// start of the period: one fault, seen either way.
TEST(ToneCapture, ExchangedIsQNegatedFromAnotherStart)
{
    std::size_t differ = 0;
    for (std::uint32_t g = 0; g < tone_period_groups; ++g) {
        differ += file_group(g, fault::exchanged) == file_group(tone_q_negated_start(g), fault::q_negated) ? 0 : 1;
    }
    EXPECT_EQ(differ, 0U);
}

// Inverting a code's ten bits gives the level 1023 - L.
TEST(ToneCapture, InvertedCodeIsLevel1023Less)
{
    for (unsigned level = 0; level < 1024; ++level) {
        EXPECT_EQ(bitrev10_table[~bitrev10_table[level] & 0x3FFU], 1023 - level);
    }
}

}  // namespace

}  // namespace qmt3642
