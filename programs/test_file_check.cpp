// test_file_check [OPTIONS] [FILE...]: says whether each file is exactly one
// of the test files the generators write, or else a PRBS or tone capture
// and how many of its bits are wrong, in text lines or as JSON Lines; with
// --measure, the figures of the tone in an I/Q capture.
#include "check_io.h"
#include "file_check.h"
#include "iq_tone.h"
#include "measure_input.h"
#include "report/measure_plot.h"
#include "report/report.h"
#include "report/tone_plot.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr const char* version = "test_file_check 1.0.0";
constexpr int status_usage = 2;

constexpr const char* usage =
    "Usage: test_file_check [OPTIONS] [FILE...]\n"
    "       test_file_check --measure [--format F] [--rate HZ] [--require LIMIT...] FILE...\n"
    "Check each FILE (binary_file.bin when none is named): is it exactly one of\n"
    "the files prbs11_gen, prbs11_pairswap_gen and iq_tone_gen write, and if\n"
    "not, how does it differ? A file that is none of them is searched for a\n"
    "PRBS pattern (PRBS7 to PRBS31, as ITU-T O.150 and serial links define them,\n"
    "and prbs11_gen's), or one reversed in time, at any bit offset, in any common\n"
    "bit and byte order, inverted or not, and for the tone of iq_tone_gen, from\n"
    "any group and bit of the file, and its bit errors are counted.\n"
    "\n"
    "A FILE of '-' is standard input (a file named '-' is given as './-').\n"
    "\n"
    "Options:\n"
    "  --json           one JSON object per FILE, one a line, instead of the text\n"
    "  --capture        every FILE is a read-back from the device: no exact-file\n"
    "                   verdict applies, a file's prefix is a clean capture\n"
    "  --plot FILE.svg  draw the I and Q levels and the constellation of a tone\n"
    "                   file, or with --measure the spectrum and the\n"
    "                   constellation (only one FILE may be checked)\n"
    "  --measure        measure the strongest tone of each FILE, an I/Q capture:\n"
    "                   frequency, amplitude, phase, SINAD, ENOB (four-parameter\n"
    "                   fit); DC, gain imbalance, skew, image rejection (fits of I\n"
    "                   and Q); SNR, THD, SFDR, noise density (spectrum)\n"
    "  --format F       the samples' format: tone10 (the tone file's groups, the\n"
    "                   default), ci16_le, ci16_be, ci8, cu8, cf32_le; a SigMF\n"
    "                   recording (NAME.sigmf-meta or NAME.sigmf-data) names its own\n"
    "  --rate HZ        the sample rate, for figures in Hz\n"
    "  --require LIMIT  FIGURE>=VALUE or FIGURE<=VALUE, FIGURE a JSON name such as\n"
    "                   sfdr_dbc or sinad_db; repeatable\n"
    "  --bit-rate HZ    the link's bits a second: a capture's report adds the\n"
    "                   ITU-T G.821 errored and error-free seconds\n"
    "  --every SECONDS  while a capture is read (from a pipe, say), print a\n"
    "                   running line at that interval; SIGINT or SIGTERM ends the\n"
    "                   stream there and prints the final report\n"
    "  --help           show this help and exit\n"
    "  --version        show the version and exit\n"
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
    "wrong. With --measure: 0 measured and within every limit; 1 a limit not\n"
    "met; 2 a file cannot be read or holds no tone to measure, bad metadata, or\n"
    "bad usage.\n";

struct options {
    std::vector<std::string> files;
    bool json = false;
    check_options check;
    bool measure = false;
    std::optional<sample_format> format;
    std::optional<double> rate;
    std::vector<measure_limit> limits;
    bool plot_asked = false;
    std::string plot;
    double every = 0;  // seconds between running lines; 0: none
};

