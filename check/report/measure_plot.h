// A picture of a tone measurement, as an SVG document: the spectrum of the
// first record in dBFS per bin over the whole band, -rate/2 to +rate/2,
// with the tone, its image, the harmonics, DC and the worst spur marked;
// beside it the constellation against the full-scale circle.
#pragma once

#include "check/measure/tone_measure.h"

#include <string>

namespace qmt3642 {

std::string measure_plot_svg(const tone_measurement& measurement);

}  // namespace qmt3642
