// test_file_check [OPTIONS] [FILE...]: says whether each file is exactly one
// of the test files the generators write, or else a PRBS or tone capture
// and how many of its bits are wrong, in text lines or as JSON Lines; with
// --measure, the figures of the tone in an I/Q capture.
#include "programs/check_arguments.h"
#include "check_io/check_io.h"
#include "check/file_check.h"
#include "check/kernels_chosen.h"
#include "tone/iq_tone.h"
#include "check/report/report.h"
#include "kernels/kernel_dispatch.h"
#include "run/recording.h"
#include "run/run.h"
#include "run/sample_export.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qmt3642 {

namespace {

constexpr const char* version = "test_file_check 1.0.0";
constexpr int status_usage = 2;
constexpr int status_write_error = 2;

using options = check_arguments;

int usage_error(const std::string& message)
{
    std::fprintf(stderr, "test_file_check: %s\nTry 'test_file_check --help'.\n", message.c_str());
    return status_usage;
}

// The soak test's rules asked for, if any.
std::optional<soak_rules> soak_of(const options& chosen)
{
    soak_rules rules;
    if (chosen.duration) {
        rules.duration = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(*chosen.duration));
    }
    rules.bits = chosen.stop_after_bits;
    rules.until = chosen.until;
    rules.confidence = chosen.confidence;
    if (!rules.any() && !chosen.log) {
        return std::nullopt;
    }
    return rules;
}

// The soak's log (--log), opened before any stream is read.
soak_log the_log;

// A line for the log; once it fails, said on standard error, once.
void log_line(const std::string& line)
{
    if (the_log.is_open() && !the_log.write(line)) {
        std::fprintf(stderr, "test_file_check: the log %s failed: %s; the run goes on without it\n",
                     quoted_text(the_log.path()).c_str(), the_log.error().c_str());
    }
}

// Parses the arguments; returns -1 to go on, or the exit status.
int parse(int argc, char** argv, options& chosen)
{
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    chosen = parse_check_arguments(arguments);
    if (!chosen.error.empty()) {
        return usage_error(chosen.error);
    }
    if (chosen.help) {
        std::fputs(check_help().c_str(), stdout);
        return 0;
    }
    if (chosen.version) {
        std::puts(version);
        std::puts(kernels_chosen().c_str());
        return 0;
    }
    if (chosen.list_fields) {
        std::fputs(check_field_list(chosen.measure ? mode_measure : mode_check).c_str(), stdout);
        return 0;
    }
    if (chosen.every > 0 || soak_of(chosen)) {
        chosen.capture = true;  // a soak test reads a capture
    }
    std::error_code ignored;
    if (chosen.plot && std::filesystem::equivalent(*chosen.plot, chosen.files.front(), ignored)) {
        return usage_error("the plot would overwrite the file it checks: " + quoted_text(*chosen.plot));
    }
    if (chosen.log) {
        for (const std::string& file : chosen.files) {
            if (std::filesystem::equivalent(*chosen.log, file, ignored)) {
                return usage_error("the log would write into the file it checks: " + quoted_text(*chosen.log));
            }
        }
    }
    if (chosen.export_name) {
        if (const std::string over = export_over_source(*chosen.export_name, chosen.files.front()); !over.empty()) {
            return usage_error("the export would overwrite the recording it measures: " + quoted_text(over));
        }
    }
    return -1;
}

// Writes to standard output at once, so that a script reading the lines
// as they come sees each when it is ready. Should the write fail (a full
// disk, a closed pipe), that is said on standard error, and the run ends,
// as nothing it finds can be told.
void emit(const std::string& text)
{
    if (const int error = write_output(text); error != 0) {
        std::fprintf(stderr, "test_file_check: write error: %s\n", std::strerror(error));
        std::exit(status_write_error);
    }
}

void print(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines) {
        text += line + "\n";
    }
    emit(text);
}

// A running line every `every` seconds while the stream is read, on time
// whether bytes come or not; no progress at all without --every.
std::optional<running_lines> running_lines_of(const options& chosen, const std::string& name)
{
    if (chosen.every <= 0) {
        return std::nullopt;
    }
    const auto interval =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(chosen.every));
    const bool json = chosen.json;
    return running_lines{interval, [=](const running_figures& running) {
                             const std::string as_json = json_running(name, running);
                             log_line(as_json);
                             emit((json ? as_json : running_line(name, running)) + "\n");
                         }};
}

