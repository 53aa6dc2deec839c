// Writes "binary_file.bin": 50,000,000 I/Q groups of a complex tone.
#include "iq_tone.h"
#include "test_file.h"

int main()
{
    const auto generate = [](double pi, test_file::output_stream& out) {
        for (std::size_t group = 0; group < iq_tone_group_count && out.good(); ++group) {
            const iq_group bytes = iq_tone_group(group, pi);
            out.write(bytes.data(), bytes.size());
        }
    };
    return test_file::run(iq_tone_banner, iq_tone_pi, generate);
}
