// The checker's library under Python: the extension module qmt3642._core,
// which the package's Python code (qmt3642/__init__.py) wraps. Every result
// leaves here as the JSON line and the text lines the program writes for
// it, so that Python sees the program's own fields and words; the bytes of
// a buffer are read where they lie, without the GIL.
#include "check_io/check_io.h"
#include "check/analyses.h"
#include "check/file_check.h"
#include "tone/iq_tone.h"
#include "prbs11/prbs11.h"
#include "check/measure/measure_figures.h"
#include "check/measure/sigmf.h"
#include "check/report/report.h"
#include "kernels/kernel_dispatch.h"
#include "programs/check_arguments.h"
#include "python/shared_stream.h"
#include "run/recording.h"
#include "run/run.h"
#include "run/sample_export.h"
#include "run/soak.h"
#include "tone/tone_period.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace qmt3642 {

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

// How a measurement is asked for from Python: the program's request, each
// keyword read as the command line's value by the option table's row
// (take), and what Python alone asks for.
struct python_measure {
    check_arguments chosen;            // chosen.request: the request
    bool spectrum = false;
    // export=: the samples measured go there (the request's copies share it).
    std::shared_ptr<sample_export> exporter;

    const measure_request& request() const { return chosen.request; }

    // Takes `value` for the option `name` ("--skip"); a usage error raises
    // ValueError in the program's words.
    void take(const std::string& name, const std::string& value)
    {
        std::string problem = take_option_value(name, value, chosen);
        if (problem.empty() && name == "--require") {
            problem = unknown_field(chosen.request.limits.back().figure, mode_measure);
        }
        if (!problem.empty()) {
            throw py::value_error(problem);
        }
        if (name == "--export") {
            exporter = std::make_shared<sample_export>(*chosen.export_name);
            chosen.request.samples_measured = exporter->sink();
            chosen.request.one_recording = true;
        }
    }
};

// The limits of `mode` (a capture's fields, or the measurement's), as the
// program reads --require.
std::vector<field_limit> limits_of(const std::vector<std::string>& require, check_mode mode)
{
    std::vector<field_limit> limits;
    for (const auto& text : require) {
        std::string problem;
        const auto limit = parse_limit(text, mode, problem);
        if (!limit) {
            throw py::value_error(problem);
        }
        limits.push_back(*limit);
    }
    return limits;
}

// A check's keywords read as options (pattern, polarity, and a soak's
// confidence, duration, stop_after_bits, until), each as the program's
// option and its value, read by the option's row; a usage error raises
// ValueError in the program's words.
using option_values = std::vector<std::pair<std::string, std::string>>;

check_arguments soak_arguments(const option_values& soak)
{
    check_arguments chosen;
    for (const auto& [name, value] : soak) {
        std::string problem = take_option_value(name, value, chosen);
        if (problem.empty() && name == "--until") {
            problem = unknown_field(chosen.until->figure, mode_check);
            if (problem.empty()) {
                problem = until_problem(*chosen.until, chosen.confidence);
            }
        }
        if (!problem.empty()) {
            throw py::value_error(problem);
        }
    }
    return chosen;
}

soak_rules soak_rules_of(const check_arguments& chosen)
{
    soak_rules rules;
    if (chosen.duration) {
        rules.duration = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(*chosen.duration));
    }
    rules.bits = chosen.stop_after_bits;
    rules.until = chosen.until;
    rules.confidence = chosen.confidence;
    return rules;
}

check_options check_options_of(bool capture, std::uint64_t bit_rate, const std::vector<std::string>& require,
                               const check_arguments& soak = {})
{
    check_options options;
    options.capture_only = capture || soak_rules_of(soak).any();
    options.bit_rate = bit_rate;
    options.limits = limits_of(require, mode_check);
    options.confidence = soak.confidence;
    // pattern= and polarity=, read by the rows of --pattern and --polarity.
    options.expected = soak.expected;
    // --until is judged as its --require is, once.
    if (soak.until) {
        const field_limit& until = *soak.until;
        const bool given = std::any_of(options.limits.begin(), options.limits.end(), [&](const field_limit& l) {
            return l.figure == until.figure && l.op == until.op && !(l.value < until.value) && !(l.value > until.value);
        });
        if (!given) {
            options.limits.push_back(until);
        }
    }
    return options;
}

// What Python gets for a result, made without the GIL: the JSON line, the
// text lines, and with a spectrum asked for, its columns.
struct report_texts {
    std::string json;
    std::vector<std::string> lines;
    std::optional<std::vector<float>> spectrum;
};

