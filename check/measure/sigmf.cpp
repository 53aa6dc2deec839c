#include "measure/sigmf.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>

namespace {

using json = nlohmann::json;

// SigMF's datatype names of the formats read, and the ones it defines that are not.
constexpr std::array<sample_format, 5> sigmf_formats{sample_format::ci16_le, sample_format::ci16_be,
                                                     sample_format::ci8, sample_format::cu8, sample_format::cf32_le};

std::string supported_list()
{
    std::string list;
    for (const sample_format format : sigmf_formats) {
        list += list.empty() ? "" : ", ";
        list += format_info(format).name;
    }
    return list;
}

// Reads an index field: a whole number from 0 up.
bool read_index(const json& object, const char* key, std::optional<std::uint64_t>& value, std::string& problem)
{
    const auto field = object.find(key);
    if (field == object.end()) {
        return true;
    }
    if (!field->is_number_unsigned()) {
        problem = std::string(key) + " is not a whole number from 0 up";
        return false;
    }
    value = field->get<std::uint64_t>();
    return true;
}

bool read_extents(const json& root, const char* key, const char* what, bool needs_count, sigmf_metadata& m)
{
    const auto list = root.find(key);
    if (list == root.end()) {
        return true;
    }
    if (!list->is_array()) {
        m.problem = std::string(key) + " is not an array";
        return false;
    }
    for (std::size_t k = 0; k < list->size(); ++k) {
        const json& item = (*list)[k];
        std::optional<std::uint64_t> start, count;
        std::string problem;
        if (!item.is_object()) {
            problem = "is not an object";
        } else if (read_index(item, "core:sample_start", start, problem) &&
                   (!needs_count || read_index(item, "core:sample_count", count, problem)) && !start) {
            problem = "has no core:sample_start";
        } else if (!needs_count && item.contains("core:header_bytes") && item["core:header_bytes"] != 0) {
            // A header inside the data would shift every sample after it.
            problem = "has core:header_bytes (not read)";
        }
        if (!problem.empty()) {
            m.problem = std::string(what) + " " + std::to_string(k) + " " + problem;
            return false;
        }
        m.extents.push_back({what, k, *start, count});
    }
    return true;
}

bool read_global(const json& global, sigmf_metadata& m)
{
    const auto datatype = global.find("core:datatype");
    if (datatype == global.end() || !datatype->is_string()) {
        m.problem = "global has no core:datatype";
        return false;
    }
    const std::string name = datatype->get<std::string>();
    const auto format = sample_format_named(name);
    if (!format || *format == sample_format::tone10) {
        m.problem = "core:datatype '" + name + "' is not read (the checker reads " + supported_list() + ")";
        return false;
    }
    m.format = *format;
    if (const auto rate = global.find("core:sample_rate"); rate != global.end()) {
        if (!rate->is_number() || !(rate->get<double>() > 0) || !std::isfinite(rate->get<double>())) {
            m.problem = "core:sample_rate is not a positive number";
            return false;
        }
        m.sample_rate = rate->get<double>();
    }
    if (const auto channels = global.find("core:num_channels"); channels != global.end() && *channels != 1) {
        m.problem = "core:num_channels is not 1 (one channel is read)";
        return false;
    }
    return true;
}

bool ends_with(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// a + b in decimal, exact where it passes 2^64.
std::string decimal_sum(std::uint64_t a, std::uint64_t b)
{
    std::string x = std::to_string(a), y = std::to_string(b), sum;
    int carry = 0;
    for (std::size_t k = 0; k < std::max(x.size(), y.size()) || carry != 0; ++k) {
        const int digit = (k < x.size() ? x[x.size() - 1 - k] - '0' : 0) + (k < y.size() ? y[y.size() - 1 - k] - '0' : 0) + carry;
        sum.insert(sum.begin(), static_cast<char>('0' + digit % 10));
        carry = digit / 10;
    }
    return sum;
}

}  // namespace

sigmf_metadata read_sigmf_metadata(std::string_view text)
{
    sigmf_metadata m;
    const json root = json::parse(text, nullptr, false);
    if (root.is_discarded()) {
        m.problem = "not valid JSON";
        return m;
    }
    const auto global = root.is_object() ? root.find("global") : root.end();
    if (global == root.end() || !global->is_object()) {
        m.problem = "no global object";
        return m;
    }
    if (read_global(*global, m) && read_extents(root, "captures", "capture", false, m)) {
        read_extents(root, "annotations", "annotation", true, m);
    }
    return m;
}

std::string sigmf_extent_problem(const sigmf_metadata& metadata, std::uint64_t samples)
{
    for (const sigmf_extent& e : metadata.extents) {
        const std::uint64_t count = e.sample_count.value_or(0);
        const bool past = e.sample_start > samples || (e.sample_start == samples && samples != 0 && !e.sample_count) ||
                          count > samples - std::min(e.sample_start, samples);
        if (past) {
            std::string extent = "samples " + std::to_string(e.sample_start);
            if (e.sample_count) {
                extent += " to " + decimal_sum(e.sample_start, count);
            }
            return std::string(e.what) + " " + std::to_string(e.index) + " (" + extent +
                   ") points past the end of the data (" + std::to_string(samples) + " samples)";
        }
    }
    return {};
}

std::optional<sigmf_names> sigmf_recording(std::string_view name)
{
    for (const std::string_view suffix : {sigmf_meta_suffix, sigmf_data_suffix}) {
        if (ends_with(name, suffix) && name.size() > suffix.size()) {
            const std::string base(name.substr(0, name.size() - suffix.size()));
            return sigmf_names{base + std::string(sigmf_meta_suffix), base + std::string(sigmf_data_suffix)};
        }
    }
    return std::nullopt;
}
