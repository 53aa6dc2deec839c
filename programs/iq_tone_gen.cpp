// Writes "binary_file.bin": 50,000,000 I/Q groups of a complex tone.
//
// The tone's levels repeat every 1,000,000 groups, so the program makes that
// period once (5,000,000 bytes, before the file is opened) and writes the
// file as 50 copies of it: on one thread, in about the time of its writes.
#include "tone/iq_tone.h"
#include "common/test_file.h"
#include "tone/tone_period.h"

#include <algorithm>
#include <vector>

using namespace qmt3642;

namespace {

// The period is written a piece at a time into each of the file's 50
// places, so that the piece stays in the processor's cache through its 50
// writes, where each copy of the whole period in order would be read from
// memory again. Where the file cannot seek (a FIFO), and on Windows, whose
// file systems write out zeros for a gap left before a write past a file's
// end, the copies go in order.
constexpr std::size_t piece_size = 1'000'000;
static_assert(iq_tone_period_length % piece_size == 0);

#if defined(_WIN32)
constexpr bool pieces_in_place = false;
#else
constexpr bool pieces_in_place = true;
#endif

}  // namespace

int main()
{
    const auto prepare = [] { return make_iq_tone_period(make_tone_context(iq_tone_pi())); };
    const auto generate = [](const std::vector<std::uint8_t>& period, test_file::output_stream& out) {
        if (pieces_in_place && out.seekable()) {
            for (std::size_t at = 0; at < period.size() && out.good(); at += piece_size) {
                for (std::size_t place = at; place < iq_tone_file_length && out.good(); place += period.size()) {
                    out.write_at(place, period.data() + at, piece_size);
                }
            }
            return;
        }
        for (std::size_t written = 0; written < iq_tone_file_length && out.good(); written += period.size()) {
            out.write(period.data(), period.size());
        }
    };
    return test_file::run(iq_tone_banner, prepare, generate);
}
