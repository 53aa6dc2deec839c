// The checker's library under Python: the extension module qmt3642._core,
// which the package's Python code (qmt3642/__init__.py) wraps. Every result
// leaves here as the JSON line and the text lines the program writes for
// it, so that Python sees the program's own fields and words; the bytes of
// a buffer are read where they lie, without the GIL.
#include "check_io.h"
#include "file_check.h"
#include "iq_tone.h"
#include "prbs11.h"
#include "recording.h"
#include "report/report.h"
#include "tone_block.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

const tone_context& tone()
{
    static const tone_context context = make_tone_context(iq_tone_pi());
    return context;
}

// The bytes of an object with the buffer protocol, C-contiguous, held (and
// so kept alive) for as long as this lives.
class held_bytes {
public:
    explicit held_bytes(const py::object& object)
    {
        if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_C_CONTIGUOUS) != 0) {
            throw py::error_already_set();
        }
    }
    held_bytes(const held_bytes&) = delete;
    held_bytes& operator=(const held_bytes&) = delete;
    ~held_bytes() { PyBuffer_Release(&view_); }

    std::span<const std::uint8_t> bytes() const
    {
        return {static_cast<const std::uint8_t*>(view_.buf), static_cast<std::size_t>(view_.len)};
    }

private:
    Py_buffer view_{};
};

// How a measurement is asked for from Python.
struct python_measure {
    std::optional<std::string> format;
    std::optional<double> rate;
    std::vector<std::string> require;
    std::optional<double> full_scale;  // shown in the report: the values were scaled by it
    std::uint64_t skip = 0;            // samples
    std::optional<std::uint64_t> samples;
    bool spectrum = false;
};

std::optional<sample_format> format_of(const std::optional<std::string>& name)
{
    if (!name) {
        return std::nullopt;
    }
    const auto format = sample_format_named(*name);
    if (!format) {
        throw py::value_error("unknown format '" + *name + "' (tone10, ci16_le, ci16_be, ci8, cu8, cf32_le)");
    }
    return format;
}

std::optional<double> rate_of(const std::optional<double>& rate)
{
    if (rate && !(std::isfinite(*rate) && *rate > 0)) {
        throw py::value_error("the rate is not a positive number of hertz: '" + py::str(py::float_(*rate)).cast<std::string>() + "'");
    }
    return rate;
}

std::vector<measure_limit> limits_of(const std::vector<std::string>& require)
{
    std::vector<measure_limit> limits;
    for (const auto& text : require) {
        std::string problem;
        const auto limit = parse_measure_limit(text, problem);
        if (!limit) {
            throw py::value_error(problem);
        }
        limits.push_back(*limit);
    }
    return limits;
}

check_options check_options_of(bool capture, std::uint64_t bit_rate)
{
    check_options options;
    options.capture_only = capture;
    options.bit_rate = bit_rate;
    return options;
}

// What Python gets for a result: the JSON line, the text lines, and with a
// spectrum asked for, its columns.
py::tuple outcome(const std::string& name, check_result result, const python_measure* request)
{
    std::optional<std::vector<float>> spectrum;
    if (result.measurement) {
        if (request != nullptr && request->full_scale) {
            result.measurement->full_scale = *request->full_scale;
        }
        if (request != nullptr && request->spectrum && !result.measurement->spectrum_dbfs.empty()) {
            spectrum = std::move(result.measurement->spectrum_dbfs);
        }
    }
    const std::string json = json_report(name, result);
    std::vector<std::string> lines = report_lines(name, result);
    py::gil_scoped_acquire held;
    py::object columns = py::none();
    if (spectrum) {
        py::array_t<float> array(static_cast<py::ssize_t>(spectrum->size()));
        std::copy(spectrum->begin(), spectrum->end(), array.mutable_data());
        columns = array;
    }
    return py::make_tuple(json, lines, columns);
}

py::tuple check_path(const std::string& path, bool capture, std::uint64_t bit_rate)
{
    py::gil_scoped_release released;
    file_source source;
    const std::string failure = source.open(path);
    check_result result =
        failure.empty() ? check_stream(source, tone(), check_options_of(capture, bit_rate)) : unreadable(failure);
    return outcome(path, std::move(result), nullptr);
}

py::tuple check_buffer(const py::object& buffer, const std::string& name, bool capture, std::uint64_t bit_rate)
{
    const held_bytes held(buffer);
    py::gil_scoped_release released;
    memory_source source(held.bytes());
    return outcome(name, check_stream(source, tone(), check_options_of(capture, bit_rate)), nullptr);
}

check_options measure_check_options(const python_measure& request)
{
    check_options options;
    options.measure = measure_options{format_of(request.format).value_or(sample_format::tone10), rate_of(request.rate),
                                      limits_of(request.require), {request.skip, request.samples}, {}, {}};
    return options;
}

