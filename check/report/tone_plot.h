// A picture of a tone file: its I and Q levels over the first cycle, and the
// I/Q constellation, as an SVG document.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qmt3642 {

// `levels` holds (I, Q) levels, 0..1023, of consecutive groups from group 0.
std::string tone_plot_svg(const std::vector<std::array<std::uint16_t, 2>>& levels);

}  // namespace qmt3642
