#include "check/core/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

namespace qmt3642 {

std::optional<double> number_from_text(std::string_view text)
{
    // from_chars takes no '+', no spaces and no "0x" in its general form.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) {
            return std::nullopt;
        }
    }
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    const int kind = std::fpclassify(value);
    if (kind != FP_NORMAL && kind != FP_ZERO) {
        return std::nullopt;  // infinite, not a number, or subnormal
    }
    if (kind == FP_ZERO && text.find_first_of("123456789") < text.find_first_of("eE")) {
        return std::nullopt;  // a non-zero value that underflowed to 0
    }
    return value;
}

std::string fixed_text(double value, int digits, bool sign)
{
    if (std::abs(value) < 0.5 * std::pow(10.0, -digits)) {
        value = 0;  // no "-0.000"
    }
    char text[64];
    std::snprintf(text, sizeof text, sign ? "%+.*f" : "%.*f", digits, value);
    return text;
}

std::string general_text(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

}  // namespace qmt3642
