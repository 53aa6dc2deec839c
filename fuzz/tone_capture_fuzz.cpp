// libFuzzer target over the tone capture analysis (tone_capture/): the tone
// placed in a stream read back from the device, its errors counted, its
// slips re-aligned.
//
// Input: a mode byte, a piece size byte, three bytes of a place, then the
// bytes. With bit 0 of the mode clear the bytes are the stream; with it
// set the stream is the tone from that place (a group of the period and a
// bit of it), through the wiring that bits 1 and 2 name, XOR the bytes: a
// zero byte is the tone's own and every other byte is damage.
//
// Checked: the stream fed in pieces gives the same result as the checker's
// whole check of it (which tells the tone analysis when the bytes so far are
// exactly the tone file's), where no file verdict applies; the verdict and
// status agree with the tone's figures; the counts agree with one another
// and with the length; a clean tone from a place is found without
// a wrong group once it is long enough to judge, and exactly there once it
// fits one place only; both writers report it.
#include "check/file_check.h"
#include "fuzz/fuzz_support.h"
#include "check/report/report.h"
#include "run/run.h"
#include "check/tone_capture/tone_capture.h"
#include "tests/support/fed_alone.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace qmt3642 {

namespace {

constexpr std::size_t max_bytes = 16'384;

// `size` bytes of the tone from bit `bit` of `group` on, through `wiring`.
std::vector<std::uint8_t> tone_from(std::uint32_t group, unsigned bit, tone_wiring wiring, std::size_t size)
{
    static tone_groups make(fuzz_tone());
    const std::size_t groups = (8 * size + bit) / tone_group_bits + 1;
    std::vector<std::uint64_t> words(groups);
    make.make(group, groups, wiring, words.data());
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t n = 0; n < 8 * size; ++n) {
        const std::size_t at = n + bit;
        const std::uint64_t value = words[at / tone_group_bits] >> (tone_group_bits - 1 - at % tone_group_bits) & 1U;
        bytes[n / 8] = static_cast<std::uint8_t>(bytes[n / 8] | value << (7 - n % 8));
    }
    return bytes;
}

bool same(const iq_group_levels& a, const iq_group_levels& b)
{
    return a.i1 == b.i1 && a.q1 == b.q1 && a.i2 == b.i2 && a.q2 == b.q2;
}

bool same(const tone_capture_result& a, const tone_capture_result& b)
{
    const bool wrong_same =
        a.first_wrong.has_value() == b.first_wrong.has_value() &&
        (!a.first_wrong || (a.first_wrong->group == b.first_wrong->group && a.first_wrong->bit == b.first_wrong->bit &&
                            a.first_wrong->expected_i == b.first_wrong->expected_i &&
                            a.first_wrong->expected_q == b.first_wrong->expected_q &&
                            same(a.first_wrong->found, b.first_wrong->found)));
    return wrong_same && a.status == b.status && a.window_groups == b.window_groups && a.fits == b.fits &&
           a.start_group == b.start_group && a.start_bit == b.start_bit && a.wiring == b.wiring &&
           a.groups_compared == b.groups_compared && a.bits_compared == b.bits_compared &&
           a.bit_errors == b.bit_errors && a.wrong_groups == b.wrong_groups && a.split_groups == b.split_groups &&
           a.realignments == b.realignments && a.first_realignment_bit == b.first_realignment_bit;
}

void require_consistent(const tone_capture_result& t, std::size_t size)
{
    if (t.status == tone_capture_status::not_tone) {
        return;
    }
    FUZZ_REQUIRE(t.fits >= 1 && t.start_group < tone_period_groups && t.start_bit < tone_group_bits);
    FUZZ_REQUIRE(tone_group_bits * t.window_groups <= 8 * std::uint64_t{size});
    FUZZ_REQUIRE(t.bits_compared == tone_group_bits * t.groups_compared);
    FUZZ_REQUIRE(t.bits_compared <= 8 * std::uint64_t{size});
    FUZZ_REQUIRE(t.wrong_groups <= t.groups_compared && t.split_groups <= t.wrong_groups);
    FUZZ_REQUIRE(t.wrong_groups <= t.bit_errors && t.bit_errors <= tone_group_bits * t.wrong_groups);
    FUZZ_REQUIRE(t.first_wrong.has_value() == (t.wrong_groups != 0));
    FUZZ_REQUIRE(t.first_realignment_bit.has_value() == (t.realignments != 0));
    if (t.first_wrong) {
        const tone_wrong_group& w = *t.first_wrong;
        FUZZ_REQUIRE(w.bit + tone_group_bits <= 8 * std::uint64_t{size});
        FUZZ_REQUIRE(w.found.i1 != w.expected_i || w.found.q1 != w.expected_q || w.found.i2 != w.expected_i ||
                w.found.q2 != w.expected_q);
    }
}

