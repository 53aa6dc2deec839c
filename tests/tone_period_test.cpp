// The facts the tone capture analysis rests on, measured over the whole
// tone: the period of its levels, and how long a clean window must be before
// it fits one place only, and before its bit offset and wiring are certain.
#include "check/tone_capture/tone_placement.h"

#include "tone/iq_tone.h"
#include "tone/tone_period.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <thread>
#include <vector>

namespace qmt3642 {

namespace {

constexpr std::size_t period = tone_period_groups;
static_assert(period == iq_tone_period_groups);

const tone_context& tone()
{
    static const tone_context context = make_tone_context(iq_tone_pi());
    return context;
}

std::vector<std::uint64_t> file_groups(std::size_t first, std::size_t count)
{
    std::vector<std::uint64_t> groups(count);
    tone_groups(tone()).make(first, count, {}, groups.data());
    return groups;
}

// Every group of the file, by the evaluation, is the group of the period the
// generator writes it from (tone_period.h) at its place modulo 1,000,000;
// no shorter period (a proper divisor of 1,000,000 divides 500,000 or
// 200,000) holds.
TEST(TonePeriod, LevelsRepeatEveryMillionGroups)
{
    const std::vector<std::uint8_t> bytes = make_iq_tone_period(tone());
    std::vector<std::uint64_t> first(period);
    for (std::size_t g = 0; g < period; ++g) {
        first[g] = iq_group_bits(bytes.data() + g * iq_group_size);
    }
    std::size_t differ = 0;
    for (std::size_t g = 0; g < iq_tone_group_count; g += period) {
        const std::vector<std::uint64_t> next = file_groups(g, period);
        differ += next == first ? 0 : 1;
    }
    EXPECT_EQ(differ, 0U);
    for (const std::size_t shorter : {std::size_t{500'000}, std::size_t{200'000}}) {
        EXPECT_FALSE(std::equal(first.begin(), first.end() - static_cast<std::ptrdiff_t>(shorter),
                                first.begin() + static_cast<std::ptrdiff_t>(shorter)))
            << shorter;
    }
}

// The groups of one period, and for each (I, Q) pair the groups that carry it.
struct period_index {
    std::vector<std::uint64_t> groups = file_groups(0, period);
    std::vector<std::uint32_t> first;  // by pair: where its groups start in `at`
    std::vector<std::uint32_t> at;

