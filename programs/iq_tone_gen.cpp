// Writes "binary_file.bin": 50,000,000 I/Q groups of a complex tone.
#include "iq_tone.h"
#include "test_file.h"
#include "tone_block.h"

#include <algorithm>
#include <array>

int main()
{
    const auto generate = [](double pi, test_file::output_stream& out) {
        std::array<std::uint8_t, tone_block_groups * iq_group_size + tone_block_slack> block;
        for (std::size_t first = 0; first < iq_tone_group_count && out.good(); first += tone_block_groups) {
            const std::size_t count = std::min(tone_block_groups, iq_tone_group_count - first);
            tone_block(first, count, pi, block.data());
            out.write(block.data(), count * iq_group_size);
        }
    };
    return test_file::run(iq_tone_banner, iq_tone_pi, generate);
}
