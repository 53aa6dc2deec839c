// The PRBS patterns the capture analysis knows, and the layouts in which a
// capture may hold their bits.
//
// A pattern is the output of an n-stage shift register whose stages k and n
// are added modulo two and fed back to the first stage (ITU-T O.150's
// notation, polynomial x^n + x^k + 1), taken from the last stage: its bits
// obey s[i] = s[i-k] XOR s[i-n]. The register starts with every stage at
// one, so a period begins with n ones; a source that transmits the pattern
// inverted sends their complement, and a period then begins with n zeros.
// Pattern bit 0 is that start. Every figure the analysis needs (its check,
// its lock, its position in the period) comes from a row's degree and tap;
// nothing here grows with the period.
//
// A pattern's time reverse obeys s[i] = s[i-(n-k)] XOR s[i-n] (the
// reciprocal polynomial x^n + x^(n-k) + 1, the same taps written the other
// way round): the analysis recognises it too, as a fault.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qmt3642 {

// Where a row comes from.
enum class prbs_source {
    serial_link,  // serial-link standards, not ITU-T O.150
    itu_o150,     // ITU-T O.150
    prbs11_gen,   // this project's prbs11_gen
};

struct prbs_pattern {
    const char* name;  // "PRBS23"
    unsigned degree;   // n: stages, period 2^n - 1
    unsigned tap;      // k: the other stage fed back
    bool inverted;     // the source transmits the register's output inverted
    prbs_source source;
};

// O.150's 2^11-1 transmits the register's output as it is; prbs11_gen's
// PRBS11 (XNOR feedback started from zeros) is exactly its complement, so
// the row holds prbs11_gen's polarity and a capture's polarity is told
// against prbs11_gen's file. O.150's zero-suppressed 2^20-1 (x^20 + x^17 + 1
// with a one forced after 14 zeros) obeys no recurrence and is not here.
inline constexpr std::array<prbs_pattern, 8> prbs_patterns{{
    {"PRBS7", 7, 6, false, prbs_source::serial_link},
    {"PRBS9", 9, 5, false, prbs_source::itu_o150},
    {"PRBS11", 11, 9, true, prbs_source::prbs11_gen},
    {"PRBS15", 15, 14, true, prbs_source::itu_o150},
    {"PRBS20", 20, 3, false, prbs_source::itu_o150},
    {"PRBS23", 23, 18, true, prbs_source::itu_o150},
    {"PRBS29", 29, 27, true, prbs_source::itu_o150},
    {"PRBS31", 31, 28, true, prbs_source::itu_o150},
}};

inline constexpr unsigned prbs_max_degree = 31;

// The stage fed back besides the last: the row's tap, or n - k for the
// time-reversed pattern.
constexpr unsigned prbs_tap(const prbs_pattern& pattern, bool reversed)
{
    return reversed ? pattern.degree - pattern.tap : pattern.tap;
}

constexpr std::uint64_t prbs_period(const prbs_pattern& pattern)
{
    return (std::uint64_t{1} << pattern.degree) - 1;
}

// A register of any degree from 3 to 63 and any number of taps, named
// with --pattern: its recurrence s[i] = XOR of s[i-t] over its lags t,
// bit t of `lags` for each (the degree's bit always set), as the
// polynomial x^n + ... + 1 with a term x^t for each lag writes it (O.150's
// notation: x^n + x^k + 1 is s[i] = s[i-k] XOR s[i-n]).
inline constexpr unsigned prbs_register_min_degree = 3;
inline constexpr unsigned prbs_register_max_degree = 63;

struct prbs_recurrence {
    unsigned degree = 0;
    std::uint64_t lags = 0;
    friend bool operator==(const prbs_recurrence&, const prbs_recurrence&) = default;
};

// x^n + x^k + 1
constexpr prbs_recurrence prbs_trinomial(unsigned degree, unsigned tap)
{
    return {degree, std::uint64_t{1} << degree | std::uint64_t{1} << tap};
}

// A row's recurrence, or its time reverse's.
constexpr prbs_recurrence prbs_recurrence_of(const prbs_pattern& pattern, bool reversed)
{
    return prbs_trinomial(pattern.degree, prbs_tap(pattern, reversed));
}

// The time reverse: each lag t below the degree becomes n - t (the
// reciprocal polynomial).
constexpr prbs_recurrence prbs_reverse(const prbs_recurrence& r)
{
    prbs_recurrence out{r.degree, std::uint64_t{1} << r.degree};
    for (unsigned t = 1; t < r.degree; ++t) {
        if ((r.lags >> t & 1U) != 0) {
            out.lags |= std::uint64_t{1} << (r.degree - t);
        }
    }
    return out;
}

// Two lags: the degree and one tap, as every row of the table.
constexpr bool prbs_is_trinomial(const prbs_recurrence& r)
{
    std::uint64_t below = r.lags & ~(std::uint64_t{1} << r.degree);
    return below != 0 && (below & (below - 1)) == 0;
}

// The highest lag below the degree: a trinomial's tap.
constexpr unsigned prbs_top_tap(const prbs_recurrence& r)
{
    for (unsigned t = r.degree; t-- > 1;) {
        if ((r.lags >> t & 1U) != 0) {
            return t;
        }
    }
    return 0;
}

// "x^10 + x^3 + 1", from the highest term down ("x" for x^1).
std::string prbs_polynomial(const prbs_recurrence& r);

