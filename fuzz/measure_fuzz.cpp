// libFuzzer target over the tone measurement (measure/) in every sample
// format.
//
// Input: a format byte, a piece size byte, a rate byte (0: none), then the
// samples. An odd rate byte leaves Q dead in a complex format (its bytes 0),
// so that the real signal's path is fuzzed too; bit 1 of it folds its
// harmonics.
//
// Checked: the stream fed whole and in pieces gives the same report (but
// for the samples counted before a value that is not a number); every
// sample is counted (up to a value that is not a number, which ends the
// decoding); a measured tone has every figure finite, its frequency within
// the band, and a picture; the verdict follows the problem; both writers
// report it. The code histogram of the same bytes, whole and in pieces,
// is the same, and its figures finite where it measures.
#include "fuzz/fuzz_support.h"
#include "check/measure/measure_figures.h"
#include "check/measure/tone_measure.h"
#include "check/measure/code_histogram.h"
#include "check/report/histogram_plot.h"
#include "check/report/measure_plot.h"
#include "check/report/report.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace qmt3642 {

namespace {

check_result measured(const tone_measure& measure, std::size_t size)
{
    check_result result;
    result.length = size;
    result.measurement = measure.result();
    const tone_measurement& m = *result.measurement;
    if (m.problem != measure_problem::none) {
        result.verdict = check_verdict::not_measurable;
        return result;
    }
    // One limit, so that the reports show one.
    const field_limit limit{"sfdr_dbc", limit_op::at_least, 60.0};
    result.limits.push_back(check_limit(limit, m));
    result.verdict = result.limits.back().met ? check_verdict::measured : check_verdict::limit_not_met;
    return result;
}

}  // namespace

}  // namespace qmt3642

using namespace qmt3642;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz_input input(data, size);
    const sample_format format = all_sample_formats[input.byte() % sample_format_count];
    const std::size_t piece = 1 + std::size_t{input.byte()} * 61;
    const std::uint8_t rate = input.byte();
    const std::optional<double> rate_hz = rate == 0 ? std::nullopt : std::optional<double>(rate * 1e4);
    const std::span<const std::uint8_t> rest = input.rest();
    std::vector<std::uint8_t> held(rest.begin(), rest.end());
    const sample_format_info& info = format_info(format);
    if ((rate & 1) != 0 && info.complex && format != sample_format::tone10) {
        const std::size_t half = info.sample_bytes / 2;
        for (std::size_t at = 0; at + info.sample_bytes <= held.size(); at += info.sample_bytes) {
            std::fill_n(held.begin() + static_cast<std::ptrdiff_t>(at + half), half, std::uint8_t{0});
        }
    }
    const std::span<const std::uint8_t> bytes(held);

    tone_measure whole(format, rate_hz);
    whole.set_fold_harmonics((rate & 2) != 0);
    whole.feed(bytes.data(), bytes.size());
    tone_measure pieces(format, rate_hz);
    pieces.set_fold_harmonics((rate & 2) != 0);
    feed_in_pieces(bytes, piece, [&](const std::uint8_t* at, std::size_t count) { pieces.feed(at, count); });

    const check_result result = measured(whole, bytes.size());
    const check_result in_pieces = measured(pieces, bytes.size());
    const std::string json = json_report("input", result);
    const tone_measurement& m = *result.measurement;
    if (m.problem == measure_problem::not_finite) {
        // Decoding stops after the piece that holds the value, so the
        // samples counted depend on where the pieces end; where it is does not.
        FUZZ_REQUIRE(in_pieces.measurement->problem == m.problem &&
                     in_pieces.measurement->problem_at == m.problem_at);
    } else {
        FUZZ_REQUIRE(json == json_report("input", in_pieces));
    }
    FUZZ_REQUIRE(nlohmann::json::parse(json).is_object());
    FUZZ_REQUIRE(!report_lines("input", result).empty());

    // A value that is not a number ends the decoding: nothing after it counts.
    const std::uint64_t samples = bytes.size() / format_info(format).sample_bytes;
    FUZZ_REQUIRE(m.problem == measure_problem::not_finite ? m.samples <= samples : m.samples == samples);
    if (m.problem == measure_problem::none) {
        for (const measure_figure& figure : measure_figures()) {
            // A figure is measured and finite, or absent with its reason
            // (a figure in Hz, without a rate, among them).
            const auto value = figure_value(figure, m);
            FUZZ_REQUIRE(value ? std::isfinite(*value) : absence_reason(figure.name, m) != nullptr);
            FUZZ_REQUIRE(value || rate_hz || !figure.needs_rate || absence_reason(figure.name, m) != nullptr);
        }
        FUZZ_REQUIRE(std::abs(m.frequency_cycles_per_sample) <= 0.5);
        FUZZ_REQUIRE(!measure_plot_svg(m).empty());
    }

    const histogram_request request{std::nullopt, 0.5};
    code_histogram histogram(format, request);
    histogram.feed(bytes.data(), bytes.size());
    code_histogram pieces_histogram(format, request);
    feed_in_pieces(bytes, piece, [&](const std::uint8_t* at, std::size_t count) { pieces_histogram.feed(at, count); });
    const code_histogram_result h = histogram.result();
    const code_histogram_result hp = pieces_histogram.result();
    FUZZ_REQUIRE(h.problem == hp.problem && h.problem_text == hp.problem_text && h.rails.size() == hp.rails.size());
    for (std::size_t k = 0; k < h.rails.size(); ++k) {
        FUZZ_REQUIRE(h.rails[k].dnl == hp.rails[k].dnl && h.rails[k].inl == hp.rails[k].inl);
    }
    if (h.problem == histogram_problem::none) {
        for (const rail_linearity& r : h.rails) {
            FUZZ_REQUIRE(std::isfinite(r.dnl_max_lsb) && std::isfinite(r.inl_max_lsb) && std::isfinite(r.inl_endpoint_min_lsb));
            FUZZ_REQUIRE(r.dnl_min_lsb >= -1 - 1e-9);
        }
        FUZZ_REQUIRE(!histogram_plot_svg(h).empty());
    }
    return 0;
}
