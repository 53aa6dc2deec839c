// The checker's options: one value syntax, strict numbers, the modes each
// option applies to, and --help and the man page drawn from the same table.
#include "check_arguments.h"
#include "number_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

check_arguments parse(const std::vector<std::string_view>& arguments)
{
    return parse_check_arguments(arguments);
}

TEST(NumberText, StrictDecimalNumbers)
{
    struct case_ {
        const char* text;
        std::optional<double> value;
    };
    for (const case_& c : std::vector<case_>{
             {"5", 5.0}, {"-2.5", -2.5}, {"+1e9", 1e9}, {"0", 0.0}, {"0.0e10", 0.0}, {".5", 0.5}, {"1e-300", 1e-300},
             {"", std::nullopt}, {" 5", std::nullopt}, {"5 ", std::nullopt}, {"0x10", std::nullopt},
             {"1e-999", std::nullopt}, {"1e-320", std::nullopt}, {"1e999", std::nullopt}, {"inf", std::nullopt},
             {"nan", std::nullopt}, {"5k", std::nullopt}, {"1e", std::nullopt}, {"+-1", std::nullopt},
             {"+", std::nullopt}, {"1,5", std::nullopt}}) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        EXPECT_EQ(number_from_text(c.text), c.value);
    }
}

TEST(CheckArguments, EveryValueInBothSyntaxes)
{
    for (const option_spec& option : check_option_table()) {
        if (option.value_name == nullptr) {
            continue;
        }
        const std::string value = option.id == option_id::format    ? "ci8"
                                  : option.id == option_id::require ? "sinad_db>=40"
                                  : option.id == option_id::plot    ? "p.svg"
                                                                    : "2";
        const std::string joined = std::string(option.name) + "=" + value;
        const bool measure = (option.modes & mode_measure) != 0 && (option.modes & mode_check) == 0;
        std::vector<std::string_view> apart{option.name, value, "x.bin"}, together{joined, "x.bin"};
        if (measure) {
            apart.insert(apart.begin(), "--measure");
            together.insert(together.begin(), "--measure");
        }
        SCOPED_TRACE(option.name);
        const check_arguments a = parse(apart), b = parse(together);
        EXPECT_EQ(a.error, "");
        EXPECT_EQ(b.error, "");
        EXPECT_EQ(a.files, std::vector<std::string>{"x.bin"});
        EXPECT_EQ(b.files, std::vector<std::string>{"x.bin"});
    }
    const check_arguments m = parse({"--measure", "--format=cf32_le", "--rate", "1e6", "--require=sfdr_dbc>=70",
                                     "--require", "frequency_hz>=1", "--skip=10000", "--samples", "65536", "x.bin"});
    ASSERT_EQ(m.error, "");
    EXPECT_EQ(m.format, sample_format::cf32_le);
    EXPECT_EQ(m.rate, 1e6);
    EXPECT_EQ(m.limits.size(), 2U);
    EXPECT_EQ(m.skip, 10'000U);
    EXPECT_EQ(m.samples, 65'536U);
    const check_arguments c = parse({"--bit-rate=1e9", "--every", "0.5", "--json", "--capture", "-"});
    ASSERT_EQ(c.error, "");
    EXPECT_EQ(c.bit_rate, 1'000'000'000U);
    EXPECT_EQ(c.every, 0.5);
    EXPECT_EQ(c.files, std::vector<std::string>{"-"});
    EXPECT_EQ(parse({}).files, std::vector<std::string>{"binary_file.bin"});
    EXPECT_EQ(parse({"--", "--json"}).files, std::vector<std::string>{"--json"});
    EXPECT_TRUE(parse({"-h"}).help);
    EXPECT_TRUE(parse({"--version"}).version);
}

TEST(CheckArguments, UsageErrorsNameWhatIsWrong)
{
    struct case_ {
        std::vector<std::string_view> arguments;
        const char* says;  // a part of the error
    };
    for (const case_& c : std::vector<case_>{
             {{"--measure", "--bit-rate", "1e9", "x.bin"}, "--bit-rate does not go with --measure"},
             {{"--measure", "--every=1", "x.bin"}, "--every does not go with --measure"},
             {{"--measure", "--capture", "x.bin"}, "--capture does not go with --measure"},
             {{"--format", "ci8", "x.bin"}, "--format goes with --measure"},
             {{"--rate=1e6", "x.bin"}, "--rate goes with --measure"},
             {{"--require", "sinad_db>=3", "x.bin"}, "--require goes with --measure"},
             {{"--skip", "5", "x.bin"}, "--skip goes with --measure"},
             {{"--samples=5", "x.bin"}, "--samples goes with --measure"},
             {{"--measure", "--rate", " 5", "x.bin"}, "not a positive number"},
             {{"--measure", "--rate", "0x10", "x.bin"}, "not a positive number"},
             {{"--measure", "--rate=1e-320", "x.bin"}, "not a positive number"},
             {{"--measure", "--rate", "-1", "x.bin"}, "not a positive number"},
             {{"--measure", "--format"}, "--format needs a value"},
             {{"--measure", "--format=ci12", "x.bin"}, "unknown format 'ci12'"},
             {{"--measure", "--skip", "1.5", "x.bin"}, "--skip needs a whole number"},
             {{"--measure", "--samples", "0", "x.bin"}, "--samples needs a whole number"},
             {{"--bit-rate", "1e-999"}, "--bit-rate needs a whole number"},
             {{"--every", "0"}, "--every needs a number of seconds"},
             {{"--measure", "--require", "snr>=3", "x.bin"}, "the figures are frequency_cycles_per_sample, "},
             {{"--measure", "--require", "sfdr_dbc>=1e-999", "x.bin"}, "not a number"},
             {{"--measure", "--require", "frequency_hz>=1", "x.bin"}, "needs --rate"},
             {{"rec.sigmf-meta"}, "add --measure"},
             {{"rec.sigmf"}, "add --measure"},
             {{"--plot", "p.png", "x.bin"}, "must end in .svg"},
             {{"--plot=p.svg", "a.bin", "b.bin"}, "one file"},
             {{"--frobnicate"}, "unknown option '--frobnicate'"},
             // One line, whatever the argument holds.
             {{"--no\nsuch\x1b[31m"}, "unknown option '--no\\x0Asuch\\x1B[31m'"},
         }) {
        SCOPED_TRACE(std::string(c.arguments.front()) + " " + c.says);
        const check_arguments parsed = parse(c.arguments);
        EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
    }
    // Where the recording names its own rate, a limit in Hz waits for it;
    // a SigMF data file is still checked as bytes.
    EXPECT_EQ(parse({"--measure", "--require", "frequency_hz>=1", "rec.sigmf-meta"}).error, "");
    EXPECT_EQ(parse({"--measure", "--rate", "1e6", "--require", "frequency_hz>=1", "x.bin"}).error, "");
    EXPECT_EQ(parse({"rec.sigmf-data"}).error, "");
}

std::string read_text(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The man page spells an option "\-\-bit\-rate".
std::string roff(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        out += c == '-' ? std::string("\\-") : std::string(1, c);
    }
    return out;
}

TEST(CheckArguments, HelpAndManPageListEveryOptionOfTheTable)
{
    const std::string help = check_help();
    const std::string page = read_text(DOCS_DIR "/man/test_file_check.1");
    const std::size_t synopsis = page.find(".SH SYNOPSIS"), description = page.find(".SH DESCRIPTION");
    const std::size_t options = page.find(".SH OPTIONS"), status = page.find(".SH EXIT STATUS");
    ASSERT_LT(synopsis, description);
    ASSERT_LT(options, status);
    const std::string page_synopsis = page.substr(synopsis, description - synopsis);
    const std::string page_options = page.substr(options, status - options);
    for (const option_spec& option : check_option_table()) {
        SCOPED_TRACE(option.name);
        const std::string spelled = std::string(option.name) + (option.value_name ? std::string(" ") + option.value_name : "");
        EXPECT_NE(help.find("\n  " + spelled), std::string::npos);
        const std::string man = option.value_name ? ".BI " + roff(option.name) + " \" " + option.value_name
                                                  : ".B " + roff(option.name);
        EXPECT_NE(page_options.find(man), std::string::npos) << man;
        if (option.id != option_id::help && option.id != option_id::version) {
            EXPECT_NE(page_synopsis.find(roff(option.name)), std::string::npos);
        }
    }
}

}  // namespace
