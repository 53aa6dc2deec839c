#include "programs/check_arguments.h"

#include "check/analyses.h"
#include "check/core/count_text.h"
#include "check/core/display_text.h"
#include "check/measure/sigmf.h"
#include "check/core/number_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qmt3642 {

namespace {

constexpr std::string_view standard_input = "-";
constexpr std::string_view default_file = "binary_file.bin";
constexpr std::string_view plot_suffix = ".svg";
constexpr std::string_view sigmf_archive_suffix = ".sigmf";
constexpr double max_bit_rate = 1e15;  // a double still counts its bits exactly
constexpr double min_every_seconds = 0.001;  // a running line a millisecond at most
constexpr double max_every_seconds = 1e6;
constexpr double max_count = 0x1p53;  // whole numbers a double holds
constexpr std::size_t help_column = 19;
constexpr std::size_t help_width = 80;
constexpr std::string_view synopsis_indent = "           ";

// The --format row's help: the formats named from their table
// (sample_format.h), the default first, wrapped to the help's width. It is
// made at compile time so that the option table stays constant data.
struct format_help_text {
    std::array<char, 512> text{};
    std::size_t size = 0;

    constexpr void add(std::string_view part)
    {
        for (const char c : part) {
            text[size++] = c;
        }
    }
};

constexpr format_help_text make_format_help()
{
    format_help_text help;
    help.add("the samples' format: ");
    help.add(format_info(default_sample_format).name);
    help.add(" (the tone file's groups, the default)");
    for (const sample_format_info& info : sample_formats) {
        if (info.format != default_sample_format) {
            help.add(", ");
            help.add(info.name);
        }
    }
    help.add("; a SigMF");
    // Greedy wrapping: a space becomes a line end where the next word would
    // pass the width.
    std::size_t line_start = 0, last_space = 0;
    for (std::size_t k = 0; k < help.size; ++k) {
        if (help.text[k] == ' ') {
            last_space = k;
        } else if (k - line_start >= help_width - help_column && last_space > line_start) {
            help.text[last_space] = '\n';
            line_start = last_space + 1;
        }
    }
    help.add("\n"
             "recording (NAME.sigmf-meta or NAME.sigmf-data) names its own,\n"
             "and so does each recording of a SigMF archive (NAME.sigmf,\n"
             "or standard input that starts with a tar header)\n");
    help.text[help.size] = '\0';
    return help;
}

constexpr format_help_text format_help = make_format_help();

// The readers of the options' values (below the table).
std::string read_plot(const option_spec& option, std::string_view value, check_arguments& chosen);
std::string read_bit_rate(const option_spec& option, std::string_view value, check_arguments& chosen);
std::string read_every(const option_spec& option, std::string_view value, check_arguments& chosen);
std::string read_format(const option_spec& option, std::string_view value, check_arguments& chosen);
std::string read_rate(const option_spec& option, std::string_view value, check_arguments& chosen);
std::string read_full_scale(const option_spec& option, std::string_view value, check_arguments& chosen);
std::string read_limit(const option_spec& option, std::string_view value, check_arguments& chosen);
std::string read_skip(const option_spec& option, std::string_view value, check_arguments& chosen);
std::string read_samples(const option_spec& option, std::string_view value, check_arguments& chosen);

const std::array<option_spec, 16> table{{
    {option_id::json, "--json", nullptr, nullptr,
     "one JSON object per FILE, one a line, instead of the text\n", mode_any},
    {option_id::capture, "--capture", nullptr, nullptr,
     "every FILE is a read-back from the device: no exact-file\n"
     "verdict applies, a file's prefix is a clean capture\n",
     mode_check},
    {option_id::plot, "--plot", nullptr, "FILE.svg",
     "draw the I and Q levels and the constellation of a tone\n"
     "file, the errors along a PRBS or tone capture, or with\n"
     "--measure the spectrum and the constellation (only one\n"
     "FILE may be checked)\n",
     mode_any, read_plot},
    {option_id::bit_rate, "--bit-rate", nullptr, "HZ",
     "the link's bits a second: a capture's report adds the\n"
     "ITU-T G.821 errored and error-free seconds\n",
     mode_check, read_bit_rate, 1, max_bit_rate, "bits a second",
     "--bit-rate needs a whole number of bits a second, such as 155520000 or 1e9"},
    {option_id::every, "--every", nullptr, "SECONDS",
     "a soak test: every FILE is a capture (as with --capture),\n"
     "and a running line comes at that interval (0.001 or\n"
     "more), on time even while no bytes come\n",
     mode_check, read_every, min_every_seconds, max_every_seconds, "seconds",
     "--every needs a number of seconds from 0.001, such as 60 or 0.5"},
    {option_id::measure, "--measure", nullptr, nullptr,
     "measure the strongest tone of each FILE, an I/Q capture:\n"
     "frequency, amplitude, phase, SINAD, ENOB (four-parameter\n"
     "fit); DC, gain imbalance, skew, image rejection (fits of I\n"
     "and Q); SNR, THD, SFDR, noise density (spectrum)\n",
     mode_measure},
    {option_id::format, "--format", nullptr, "F",
     format_help.text.data(), mode_measure, read_format},
    {option_id::rate, "--rate", nullptr, "HZ", "the sample rate, for figures in Hz\n", mode_measure, read_rate},
    {option_id::full_scale, "--full-scale", nullptr, "X",
     "the value of full scale in the format's units, for a\n"
     "recorder that scales otherwise (a 12-bit converter in\n"
     "ci16_le: 2048); else the format's own\n",
     mode_measure, read_full_scale},
    {option_id::no_verify, "--no-verify", nullptr, nullptr,
     "measure a SigMF recording without checking its data file\n"
     "against its core:sha512\n",
     mode_measure},
    {option_id::require, "--require", nullptr, "LIMIT",
     "NAME>=VALUE, NAME<=VALUE, NAME>VALUE, NAME<VALUE or\n"
     "NAME==VALUE, NAME a numeric JSON field such as errors or\n"
     "bit_error_ratio (a capture: the stream is judged as one,\n"
     "as with --capture) or sinad_db (--measure); repeatable\n",
     mode_any, read_limit},
    {option_id::skip, "--skip", nullptr, "SAMPLES",
     "leave out the first SAMPLES samples (of a SigMF recording,\n"
     "counted from the data file's first sample)\n",
     mode_measure, read_skip, 0, max_count, "samples", "--skip needs a whole number of samples, such as 10000"},
    {option_id::samples, "--samples", nullptr, "N", "measure N samples (after --skip) and no more\n", mode_measure,
     read_samples, 1, max_count, "samples", "--samples needs a whole number of samples, at least 1, such as 1048576"},
    {option_id::list_fields, "--list-fields", nullptr, nullptr,
     "list the fields --require may name, with their units (with\n"
     "--measure, the measurement's), and exit\n",
     mode_any},
    {option_id::help, "--help", "-h", nullptr, "show this help and exit\n", mode_any},
    {option_id::version, "--version", "-V", nullptr, "show the version and exit\n", mode_any},
}};

constexpr const char* help_head =
    "Check each FILE (binary_file.bin when none is named): is it exactly one of\n"
    "the files prbs11_gen, prbs11_pairswap_gen and iq_tone_gen write, and if\n"
    "not, how does it differ? A file that is none of them is searched for a\n"
    "PRBS pattern (PRBS7 to PRBS31, as ITU-T O.150 and serial links define them,\n"
    "and prbs11_gen's), or one reversed in time, at any bit offset, in any common\n"
    "bit and byte order, inverted or not, and for the tone of iq_tone_gen, from\n"
    "any group and bit of the file, and its bit errors are counted.\n"
    "\n"
    "A FILE of '-' is standard input (a file named '-' is given as './-').\n"
    "SIGINT or SIGTERM (Ctrl+C) ends the stream being read, and its report is\n"
    "on what came, marked as stopped by hand; the FILEs after it are not\n"
    "checked. A second one ends the run at once.\n"
    "\n"
    "Options:\n";

constexpr const char* help_tail =
    "  --               the names after it are files, even if they start with '-'\n"
    "\n"
    "0 dBFS is a complex tone whose peak reaches full scale on I and on Q.\n"
    "Gain imbalance is 20 log10 of Q's amplitude over I's; quadrature skew is\n"
    "the angle by which Q leads its ideal quarter cycle from I (Q = g sin(theta\n"
    "+ skew) for I = cos(theta), theta the tone's own phase).\n"
    "\n"
    "Exit status: 0 every file is exact, or a capture without errors; 1 a file\n"
    "was recognised but differs or has errors, a capture has re-locks or is of a\n"
    "pattern reversed in time, or a tone came through faulty wiring; 2 a file\n"
    "cannot be read, is not recognised or is too short to judge, or the usage is\n"
    "wrong. With limits on a capture's fields (--require), a capture's status is\n"
    "0 when every limit is met, else 1 (a reversed pattern or faulty wiring: 1).\n"
    "With --measure: 0 measured and within every limit; 1 a limit not met; 2 a\n"
    "file cannot be read or holds no tone to measure, bad metadata, or bad\n"
    "usage.\n";

std::string spelled(const option_spec& option)
{
    std::string text = option.name;
    if (option.value_name != nullptr) {
        text += ' ';
        text += option.value_name;
    }
    return text;
}

// The synopsis of `mode` (--help and --version aside), its lines within
// help_width.
std::string synopsis(option_mode mode)
{
    std::vector<std::string> words{"       test_file_check"};
    if (mode == mode_measure) {
        words.emplace_back("--measure");
    }
    for (const option_spec& option : table) {
        if ((option.modes & mode) == 0 || option.id == option_id::measure || option.id == option_id::help ||
            option.id == option_id::version || option.id == option_id::list_fields) {
            continue;
        }
        std::string word = "[";
        word += spelled(option);
        word += option.id == option_id::require ? "]..." : "]";
        words.push_back(word);
    }
    words.emplace_back(mode == mode_measure ? "FILE..." : "[FILE...]");
    std::string text, line;
    for (const std::string& word : words) {
        if (!line.empty() && line.size() + 1 + word.size() > help_width) {
            text += line + "\n";
            line = synopsis_indent;
        } else if (!line.empty()) {
            line += ' ';
        }
        line += word;
    }
    return text + line + "\n";
}

// The text of a value, as "--name VALUE" or "--name=VALUE"; nothing when
// argument n is not this option.
struct option_value {
    bool matched = false;
    std::optional<std::string_view> value;  // nothing: the value is missing
};

option_value value_of(const option_spec& option, std::span<const std::string_view> arguments, std::size_t& n)
{
    const std::string_view argument = arguments[n];
    const std::string_view name = option.name;
    if (argument == name) {
        if (n + 1 == arguments.size()) {
            return {true, std::nullopt};
        }
        return {true, arguments[++n]};
    }
    if (argument.size() > name.size() && argument.starts_with(name) && argument[name.size()] == '=') {
        return {true, argument.substr(name.size() + 1)};
    }
    return {};
}

// A whole number written in an option, read exactly: decimal as
// number_from_text takes it (1000, 1e3, 2.5e3, 1000.0), its value worked out
// from its digits rather than through a double, which holds no more than
// 2^53 exactly. Nothing when the text is no number or not a whole one; the
// value, or that it is too big, otherwise.
struct whole_text {
    std::optional<std::uint64_t> value;
    bool too_big = false;
};

whole_text whole_number_of(std::string_view text)
{
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at++] == '-';
    }
    std::string digits;  // of the mantissa, the point left out
    std::int64_t exponent = 0;
    bool any_digit = false;
    for (; at < text.size() && digit(text[at]); ++at) {
        digits += text[at];
        any_digit = true;
    }
    if (at < text.size() && text[at] == '.') {
        for (++at; at < text.size() && digit(text[at]); ++at) {
            digits += text[at];
            --exponent;
            any_digit = true;
        }
    }
    if (!any_digit) {
        return {};
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        bool exponent_negative = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            exponent_negative = text[at++] == '-';
        }
        if (at == text.size()) {
            return {};
        }
        std::int64_t written = 0;
        for (; at < text.size() && digit(text[at]); ++at) {
            written = std::min<std::int64_t>(written * 10 + (text[at] - '0'), 1'000'000'000);
        }
        exponent += exponent_negative ? -written : written;
    }
    if (at != text.size()) {
        return {};
    }
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) {
        return {0};  // zero, however written ("-0" too)
    }
    digits.erase(0, first);
    const std::size_t last = digits.find_last_not_of('0');
    exponent += static_cast<std::int64_t>(digits.size() - last - 1);
    digits.erase(last + 1);
    if (exponent < 0 || negative) {
        return {};  // a fraction, or below 0
    }
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char c : digits) {
        const auto d = static_cast<std::uint64_t>(c - '0');
        if (value > (most - d) / 10) {
            return {std::nullopt, true};
        }
        value = value * 10 + d;
    }
    for (std::int64_t k = 0; k < exponent; ++k) {
        if (value > most / 10) {
            return {std::nullopt, true};
        }
        value *= 10;
    }
    return {value};
}

