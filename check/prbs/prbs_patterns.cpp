/*
 * Describes patterns and layouts as text and maps a stream bit to the capture byte that holds it.
 * The layout functions share one lookup, which picks a table row by the enum's numeric value, so
 * the order of both tables is checked at compile time.
 */
#include "check/prbs/prbs_patterns.h"

namespace qmt3642 {

const char* prbs_source_id(prbs_source source)
{
    switch (source) {
    case prbs_source::serial_link:
        return "serial_link";
    case prbs_source::itu_o150:
        return "itu_t_o150";
    case prbs_source::prbs11_gen:
        return "prbs11_gen";
    }
    return "";
}

std::string prbs_polynomial(unsigned degree, unsigned tap)
{
    return "x^" + std::to_string(degree) + " + x^" + std::to_string(tap) + " + 1";
}

std::string prbs_polynomial(const prbs_recurrence& r)
{
    std::string text;
    for (unsigned t = r.degree; t >= 1; --t) {
        if ((r.lags >> t & 1U) != 0) {
            text += t == 1 ? std::string("x") : "x^" + std::to_string(t);
            text += " + ";
        }
    }
    // Each term brings its own trailing separator, so the closing 1 needs none, and a mask without
    // lags gives just "1".
    return text + "1";
}

std::string prbs_source_text(const prbs_pattern& pattern)
{
    switch (pattern.source) {
    case prbs_source::serial_link:
        return prbs_polynomial(pattern.degree, pattern.tap);
    case prbs_source::itu_o150:
        return "ITU-T O.150 2^" + std::to_string(pattern.degree) + "-1";
    case prbs_source::prbs11_gen:
        return "prbs11_gen's pattern";
    }
    return "";
}

const prbs_layout_info& prbs_layout_of(prbs_layout layout)
{
    // The unpacked layouts continue the numbering of the nine packed ones: bits_msb is 10, so it
    // takes row 10 - 9 = 1 of the second table.
    const auto index = static_cast<std::size_t>(layout);
    return index < prbs_layouts.size() ? prbs_layouts[index] : prbs_unpacked_layouts[index - prbs_layouts.size()];
}

const char* prbs_layout_name(prbs_layout layout)
{
    return prbs_layout_of(layout).name;
}

const char* prbs_layout_id(prbs_layout layout)
{
    return prbs_layout_of(layout).id;
}

std::uint64_t prbs_layout_byte(prbs_layout layout, unsigned word_start, std::uint64_t bit)
{
    if (prbs_unpacked(layout)) {
        return bit;
    }
    const std::uint64_t word_bytes = prbs_layout_of(layout).word_bytes;
    const std::uint64_t byte = bit / 8;
    // Bytes before the first whole word stay in file order; without this test the unsigned
    // subtraction below would wrap.
    if (word_bytes == 1 || byte < word_start) {
        return byte;
    }
    // The word's bytes are read from its last to its first.
    const std::uint64_t in_word = (byte - word_start) % word_bytes;
    // With 4-byte words from byte 1, bit 50 falls in byte 6, in_word is 1 and the word starts at
    // 5, so the result is 5 + 2 = 7.
    return byte - in_word + (word_bytes - 1 - in_word);
}

namespace {

constexpr bool layouts_in_enum_order()
{
    for (std::size_t n = 0; n < prbs_layouts.size(); ++n) {
        if (static_cast<std::size_t>(prbs_layouts[n].layout) != n) {
            return false;
        }
    }
    for (std::size_t n = 0; n < prbs_unpacked_layouts.size(); ++n) {
        if (static_cast<std::size_t>(prbs_unpacked_layouts[n].layout) != prbs_layouts.size() + n) {
            return false;
        }
    }
    return true;
}
static_assert(layouts_in_enum_order(), "prbs_layouts is indexed by prbs_layout");

}  // namespace

}  // namespace qmt3642
