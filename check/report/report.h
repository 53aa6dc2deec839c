// The checker's two writers over a stream's result: the text report, one or
// more lines each starting with the stream's name (quoted when it holds
// control characters), and the JSON report, one
// object on one line (JSON Lines). Every figure an analysis finds reaches
// the user through here; no analysis formats a line.
#pragma once

#include "check/core/display_text.h"
#include "check/file_check.h"
#include "run/run.h"

#include <optional>
#include <string>
#include <vector>

namespace qmt3642 {

// The picture of a result, as SVG: a tone file's levels and constellation,
// or a measured tone's spectrum and constellation. Without `svg`,
// `not_drawn` says why the result is nothing a picture shows.
struct result_picture_svg {
    std::optional<std::string> svg;
    std::string not_drawn;
};
result_picture_svg result_picture(const check_result& result);

std::vector<std::string> report_lines(const std::string& name, const check_result& result);
std::string plot_line(const std::string& name, const plot_outcome& plot);
// --export's line: its outcome as a picture's, `path` the metadata's name.
std::string export_line(const std::string& name, const plot_outcome& exported);

// The version of the JSON report's field set, the last field of every
// object the checker writes ("report_version"): raised by one whenever
// fields are added, so that a script can tell which it may expect
// (docs/json.md lists what each version added). Version 1 is the field set
// from before the field was written.
inline constexpr int report_version = 3;
inline constexpr const char* report_version_field = "report_version";

// One JSON object without a line end; `plot` and `exported` (--export) when asked for.
std::string json_report(const std::string& name, const check_result& result, const plot_outcome* plot = nullptr,
                        const plot_outcome* exported = nullptr);

// A soak test's running display of a capture (the tone's counts once it is
// placed, else the PRBS search's): a text line, or a JSON object without a
// line end.
std::string running_line(const std::string& name, const running_figures& running);
std::string json_running(const std::string& name, const running_figures& running);

}  // namespace qmt3642