report_texts texts_of(const std::string& name, check_result result, const python_measure* request)
{
    std::optional<std::vector<float>> spectrum;
    if (result.measurement) {
        if (request != nullptr && request->spectrum && !result.measurement->spectrum_dbfs.empty()) {
            spectrum = std::move(result.measurement->spectrum_dbfs);
        }
    }
    if (request != nullptr && request->exporter) {
        const plot_outcome exported = request->exporter->finish(result);
        std::vector<std::string> lines = report_lines(name, result);
        lines.push_back(export_line(name, exported));
        return {json_report(name, result, nullptr, &exported), std::move(lines), std::move(spectrum)};
    }
    return {json_report(name, result), report_lines(name, result), std::move(spectrum)};
}

// The texts as Python's tuple (json, lines, columns); with the GIL.
py::tuple outcome(const report_texts& texts)
{
    py::object columns = py::none();
    if (texts.spectrum) {
        py::array_t<float> array(static_cast<py::ssize_t>(texts.spectrum->size()));
        std::copy(texts.spectrum->begin(), texts.spectrum->end(), array.mutable_data());
        columns = array;
    }
    return py::make_tuple(texts.json, texts.lines, columns);
}

py::tuple outcome(const std::string& name, check_result result, const python_measure* request)
{
    const report_texts texts = texts_of(name, std::move(result), request);
    py::gil_scoped_acquire held;
    return outcome(texts);
}

// Python's signals while a file or a pipe is read without the GIL, for the
// life of one call on the thread that makes it (made with the GIL held).
// Python runs its handlers in the main thread alone: there, every
// `check_interval` and whenever a signal interrupts a read, the GIL is taken
// back and the handlers run (PyErr_CheckSignals); one that raises (Ctrl+C's
// KeyboardInterrupt) ends the reading, and the call raises it. A read that a
// handler interrupted without raising goes on, in any thread.
class python_signals final : public read_watch {
public:
    python_signals()
        : main_thread_(PyThread_get_thread_ident() ==
                       py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>()),
          before_(watch_reads(this))
    {
    }
    python_signals(const python_signals&) = delete;
    python_signals& operator=(const python_signals&) = delete;
    ~python_signals() { watch_reads(before_); }

    bool go_on(bool interrupted) override
    {
        if (raised_) {
            return false;
        }
        if (!main_thread_) {
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!interrupted && now < next_check_) {
            return true;
        }
        next_check_ = now + check_interval;
        const py::gil_scoped_acquire held;
        if (PyErr_CheckSignals() == 0) {
            return true;
        }
        raised_.emplace();  // takes the exception the handler raised
        return false;
    }

    // With the GIL: raises what a handler raised, the call's work abandoned.
    void raise_any()
    {
        if (raised_) {
            py::error_already_set raised = std::move(*raised_);
            raised_.reset();
            throw raised;
        }
    }

private:
    // Often enough that Ctrl+C is answered at once as a person sees it,
    // seldom enough that waiting for the GIL (up to Python's switch
    // interval, 5 ms, when another thread runs) costs little of a read.
    static constexpr std::chrono::milliseconds check_interval{50};

    bool main_thread_;
    read_watch* before_;
    std::chrono::steady_clock::time_point next_check_ = std::chrono::steady_clock::now() + check_interval;
    std::optional<py::error_already_set> raised_;
};

// A path as the C library takes it: one with a NUL in it would be read
// only up to the NUL, another file than the one named.
void refuse_nul(const std::string& path)
{
    if (path.find('\0') != std::string::npos) {
        throw py::value_error("embedded null byte");
    }
}

py::tuple check_path(const std::string& path, bool capture, std::uint64_t bit_rate,
                     const std::vector<std::string>& require, const option_values& soak)
{
    refuse_nul(path);
    const check_arguments chosen = soak_arguments(soak);
    const check_options options = check_options_of(capture, bit_rate, require, chosen);
    const soak_rules rules = soak_rules_of(chosen);
    python_signals signals;
    report_texts texts;
    {
        const py::gil_scoped_release released;
        file_source source;
        const std::string failure = source.open(path);
        check_result result = !failure.empty() ? unreadable(failure)
                              : rules.any()    ? check_source(source, tone(), options, nullptr, &rules)
                                               : check_stream(source, tone(), options);
        texts = texts_of(path, std::move(result), nullptr);
    }
    signals.raise_any();
    return outcome(texts);
}

