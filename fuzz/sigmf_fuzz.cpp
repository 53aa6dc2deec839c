// libFuzzer target over SigMF: the metadata reader (measure/sigmf.h) with
// the layout of the data it gives (measure/sigmf_samples.h), a recording's
// names, and SigMF archives (run/recording.h) read as through a pipe.
//
// Input: a tar archive (the ustar magic at byte 257), or else metadata text
// (fuzz/sigmf.dict lists SigMF's keys for it).
//
// Checked: metadata that can be used names a format SigMF defines and the
// checker reads and a positive finite rate when it gives one; the captures
// and annotations outside the data are counted within their numbers, and
// fewer for a longer data file; its layout applied to the text's own bytes,
// in pieces, length known or not, never passes more bytes than it is fed.
// The text taken as a file name: a recording's two names share their base,
// and either gives both back. An archive gives at least one report, each
// in both writers, with a status from 0 to 2. Read within small bounds (so
// that a short input meets each), no more annotations are kept than the
// bound, metadata read within them reads as within the real ones, with the
// same counts outside the data unless too many to count, and the text
// inside nesting, or after a string, one past its bound is refused for that
// bound before the text is read. Channels: at least one, and each channel's
// values together no more than the samples fed. Segments: at least one,
// the first from sample 0, each after the one before and ending where the
// next starts, named only when there are several. The text as a
// collection: the names it gives lead nowhere out of its folder.
#include "fuzz/fuzz_support.h"
#include "check/measure/sigmf.h"
#include "check/measure/sigmf_samples.h"
#include "run/recording.h"
#include "check/report/report.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace qmt3642 {

