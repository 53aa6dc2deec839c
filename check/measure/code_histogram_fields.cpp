/*
 * Lays out a code histogram result, and the linearity of each of its rails, as tables of rows: a
 * name, a unit and a capture-free lambda that reads the value. A row gives nothing where its value
 * does not apply. The histogram's own DNL and INL rows are not stored figures but are worked out
 * from the rails on each read, through worst. The functions at the end hand out the two tables,
 * and histogram_limit_fields draws its names from the first, so a new row there reaches both the
 * fields and the limits.
 */
#include "check/measure/code_histogram.h"

#include <algorithm>

namespace qmt3642 {

namespace {

using histogram = code_histogram_result;

// The worst of the rails' values of a figure, when the histogram was measured.
template <class Pick>
maybe_field worst(const histogram& h, double rail_linearity::*figure, Pick pick)
{
    // The test for no rails also guards the front() below, which has no defined result on an empty
    // vector.
    if (h.problem != histogram_problem::none || h.rails.empty()) {
        return std::nullopt;
    }
    // Starting from the first rail's value avoids an invented start such as 0, which would be
    // wrong for a largest figure that is negative on both rails. The loop meets that rail again,
    // which changes nothing for a maximum or a minimum.
    double value = h.rails.front().*figure;
    for (const rail_linearity& r : h.rails) {
        value = pick(value, r.*figure);
    }
    return value;
}

// A plain function, since std::max is an overloaded template and cannot be passed as a Pick by its
// bare name. With worst, dnl_max_lsb of 0.4 and 0.7 on two rails gives 0.7.
double larger(double a, double b)
{
    return std::max(a, b);
}

double smaller(double a, double b)
{
    return std::min(a, b);
}

// histogram_limit_fields picks rows out of this table by their names, so a row renamed here must
// be renamed there too.
constexpr result_field<histogram> histogram_table[] = {
    {"converter_bits", "bits", [](const histogram& h) -> maybe_field { return std::uint64_t{h.converter_bits}; }},
    {"code_bits", "", [](const histogram& h) -> maybe_field { return std::string(h.code_bits); }},
    {"dnl_resolution_lsb", "LSB", [](const histogram& h) -> maybe_field { return h.dnl_resolution_lsb; }},
    {"confidence", "", [](const histogram&) -> maybe_field { return histogram_confidence; }},
    {"samples", "samples", [](const histogram& h) -> maybe_field { return h.samples; }},
    {"problem", "",
     [](const histogram& h) -> maybe_field {
         // The explicit maybe_field gives both arms of the conditional a common type; nullopt and
         // a string have none.
         return h.problem == histogram_problem::none ? std::nullopt : maybe_field(std::string(histogram_problem_id(h.problem)));
     }},
    {"error", "",
     [](const histogram& h) -> maybe_field {
         return h.problem == histogram_problem::none ? std::nullopt : maybe_field(h.problem_text);
     }},
    {"dnl_max_lsb", "LSB", [](const histogram& h) { return worst(h, &rail_linearity::dnl_max_lsb, larger); }},
    {"dnl_min_lsb", "LSB", [](const histogram& h) { return worst(h, &rail_linearity::dnl_min_lsb, smaller); }},
    {"inl_max_lsb", "LSB", [](const histogram& h) { return worst(h, &rail_linearity::inl_max_lsb, larger); }},
    {"inl_min_lsb", "LSB", [](const histogram& h) { return worst(h, &rail_linearity::inl_min_lsb, smaller); }},
    {"inl_endpoint_max_lsb", "LSB",
     [](const histogram& h) { return worst(h, &rail_linearity::inl_endpoint_max_lsb, larger); }},
    {"inl_endpoint_min_lsb", "LSB",
     [](const histogram& h) { return worst(h, &rail_linearity::inl_endpoint_min_lsb, smaller); }},
    {"missing_codes", "codes",
     [](const histogram& h) -> maybe_field {
         // Codes missing on the rails are added, not compared: 2 on one and 3 on the other give 5.
         // With no problem and no rails the sum is 0, where worst would give nothing.
         if (h.problem != histogram_problem::none) {
             return std::nullopt;
         }
         std::uint64_t missing = 0;
         for (const rail_linearity& r : h.rails) {
             missing += r.missing_codes;
         }
         return missing;
     }},
};

// Widens the code to 64 bits, as the table's other unsigned counts are, so that codes and counts
// come out as one type.
maybe_field code_field(unsigned code)
{
    return std::uint64_t{code};
}

// These rows see one rail and not the histogram it belongs to, so none of them tests for a
// problem; that test is made in the histogram's own rows.
constexpr result_field<rail_linearity> rail_table[] = {
    {"rail", "", [](const rail_linearity& r) -> maybe_field { return std::string(r.rail); }},
    {"samples_needed", "samples", [](const rail_linearity& r) -> maybe_field { return r.samples_needed; }},
    {"first_code", "", [](const rail_linearity& r) { return code_field(r.first_code); }},
    {"last_code", "", [](const rail_linearity& r) { return code_field(r.last_code); }},
    {"codes_measured", "codes", [](const rail_linearity& r) -> maybe_field { return std::uint64_t{r.codes_measured}; }},
    {"amplitude_codes", "codes", [](const rail_linearity& r) -> maybe_field { return r.amplitude_codes; }},
    {"offset_code", "", [](const rail_linearity& r) -> maybe_field { return r.offset_code; }},
    {"dnl_max_lsb", "LSB", [](const rail_linearity& r) -> maybe_field { return r.dnl_max_lsb; }},
    {"dnl_max_code", "", [](const rail_linearity& r) { return code_field(r.dnl_max_code); }},
    {"dnl_min_lsb", "LSB", [](const rail_linearity& r) -> maybe_field { return r.dnl_min_lsb; }},
    {"dnl_min_code", "", [](const rail_linearity& r) { return code_field(r.dnl_min_code); }},
    {"dnl_rms_lsb", "LSB", [](const rail_linearity& r) -> maybe_field { return r.dnl_rms_lsb; }},
    {"inl_max_lsb", "LSB", [](const rail_linearity& r) -> maybe_field { return r.inl_max_lsb; }},
    {"inl_max_code", "", [](const rail_linearity& r) { return code_field(r.inl_max_code); }},
    {"inl_min_lsb", "LSB", [](const rail_linearity& r) -> maybe_field { return r.inl_min_lsb; }},
    {"inl_min_code", "", [](const rail_linearity& r) { return code_field(r.inl_min_code); }},
    {"inl_rms_lsb", "LSB", [](const rail_linearity& r) -> maybe_field { return r.inl_rms_lsb; }},
    {"inl_endpoint_max_lsb", "LSB", [](const rail_linearity& r) -> maybe_field { return r.inl_endpoint_max_lsb; }},
    {"inl_endpoint_min_lsb", "LSB", [](const rail_linearity& r) -> maybe_field { return r.inl_endpoint_min_lsb; }},
    {"inl_endpoint_rms_lsb", "LSB", [](const rail_linearity& r) -> maybe_field { return r.inl_endpoint_rms_lsb; }},
    {"missing_codes", "codes", [](const rail_linearity& r) -> maybe_field { return r.missing_codes; }},
};

}  // namespace

result_fields<code_histogram_result> histogram_fields()
{
    return histogram_table;
}

result_fields<rail_linearity> rail_linearity_fields()
{
    return rail_table;
}

std::vector<field_name> histogram_limit_fields()
{
    std::vector<field_name> names;
    for (const result_field<histogram>& field : histogram_table) {
        const std::string_view name = field.name;
        // Keeps back the texts, the fixed confidence and the sample count, which leaves 9 of the
        // 14 rows. The string_view makes these comparisons of characters and not of pointers. A
        // new row can be named in a limit unless it is added to this list, so a row holding text
        // belongs here.
        if (name != "code_bits" && name != "problem" && name != "error" && name != "confidence" && name != "samples") {
            names.push_back({field.name, field.unit});
        }
    }
    return names;
}

}  // namespace qmt3642
