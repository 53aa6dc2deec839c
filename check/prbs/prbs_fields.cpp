/*
 * Turns a finished capture result into the named, unit-tagged fields of a report. One constant
 * table pairs each field's name and unit with a small function that reads its value from the
 * capture, and small helpers before it do the work that several fields share or that needs a
 * guard. An empty value means that the capture has no such figure, so a getter tests for presence
 * before it reads. The getters change nothing in the capture and share no state.
 */
#include "check/prbs/prbs_sync.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace qmt3642 {

namespace {

using capture = prbs_capture_result;

// An index at or past the table's end marks a capture whose pattern is no row, one known by its
// recurrence alone. Both places that index prbs_patterns ask this first, so that mark is never
// used as an index.
bool in_table(const capture& c)
{
    return c.pattern < prbs_patterns.size();
}

// A row's name, or a named polynomial's.
std::string pattern_id(const capture& c)
{
    return in_table(c) ? std::string(prbs_patterns[c.pattern].name) : prbs_polynomial(c.recurrence);
}

// Every lag of the recurrence, the degree first: the terms of its
// polynomial but the 1.
std::vector<std::uint64_t> taps_of(const capture& c)
{
    std::vector<std::uint64_t> taps;
    // Counting down puts the degree first, and stopping at 1 keeps the unsigned counter from
    // wrapping and leaves out bit 0, the polynomial's 1. Lags with bits 23 and 5 set, degree 23,
    // give {23, 5}.
    for (unsigned t = c.recurrence.degree; t >= 1; --t) {
        if ((c.recurrence.lags >> t & 1U) != 0) {
            taps.push_back(t);
        }
    }
    return taps;
}

// A figure that comes out of logarithms and exponentials, to 3 digits: the
// same on every platform.
maybe_field three_digits(const std::optional<double>& value)
{
    if (!value) {
        return std::nullopt;
    }
    // Ample for "%.3g": the longest finite result, such as -1.23e-308, has 10 characters.
    char text[32];
    // Three significant digits, not three decimals: 0.00012345 becomes "0.000123". Going through
    // text and back drops the low digits in which maths libraries differ, so the double returned
    // is the one nearest the short decimal. Both calls use the same locale, so they agree on the
    // decimal point.
    std::snprintf(text, sizeof text, "%.3g", *value);
    return std::strtod(text, nullptr);
}

// A G.821 figure, with a bit rate.
template <class Figure>
maybe_field with_seconds(const capture& c, Figure figure)
{
    // The figure is called only when the seconds exist. The explicit maybe_field gives both arms
    // of the conditional a common type, which a bare number and nullopt lack.
    return c.seconds ? maybe_field(figure(*c.seconds)) : std::nullopt;
}

// A share of the available seconds, when one was available.
maybe_field share(const capture& c, double prbs_seconds::*ratio)
{
    // With no available second the ratio would have a denominator of 0, so the field stays empty
    // instead of showing a 0 that could pass for a good result. The member pointer lets one
    // function serve the three ratios.
    return c.seconds && c.seconds->available != 0 ? maybe_field((*c.seconds).*ratio) : std::nullopt;
}

// Lets a row below say `running` where a bare true would tell the reader nothing.
constexpr bool running = true;

// A getter spells out its return type where its expression is a plain number, bool or string that
// must become a maybe_field. Figures that mean something only under a condition carry their own
// guard: longest_burst_bits is empty without bursts, and pattern_bit until it is known.
// bit_error_ratio_bound has a second getter, which gives the bound unrounded beside its
// three-digit form.
constexpr result_field<capture> capture_fields[] = {
    {"pattern", "", [](const capture& c) -> maybe_field { return pattern_id(c); }, running},
    {"pattern_source", "",
     [](const capture& c) -> maybe_field {
         return std::string(in_table(c) ? prbs_source_id(prbs_patterns[c.pattern].source) : "polynomial");
     },
     running},
    {"time_reversed", "", [](const capture& c) -> maybe_field { return c.reversed; }, running},
    {"degree", "", [](const capture& c) -> maybe_field { return std::uint64_t{c.recurrence.degree}; }, running},
    {"tap", "", [](const capture& c) -> maybe_field { return std::uint64_t{prbs_top_tap(c.recurrence)}; },
     running},
    {"taps", "", [](const capture& c) -> maybe_field { return taps_of(c); }, running},
    {"layout", "", [](const capture& c) -> maybe_field { return std::string(prbs_layout_id(c.layout)); }, running},
    {"word_start_byte", "bytes",
     [](const capture& c) -> maybe_field {
         // With one-byte words every byte starts a word, so a starting byte would tell nothing and
         // the field stays empty.
         return prbs_layout_of(c.layout).word_bytes != 1 ? maybe_field(std::uint64_t{c.word_start}) : std::nullopt;
     },
     running},
    {"inverted", "", [](const capture& c) -> maybe_field { return c.inverted; }, running},
    {"pattern_named", "",
     [](const capture& c) { return c.named_pattern ? maybe_field(*c.named_pattern) : std::nullopt; }},
    {"polarity_named", "",
     [](const capture& c) -> maybe_field {
         // Goes by as_named, not by the polarity itself, so a named polarity of `any` is still
         // written, as "any", when as_named is set.
         return c.as_named ? maybe_field(std::string(prbs_polarity_id(c.named_polarity))) : std::nullopt;
     }},
    {"as_named", "", [](const capture& c) { return when(c.as_named); }, running},
    {"lock_bit", "bits", [](const capture& c) -> maybe_field { return c.lock_bit; }, running},
    {"lock_byte", "bytes", [](const capture& c) -> maybe_field { return c.lock_byte; }, running},
    {"pattern_bit", "bits",
     [](const capture& c) -> maybe_field { return c.pattern_bit_known ? maybe_field(c.pattern_bit) : std::nullopt; },
     running},
    {"min_bits_compared", "bits", [](const capture&) -> maybe_field { return prbs_min_compared_bits; }},
    {"bits_compared", "bits", [](const capture& c) -> maybe_field { return c.bits_compared; }, running},
    {"errors", "bits", [](const capture& c) -> maybe_field { return c.errors; }, running},
    {"bit_error_ratio", "", [](const capture& c) { return when(c.bit_error_ratio); }, running},
    {"bit_error_ratio_bound", "", [](const capture& c) { return three_digits(c.ratio_bound); }, running,
     [](const capture& c) { return when(c.ratio_bound); }},
    {"confidence", "%", [](const capture& c) -> maybe_field { return c.confidence; }, running},
    {"bursts", "", [](const capture& c) -> maybe_field { return c.bursts; }},
    {"longest_burst_bits", "bits",
     [](const capture& c) -> maybe_field { return c.bursts != 0 ? maybe_field(c.longest_burst_bits) : std::nullopt; }},
    {"first_error_bit", "bits", [](const capture& c) { return when(c.first_error_bit); }},
    {"first_error_byte", "bytes", [](const capture& c) { return when(c.first_error_byte); }},
    {"relocks", "", [](const capture& c) -> maybe_field { return c.relocks; }, running},
    {"first_relock_bit", "bits", [](const capture& c) { return when(c.first_relock_bit); }},
    {"first_relock_byte", "bytes", [](const capture& c) { return when(c.first_relock_byte); }},
    {"lost_bits", "bits", [](const capture& c) -> maybe_field { return c.lost_bits; }},
    {"polarity_turns", "", [](const capture& c) -> maybe_field { return c.polarity_turns; }, running},
    {"first_polarity_turn_bit", "bits", [](const capture& c) { return when(c.first_polarity_turn_bit); }},
    {"first_polarity_turn_byte", "bytes", [](const capture& c) { return when(c.first_polarity_turn_byte); }},
    {"bits_end_byte", "bytes", [](const capture& c) { return when(c.bits_end_byte); }},
    {"bit_rate_hz", "Hz", [](const capture& c) { return with_seconds(c, [](const prbs_seconds& s) { return s.bit_rate; }); }},
    {"seconds", "s", [](const capture& c) { return with_seconds(c, [](const prbs_seconds& s) { return s.total; }); },
     running},
    {"errored_seconds", "s",
     [](const capture& c) { return with_seconds(c, [](const prbs_seconds& s) { return s.errored; }); }, running},
    {"severely_errored_seconds", "s",
     [](const capture& c) { return with_seconds(c, [](const prbs_seconds& s) { return s.severely_errored; }); },
     running},
    {"error_free_seconds", "s",
     [](const capture& c) { return with_seconds(c, [](const prbs_seconds& s) { return s.error_free; }); }},
    {"available_seconds", "s",
     [](const capture& c) { return with_seconds(c, [](const prbs_seconds& s) { return s.available; }); }},
    {"unavailable_seconds", "s",
     [](const capture& c) { return with_seconds(c, [](const prbs_seconds& s) { return s.unavailable; }); },
     running},
    {"errored_second_ratio", "", [](const capture& c) { return share(c, &prbs_seconds::errored_ratio); }},
    {"severely_errored_second_ratio", "",
     [](const capture& c) { return share(c, &prbs_seconds::severely_errored_ratio); }},
    {"error_free_second_ratio", "", [](const capture& c) { return share(c, &prbs_seconds::error_free_ratio); }},
};

}  // namespace

// Every call gives the same table. Nothing is computed here: a value is read when a row's getter
// is called with a capture.
result_fields<prbs_capture_result> prbs_capture_fields()
{
    return capture_fields;
}

}  // namespace qmt3642
