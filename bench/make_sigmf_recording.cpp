// make_sigmf_recording SAMPLES NAME: writes a SigMF recording of a ci16_le
// tone, SAMPLES samples at 1 MHz, as NAME.sigmf-meta and NAME.sigmf-data,
// for the checker's benchmark of recordings as file pairs and as archives.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

namespace qmt3642 {

namespace {

// Exactly 77/1024 of a turn per sample, which a double holds without rounding, so the tone repeats
// every 1024 samples; at 1 MHz it is 75195.3125 Hz.
constexpr double cycles = 0.0751953125;
constexpr double amplitude = 29000.0;
constexpr std::size_t block_samples = 65536;

bool write_data(const std::string& path, unsigned long long samples)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    std::vector<std::uint8_t> block;
    bool written = true;
    // No step in the header: the inner loop advances n together with k. With 0 samples the data
    // file is left empty.
    for (unsigned long long n = 0; n < samples && written;) {
        block.clear();
        for (std::size_t k = 0; k < block_samples && n < samples; ++k, ++n) {
            // Whole turns are dropped before the multiplication by 2 pi, so the angle stays below
            // 2 pi however large n gets.
            const double phase = 2 * std::numbers::pi * std::fmod(cycles * static_cast<double>(n), 1.0);
            for (const double value : {amplitude * std::cos(phase), amplitude * std::sin(phase)}) {
                // Passes through int16_t to uint16_t so that the shift works on the two's
                // complement bits: -2 becomes 0xFFFE, stored as FE then FF.
                const auto code = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(value)));
                block.push_back(static_cast<std::uint8_t>(code & 0xFF));
                block.push_back(static_cast<std::uint8_t>(code >> 8));
            }
        }
        written = std::fwrite(block.data(), 1, block.size(), out) == block.size();
    }
    // fclose stands first so that the file is closed after a failed write too; its own result
    // covers bytes still buffered until then.
    return std::fclose(out) == 0 && written;
}

}  // namespace

}  // namespace qmt3642

using namespace qmt3642;

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: make_sigmf_recording SAMPLES NAME\n", stderr);
        return 2;
    }
    const unsigned long long samples = std::strtoull(argv[1], nullptr, 10);
    const std::string name = argv[2];
    std::FILE* meta = std::fopen((name + ".sigmf-meta").c_str(), "wb");
    if (meta == nullptr ||
        std::fputs(R"({"global": {"core:datatype": "ci16_le", "core:sample_rate": 1000000, "core:version": "1.2.0"},)"
                   R"( "captures": [{"core:sample_start": 0}], "annotations": []})",
                   meta) < 0 ||
        std::fclose(meta) != 0 || !write_data(name + ".sigmf-data", samples)) {
        std::perror(name.c_str());
        return 1;
    }
    return 0;
}
