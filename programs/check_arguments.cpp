/*
 * Turns a command line into a check_arguments, or into one line of usage error, and writes the
 * help from the same table that drives the parsing. A row of the table gives an option's spelling,
 * its modes, its help and, when it takes a value, the reader that checks the text and stores it.
 * Arguments are taken left to right, each reader judging its own value; only then are the options
 * judged together, because one may depend on another that comes later. Errors travel as strings,
 * and an empty one means success. A repeated value replaces the earlier one, while limits and file
 * names add up.
 */
#include "programs/check_arguments.h"

#include "check/analyses.h"
#include "check/core/count_text.h"
#include "check/core/display_text.h"
#include "check/measure/sigmf.h"
#include "check/core/number_text.h"
#include "run/soak.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cmath>
#include <cstdint>
#include <filesystem>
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
constexpr double max_bits = 0x1p63;
constexpr double min_confidence = 50;
constexpr double max_confidence = 99.9999;
constexpr double max_duration_seconds = 1e9;
// check_help starts the help texts at this column, which leaves 80 - 19 = 61 characters a line;
// make_format_help wraps to that same room.
constexpr std::size_t help_column = 19;
constexpr std::size_t help_width = 80;
constexpr std::string_view synopsis_indent = "           ";

// The --format row's help: the formats named from their table
// (sample_format.h), the default first, wrapped to the help's width. It is
// made at compile time so that the option table stays constant data.
struct format_help_text {
    std::array<char, 512> text{};
    std::size_t size = 0;

    // Does not test for room: the one object of this type is built in a constant expression, where
    // writing past the array stops the build. A format list that outgrows 512 characters is thus
    // found at compile time.
    constexpr void add(std::string_view part)
    {
        for (const char c : part) {
            text[size++] = c;
        }
    }
};

// Joins the format names into one long line, wraps it in place, then adds fixed lines that bring
// their own line ends. Wrapping swaps one character for another, so nothing moves and the indices
// stay right while the loop runs.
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
    // With line_start 0 and the last space at 58, a letter at index 61 turns the space at 58 into
    // the line end, and the next line starts at 59. A space at index 61 itself is only noted; the
    // letter after it then breaks there, giving a full line of 61. A word longer than a line is
    // left whole, as there is no space after line_start to break at.
    for (std::size_t k = 0; k < help.size; ++k) {
        if (help.text[k] == ' ') {
            last_space = k;
        } else if (k - line_start >= help_width - help_column && last_space > line_start) {
            help.text[last_space] = '\n';
            line_start = last_space + 1;
        }
    }
    // Added after the wrapping, so that the loop does not count these lines as part of one long
    // line. The last newline must stay: check_help cuts the text at newlines.
    help.add("\n"
             "recording (NAME.sigmf-meta or NAME.sigmf-data) names its own,\n"
             "and so does each recording of a SigMF archive (NAME.sigmf,\n"
             "or standard input that starts with a tar header)\n");
    // The table takes this text as a plain character pointer, so it needs its end mark. The write
    // also makes a text that fills all 512 characters fail to compile.
    help.text[help.size] = '\0';
    return help;
}

// Has to outlive the table, whose --format row keeps a pointer into this text; a constant at
// namespace scope does.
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
std::string read_pattern(const option_spec& option, std::string_view value, check_arguments& chosen);
std::string read_polarity(const option_spec& option, std::string_view value, check_arguments& chosen);
std::string read_samples(const option_spec& option, std::string_view value, check_arguments& chosen);
std::string read_channel(const option_spec& option, std::string_view value, check_arguments& chosen);
std::string read_export(const option_spec& option, std::string_view value, check_arguments& chosen);
std::string read_converter_bits(const option_spec& option, std::string_view value, check_arguments& chosen);
std::string read_dnl_resolution(const option_spec& option, std::string_view value, check_arguments& chosen);
std::string read_tones(const option_spec& option, std::string_view value, check_arguments& chosen);
std::string read_threads(const option_spec& option, std::string_view value, check_arguments& chosen);
std::string read_window(const option_spec& option, std::string_view value, check_arguments& chosen);
std::string read_kaiser_beta(const option_spec& option, std::string_view value, check_arguments& chosen);
std::string read_bins(const option_spec& option, std::string_view value, check_arguments& chosen);
std::string read_harmonics(const option_spec& option, std::string_view value, check_arguments& chosen);
std::string read_record(const option_spec& option, std::string_view value, check_arguments& chosen);
std::string read_record_start(const option_spec& option, std::string_view value, check_arguments& chosen);
std::string read_averages(const option_spec& option, std::string_view value, check_arguments& chosen);
std::string read_tone_hz(const option_spec& option, std::string_view value, check_arguments& chosen);
std::string read_band(const option_spec& option, std::string_view value, check_arguments& chosen);
std::string read_confidence(const option_spec& option, std::string_view value, check_arguments& chosen);
std::string read_duration(const option_spec& option, std::string_view value, check_arguments& chosen);
std::string read_stop_after_bits(const option_spec& option, std::string_view value, check_arguments& chosen);
std::string read_until(const option_spec& option, std::string_view value, check_arguments& chosen);
std::string read_log(const option_spec& option, std::string_view value, check_arguments& chosen);

