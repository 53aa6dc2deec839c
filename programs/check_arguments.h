// test_file_check's options, from one table: each option's name, the name of
// its value, its help text, the modes it applies to (checking files and
// captures, or measuring a tone with --measure), and for an option with a
// value its reader and bounds. The parser, --help and the usage errors are
// all drawn from it, and the Python module reads its keywords through the
// same rows (take_option_value). Every option that takes a value takes
// it as "--name VALUE" or "--name=VALUE"; numbers are read strictly
// (number_text.h).
#pragma once

#include "check/result/check_result.h"
#include "check/measure/measure_figures.h"
#include "check/measure/measure_request.h"
#include "check/measure/sample_format.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qmt3642 {

// The modes an option applies to: the check's (check_result.h), without
// --measure or with it.
using option_mode = check_mode;

enum class option_id {
    json, capture, plot, measure, format, rate, require, skip, samples, channel, bit_rate, every, list_fields, help,
    version, pattern, polarity, full_scale, fold_harmonics, export_samples, histogram, converter_bits, dnl_resolution,
    tones, window, kaiser_beta, bins, harmonics, record, record_start, averages, tone_hz, band, thd_noise_removed,
    confidence, duration, stop_after_bits, until, log, no_verify, threads,
};

struct check_arguments;
struct option_spec;

// Takes an option's value into the arguments; a usage error, or empty.
using option_reader = std::string (*)(const option_spec& option, std::string_view value, check_arguments& chosen);

struct option_spec {
    option_id id;
    const char* name;        // "--format"
    const char* short_name;  // "-h", or nullptr
    const char* value_name;  // "F", or nullptr for an option without a value
    const char* help;        // lines, each ended by '\n'
    unsigned modes;          // option_mode bits
    option_reader read = nullptr;  // an option with a value: its reader
    // A number's bounds, and the usage error for a value that is no such
    // number (a value past `most` is told so, with `unit`).
    double least = 0;
    double most = 0;
    const char* unit = nullptr;
    const char* wrong = nullptr;
};

std::span<const option_spec> check_option_table();
const option_spec& check_option(option_id id);

// What the command line asks for.
struct check_arguments {
    bool help = false;
    bool version = false;
    bool list_fields = false;  // print the fields a limit may name, in the mode asked for
    std::vector<std::string> files;  // binary_file.bin when none is named
    bool json = false;
    bool capture = false;
    std::optional<std::string> plot;
    std::uint64_t bit_rate = 0;  // 0: none
    double every = 0;            // seconds between running lines; 0: none
    prbs_expectation expected;   // --pattern and --polarity
    // A soak test's confidence (per cent), stop rules and log.
    double confidence = 95;
    std::optional<double> duration;              // --duration SECONDS
    std::optional<std::uint64_t> stop_after_bits;  // --stop-after-bits N
    std::optional<field_limit> until;            // --until LIMIT, also among request.limits
    std::optional<std::string> log;              // --log FILE
    bool measure = false;
    // --format, --rate, --require, --skip and --samples (and --plot's one
    // recording), as the recordings' reader takes them; --require's limits
    // are on a capture's fields, or with --measure the measurement's.
    measure_request request;
    // --export NAME: the samples measured written as NAME.sigmf-meta and NAME.sigmf-data.
    std::optional<std::string> export_name;
    std::string error;  // a usage error, or empty
};

// Reads the arguments after the program's name.
check_arguments parse_check_arguments(std::span<const std::string_view> arguments);

// The first limit of `request` on a figure in Hz when no rate is given and
// the samples of `file` (nullptr: a buffer) carry none of their own (not a
// SigMF recording): a usage error, for the program and the Python module.
const field_limit* limit_needing_rate(const measure_request& request, const std::string* file);

// Takes `value` for the option named `name` ("--skip") into `chosen`, by its
// row's reader, as the command line would; a usage error, or empty. The
// Python module reads its keywords so.
std::string take_option_value(std::string_view name, std::string_view value, check_arguments& chosen);

// The file of the export NAME (NAME.sigmf-meta or NAME.sigmf-data) that is
// `file` itself or, for a SigMF recording, the other file of its pair; empty
// when neither is: an export is never written over what it measures.
std::string export_over_source(const std::string& export_name, const std::string& file);

// The --help text.
std::string check_help();

// The --list-fields text: every field a limit may name in `mode`, one a
// line, with its unit.
std::string check_field_list(option_mode mode);

}  // namespace qmt3642
