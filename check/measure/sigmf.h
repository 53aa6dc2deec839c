// A SigMF recording's metadata (the JSON of NAME.sigmf-meta): the sample
// format its core:datatype names, its core:sample_rate, and the extents of
// its captures and annotations, which must lie within the data.
#pragma once

#include "measure/sample_format.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view sigmf_meta_suffix = ".sigmf-meta";
inline constexpr std::string_view sigmf_data_suffix = ".sigmf-data";

struct sigmf_extent {
    const char* what;  // "capture" or "annotation"
    std::size_t index;
    std::uint64_t sample_start;
    std::optional<std::uint64_t> sample_count;
};

struct sigmf_metadata {
    std::string problem;  // empty when the metadata can be used; else why not
    sample_format format{};
    std::optional<double> sample_rate;
    std::vector<sigmf_extent> extents;
};

// Reads the metadata's text.
sigmf_metadata read_sigmf_metadata(std::string_view text);

// Why the extents do not fit a data file of `samples` samples, or empty.
std::string sigmf_extent_problem(const sigmf_metadata& metadata, std::uint64_t samples);

// The metadata and data names of a recording named by either, or nothing
// when the name is neither.
struct sigmf_names {
    std::string meta, data;
};
std::optional<sigmf_names> sigmf_recording(std::string_view name);