check_result check_one(const std::string& name, const tone_context& tone, const options& chosen)
{
    file_source source;
    const std::string failure = source.open(name);
    check_options check;
    check.capture_only = chosen.capture;
    check.bit_rate = chosen.bit_rate;
    check.expected = chosen.expected;
    check.columns = chosen.plot.has_value();
    check.limits = chosen.request.limits;
    check.confidence = chosen.confidence;
    const auto every = running_lines_of(chosen, name);
    const auto rules = soak_of(chosen);
    return failure.empty() ? check_source(source, tone, check, every ? &*every : nullptr, rules ? &*rules : nullptr)
                           : unreadable(failure);
}

}  // namespace

}  // namespace qmt3642

using namespace qmt3642;

int main(int argc, char** argv)
{
    // Before any file is opened: a descriptor 0, 1 or 2 closed by the
    // caller stays unusable, and no file of the run is taken for it.
    if (const int error = keep_standard_descriptors(); error != 0) {
        std::fprintf(stderr, "test_file_check: cannot open /dev/null: %s\n", std::strerror(error));
        return status_write_error;
    }
    // A level of kernels that the processor lacks is refused before anything runs.
    try {
        kernel_level_in_force();
    } catch (const kernel_level_refused& refused) {
        std::fprintf(stderr, "test_file_check: %s\n", refused.what());
        return status_usage;
    }
    options chosen;
    if (const int status = parse(argc, argv, chosen); status >= 0) {
        return status;
    }
    // A log that cannot be written is refused before any stream is read.
    if (chosen.log) {
        if (const std::string failure = the_log.open(*chosen.log); !failure.empty()) {
            std::fprintf(stderr, "test_file_check: cannot write the log %s: %s\n", quoted_text(*chosen.log).c_str(),
                         failure.c_str());
            return status_usage;
        }
    }
    // A soak test stopped by hand still gets its report.
    end_streams_on_signals();
    const tone_context tone = make_tone_context(iq_tone_pi());
    int status = 0;
    // --export: the samples measured go to the export as they are read.
    std::optional<sample_export> exporter;
    if (chosen.export_name) {
        exporter.emplace(*chosen.export_name);
        chosen.request.samples_measured = exporter->sink();
    }
    const auto report = [&](const std::string& name, const check_result& checked) {
        check_result result = checked;
        if (the_log.is_open()) {
            log_line(json_report(name, result));
        }
        if (!the_log.error().empty()) {
            result.log_error = the_log.error();  // said in the report, and the status is 2
        }
        std::optional<plot_outcome> exported;
        if (exporter) {
            exported = exporter->finish(result);
        }
        std::optional<plot_outcome> drawn;
        if (chosen.plot && result.verdict != check_verdict::unreadable &&
            result.verdict != check_verdict::not_checked) {
            const result_picture_svg picture = result_picture(result);
            drawn = write_picture(*chosen.plot, picture.svg, picture.not_drawn);
        }
        status = std::max(status, exit_status(result, drawn ? &*drawn : nullptr));
        if (exported) {
            status = std::max(status, exit_status(result, &*exported));
        }
        if (chosen.json) {
            emit(json_report(name, result, drawn ? &*drawn : nullptr, exported ? &*exported : nullptr) + "\n");
        } else {
            print(report_lines(name, result));
            if (drawn) {
                print({plot_line(name, *drawn)});
            }
            if (exported) {
                print({export_line(name, *exported)});
            }
            if (!result.log_error.empty()) {
                print({display_name(name) + ": the log " + display_name(the_log.path()) + " failed: " +
                       one_line(result.log_error)});
            }
        }
    };
    for (const auto& name : chosen.files) {
        // Stopped by hand: the rest are not read, but each gets its line.
        if (streams_stopped()) {
            report(name, not_checked());
        } else if (!chosen.measure) {
            report(name, check_one(name, tone, chosen));
        } else if (measure_named(name, tone, chosen.request, report) == measure_outcome::several_recordings) {
            return usage_error(std::string(chosen.plot ? "--plot" : "--export") + " takes one recording; " +
                               display_name(name) + " holds several");
        }
    }
    return status;
}