// A path as the program's --measure reads it: a raw file in the format
// given, a SigMF recording, or a SigMF archive (its first recording).
py::tuple measure_path(const std::string& path, const python_measure& request)
{
    measure_request asked{format_of(request.format), rate_of(request.rate), limits_of(request.require),
                          {request.skip, request.samples}, false};
    py::gil_scoped_release released;
    std::optional<std::pair<std::string, check_result>> first;
    measure_named(path, tone(), asked, [&](const std::string& name, const check_result& result) {
        if (!first) {
            first.emplace(name, result);
        }
    });
    return outcome(first->first, std::move(first->second), &request);
}

py::tuple measure_buffer(const py::object& buffer, const std::string& name, const python_measure& request)
{
    const check_options options = measure_check_options(request);
    const held_bytes held(buffer);
    py::gil_scoped_release released;
    memory_source source(held.bytes());
    return outcome(name, check_stream(source, tone(), options), &request);
}

// A stream fed block by block from Python: a live capture checked or measured.
class live_stream {
public:
    live_stream(std::string name, const check_options& options, std::optional<python_measure> request)
        : name_(std::move(name)), request_(std::move(request)), stream_(tone(), options)
    {
    }

    void feed(const py::object& block)
    {
        const held_bytes held(block);
        py::gil_scoped_release released;
        const auto bytes = held.bytes();
        stream_.feed(bytes.data(), bytes.size());
    }
    std::uint64_t length() const { return stream_.length(); }
    std::string running() const
    {
        const running_figures figures = stream_.running();
        return json_running(name_, figures);
    }
    py::tuple result() const
    {
        py::gil_scoped_release released;
        return outcome(name_, stream_.result(), request_ ? &*request_ : nullptr);
    }

private:
    std::string name_;
    std::optional<python_measure> request_;
    stream_check stream_;
};

py::bytes prbs11_file_bytes(bool pairswap)
{
    const prbs11_block block =
        prbs11_byte_block(prbs11_build_sequence(), pairswap ? prbs11_pairswap_map : prbs11_straight_map);
    std::string bytes;
    bytes.reserve(prbs11_file_length);
    for (std::size_t copy = 0; copy < prbs11_file_length / prbs11_period; ++copy) {
        bytes.append(reinterpret_cast<const char*>(block.data()), block.size());
    }
    return py::bytes(bytes);
}

// Groups [first, first + count) of the tone file, wrapping after its last.
py::bytes tone_group_bytes(std::uint64_t first, std::uint64_t count)
{
    if (count > iq_tone_group_count) {
        throw py::value_error("count is more than the tone file's 50,000,000 groups");
    }
    std::string bytes(static_cast<std::size_t>(count) * iq_group_size + tone_block_slack, '\0');
    {
        py::gil_scoped_release released;
        auto* out = reinterpret_cast<std::uint8_t*>(bytes.data());
        std::size_t start = static_cast<std::size_t>(first % iq_tone_group_count);
        for (std::size_t done = 0; done < count;) {
            const std::size_t part = std::min(static_cast<std::size_t>(count) - done, iq_tone_group_count - start);
            tone_block(tone(), start, part, out + done * iq_group_size);
            done += part;
            start = 0;
        }
    }
    bytes.resize(static_cast<std::size_t>(count) * iq_group_size);
    return py::bytes(bytes);
}

}  // namespace

PYBIND11_MODULE(_core, module)
{
    module.doc() = "The checker's library; use the package qmt3642, which wraps it.";
    py::class_<python_measure>(module, "MeasureRequest")
        .def(py::init<>())
        .def_readwrite("format", &python_measure::format)
        .def_readwrite("rate", &python_measure::rate)
        .def_readwrite("require", &python_measure::require)
        .def_readwrite("full_scale", &python_measure::full_scale)
        .def_readwrite("skip", &python_measure::skip)
        .def_readwrite("samples", &python_measure::samples)
        .def_readwrite("spectrum", &python_measure::spectrum);
    module.def("check_path", &check_path);
    module.def("check_buffer", &check_buffer);
    module.def("measure_path", &measure_path);
    module.def("measure_buffer", &measure_buffer);
    module.def("sample_bytes", [](const std::string& format) {
        return format_info(*format_of(format)).sample_bytes;
    });
    module.def("check_stream", [](const std::string& name, bool capture, std::uint64_t bit_rate) {
        return std::make_unique<live_stream>(name, check_options_of(capture, bit_rate), std::nullopt);
    });
    module.def("measure_stream", [](const std::string& name, const python_measure& request) {
        return std::make_unique<live_stream>(name, measure_check_options(request), request);
    });
    py::class_<live_stream>(module, "Stream")
        .def("feed", &live_stream::feed)
        .def("length", &live_stream::length)
        .def("running", &live_stream::running)
        .def("result", &live_stream::result);
    module.def("prbs11_file", &prbs11_file_bytes);
    module.def("tone_groups", &tone_group_bytes);
    module.attr("tone_group_count") = iq_tone_group_count;
}