// The checker's verdict on the whole stream, and its status.
void require_verdict(const check_result& result, std::size_t size)
{
    const int status = exit_status(result);
    FUZZ_REQUIRE(status >= 0 && status <= 2);
    FUZZ_REQUIRE((result.verdict == check_verdict::empty) == (size == 0));
    FUZZ_REQUIRE(result.tone.has_value() == (result.verdict == check_verdict::tone_capture ||
                                             (result.verdict == check_verdict::too_short && !result.prbs)));
    if (result.tone) {
        const tone_capture_result& t = *result.tone;
        FUZZ_REQUIRE((status == 0) == (result.verdict == check_verdict::tone_capture && t.bit_errors == 0 &&
                                       t.realignments == 0 && t.wiring == tone_wiring{}));
    }
    FUZZ_REQUIRE(!report_lines("input", result).empty());
    FUZZ_REQUIRE(nlohmann::json::parse(json_report("input", result)).is_object());
}

void report(const tone_capture_result& t, std::size_t size)
{
    if (t.status == tone_capture_status::not_tone) {
        return;
    }
    check_result result;
    result.verdict = t.status == tone_capture_status::placed ? check_verdict::tone_capture : check_verdict::too_short;
    result.length = size;
    result.tone = t;
    FUZZ_REQUIRE(!report_lines("input", result).empty());
    FUZZ_REQUIRE(nlohmann::json::parse(json_report("input", result)).is_object());
}

}  // namespace

}  // namespace qmt3642

using namespace qmt3642;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz_input input(data, size);
    const std::uint8_t mode = input.byte();
    const std::size_t piece = 1 + std::size_t{input.byte()} * 61;
    std::uint32_t place = input.byte();
    place = place << 8 | input.byte();
    place = (place << 8 | input.byte()) % (tone_period_groups * 40U);
    const std::span<const std::uint8_t> bytes = input.rest();
    if (bytes.size() > max_bytes) {
        return 0;
    }
    const bool from_place = (mode & 1U) != 0;
    const tone_wiring wiring = tone_wirings[mode >> 1 & 3U];
    const std::uint32_t group = place / 40;
    const unsigned bit = place % 40;
    std::vector<std::uint8_t> stream(bytes.begin(), bytes.end());
    if (from_place) {
        const std::vector<std::uint8_t> tone = tone_from(group, bit, wiring, stream.size());
        for (std::size_t n = 0; n < stream.size(); ++n) {
            stream[n] ^= tone[n];
        }
    }

    // As the checker reads it: while the stream is the tone file's
    // beginning, the tone analysis is told so and counts without comparing.
    memory_source source(stream);
    check_options options;
    options.bit_rate = 1000;
    const check_result checked = check_stream(source, fuzz_tone(), options);
    require_verdict(checked, stream.size());

    fed_alone<tone_capture> as_capture(fuzz_tone());
    feed_in_pieces(stream, piece, [&](const std::uint8_t* at, std::size_t count) { as_capture.feed(at, count); });
    const tone_capture_result found = as_capture.result();
    FUZZ_REQUIRE(!as_capture.placed() || found.status == tone_capture_status::placed);
    require_consistent(found, stream.size());
    // Where no file verdict applies, a placed tone is the verdict, and the
    // tone's figures are the same either way.
    if (!checked.file && found.status == tone_capture_status::placed) {
        FUZZ_REQUIRE(checked.verdict == check_verdict::tone_capture);
    }
    if (!checked.file && checked.tone) {
        FUZZ_REQUIRE(same(*checked.tone, found));
    }
    const bool clean = std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
    // Long enough to judge at every bit offset: found, and right everywhere.
    if (from_place && clean && 8 * stream.size() >= tone_group_bits * (tone_least_groups + 1)) {
        FUZZ_REQUIRE(found.status == tone_capture_status::placed && found.wrong_groups == 0 &&
                     found.realignments == 0);
    }
    if (from_place && clean && found.window_groups >= tone_unique_groups) {
        FUZZ_REQUIRE(found.status == tone_capture_status::placed && found.fits == 1 && found.start_group == group &&
                found.start_bit == bit && found.wiring == wiring && found.bit_errors == 0 &&
                found.realignments == 0);
    }
    report(found, stream.size());
    return 0;
}
