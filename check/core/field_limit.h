// A limit on one numeric field of a result, named by its JSON name:
// --require NAME>=VALUE, NAME<=VALUE, NAME>VALUE, NAME<VALUE or NAME==VALUE.
// It is judged on the field's unrounded value (result_field::exact where a
// report rounds it), so "errors==3" checks an inserted-error count exactly
// and "bit_error_ratio<=1e-12" the ratio itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qmt3642 {

enum class limit_op { at_least, at_most, above, below, equal };
// Its text: ">=", "<=", ">", "<", "==".
const char* limit_op_text(limit_op op);

struct field_limit {
    std::string figure;  // the field's JSON name
    limit_op op = limit_op::at_least;
    double value = 0;
};

// Reads "NAME>=VALUE" or one of the other comparisons; empty `problem` when
// it is one. The name is not looked up here: which names there are depends
// on the mode (result_section.h).
std::optional<field_limit> parse_field_limit(std::string_view text, std::string& problem);

// A field a limit may name, as --list-fields shows it.
struct field_name {
    std::string name;
    std::string unit;  // "" for a plain count, a ratio or a flag
};

struct limit_result {
    field_limit limit;
    std::optional<double> measured;  // nothing: the field is absent
    std::string absent_because;      // then, why
    bool met = false;
    // Set when a limit the figure meets is still not met: the measurement
    // did not get all it was to (a file stopped by hand before its end).
    std::string not_met_because;
};

// The limit judged on `measured`; nothing measured does not meet it, and
// `absent_because` says why.
limit_result judge_limit(const field_limit& limit, std::optional<double> measured, std::string absent_because);

}  // namespace qmt3642
