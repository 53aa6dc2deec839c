// libFuzzer target over the parsers of option values: --require's limits
// (measure/measure_figures.h) and --format's names (measure/sample_format.h).
//
// Input: arguments separated by NUL bytes, each parsed as a limit and as a
// format name.
//
// Checked: a limit read names a figure and holds a finite value, and
// written back (the figure, >= or <=, the value's shortest spelling) reads
// as the same limit; a limit refused says why; a format read
// has that name.
//
// The program's own option parser (the one table of options, its value
// syntaxes and its number parser) reads the same arguments: it refuses them
// with a reason, or what it gives is within the options' bounds.
#include "check/prbs/prbs_named_pattern.h"
#include "programs/check_arguments.h"
#include "check/analyses.h"
#include "fuzz/fuzz_support.h"
#include "check/measure/measure_figures.h"
#include "check/measure/sample_format.h"
#include "run/soak.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace qmt3642 {

namespace {

void check_limit_text(std::string_view text)
{
    std::string problem;
    const std::optional<field_limit> limit = parse_limit(text, mode_measure, problem);
    FUZZ_REQUIRE(limit.has_value() == problem.empty());
    if (!limit) {
        return;
    }
    FUZZ_REQUIRE(unknown_field(limit->figure, mode_measure).empty() && std::isfinite(limit->value));
    char value[64];
    const auto written = std::to_chars(value, value + sizeof value, limit->value);
    FUZZ_REQUIRE(written.ec == std::errc{});
    const std::string again =
        limit->figure + limit_op_text(limit->op) + std::string(value, written.ptr);
    std::string problem_again;
    const std::optional<field_limit> reread = parse_limit(again, mode_measure, problem_again);
    FUZZ_REQUIRE(reread && reread->figure == limit->figure && reread->op == limit->op &&
            reread->value == limit->value);
}

void check_format_name(std::string_view text)
{
    if (const auto format = sample_format_named(text)) {
        FUZZ_REQUIRE(text == format_info(*format).name);
    }
}

// The arguments as the program's parser takes them.
void parse_arguments(const std::vector<std::string>& arguments)
{
    const std::vector<std::string_view> views(arguments.begin(), arguments.end());
    const check_arguments chosen = parse_check_arguments(views);
    if (!chosen.error.empty() || chosen.help || chosen.version || chosen.list_fields) {
        FUZZ_REQUIRE(chosen.error.find('\n') == std::string::npos);
        return;
    }
    FUZZ_REQUIRE(!chosen.files.empty());
    FUZZ_REQUIRE(chosen.every == 0 || (chosen.every >= 0.001 && std::isfinite(chosen.every)));
    const measure_request& request = chosen.request;
    FUZZ_REQUIRE(!request.rate_hz || (*request.rate_hz > 0 && std::isfinite(*request.rate_hz)));
    FUZZ_REQUIRE(chosen.measure || (!request.format && !request.rate_hz));
    FUZZ_REQUIRE(!chosen.measure || (chosen.bit_rate == 0 && chosen.every == 0 && !chosen.capture));
    // A soak's rules: a duration above 0, a confidence in its range, an
    // --until that its plan can prove, and among the limits.
    FUZZ_REQUIRE(!chosen.duration || (*chosen.duration > 0 && std::isfinite(*chosen.duration)));
    FUZZ_REQUIRE(chosen.confidence >= 50 && chosen.confidence < 100);
    FUZZ_REQUIRE(!chosen.stop_after_bits || *chosen.stop_after_bits >= 1);
    if (chosen.until) {
        FUZZ_REQUIRE(until_problem(*chosen.until, chosen.confidence).empty());
        FUZZ_REQUIRE(until_bits_needed(*chosen.until, chosen.confidence) != 0);
        FUZZ_REQUIRE(std::any_of(request.limits.begin(), request.limits.end(),
                                 [&](const field_limit& l) { return l.figure == chosen.until->figure; }));
    }
    // A named pattern is a primitive register, never with --measure.
    FUZZ_REQUIRE(!chosen.expected.pattern || prbs_primitive(chosen.expected.pattern->recurrence));
    FUZZ_REQUIRE(!chosen.measure || !chosen.expected.named());
}

}  // namespace

}  // namespace qmt3642

using namespace qmt3642;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> arguments;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\0', at), text.size());
        arguments.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    for (const std::string& argument : arguments) {
        check_limit_text(argument);
        check_format_name(argument);
    }
    parse_arguments(arguments);
    return 0;
}