py::tuple check_buffer(const py::object& buffer, const std::string& name, bool capture, std::uint64_t bit_rate,
                       const std::vector<std::string>& require, const option_values& soak)
{
    const check_arguments chosen = soak_arguments(soak);
    const check_options options = check_options_of(capture, bit_rate, require, chosen);
    const soak_rules rules = soak_rules_of(chosen);
    if (rules.duration) {
        throw py::value_error("duration goes with a path, a stream read as it comes; a buffer is checked whole");
    }
    const held_bytes held(buffer);
    py::gil_scoped_release released;
    if (rules.any()) {
        ruled_stream stream(tone(), options, rules);
        stream.feed(held.bytes().data(), held.bytes().size());
        return outcome(name, stream.result(), nullptr);
    }
    memory_source source(held.bytes());
    return outcome(name, check_stream(source, tone(), options), nullptr);
}

check_options measure_check_options(const python_measure& request)
{
    check_options options;
    options.measure = measure_options_of(request.request());
    return options;
}

// As the program refuses it: a limit in Hz on samples without a rate of
// their own (raw bytes or a raw file) needs one given.
void refuse_hz_without_rate(const measure_request& request, const std::string* path)
{
    if (const field_limit* limit = limit_needing_rate(request, path)) {
        throw py::value_error("the limit on " + limit->figure + " needs rate= (a raw recording has no rate of its own)");
    }
}

// A path as the program's --measure reads it: a raw file in the format
// given, a SigMF recording, or a SigMF archive (its first recording). A
// recording measured in parts (its channels, its segments) or a collection
// gives a list of every result, in the program's order; else the one. The
// request is a copy, taken with the GIL: another thread may change the
// Python object meanwhile.
py::object measure_path(const std::string& path, python_measure request)
{
    refuse_nul(path);
    const measure_request& asked = request.request();
    refuse_hz_without_rate(asked, &path);
    if (request.chosen.export_name) {
        if (const std::string over = export_over_source(*request.chosen.export_name, path); !over.empty()) {
            throw py::value_error("the export would overwrite the recording it measures: '" + over + "'");
        }
    }
    python_signals signals;
    std::vector<report_texts> texts;
    {
        const py::gil_scoped_release released;
        std::vector<std::pair<std::string, check_result>> results;
        std::optional<std::string> first_recording;  // of an archive: the first recording's results alone
        measure_named(path, tone(), asked, [&](const std::string& name, const check_result& result) {
            const std::string recording = name.substr(0, name.find('['));
            if (!first_recording || path.ends_with(sigmf_collection_suffix)) {
                first_recording = recording;
            }
            if (recording == *first_recording) {
                results.emplace_back(name, result);
            }
        });
        for (auto& [name, result] : results) {
            texts.push_back(texts_of(name, std::move(result), &request));
        }
    }
    signals.raise_any();
    if (texts.empty()) {
        throw std::logic_error("no recording was reported for '" + path + "'");
    }
    if (texts.size() == 1) {
        return outcome(texts[0]);
    }
    py::list all;
    for (const report_texts& t : texts) {
        all.append(outcome(t));
    }
    return all;
}

py::tuple measure_buffer(const py::object& buffer, const std::string& name, python_measure request)
{
    const check_options options = measure_check_options(request);
    refuse_hz_without_rate(request.request(), nullptr);
    const held_bytes held(buffer);
    py::gil_scoped_release released;
    memory_source source(held.bytes());
    return outcome(name, check_stream(source, tone(), options), &request);
}

// A stream fed block by block from Python: a live capture checked or
// measured. Threads may share it: each call waits for the stream's lock
// (shared_stream) with the GIL let go, and holds the lock across its work.
class live_stream {
public:
    live_stream(std::string name, const check_options& options, std::optional<python_measure> request,
                const soak_rules& rules = {})
        : name_(std::move(name)), request_(std::move(request)), stream_(tone(), options, rules)
    {
    }

    void feed(const py::object& block)
    {
        const held_bytes held(block);
        const py::gil_scoped_release released;
        stream_.feed(held.bytes());
    }
    std::uint64_t length() const
    {
        const py::gil_scoped_release released;
        return stream_.length();
    }
    std::optional<std::string> ended() const
    {
        const std::optional<stream_end> end = stream_.ended();
        return end ? std::optional<std::string>(stream_end_id(*end)) : std::nullopt;
    }
    std::string running()
    {
        const py::gil_scoped_release released;
        return json_running(name_, stream_.running());
    }
    py::tuple result() const
    {
        const py::gil_scoped_release released;
        return outcome(name_, stream_.result(), request_ ? &*request_ : nullptr);
    }

private:
    const std::string name_;
    const std::optional<python_measure> request_;
    shared_stream stream_;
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
    std::string bytes(static_cast<std::size_t>(count) * iq_group_size, '\0');
    {
        py::gil_scoped_release released;
        copy_iq_tone_groups(tone(), static_cast<std::size_t>(first % iq_tone_group_count),
                            static_cast<std::size_t>(count), reinterpret_cast<std::uint8_t*>(bytes.data()));
    }
    return py::bytes(bytes);
}

}  // namespace

}  // namespace qmt3642