constexpr double max_component_bins = 100000;
constexpr double max_harmonic = 100;

// The help, the synopses and the search for an option all follow the order of these rows. A row
// without a value name is a flag, and take_flag needs a case for its id; a row with one needs a
// reader, as take_option calls it without testing for null. The array's count has to match the
// rows: a larger one would leave empty rows at the end, which the loops would take for options.
const std::array<option_spec, 41> table{{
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
    {option_id::pattern, "--pattern", nullptr, "NAME",
     "the PRBS pattern sent: PRBS7 to PRBS31, PRBS23-reversed,\n"
     "a polynomial such as x^23+x^5+1 (degree 3 to 63) or a\n"
     "GNU Radio-style mask such as 0x41; a capture of it is\n"
     "clean, one of another pattern is not\n",
     mode_check, read_pattern},
    {option_id::polarity, "--polarity", nullptr, "P",
     "normal, inverted or any (the default): the polarity a\n"
     "PRBS capture must have to be clean\n",
     mode_check, read_polarity},
    {option_id::confidence, "--confidence", nullptr, "PERCENT",
     "the confidence of the bit error ratio's upper bound\n"
     "(bit_error_ratio_bound), 50 to 99.9999; 95 by default\n",
     mode_check, read_confidence, min_confidence, max_confidence, "per cent",
     "--confidence needs a percentage from 50 to 99.9999, such as 95 or 99.9"},
    {option_id::duration, "--duration", nullptr, "SECONDS",
     "a soak test that ends itself after SECONDS, with its final\n"
     "report, as a signal ends it\n",
     mode_check, read_duration, 0, max_duration_seconds, "seconds",
     "--duration needs a number of seconds above 0, such as 3600 or 0.5"},
    {option_id::stop_after_bits, "--stop-after-bits", nullptr, "N",
     "a soak test that ends itself once N bits are compared\n",
     mode_check, read_stop_after_bits, 1, max_bits, "bits",
     "--stop-after-bits needs a whole number of bits, at least 1, such as 1e12"},
    {option_id::until, "--until", nullptr, "LIMIT",
     "a soak test that ends itself once it proves LIMIT,\n"
     "bit_error_ratio_bound<=VALUE, by the bits that prove it\n"
     "without an error, or at the first error; implies --require\n"
     "LIMIT\n",
     mode_check, read_until},
    {option_id::log, "--log", nullptr, "FILE",
     "append the JSON running lines and each final report to\n"
     "FILE as they come, a line at a time\n",
     mode_check, read_log},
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
    {option_id::channel, "--channel", nullptr, "N",
     "of a SigMF recording of several channels, measure channel N\n"
     "alone (counted from 0); else each channel is measured\n",
     mode_measure, read_channel, 0, max_count, "channels", "--channel needs a whole number from 0, such as 1"},
    {option_id::fold_harmonics, "--fold-harmonics", nullptr, nullptr,
     "a real signal: look for harmonics above half the rate where\n"
     "they alias to, rather than count them as noise\n",
     mode_measure},
    {option_id::export_samples, "--export", nullptr, "NAME",
     "write the samples measured as a SigMF recording,\n"
     "NAME.sigmf-meta and NAME.sigmf-data (cf32_le, full scale\n"
     "1.0), with the tone found (only one FILE may be measured)\n",
     mode_measure, read_export},
    {option_id::histogram, "--histogram", nullptr, nullptr,
     "with --measure, the linearity by the code histogram of a\n"
     "sine driven slightly past full scale: DNL, INL (best-fit\n"
     "and end-point) and missing codes of each rail\n",
     mode_measure},
    {option_id::converter_bits, "--converter-bits", nullptr, "N",
     "the histogram's converter is N bits, narrower than its\n"
     "samples; its codes sit in the low or the high bits\n",
     mode_measure, read_converter_bits, 1, histogram_max_bits, "bits",
     "--converter-bits needs a whole number of bits, such as 12"},
    {option_id::dnl_resolution, "--dnl-resolution", nullptr, "LSB",
     "the histogram's samples must give each code's width within\n"
     "LSB at 95 % confidence (default 0.1)\n",
     mode_measure, read_dnl_resolution, 0, 1, "LSB",
     "--dnl-resolution needs a number of LSB above 0 and at most 1, such as 0.1"},
    {option_id::tones, "--tones", nullptr, "N",
     "2: the capture holds two tones: their levels, IMD2, IMD3\n"
     "and the third-order intercept (1, the default: one tone)\n",
     mode_measure, read_tones, 1, 2, "tones", "--tones needs 1 or 2"},
    {option_id::threads, "--threads", nullptr, "N",
     "measure on N threads (the processors available unless\n"
     "given; 1: on one); the figures are the same\n",
     mode_measure, read_threads, 1, 1024, "threads", "--threads needs a whole number of threads, at least 1, such as 4"},
    {option_id::window, "--window", nullptr, "W",
     "the spectrum's window: blackman_harris_7 (the default),\n"
     "rectangular, hann, blackman_harris_4, flat_top or kaiser\n",
     mode_measure, read_window},
    {option_id::kaiser_beta, "--kaiser-beta", nullptr, "BETA",
     "the Kaiser window's beta, 0 or more (0.5 unless given)\n", mode_measure, read_kaiser_beta, 0, 1000, "",
     "--kaiser-beta needs a number from 0 to 1000, such as 38"},
    {option_id::bins, "--bins", nullptr, "N",
     "each component owns its frequency's bin and N either side\n"
     "(7)\n",
     mode_measure, read_bins, 0, max_component_bins, "bins", "--bins needs a whole number of bins, such as 7"},
    {option_id::harmonics, "--harmonics", nullptr, "N",
     "THD sums the harmonics 2 to N at +kf and -kf (6)\n", mode_measure, read_harmonics, 2, max_harmonic,
     "(the highest order)", "--harmonics needs a whole number from 2, such as 6"},
    {option_id::record, "--record", nullptr, "N",
     "the spectrum's record: N samples (factors 2, 3 and 5 only;\n"
     "the first 2^20 of those measured, or fewer, unless given)\n",
     mode_measure, read_record, measure_min_samples, max_count, "samples",
     "--record needs a whole number of samples, at least 256, such as 1048576"},
    {option_id::record_start, "--record-start", nullptr, "S",
     "the spectrum's record starts S samples into those measured\n", mode_measure, read_record_start, 0, max_count,
     "samples", "--record-start needs a whole number of samples, such as 65536"},
    {option_id::averages, "--averages", nullptr, "K",
     "average the spectra of K records, one after the other (1)\n", mode_measure, read_averages, 1, 1e6,
     "records", "--averages needs a whole number of records, at least 1, such as 8"},
    {option_id::tone_hz, "--tone-hz", nullptr, "HZ",
     "the tone is near HZ (signed), not the strongest bin; needs\n"
     "the rate\n",
     mode_measure, read_tone_hz},
    {option_id::band, "--band", nullptr, "LOW:HIGH",
     "read the noise and the spurs between LOW and HIGH Hz only\n"
     "(signed, within the rate's band); needs the rate\n",
     mode_measure, read_band},
    {option_id::thd_noise_removed, "--thd-noise-removed", nullptr, nullptr,
     "THD less the noise its harmonics' bins hold (a bound when\n"
     "nothing is left)\n",
     mode_measure},
    {option_id::list_fields, "--list-fields", nullptr, nullptr,
     "list the fields --require may name, with their units (with\n"
     "--measure, the measurement's), and exit\n",
     mode_any},
    {option_id::help, "--help", "-h", nullptr, "show this help and exit\n", mode_any},
    {option_id::version, "--version", "-V", nullptr, "show the version and exit\n", mode_any},
}};

