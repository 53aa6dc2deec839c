// libFuzzer target over the tone measurement, the SigMF metadata reader and
// SigMF archives. The first byte chooses: a sample format, whose stream is
// the rest fed in pieces of sizes the second byte sets, measured and
// reported in text, JSON and a plot; the metadata reader, on the rest as
// text, its data layout then applied to the text's own bytes; or the rest
// as a SigMF archive read as through a pipe, each recording reported.
#include "file_check.h"
#include "iq_tone.h"
#include "report/measure_plot.h"
#include "report/report.h"
#include "measure/sigmf.h"
#include "measure/sigmf_samples.h"
#include "recording.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// A source that hands out its bytes in pieces of one size.
class piece_source final : public byte_source {
public:
    piece_source(const std::uint8_t* data, std::size_t size, std::size_t piece) : data_(data), size_(size), piece_(piece)
    {
    }
    std::size_t read(std::uint8_t* out, std::size_t size) override
    {
        const std::size_t count = std::min({size, piece_, size_ - at_});
        std::copy(data_ + at_, data_ + at_ + count, out);
        at_ += count;
        return count;
    }
    int error() const override { return 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_, piece_, at_ = 0;
};

void measure(sample_format format, const std::uint8_t* data, std::size_t size, std::size_t piece)
{
    static const tone_context tone = make_tone_context(iq_tone_pi());
    check_options options;
    options.measure = measure_options{format, 1e6, {{"sfdr_dbc", true, 60.0}}, {}, {}};
    piece_source source(data, size, piece);
    const check_result result = check_stream(source, tone, options);
    require(result.measurement.has_value());
    const tone_measurement& m = *result.measurement;
    // A value that is not a number ends the decoding: nothing after it counts.
    const std::uint64_t whole = size / format_info(format).sample_bytes;
    require(m.problem == measure_problem::not_finite ? m.samples <= whole : m.samples == whole);
    if (m.problem == measure_problem::none) {
        require(result.verdict == check_verdict::measured || result.verdict == check_verdict::limit_not_met);
        for (const measure_figure& figure : measure_figures()) {
            const auto value = figure.value(m);
            require(value && std::isfinite(*value));
        }
        require(std::abs(m.frequency_cycles_per_sample) <= 0.5);
        require(!measure_plot_svg(m).empty());
    } else {
        require(result.verdict == check_verdict::not_measurable);
    }
    require(!report_lines("input", result).empty());
    require(nlohmann::json::parse(json_report("input", result)).is_object());
}

// The metadata read, then its layout of the data applied to the same bytes
// (in pieces, the length known or not): never more samples than bytes.
void metadata(const std::uint8_t* data, std::size_t size)
{
    const sigmf_metadata m = read_sigmf_metadata({reinterpret_cast<const char*>(data), size});
    if (!m.problem.empty()) {
        require(m.captures.empty() && m.annotations.empty());
        return;
    }
    for (const std::uint64_t samples : {std::uint64_t{0}, std::uint64_t{1000}, ~std::uint64_t{0}}) {
        const sigmf_ignored ignored = sigmf_outside(m, samples);
        require(ignored.captures <= m.captures.size() && ignored.annotations <= m.annotations.size());
    }
    for (const bool known : {true, false}) {
        sigmf_samples filter(m, known ? std::optional<std::uint64_t>(size) : std::nullopt);
        std::size_t passed = 0;
        for (std::size_t at = 0; at < size; at += 7) {
            filter.feed(data + at, std::min<std::size_t>(7, size - at),
                        [&](const std::uint8_t*, std::size_t count) { passed += count; });
        }
        require(passed <= size);
    }
}

void archive(const std::uint8_t* data, std::size_t size)
{
    static const tone_context tone = make_tone_context(iq_tone_pi());
    memory_source source({data, size});
    measure_request request;
    request.limits = {{"sinad_db", true, 10.0}};
    std::size_t reports = 0;
    measure_archive_stream("in.sigmf", source, tone, request, [&](const std::string& name, const check_result& result) {
        require(exit_status(result) <= 2);
        require(!report_lines(name, result).empty());
        require(nlohmann::json::parse(json_report(name, result)).is_object());
        ++reports;
    });
    require(reports >= 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    const std::size_t choice = data[0] % (sample_format_count + 2);
    if (choice == sample_format_count) {
        metadata(data + 1, size - 1);
    } else if (choice == sample_format_count + 1) {
        archive(data + 1, size - 1);
    } else {
        measure(all_sample_formats[choice], data + 2, size - 2, std::size_t{data[1]} * 61 + 1);
    }
    return 0;
}