using namespace qmt3642;

PYBIND11_MODULE(_core, module)
{
    module.doc() = "The checker's library; use the package qmt3642, which wraps it.";
    // A level of kernels that the processor lacks (QMT3642_KERNELS) is
    // refused here, so that the import fails with its one line.
    kernel_level_in_force();
    py::class_<python_measure>(module, "MeasureRequest")
        .def(py::init<>())
        .def("take", &python_measure::take)
        .def("ask_histogram",
             [](python_measure& m) {
                 m.chosen.request.histogram.emplace(m.chosen.request.histogram.value_or(histogram_request{}));
             })
        .def_property(
            "format",
            [](const python_measure& m) -> std::optional<std::string> {
                if (!m.chosen.request.format) {
                    return std::nullopt;
                }
                return std::string(format_info(*m.chosen.request.format).name);
            },
            [](python_measure& m, const std::optional<std::string>& name) {
                m.chosen.request.format.reset();
                if (name) {
                    m.take("--format", *name);
                }
            })
        .def_property(
            "verify", [](const python_measure& m) { return m.chosen.request.verify; },
            [](python_measure& m, bool verify) { m.chosen.request.verify = verify; })
        .def_readwrite("spectrum", &python_measure::spectrum)
        .def_property(
            "fold_harmonics", [](const python_measure& m) { return m.chosen.request.fold_harmonics; },
            [](python_measure& m, bool fold) { m.chosen.request.fold_harmonics = fold; });
    module.def("check_path", &check_path);
    module.def("check_buffer", &check_buffer);
    module.def("measure_path", &measure_path);
    module.def("measure_buffer", &measure_buffer);
    // A value of --bit-rate, read by its row: the bits a second, or
    // ValueError in the program's words.
    module.def("bit_rate", [](const std::string& value) {
        check_arguments chosen;
        const std::string problem = take_option_value("--bit-rate", value, chosen);
        if (!problem.empty()) {
            throw py::value_error(problem);
        }
        return chosen.bit_rate;
    });
    module.def("check_stream", [](const std::string& name, bool capture, std::uint64_t bit_rate,
                                  const std::vector<std::string>& require, const option_values& soak) {
        const check_arguments chosen = soak_arguments(soak);
        const soak_rules rules = soak_rules_of(chosen);
        if (rules.duration) {
            throw py::value_error("a Checker is fed by its caller, who times it: duration goes with check() of a path");
        }
        return std::make_unique<live_stream>(name, check_options_of(capture, bit_rate, require, chosen), std::nullopt,
                                             rules);
    });
    module.def("measure_stream", [](const std::string& name, const python_measure& request) {
        const check_options options = measure_check_options(request);
        refuse_hz_without_rate(request.request(), nullptr);
        return std::make_unique<live_stream>(name, options, request);
    });
    py::class_<live_stream>(module, "Stream")
        .def("feed", &live_stream::feed)
        .def("length", &live_stream::length)
        .def("running", &live_stream::running)
        .def("ended", &live_stream::ended)
        .def("result", &live_stream::result);
    module.def("prbs11_file", &prbs11_file_bytes);
    module.def("tone_groups", &tone_group_bytes);
    module.attr("tone_group_count") = iq_tone_group_count;
    module.attr("report_version") = report_version;
    // The table of sample formats (sample_format.h), one dict a format, in
    // its order: the package maps NumPy arrays to formats from it.
    py::list formats;
    for (const sample_format_info& info : sample_formats) {
        py::dict row;
        row["name"] = info.name;
        row["sigmf_datatype"] = info.sigmf_datatype != nullptr ? py::object(py::str(info.sigmf_datatype)) : py::none();
        row["numpy_dtype"] = info.numpy_dtype != nullptr ? py::object(py::str(info.numpy_dtype)) : py::none();
        row["sample_bytes"] = info.sample_bytes;
        row["byte_order"] = info.byte_order == sample_byte_order::little ? py::object(py::str("little"))
                            : info.byte_order == sample_byte_order::big  ? py::object(py::str("big"))
                                                                         : py::none();
        row["complex"] = info.complex;
        row["full_scale"] = info.full_scale;
        formats.append(row);
    }
    module.attr("sample_formats") = formats;
    module.attr("default_sample_format") = format_info(default_sample_format).name;
}