// A pattern's source by its JSON name: "serial_link", "itu_t_o150",
// "prbs11_gen"; and in the text's words, from its row: "x^7 + x^6 + 1",
// "ITU-T O.150 2^23-1", "prbs11_gen's pattern".
const char* prbs_source_id(prbs_source source);
std::string prbs_source_text(const prbs_pattern& pattern);
// "x^23 + x^18 + 1"
std::string prbs_polynomial(unsigned degree, unsigned tap);

// How a capture's bytes hold the stream's bits. The bits of a byte are read
// most significant first (bit 7 to 0), least significant first (0 to 7) or
// pair-swapped (6 7 4 5 2 3 0 1). In a word layout, 16-bit or 32-bit words
// hold the bytes in the other byte order than the bit order implies: the
// bytes of each word are read from its last to its first, so most
// significant bit first in little-endian words, least significant bit first
// in big-endian words. (The other combinations read the bytes in file order,
// which is the byte layout.)
enum class prbs_bit_order : std::uint8_t { msb_first, lsb_first, pair_swapped };

// Straight and pairswap are the generators' names for the two they write.
enum class prbs_layout : std::uint8_t {
    straight,  // most significant bit first
    lsb_first,
    pairswap,
    straight_le16,
    lsb_first_be16,
    pairswap_le16,
    straight_le32,
    lsb_first_be32,
    pairswap_le32,
    // A stream of bits one a byte or as text (prbs_unpacked_layouts).
    bits_lsb,
    bits_msb,
    bits_text,
};

struct prbs_layout_info {
    prbs_layout layout;
    const char* id;    // "straight_le16", for JSON
    const char* name;  // "most significant bit first in 16-bit little-endian words"
    unsigned word_bytes;  // 1 for the byte layouts
    prbs_bit_order bits;
};

// In the order they are searched.
inline constexpr std::array<prbs_layout_info, 9> prbs_layouts{{
    {prbs_layout::straight, "straight", "most significant bit first", 1, prbs_bit_order::msb_first},
    {prbs_layout::lsb_first, "lsb_first", "least significant bit first", 1, prbs_bit_order::lsb_first},
    {prbs_layout::pairswap, "pairswap", "pair-swapped (bits 6 7 4 5 2 3 0 1)", 1, prbs_bit_order::pair_swapped},
    {prbs_layout::straight_le16, "straight_le16", "most significant bit first in 16-bit little-endian words", 2,
     prbs_bit_order::msb_first},
    {prbs_layout::lsb_first_be16, "lsb_first_be16", "least significant bit first in 16-bit big-endian words", 2,
     prbs_bit_order::lsb_first},
    {prbs_layout::pairswap_le16, "pairswap_le16", "pair-swapped in 16-bit little-endian words", 2,
     prbs_bit_order::pair_swapped},
    {prbs_layout::straight_le32, "straight_le32", "most significant bit first in 32-bit little-endian words", 4,
     prbs_bit_order::msb_first},
    {prbs_layout::lsb_first_be32, "lsb_first_be32", "least significant bit first in 32-bit big-endian words", 4,
     prbs_bit_order::lsb_first},
    {prbs_layout::pairswap_le32, "pairswap_le32", "pair-swapped in 32-bit little-endian words", 4,
     prbs_bit_order::pair_swapped},
}};

// Streams that hold one bit a byte, unpacked: each byte 0 or 1 (the bit in
// the least significant place, GNU Radio's stream of bits), each byte 0x00
// or 0x80 (the most significant), or the text `0` and `1` with white space
// and line ends between the digits skipped. prbs_unpacked.h packs them into
// a stream of bits, most significant bit first, for the search and the
// tracker; the row's word size and bit order are those of that packed
// stream. Their bit offsets count the stream's bits from its first (a byte
// that is no bit before the lock is passed over, not counted), and the
// byte of each is the capture's byte that holds it.
inline constexpr std::array<prbs_layout_info, 3> prbs_unpacked_layouts{{
    {prbs_layout::bits_lsb, "bits_lsb", "one bit a byte in its least significant bit (bytes 0 and 1)", 1,
     prbs_bit_order::msb_first},
    {prbs_layout::bits_msb, "bits_msb", "one bit a byte in its most significant bit (bytes 0x00 and 0x80)", 1,
     prbs_bit_order::msb_first},
    {prbs_layout::bits_text, "bits_text", "bits as the text 0 and 1", 1, prbs_bit_order::msb_first},
}};

constexpr bool prbs_unpacked(prbs_layout layout)
{
    return static_cast<std::size_t>(layout) >= prbs_layouts.size();
}

const prbs_layout_info& prbs_layout_of(prbs_layout layout);
const char* prbs_layout_name(prbs_layout layout);
const char* prbs_layout_id(prbs_layout layout);

// Bit offsets count the bits in reading order. In a byte layout bit b is in
// byte b / 8. In a word layout the first whole word starts at byte
// `word_start` (0 to word_bytes - 1); the word at byte w holds bits 8w to
// 8w + 8 * word_bytes - 1 in its reading order, so the bits before the first
// word, which are not read, count eight a byte. The byte that holds bit `bit`:
std::uint64_t prbs_layout_byte(prbs_layout layout, unsigned word_start, std::uint64_t bit);

}  // namespace qmt3642
