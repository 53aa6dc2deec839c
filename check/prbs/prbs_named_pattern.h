// A PRBS pattern named with --pattern (or `pattern=` in Python), and the
// polarity named with --polarity: what a capture is expected to hold.
//
// A pattern is named by a row of the table as the report writes it
// ("PRBS23"), its time reverse ("PRBS23-reversed", or as the report writes
// it, "time-reversed PRBS23"), a polynomial in O.150's notation
// ("x^23+x^5+1", spaces allowed, terms in any order: s[i] = s[i-5] XOR
// s[i-23]), or a GNU Radio-style mask ("0x41"): the Galois register of
// GNU Radio's glfsr, which shifts right, puts out its lowest bit and XORs
// the mask in when that bit is one, puts out bits that obey
// s[i] = XOR of s[i-(j+1)] over the mask's bits j, so bit j stands for the
// term x^(j+1) and the highest bit set for the degree (0x41: x^7 + x + 1).
// Any degree from 3 to 63 and any number of taps; a polynomial whose
// register's period is not 2^n - 1 (not primitive) is refused.
//
// Primitive: x has order 2^n - 1 modulo the polynomial, that is
// x^(2^n-1) = 1 and x^((2^n-1)/p) != 1 for every prime p dividing 2^n - 1
// (a reducible polynomial's ring has fewer than 2^n - 1 units, so no
// element of that order). The primes are compiled in: at most 11 for a
// degree, 63 squarings each.
#pragma once

#include "check/prbs/prbs_patterns.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qmt3642 {

enum class prbs_polarity : std::uint8_t {
    any,       // either (the default, as without --polarity)
    normal,    // as the pattern's source sends it: not "inverted" in the report
    inverted,  // its complement
};

struct prbs_named_pattern {
    std::string name;  // as the report writes it: "PRBS23", "time-reversed PRBS23", "x^10 + x^3 + 1"
    prbs_recurrence recurrence;
    std::optional<std::size_t> row;  // the table's row it is, or its time reverse
    bool reversed = false;           // with a row: the row's time reverse
};

struct prbs_expectation {
    std::optional<prbs_named_pattern> pattern;
    prbs_polarity polarity = prbs_polarity::any;
    bool named() const { return pattern.has_value() || polarity != prbs_polarity::any; }
};

// Reads a --pattern NAME; a one-line problem, or empty.
std::string read_prbs_pattern(std::string_view text, prbs_named_pattern& out);
// Reads a --polarity: "normal", "inverted" or "any"; a one-line problem, or empty.
std::string read_prbs_polarity(std::string_view text, prbs_polarity& out);
// "normal", "inverted", "any"
const char* prbs_polarity_id(prbs_polarity polarity);

// Whether the register of `r` (degree 3 to 63) has the period 2^n - 1.
bool prbs_primitive(const prbs_recurrence& r);
// The distinct primes dividing 2^n - 1, for n from 3 to 63, ascending.
std::span<const std::uint64_t> prbs_period_primes(unsigned degree);

}  // namespace qmt3642