// The value of a whole-number option from its row's `least` to `most`;
// else the usage error: the row's `wrong` for a text that is no whole number
// or is below `least`, or that it is more than `most` (in `unit`).
std::string take_whole(std::string_view text, const option_spec& option, std::uint64_t& to)
{
    const auto least = static_cast<std::uint64_t>(option.least), most = static_cast<std::uint64_t>(option.most);
    const whole_text read = whole_number_of(text);
    if (read.value && *read.value >= least && *read.value <= most) {
        to = *read.value;
        return {};
    }
    if (read.too_big || (read.value && *read.value > most)) {
        return std::string(option.name) + " is at most " + with_commas(most) + " " + option.unit + ": " +
               quoted_text(std::string(text));
    }
    return option.wrong;
}

std::string read_plot(const option_spec&, std::string_view value, check_arguments& chosen)
{
    chosen.plot = std::string(value);
    return {};
}

std::string read_bit_rate(const option_spec& option, std::string_view value, check_arguments& chosen)
{
    return take_whole(value, option, chosen.bit_rate);
}

std::string read_every(const option_spec& option, std::string_view value, check_arguments& chosen)
{
    if (const auto seconds = number_from_text(value); seconds && *seconds >= option.least && *seconds <= option.most) {
        chosen.every = *seconds;
        return {};
    }
    return option.wrong;
}

