// libFuzzer target over the checker's analysis: any bytes in, a verdict and
// its report out, with the counts in the verdict consistent, read whole as
// files and in pieces as captures.
#include "file_check.h"
#include "report/report.h"
#include "iq_tone.h"
#include "report/tone_plot.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

void require_consistent(const tone_capture_result& t, std::size_t size)
{
    if (t.status == tone_capture_status::not_tone) {
        return;
    }
    require(t.fits >= 1 && t.start_group < tone_period_groups && t.start_bit < tone_group_bits);
    require(tone_group_bits * t.window_groups <= 8 * std::uint64_t{size});
    require(t.bits_compared == tone_group_bits * t.groups_compared);
    require(t.bits_compared <= 8 * std::uint64_t{size});
    require(t.wrong_groups <= t.groups_compared && t.split_groups <= t.wrong_groups);
    require(t.wrong_groups <= t.bit_errors && t.bit_errors <= tone_group_bits * t.wrong_groups);
    require(t.first_wrong.has_value() == (t.wrong_groups != 0));
    require(t.first_realignment_bit.has_value() == (t.realignments != 0));
    if (t.first_wrong) {
        const tone_wrong_group& w = *t.first_wrong;
        require(w.bit + tone_group_bits <= 8 * std::uint64_t{size});
        require(w.found.i1 != w.expected_i || w.found.q1 != w.expected_q || w.found.i2 != w.expected_i ||
                w.found.q2 != w.expected_q);
    }
}

// The bytes handed over in pieces of one size, as reads of a pipe may come.
class pieces_source final : public byte_source {
public:
    pieces_source(std::span<const std::uint8_t> bytes, std::size_t piece) : whole_(bytes), piece_(piece) {}
    std::size_t read(std::uint8_t* data, std::size_t size) override
    {
        return whole_.read(data, std::min(size, piece_));
    }
    int error() const override { return whole_.error(); }

private:
    memory_source whole_;
    std::size_t piece_;
};

// The verdict on the bytes read as files, or as captures.
check_result check_once(byte_source& source, std::size_t size, bool capture_only)
{
    static const tone_context tone = make_tone_context(iq_tone_pi());
    check_options options;
    options.capture_only = capture_only;
    // A bit rate, so that the G.821 seconds are counted too.
    options.bit_rate = 1000;
    const check_result result = check_stream(source, tone, options);

    const int status = exit_status(result);
    require(status >= 0 && status <= 2);
    require(!report_lines("input", result).empty());
    require((result.verdict == check_verdict::empty) == (size == 0));
    require(!capture_only || !result.file);
    if (result.file) {
        const file_difference& d = *result.file;
        require(d.length == size && d.compared <= d.length);
        require(d.differing_bytes <= d.compared && d.differing_bits <= 8 * d.differing_bytes);
        require(d.differing_bits <= d.compared);  // what made it that kind of file
    }
    require(!json_report("input", result).empty());
    if (result.prbs) {
        const prbs_capture_result& c = *result.prbs;
        const prbs_pattern& pattern = prbs_patterns.at(c.pattern);
        const std::uint64_t bits = 8 * std::uint64_t{size};
        const std::uint64_t lock = c.lock_bit + pattern.degree + prbs_lock_checks;
        require(c.errors <= c.bits_compared && lock <= bits && c.lock_byte < size);
        require(c.bits_compared + c.lost_bits <= bits - lock && c.pattern_bit < prbs_period(pattern));
        require(c.first_error_bit.has_value() == (c.errors != 0) && c.bursts <= c.errors);
        require(c.longest_burst_bits <= c.bits_compared + c.lost_bits && (c.relocks == 0) == (c.lost_bits == 0));
        require(c.seconds && c.seconds->errored <= c.seconds->total &&
                c.seconds->severely_errored <= c.seconds->errored &&
                c.seconds->total * 1000 >= c.bits_compared + c.lost_bits);
        require(!c.ratio_bound || *c.ratio_bound >= *c.bit_error_ratio);
    }
    if (!result.tone_levels.empty()) {
        require(!tone_plot_svg(result.tone_levels).empty());
    }
    require(result.tone.has_value() == (result.verdict == check_verdict::tone_capture ||
                                        (result.verdict == check_verdict::too_short && !result.prbs)));
    if (result.tone) {
        const tone_capture_result& t = *result.tone;
        require_consistent(t, size);
        require((status == 0) == (result.verdict == check_verdict::tone_capture && t.bit_errors == 0 &&
                                  t.realignments == 0 && t.wiring == tone_wiring{}));
    }
    return result;
}

}  // namespace

// Read whole as files, and in pieces as captures: where no file verdict
// applies, the tone's results are the same (the tone analysis is told the
// bytes that are exactly the tone file, and counts them without comparing).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    memory_source whole({data, size});
    const check_result as_files = check_once(whole, size, false);
    pieces_source pieces({data, size}, size == 0 ? 1 : 1 + data[0] % 61);
    const check_result as_capture = check_once(pieces, size, true);
    if (!as_files.file && (as_files.tone || as_capture.tone)) {
        require(json_report("input", as_files) == json_report("input", as_capture));
    }
    return 0;
}