namespace {

void check_metadata(std::span<const std::uint8_t> bytes)
{
    const sigmf_metadata m = read_sigmf_metadata({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    if (!m.problem.empty()) {
        return;
    }
    FUZZ_REQUIRE(m.format != sample_format::tone10);
    FUZZ_REQUIRE(sample_format_named(format_info(m.format).name) == m.format);
    FUZZ_REQUIRE(!m.sample_rate || (*m.sample_rate > 0 && std::isfinite(*m.sample_rate)));
    FUZZ_REQUIRE(m.annotations.needs.size() <= sigmf_annotations_kept);
    FUZZ_REQUIRE(m.annotations.before_offset + m.annotations.needs.size() + m.annotations.dropped == m.annotations.count);
    sigmf_ignored before{m.captures.size(), m.annotations.count};
    for (const std::uint64_t samples : {std::uint64_t{0}, std::uint64_t{1000}, ~std::uint64_t{0}}) {
        const sigmf_ignored ignored = sigmf_outside(m, samples);
        FUZZ_REQUIRE(ignored.captures <= before.captures);
        FUZZ_REQUIRE(ignored.uncounted || ignored.annotations <= before.annotations);
        before = ignored;
    }
    FUZZ_REQUIRE(m.num_channels >= 1 && m.num_channels <= sigmf_channels_limit);
    for (std::size_t k = 1; k < m.captures.size(); ++k) {
        FUZZ_REQUIRE(m.captures[k - 1].sample_start < m.captures[k].sample_start);
    }
    for (const bool known : {true, false}) {
        std::size_t all_channels = 0;
        for (std::uint64_t channel = 0; channel < std::min<std::uint64_t>(m.num_channels, 3); ++channel) {
            sigmf_samples filter(m, known ? std::optional<std::uint64_t>(bytes.size()) : std::nullopt, channel);
            std::size_t passed = 0;
            feed_in_pieces(bytes, 7, [&](const std::uint8_t* at, std::size_t count) {
                filter.feed(at, count, [&](const std::uint8_t*, std::size_t n) { passed += n; });
            });
            FUZZ_REQUIRE(passed <= bytes.size());
            FUZZ_REQUIRE(m.num_channels > 1 || passed == filter.sample_bytes());
            all_channels += passed;
        }
        FUZZ_REQUIRE(all_channels <= bytes.size());
    }
    for (const std::optional<std::uint64_t> samples :
         {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(0), std::optional<std::uint64_t>(1000)}) {
        const std::vector<sigmf_part> parts = sigmf_segments(m, samples);
        FUZZ_REQUIRE(!parts.empty() && parts[0].sample_start == 0 && !parts.back().samples);
        FUZZ_REQUIRE(parts.size() == 1 ? !parts[0].segment : parts[0].segment == std::uint64_t{0});
        for (std::size_t k = 1; k < parts.size(); ++k) {
            FUZZ_REQUIRE(parts[k].sample_start > parts[k - 1].sample_start && parts[k].segment > parts[k - 1].segment);
            FUZZ_REQUIRE(parts[k - 1].samples == parts[k].sample_start - parts[k - 1].sample_start);
            FUZZ_REQUIRE(!samples || parts[k].sample_start < *samples);
        }
    }
}

void check_collection(std::string_view text)
{
    const sigmf_collection c = read_sigmf_collection(text);
    FUZZ_REQUIRE(c.problem.empty() != c.streams.empty());
    for (const std::string& name : c.streams) {
        FUZZ_REQUIRE(!name.empty() && name.front() != '/' && name.front() != '\\');
        FUZZ_REQUIRE(name != ".." && !name.starts_with("../") && name.find("/../") == std::string::npos &&
                     !name.ends_with("/.."));
    }
    if (const auto time = sigmf_time_of(text)) {
        FUZZ_REQUIRE(time->fraction >= 0 && time->fraction < 1);
    }
}

// Bounds small enough to be met within a short input.
sigmf_limits small_limits()
{
    sigmf_limits limits;
    limits.depth = 6;
    limits.string = 40;
    limits.number = 12;
    limits.plain_run = 64;
    limits.annotations_kept = 3;
    return limits;
}

void check_bounds(std::span<const std::uint8_t> bytes)
{
    const std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const sigmf_limits small = small_limits();
    const sigmf_metadata bounded = read_sigmf_metadata(text, small);
    FUZZ_REQUIRE(bounded.annotations.needs.size() <= small.annotations_kept);
    // Within the small bounds, the same reading as within the real ones.
    if (bounded.problem.empty()) {
        const sigmf_metadata m = read_sigmf_metadata(text);
        FUZZ_REQUIRE(m.problem.empty() && m.offset == bounded.offset && m.captures.size() == bounded.captures.size());
        FUZZ_REQUIRE(m.annotations.count == bounded.annotations.count);
        for (const std::uint64_t samples : {std::uint64_t{0}, std::uint64_t{1000}, ~std::uint64_t{0}}) {
            const sigmf_ignored all = sigmf_outside(m, samples), kept = sigmf_outside(bounded, samples);
            FUZZ_REQUIRE(!all.uncounted && all.captures == kept.captures);
            FUZZ_REQUIRE(kept.uncounted ? all.annotations > small.annotations_kept : all.annotations == kept.annotations);
        }
    }
    // Past a bound, refused for it before the text is read.
    const bool over = bytes.size() % 2 != 0;
    const std::string head = R"({"global": {"core:datatype": "ci8"}, "x": )";
    const std::size_t more = over ? 1 : 0;
    const sigmf_metadata deep = read_sigmf_metadata(head + std::string(small.depth - 1 + more, '[') + text, small);
    FUZZ_REQUIRE(!over || deep.problem == "nested deeper than 6 levels");
    const std::string quote = "\"";
    const sigmf_metadata longest = read_sigmf_metadata(head + quote + std::string(small.string + more, 'a') + quote + text, small);
    FUZZ_REQUIRE(!over || longest.problem == "a string longer than 40 bytes");
}

void check_names(std::string_view name)
{
    const auto names = sigmf_recording(name);
    if (!names) {
        return;
    }
    FUZZ_REQUIRE(names->meta.ends_with(sigmf_meta_suffix) && names->data.ends_with(sigmf_data_suffix));
    const std::string_view base = std::string_view(names->meta).substr(0, names->meta.size() - sigmf_meta_suffix.size());
    FUZZ_REQUIRE(!base.empty() && names->data.substr(0, base.size()) == base);
    FUZZ_REQUIRE(name == names->meta || name == names->data);
    for (const std::string& other : {names->meta, names->data}) {
        const auto again = sigmf_recording(other);
        FUZZ_REQUIRE(again && again->meta == names->meta && again->data == names->data);
    }
}

void check_archive(std::span<const std::uint8_t> bytes)
{
    memory_source source(bytes);
    measure_request request;
    request.limits = {{"sinad_db", limit_op::at_least, 10.0}};
    std::size_t reports = 0;
    measure_archive_stream("in.sigmf", source, fuzz_tone(), request,
                           [&](const std::string& name, const check_result& result) {
                               FUZZ_REQUIRE(exit_status(result) <= 2);
                               FUZZ_REQUIRE(!report_lines(name, result).empty());
                               FUZZ_REQUIRE(nlohmann::json::parse(json_report(name, result)).is_object());
                               ++reports;
                           });
    FUZZ_REQUIRE(reports >= 1);
}

}  // namespace

}  // namespace qmt3642

using namespace qmt3642;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    constexpr std::size_t magic_at = 257;
    if (size >= magic_at + 5 && std::memcmp(data + magic_at, "ustar", 5) == 0) {
        if (sigmf_archives_read()) {
            check_archive(bytes);
        }
        return 0;
    }
    check_metadata(bytes);
    check_bounds(bytes);
    check_names({reinterpret_cast<const char*>(data), size});
    check_collection({reinterpret_cast<const char*>(data), size});
    return 0;
}
