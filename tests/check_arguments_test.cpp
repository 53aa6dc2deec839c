// The checker's options: one value syntax, strict numbers, the modes each
// option applies to, and --help and the man page drawn from the same table.
#include "programs/check_arguments.h"
#include "check/core/number_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qmt3642 {

namespace {

// The arguments are views, not copies, so strings that a caller builds must outlive the call; the
// tests below keep theirs in named locals. The list starts at the first option: there is no
// program name in front.
check_arguments parse(const std::vector<std::string_view>& arguments)
{
    return parse_check_arguments(arguments);
}

// Text is taken only if all of it is a decimal number that a double can hold at full precision.
// Blanks, hex, inf, nan and unit letters are refused, and so are 1e999, too large, and 1e-999,
// which would round to 0. The lower limit lies between 1e-300, which is taken, and 1e-320, which a
// double holds only as a subnormal.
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
        // Compares optionals, so a refusal matches only an empty result and can't pass for the
        // number 0, which the table also expects in places.
        EXPECT_EQ(number_from_text(c.text), c.value);
    }
}

// The loop runs over the option table itself, so a new row is tested without a change here as long
// as the sample value chosen for it is valid.
TEST(CheckArguments, EveryValueInBothSyntaxes)
{
    for (const option_spec& option : check_option_table()) {
        // A flag takes no value, so it has no second spelling to compare.
        if (option.value_name == nullptr) {
            continue;
        }
        // A value that each kind of option accepts; the final "2" serves the options not named
        // here. An option that refuses "2" needs its own arm. The limit on errors belongs to the
        // checking mode, so it works only because --require is then tried without --measure.
        const std::string value = option.id == option_id::format    ? "ci8"
                                  : option.id == option_id::require ? "errors<=40"
                                  : option.id == option_id::plot    ? "p.svg"
                                  : option.id == option_id::pattern  ? "PRBS23"
                                  : option.id == option_id::polarity ? "inverted"
                                  : option.id == option_id::dnl_resolution ? "0.5"
                                  : option.id == option_id::window  ? "hann"
                                  : option.id == option_id::band    ? "1:2"
                                  : option.id == option_id::record  ? "1024"
                                  : option.id == option_id::confidence ? "99"
                                  : option.id == option_id::until   ? "bit_error_ratio_bound<=1e-9"
                                  : option.id == option_id::log     ? "soak.log"
                                                                    : "2";
        // Kept in a local because the list below holds a view of it, as it does of `value`.
        const std::string joined = std::string(option.name) + "=" + value;
        // True only for an option that measuring takes and checking does not. One that goes with
        // both is tried in the checking mode, without --measure.
        const bool measure = (option.modes & mode_measure) != 0 && (option.modes & mode_check) == 0;
        std::vector<std::string_view> apart{option.name, value, "x.bin"}, together{joined, "x.bin"};
        if (measure) {
            apart.insert(apart.begin(), "--measure");
            together.insert(together.begin(), "--measure");
        }
        // The histogram's settings go with it.
        if (option.id == option_id::converter_bits || option.id == option_id::dnl_resolution) {
            // Goes in front of whatever is there already, so after --measure was added the list
            // reads --histogram, --measure, the option, then the file.
            apart.insert(apart.begin(), "--histogram");
            together.insert(together.begin(), "--histogram");
        }
        SCOPED_TRACE(option.name);
        const check_arguments a = parse(apart), b = parse(together);
        // An empty error means the arguments were accepted. The file lists matter as much: if the
        // separate form did not consume its value, that value would turn up as a file beside
        // x.bin.
        EXPECT_EQ(a.error, "");
        EXPECT_EQ(b.error, "");
        EXPECT_EQ(a.files, std::vector<std::string>{"x.bin"});
        EXPECT_EQ(b.files, std::vector<std::string>{"x.bin"});
    }
    // Both syntaxes mixed in one command line, and --require given twice: the limits add up to
    // two, the second not replacing the first. The limit in hertz is accepted because --rate is
    // there too.
    const check_arguments m = parse({"--measure", "--format=cf32_le", "--rate", "1e6", "--require=sfdr_dbc>=70",
                                     "--require", "frequency_hz>=1", "--skip=10000", "--samples", "65536", "x.bin"});
    // ASSERT, not EXPECT: after an error the fields checked below would say nothing useful, so the
    // test stops here.
    ASSERT_EQ(m.error, "");
    EXPECT_EQ(m.request.format, sample_format::cf32_le);
    EXPECT_EQ(m.request.rate_hz, 1e6);
    EXPECT_EQ(m.request.limits.size(), 2U);
    EXPECT_EQ(m.request.range.skip, 10'000U);
    EXPECT_EQ(m.request.range.count, 65'536U);
    // The pattern is given as a mask here, where the loop above gave a name; the parsed pattern
    // still carries a readable name.
    const check_arguments named = parse({"--pattern", "0x41", "--polarity=inverted", "x.bin"});
    ASSERT_EQ(named.error, "");
    // Must come before the two lines that follow, since reading through an empty optional is
    // undefined.
    ASSERT_TRUE(named.expected.pattern.has_value());
    EXPECT_EQ(named.expected.pattern->name, "time-reversed PRBS7");
    EXPECT_EQ(named.expected.polarity, prbs_polarity::inverted);
    // --capture takes no value, so the "-" after it is an input and not an unknown option. The
    // rate 1e9 has an exponent but lands in a whole-number field.
    const check_arguments c = parse({"--bit-rate=1e9", "--every", "0.5", "--json", "--capture", "-"});
    ASSERT_EQ(c.error, "");
    EXPECT_EQ(c.bit_rate, 1'000'000'000U);
    EXPECT_EQ(c.every, 0.5);
    EXPECT_EQ(c.files, std::vector<std::string>{"-"});
    // With no arguments at all there is still one input, the default name.
    EXPECT_EQ(parse({}).files, std::vector<std::string>{"binary_file.bin"});
    // After "--" nothing is read as an option, so "--json" is a file name here.
    EXPECT_EQ(parse({"--", "--json"}).files, std::vector<std::string>{"--json"});
    EXPECT_TRUE(parse({"-h"}).help);
    EXPECT_TRUE(parse({"--version"}).version);
}

// A row passes when its fragment occurs anywhere in the error, so the wording around it may change
// freely. No fragment is empty, so input that is wrongly accepted, with an empty error, fails its
// row.
TEST(CheckArguments, UsageErrorsNameWhatIsWrong)
{
    struct case_ {
        std::vector<std::string_view> arguments;
        const char* says;  // a part of the error
    };
    // The mode mismatches are tried in both directions, with and without --measure. In the row
    // with --rate and -1, the word after the option is taken as its value although it starts with
    // a dash, so the complaint is about the number and not about an unknown option.
    for (const case_& c : std::vector<case_>{
             {{"--measure", "--bit-rate", "1e9", "x.bin"}, "--bit-rate does not go with --measure"},
             {{"--measure", "--every=1", "x.bin"}, "--every does not go with --measure"},
             {{"--measure", "--capture", "x.bin"}, "--capture does not go with --measure"},
             {{"--measure", "--pattern", "PRBS7", "x.bin"}, "--pattern does not go with --measure"},
             {{"--measure", "--polarity=normal", "x.bin"}, "--polarity does not go with --measure"},
             {{"--pattern", "x^23+x^6+1", "x.bin"}, "--pattern x^23+x^6+1: x^23 + x^6 + 1 is not primitive"},
             {{"--pattern=0x0", "x.bin"}, "--pattern 0x0: a mask with no taps"},
             {{"--pattern", "x^64+x^3+1", "x.bin"}, "--pattern x^64+x^3+1: degree 64 is outside 3 to 63"},
             {{"--polarity", "upside", "x.bin"}, "--polarity needs normal, inverted or any"},
             {{"--format", "ci8", "x.bin"}, "--format goes with --measure"},
             {{"--rate=1e6", "x.bin"}, "--rate goes with --measure"},
             {{"--require", "sinad_db>=3", "x.bin"}, "the limit on sinad_db goes with --measure"},
             {{"--measure", "--require", "errors==0", "x.bin"}, "the limit on errors does not go with --measure"},
             {{"--require", "sinad>=3", "x.bin"}, "no figure is named 'sinad'; the figures are pattern,"},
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
             {{"--no\nsuch\x1b[31m"}, "unknown option \"--no\\nsuch\\x1B[31m\""},
         }) {
        // Reads the first argument, so a row can't have an empty list.
        SCOPED_TRACE(std::string(c.arguments.front()) + " " + c.says);
        const check_arguments parsed = parse(c.arguments);
        EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
    }
    // Where the recording names its own rate, a limit in Hz waits for it;
    // a SigMF data file is still checked as bytes.
    EXPECT_EQ(parse({"--measure", "--require", "frequency_hz>=1", "rec.sigmf-meta"}).error, "");
    // The same limit on the same raw file is refused in the table above; --rate is what makes it
    // acceptable.
    EXPECT_EQ(parse({"--measure", "--rate", "1e6", "--require", "frequency_hz>=1", "x.bin"}).error, "");
    EXPECT_EQ(parse({"rec.sigmf-data"}).error, "");
}

// Whole numbers are read from their digits, never rounded through a
// double: past the largest value an option takes, they are refused.
TEST(CheckArguments, WholeNumbersReadExactly)
{
    // `field` picks the number to compare. --samples has no reader of its own because its count is
    // optional, and the end of the loop handles it. In a row with an error, `value` is not looked
    // at.
    struct case_ {
        std::vector<std::string_view> arguments;
        std::uint64_t (*field)(const check_arguments&);  // nullptr: --samples
        std::uint64_t value;
        const char* error;  // nullptr: none
    };
    // The unary plus turns the lambda, which captures nothing, into a plain function pointer, the
    // type of `field`.
    const auto skip = +[](const check_arguments& a) { return a.request.range.skip; };
    const auto bit_rate = +[](const check_arguments& a) { return a.bit_rate; };
    // 9007199254740992 is 2^53. The next number up has no double of its own and would round back
    // to 2^53, so reading through a double would accept it; it must be refused.
    // 18446744073709551616 is 2^64, which would wrap to 0 in 64 bits. Exponents are fine while the
    // result is whole: 2.5e3 is 2500 and 0.05e2 is 5, but 5e-1 is refused. 1e-999 is refused too,
    // not rounded to a skip of 0.
    for (const case_& c : std::vector<case_>{
             {{"--measure", "--skip", "9007199254740992", "x.bin"}, skip, 9'007'199'254'740'992U, nullptr},
             {{"--measure", "--skip=2.5e3", "x.bin"}, skip, 2'500U, nullptr},
             {{"--measure", "--skip=1000.0", "x.bin"}, skip, 1'000U, nullptr},
             {{"--measure", "--skip=0.05e2", "x.bin"}, skip, 5U, nullptr},
             {{"--measure", "--skip=+7", "x.bin"}, skip, 7U, nullptr},
             {{"--measure", "--skip=-0", "x.bin"}, skip, 0U, nullptr},
             {{"--measure", "--skip=0e999", "x.bin"}, skip, 0U, nullptr},
             {{"--measure", "--samples", "9007199254740992", "x.bin"}, nullptr, 9'007'199'254'740'992U, nullptr},
             {{"--bit-rate", "1e15", "x.bin"}, bit_rate, 1'000'000'000'000'000U, nullptr},
             {{"--bit-rate", "155520000", "x.bin"}, bit_rate, 155'520'000U, nullptr},
             {{"--measure", "--skip", "9007199254740993", "x.bin"}, skip, 0,
              "--skip is at most 9,007,199,254,740,992 samples: '9007199254740993'"},
             {{"--measure", "--skip", "18446744073709551616", "x.bin"}, skip, 0,
              "--skip is at most 9,007,199,254,740,992 samples: '18446744073709551616'"},
             {{"--measure", "--skip", "1e400", "x.bin"}, skip, 0,
              "--skip is at most 9,007,199,254,740,992 samples: '1e400'"},
             {{"--measure", "--samples", "9007199254740993", "x.bin"}, nullptr, 0,
              "--samples is at most 9,007,199,254,740,992 samples: '9007199254740993'"},
             {{"--bit-rate", "1000000000000001", "x.bin"}, bit_rate, 0,
              "--bit-rate is at most 1,000,000,000,000,000 bits a second: '1000000000000001'"},
             {{"--measure", "--skip", "1.5", "x.bin"}, skip, 0,
              "--skip needs a whole number of samples, such as 10000"},
             {{"--measure", "--skip", "5e-1", "x.bin"}, skip, 0, "--skip needs a whole number"},
             {{"--measure", "--skip", "-1", "x.bin"}, skip, 0, "--skip needs a whole number"},
             {{"--measure", "--skip", "1e-999", "x.bin"}, skip, 0, "--skip needs a whole number"},
             {{"--measure", "--skip", " 5", "x.bin"}, skip, 0, "--skip needs a whole number"},
             {{"--measure", "--skip", "0x10", "x.bin"}, skip, 0, "--skip needs a whole number"},
             {{"--measure", "--skip", "inf", "x.bin"}, skip, 0, "--skip needs a whole number"},
             {{"--measure", "--skip", "1e", "x.bin"}, skip, 0, "--skip needs a whole number"},
             {{"--measure", "--skip", ".", "x.bin"}, skip, 0, "--skip needs a whole number"},
             {{"--measure", "--skip", "+-1", "x.bin"}, skip, 0, "--skip needs a whole number"},
             {{"--measure", "--samples", "0", "x.bin"}, nullptr, 0,
              "--samples needs a whole number of samples, at least 1"},
             {{"--bit-rate", "0", "x.bin"}, bit_rate, 0, "--bit-rate needs a whole number"},
         }) {
        // Indexes the second argument and the last but one, so each row needs at least two
        // arguments.
        SCOPED_TRACE(std::string(c.arguments[c.arguments.size() - 2]) + " " + std::string(c.arguments[1]));
        const check_arguments parsed = parse(c.arguments);
        if (c.error != nullptr) {
            // Stricter than the search in the test before: the error must begin with this text,
            // and so with the option's name.
            EXPECT_TRUE(parsed.error.starts_with(c.error)) << parsed.error;
            continue;
        }
        ASSERT_EQ(parsed.error, "");
        // An absent count reads as 0, which no accepted --samples row expects, so a count that was
        // never stored fails.
        EXPECT_EQ(c.field != nullptr ? c.field(parsed) : parsed.request.range.count.value_or(0), c.value);
    }
}

// take_option_value, which the Python module reads its keywords with, takes
// a value by the option's row as the command line does, errors and all.
TEST(CheckArguments, OneValueReadByItsRow)
{
    // One object goes through the five calls that follow, and the checks after them show that no
    // call undid an earlier one.
    check_arguments chosen;
    // An empty string means the value was taken. There is no mode here: --skip is accepted by
    // itself, whereas on a command line it would be refused without --measure.
    EXPECT_EQ(take_option_value("--skip", "2.5e3", chosen), "");
    EXPECT_EQ(take_option_value("--samples", "1000", chosen), "");
    EXPECT_EQ(take_option_value("--rate", "1e6", chosen), "");
    EXPECT_EQ(take_option_value("--format", "cu8", chosen), "");
    EXPECT_EQ(take_option_value("--require", "sinad_db>=40", chosen), "");
    EXPECT_EQ(chosen.request.range.skip, 2'500U);
    EXPECT_EQ(chosen.request.range.count, 1'000U);
    EXPECT_EQ(chosen.request.rate_hz, 1e6);
    EXPECT_EQ(chosen.request.format, sample_format::cu8);
    EXPECT_EQ(chosen.request.limits.size(), 1U);
    for (const auto& [name, value] : std::vector<std::pair<std::string_view, std::string_view>>{
             {"--skip", "9007199254740993"}, {"--samples", "0"}, {"--rate", "0"}, {"--format", "cs9"},
             {"--require", "sinad_db=>1"}, {"--bit-rate", "0.5"}}) {
        SCOPED_TRACE(std::string(name) + " " + std::string(value));
        // These strings own the text that the views below point into, so they must stay alive
        // until the parse is done.
        const std::string arguments[] = {"--measure", std::string(name) + "=" + std::string(value), "x.bin"};
        const bool check_only = name == "--bit-rate";
        // --bit-rate is refused beside --measure, and that error would hide the one about its
        // value. Its views therefore start one element later, giving --bit-rate=0.5 and x.bin.
        std::vector<std::string_view> views(std::begin(arguments) + (check_only ? 1 : 0), std::end(arguments));
        check_arguments taken;
        // Compares with the command line's own error instead of fixed words, so the two ways in
        // can't drift apart, yet the message can be reworded without touching this test.
        EXPECT_EQ(take_option_value(name, value, taken), parse(views).error);
    }
    EXPECT_EQ(take_option_value("--bogus", "1", chosen), "unknown option '--bogus'");
}

// Every option value a usage error quotes, holding a line end, a terminal's
// escape sequence, a C1 control and bytes that are not UTF-8, comes out on
// one line and inert: quoted and escaped as the reports write names.
TEST(CheckArguments, QuotedValuesAreEscaped)
{
    // The bytes C2 9B are well-formed UTF-8 for the control character U+009B, so a check that only
    // looked for broken UTF-8 would let them through.
    const std::string hostile = "a\nb\x1b[31m\xff\xc2\x9b\x7f";
    // The line end becomes \n and the other unprintable bytes become \x with two capital hex
    // digits, one byte at a time, even for the two-byte character. Printable text such as [31m
    // stays as it is.
    const std::string shown = "\"a\\nb\\x1B[31m\\xFF\\xC2\\x9B\\x7F\"";
    // Named strings again, since the rows hold only views of them.
    const std::string sigmf = hostile + ".sigmf-meta", limit = "sfdr_dbc>=" + hostile;
    const std::string figure = hostile + ">=1", plot = "--plot=" + hostile, rate = "--rate=" + hostile;
    const std::string format = "--format=" + hostile, option = "--" + hostile, raw = hostile + ".bin";
    struct case_ {
        std::vector<std::string_view> arguments;
        std::string says;
    };
    // Where the hostile text is only part of a name, the quotes go around the whole name. So a row
    // drops the opening quote of `shown` to put "--" in front, or the closing one to add a suffix
    // such as .sigmf-meta.
    for (const case_& c : std::vector<case_>{
             {{option}, "unknown option \"--" + shown.substr(1)},
             {{"--measure", format, "x.bin"}, "unknown format " + shown + " (tone10"},
             {{"--measure", rate, "x.bin"}, "the rate is not a positive number of hertz: " + shown},
             {{"--measure", "--require", hostile, "x.bin"}, "a limit is NAME>=VALUE, NAME<=VALUE, NAME>VALUE, NAME<VALUE or NAME==VALUE: " + shown},
             {{"--measure", "--require", figure, "x.bin"}, "no figure is named " + shown + "; the figures are"},
             {{"--measure", "--require", limit, "x.bin"}, "the limit's value is not a number: " + shown},
             {{sigmf}, shown.substr(0, shown.size() - 1) + ".sigmf-meta\" is a SigMF recording"},
             {{"--measure", "--require", "frequency_hz>=1", raw},
              "needs --rate for " + shown.substr(0, shown.size() - 1) + ".bin\" (a raw"},
             {{plot, "x.bin"}, "the plot's name must end in .svg: " + shown},
         }) {
        SCOPED_TRACE(c.says);
        const std::string error = parse(c.arguments).error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // Goes through the whole message, not just the quoted part, so a raw copy of the value
        // elsewhere in it would fail as well. Only the bytes 0x20 to 0x7E pass.
        for (const char byte : error) {
            const auto code = static_cast<unsigned char>(byte);
            EXPECT_TRUE(code >= 0x20 && code < 0x7F) << error;
        }
    }
}

// A file that can't be opened gives an empty string, with no error raised here; the caller notices
// when it finds no headings.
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
        // Only hyphens change: "--skip" becomes "\-\-skip".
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
    // A heading that isn't found is npos, the largest size, which is less than nothing. So a page
    // without its SYNOPSIS or OPTIONS heading stops here, before substr would throw on that
    // position. The order also keeps the lengths below from wrapping around.
    ASSERT_LT(synopsis, description);
    ASSERT_LT(options, status);
    const std::string page_synopsis = page.substr(synopsis, description - synopsis);
    const std::string page_options = page.substr(options, status - options);
    for (const option_spec& option : check_option_table()) {
        SCOPED_TRACE(option.name);
        const std::string spelled = std::string(option.name) + (option.value_name ? std::string(" ") + option.value_name : "");
        // The line end and two spaces tie the match to the start of a help line, so an option
        // merely mentioned in another option's text doesn't count.
        EXPECT_NE(help.find("\n  " + spelled), std::string::npos);
        // With .BI, man sets its arguments in bold and italic by turns and joins them without a
        // gap, so the value's name is quoted with a space in front. The closing quote is left out
        // of the search, which lets the page put more text after the name.
        const std::string man = option.value_name ? ".BI " + roff(option.name) + " \" " + option.value_name
                                                  : ".B " + roff(option.name);
        EXPECT_NE(page_options.find(man), std::string::npos) << man;
        // These two may be left out of the synopsis, but the checks above still demand them in the
        // help text and the OPTIONS section.
        if (option.id != option_id::help && option.id != option_id::version) {
            EXPECT_NE(page_synopsis.find(roff(option.name)), std::string::npos);
        }
    }
}

}  // namespace

}  // namespace qmt3642
