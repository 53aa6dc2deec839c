// libFuzzer target over the file comparison (files/file_match.h): is a
// stream one of the three test files, and how does it differ.
//
// Input: a mode byte, a piece size byte, two bytes of an offset, then the
// bytes. Mode 0 takes the bytes as the stream; modes 1 to 3 take a test
// file's first bytes (prbs11_gen's, prbs11_pairswap_gen's, iq_tone_gen's)
// up to the offset, then the bytes XOR the file's from there on, so that a
// zero byte is the file's own and every other byte is damage.
//
// Checked: the stream fed whole and in pieces gives the same result; after
// every piece a kind is "exact so far" exactly when the stream so far is
// that file's beginning; the counts agree with one another and with the
// length; a given-up stream has no result; both writers report it.
#include "check/files/file_match.h"
#include "fuzz/fuzz_support.h"
#include "check/report/report.h"
#include "check/report/tone_plot.h"

#include <nlohmann/json.hpp>

#include <array>
#include <vector>

namespace qmt3642 {

namespace {

constexpr std::size_t max_offset = 8191;
constexpr std::size_t max_bytes = 8192;  // more than run.sh's -max_len for this target
constexpr std::size_t head_bytes = max_offset + max_bytes;

// Each file's first head_bytes bytes.
const std::array<std::vector<std::uint8_t>, test_file_kind_count>& heads()
{
    static const auto made = [] {
        std::array<std::vector<std::uint8_t>, test_file_kind_count> files;
        const prbs11_table sequence = prbs11_build_sequence();
        const prbs11_block blocks[2] = {prbs11_byte_block(sequence, prbs11_straight_map),
                                        prbs11_byte_block(sequence, prbs11_pairswap_map)};
        for (std::size_t k = 0; k < 2; ++k) {
            files[k].resize(head_bytes);
            for (std::size_t n = 0; n < head_bytes; ++n) {
                files[k][n] = blocks[k][n % prbs11_period];
            }
        }
        const std::size_t groups = head_bytes / iq_group_size + 1;
        std::vector<std::uint8_t>& tone = files[2];
        tone.resize(groups * iq_group_size);
        copy_iq_tone_groups(fuzz_tone(), 0, groups, tone.data());
        tone.resize(head_bytes);
        return files;
    }();
    return made;
}

bool same(const file_difference& a, const file_difference& b)
{
    return a.kind == b.kind && a.length == b.length && a.compared == b.compared &&
           a.differing_bytes == b.differing_bytes && a.differing_bits == b.differing_bits &&
           a.first_difference == b.first_difference && a.differing_groups == b.differing_groups &&
           a.first_wrong_group == b.first_wrong_group && a.expected_i == b.expected_i &&
           a.expected_q == b.expected_q && a.found.i1 == b.found.i1 && a.found.q1 == b.found.q1 &&
           a.found.i2 == b.found.i2 && a.found.q2 == b.found.q2;
}

void require_consistent(const file_difference& d, std::uint64_t size)
{
    FUZZ_REQUIRE(d.length == size && d.compared == std::min(d.length, expected_length(d.kind)));
    FUZZ_REQUIRE(d.differing_bytes <= d.compared && d.differing_bits <= 8 * d.differing_bytes);
    FUZZ_REQUIRE(d.differing_bits <= d.compared);  // what made it that kind of file
    FUZZ_REQUIRE(d.first_difference.has_value() == (d.differing_bytes != 0));
    FUZZ_REQUIRE(!d.first_difference || *d.first_difference < d.compared);
    FUZZ_REQUIRE(d.first_wrong_group.has_value() == (d.differing_groups != 0));
    if (d.kind != test_file_kind::iq_tone) {
        FUZZ_REQUIRE(d.differing_groups == 0);
        return;
    }
    FUZZ_REQUIRE(d.differing_groups <= d.differing_bytes && d.differing_groups <= (d.compared + 4) / iq_group_size);
    FUZZ_REQUIRE(!d.first_wrong_group || *d.first_wrong_group == *d.first_difference / iq_group_size);
}

void report(const file_difference& d, const std::vector<std::array<std::uint16_t, 2>>& levels)
{
    check_result result;
    result.verdict = d.exact() ? check_verdict::exact_file : check_verdict::damaged_file;
    result.length = d.length;
    result.file = d;
    if (d.kind == test_file_kind::iq_tone) {
        result.tone_levels = levels;
        if (!levels.empty()) {
            FUZZ_REQUIRE(!tone_plot_svg(levels).empty());
        }
    }
    FUZZ_REQUIRE(!report_lines("input", result).empty());
    FUZZ_REQUIRE(nlohmann::json::parse(json_report("input", result)).is_object());
}

}  // namespace

}  // namespace qmt3642

using namespace qmt3642;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz_input input(data, size);
    const unsigned mode = input.byte() % (test_file_kind_count + 1);
    const std::size_t piece = 1 + input.byte() % 97;
    const std::size_t hi = input.byte();
    const std::size_t offset = mode == 0 ? 0 : (hi << 8 | input.byte()) & max_offset;
    const std::span<const std::uint8_t> bytes = input.rest();
    if (bytes.size() > max_bytes) {
        return 0;
    }
    std::vector<std::uint8_t> stream(offset + bytes.size());
    if (mode != 0) {
        const std::vector<std::uint8_t>& file = heads()[mode - 1];
        std::copy(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(stream.size()), stream.begin());
    }
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        stream[offset + n] ^= bytes[n];
    }

    file_matcher whole(fuzz_tone());
    whole.feed(stream.data(), stream.size());

    // In pieces, checking after each whether each kind is exact so far.
    file_matcher pieces(fuzz_tone());
    std::array<bool, test_file_kind_count> equal{true, true, true};
    std::size_t fed = 0;
    feed_in_pieces(stream, piece, [&](const std::uint8_t* at, std::size_t count) {
        pieces.feed(at, count);
        for (std::size_t k = 0; k < test_file_kind_count; ++k) {
            const std::uint8_t* file = heads()[k].data() + fed;
            equal[k] = equal[k] && std::equal(at, at + count, file);
            const auto kind = static_cast<test_file_kind>(k);
            FUZZ_REQUIRE(pieces.exact_so_far(kind) == (equal[k] && fed + count <= expected_length(kind)));
        }
        fed += count;
    });

    const std::optional<file_difference> found = whole.result();
    const std::optional<file_difference> found_in_pieces = pieces.result();
    FUZZ_REQUIRE(found.has_value() == found_in_pieces.has_value());
    FUZZ_REQUIRE(whole.hopeless() == pieces.hopeless() && whole.plot_levels() == pieces.plot_levels());
    FUZZ_REQUIRE(whole.plot_levels().size() == std::min(stream.size() / iq_group_size, file_matcher::plot_groups));
    FUZZ_REQUIRE(!whole.hopeless() || !found);
    if (found) {
        FUZZ_REQUIRE(same(*found, *found_in_pieces));
        require_consistent(*found, stream.size());
        // Where the bytes are the file's own, it is that file, undamaged.
        if (mode != 0 && std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; })) {
            FUZZ_REQUIRE(found->kind == static_cast<test_file_kind>(mode - 1) && found->differing_bytes == 0);
        }
        report(*found, whole.plot_levels());
    }
    return 0;
}
