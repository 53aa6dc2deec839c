// Writes "binary_file.bin": 50,000,000 I/Q groups of a complex tone.
#include "iq_tone.h"
#include "test_file.h"
#include "tone_block.h"

#include <algorithm>
#include <array>

namespace {

// Groups made per write: 320 KiB, enough for the stream to pass them to the
// file without copying them.
constexpr std::size_t groups_per_write = 16 * tone_block_groups;
static_assert(groups_per_write * iq_group_size >= test_file::output_stream::buffer_size);

std::array<std::uint8_t, groups_per_write * iq_group_size + tone_block_slack> bytes;

}  // namespace

int main()
{
    const auto prepare = [] { return make_tone_context(iq_tone_pi()); };
    const auto generate = [](const tone_context& tone, test_file::output_stream& out) {
        for (std::size_t first = 0; first < iq_tone_group_count && out.good(); first += groups_per_write) {
            const std::size_t count = std::min(groups_per_write, iq_tone_group_count - first);
            tone_block(tone, first, count, bytes.data());
            out.write(bytes.data(), count * iq_group_size);
        }
    };
    return test_file::run(iq_tone_banner, prepare, generate);
}
