// The clean-word kernels on words of every pattern in every layout and
// polarity, one bit damaged at places in and around the kernels' blocks:
// each kernel's run ends at the damaged word, with the word before it as
// the last, and the AVX2 kernel's run is the portable one's.
#include "check/prbs/prbs_clean_words.h"
#include "check/prbs/prbs_patterns.h"
#include "check/prbs/prbs_reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

namespace qmt3642 {

namespace {

// The AVX2 kernel where the build and the processor have it, else nullptr.
prbs_clean_kernel avx2_clean_words()
{
    return kernel_at(prbs_clean_words_variants(), kernel_level::avx2);
}

// `count` words of the recurrence in reading order (first bit in bit 63),
// from a register of ones.
std::vector<std::uint64_t> pattern_words(unsigned degree, unsigned tap, std::size_t count)
{
    std::vector<std::uint8_t> bits(degree, 1);
    for (std::size_t i = degree; i < 64 * count; ++i) {
        bits.push_back(static_cast<std::uint8_t>(bits[i - tap] ^ bits[i - degree]));
    }
    std::vector<std::uint64_t> words(count);
    for (std::size_t i = 0; i < 64 * count; ++i) {
        words[i / 64] = words[i / 64] << 1 | bits[i];
    }
    return words;
}

// Where each bit of a word's reading (by its place) is among its 8 bytes:
// found by reading bytes with one bit set, so packing is the inverse of
// prbs_reading_word whatever the layout.
struct bit_place {
    unsigned byte, bit;
};

std::array<bit_place, 64> reading_places(prbs_layout layout)
{
    std::array<bit_place, 64> places{};
    for (unsigned byte = 0; byte < 8; ++byte) {
        for (unsigned bit = 0; bit < 8; ++bit) {
            std::array<std::uint8_t, 8> bytes{};
            bytes[byte] = static_cast<std::uint8_t>(1U << bit);
            const std::uint64_t read = prbs_reading_word(prbs_load_be64(bytes.data()), layout);
            places[static_cast<std::size_t>(std::countr_zero(read))] = {byte, bit};
        }
    }
    return places;
}

void pack(std::uint64_t word, const std::array<bit_place, 64>& places, std::uint8_t* out)
{
    for (unsigned r = 0; r < 64; ++r) {
        if ((word >> r & 1U) != 0) {
            out[places[r].byte] = static_cast<std::uint8_t>(out[places[r].byte] | 1U << places[r].bit);
        }
    }
}

constexpr std::size_t case_words = 40;
// Damaged words: the first, those at and around the 8-word blocks' edges,
// the last; none.
constexpr std::array<std::optional<std::size_t>, 10> damaged_words{
    {std::nullopt, 0, 1, 7, 8, 9, 15, 16, 23, case_words - 1}};
constexpr std::array<std::size_t, 8> word_counts{0, 1, 7, 8, 9, 16, 17, case_words};

void check_kernel(prbs_clean_kernel kernel)
{
    for (const prbs_layout_info& layout : prbs_layouts) {
        const std::array<bit_place, 64> places = reading_places(layout.layout);
        for (const prbs_pattern& pattern : prbs_patterns) {
            for (const bool reversed : {false, true}) {
                const unsigned tap = prbs_tap(pattern, reversed);
                // The word before the first, then the words checked.
                const std::vector<std::uint64_t> words = pattern_words(pattern.degree, tap, case_words + 1);
                for (const std::uint64_t polarity : {std::uint64_t{0}, prbs_all_ones}) {
                    const prbs_clean_stream stream{layout.layout, tap, pattern.degree, polarity};
                    for (const std::optional<std::size_t> damaged : damaged_words) {
                        // Misaligned by 3 bytes, as a window may be.
                        std::vector<std::uint8_t> bytes(3 + 8 * case_words);
                        for (std::size_t q = 0; q < case_words; ++q) {
                            std::uint64_t word = words[q + 1] ^ polarity;
                            if (damaged == q) {
                                word ^= std::uint64_t{1} << (13 * q % 64);
                            }
                            pack(word, places, bytes.data() + 3 + 8 * q);
                        }
                        for (const std::size_t count : word_counts) {
                            const std::size_t clean = damaged ? std::min(*damaged, count) : count;
                            const prbs_clean_run run = kernel(stream, bytes.data() + 3, count, words[0]);
                            const auto where = ::testing::Message()
                                               << layout.id << " " << pattern.name << (reversed ? " reversed" : "")
                                               << " polarity " << polarity << " damaged "
                                               << (damaged ? static_cast<int>(*damaged) : -1) << " of " << count;
                            ASSERT_EQ(run.words, clean) << where;
                            ASSERT_EQ(run.last, words[clean]) << where;
                        }
                    }
                }
            }
        }
    }
}

TEST(PrbsCleanWords, PortableKernelEndsAtTheDamagedWord)
{
    check_kernel(prbs_clean_words_portable);
}

TEST(PrbsCleanWords, VectorKernelEndsAtTheDamagedWord)
{
    if (avx2_clean_words() == nullptr) {
        GTEST_SKIP() << "no AVX2 kernel in this build or on this processor";
    }
    check_kernel(avx2_clean_words());
}

}  // namespace

}  // namespace qmt3642
