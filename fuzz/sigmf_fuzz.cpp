// libFuzzer target over the SigMF metadata reader (measure/sigmf.h): any
// text as NAME.sigmf-meta, and any name as a recording's.
//
// Input: the metadata's text (fuzz/sigmf.dict lists SigMF's keys for it).
//
// Checked: metadata that can be used names a format SigMF defines and the
// checker reads, a positive finite rate when it gives one, and extents
// that fit every longer data file once they fit one; metadata that cannot
// says why. The text taken as a file name: a recording's two names share
// their base, and either gives both back.
#include "fuzz_support.h"
#include "measure/sigmf.h"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace {

bool fits(const sigmf_metadata& m, std::uint64_t samples)
{
    return sigmf_extent_problem(m, samples).empty();
}

void check_extents(const sigmf_metadata& m)
{
    for (const sigmf_extent& e : m.extents) {
        FUZZ_REQUIRE(std::string_view(e.what) == "capture" || std::string_view(e.what) == "annotation");
        // Where an extent starts, where it ends, and one sample either side.
        const std::uint64_t end = e.sample_start + e.sample_count.value_or(0);
        for (const std::uint64_t samples : {e.sample_start, end}) {
            for (const std::uint64_t n : {samples - 1, samples, samples + 1}) {
                if (n != std::numeric_limits<std::uint64_t>::max() && fits(m, n)) {
                    FUZZ_REQUIRE(fits(m, n + 1));
                }
            }
        }
    }
    if (m.extents.empty()) {
        FUZZ_REQUIRE(fits(m, 0));
    }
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const sigmf_metadata m = read_sigmf_metadata(text);
    if (m.problem.empty()) {
        FUZZ_REQUIRE(m.format != sample_format::tone10);
        FUZZ_REQUIRE(sample_format_named(format_info(m.format).name) == m.format);
        FUZZ_REQUIRE(!m.sample_rate || (*m.sample_rate > 0 && std::isfinite(*m.sample_rate)));
        check_extents(m);
    }
    check_names(text);
    return 0;
}