// Printed straight before the option rows, so its last line has to stay their heading.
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

// Begins with a line laid out like an option row, since "--" is handled in parse_check_arguments
// and has no row in the table.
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

// Gives "--rate HZ" for an option with a value and "--json" for a flag. The synopsis, the help
// rows and the error for a missing value share it, so they cannot differ in spelling.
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
    // The indentation is part of the first word, so that it counts towards the width of the line.
    std::vector<std::string> words{"       test_file_check"};
    if (mode == mode_measure) {
        words.emplace_back("--measure");
    }
    for (const option_spec& option : table) {
        // A row belongs to each synopsis whose mode bit it has, so a mode_any row is in both.
        // --measure is passed over because it already stands unbracketed at the front of the
        // measuring synopsis, and --list-fields is left out as --help is.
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
        // A word goes on the line when it fits with the space before it: 60 characters take a word
        // of 19, as 60 + 1 + 19 = 80, while a word of 20 starts a new line. The new line begins as
        // the indent alone, to which the word is added without a further space.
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

// When the value is an argument of its own, n moves on to it, so that the caller's loop does not
// read it again as an option or a file. The value may start with '-', as in "--tone-hz -2.5e6";
// the next argument is taken whatever it looks like.
option_value value_of(const option_spec& option, std::span<const std::string_view> arguments, std::size_t& n)
{
    const std::string_view argument = arguments[n];
    const std::string_view name = option.name;
    if (argument == name) {
        // The option is the last argument. It counts as matched but without a value, so that
        // take_option can say a value is missing instead of calling the option unknown.
        if (n + 1 == arguments.size()) {
            return {true, std::nullopt};
        }
        return {true, arguments[++n]};
    }
    // The test for '=' right after the name keeps options with a common beginning apart:
    // "--record-start=5" starts with "--record", but '-' follows there. "--record=" matches with
    // an empty value, which is not a missing one, and the reader judges it.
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

// Gathers the digits with the point left out and keeps a power of ten beside them, lowered by one
// for each digit after the point. For "2.5e3" the digits are 25 and the exponent is -1 + 3 = 2, so
// the value is 25 * 10 * 10 = 2500. The whole text must be used up; a space or a unit after the
// number makes it no number.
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
    // Refuses an empty text, a lone sign and a lone point. One digit on either side of the point
    // is enough, so "5." is 5, while ".5" gets past here and is refused below as a fraction.
    if (!any_digit) {
        return {};
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        bool exponent_negative = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
            exponent_negative = text[at++] == '-';
        }
        // An 'e' with nothing after it, or only a sign, is no number. With something other than a
        // digit after it, the loop below stops at once and the test for the end of the text
        // refuses it.
        if (at == text.size()) {
            return {};
        }
        std::int64_t written = 0;
        for (; at < text.size() && digit(text[at]); ++at) {
            // Holds the exponent at a thousand million, so that a long row of digits cannot
            // overflow it; the largest step, 10,000,000,000 + 9, still fits 64 bits. Reading goes
            // on past the cap, because the rest of the text must still be seen to be digits.
            written = std::min<std::int64_t>(written * 10 + (text[at] - '0'), 1'000'000'000);
        }
        exponent += exponent_negative ? -written : written;
    }
    if (at != text.size()) {
        return {};
    }
    // Zero has to leave here, before its exponent is applied: for "0e999999999" the loop at the
    // end would multiply 0 by ten that many times, as 0 never reaches the overflow test.
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) {
        return {0};  // zero, however written ("-0" too)
    }
    digits.erase(0, first);
    const std::size_t last = digits.find_last_not_of('0');
    // Moves the zeros at the end of the digits into the exponent, so that "1000.0", with digits
    // 10000 and exponent -1, becomes digit 1 and exponent 4 - 1 = 3. Without this step its
    // negative exponent would look like a fraction.
    exponent += static_cast<std::int64_t>(digits.size() - last - 1);
    digits.erase(last + 1);
    // The last digit left is not 0, so a negative exponent now means a real fraction: 2.5 has the
    // digits 25 and exponent -1. The sign is tested only after zero has been dealt with.
    if (exponent < 0 || negative) {
        return {};  // a fraction, or below 0
    }
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (const char c : digits) {
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, as the product itself would wrap round. The largest value is
        // 18446744073709551615: with 1844674407370955161 so far, a next digit 5 passes and gives
        // just that number, while a 6 lowers the right-hand side to 1844674407370955160 and is
        // refused.
        if (value > (most - d) / 10) {
            return {std::nullopt, true};
        }
        value = value * 10 + d;
    }
    // The value is at least 1 here, so the test ends the loop by the twentieth round however large
    // the exponent is; 10 to the power 19 is the last one that fits.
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
    // The bounds are floating point in the table, so a row read through here must have whole ones,
    // not below 0 and within 64 bits, or the conversion would change them. The value itself is
    // compared as an integer and so keeps its last digit.
    const auto least = static_cast<std::uint64_t>(option.least), most = static_cast<std::uint64_t>(option.most);
    const whole_text read = whole_number_of(text);
    if (read.value && *read.value >= least && *read.value <= most) {
        to = *read.value;
        return {};
    }
    // "--tones 3" is told that the option is at most 2 tones; "--tones 0" and "--tones x" get the
    // row's own text. A number too big for 64 bits has no value to compare and is known by too_big
    // alone. On each failure the target keeps what it held.
    if (read.too_big || (read.value && *read.value > most)) {
        return std::string(option.name) + " is at most " + with_commas(most) + " " + option.unit + ": " +
               quoted_text(std::string(text));
    }
    return option.wrong;
}

