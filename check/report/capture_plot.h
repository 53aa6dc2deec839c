// A picture of a capture: its errors (or wrong groups) counted in columns
// along it, on a logarithmic scale, with bursts, re-locks, polarity turns
// and re-alignments marked, and with a bit rate a time axis and the G.821
// seconds shaded (errored, severely errored, unavailable), as an SVG document.
#pragma once

#include "check/core/error_columns.h"
#include "check/result/check_result.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qmt3642 {

struct capture_plot {
    std::string title;          // "PRBS23 capture"
    std::string counted;        // "errors", "wrong groups"
    std::uint64_t bit_rate = 0;  // bits a second; 0: no time axis
};

std::string capture_plot_svg(const error_columns& columns, const capture_plot& plot);

// The picture of a PRBS or tone capture's check (made with
// check_options::columns); none for any other verdict.
std::optional<std::string> capture_plot_svg(const check_result& result);

}  // namespace qmt3642
