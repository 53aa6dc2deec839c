// A result as data: one ordered table of its fields (name, unit, value when
// present) beside each result struct. The JSON report, the JSON running
// line and any other client (a script's binding) walk the same table, so a
// field's name is written once and a new field reaches every one of them at
// once; they walk it through a field_sink (below), which each analysis's
// section of the result (check/analyses.h) is written into. The text
// report and the text running line are sentences written by hand
// (report_text.cpp): a new field reaches them only where it is added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace qmt3642 {

// A field's value: a flag, a count or offset, a level, a figure, a name, or
// a list of counts (a JSON array).
using field_value = std::variant<bool, std::uint64_t, std::int64_t, double, std::string, std::vector<std::uint64_t>>;
// Absent when the field does not apply: never written as 0.
using maybe_field = std::optional<field_value>;

template <class Result>
struct result_field {
    const char* name;  // the JSON name: an offset ends in _byte/_bit/_group, a count in _bytes/_bits
    const char* unit;  // "bits", "bytes", "groups", "Hz", "dB", ...; "" for a name, flag or plain count
    maybe_field (*value)(const Result&);
    bool running = false;  // in a soak test's JSON running line too
    // The value unrounded, where `value` rounds it for the report: what a
    // limit (field_limit.h) is judged on.
    maybe_field (*exact)(const Result&) = nullptr;
};

template <class Result>
using result_fields = std::span<const result_field<Result>>;

// A field's number, for a limit: a count, level or figure as it is, a flag
// as 0 or 1; nothing for a name.
inline std::optional<double> field_number(const field_value& value)
{
    if (const auto* flag = std::get_if<bool>(&value)) {
        return *flag ? 1.0 : 0.0;
    }
    if (const auto* count = std::get_if<std::uint64_t>(&value)) {
        return static_cast<double>(*count);
    }
    if (const auto* level = std::get_if<std::int64_t>(&value)) {
        return static_cast<double>(*level);
    }
    if (const auto* figure = std::get_if<double>(&value)) {
        return *figure;
    }
    return std::nullopt;
}

// A value when there is one.
template <class T>
maybe_field when(const std::optional<T>& value)
{
    if (!value) {
        return std::nullopt;
    }
    if constexpr (std::is_same_v<T, double> || std::is_same_v<T, bool>) {
        return *value;
    } else if constexpr (std::is_signed_v<T>) {
        return static_cast<std::int64_t>(*value);
    } else {
        return static_cast<std::uint64_t>(*value);
    }
}

// Where fields are written, by name, in the order they come (the JSON
// report's object): values, lists of objects and objects.
class field_sink {
public:
    virtual ~field_sink() = default;
    virtual void put(std::string_view name, const field_value& value) = 0;
    // A list under `name` of `count` objects, the i-th written by `item`
    // (an object with no fields is a null).
    virtual void put_list(std::string_view name, std::size_t count,
                          const std::function<void(std::size_t, field_sink&)>& item) = 0;
    // An object under `name` (empty, or what `fill` writes).
    virtual void put_object(std::string_view name, const std::function<void(field_sink&)>& fill) = 0;
    // Whether a field of that name is written already.
    virtual bool has(std::string_view name) const = 0;
};

// Every field of `result` that is present, in its table's order; with
// `running_only`, those a running line shows.
template <class Result>
void put_fields(field_sink& out, result_fields<Result> fields, const Result& result, bool running_only = false)
{
    for (const result_field<Result>& field : fields) {
        if (running_only && !field.running) {
            continue;
        }
        if (const maybe_field value = field.value(result)) {
            out.put(field.name, *value);
        }
    }
}

// A list under `name` of `items`, each by the table's fields.
template <class Result>
void put_list(field_sink& out, std::string_view name, result_fields<Result> fields, const std::vector<Result>& items)
{
    out.put_list(name, items.size(), [&](std::size_t i, field_sink& item) { put_fields(item, fields, items[i]); });
}

}  // namespace qmt3642
