/*
 * Reads the text of a pattern or a polarity into the form the checker works with, and refuses a
 * pattern whose register would not run through its full period. The text is tried as a table row,
 * then as a mask, then as a polynomial, and each route ends in the same recurrence form: a degree
 * and a word whose bit t stands for lag t. That recurrence then has to pass the primitivity test,
 * which does arithmetic on polynomials over GF(2) held as bits of a 64-bit word. Only after that
 * is the caller's result written, so a refusal leaves it as it was. Problems come back as text,
 * and an empty string means success.
 */
#include "check/prbs/prbs_named_pattern.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>

namespace qmt3642 {

namespace {

// The distinct prime factors of 2^n - 1, n = 3 to 63, zeros after them.
constexpr std::array<std::array<std::uint64_t, 11>, 61> period_primes{{
    {7}, // 2^3-1
    {3, 5}, // 2^4-1
    {31}, // 2^5-1
    {3, 7}, // 2^6-1
    {127}, // 2^7-1
    {3, 5, 17}, // 2^8-1
    {7, 73}, // 2^9-1
    {3, 11, 31}, // 2^10-1
    {23, 89}, // 2^11-1
    {3, 5, 7, 13}, // 2^12-1
    {8191}, // 2^13-1
    {3, 43, 127}, // 2^14-1
    {7, 31, 151}, // 2^15-1
    {3, 5, 17, 257}, // 2^16-1
    {131071}, // 2^17-1
    {3, 7, 19, 73}, // 2^18-1
    {524287}, // 2^19-1
    {3, 5, 11, 31, 41}, // 2^20-1
    {7, 127, 337}, // 2^21-1
    {3, 23, 89, 683}, // 2^22-1
    {47, 178481}, // 2^23-1
    {3, 5, 7, 13, 17, 241}, // 2^24-1
    {31, 601, 1801}, // 2^25-1
    {3, 2731, 8191}, // 2^26-1
    {7, 73, 262657}, // 2^27-1
    {3, 5, 29, 43, 113, 127}, // 2^28-1
    {233, 1103, 2089}, // 2^29-1
    {3, 7, 11, 31, 151, 331}, // 2^30-1
    {2147483647}, // 2^31-1
    {3, 5, 17, 257, 65537}, // 2^32-1
    {7, 23, 89, 599479}, // 2^33-1
    {3, 43691, 131071}, // 2^34-1
    {31, 71, 127, 122921}, // 2^35-1
    {3, 5, 7, 13, 19, 37, 73, 109}, // 2^36-1
    {223, 616318177}, // 2^37-1
    {3, 174763, 524287}, // 2^38-1
    {7, 79, 8191, 121369}, // 2^39-1
    {3, 5, 11, 17, 31, 41, 61681}, // 2^40-1
    {13367, 164511353}, // 2^41-1
    {3, 7, 43, 127, 337, 5419}, // 2^42-1
    {431, 9719, 2099863}, // 2^43-1
    {3, 5, 23, 89, 397, 683, 2113}, // 2^44-1
    {7, 31, 73, 151, 631, 23311}, // 2^45-1
    {3, 47, 178481, 2796203}, // 2^46-1
    {2351, 4513, 13264529}, // 2^47-1
    {3, 5, 7, 13, 17, 97, 241, 257, 673}, // 2^48-1
    {127, 4432676798593}, // 2^49-1
    {3, 11, 31, 251, 601, 1801, 4051}, // 2^50-1
    {7, 103, 2143, 11119, 131071}, // 2^51-1
    {3, 5, 53, 157, 1613, 2731, 8191}, // 2^52-1
    {6361, 69431, 20394401}, // 2^53-1
    {3, 7, 19, 73, 87211, 262657}, // 2^54-1
    {23, 31, 89, 881, 3191, 201961}, // 2^55-1
    {3, 5, 17, 29, 43, 113, 127, 15790321}, // 2^56-1
    {7, 32377, 524287, 1212847}, // 2^57-1
    {3, 59, 233, 1103, 2089, 3033169}, // 2^58-1
    {179951, 3203431780337}, // 2^59-1
    {3, 5, 7, 11, 13, 31, 41, 61, 151, 331, 1321}, // 2^60-1
    {2305843009213693951}, // 2^61-1
    {3, 715827883, 2147483647}, // 2^62-1
    {7, 73, 127, 337, 92737, 649657}, // 2^63-1
}};

// Multiplication modulo the polynomial `p` (its bit n set; n <= 63).
std::uint64_t multiply(std::uint64_t a, std::uint64_t b, std::uint64_t p, unsigned n)
{
    // Goes through b from its highest bit, doubling the product and adding a where the bit is set.
    // The product stays below 2^n between steps, so one XOR of p is enough after a shift, and even
    // n = 63 fits in 64 bits; a must be below 2^n too. With n = 3 and p = 1011, x^2 times x: the
    // product becomes 100, is shifted to 1000 and reduced to 011, that is x + 1.
    std::uint64_t product = 0;
    for (unsigned bit = n; bit-- > 0;) {
        product <<= 1;
        if ((product >> n & 1U) != 0) {
            product ^= p;
        }
        if ((b >> bit & 1U) != 0) {
            product ^= a;
        }
    }
    return product;
}

// x^e modulo `p`.
std::uint64_t power_of_x(std::uint64_t e, std::uint64_t p, unsigned n)
{
    // Square and multiply from the exponent's lowest bit; 2 is the polynomial x, already reduced
    // since n is at least 3. For e = 7 and p = 1011 the result goes x, then x^3 = x + 1, then (x +
    // 1)(x^2 + x) = 1.
    std::uint64_t result = 1, base = 2;
    for (; e != 0; e >>= 1) {
        if ((e & 1U) != 0) {
            result = multiply(result, base, p, n);
        }
        base = multiply(base, base, p, n);
    }
    return result;
}

std::string trimmed(std::string_view text)
{
    // The cast matters: isspace and tolower are undefined for a negative char, which a non-ASCII
    // byte can be where char is signed.
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && space(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

std::string lower(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Spaces removed, lower case.
std::string squeezed(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)) == 0) {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

// Taken from the table's first and last rows, so the message that quotes it follows the table when
// rows are added at either end.
std::string row_names()
{
    return std::string(prbs_patterns.front().name) + " to " + prbs_patterns.back().name;
}

// "PRBS23", "PRBS23-reversed", "time-reversed PRBS23": the row and whether reversed.
std::optional<std::pair<std::size_t, bool>> row_named(const std::string& name)
{
    // Expects lower case. The 13 and 9 below are the lengths of "time-reversed" and "-reversed"
    // and must change with them. Only one of the two marks is taken off, so a name with both
    // matches no row.
    std::string rest = name;
    bool reversed = false;
    if (rest.starts_with("time-reversed")) {
        rest = trimmed(rest.substr(13));
        reversed = true;
    } else if (rest.ends_with("-reversed")) {
        rest = rest.substr(0, rest.size() - 9);
        reversed = true;
    }
    for (std::size_t p = 0; p < prbs_patterns.size(); ++p) {
        if (rest == lower(prbs_patterns[p].name)) {
            return std::pair{p, reversed};
        }
    }
    return std::nullopt;
}

std::string read_mask(const std::string& shown, const std::string& digits, prbs_recurrence& out)
{
    // Sixteen digits are 64 bits, so stoull cannot overflow, and the digit test keeps it from
    // throwing on other text or accepting a sign.
    if (digits.empty() || digits.size() > 16 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
        return "--pattern " + shown + ": a mask is up to 16 hexadecimal digits after 0x, such as 0x41";
    }
    const std::uint64_t mask = std::stoull(digits, nullptr, 16);
    if (mask == 0) {
        return "--pattern " + shown + ": a mask with no taps";
    }
    // Bit j stands for x^(j+1), so the mask's width is the degree: 0x41 is 1000001 in binary,
    // width 7.
    const auto degree = static_cast<unsigned>(std::bit_width(mask));
    // Must come before the shift below: a mask with bit 63 set has degree 64 and would lose its
    // top term there.
    if (degree > prbs_register_max_degree || degree < prbs_register_min_degree) {
        return "--pattern " + shown + ": degree " + std::to_string(degree) + " is outside " +
               std::to_string(prbs_register_min_degree) + " to " + std::to_string(prbs_register_max_degree);
    }
    // Moves bit j to lag j + 1: 0x41 becomes 0x82, bits 7 and 1, for x^7 + x + 1.
    out = {degree, mask << 1};
    return {};
}

std::string read_polynomial(const std::string& shown, const std::string& text, prbs_recurrence& out)
{
    const std::string usage = "--pattern " + shown +
                              ": not a pattern: name one as PRBS23, PRBS23-reversed, a polynomial such as "
                              "x^23+x^5+1 or a mask such as 0x41";
    std::uint64_t lags = 0;
    bool one = false;
    unsigned degree = 0;
    std::size_t from = 0;
    // The `<=` gives a trailing plus one more, empty term: after "x^5+" `from` equals the size,
    // and the empty term is refused as no pattern. After a proper last term `from` is one past the
    // size and the loop ends.
    while (from <= text.size()) {
        const std::size_t plus = std::min(text.find('+', from), text.size());
        const std::string term = text.substr(from, plus - from);
        from = plus + 1;
        unsigned power = 0;
        if (term == "1") {
            if (one) {
                return "--pattern " + shown + ": the term 1 is written twice";
            }
            one = true;
            continue;
        }
        if (term == "x") {
            // At most five characters means at most three digits, so stoul cannot overflow; at
            // least three means there is a digit to read.
            power = 1;
        } else if (term.size() > 2 && term.starts_with("x^") && term.size() <= 5 &&
                   std::all_of(term.begin() + 2, term.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            power = static_cast<unsigned>(std::stoul(term.substr(2)));
        } else {
            return usage;
        }
        // Also guards the shifts below, which need a power under 64. It refuses x^0, so the
        // constant term can only be written as 1.
        if (power == 0 || power > prbs_register_max_degree) {
            return "--pattern " + shown + ": degree " + std::to_string(power) + " is outside " +
                   std::to_string(prbs_register_min_degree) + " to " + std::to_string(prbs_register_max_degree);
        }
        // Over GF(2) two equal terms would cancel, while the OR below would keep one, so a repeat
        // is refused. "x" and "x^1" count as the same term.
        if ((lags >> power & 1U) != 0) {
            return "--pattern " + shown + ": the term x^" + std::to_string(power) + " is written twice";
        }
        lags |= std::uint64_t{1} << power;
        degree = std::max(degree, power);
    }
    // Has to be caught here, as the 1 is not kept in the lags and prbs_primitive puts it back
    // unasked.
    if (!one) {
        return "--pattern " + shown + ": a register's polynomial has the term 1, such as x^23+x^5+1";
    }
    if (degree < prbs_register_min_degree) {
        return "--pattern " + shown + ": degree " + std::to_string(degree) + " is outside " +
               std::to_string(prbs_register_min_degree) + " to " + std::to_string(prbs_register_max_degree);
    }
    out = {degree, lags};
    return {};
}

}  // namespace

std::span<const std::uint64_t> prbs_period_primes(unsigned degree)
{
    if (degree < prbs_register_min_degree || degree > prbs_register_max_degree) {
        return {};
    }
    const auto& row = period_primes[degree - prbs_register_min_degree];
    // A zero ends a shorter row. The row for 2^60-1 fills all 11 places, so the search reaches the
    // end and the count is 11. The span points into the constant table and stays valid.
    const auto count = static_cast<std::size_t>(std::find(row.begin(), row.end(), 0) - row.begin());
    return {row.data(), count};
}

bool prbs_primitive(const prbs_recurrence& r)
{
    const unsigned n = r.degree;
    // The bit at the degree must be set, or the polynomial would have a lower degree than n and
    // the reduction in multiply would not hold.
    if (n < prbs_register_min_degree || n > prbs_register_max_degree || (r.lags >> n & 1U) == 0) {
        return false;
    }
    // The polynomial as written, x^n + ... + 1.
    const std::uint64_t p = r.lags | 1U;
    const std::uint64_t order = (std::uint64_t{1} << n) - 1;
    if (power_of_x(order, p, n) != 1) {
        return false;
    }
    // The first test alone shows only that x's order divides 2^n - 1. For x^4+x^3+x^2+x+1, x^5 =
    // 1, so x^15 = 1 passes; the prime 3 then tries 15/3 = 5, gets 1 and refuses it. Each division
    // is exact, since the primes divide the order.
    for (const std::uint64_t prime : prbs_period_primes(n)) {
        if (power_of_x(order / prime, p, n) == 1) {
            return false;
        }
    }
    return true;
}

std::string read_prbs_pattern(std::string_view text, prbs_named_pattern& out)
{
    // Three forms of the text: as typed for messages, in lower case for row names, and without
    // spaces for masks and polynomials.
    const std::string shown = trimmed(text);
    const std::string name = lower(shown);
    const std::string packed = squeezed(shown);
    if (shown.empty()) {
        return "--pattern needs a pattern, such as PRBS23, x^23+x^5+1 or 0x41";
    }
    prbs_recurrence r;
    if (const auto row = row_named(name)) {
        // Reached only when no row matched. Text that plainly meant a row, "PRBS 23" with its
        // space included, gets a message about the table instead of being read as a polynomial.
        r = prbs_recurrence_of(prbs_patterns[row->first], row->second);
    } else if (packed.starts_with("prbs") || name.starts_with("time-reversed")) {
        return "--pattern " + shown + ": not a pattern of the table (" + row_names() +
               "): name it by its polynomial, such as x^23+x^5+1";
    } else if (packed.starts_with("0x")) {
        if (std::string problem = read_mask(shown, packed.substr(2), r); !problem.empty()) {
            return problem;
        }
    } else if (std::string problem = read_polynomial(shown, packed, r); !problem.empty()) {
        return problem;
    }
    if (!prbs_primitive(r)) {
        return "--pattern " + shown + ": " + prbs_polynomial(r) + " is not primitive: its register's period is not 2^" +
               std::to_string(r.degree) + "-1";
    }
    // Starts as a plain polynomial; the loop then renames it if its recurrence is that of a row or
    // a row's reverse, however it was typed. There is no early exit, so the last match would stand
    // if two were equal.
    out = {prbs_polynomial(r), r, std::nullopt, false};
    for (std::size_t p = 0; p < prbs_patterns.size(); ++p) {
        for (const bool reversed : {false, true}) {
            if (prbs_recurrence_of(prbs_patterns[p], reversed) == r) {
                out.name = (reversed ? "time-reversed " : "") + std::string(prbs_patterns[p].name);
                out.row = p;
                out.reversed = reversed;
            }
        }
    }
    return {};
}

std::string read_prbs_polarity(std::string_view text, prbs_polarity& out)
{
    const std::string name = lower(trimmed(text));
    // Compares with prbs_polarity_id's own words, so reading and writing cannot drift apart. On no
    // match `out` is left untouched.
    for (const prbs_polarity polarity : {prbs_polarity::normal, prbs_polarity::inverted, prbs_polarity::any}) {
        if (name == prbs_polarity_id(polarity)) {
            out = polarity;
            return {};
        }
    }
    return "--polarity needs normal, inverted or any";
}

const char* prbs_polarity_id(prbs_polarity polarity)
{
    switch (polarity) {
    case prbs_polarity::normal:
        return "normal";
    case prbs_polarity::inverted:
        return "inverted";
    // Leaves the switch for the return after it, which also answers for a value outside the
    // enumerators.
    case prbs_polarity::any:
        break;
    }
    return "any";
}

}  // namespace qmt3642
