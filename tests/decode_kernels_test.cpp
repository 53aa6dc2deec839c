// The decode kernels of tone10 and ci16. The portable tone10 one gives each
// code its level less 511 and counts the groups whose pairs differ; its
// vector kernel gives the same values, count and first mismatch on runs of
// every length short and long, with every code in both places of a pair.
// The ci16 vector kernel gives the portable values for every 16-bit value on
// both rails, in both byte orders.
#include "tone/iq_tone.h"
#include "check/measure/ci16_decode.h"
#include "check/measure/tone10_decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qmt3642 {

namespace {

// The AVX2 kernels where the build and the processor have them, else nullptr.
tone10_kernel avx2_tone10()
{
    return kernel_at(decode_tone10_variants(), kernel_level::avx2);
}

ci16_kernel avx2_ci16()
{
    return kernel_at(decode_ci16_variants(), kernel_level::avx2);
}

struct decoded {
    std::vector<double> i, q;
    decode_tally tally;
};

decoded run(tone10_kernel kernel, const std::vector<std::uint8_t>& bytes, std::size_t count, std::uint64_t first_sample)
{
    decoded d;
    d.i.assign(count, -1e9);
    d.q.assign(count, -1e9);
    d.tally.samples = first_sample;
    kernel(bytes.data(), count, d.i.data(), d.q.data(), d.tally);
    return d;
}

// Groups with every code as I and, shifted, as Q; one in `mismatch_every`
// (0: none) carries a second pair that differs in one bit.
std::vector<std::uint8_t> groups(std::size_t count, std::size_t mismatch_every)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t g = 0; g < count; ++g) {
        const std::uint64_t i_code = g % 1024, q_code = (g * 7 + 3) % 1024;
        std::uint64_t second = i_code << 10 | q_code;
        if (mismatch_every != 0 && g % mismatch_every == mismatch_every - 1) {
            second ^= std::uint64_t{1} << (g % 20);
        }
        const std::uint64_t bits = (i_code << 10 | q_code) << 20 | second;
        for (int shift = 32; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
        }
    }
    return bytes;
}

TEST(Tone10Decode, PortableKernelGivesLevelsLessMidScaleAndCountsMismatches)
{
    const std::vector<std::uint8_t> bytes = groups(2048, 5);
    const decoded d = run(decode_tone10_portable, bytes, 2048, 100);
    for (std::size_t g = 0; g < 2048; ++g) {
        ASSERT_EQ(d.i[g], static_cast<double>(bitrev10_table[g % 1024]) - 511.0) << g;
        ASSERT_EQ(d.q[g], static_cast<double>(bitrev10_table[(g * 7 + 3) % 1024]) - 511.0) << g;
    }
    EXPECT_EQ(d.tally.copy_mismatches, 2048U / 5);
    EXPECT_EQ(d.tally.first_copy_mismatch, 104U);
    EXPECT_EQ(d.tally.samples, 100U);
}

TEST(Tone10Decode, VectorKernelEqualsPortable)
{
    if (avx2_tone10() == nullptr) {
        GTEST_SKIP() << "no AVX2 kernel in this build or on this processor";
    }
    for (const std::size_t mismatch_every : {0U, 1U, 3U, 17U, 1000U}) {
        const std::vector<std::uint8_t> bytes = groups(2100, mismatch_every);
        for (const std::size_t count : {0U, 1U, 4U, 5U, 6U, 7U, 9U, 10U, 11U, 1023U, 1024U, 2048U, 2100U}) {
            const decoded portable = run(decode_tone10_portable, bytes, count, 12345);
            const decoded vector = run(avx2_tone10(), bytes, count, 12345);
            ASSERT_EQ(vector.i, portable.i) << count << " groups, mismatch every " << mismatch_every;
            ASSERT_EQ(vector.q, portable.q) << count << " groups, mismatch every " << mismatch_every;
            ASSERT_EQ(vector.tally.copy_mismatches, portable.tally.copy_mismatches) << count;
            ASSERT_EQ(vector.tally.first_copy_mismatch, portable.tally.first_copy_mismatch) << count;
        }
    }
}

TEST(Ci16Decode, VectorKernelEqualsPortableInBothByteOrders)
{
    if (avx2_ci16() == nullptr) {
        GTEST_SKIP() << "no AVX2 kernel in this build or on this processor";
    }
    // Every 16-bit value as I, and again (reversed) as Q, then three more samples.
    constexpr std::size_t count = 65'536 + 3;
    std::vector<std::uint8_t> bytes;
    for (std::size_t n = 0; n < count; ++n) {
        const auto i_value = static_cast<std::uint16_t>(n), q_value = static_cast<std::uint16_t>(65'535 - n);
        for (const std::uint16_t v : {i_value, q_value}) {
            bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    }
    for (const bool big_endian : {false, true}) {
        for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{5}, count}) {
            std::vector<double> pi(length, -1e9), pq(length, -1e9), vi(length, -1e9), vq(length, -1e9);
            decode_ci16_portable(bytes.data(), length, pi.data(), pq.data(), big_endian);
            avx2_ci16()(bytes.data(), length, vi.data(), vq.data(), big_endian);
            ASSERT_EQ(vi, pi) << length << (big_endian ? " big-endian" : " little-endian");
            ASSERT_EQ(vq, pq) << length << (big_endian ? " big-endian" : " little-endian");
        }
    }
}

}  // namespace

}  // namespace qmt3642
