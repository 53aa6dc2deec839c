// test_file_check's options, from one table: each option's name, the name of
// its value, its help text and the modes it applies to (checking files and
// captures, or measuring a tone with --measure). The parser, --help and the
// usage errors are all drawn from it. Every option that takes a value takes
// it as "--name VALUE" or "--name=VALUE"; numbers are read strictly
// (number_text.h).
#pragma once

#include "check/core/check_result.h"
#include "check/measure/measure_figures.h"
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
    json, capture, plot, measure, format, rate, require, skip, samples, bit_rate, every, list_fields, help, version,
};

struct option_spec {
    option_id id;
    const char* name;        // "--format"
    const char* short_name;  // "-h", or nullptr
    const char* value_name;  // "F", or nullptr for an option without a value
    const char* help;        // lines, each ended by '\n'
    unsigned modes;          // option_mode bits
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
    bool measure = false;
    std::optional<sample_format> format;
    std::optional<double> rate;
    std::vector<field_limit> limits;   // on a capture's fields, or with --measure the measurement's
    std::uint64_t skip = 0;                // samples left out at the start
    std::optional<std::uint64_t> samples;  // samples measured; nothing: to the end
    std::string error;                     // a usage error, or empty
};

// Reads the arguments after the program's name.
check_arguments parse_check_arguments(std::span<const std::string_view> arguments);

// The --help text.
std::string check_help();

// The --list-fields text: every field a limit may name in `mode`, one a
// line, with its unit.
std::string check_field_list(option_mode mode);

}  // namespace qmt3642