std::string read_format(const option_spec&, std::string_view value, check_arguments& chosen)
{
    if ((chosen.request.format = sample_format_named(value))) {
        return {};
    }
    return "unknown format " + quoted_text(std::string(value)) + " (" + sample_format_names() + ")";
}

std::string read_rate(const option_spec&, std::string_view value, check_arguments& chosen)
{
    if (const auto rate = number_from_text(value); rate && *rate > 0) {
        chosen.request.rate_hz = *rate;
        return {};
    }
    return "the rate is not a positive number of hertz: " + quoted_text(std::string(value));
}

std::string read_full_scale(const option_spec&, std::string_view value, check_arguments& chosen)
{
    if (const auto full_scale = number_from_text(value); full_scale && *full_scale > 0 && std::isfinite(*full_scale)) {
        chosen.request.full_scale = *full_scale;
        return {};
    }
    return "the full scale is not a positive number: " + quoted_text(std::string(value));
}

std::string read_limit(const option_spec&, std::string_view value, check_arguments& chosen)
{
    std::string problem;
    if (const auto limit = parse_field_limit(value, problem)) {
        chosen.request.limits.push_back(*limit);
    }
    return problem;
}

std::string read_skip(const option_spec& option, std::string_view value, check_arguments& chosen)
{
    return take_whole(value, option, chosen.request.range.skip);
}

