// prbs_capture PATTERN LAYOUT WORD_START BYTES: writes to standard output a
// capture of a pattern of prbs_patterns.h (by name, "PRBS31"), in a layout
// of prbs_layouts (by id, "pairswap_le32"), its first whole word at byte
// WORD_START, BYTES bytes in all: what the benchmark checks. An unpacked
// layout ("bits_lsb", "bits_msb", "bits_text") writes one bit a byte.
#include "check/prbs/prbs_patterns.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace qmt3642;

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fputs("usage: prbs_capture PATTERN LAYOUT WORD_START BYTES\n", stderr);
        return 2;
    }
    const prbs_pattern* pattern = nullptr;
    for (const prbs_pattern& p : prbs_patterns) {
        pattern = std::string(argv[1]) == p.name ? &p : pattern;
    }
    const prbs_layout_info* layout = nullptr;
    for (const prbs_layout_info& l : prbs_layouts) {
        layout = std::string(argv[2]) == l.id ? &l : layout;
    }
    for (const prbs_layout_info& l : prbs_unpacked_layouts) {
        layout = std::string(argv[2]) == l.id ? &l : layout;
    }
    const unsigned word_start = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));
    const unsigned long long total = std::strtoull(argv[4], nullptr, 10);
    // The word start counts filler bytes before the first whole word, so it must be less than a
    // word: 0 to 3 for words of 4 bytes, only 0 for words of 1.
    if (pattern == nullptr || layout == nullptr || word_start >= layout->word_bytes) {
        std::fputs("prbs_capture: unknown pattern or layout, or a word start past the word\n", stderr);
        return 2;
    }
    static constexpr int msb[8] = {7, 6, 5, 4, 3, 2, 1, 0};
    static constexpr int lsb[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    // Each table gives the bit position for the r-th bit in time. Here the first bit goes to bit 6
    // and the second to bit 7, so pairs run from the top down with the two bits of each pair
    // swapped.
    static constexpr int pairs[8] = {6, 7, 4, 5, 2, 3, 0, 1};
    const int* order = layout->bits == prbs_bit_order::msb_first   ? msb
                       : layout->bits == prbs_bit_order::lsb_first ? lsb
                                                                   : pairs;
    const unsigned n = pattern->degree, k = pattern->tap;
    const unsigned long long mask = (1ULL << n) - 1;
    unsigned long long state = mask;  // the last n bits, newest in bit 0: n ones to start
    // The new bit is the XOR of the bits k and n places back. From n ones the first is 1 ^ 1 = 0.
    // Inversion touches only the returned bit; the register keeps the plain sequence, or the
    // recurrence would change.
    const auto next = [&] {
        const unsigned long long bit = ((state >> (k - 1)) ^ (state >> (n - 1))) & 1U;
        state = (state << 1 | bit) & mask;
        return static_cast<int>(bit) ^ (pattern->inverted ? 1 : 0);
    };
    std::vector<unsigned char> out(word_start, 0x5A);
    const std::size_t w = layout->word_bytes;
    std::vector<unsigned char> word(w);
    unsigned long long written = 0;
    while (written < total) {
        // The layout test in the two loop conditions lets just one of the loops fill the word:
        // this one takes one pattern bit per byte, the next one eight.
        for (std::size_t j = 0; j < w && prbs_unpacked(layout->layout); ++j) {
            const int bit = next();
            word[j] = static_cast<unsigned char>(layout->layout == prbs_layout::bits_lsb   ? bit
                                                 : layout->layout == prbs_layout::bits_msb ? bit << 7
                                                                                           : '0' + bit);
        }
        for (std::size_t j = 0; j < w && !prbs_unpacked(layout->layout); ++j) {
            unsigned byte = 0;
            for (int r = 0; r < 8; ++r) {
                byte |= static_cast<unsigned>(next()) << order[r];
            }
            // The earliest byte goes to the highest address: with w = 4, j = 0 fills word[3] and j
            // = 3 fills word[0].
            word[w == 1 ? 0 : w - 1 - j] = static_cast<unsigned char>(byte);
        }
        out.insert(out.end(), word.begin(), word.end());
        // Writes at 64 KiB, or as soon as enough is gathered to finish. For 10 bytes with a word
        // start of 1 and 4-byte words, out grows 1, 5, 9, 13 and the last 3 bytes are cut off.
        if (out.size() >= 1 << 16 || written + out.size() >= total) {
            const std::size_t size = static_cast<std::size_t>(std::min<unsigned long long>(out.size(), total - written));
            std::fwrite(out.data(), 1, size, stdout);
            written += size;
            out.clear();
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
