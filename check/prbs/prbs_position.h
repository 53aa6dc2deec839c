// Where in its period a pattern stands, from n of its bits: n consecutive
// bits of a pattern of degree n occur once in a period (all but n zeros,
// which never occur), so they fix the position.
//
// Position i of the pattern, started from n ones, is x^i in GF(2^n), the
// polynomials modulo the register's characteristic polynomial: the bits
// are turned into that polynomial by solving an n-by-n linear system over
// GF(2), and i is its discrete logarithm, by baby steps and giant steps
// (at most 16,384 baby steps, kept only while it runs; 2^31-1 then takes
// 131,072 giant steps, a few milliseconds). Nothing grows with the period.
#pragma once

#include "check/prbs/prbs_patterns.h"

#include <cstdint>
#include <optional>

namespace qmt3642 {

// The position (0 to 2^n - 2) of the n bits `window` of `pattern` (or its
// time reverse), the earliest bit in bit n - 1, taken as the register puts
// them out, not inverted. `window` must not be 0.
std::uint64_t prbs_position(const prbs_pattern& pattern, bool reversed, std::uint32_t window);
// Likewise for any recurrence of degree up to 31 (2^31-1 takes a few
// milliseconds); beyond, the steps would grow with the period's square
// root, and there is none.
std::optional<std::uint64_t> prbs_position(const prbs_recurrence& recurrence, std::uint64_t window);

}  // namespace qmt3642
