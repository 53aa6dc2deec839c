// A number written in an option or a limit: decimal, as strtod reads it in
// the C locale (an optional sign, digits, a point, an exponent), and nothing
// else. Refused: an empty text, spaces before or after, hexadecimal, "inf"
// and "nan", and values a double does not hold as written (beyond its range,
// or so small that they underflow to 0 or to a subnormal).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qmt3642 {

std::optional<double> number_from_text(std::string_view text);

// A number as the reports write it: with `digits` decimals (a sign with
// `sign`), never "-0.000"; or in ten significant digits ("%.10g").
std::string fixed_text(double value, int digits, bool sign = false);
std::string general_text(double value);

}  // namespace qmt3642
