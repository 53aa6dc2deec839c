// fuzz_seeds DIR: writes the binary seeds of the fuzz targets, each into
// DIR/TARGET/, in each target's input layout (its header bytes, then the
// stream): the streams the unit tests read, made the same way and kept
// short. The text targets' seeds are files in fuzz/corpus/, but for the
// SigMF archives, made here as the tests make theirs.
#include "tone/iq_tone.h"
#include "check/prbs/prbs_patterns.h"
#include "tests/support/synthetic_capture.h"
#include "tests/support/tar_writer.h"
#include "tests/support/test_streams.h"
#include "tone/tone_value.h"
#include "check/tone_capture/tone_placement.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace qmt3642 {

namespace {

using bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

fs::path out_dir;
const tone_context tone = make_tone_context(iq_tone_pi());

void seed(const std::string& target, const std::string& name, const bytes& header, const bytes& stream)
{
    fs::create_directories(out_dir / target);
    std::ofstream out(out_dir / target / name, std::ios::binary);
    bytes all = header;
    all.insert(all.end(), stream.begin(), stream.end());
    out.write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(all.size()));
}

// files_fuzz: mode, piece, offset (2 bytes); the bytes XOR the file's.
void files_seeds()
{
    const bytes clean(600, 0);
    for (std::uint8_t kind = 1; kind <= 3; ++kind) {
        seed("files_fuzz", "clean" + std::to_string(kind), {kind, 7, 0, 0}, clean);
        bytes damaged = clean;
        damaged[17] = 0x10;
        damaged[400] = 0x81;
        seed("files_fuzz", "damaged" + std::to_string(kind), {kind, 40, 0x13, 0x88}, damaged);  // from byte 5,000
    }
    seed("files_fuzz", "random", {0, 3, 0, 0}, seeded_bytes(600, 7));
}

// The bits of a PRBS pattern as its source sends them (or its time
// reverse, or inverted), from n ones, by its recurrence.
std::vector<std::uint8_t> pattern_bits(const prbs_pattern& p, bool reversed, bool inverted, std::size_t count)
{
    const unsigned n = p.degree, k = prbs_tap(p, reversed);
    std::vector<std::uint8_t> bits(count, 1);
    for (std::size_t i = n; i < count; ++i) {
        bits[i] = bits[i - k] ^ bits[i - n];
    }
    if (inverted != p.inverted) {
        for (auto& bit : bits) {
            bit ^= 1;
        }
    }
    return bits;
}

// Bits in a layout's reading order laid out in its bytes, after `lead` bytes.
bytes lay_out(const std::vector<std::uint8_t>& bits, prbs_layout layout, std::size_t lead)
{
    static constexpr int orders[3][8] = {{7, 6, 5, 4, 3, 2, 1, 0}, {0, 1, 2, 3, 4, 5, 6, 7}, {6, 7, 4, 5, 2, 3, 0, 1}};
    const prbs_layout_info& info = prbs_layout_of(layout);
    const int* order = orders[static_cast<int>(info.bits)];
    const std::size_t w = info.word_bytes;
    bytes out = seeded_bytes(lead, 5);
    for (std::size_t word = 0; (word + 1) * 8 * w <= bits.size(); ++word) {
        bytes group(w, 0);
        for (std::size_t j = 0; j < w; ++j) {
            for (std::size_t r = 0; r < 8; ++r) {
                if (bits[(word * w + j) * 8 + r] != 0) {
                    group[w - 1 - j] = static_cast<std::uint8_t>(group[w - 1 - j] | 1U << order[r]);
                }
            }
        }
        out.insert(out.end(), group.begin(), group.end());
    }
    return out;
}

