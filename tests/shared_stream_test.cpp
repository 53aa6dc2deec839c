// The Python module's Checker and Measurer shared by threads, as their
// streams (shared_stream.h) are, without Python: two threads feed one stream
// while a third polls it. Each call is taken whole, so the result is the one
// the blocks give in any order; the tsan preset runs these under
// ThreadSanitizer, which also sees any state the analyses share between
// streams in different threads.
#include "tone/iq_tone.h"
#include "prbs11/prbs11.h"
#include "check/report/report.h"
#include "python/shared_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace qmt3642 {

namespace {

const tone_context& tone()
{
    static const tone_context context = make_tone_context(iq_tone_pi());
    return context;
}

// prbs11_gen's 2,047-byte period: whole periods in any order are one
// unbroken PRBS11.
std::vector<std::uint8_t> prbs_period()
{
    const prbs11_block block = prbs11_byte_block(prbs11_build_sequence(), prbs11_straight_map);
    return {block.begin(), block.end()};
}

// 1,024 ci16_le samples of a tone of 8 cycles: whole blocks in any order
// are one unbroken tone.
std::vector<std::uint8_t> tone_block_ci16()
{
    constexpr std::size_t samples = 1024;
    std::vector<std::uint8_t> bytes;
    for (std::size_t n = 0; n < samples; ++n) {
        const double phase = 2 * 3.141592653589793 * 8 * static_cast<double>(n) / samples;
        for (const double value : {std::cos(phase), std::sin(phase)}) {
            const auto level = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(16000 * value)));
            bytes.push_back(static_cast<std::uint8_t>(level & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(level >> 8));
        }
    }
    return bytes;
}

check_options measure_ci16()
{
    check_options options;
    options.measure = measure_options{};
    options.measure->format = sample_format::ci16_le;
    options.measure->rate_hz = 1e6;
    return options;
}

check_options capture()
{
    check_options options;
    options.capture_only = true;
    return options;
}

std::string report_of(const check_result& result)
{
    return json_report("-", result);
}

// The report on `blocks` copies of `block` fed one after another.
std::string whole(const std::vector<std::uint8_t>& block, int blocks, const check_options& options)
{
    stream_check stream(tone(), options);
    for (int n = 0; n < blocks; ++n) {
        stream.feed(block.data(), block.size());
    }
    return report_of(stream.result());
}

struct sharing_case {
    const char* name;
    std::vector<std::uint8_t> block;
    check_options options;
    int blocks_each;
};

void PrintTo(const sharing_case& shared, std::ostream* out)
{
    *out << shared.name;
}

class SharedStream : public testing::TestWithParam<sharing_case> {};

TEST_P(SharedStream, TwoFeedersAndAPollerGiveTheResultOfTheBlocksWhole)
{
    const sharing_case& shared = GetParam();
    const std::string expected = whole(shared.block, 2 * shared.blocks_each, shared.options);
    for (int round = 0; round < 10; ++round) {
        shared_stream stream(tone(), shared.options);
        std::atomic<int> feeding{2};
        std::vector<std::uint64_t> lengths_seen;
        const auto feeder = [&] {
            for (int n = 0; n < shared.blocks_each; ++n) {
                stream.feed(shared.block);
            }
            --feeding;
        };
        std::thread first(feeder);
        std::thread second(feeder);
        std::thread poller([&] {
            while (feeding.load() != 0) {
                lengths_seen.push_back(stream.length());
                lengths_seen.push_back(stream.running().length);
                lengths_seen.push_back(stream.result().length);
            }
        });
        first.join();
        second.join();
        poller.join();
        for (const std::uint64_t length : lengths_seen) {
            EXPECT_EQ(length % shared.block.size(), 0U) << "a feed seen in part";
        }
        EXPECT_EQ(report_of(stream.result()), expected);
    }
}

TEST_P(SharedStream, StreamsOfTheirOwnInThreadsGiveTheResultAlone)
{
    const sharing_case& shared = GetParam();
    const std::string expected = whole(shared.block, shared.blocks_each, shared.options);
    std::vector<std::string> reports(4);
    std::vector<std::thread> threads;
    for (std::string& report : reports) {
        threads.emplace_back([&] { report = whole(shared.block, shared.blocks_each, shared.options); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::string& report : reports) {
        EXPECT_EQ(report, expected);
    }
}

// Measurements past their first record on threads of their own, at once:
// they share the measurement's helper threads, and each gives the report it
// gives on one thread.
TEST(SharedStream, MeasurementsOnThreadsAtOnceGiveTheirOneThreadReport)
{
    constexpr int blocks = 2'000;  // 2,048,000 samples: the first record, then gathered batches
    check_options one = measure_ci16();
    one.measure->threads = 1;
    const std::string expected = whole(tone_block_ci16(), blocks, one);
    check_options several = measure_ci16();
    several.measure->threads = 3;
    std::vector<std::string> reports(3);
    std::vector<std::thread> threads;
    for (std::string& report : reports) {
        threads.emplace_back([&] { report = whole(tone_block_ci16(), blocks, several); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::string& report : reports) {
        EXPECT_EQ(report, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, SharedStream,
                         testing::Values(sharing_case{"prbs_capture", prbs_period(), capture(), 20},
                                         sharing_case{"measured_ci16", tone_block_ci16(), measure_ci16(), 8}),
                         [](const testing::TestParamInfo<sharing_case>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace

}  // namespace qmt3642