// The value of an option given as "--name VALUE" or "--name=VALUE", or
// nothing when `argument` is another option.
std::optional<std::string> value_of(std::string_view name, int argc, char** argv, int& n, bool& missing)
{
    const std::string_view argument = argv[n];
    if (argument == name) {
        if (n + 1 == argc) {
            missing = true;
            return std::string();
        }
        return std::string(argv[++n]);
    }
    if (argument.size() > name.size() && argument.starts_with(name) && argument[name.size()] == '=') {
        return std::string(argument.substr(name.size() + 1));
    }
    return std::nullopt;
}

// A number the whole text spells, or nothing.
std::optional<double> number(const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

int usage_error(const std::string& message)
{
    std::fprintf(stderr, "test_file_check: %s\nTry 'test_file_check --help'.\n", message.c_str());
    return status_usage;
}

bool ends_with(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Parses the arguments; returns -1 to go on, or the exit status.
int parse(int argc, char** argv, options& chosen)
{
    bool names_only = false;
    for (int n = 1; n < argc; ++n) {
        const std::string_view argument = argv[n];
        if (names_only || argument.empty() || argument[0] != '-' || argument == standard_input_name) {
            chosen.files.emplace_back(argument);
        } else if (argument == "--") {
            names_only = true;
        } else if (argument == "--help" || argument == "-h") {
            std::fputs(usage, stdout);
            return 0;
        } else if (argument == "--version" || argument == "-V") {
            std::puts(version);
            return 0;
        } else if (argument == "--json") {
            chosen.json = true;
        } else if (argument == "--capture") {
            chosen.check.capture_only = true;
        } else if (bool missing = false; auto bit_rate_text = value_of("--bit-rate", argc, argv, n, missing)) {
            const auto value = number(*bit_rate_text);
            // Whole bits a second, up to where a double still counts them exactly.
            if (missing || !value || *value < 1 || *value > 1e15 || *value != std::floor(*value)) {
                return usage_error("--bit-rate needs a whole number of bits a second, such as 155520000 or 1e9");
            }
            chosen.check.bit_rate = static_cast<std::uint64_t>(*value);
        } else if (auto every_text = value_of("--every", argc, argv, n, missing)) {
            const auto value = number(*every_text);
            if (missing || !value || *value <= 0 || *value > 1e6) {
                return usage_error("--every needs a number of seconds, such as 60 or 0.5");
            }
            chosen.every = *value;
        } else if (argument == "--measure") {
            chosen.measure = true;
        } else if (argument == "--format" || argument == "--rate" || argument == "--require") {
            if (n + 1 == argc) {
                return usage_error(std::string(argument) + " needs a value");
            }
            const std::string value = argv[++n];
            std::string problem;
            if (argument == "--format" && !(chosen.format = sample_format_named(value))) {
                return usage_error("unknown format '" + value + "' (tone10, ci16_le, ci16_be, ci8, cu8, cf32_le)");
            }
            if (argument == "--rate") {
                const auto rate = number(value);
                if (!rate || *rate <= 0) {
                    return usage_error("the rate is not a positive number of hertz: '" + value + "'");
                }
                chosen.rate = *rate;
            }
            if (argument == "--require") {
                const auto limit = parse_measure_limit(value, problem);
                if (!limit) {
                    return usage_error(problem);
                }
                chosen.limits.push_back(*limit);
            }
        } else if (argument == "--plot" || argument.starts_with("--plot=")) {
            if (argument == "--plot" && n + 1 == argc) {
                return usage_error("--plot needs a file name");
            }
            chosen.plot_asked = true;
            chosen.plot = argument == "--plot" ? argv[++n] : std::string(argument.substr(7));
        } else {
            return usage_error("unknown option '" + std::string(argument) +
                               "' (a file whose name starts with '-' goes after --)");
        }
    }
    if (!chosen.measure && (chosen.format || chosen.rate || !chosen.limits.empty())) {
        return usage_error("--format, --rate and --require go with --measure");
    }
    if (chosen.measure && chosen.check.capture_only) {
        return usage_error("--measure and --capture do not go together");
    }
    if (chosen.files.empty()) {
        chosen.files.emplace_back("binary_file.bin");
    }
    if (chosen.plot_asked) {
        if (!ends_with(chosen.plot, ".svg")) {
            return usage_error("the plot's name must end in .svg: '" + chosen.plot + "'");
        }
        if (chosen.files.size() != 1) {
            return usage_error("--plot takes one file to check");
        }
        if (chosen.plot == standard_input_name) {
            return usage_error("the plot needs a file name, not '-'");
        }
        std::error_code ignored;
        if (std::filesystem::equivalent(chosen.plot, chosen.files.front(), ignored)) {
            return usage_error("the plot would overwrite the file it checks: '" + chosen.plot + "'");
        }
    }
    return -1;
}

void print(const std::vector<std::string>& lines)
{
    for (const auto& line : lines) {
        std::printf("%s\n", line.c_str());
    }
}

// Writes the plot of a tone file, or of a measurement.
plot_outcome plot(const std::string& path, const check_result& result)
{
    plot_outcome outcome;
    outcome.path = path;
    if (result.measurement || result.verdict == check_verdict::bad_metadata) {
        outcome.drawable = result.measurement && result.measurement->problem == measure_problem::none;
        outcome.not_drawn = "nothing measured";
        if (outcome.drawable) {
            outcome.error = write_file_whole(path, measure_plot_svg(*result.measurement));
        }
        return outcome;
    }
    if (result.tone_levels.empty()) {
        outcome.drawable = false;
        return outcome;
    }
    outcome.error = write_file_whole(path, tone_plot_svg(result.tone_levels));
    return outcome;
}

// Prints a running line every `every` seconds while the stream is read; no
// progress at all without --every.
std::function<void(const stream_check&)> running_lines(const options& chosen, const std::string& name)
{
    if (chosen.every <= 0) {
        return {};
    }
    using clock = std::chrono::steady_clock;
    const auto interval = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(chosen.every));
    auto due = clock::now() + interval;
    const bool json = chosen.json;
    return [=](const stream_check& stream) mutable {
        const auto now = clock::now();
        if (now < due) {
            return;
        }
        while (due <= now) {
            due += interval;
        }
        const running_figures running = stream.running();
        const std::string line = json ? json_running(name, running.length, running.prbs)
                                      : running_line(name, running.length, running.prbs);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    };
}

check_result measure_one(const std::string& name, const tone_context& tone, const options& chosen)
{
    measure_input input;
    if (auto failed = measure_input_for(name, chosen.format, chosen.rate, input)) {
        return *failed;
    }
    check_options check = chosen.check;
    check.measure = std::move(input.options);
    check.measure->limits = chosen.limits;
    file_source source;
    const std::string failure = source.open(input.data);
    return failure.empty() ? check_stream(source, tone, check) : unreadable(failure);
}

check_result check_one(const std::string& name, const tone_context& tone, const options& chosen)
{
    if (chosen.measure) {
        return measure_one(name, tone, chosen);
    }
    file_source source;
    const std::string failure = source.open(name);
    return failure.empty() ? check_stream(source, tone, chosen.check, running_lines(chosen, name)) : unreadable(failure);
}

}  // namespace

int main(int argc, char** argv)
{
    options chosen;
    if (const int status = parse(argc, argv, chosen); status >= 0) {
        return status;
    }
    if (chosen.every > 0) {
        end_streams_on_signals();
    }
    const tone_context tone = make_tone_context(iq_tone_pi());
    int status = 0;
    for (const auto& name : chosen.files) {
        if (streams_stopped()) {
            break;  // stopped by hand: the rest are not read
        }
        const check_result result = check_one(name, tone, chosen);
        status = std::max(status, exit_status(result));
        std::optional<plot_outcome> drawn;
        if (chosen.plot_asked && result.verdict != check_verdict::unreadable) {
            drawn = plot(chosen.plot, result);
            status = std::max(status, plot_status(*drawn));
        }
        if (chosen.json) {
            std::printf("%s\n", json_report(name, result, drawn ? &*drawn : nullptr).c_str());
        } else {
            print(report_lines(name, result));
            if (drawn) {
                print({plot_line(name, *drawn)});
            }
        }
        // A script reading the lines as they come sees each file's at once.
        std::fflush(stdout);
    }
    return status;
}
