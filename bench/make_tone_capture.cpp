// make_tone_capture GROUP BIT BYTES FILE: writes BYTES bytes of the tone as a
// device that plays the tone file in a loop returns it, starting BIT bits
// (0 to 39) into group GROUP, to FILE. The checker's benchmark reads it back
// as a capture at an odd bit offset.
#include "tone/iq_tone.h"
#include "tone/tone_block.h"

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
    std::vector<std::uint8_t> groups((tone_block_groups + 2) * iq_group_size + tone_block_slack);
    std::vector<std::uint8_t> out(tone_block_groups * iq_group_size);
    const std::size_t skip = shift / 8;
    const unsigned bits = shift % 8;
    unsigned long long group = first;
    for (unsigned long long left = total; left != 0;) {
        // The groups from `group` on, counted on past the last from group 0.
        for (std::size_t made = 0; made < tone_block_groups + 2;) {
            const auto at = static_cast<std::size_t>((group + made) % iq_tone_group_count);
            const std::size_t part = std::min(tone_block_groups + 2 - made, iq_tone_group_count - at);
            tone_block(tone, at, part, groups.data() + made * iq_group_size);
            made += part;
        }
        for (std::size_t k = 0; k < out.size(); ++k) {
            const std::uint8_t* at = groups.data() + skip + k;
            out[k] = static_cast<std::uint8_t>(bits == 0 ? at[0] : at[0] << bits | at[1] >> (8 - bits));
        }
        const std::size_t part = left < out.size() ? static_cast<std::size_t>(left) : out.size();
        if (std::fwrite(out.data(), 1, part, file) != part) {
            return 1;
        }
        left -= part;
        group = (group + tone_block_groups) % iq_tone_group_count;
    }
    return std::fclose(file) == 0 ? 0 : 1;
}