// prbs_fuzz: piece, bit rate, bytes unseen; the stream. Every pattern, in
// the layouts in turn, long enough to lock and judge; with errors, a slip,
// reversed and inverted.
void prbs_seeds()
{
    constexpr std::size_t bits = 8 * 480;
    for (std::size_t p = 0; p < prbs_patterns.size(); ++p) {
        const prbs_layout layout = prbs_layouts[p % prbs_layouts.size()].layout;
        seed("prbs_fuzz", prbs_patterns[p].name, {64, 1, 0},
             lay_out(pattern_bits(prbs_patterns[p], false, false, bits), layout, p % 4));
    }
    std::vector<std::uint8_t> damaged = pattern_bits(prbs_patterns[2], false, false, bits);
    damaged[1500] ^= 1;
    damaged[1600] ^= 1;
    damaged.erase(damaged.begin() + 2500);
    seed("prbs_fuzz", "errors_and_slip", {200, 2, 3}, lay_out(damaged, prbs_layout::pairswap_le32, 1));
    seed("prbs_fuzz", "reversed_inverted", {9, 3, 0},
         lay_out(pattern_bits(prbs_patterns[5], true, true, bits), prbs_layout::lsb_first_be16, 0));
    // One bit a byte, a byte lost in it; and as text, in lines.
    std::vector<std::uint8_t> unpacked = pattern_bits(prbs_patterns[0], false, false, 2'000);
    unpacked.erase(unpacked.begin() + 1'200);
    seed("prbs_fuzz", "bits_one_a_byte", {77, 0, 0}, unpacked);
    bytes text;
    for (const std::uint8_t bit : pattern_bits(prbs_patterns[1], false, true, 2'000)) {
        text.push_back(static_cast<std::uint8_t>('0' + bit));
        text.push_back(text.size() % 65 == 64 ? '\n' : ' ');
    }
    seed("prbs_fuzz", "bits_as_text", {13, 1, 0}, text);
}

// `size` bytes of the tone from bit `bit` of `group` on.
bytes tone_at(std::uint32_t group, unsigned bit, std::size_t size)
{
    tone_groups make(tone);
    std::vector<std::uint64_t> words((8 * size + bit) / tone_group_bits + 1);
    make.make(group, words.size(), {}, words.data());
    bytes out(size);
    for (std::size_t n = 0; n < 8 * size; ++n) {
        const std::size_t at = n + bit;
        if ((words[at / tone_group_bits] >> (tone_group_bits - 1 - at % tone_group_bits) & 1U) != 0) {
            out[n / 8] = static_cast<std::uint8_t>(out[n / 8] | 1U << (7 - n % 8));
        }
    }
    return out;
}

// tone_capture_fuzz: mode, piece, place (3 bytes: group * 40 + bit); the
// bytes, XOR the tone from that place in mode 1. Clean windows through
// each wiring, one long enough to fit one place only, the file's own start,
// and a window with a lost byte (a slip) and a wrong group.
void tone_seeds()
{
    // Group 123,457, bit 24: place 4,938,304.
    const bytes place = {0x4B, 0x5A, 0x40};
    for (std::uint8_t wiring = 0; wiring < 4; ++wiring) {
        seed("tone_capture_fuzz", "clean_wiring" + std::to_string(wiring),
             {static_cast<std::uint8_t>(1 | wiring << 1), 11, place[0], place[1], place[2]}, bytes(2400, 0));
    }
    seed("tone_capture_fuzz", "unique", {1, 3, place[0], place[1], place[2]}, bytes(8400, 0));
    seed("tone_capture_fuzz", "file_start", {0, 50, 0, 0, 0}, tone_file_start(tone, 600));
    bytes slipped = tone_at(777, 17, 3000);
    slipped.erase(slipped.begin() + 2600);
    slipped[2700] ^= 0x20;
    seed("tone_capture_fuzz", "slip", {0, 20, 0, 0, 0}, slipped);
}

// measure_fuzz: format, piece, rate; the samples. A tone with noise and a
// spur in every format, as the measurement's tests make them, and noise only.
void measure_seeds()
{
    for (std::size_t f = 0; f < sample_format_count; ++f) {
        capture_recipe recipe;
        recipe.samples = 512;
        recipe.cycles = 0.1;
        recipe.noise_dbfs = -50;
        recipe.gain_db = 0.2;
        recipe.extra = {{0.3, -60}};
        seed("measure_fuzz", format_info(all_sample_formats[f]).name, {static_cast<std::uint8_t>(f), 2, 100},
             synthesise(all_sample_formats[f], recipe));
    }
    capture_recipe quiet;
    quiet.samples = 300;
    quiet.amplitude_dbfs = -400;
    quiet.noise_dbfs = -20;
    seed("measure_fuzz", "noise_only", {1, 0, 0}, synthesise(sample_format::ci16_le, quiet));
}

// sigmf_fuzz: SigMF archives (within its 8,192 bytes), in each tar variant
// GNU tar writes: a sparse data member with holes before, between and after
// its data, and names longer than ustar's 100 bytes.
void sigmf_seeds()
{
    capture_recipe recipe;
    recipe.samples = 128;
    recipe.cycles = 0.1;
    recipe.noise_dbfs = -50;
    const bytes coded = synthesise(sample_format::ci8, recipe);
    const std::string samples(coded.begin(), coded.end());
    std::string holed(1024, '\0');
    holed.replace(256, 128, samples.substr(0, 128));
    holed.replace(640, 128, samples.substr(128));
    const std::string meta = R"({"global": {"core:datatype": "ci8", "core:trailing_bytes": 256}})";
    const std::string folder(101, 'd');
    const std::pair<const char*, tar_format> variants[] = {
        {"gnu_sparse", tar_format::gnu_sparse},        {"pax_sparse_00", tar_format::pax_sparse_00},
        {"pax_sparse_01", tar_format::pax_sparse_01},  {"pax_sparse_10", tar_format::pax_sparse_10},
        {"gnu_long_name", tar_format::gnu},            {"pax_long_name", tar_format::pax},
    };
    for (const auto& [name, format] : variants) {
        const std::string archive = tar_archive(
            {{folder + "/r.sigmf-meta", meta}, {folder + "/r.sigmf-data", holed, {{256, 128}, {640, 128}}}}, format);
        seed("sigmf_fuzz", std::string("archive_") + name, {}, bytes(archive.begin(), archive.end()));
    }
    // A data member named by a link, and two recordings sharing one dataset.
    const std::string shared = R"({"global": {"core:datatype": "ci8", "core:dataset": "s.raw"}})";
    const std::string links = tar_archive({{"x.raw", samples},
                                           {"a.sigmf-meta", meta},
                                           {"a.sigmf-data", "", {}, '1', "x.raw"},
                                           {"b.sigmf-meta", shared},
                                           {"c.sigmf-meta", shared},
                                           {"s.raw", "", {}, '2', "x.raw"}},
                                          tar_format::gnu);
    seed("sigmf_fuzz", "archive_links", {}, bytes(links.begin(), links.end()));
    // A recording with core:sha512 (not this data's: the fuzzer finds the mismatch and the bad fields).
    const std::string hashed = tar_archive(
        {{"h.sigmf-meta", R"({"global": {"core:datatype": "ri8", "core:sha512": ")" + std::string(128, 'a') + "\"}}"},
         {"h.sigmf-data", samples}});
    seed("sigmf_fuzz", "archive_sha512", {}, bytes(hashed.begin(), hashed.end()));
}

}  // namespace

}  // namespace qmt3642

using namespace qmt3642;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("Usage: fuzz_seeds DIR\n", stderr);
        return 2;
    }
    out_dir = argv[1];
    files_seeds();
    prbs_seeds();
    tone_seeds();
    measure_seeds();
    sigmf_seeds();
    return 0;
}