std::string read_samples(const option_spec& option, std::string_view value, check_arguments& chosen)
{
    std::uint64_t count = 0;
    std::string problem = take_whole(value, option, count);
    if (problem.empty()) {
        chosen.request.range.count = count;
    }
    return problem;
}

void take_flag(option_id id, check_arguments& chosen)
{
    switch (id) {
    case option_id::json:
        chosen.json = true;
        break;
    case option_id::capture:
        chosen.capture = true;
        break;
    case option_id::measure:
        chosen.measure = true;
        break;
    case option_id::help:
        chosen.help = true;
        break;
    case option_id::version:
        chosen.version = true;
        break;
    case option_id::list_fields:
        chosen.list_fields = true;
        break;
    case option_id::no_verify:
        chosen.request.verify = false;
        break;
    default:
        break;
    }
}

// Reads one option at arguments[n]; a usage error, or empty.
std::string take_option(std::span<const std::string_view> arguments, std::size_t& n, check_arguments& chosen,
                        std::vector<option_id>& given)
{
    const std::string_view argument = arguments[n];
    for (const option_spec& option : table) {
        if (option.value_name == nullptr) {
            if (argument == option.name || (option.short_name && argument == option.short_name)) {
                take_flag(option.id, chosen);
                given.push_back(option.id);
                return {};
            }
            continue;
        }
        const option_value found = value_of(option, arguments, n);
        if (!found.matched) {
            continue;
        }
        given.push_back(option.id);
        if (!found.value) {
            return std::string(option.name) + " needs a value: " + spelled(option);
        }
        return option.read(option, *found.value, chosen);
    }
    return "unknown option " + quoted_text(std::string(argument)) +
           " (a file whose name starts with '-' goes after --)";
}