// Takes any name. The suffix and the number of files are judged in check_together, when the whole
// command line is known.
std::string read_plot(const option_spec&, std::string_view value, check_arguments& chosen)
{
    chosen.plot = std::string(value);
    return {};
}

std::string read_pattern(const option_spec&, std::string_view value, check_arguments& chosen)
{
    // Read into a local first, so that a refused name does not disturb the expected pattern.
    prbs_named_pattern named;
    std::string problem = read_prbs_pattern(value, named);
    if (problem.empty()) {
        chosen.expected.pattern = named;
    }
    return problem;
}

std::string read_polarity(const option_spec&, std::string_view value, check_arguments& chosen)
{
    return read_prbs_polarity(value, chosen.expected.polarity);
}

std::string read_bit_rate(const option_spec& option, std::string_view value, check_arguments& chosen)
{
    return take_whole(value, option, chosen.bit_rate);
}

std::string read_every(const option_spec& option, std::string_view value, check_arguments& chosen)
{
    // A NaN fails both comparisons and is refused with the values out of range. Both ends are
    // allowed: 0.001 passes.
    if (const auto seconds = number_from_text(value); seconds && *seconds >= option.least && *seconds <= option.most) {
        chosen.every = *seconds;
        return {};
    }
    return option.wrong;
}

std::string read_format(const option_spec&, std::string_view value, check_arguments& chosen)
{
    // The single '=' is meant: the result is stored and then tested for holding a format. An
    // unknown name therefore leaves the request without a format, together with the error.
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
    // The comparison with 0 turns away zero, negative values and NaN, and isfinite turns away
    // infinity.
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
        // Added to the list rather than put in its place, which is what makes --require
        // repeatable. Whether the field exists cannot be told yet, because it depends on the mode
        // and --measure may still follow; check_together looks at that.
        chosen.request.limits.push_back(*limit);
    }
    return problem;
}

