#include "check/prbs/prbs_clean_words.h"

#include "check/prbs/prbs_reading.h"

#include <array>
#include <bit>
#include <cstring>

namespace qmt3642 {

namespace {

// The 8 bytes at p as 64 bits in the layout's reading order. On a
// little-endian processor a 32-bit word layout's bytes, as they load, are
// its reading order with the two halves swapped: one rotation instead of
// the byte swaps.
template <unsigned word_bytes, prbs_bit_order bits>
std::uint64_t read_word(const std::uint8_t* p)
{
    if constexpr (word_bytes == 4 && std::endian::native == std::endian::little) {
        std::uint64_t x;
        std::memcpy(&x, p, sizeof x);
        return prbs_reading_word<1, bits>(std::rotl(x, 32));
    } else {
        return prbs_reading_word<word_bytes, bits>(prbs_load_be64(p));
    }
}

// The bits of `word` (newest in bit 0) that break the recurrence, `older`
// being the 64 bits before them. A word holds exactly the 64 bits the
// register predicts from the bits before it if and only if none of its bits
// breaks it (the register's degree bits are within `older`).
std::uint64_t breaking(std::uint64_t older, std::uint64_t word, unsigned tap, unsigned degree)
{
    return word ^ (word >> tap | older << (64 - tap)) ^ (word >> degree | older << (64 - degree));
}

// Each word is checked against the word received before it rather than
// against a prediction, so that the words are checked side by side rather
// than one after the other, and a block of them at a time is tested.
constexpr std::size_t block_words = 8;

template <unsigned word_bytes, prbs_bit_order bits>
prbs_clean_run clean_words(const std::uint8_t* p, std::size_t words, std::uint64_t last, unsigned tap,
                           unsigned degree, std::uint64_t polarity)
{
    std::size_t q = 0;
    for (; q + block_words <= words; q += block_words) {
        std::uint64_t older = last;
        std::uint64_t broken = 0;
        for (std::size_t k = 0; k < block_words; ++k) {
            const std::uint64_t received = read_word<word_bytes, bits>(p + 8 * (q + k)) ^ polarity;
            broken |= breaking(older, received, tap, degree);
            older = received;
        }
        if (broken != 0) {
            break;
        }
        last = older;
    }
    // The words after the last whole block, or up to the one that breaks
    // the recurrence in the block.
    for (; q < words; ++q) {
        const std::uint64_t received = read_word<word_bytes, bits>(p + 8 * q) ^ polarity;
        if (breaking(last, received, tap, degree) != 0) {
            break;
        }
        last = received;
    }
    return {q, last};
}

template <unsigned word_bytes, prbs_bit_order bits>
prbs_clean_run clean_words_lags(const std::uint8_t* p, std::size_t words, std::uint64_t last, std::uint64_t lags,
                                std::uint64_t polarity)
{
    std::array<unsigned, 64> lag{};
    std::size_t count = 0;
    for (std::uint64_t l = lags; l != 0; l &= l - 1) {
        lag[count++] = static_cast<unsigned>(std::countr_zero(l));
    }
    std::size_t q = 0;
    for (; q < words; ++q) {
        const std::uint64_t received = read_word<word_bytes, bits>(p + 8 * q) ^ polarity;
        std::uint64_t broken = received;
        for (std::size_t j = 0; j < count; ++j) {
            broken ^= received >> lag[j] | last << (64 - lag[j]);
        }
        if (broken != 0) {
            break;
        }
        last = received;
    }
    return {q, last};
}

}  // namespace

prbs_clean_run prbs_clean_words_lags(const prbs_clean_stream& stream, std::uint64_t lags, const std::uint8_t* p,
                                     std::size_t words, std::uint64_t last)
{
    return prbs_visit_layout(stream.layout, [&](auto tag) {
        return clean_words_lags<decltype(tag)::word_bytes, decltype(tag)::bits>(p, words, last, lags, stream.polarity);
    });
}

prbs_clean_run prbs_clean_words_portable(const prbs_clean_stream& stream, const std::uint8_t* p, std::size_t words,
                                         std::uint64_t last)
{
    return prbs_visit_layout(stream.layout, [&](auto tag) {
        return clean_words<decltype(tag)::word_bytes, decltype(tag)::bits>(p, words, last, stream.tap, stream.degree,
                                                                            stream.polarity);
    });
}

std::span<const kernel_variant<prbs_clean_kernel>> prbs_clean_words_variants()
{
    static constexpr kernel_variant<prbs_clean_kernel> variants[] = {
#if defined(VECTOR_KERNELS)
        {kernel_level::avx2, cpu_avx2, prbs_clean_words_avx2},
#endif
        {kernel_level::portable, 0, prbs_clean_words_portable},
    };
    return variants;
}

prbs_clean_kernel prbs_clean_words_best()
{
    static const prbs_clean_kernel best = pick_kernel(prbs_clean_words_variants()).kernel;
    return best;
}

}  // namespace qmt3642
