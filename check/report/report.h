// The checker's two writers over a stream's result: the text report, one or
// more lines each starting with the stream's name (quoted when it holds
// control characters), and the JSON report, one
// object on one line (JSON Lines). Every figure an analysis finds reaches
// the user through here; no analysis formats a line.
#pragma once

#include "file_check.h"

#include <string>
#include <vector>

// What happened to a plot asked for with the stream's check.
struct plot_outcome {
    std::string path;         // the plot asked for
    bool drawable = true;     // false: the stream is nothing a plot can show
    std::string not_drawn = "not a tone file";  // why, when it is not drawable
    std::string error;        // why it could not be written; empty when it was
    bool written() const { return drawable && error.empty(); }
};

// The exit status a plot adds: 2 when it was asked for and not written.
inline int plot_status(const plot_outcome& plot)
{
    return plot.written() ? 0 : 2;
}

std::vector<std::string> report_lines(const std::string& name, const check_result& result);
// Why a capture could not be measured, in words.
std::string measure_problem_text(const tone_measurement& measurement);
// The kind of a spectral component, as the reports name it.
const char* component_name(component_kind kind);
std::string plot_line(const std::string& name, const plot_outcome& plot);

// One JSON object without a line end; `plot` when one was asked for.
std::string json_report(const std::string& name, const check_result& result, const plot_outcome* plot = nullptr);

// A soak test's running display of a capture (the tone's counts once it is
// placed, else the PRBS search's): a text line, or a JSON object without a
// line end.
std::string running_line(const std::string& name, const running_figures& running);
std::string json_running(const std::string& name, const running_figures& running);

// A stream's name as the text reports write it: as it is, or when it holds
// a line end, a control character or a byte that is not UTF-8 (a terminal
// escape, say), in double quotes with those escaped (\n, \t, \xHH, \", \\),
// so that one report is one line.
std::string display_name(const std::string& name);