// The checks that look at the arguments together; a usage error, or empty.
std::string check_together(check_arguments& chosen, const std::vector<option_id>& given)
{
    const option_mode mode = chosen.measure ? mode_measure : mode_check;
    for (const option_id id : given) {
        const option_spec& option = check_option(id);
        if ((option.modes & mode) == 0) {
            return std::string(option.name) + (chosen.measure ? " does not go with --measure" : " goes with --measure");
        }
    }
    for (const field_limit& limit : chosen.request.limits) {
        if (std::string problem = unknown_field(limit.figure, mode); !problem.empty()) {
            return problem;
        }
    }
    if (chosen.list_fields) {
        return {};
    }
    if (chosen.files.empty()) {
        chosen.files.emplace_back(default_file);
    }
    // A recording's metadata is measured, never checked as bytes; its data
    // file may be either.
    for (const std::string& file : chosen.files) {
        if (!chosen.measure && (file.ends_with(sigmf_meta_suffix) || file.ends_with(sigmf_archive_suffix))) {
            return quoted_text(file) + " is a SigMF recording: add --measure to measure its tone";
        }
    }
    for (const std::string& file : chosen.files) {
        if (const field_limit* limit = chosen.measure ? limit_needing_rate(chosen.request, &file) : nullptr) {
            return "the limit on " + limit->figure + " needs --rate for " + quoted_text(file) +
                   " (a raw recording has no rate of its own)";
        }
    }
    chosen.request.one_recording = chosen.plot.has_value();
    if (chosen.plot) {
        if (!chosen.plot->ends_with(plot_suffix)) {
            return "the plot's name must end in .svg: " + quoted_text(*chosen.plot);
        }
        if (chosen.files.size() != 1) {
            return "--plot takes one file to check";
        }
        if (*chosen.plot == standard_input) {
            return "the plot needs a file name, not '-'";
        }
    }
    return {};
}

}  // namespace

std::span<const option_spec> check_option_table()
{
    return table;
}

const option_spec& check_option(option_id id)
{
    for (const option_spec& option : table) {
        if (option.id == id) {
            return option;
        }
    }
    return table.front();
}

const field_limit* limit_needing_rate(const measure_request& request, const std::string* file)
{
    if (request.rate_hz || (file != nullptr && sigmf_recording(*file))) {
        return nullptr;
    }
    for (const field_limit& limit : request.limits) {
        const measure_figure* figure = measure_figure_named(limit.figure);
        if (figure != nullptr && figure->needs_rate) {
            return &limit;
        }
    }
    return nullptr;
}

std::string take_option_value(std::string_view name, std::string_view value, check_arguments& chosen)
{
    for (const option_spec& option : table) {
        if (option.read != nullptr && name == option.name) {
            return one_line(option.read(option, value, chosen));
        }
    }
    return "unknown option " + quoted_text(std::string(name));
}

check_arguments parse_check_arguments(std::span<const std::string_view> arguments)
{
    check_arguments chosen;
    std::vector<option_id> given;
    bool names_only = false;
    for (std::size_t n = 0; n < arguments.size(); ++n) {
        const std::string_view argument = arguments[n];
        if (names_only || argument.empty() || argument[0] != '-' || argument == standard_input) {
            chosen.files.emplace_back(argument);
            continue;
        }
        if (argument == "--") {
            names_only = true;
            continue;
        }
        chosen.error = one_line(take_option(arguments, n, chosen, given));
        if (!chosen.error.empty() || chosen.help || chosen.version) {
            return chosen;
        }
    }
    chosen.error = one_line(check_together(chosen, given));
    return chosen;
}

std::string check_field_list(option_mode mode)
{
    const std::vector<field_name> fields = limit_field_names(mode);
    std::size_t width = 0;
    for (const field_name& field : fields) {
        width = std::max(width, field.name.size());
    }
    std::string text;
    for (const field_name& field : fields) {
        std::string line = field.name;
        if (!field.unit.empty()) {
            line.resize(width + 2, ' ');
            line += field.unit;
        }
        text += line + "\n";
    }
    return text;
}

std::string check_help()
{
    std::string text = "Usage: test_file_check [OPTIONS] [FILE...]\n" + synopsis(mode_check) + synopsis(mode_measure) +
                       help_head;
    for (const option_spec& option : table) {
        std::string head = "  " + spelled(option);
        if (option.short_name) {
            head += ", " + std::string(option.short_name);
        }
        std::string_view help = option.help;
        bool first = true;
        while (!help.empty()) {
            const std::size_t end = help.find('\n') + 1;
            std::string start = first ? head : "";
            if (start.size() + 2 > help_column) {
                text += start + "\n";
                start.clear();
            }
            start.resize(help_column, ' ');
            text += start + std::string(help.substr(0, end));
            help.remove_prefix(end);
            first = false;
        }
    }
    return text + help_tail;
}

}  // namespace qmt3642