    period_index() : first((1U << 20) + 1), at(period)
    {
        for (const std::uint64_t g : groups) {
            ++first[(g & 0xFFFFF) + 1];
        }
        for (std::size_t k = 1; k < first.size(); ++k) {
            first[k] += first[k - 1];
        }
        std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
        for (std::uint32_t g = 0; g < period; ++g) {
            at[next[groups[g] & 0xFFFFF]++] = g;
        }
    }
    std::uint64_t operator[](std::uint64_t g) const { return groups[static_cast<std::size_t>(g % period)]; }
};

const period_index& index()
{
    static const period_index built;
    return built;
}

// The longest run of groups that a clean stream through `received` fits
// elsewhere: [0] at another start, same offset and wiring; [1] through
// another wiring, same offset; [2] at another bit offset.
struct longest_fits {
    std::uint64_t other_start = 0, other_wiring = 0, other_offset = 0;
};

// The stream's 40 bits at bit `offset` of group g (g, g + 1 as received).
std::uint64_t received_at(std::uint64_t g, std::uint32_t offset, tone_wiring received)
{
    const period_index& groups = index();
    const std::uint64_t a = wire(groups[g], received);
    if (offset == 0) {
        return a;
    }
    const std::uint64_t b = wire(groups[g + 1], received);
    return (a << offset | b >> (tone_group_bits - offset)) & tone_group_mask;
}

longest_fits measure(tone_wiring received, std::uint64_t begin, std::uint64_t end)
{
    const period_index& groups = index();
    longest_fits longest;
    for (std::uint64_t g = begin; g < end; ++g) {
        for (std::uint32_t offset = 0; offset < tone_group_bits; ++offset) {
            const std::uint64_t value = received_at(g, offset, received);
            if (!halves_agree(value)) {
                continue;
            }
            const std::uint64_t before = received_at(g + period - 1, offset, received);
            for (const tone_wiring wiring : tone_wirings) {
                const std::uint64_t want = wire(value, wiring);
                const auto pair = static_cast<std::size_t>(want & 0xFFFFF);
                for (std::uint32_t k = groups.first[pair]; k < groups.first[pair + 1]; ++k) {
                    const std::uint64_t other = groups.at[k];
                    const bool same_wiring = wiring == received;
                    if ((offset == 0 && same_wiring && other == g) ||
                        // A fit that began a group earlier is counted there.
                        before == wire(groups[other + period - 1], wiring)) {
                        continue;
                    }
                    std::uint64_t n = 1;
                    while (n < period && received_at(g + n, offset, received) == wire(groups[other + n], wiring)) {
                        ++n;
                    }
                    std::uint64_t& slot = offset != 0 ? longest.other_offset
                                          : same_wiring ? longest.other_start
                                                        : longest.other_wiring;
                    slot = std::max(slot, n);
                }
            }
        }
    }
    return longest;
}

// Inverting every bit commutes with reading at any offset, so an inverted
// stream fits elsewhere exactly as the plain one does; the two others are
// measured over every start.
TEST(TonePeriod, HowLongAWindowMustBe)
{
    const std::size_t slices = std::max(2U, std::thread::hardware_concurrency());
    for (const tone_wiring received : {tone_wiring{false, false}, tone_wiring{true, false}}) {
        std::vector<std::future<longest_fits>> parts;
        for (std::size_t n = 0; n < slices; ++n) {
            parts.push_back(std::async(std::launch::async, measure, received, period * n / slices,
                                       period * (n + 1) / slices));
        }
        longest_fits all;
        for (auto& part : parts) {
            const longest_fits l = part.get();
            all.other_start = std::max(all.other_start, l.other_start);
            all.other_wiring = std::max(all.other_wiring, l.other_wiring);
            all.other_offset = std::max(all.other_offset, l.other_offset);
        }
        std::printf("received %s: longest fit at another start %llu groups, through another wiring %llu, "
                    "at another bit offset %llu\n",
                    received.reversed ? "turning the other way" : "as sent",
                    static_cast<unsigned long long>(all.other_start), static_cast<unsigned long long>(all.other_wiring),
                    static_cast<unsigned long long>(all.other_offset));
        EXPECT_EQ(all.other_start + 1, tone_unique_groups);
        EXPECT_EQ(all.other_offset + 1, tone_least_groups);
        EXPECT_LT(all.other_wiring, tone_least_groups);
    }
}

// Every place that fits a window, counted by trying them all.
std::uint64_t places_that_fit(const std::vector<std::uint8_t>& stream)
{
    const period_index& groups = index();
    const std::uint64_t bit_count = 8 * std::uint64_t{stream.size()};
    std::uint64_t fits = 0;
    for (std::uint32_t offset = 0; offset < tone_group_bits; ++offset) {
        const std::uint64_t count = (bit_count - offset) / tone_group_bits;
        for (const tone_wiring wiring : tone_wirings) {
            const std::uint64_t want = wire(group_bits_at(stream.data(), offset), wiring);
            if (!halves_agree(want)) {
                continue;
            }
            const auto pair = static_cast<std::size_t>(want & 0xFFFFF);
            for (std::uint32_t k = groups.first[pair]; k < groups.first[pair + 1]; ++k) {
                std::uint64_t n = 0;
                while (n < count && wire(groups[groups.at[k] + n], wiring) ==
                                        group_bits_at(stream.data(), offset + n * tone_group_bits)) {
                    ++n;
                }
                fits += n == count ? 1 : 0;
            }
        }
    }
    return fits;
}

// The placement finds every place that fits a clean window, short windows
// included, at starts spread over the period.
TEST(TonePeriod, PlacementCountsEveryFit)
{
    const period_index& groups = index();
    tone_placer placer(tone());
    for (std::uint64_t start = 0; start < period; start += 997) {
        for (const std::uint64_t length : {std::uint64_t{300}, tone_least_groups + 1, std::uint64_t{1'000}}) {
            std::vector<std::uint8_t> stream;
            for (std::uint64_t n = 0; n < length; ++n) {
                for (std::size_t k = 0; k < iq_group_size; ++k) {
                    stream.push_back(static_cast<std::uint8_t>(groups[start + n] >> (8 * (iq_group_size - 1 - k))));
                }
            }
            const tone_placement place = placer.place(stream.data(), 0, 8 * std::uint64_t{stream.size()});
            SCOPED_TRACE(testing::Message() << "start " << start << ", " << length << " groups");
            ASSERT_TRUE(place.found);
            EXPECT_EQ(place.wrong, 0U);
            EXPECT_EQ(place.fits, places_that_fit(stream));
            EXPECT_EQ(place.too_short, length < tone_least_groups + 1);
        }
    }
}

// A stream that is the tone file from its first byte is placed without the
// placer (tone_file_start_placement): where the placer itself places the
// file's first window, with a group more and with a group's bytes more.
TEST(TonePeriod, TheFileStartIsPlacedWhereThePlacerPlacesIt)
{
    const std::uint8_t* bytes = shared_iq_tone_period(tone());
    tone_placer placer(tone());
    for (const std::uint64_t groups : {tone_window_groups + 1, tone_window_groups + 100}) {
        SCOPED_TRACE(groups);
        const tone_placement place = placer.place(bytes, 0, groups * tone_group_bits);
        const tone_placement& known = tone_file_start_placement;
        EXPECT_EQ(place.found, known.found);
        EXPECT_EQ(place.too_short, known.too_short);
        EXPECT_EQ(place.groups, known.groups);
        EXPECT_EQ(place.wrong, known.wrong);
        EXPECT_EQ(place.fits, known.fits);
        EXPECT_EQ(place.offset, known.offset);
        EXPECT_EQ(place.group, known.group);
        EXPECT_EQ(place.wiring, known.wiring);
    }
}

}  // namespace

}  // namespace qmt3642
