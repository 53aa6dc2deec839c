// The vector kernel of the tone fits' block sums gives the portable sums bit
// for bit: on every length of a block's tail, on the values of the formats
// (integers, halves, floats of any exponent, signed zeros) and at a tone's
// table, with doubles and with floats; on runs of whole blocks taken side
// by side; and a whole accumulation through each kernel gives the same sums.
#include "check/measure/tone_fit.h"
#include "check/measure/tone_sums_kernel.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace qmt3642 {

namespace {

// The AVX2 kernel where the build and the processor have it, else nullptr.
const tone_sums_kernel* avx2_sums()
{
    return kernel_at(tone_sums_variants(), kernel_level::avx2);
}

std::vector<std::uint64_t> bits_of(const block_sums& b)
{
    std::vector<std::uint64_t> bits;
    for (const double v : {b.down_re, b.down_im, b.up_re, b.up_im, b.n_down_re, b.n_down_im, b.sum_i, b.sum_q, b.power}) {
        bits.push_back(std::bit_cast<std::uint64_t>(v));
    }
    return bits;
}

struct block_input {
    std::vector<double> i, q, cos, sin;
};

// A block at angular frequency `omega` whose values are drawn by `value`.
template <class Value>
block_input block_of(double omega, Value&& value)
{
    block_input in;
    for (std::size_t m = 0; m < tone_fit_block; ++m) {
        in.i.push_back(value(m));
        in.q.push_back(value(m + tone_fit_block));
        in.cos.push_back(std::cos(omega * static_cast<double>(m)));
        in.sin.push_back(std::sin(omega * static_cast<double>(m)));
    }
    return in;
}

std::vector<block_input> inputs()
{
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> level(-511, 511), exponent(-120, 120);
    return {
        block_of(0.2, [&](std::size_t) { return static_cast<double>(level(random)); }),
        block_of(-1.3, [&](std::size_t) { return static_cast<double>(level(random)) + 0.5; }),
        block_of(3.1, [&](std::size_t) { return std::ldexp(unit(random), exponent(random)); }),
        block_of(1e-6, [&](std::size_t m) { return m % 3 == 0 ? -0.0 : 32767.0 * unit(random); }),
        block_of(0.7, [&](std::size_t m) { return m % 2 == 0 ? 3.4e38 : -1e-45; }),
    };
}

constexpr std::size_t counts[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 1000, 4093, 4095, tone_fit_block};

TEST(ToneSumsKernels, VectorKernelEqualsPortableOnDoublesAndFloats)
{
    if (avx2_sums() == nullptr) {
        GTEST_SKIP() << "no AVX2 kernel in this build or on this processor";
    }
    const tone_sums_kernel& vector = *avx2_sums();
    int input = 0;
    for (const block_input& in : inputs()) {
        const std::vector<float> fi(in.i.begin(), in.i.end()), fq(in.q.begin(), in.q.end());
        for (const std::size_t count : counts) {
            EXPECT_EQ(bits_of(vector.doubles(in.i.data(), in.q.data(), in.cos.data(), in.sin.data(), count)),
                      bits_of(tone_sums_portable.doubles(in.i.data(), in.q.data(), in.cos.data(), in.sin.data(), count)))
                << "input " << input << ", " << count << " doubles";
            EXPECT_EQ(bits_of(vector.floats(fi.data(), fq.data(), in.cos.data(), in.sin.data(), count)),
                      bits_of(tone_sums_portable.floats(fi.data(), fq.data(), in.cos.data(), in.sin.data(), count)))
                << "input " << input << ", " << count << " floats";
        }
        ++input;
    }
}

TEST(ToneSumsKernels, VectorKernelEqualsPortableOnWholeBlocksSideBySide)
{
    if (avx2_sums() == nullptr) {
        GTEST_SKIP() << "no AVX2 kernel in this build or on this processor";
    }
    // Nine different blocks: two groups of four side by side and one alone.
    const std::vector<block_input> blocks = inputs();
    std::vector<double> i, q;
    for (std::size_t b = 0; b < 9; ++b) {
        const block_input& in = blocks[b % blocks.size()];
        const std::size_t shift = b * 37;  // so that repeated inputs differ
        for (std::size_t m = 0; m < tone_fit_block; ++m) {
            i.push_back(in.i[(m + shift) % tone_fit_block]);
            q.push_back(in.q[(m + shift) % tone_fit_block]);
        }
    }
    const block_input& table = blocks[2];
    for (const std::size_t count : {1U, 3U, 4U, 5U, 8U, 9U}) {
        std::vector<block_sums> portable(count), vector(count);
        tone_sums_portable.whole_blocks(i.data(), q.data(), table.cos.data(), table.sin.data(), count, portable.data());
        avx2_sums()->whole_blocks(i.data(), q.data(), table.cos.data(), table.sin.data(), count, vector.data());
        for (std::size_t b = 0; b < count; ++b) {
            EXPECT_EQ(bits_of(vector[b]), bits_of(portable[b])) << "block " << b << " of " << count;
            EXPECT_EQ(bits_of(portable[b]), bits_of(tone_sums_portable.doubles(i.data() + b * tone_fit_block,
                                                                              q.data() + b * tone_fit_block,
                                                                              table.cos.data(), table.sin.data(),
                                                                              tone_fit_block)))
                << "block " << b << " of " << count;
        }
    }
}

std::vector<std::uint64_t> bits_of(const tone_sums& s)
{
    std::vector<std::uint64_t> bits{s.count};
    for (const double v : {s.power, s.x.real(), s.x.imag(), s.x_down.real(), s.x_down.imag(), s.x_up.real(),
                           s.x_up.imag(), s.nx_down.real(), s.nx_down.imag()}) {
        bits.push_back(std::bit_cast<std::uint64_t>(v));
    }
    return bits;
}

TEST(ToneSumsKernels, AccumulationThroughEitherKernelIsTheSame)
{
    if (avx2_sums() == nullptr) {
        GTEST_SKIP() << "no AVX2 kernel in this build or on this processor";
    }
    // A noisy tone over 10 blocks and an unfinished one, fed in one piece
    // (whole blocks side by side) and block by block.
    const double omega = 0.0123;
    const std::size_t count = 10 * tone_fit_block + 1234;
    std::mt19937_64 random(11);
    std::normal_distribution<double> noise(0.0, 2.0);
    std::vector<double> i(count), q(count);
    for (std::size_t n = 0; n < count; ++n) {
        i[n] = std::round(500 * std::cos(omega * static_cast<double>(n)) + noise(random));
        q[n] = std::round(500 * std::sin(omega * static_cast<double>(n)) + noise(random));
    }
    tone_accumulator portable(omega, tone_sums_portable), vector(omega, *avx2_sums()),
        vector_by_block(omega, *avx2_sums());
    for (std::size_t first = 0; first < count; first += tone_fit_block) {
        const std::size_t n = std::min(tone_fit_block, count - first);
        portable.add(i.data() + first, q.data() + first, n);
        vector_by_block.add(i.data() + first, q.data() + first, n);
    }
    vector.add(i.data(), q.data(), count);
    EXPECT_EQ(bits_of(vector.sums()), bits_of(portable.sums()));
    EXPECT_EQ(bits_of(vector_by_block.sums()), bits_of(portable.sums()));
}

}  // namespace

}  // namespace qmt3642
