// make_tone_capture GROUP BIT BYTES FILE: writes BYTES bytes of the tone as a
// device that plays the tone file in a loop returns it, starting BIT bits
// (0 to 39) into group GROUP, to FILE. The checker's benchmark reads it back
// as a capture at an odd bit offset.
#include "tone/iq_tone.h"
#include "tone/tone_period.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace qmt3642;

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fputs("usage: make_tone_capture GROUP BIT BYTES FILE\n", stderr);
        return 2;
    }
    const unsigned long long first = std::strtoull(argv[1], nullptr, 10) % iq_tone_group_count;
    const unsigned shift = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10) % 40);
    const unsigned long long total = std::strtoull(argv[3], nullptr, 10);
    std::FILE* file = std::fopen(argv[4], "wb");
    if (file == nullptr) {
        return 1;
    }
    const tone_context tone = make_tone_context(iq_tone_pi());
    // One block of groups and the next group's first bytes, shifted into place.
    constexpr std::size_t block_groups = 4096;
    std::vector<std::uint8_t> groups((block_groups + 2) * iq_group_size);
    std::vector<std::uint8_t> out(block_groups * iq_group_size);
    const std::size_t skip = shift / 8;
    const unsigned bits = shift % 8;
    unsigned long long group = first;
    for (unsigned long long left = total; left != 0;) {
        // The groups from `group` on, counted on past the last from group 0.
        copy_iq_tone_groups(tone, static_cast<std::size_t>(group), block_groups + 2, groups.data());
        for (std::size_t k = 0; k < out.size(); ++k) {
            const std::uint8_t* at = groups.data() + skip + k;
            out[k] = static_cast<std::uint8_t>(bits == 0 ? at[0] : at[0] << bits | at[1] >> (8 - bits));
        }
        const std::size_t part = left < out.size() ? static_cast<std::size_t>(left) : out.size();
        if (std::fwrite(out.data(), 1, part, file) != part) {
            return 1;
        }
        left -= part;
        group = (group + block_groups) % iq_tone_group_count;
    }
    return std::fclose(file) == 0 ? 0 : 1;
}
