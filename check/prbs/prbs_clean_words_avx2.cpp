// The clean-word kernel in AVX2, four words to a register: each word's bytes
// put in reading order by one byte shuffle, the bits of each byte by masks
// and shifts, and the recurrence checked against the words before them as
// the portable kernel checks it. It passes over whole blocks that hold no
// break and leaves the block with one, and the words after the last whole
// block, to the portable kernel, which finds the word: the run is the
// portable one by construction.
#include "check/prbs/prbs_clean_words.h"

#if defined(VECTOR_KERNELS)
#include "check/prbs/prbs_reading.h"

#include <immintrin.h>

#include <array>

namespace qmt3642 {

namespace {

constexpr std::size_t block_words = 8;  // two registers, tested together

// The byte shuffle that puts each 8-byte word's bytes in the order the
// layout reads them, taken from the portable reading of the bytes 0 to 7:
// byte j (from the least significant) of a word's reading is its byte
// control[j].
template <unsigned word_bytes>
__m256i byte_order()
{
    std::array<std::uint8_t, 8> index{};
    for (unsigned j = 0; j < 8; ++j) {
        index[j] = static_cast<std::uint8_t>(j);
    }
    const std::uint64_t order = prbs_reading_word<word_bytes, prbs_bit_order::msb_first>(prbs_load_be64(index.data()));
    alignas(32) std::array<std::uint8_t, 32> control{};
    for (unsigned j = 0; j < 32; ++j) {
        // Indices are within each 128-bit half: its two words.
        control[j] = static_cast<std::uint8_t>((order >> (8 * (j % 8)) & 0xFF) + 8 * (j / 8 % 2));
    }
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(control.data()));
}

// Each byte's bits in the reading order, as prbs_reading_word orders them.
template <prbs_bit_order bits>
__m256i bit_order(__m256i x)
{
    if constexpr (bits == prbs_bit_order::msb_first) {
        return x;
    } else if constexpr (bits == prbs_bit_order::pair_swapped) {
        const __m256i odd = _mm256_set1_epi8(0x55);
        return _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi64(x, 1), odd),
                               _mm256_slli_epi64(_mm256_and_si256(x, odd), 1));
    } else {
        // Each nibble reversed, by looking it up, and put in the other half of
        // its byte.
        const __m256i reversed = _mm256_setr_epi8(0x00, 0x08, 0x04, 0x0C, 0x02, 0x0A, 0x06, 0x0E, 0x01, 0x09, 0x05,
                                                 0x0D, 0x03, 0x0B, 0x07, 0x0F, 0x00, 0x08, 0x04, 0x0C, 0x02, 0x0A,
                                                 0x06, 0x0E, 0x01, 0x09, 0x05, 0x0D, 0x03, 0x0B, 0x07, 0x0F);
        const __m256i nibble = _mm256_set1_epi8(0x0F);
        const __m256i low = _mm256_and_si256(x, nibble);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi64(x, 4), nibble);
        return _mm256_or_si256(_mm256_slli_epi64(_mm256_shuffle_epi8(reversed, low), 4),
                               _mm256_shuffle_epi8(reversed, high));
    }
}

struct checker {
    __m256i bytes;     // byte_order
    __m256i polarity;
    __m128i tap, tap_up, degree, degree_up;  // shift counts: k, 64 - k, n, 64 - n

    // The four words at p in reading order, polarity removed.
    template <prbs_bit_order bits>
    __m256i read(const std::uint8_t* p) const
    {
        const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        return _mm256_xor_si256(bit_order<bits>(_mm256_shuffle_epi8(raw, bytes)), polarity);
    }

    // The bits of each word that break the recurrence; `carry` holds the
    // word before the first in its lowest lane, and gets the last word.
    __m256i breaking(__m256i word, __m256i& carry) const
    {
        const __m256i rotated = _mm256_permute4x64_epi64(word, _MM_SHUFFLE(2, 1, 0, 3));
        const __m256i older = _mm256_blend_epi32(rotated, carry, 0x03);
        carry = rotated;
        const __m256i by_tap = _mm256_or_si256(_mm256_srl_epi64(word, tap), _mm256_sll_epi64(older, tap_up));
        const __m256i by_degree =
            _mm256_or_si256(_mm256_srl_epi64(word, degree), _mm256_sll_epi64(older, degree_up));
        return _mm256_xor_si256(_mm256_xor_si256(word, by_tap), by_degree);
    }
};

template <unsigned word_bytes, prbs_bit_order bits>
prbs_clean_run clean_words(const prbs_clean_stream& stream, const std::uint8_t* p, std::size_t words,
                           std::uint64_t last)
{
    const auto count = [](unsigned shift) { return _mm_cvtsi32_si128(static_cast<int>(shift)); };
    const checker check{byte_order<word_bytes>(), _mm256_set1_epi64x(static_cast<long long>(stream.polarity)),
                        count(stream.tap), count(64 - stream.tap), count(stream.degree), count(64 - stream.degree)};
    __m256i carry = _mm256_set1_epi64x(static_cast<long long>(last));
    std::size_t q = 0;
    for (; q + block_words <= words; q += block_words) {
        __m256i next = carry;
        const __m256i first = check.breaking(check.read<bits>(p + 8 * q), next);
        const __m256i second = check.breaking(check.read<bits>(p + 8 * q + 32), next);
        const __m256i broken = _mm256_or_si256(first, second);
        if (_mm256_testz_si256(broken, broken) == 0) {
            break;
        }
        carry = next;
    }
    last = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm256_castsi256_si128(carry)));
    const prbs_clean_run rest = prbs_clean_words_portable(stream, p + 8 * q, words - q, last);
    return {q + rest.words, rest.last};
}

}  // namespace

prbs_clean_run prbs_clean_words_avx2(const prbs_clean_stream& stream, const std::uint8_t* p, std::size_t words,
                                std::uint64_t last)
{
    return prbs_visit_layout(stream.layout, [&](auto tag) {
        return clean_words<decltype(tag)::word_bytes, decltype(tag)::bits>(stream, p, words, last);
    });
}

}  // namespace qmt3642

#endif
