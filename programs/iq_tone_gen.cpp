// Writes "binary_file.bin": 50,000,000 I/Q groups of a complex tone.
//
// The tone's levels repeat every 1,000,000 groups, so the program makes that
// period once (5,000,000 bytes, before the file is opened) and writes the
// file as 50 copies of it: on one thread, in about the time of its writes.
#include "tone/iq_tone.h"
#include "common/test_file.h"
#include "tone/tone_period.h"

#include <vector>

using namespace qmt3642;

int main()
{
    const auto prepare = [] { return make_iq_tone_period(make_tone_context(iq_tone_pi())); };
    const auto generate = [](const std::vector<std::uint8_t>& period, test_file::output_stream& out) {
        for (std::size_t written = 0; written < iq_tone_file_length && out.good(); written += period.size()) {
            out.write(period.data(), period.size());
        }
    };
    return test_file::run(iq_tone_banner, prepare, generate);
}
