// A picture of a code histogram's linearity, as an SVG document: DNL
// along the codes measured above, best-fit and end-point INL along the
// transitions below, each rail in its colour, missing codes marked. Past
// 1,000 codes, each column of the picture shows the highest and the lowest
// value of the codes it covers.
#pragma once

#include "check/measure/code_histogram.h"

#include <string>

namespace qmt3642 {

std::string histogram_plot_svg(const code_histogram_result& histogram);

}  // namespace qmt3642
