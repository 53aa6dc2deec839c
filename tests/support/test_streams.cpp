/*
 * Makes byte streams in memory for tests, sized up front and then filled from the tone generator
 * or a seeded random engine.
 */
#include "tests/support/test_streams.h"

#include "tone/iq_tone.h"

#include <algorithm>
#include <random>

namespace qmt3642 {

std::vector<std::uint8_t> tone_file_start(const tone_context& tone, std::size_t groups)
{
    std::vector<std::uint8_t> file(groups * iq_group_size);
    copy_iq_tone_groups(tone, 0, groups, file.data());
    return file;
}

std::vector<std::uint8_t> seeded_bytes(std::size_t count, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> out(count);
    for (auto& byte : out) {
        // Each byte is the low eight bits of its own 32-bit draw.
        byte = static_cast<std::uint8_t>(random());
    }
    return out;
}

}  // namespace qmt3642
