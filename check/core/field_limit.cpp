/*
 * Splits the text of a limit into a name, a comparison and a number, and judges such a limit on a
 * measured value. One table of comparisons serves both reading and printing, so the two agree on
 * each operator's text. Reading reports a failure through `problem`; judging cannot fail, it only
 * leaves a limit unmet.
 */
#include "check/core/field_limit.h"

#include "check/core/display_text.h"
#include "check/core/number_text.h"

#include <array>
#include <utility>

namespace qmt3642 {

namespace {

// Two-character comparisons first, so that ">=" is not read as ">".
constexpr std::array<std::pair<const char*, limit_op>, 5> comparisons{{
    {">=", limit_op::at_least},
    {"<=", limit_op::at_most},
    {"==", limit_op::equal},
    {">", limit_op::above},
    {"<", limit_op::below},
}};

}  // namespace

const char* limit_op_text(limit_op op)
{
    for (const auto& [text, each] : comparisons) {
        if (each == op) {
            return text;
        }
    }
    return "?";
}

std::optional<field_limit> parse_field_limit(std::string_view text, std::string& problem)
{
    // The name ends at the first comparison character: in "errors==3" that is offset 6, so the
    // value starts at 8 and reads "3". A lone '=' matches no entry of the table and is refused, as
    // is an empty name.
    const std::size_t at = text.find_first_of("<>=");
    std::optional<field_limit> limit;
    std::size_t after = 0;
    if (at != std::string_view::npos && at != 0) {
        for (const auto& [op_text, op] : comparisons) {
            if (text.substr(at).starts_with(op_text)) {
                limit = field_limit{std::string(text.substr(0, at)), op, 0};
                after = at + std::string_view(op_text).size();
                break;
            }
        }
    }
    if (!limit) {
        problem = "a limit is NAME>=VALUE, NAME<=VALUE, NAME>VALUE, NAME<VALUE or NAME==VALUE: " +
                  quoted_text(std::string(text));
        return std::nullopt;
    }
    const std::string_view number = text.substr(after);
    const std::optional<double> value = number_from_text(number);
    if (!value) {
        problem = "the limit's value is not a number: " + quoted_text(std::string(number));
        return std::nullopt;
    }
    limit->value = *value;
    return limit;
}

limit_result judge_limit(const field_limit& limit, std::optional<double> measured, std::string absent_because)
{
    limit_result r;
    r.limit = limit;
    r.measured = measured;
    // `met` keeps its default false here, so an absent field fails its limit whatever the
    // comparison.
    if (!measured) {
        r.absent_because = std::move(absent_because);
        return r;
    }
    const double v = *measured;
    // A NaN compares false in each of these cases, so it meets no limit.
    switch (limit.op) {
    case limit_op::at_least:
        r.met = v >= limit.value;
        break;
    case limit_op::at_most:
        r.met = v <= limit.value;
        break;
    case limit_op::above:
        r.met = v > limit.value;
        break;
    case limit_op::below:
        r.met = v < limit.value;
        break;
    case limit_op::equal:
        r.met = v == limit.value;
        break;
    }
    return r;
}

}  // namespace qmt3642