std::string read_skip(const option_spec& option, std::string_view value, check_arguments& chosen)
{
    return take_whole(value, option, chosen.request.range.skip);
}

std::string read_channel(const option_spec& option, std::string_view value, check_arguments& chosen)
{
    // Goes through a local because the request's channel may be absent, which stands for measuring
    // each channel. It is set only once the number is accepted, so channel 0 differs from no
    // channel given.
    std::uint64_t channel = 0;
    std::string problem = take_whole(value, option, channel);
    if (problem.empty()) {
        chosen.request.channel = channel;
    }
    return problem;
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

std::string read_export(const option_spec&, std::string_view value, check_arguments& chosen)
{
    std::string name(value);
    // Takes off the ending, so that "tone", "tone.sigmf-meta" and "tone.sigmf-data" all name the
    // same recording. export_over_source adds the endings to this bare name again.
    for (const std::string_view suffix : {sigmf_meta_suffix, sigmf_data_suffix}) {
        if (name.ends_with(suffix)) {
            name.resize(name.size() - suffix.size());
        }
    }
    // A name that was nothing but an ending is empty by now, and one that ends in '/' names a
    // folder; either would give files called by their ending alone.
    if (name.empty() || name.ends_with('/')) {
        return "--export needs a recording's name, such as tone: " + quoted_text(std::string(value));
    }
    chosen.export_name = name;
    return {};
}

std::string read_converter_bits(const option_spec& option, std::string_view value, check_arguments& chosen)
{
    std::uint64_t bits = 0;
    std::string problem = take_whole(value, option, bits);
    if (problem.empty()) {
        // Makes the histogram request if there is none, and otherwise renews it from a copy of
        // itself, so that --histogram, --converter-bits and --dnl-resolution keep each other's
        // settings in whatever order they come. The copy is complete before emplace destroys the
        // old object. A request that exists does not show that --histogram was given;
        // check_together looks for the option itself.
        chosen.request.histogram.emplace(chosen.request.histogram.value_or(histogram_request{}));
        chosen.request.histogram->converter_bits = static_cast<unsigned>(bits);
    }
    return problem;
}

std::string read_dnl_resolution(const option_spec& option, std::string_view value, check_arguments& chosen)
{
    // The lower bound is left out and the upper one let in: with the row's 0 and 1, 0 is refused
    // and 1 accepted.
    if (const auto lsb = number_from_text(value); lsb && *lsb > option.least && *lsb <= option.most) {
        chosen.request.histogram.emplace(chosen.request.histogram.value_or(histogram_request{}));
        chosen.request.histogram->dnl_resolution_lsb = *lsb;
        return {};
    }
    return option.wrong;
}

std::string read_tones(const option_spec& option, std::string_view value, check_arguments& chosen)
{
    std::uint64_t tones = 0;
    std::string problem = take_whole(value, option, tones);
    if (problem.empty()) {
        chosen.request.tones = static_cast<unsigned>(tones);
    }
    return problem;
}

std::string read_threads(const option_spec& option, std::string_view value, check_arguments& chosen)
{
    std::uint64_t threads = 0;
    std::string problem = take_whole(value, option, threads);
    if (problem.empty()) {
        // The row's upper bound of 1024 is what keeps this narrowing from losing anything. Raising
        // a bound in the table means looking at the cast in its reader too.
        chosen.request.threads = static_cast<unsigned>(threads);
    }
    return problem;
}

std::string read_window(const option_spec&, std::string_view value, check_arguments& chosen)
{
    // A null pointer means that no window has this name; the setting then keeps its value and the
    // error lists the names there are.
    if (const window_info* window = window_named(value)) {
        chosen.request.settings.spectrum.window = window->kind;
        return {};
    }
    return "unknown window " + quoted_text(std::string(value)) + " (" + std::string(window_names()) + ")";
}

std::string read_kaiser_beta(const option_spec& option, std::string_view value, check_arguments& chosen)
{
    if (const auto beta = number_from_text(value); beta && *beta >= option.least && *beta <= option.most) {
        chosen.request.settings.spectrum.kaiser_beta = *beta;
        // The beta field holds a number whether or not the option was given, so a beta equal to
        // the default could not be told from none by its value. This flag keeps the difference.
        chosen.request.settings.kaiser_beta_given = true;
        return {};
    }
    return option.wrong;
}

std::string read_bins(const option_spec& option, std::string_view value, check_arguments& chosen)
{
    std::uint64_t bins = 0;
    std::string problem = take_whole(value, option, bins);
    if (problem.empty()) {
        // At most 100000 by the option's row, which an int holds here.
        chosen.request.settings.spectrum.component_bins = static_cast<int>(bins);
    }
    return problem;
}

std::string read_harmonics(const option_spec& option, std::string_view value, check_arguments& chosen)
{
    std::uint64_t last = 0;
    std::string problem = take_whole(value, option, last);
    if (problem.empty()) {
        chosen.request.settings.spectrum.harmonic_last = static_cast<int>(last);
    }
    return problem;
}

std::string read_record(const option_spec& option, std::string_view value, check_arguments& chosen)
{
    std::uint64_t length = 0;
    std::string problem = take_whole(value, option, length);
    if (problem.empty()) {
        // Divides out the factors 2, 3 and 5 and accepts the length if 1 is left: 1000000 is 2^6 *
        // 5^6 and passes, while 1400 = 2^3 * 5^2 * 7 leaves 7 and is refused. The length must not
        // be 0, which divides by 2 for ever; the row's lower bound has already refused it.
        std::uint64_t rest = length;
        for (const std::uint64_t factor : {std::uint64_t{2}, std::uint64_t{3}, std::uint64_t{5}}) {
            while (rest % factor == 0) {
                rest /= factor;
            }
        }
        if (rest != 1) {
            return "--record needs a length of factors 2, 3 and 5 only, such as 1048576 or 1000000: " +
                   quoted_text(std::string(value));
        }
        chosen.request.settings.record = length;
    }
    return problem;
}

std::string read_record_start(const option_spec& option, std::string_view value, check_arguments& chosen)
{
    // Can write straight into the setting, because take_whole stores only an accepted number and
    // the setting has no absent state to keep.
    return take_whole(value, option, chosen.request.settings.record_start);
}

std::string read_averages(const option_spec& option, std::string_view value, check_arguments& chosen)
{
    return take_whole(value, option, chosen.request.settings.averages);
}

std::string read_tone_hz(const option_spec&, std::string_view value, check_arguments& chosen)
{
    // Zero and negative frequencies pass, since the tone of an I/Q capture may lie on either side
    // of zero.
    if (const auto hz = number_from_text(value); hz && std::isfinite(*hz)) {
        chosen.request.settings.tone_hz = *hz;
        return {};
    }
    return "--tone-hz needs a number of hertz, such as 1e5 or -2.5e6: " + quoted_text(std::string(value));
}

std::string read_band(const option_spec&, std::string_view value, check_arguments& chosen)
{
    const std::size_t colon = value.find(':', value.starts_with('-') || value.starts_with('+') ? 1 : 0);
    // "-1e6:1e6" splits at index 4 into -1e6 and 1e6. Without a colon both ends are left empty
    // instead of being cut out: npos + 1 wraps to 0, and HIGH would be read from the whole text. A
    // second colon stays in the text of HIGH, for number_from_text to judge.
    const auto low = colon == std::string_view::npos ? std::nullopt : number_from_text(value.substr(0, colon));
    const auto high = colon == std::string_view::npos ? std::nullopt : number_from_text(value.substr(colon + 1));
    if (!low || !high || !std::isfinite(*low) || !std::isfinite(*high)) {
        return "--band needs LOW:HIGH in hertz, such as -1e6:1e6 or 1e3:2e5: " + quoted_text(std::string(value));
    }
    // Equal ends are refused too: 1e3:1e3 holds no band.
    if (!(*low < *high)) {
        return "--band's LOW must lie below its HIGH: " + quoted_text(std::string(value));
    }
    chosen.request.settings.band_low_hz = *low;
    chosen.request.settings.band_high_hz = *high;
    return {};
}

std::string read_confidence(const option_spec& option, std::string_view value, check_arguments& chosen)
{
    if (const auto percent = number_from_text(value); percent && *percent >= option.least && *percent <= option.most) {
        chosen.confidence = *percent;
        return {};
    }
    return option.wrong;
}

std::string read_duration(const option_spec& option, std::string_view value, check_arguments& chosen)
{
    // Unlike the confidence, whose bounds both pass, the row's lower bound of 0 is itself refused
    // here: a test of no length would end before it began.
    if (const auto seconds = number_from_text(value); seconds && *seconds > option.least && *seconds <= option.most) {
        chosen.duration = *seconds;
        return {};
    }
    return option.wrong;
}

std::string read_stop_after_bits(const option_spec& option, std::string_view value, check_arguments& chosen)
{
    std::uint64_t bits = 0;
    std::string problem = take_whole(value, option, bits);
    if (problem.empty()) {
        chosen.stop_after_bits = bits;
    }
    return problem;
}

std::string read_until(const option_spec&, std::string_view value, check_arguments& chosen)
{
    std::string problem;
    // Only the form of the limit is read here. Its field, and whether it can be proved at the
    // chosen confidence, wait for check_together, as --confidence may come after --until.
    chosen.until = parse_field_limit(value, problem);
    return problem;
}

std::string read_log(const option_spec&, std::string_view value, check_arguments& chosen)
{
    chosen.log = std::string(value);
    return {};
}

// Serves the command line and take_option_value alike. An id without a case here is passed over
// silently, so a new flag in the table is accepted without effect until it gets one.
void take_flag(option_id id, check_arguments& chosen)
{
    switch (id) {
    case option_id::fold_harmonics:
        chosen.request.fold_harmonics = true;
        break;
    case option_id::thd_noise_removed:
        chosen.request.settings.thd_noise_removed = true;
        break;
    case option_id::json:
        chosen.json = true;
        break;
    case option_id::capture:
        chosen.capture = true;
        break;
    case option_id::measure:
        chosen.measure = true;
        break;
    case option_id::histogram:
        chosen.request.histogram.emplace(chosen.request.histogram.value_or(histogram_request{}));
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
        // The one flag that turns something off; giving it twice is the same as once.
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
    // The first row that matches decides. A flag matches only as a whole, so "--json=1" fits no
    // row and ends as an unknown option. The id is noted in `given` before its value is read;
    // check_together uses that list to tell what was written from what merely has a default.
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
            // Names the option with its value, as in "--rate needs a value: --rate HZ".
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
    // --measure alone decides the mode, wherever it stands on the command line. This is why the
    // checks of the modes run here and not while the options are being read.
    const option_mode mode = chosen.measure ? mode_measure : mode_check;
    for (const option_id id : given) {
        const option_spec& option = check_option(id);
        // Without --measure, --rate is answered with "--rate goes with --measure"; with it,
        // --every gets "--every does not go with --measure". Rows for any mode pass both ways.
        // Only options actually given are looked at.
        if ((option.modes & mode) == 0) {
            return std::string(option.name) + (chosen.measure ? " does not go with --measure" : " goes with --measure");
        }
    }
    for (const field_limit& limit : chosen.request.limits) {
        if (std::string problem = unknown_field(limit.figure, mode); !problem.empty()) {
            return problem;
        }
    }
    if (chosen.until) {
        if (std::string problem = unknown_field(chosen.until->figure, mode); !problem.empty()) {
            return "--until: " + problem;
        }
        // Uses the confidence as it finally stands, whether that is the default or a --confidence
        // given after --until.
        if (std::string problem = until_problem(*chosen.until, chosen.confidence); !problem.empty()) {
            return problem;
        }
        // It is judged as its --require is; once is enough.
        const auto same = [&](const field_limit& l) {
            // Two values count as the same when neither is below the other. So --until together
            // with a --require of the same field, operator and value leaves one limit in the list,
            // while a different value adds a second.
            return l.figure == chosen.until->figure && l.op == chosen.until->op &&
                   !(l.value < chosen.until->value) && !(l.value > chosen.until->value);
        };
        auto& limits = chosen.request.limits;
        if (std::none_of(limits.begin(), limits.end(), same)) {
            limits.push_back(*chosen.until);
        }
    }
    if (chosen.log && (chosen.log->empty() || *chosen.log == standard_input)) {
        return "the log needs a file name, not '-'";
    }
    // The histogram's settings, and limits on its figures, go with it.
    const bool histogram = std::find(given.begin(), given.end(), option_id::histogram) != given.end();
    for (const option_id id : {option_id::converter_bits, option_id::dnl_resolution}) {
        if (!histogram && std::find(given.begin(), given.end(), id) != given.end()) {
            return std::string(check_option(id).name) + " goes with --histogram";
        }
    }
    if (!histogram) {
        for (const field_limit& limit : chosen.request.limits) {
            const std::vector<field_name> fields = histogram_limit_fields();
            const bool of_histogram = std::any_of(fields.begin(), fields.end(), [&](const field_name& f) { return f.name == limit.figure; });
            // A name that is also one of the ordinary measurement's figures stays allowed without
            // --histogram; only limits on figures that the histogram alone gives are refused.
            if (of_histogram && mode == mode_measure && !measure_figure_named(limit.figure)) {
                return "the limit on " + limit.figure + " goes with --histogram";
            }
        }
    }
    if (chosen.request.tones != 2) {
        const std::vector<field_name> fields = two_tone_limit_fields();
        for (const field_limit& limit : chosen.request.limits) {
            // Without --tones 2 a limit on one of these fields is refused now, on the command
            // line, rather than after the measurement has been made.
            if (std::any_of(fields.begin(), fields.end(), [&](const field_name& f) { return f.name == limit.figure; })) {
                return "the limit on " + limit.figure + " goes with --tones 2";
            }
        }
    }
    // Listing the fields reads no file, so it leaves before the default file is put in and before
    // the checks on files, plot and export. The options and limits before this point are still
    // judged.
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
        // Asked once for each file, because the answer can differ: a SigMF recording brings its
        // own rate, a raw file beside it does not. When nothing is measured the pointer stays null
        // and no rate is asked for.
        if (const field_limit* limit = chosen.measure ? limit_needing_rate(chosen.request, &file) : nullptr) {
            return "the limit on " + limit->figure + " needs --rate for " + quoted_text(file) +
                   " (a raw recording has no rate of its own)";
        }
    }
    // One FILE can be an archive that holds several recordings, which the counts of files below do
    // not show. The request therefore carries the wish for a single one along with it.
    chosen.request.one_recording = chosen.plot.has_value() || chosen.export_name.has_value();
    if (chosen.export_name && chosen.files.size() != 1) {
        return "--export takes one file to measure";
    }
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

// A view of the table itself, which lives as long as the program, so the span may be kept.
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
    // Reached only for an id that has no row: the first row, --json, comes back in its place. A
    // new id therefore needs a row, or its callers would be given the name and modes of --json.
    return table.front();
}

// Gives the first limit, in the order they were given, whose figure needs a sample rate that
// nothing supplies, or null when there is none. A rate in the request settles it for all files,
// and so does a file name that sigmf_recording takes as a recording's. With a null file only the
// request's own rate counts. The pointer leads into request.limits and holds only until that list
// changes.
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

// Gives the first of the two files an export would write that is also a source being read, or an
// empty string when neither is. Writing over it would destroy the samples while they are being
// measured.
std::string export_over_source(const std::string& export_name, const std::string& file)
{
    std::vector<std::string> sources{file};
    for (const std::string_view suffix : {sigmf_meta_suffix, sigmf_data_suffix}) {
        if (file.ends_with(suffix)) {
            const std::string stem = file.substr(0, file.size() - suffix.size());
            // Either file of a recording stands for both, since measuring reads the metadata and
            // the data. For the file "cap.sigmf-data" and the export name "cap", the answer is
            // already "cap.sigmf-meta".
            sources = {stem + std::string(sigmf_meta_suffix), stem + std::string(sigmf_data_suffix)};
        }
    }
    for (const std::string_view suffix : {sigmf_meta_suffix, sigmf_data_suffix}) {
        const std::string written = export_name + std::string(suffix);
        for (const std::string& source : sources) {
            std::error_code ignored;
            // The names are compared first, which needs no file on disk. equivalent then finds one
            // file behind two spellings or a link. With an error code it returns false instead of
            // throwing, which is the common case of an output that does not exist yet.
            if (written == source || std::filesystem::equivalent(written, source, ignored)) {
                return written;
            }
        }
    }
    return {};
}

// Sets one option by its name, given apart from its value, with the same readers as the command
// line, and returns the reader's error. The checks across options in check_together are not part
// of it, so the caller gets a verdict on this value alone.
std::string take_option_value(std::string_view name, std::string_view value, check_arguments& chosen)
{
    for (const option_spec& option : table) {
        if (option.read != nullptr && name == option.name) {
            return one_line(option.read(option, value, chosen));
        }
        // A measurement's setting without a value (--thd-noise-removed); the value is not read.
        if (option.value_name == nullptr && option.modes == mode_measure && option.id != option_id::measure &&
            name == option.name) {
            take_flag(option.id, chosen);
            return {};
        }
    }
    return "unknown option " + quoted_text(std::string(name));
}

// Stops at the first error, so `chosen` then holds just what came before it; `error` has to be
// looked at before the rest is used. --help and --version also return at once, leaving later
// arguments unread and the joint checks undone, so "--help" works beside options that would not go
// together.
check_arguments parse_check_arguments(std::span<const std::string_view> arguments)
{
    check_arguments chosen;
    std::vector<option_id> given;
    bool names_only = false;
    for (std::size_t n = 0; n < arguments.size(); ++n) {
        const std::string_view argument = arguments[n];
        // An empty argument counts as a file name, and the test for it has to come before
        // argument[0], which would otherwise read past an empty view. A lone '-' is taken as a
        // file here and so never reaches the options.
        if (names_only || argument.empty() || argument[0] != '-' || argument == standard_input) {
            chosen.files.emplace_back(argument);
            continue;
        }
        // Only the first "--" is a marker. Once names_only is set, the test above takes a second
        // one as a file name.
        if (argument == "--") {
            names_only = true;
            continue;
        }
        // take_option gets n by reference and moves it over a value that is its own argument; the
        // loop's ++n then goes on to the argument after that.
        chosen.error = one_line(take_option(arguments, n, chosen, given));
        if (!chosen.error.empty() || chosen.help || chosen.version) {
            return chosen;
        }
    }
    // Besides judging, this completes the arguments: it puts in the default file when none was
    // named and adds the limit of --until to the others.
    chosen.error = one_line(check_together(chosen, given));
    return chosen;
}

std::string check_field_list(option_mode mode)
{
    const std::vector<field_name> fields = limit_field_names(mode);
    // A first pass finds the longest name, so that the units line up two columns after it: if that
    // name has 21 characters, the units start at column 23.
    std::size_t width = 0;
    for (const field_name& field : fields) {
        width = std::max(width, field.name.size());
    }
    std::string text;
    for (const field_name& field : fields) {
        std::string line = field.name;
        // Padded only when a unit follows, so that a field without one leaves no spaces at the end
        // of its line.
        if (!field.unit.empty()) {
            line.resize(width + 2, ' ');
            line += field.unit;
        }
        text += line + "\n";
    }
    return text;
}

// Puts the usage together from the two synopses, the fixed head, one block for each row of the
// table and the fixed tail. An option added to the table thus shows up in the help with no change
// here.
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
            // Each help text has to end with a newline. Without one, find gives npos, npos + 1
            // wraps to 0, nothing is removed from the text and the loop never ends.
            const std::size_t end = help.find('\n') + 1;
            std::string start = first ? head : "";
            // A spelling shares its line with the help only if two spaces fit between them before
            // column 19. "  --json" has 8 characters and does; "  --stop-after-bits N" has 21, so
            // it gets a line of its own and its help starts on the next. Lines after the first
            // have an empty start and are simply padded to the column.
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
