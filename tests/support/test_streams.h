// Streams the unit tests read: the tone file's first groups, as the
// generator writes them, and bytes from a fixed seed.
#pragma once

#include "tone/tone_period.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qmt3642 {

// Groups 0 to `groups` - 1 of the tone file.
std::vector<std::uint8_t> tone_file_start(const tone_context& tone, std::size_t groups);

// `count` bytes of the portable mt19937 from `seed`: the same on every system.
std::vector<std::uint8_t> seeded_bytes(std::size_t count, std::uint32_t seed);

}  // namespace qmt3642
