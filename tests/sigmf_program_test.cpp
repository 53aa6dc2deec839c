// test_file_check --measure on SigMF recordings as their writers write
// them: the fields recorders use (a table of metadata cases), the data file
// missing or absent by design, and archives (NAME.sigmf) read from a file
// and through a pipe, their members in any order, in each tar variant GNU
// tar writes (sparse members too); compressed files refused by their first
// bytes, and raw files whose extension names their format.
#include "tests/support/platform_files.h"
#include "tests/support/run_program.h"
#include "tests/support/synthetic_capture.h"
#include "tests/support/tar_writer.h"
#include "check/measure/tone_measure.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace qmt3642 {

namespace {

namespace fs = std::filesystem;

void write_bytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A 60 dB tone of 65,536 ci16_le samples (4 bytes each).
const std::string& samples()
{
    static const std::string data = [] {
        capture_recipe recipe;
        recipe.noise_dbfs = -61;
        const std::vector<std::uint8_t> coded = synthesise(sample_format::ci16_le, recipe);
        return std::string(coded.begin(), coded.end());
    }();
    return data;
}

std::vector<nlohmann::json> json_lines(const std::string& out)
{
    std::vector<nlohmann::json> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.push_back(nlohmann::json::parse(out.substr(at, end - at)));
    }
    return lines;
}

constexpr const char* global = R"("core:datatype": "ci16_le", "core:sample_rate": 1e6)";

std::string meta(const std::string& global_extra, const std::string& rest = "")
{
    return std::string("{\"global\": {") + global + global_extra + "}" + rest + "}";
}

class SigmfProgram : public ::testing::Test {
protected:
    program_result measure(const std::vector<std::string>& names, const fs::path& input = {}) const
    {
        std::vector<std::string> arguments{"--measure", "--json"};
        arguments.insert(arguments.end(), names.begin(), names.end());
        return run_program(dir.path(), TEST_FILE_CHECK, arguments, input);
    }

    scratch_directory dir;
};

std::string coded(sample_format format)
{
    capture_recipe recipe;
    recipe.noise_dbfs = -61;
    const std::vector<std::uint8_t> bytes = synthesise(format, recipe);
    return std::string(bytes.begin(), bytes.end());
}

// --threads: the report is the same bytes on one thread and on several, for
// a recording past its first record; a count of threads that is not one is
// a usage error.
TEST_F(SigmfProgram, ThreadsGiveTheSameReport)
{
    capture_recipe recipe;
    recipe.samples = 3 * measure_record + 4'321;
    recipe.noise_dbfs = -61;
    recipe.skew_deg = 0.2;
    const std::vector<std::uint8_t> bytes = synthesise(sample_format::ci16_le, recipe);
    write_bytes(dir / "rec.sigmf-data", std::string(bytes.begin(), bytes.end()));
    write_bytes(dir / "rec.sigmf-meta", meta(""));
    const program_result one = measure({"--threads", "1", "rec.sigmf-meta"});
    ASSERT_EQ(one.status, 0) << one.out << one.err;
    for (const char* threads : {"4", "3"}) {
        const program_result several = measure({"--threads", threads, "rec.sigmf-meta"});
        EXPECT_EQ(several.out, one.out);
    }
    EXPECT_EQ(measure({"rec.sigmf-meta"}).out, one.out);
    const program_result zero = measure({"--threads", "0", "rec.sigmf-meta"});
    EXPECT_EQ(zero.status, 2);
    EXPECT_NE(zero.err.find("--threads needs a whole number of threads, at least 1, such as 4"), std::string::npos)
        << zero.err;
}

// A raw file's extension names its format when --format does not; the
// report says the name chose it; --format wins; other names keep tone10.
TEST_F(SigmfProgram, RawFilesTakeTheirFormatFromTheirName)
{
    struct case_ {
        std::string name;
        sample_format coded_in;
        std::vector<std::string> options;
        std::string format;  // the report's
        bool by_name;
    };
    const std::vector<case_> cases{
        {"cap.cfile", sample_format::cf32_le, {}, "cf32_le", true},
        {"cap.fc32", sample_format::cf32_le, {}, "cf32_le", true},
        {"CAP.CS16", sample_format::ci16_le, {}, "ci16_le", true},
        {"cap.sc8", sample_format::ci8, {}, "ci8", true},
        {"cap.cu8", sample_format::cu8, {}, "cu8", true},
        {"cap.cf64", sample_format::cf64_le, {}, "cf64_le", true},
        {"cap.cs32", sample_format::ci32_le, {}, "ci32_le", true},
        {"given.cfile", sample_format::ci16_le, {"--format", "ci16_le"}, "ci16_le", false},
        {"cap.bin", sample_format::tone10, {}, "tone10", false},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        write_bytes(dir / c.name, coded(c.coded_in));
        std::vector<std::string> arguments = c.options;
        arguments.push_back(c.name);
        const program_result run = measure(arguments);
        const std::vector<nlohmann::json> lines = json_lines(run.out);
        ASSERT_EQ(lines.size(), 1U) << run.out << run.err;
        EXPECT_EQ(lines[0]["verdict"], "measured") << run.out;
        EXPECT_EQ(lines[0]["format"], c.format);
        EXPECT_EQ(lines[0].contains("format_from"), c.by_name) << run.out;
        if (c.by_name) {
            EXPECT_EQ(lines[0]["format_from"], "file_name");
        }
    }
    // A real format by name: decoded as one value a sample, whatever the measurement makes of it.
    write_bytes(dir / "real.f32", coded(sample_format::rf32_le));
    EXPECT_EQ(json_lines(measure({"real.f32"}).out).at(0)["format"], "rf32_le");

    const program_result text = run_program(dir.path(), TEST_FILE_CHECK, {"--measure", "cap.cfile"});
    EXPECT_NE(text.out.find("cap.cfile: tone measured: cf32_le (by the name's .cfile), 65,536 samples"),
              std::string::npos)
        << text.out;
    // A name the length belies: one line, status 2.
    const std::string whole = coded(sample_format::cf32_le);
    write_bytes(dir / "odd.cf32", whole.substr(0, whole.size() - 3));
    const program_result odd = run_program(dir.path(), TEST_FILE_CHECK, {"--measure", "odd.cf32"});
    EXPECT_EQ(odd.status, 2);
    EXPECT_EQ(odd.out, "odd.cf32: not measured: not a whole number of cf32_le samples (8 bytes each): 5 bytes left "
                       "over at the end (the format chosen by the name's .cf32; give --format if it is another)\n");
}

// A compressed file is refused by its first bytes whatever its name: as a
// raw file, an archive, a pair's data file and standard input; a header
// that only begins like one is samples.
TEST_F(SigmfProgram, CompressedFilesAreRefusedByTheirFirstBytes)
{
    const std::string& s = samples();
    const std::vector<std::pair<std::string, std::string>> magics{
        {"gzip", std::string("\x1F\x8B\x08\x00", 4)},
        {"xz", std::string("\xFD" "7zXZ\x00", 6)},
        {"bzip2", std::string("BZh9\x31\x41\x59\x26\x53\x59", 10)},
        {"zstd", std::string("\x28\xB5\x2F\xFD", 4)},
    };
    for (const auto& [compression, magic] : magics) {
        SCOPED_TRACE(compression);
        const std::string packed = magic + s;
        const std::string says = "compressed with " + compression + " (by its first bytes), not read as samples: a "
                                 "SigMF archive is a plain tar; decompress it first (" + compression + " -d)";
        write_bytes(dir / "rec.sigmf", packed);
        write_bytes(dir / "rec.sigmf.gz", packed);
        write_bytes(dir / "cap.cs16", packed);
        write_bytes(dir / "pair.sigmf-meta", meta(""));
        write_bytes(dir / "pair.sigmf-data", packed);
        for (const std::string name : {"rec.sigmf", "rec.sigmf.gz", "cap.cs16", "pair.sigmf-meta", "-"}) {
            SCOPED_TRACE(name);
            const program_result run = name == "-" ? measure({"--format", "ci16_le", "-"}, dir / "rec.sigmf")
                                                   : measure({name});
            EXPECT_EQ(run.status, 2);
            const std::vector<nlohmann::json> lines = json_lines(run.out);
            ASSERT_EQ(lines.size(), 1U) << run.out << run.err;
            EXPECT_EQ(lines[0]["problem"], "compressed");
            const std::string shown = name == "pair.sigmf-meta" ? "pair.sigmf-data: " : "";
            EXPECT_EQ(lines[0]["error"], shown + says);
        }
    }
    // gzip's two bytes with another method than deflate: samples.
    write_bytes(dir / "near.cs16", std::string("\x1F\x8B\x07\x00", 4) + s.substr(4));
    const program_result near = measure({"near.cs16"});
    EXPECT_EQ(json_lines(near.out).at(0)["verdict"], "measured") << near.out;
}

// core:sha512 covers the whole data file, its header and trailing bytes
// too, in either case of hex digits; one byte changed anywhere in it is bad
// data, in one line, without figures, unless --no-verify; a field that is
// not 128 hex digits is bad metadata. The digest was taken apart from the
// checker (sha512sum) of the file this test writes.
TEST_F(SigmfProgram, Sha512OfTheDataFile)
{
    const std::string data = std::string("HEAD").append(samples()).append("TAIL");
    const std::string digest = "7746648171d84b1a08c1a05e6e47d2249c8041301512a34db3a183d8824b3c31"
                               "c6bec11d88933f1dcec4bc8a746478e9f1e2482de273b5204c9d792d92d76f68";
    std::string upper = digest;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return c >= 'a' ? c - 'a' + 'A' : c; });
    const auto with_hash = [](const std::string& hash) {
        return meta(R"(, "core:trailing_bytes": 4, "core:sha512": ")" + hash + "\"",
                    R"(, "captures": [{"core:sample_start": 0, "core:header_bytes": 4}])");
    };
    std::string changed = data;
    changed[2] ^= 1;  // in the header, which is never measured
    std::string late = data;
    late[data.size() - 1] ^= 0x20;  // in the trailing bytes
    std::string not_hex = digest;
    not_hex[0] = 'g';
    struct case_ {
        const char* what;
        std::string meta, data;
        std::vector<std::string> options;
        std::string verdict, problem;  // problem: as the JSON has it, or empty
    };
    const std::vector<case_> cases{
        {"lower case", with_hash(digest), data, {}, "measured", ""},
        {"upper case", with_hash(upper), data, {}, "measured", ""},
        {"a header byte changed", with_hash(digest), changed, {}, "not_measurable", "sha512_mismatch"},
        {"a trailing byte changed", with_hash(digest), late, {}, "not_measurable", "sha512_mismatch"},
        {"changed, --no-verify", with_hash(digest), changed, {"--no-verify"}, "measured", ""},
        {"127 digits", with_hash(digest.substr(1)), data, {}, "bad_metadata", ""},
        {"not hex", with_hash(not_hex), data, {}, "bad_metadata", ""},
    };
    for (case_ c : cases) {
        SCOPED_TRACE(c.what);
#ifdef NO_SHA512
        // A build that cannot hash measures a recording with the field only with --no-verify.
        if (c.options.empty() && c.verdict != "bad_metadata") {
            c.verdict = "not_measurable";
            c.problem = "sha512_not_checked";
        }
#endif
        write_bytes(dir / "rec.sigmf-meta", c.meta);
        write_bytes(dir / "rec.sigmf-data", c.data);
        std::vector<std::string> names{"rec.sigmf-meta"};
#ifndef NO_SIGMF_ARCHIVES
        write_bytes(dir / "rec.sigmf", tar_archive({{"rec.sigmf-meta", c.meta}, {"rec.sigmf-data", c.data}}));
        names.emplace_back("rec.sigmf");
#endif
        for (const std::string& name : names) {
            std::vector<std::string> arguments = c.options;
            arguments.push_back(name);
            const program_result run = measure(arguments);
            const std::vector<nlohmann::json> lines = json_lines(run.out);
            ASSERT_EQ(lines.size(), 1U) << run.out << run.err;
            EXPECT_EQ(lines[0]["verdict"], c.verdict) << run.out;
            EXPECT_EQ(lines[0].value("problem", ""), c.problem) << run.out;
            EXPECT_EQ(lines[0].contains("sinad_db"), c.verdict == "measured") << run.out;
            EXPECT_EQ(run.status, c.verdict == "measured" ? 0 : 2);
            if (c.problem == "sha512_mismatch") {
                EXPECT_NE(lines[0]["error"].get<std::string>().find(", not its core:sha512: the data is not what "
                                                                    "was recorded (--no-verify measures it anyway)"),
                          std::string::npos);
            } else if (c.verdict == "bad_metadata") {
                EXPECT_NE(lines[0]["error"].get<std::string>().find("core:sha512 is not 128 hex digits"),
                          std::string::npos);
            }
        }
    }
}

// Each case: the metadata, the data file's bytes, and what the report says.
TEST_F(SigmfProgram, FieldsRecordersUse)
{
    const std::string& s = samples();
    const std::string header(16, '\x7f'), mid(8, '\x55');
    struct field_case {
        const char* what;
        std::string meta, data, data_name;
        int status;
        std::string problem;  // empty: measured, 65,536 samples at 60 dB
        std::uint64_t ignored_captures = 0, ignored_annotations = 0;
    };
    const std::vector<field_case> cases{
        {"trailing bytes", meta(R"(, "core:trailing_bytes": 3)"), s + "abc", "", 0, ""},
        {"headers before each segment",
         meta("", R"(, "captures": [{"core:sample_start": 0, "core:header_bytes": 16},
                                    {"core:sample_start": 30000, "core:header_bytes": 8}])"),
         header + s.substr(0, 120000) + mid + s.substr(120000), "", 0, ""},
        {"the data file named by core:dataset", meta(R"(, "core:dataset": "capture.raw")"), s, "capture.raw", 0, ""},
        {"a split recording's second file",
         meta(R"(, "core:offset": 1000000)", R"(, "annotations": [{"core:sample_start": 1000000, "core:sample_count": 65536}])"),
         s, "", 0, ""},
        {"whole numbers written as floats",
         meta(R"(, "core:offset": 2.497536E+6)",
              R"(, "captures": [{"core:sample_start": 0.0}], "annotations": [{"core:sample_start": 2.49754e6}])"),
         s, "", 0, ""},
        {"a recorder stopped early",
         meta("", R"(, "captures": [{"core:sample_start": 0}, {"core:sample_start": 70000, "core:header_bytes": 4}],
                     "annotations": [{"core:sample_start": 65000, "core:sample_count": 537}, {"core:sample_start": 9}])"),
         s, "", 0, "", 1, 1},
        {"only an annotation outside", meta("", R"(, "annotations": [{"core:sample_start": 65536}])"), s, "", 0, "", 0, 1},
        {"metadata alone", meta(R"(, "core:metadata_only": true)"), s, "", 2, "metadata_only"},
        {"metadata alone, its dataset not there", meta(R"(, "core:metadata_only": true, "core:dataset": "gone.raw")"), "",
         "none", 2, "metadata_only"},
        {"metadata alone, its dataset there", meta(R"(, "core:metadata_only": true, "core:dataset": "there.raw")"), s,
         "there.raw", 0, ""},
        {"no data file", meta(""), "", "none", 2, "missing_data"},
    };
    for (const field_case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "x");
        fs::create_directory(dir / "x");
        write_bytes(dir / "x" / "rec.sigmf-meta", c.meta);
        if (c.data_name != "none") {
            write_bytes(dir / "x" / (c.data_name.empty() ? "rec.sigmf-data" : c.data_name), c.data);
        }
        const program_result run = measure({"x/rec.sigmf-meta"});
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        const std::vector<nlohmann::json> lines = json_lines(run.out);
        ASSERT_EQ(lines.size(), 1U) << run.out;
        const nlohmann::json& m = lines[0];
        if (c.problem.empty()) {
            EXPECT_EQ(m["verdict"], "measured");
            EXPECT_EQ(m["samples"], 65536);
            EXPECT_NEAR(m["sinad_db"].get<double>(), 60.0, 0.2);
        } else {
            EXPECT_EQ(m["verdict"], "not_measurable");
            EXPECT_EQ(m["problem"], c.problem);
        }
        EXPECT_EQ(m.value("ignored_captures", 0), c.ignored_captures);
        EXPECT_EQ(m.value("ignored_annotations", 0), c.ignored_annotations);
        // A count that does not apply is left out.
        EXPECT_EQ(m.contains("ignored_captures"), c.ignored_captures != 0);
        EXPECT_EQ(m.contains("ignored_annotations"), c.ignored_annotations != 0);
    }
    // The missing data file is the one named.
    const program_result missing = run_program(dir.path(), TEST_FILE_CHECK, {"--measure", "x/rec.sigmf-meta"});
    EXPECT_EQ(missing.out, "x/rec.sigmf-meta: not measured: x/rec.sigmf-data: no such data file\n");
    // What is ignored gets one note line.
    write_bytes(dir / "x" / "rec.sigmf-data", s);
    write_bytes(dir / "x" / "rec.sigmf-meta", cases[5].meta);
    const program_result noted = run_program(dir.path(), TEST_FILE_CHECK, {"--measure", "x/rec.sigmf-meta"});
    EXPECT_NE(noted.out.find("\nx/rec.sigmf-meta: note: 1 capture segment and 1 annotation outside the data ignored\n"),
              std::string::npos)
        << noted.out;
}

// More trailing bytes than the data file holds is said as such, not as a
// recording too short to measure.
TEST_F(SigmfProgram, TrailingBytesPastTheData)
{
    fs::create_directory(dir / "x");
    write_bytes(dir / "x" / "rec.sigmf-data", samples());
    write_bytes(dir / "x" / "rec.sigmf-meta", meta(R"(, "core:trailing_bytes": 300000)"));
    const program_result run = run_program(dir.path(), TEST_FILE_CHECK, {"--measure", "x/rec.sigmf-meta"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "x/rec.sigmf-meta: bad metadata: core:trailing_bytes is 300,000, more than the 262,144 bytes of the data file\n");
}

// Text from the input, holding a line end that starts a forged report
// line, a terminal's escape sequence, a C1 control (U+009B, a terminal's
// CSI) and, where the field can hold it, a byte that is not UTF-8: in every
// field a report or message quotes, it comes out escaped, each report one
// line, and the JSON report stays valid.
TEST_F(SigmfProgram, TextFromTheInputCannotForgeALine)
{
    const std::string& s = samples();
    const std::string forged = "\nok.sigmf-meta: tone measured: FORGED\x1b[2J";
    // JSON's strings hold no bytes that are not UTF-8.
    const std::string in_json = R"(\nok.sigmf-meta: tone measured: FORGED\u001b[2J\u009b)";
    const std::string raw = forged + "\xc2\x9b\xff";
    const std::string shown = R"(\nok.sigmf-meta: tone measured: FORGED\x1B[2J\xC2\x9B)";
    struct case_ {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // written in the scratch folder
        std::vector<std::string> arguments;
        std::string says;  // a part of the text report
    };
    std::vector<case_> cases{
        {"core:datatype", {{"rec.sigmf-meta", R"({"global": {"core:datatype": ")" + in_json + R"("}})"}},
         {"rec.sigmf-meta"},
         "rec.sigmf-meta: bad metadata: rec.sigmf-meta: core:datatype \"" + shown + "\" is not a SigMF datatype"},
        {"core:dataset, not a name", {{"rec.sigmf-meta", meta(R"(, "core:dataset": "a/)" + in_json + "\"")}},
         {"rec.sigmf-meta"}, "bad metadata: rec.sigmf-meta: core:dataset \"a/" + shown + "\" is not a file name"},
    };
#ifndef _WIN32
    // Names that no Windows file or command line can hold.
    cases.push_back({"core:dataset, a name", {{"rec.sigmf-meta", meta(R"(, "core:dataset": ")" + in_json + "\"")}},
                     {"rec.sigmf-meta"}, "rec.sigmf-meta: not measured: \"" + shown + "\": no such data file"});
    cases.push_back({"a metadata file's name", {}, {"x" + raw + ".sigmf-meta"},
                     "bad metadata: \"x" + shown + "\\xFF.sigmf-meta\": "});
    cases.push_back({"the plot's path", {{"rec.sigmf-meta", meta("")}, {"rec.sigmf-data", s}},
                     {"--plot", "gone" + raw + "/p.svg", "rec.sigmf-meta"},
                     "rec.sigmf-meta: no plot written to \"gone" + shown + "\\xFF/p.svg\": \"gone" + shown +
                         "\\xFF/p.svg."});
#endif
#ifndef NO_SIGMF_ARCHIVES
    cases.push_back({"a data member without metadata",
                     {{"bad.sigmf", tar_archive({{"x" + raw + ".sigmf-data", s}})}},
                     {"bad.sigmf"},
                     "bad metadata: bad.sigmf: \"x" + shown + "\\xFF.sigmf-meta\" is not in the archive"});
    cases.push_back({"a metadata member without data",
                     {{"bad.sigmf", tar_archive({{"x" + raw + ".sigmf-meta", meta("")}})}},
                     {"bad.sigmf"},
                     "not measured: bad.sigmf: \"x" + shown + "\\xFF.sigmf-data\" is not in the archive"});
#endif
    for (const case_& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [name, bytes] : c.files) {
            write_bytes(dir / name, bytes);
        }
        std::vector<std::string> arguments{"--measure"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const program_result text = run_program(dir.path(), TEST_FILE_CHECK, arguments);
        EXPECT_NE(text.out.find(c.says), std::string::npos) << text.out;
        EXPECT_EQ(text.out.find("\nok.sigmf-meta"), std::string::npos) << text.out;
        for (const char byte : text.out) {
            const auto code = static_cast<unsigned char>(byte);
            EXPECT_TRUE(byte == '\n' || (code >= 0x20 && code < 0x7F)) << text.out;
        }
        arguments.insert(arguments.begin() + 1, "--json");
        const program_result json = run_program(dir.path(), TEST_FILE_CHECK, arguments);
        EXPECT_EQ(json.status, text.status);
        const std::vector<nlohmann::json> objects = json_lines(json.out);  // each line parses
        ASSERT_EQ(objects.size(), 1U) << json.out;
        EXPECT_TRUE(objects[0]["file"].is_string());
        for (const auto& [name, bytes] : c.files) {
            fs::remove(dir / name);
        }
    }
}

// A temporary file that a killed run left beside the picture blocks no
// later --plot, and is left alone; the picture replaced keeps its mode.
TEST_F(SigmfProgram, PlotPastALeftoverTemporaryKeepsTheModeItReplaces)
{
    write_bytes(dir / "rec.sigmf-meta", meta(""));
    write_bytes(dir / "rec.sigmf-data", samples());
    write_bytes(dir / "p.svg.partial", "left by a killed run");
    write_bytes(dir / "p.svg", "an older picture");
    fs::permissions(dir / "p.svg", fs::perms::owner_read | fs::perms::owner_write);
    const program_result run =
        run_program(dir.path(), TEST_FILE_CHECK, {"--measure", "--plot", "p.svg", "rec.sigmf-meta"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("rec.sigmf-meta: plot written to p.svg\n"), std::string::npos) << run.out;
    EXPECT_NE(read_file(dir / "p.svg").find("<svg"), std::string::npos);
    EXPECT_EQ(read_file(dir / "p.svg.partial"), "left by a killed run");
#ifndef _WIN32
    EXPECT_EQ(fs::status(dir / "p.svg").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
#endif
}

#ifndef NO_SIGMF_ARCHIVES

// An archive is read from a file with its members in any order, other
// members skipped; each recording reported as ARCHIVE/PATH.
TEST_F(SigmfProgram, ArchivesFromAFile)
{
    const std::string& s = samples();
    write_bytes(dir / "two.sigmf",
                tar_archive({{"two/", ""},
                             {"two/b.sigmf-data", s},
                             {"two/a.sigmf-meta", meta("")},
                             {"two/README", "not a recording"},
                             {"two/a.sigmf-data", s},
                             {"two/b.sigmf-meta", meta(R"(, "core:trailing_bytes": 0)")},
                             {"two/c.raw", s + "zz"},
                             {"two/c.sigmf-meta", meta(R"(, "core:dataset": "c.raw", "core:trailing_bytes": 2)")}}));
    const program_result run = measure({"two.sigmf"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::vector<nlohmann::json> lines = json_lines(run.out);
    ASSERT_EQ(lines.size(), 3U) << run.out;
    // The recordings whose data came first are measured from a second reading, last.
    EXPECT_EQ(lines[0]["file"], "two.sigmf/two/a.sigmf-meta");
    EXPECT_EQ(lines[1]["file"], "two.sigmf/two/b.sigmf-meta");
    EXPECT_EQ(lines[2]["file"], "two.sigmf/two/c.sigmf-meta");
    for (const nlohmann::json& m : lines) {
        EXPECT_EQ(m["verdict"], "measured");
        EXPECT_NEAR(m["sinad_db"].get<double>(), 60.0, 0.2);
    }
    // A plot draws one recording.
    const program_result plotted =
        run_program(dir.path(), TEST_FILE_CHECK, {"--measure", "--plot", "p.svg", "two.sigmf"});
    EXPECT_EQ(plotted.status, 2);
    EXPECT_EQ(plotted.out, "");
    EXPECT_NE(plotted.err.find("--plot takes one recording; two.sigmf holds several"), std::string::npos) << plotted.err;
    EXPECT_FALSE(fs::exists(dir / "p.svg"));
}

// Through a pipe the archive is read once: a data member before its
// metadata cannot be measured, and says so.
TEST_F(SigmfProgram, ArchivesThroughAPipe)
{
    const std::string& s = samples();
    write_bytes(dir / "in.tar", tar_archive({{"a.sigmf-meta", meta("")},
                                             {"a.sigmf-data", s},
                                             {"b.sigmf-data", s},
                                             {"b.sigmf-meta", meta("")}}));
    const program_result run = measure({"-"}, dir / "in.tar");
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    const std::vector<nlohmann::json> lines = json_lines(run.out);
    ASSERT_EQ(lines.size(), 2U) << run.out;
    EXPECT_EQ(lines[0]["file"], "-/a.sigmf-meta");
    EXPECT_EQ(lines[0]["verdict"], "measured");
    EXPECT_EQ(lines[1]["file"], "-/b.sigmf-meta");
    EXPECT_EQ(lines[1]["problem"], "data_before_metadata");
    EXPECT_NE(lines[1]["error"].get<std::string>().find("(standard input is read once: "), std::string::npos)
        << lines[1]["error"];
    // Standard input that is no archive is samples, as before.
    write_bytes(dir / "raw", s);
    const program_result raw = measure({"--format", "ci16_le", "-"}, dir / "raw");
    EXPECT_EQ(raw.status, 0) << raw.out;
}

// An archive through a pipe stopped by hand: each recording reached says
// where the stop found it (while its metadata was read: not measured; in
// its data: judged on what came, and its limit, on a member of known
// length read short, not met); those not reached are not mentioned.
TEST_F(SigmfProgram, ArchiveStoppedByHand)
{
#if defined(_WIN32)
    GTEST_SKIP() << "not on this system: a FIFO and signals from another process";
#elif defined(NO_SIGMF_ARCHIVES)
    GTEST_SKIP() << "SigMF archives are not read by this build";
#else
    const std::string& s = samples();
    const std::string archive = tar_archive(
        {{"a.sigmf-meta", meta("")}, {"a.sigmf-data", s}, {"b.sigmf-meta", meta("")}, {"b.sigmf-data", s}});
    const std::size_t a_data = 3 * 512;                 // where a's samples start
    const std::size_t b_data = a_data + s.size() + 1024;  // and b's
    struct stop_case {
        const char* what;
        std::size_t sent;  // bytes of the archive before the stop
        std::vector<std::pair<const char*, const char*>> lines;  // file, verdict
    };
    const stop_case stops[] = {
        {"nothing sent", 0, {{"-", "empty"}}},
        {"in a's metadata", 512 + 20, {{"-/a.sigmf-meta", "not_measurable"}}},
        {"in a's data", a_data + 100'000, {{"-/a.sigmf-meta", "limit_not_met"}}},
        {"in b's data", b_data + 100'000, {{"-/a.sigmf-meta", "measured"}, {"-/b.sigmf-meta", "limit_not_met"}}},
    };
    const fs::path fifo = dir / "stopped";
    ASSERT_TRUE(make_fifo(fifo));
    for (const stop_case& c : stops) {
        SCOPED_TRACE(c.what);
        std::ofstream out;  // open until the run ends: the stream never does
        const program_result run = run_program(
            dir.path(), TEST_FILE_CHECK, {"--measure", "--json", "--require", "sinad_db>=50", "-"}, fifo, [&](int pid) {
                out.open(fifo, std::ios::binary);
                out.write(archive.data(), static_cast<std::streamsize>(c.sent));
                out.flush();
                std::this_thread::sleep_for(std::chrono::milliseconds(PROGRAM_START_MS));
                ::kill(pid, SIGTERM);
            });
        out.close();
        const std::vector<nlohmann::json> lines = json_lines(run.out);
        ASSERT_EQ(lines.size(), c.lines.size()) << run.out << run.err;
        for (std::size_t n = 0; n < lines.size(); ++n) {
            EXPECT_EQ(lines[n]["file"], c.lines[n].first);
            EXPECT_EQ(lines[n]["verdict"], c.lines[n].second);
            EXPECT_EQ(lines[n].value("stopped_by_hand", false), n + 1 == lines.size()) << lines[n];
        }
        const nlohmann::json& last = lines.back();
        if (last["verdict"] == "not_measurable") {
            EXPECT_EQ(last["problem"], "stopped_by_hand");
        }
        if (last["verdict"] == "limit_not_met") {
            EXPECT_EQ(last["limits"][0]["not_met_because"], "stopped by hand before the end of the file");
        }
        EXPECT_EQ(run.status, last["status"].get<int>());
    }
    fs::remove(fifo);
#endif
}

// Bad archives get one line and status 2.
TEST_F(SigmfProgram, BadArchives)
{
    const std::string& s = samples();
    const std::string whole = tar_archive({{"a.sigmf-meta", meta("")}, {"a.sigmf-data", s}});
    struct bad_case {
        const char* what;
        std::string archive;
        std::string line;  // a part of the one line
    };
    const std::vector<bad_case> cases{
        {"cut short in a member", whole.substr(0, 512 * 3 + 1000), "bad.sigmf/a.sigmf-meta: cannot read: bad.sigmf: "},
        {"cut short in a member skipped",
         tar_archive({{"a.sigmf-data", s}, {"a.sigmf-meta", meta("")}}).substr(0, 512 + 1000), "bad.sigmf: cannot read: "},
        {"not a tar", std::string(2000, 'x'), "bad.sigmf: cannot read: "},
        {"empty", "", "bad.sigmf: "},
        {"no recording", tar_archive({{"notes.txt", "hello"}}), "bad.sigmf: bad metadata: bad.sigmf: no SigMF recording"},
        {"data without metadata", tar_archive({{"a.sigmf-data", s}}),
         "bad.sigmf/a.sigmf-data: bad metadata: bad.sigmf: a.sigmf-meta is not in the archive"},
        {"metadata without data", tar_archive({{"a.sigmf-meta", meta("")}}),
         "bad.sigmf/a.sigmf-meta: not measured: bad.sigmf: a.sigmf-data is not in the archive"},
        {"bad metadata", tar_archive({{"a.sigmf-meta", R"({"global": )"}, {"a.sigmf-data", s}}),
         "bad.sigmf/a.sigmf-meta: bad metadata: a.sigmf-meta: not valid JSON"},
        {"data as a hard link",
         tar_archive({{"x.raw", s}, {"a.sigmf-meta", meta("")}, {"a.sigmf-data", "", {}, '1', "x.raw"}}, tar_format::gnu),
         "bad.sigmf/a.sigmf-meta: not measured: bad.sigmf: a.sigmf-data is a hard link to another member in the archive"},
        {"data as a symbolic link",
         tar_archive({{"a.sigmf-meta", meta("")}, {"a.sigmf-data", "", {}, '2', "/etc/passwd"}}, tar_format::ustar),
         "bad.sigmf/a.sigmf-meta: not measured: bad.sigmf: a.sigmf-data is a symbolic link in the archive"},
        {"a sparse map that goes back (pax)",
         tar_archive({{"a.sigmf-meta", meta("")}, {"a.sigmf-data", s, {{0, 4096}, {100, 4096}}}},
                     tar_format::pax_sparse_01),
         "bad.sigmf/a.sigmf-meta: cannot read: bad.sigmf: a.sigmf-data: a block of the member at byte 100, after 4096 "
         "bytes"},
        {"a sparse map that goes back (gnu)",
         tar_archive({{"a.sigmf-meta", meta("")}, {"a.sigmf-data", s, {{8192, 4096}, {0, 4096}}}},
                     tar_format::gnu_sparse),
         "bad.sigmf/a.sigmf-meta: cannot read: bad.sigmf: a.sigmf-data: a block of the member at byte 0, after 12288 "
         "bytes"},
        {"a sparse member whose stored bytes are cut short",
         [&] {
             const std::string cut =
                 tar_archive({{"a.sigmf-meta", meta("")}, {"a.sigmf-data", s, {{0, 4096}, {65536, 4096}}}},
                             tar_format::pax_sparse_10, false);
             return cut.substr(0, cut.size() - 2048);
         }(),
         "bad.sigmf/a.sigmf-meta: cannot read: bad.sigmf: "},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(dir / "bad.sigmf", c.archive);
        const program_result run = run_program(dir.path(), TEST_FILE_CHECK, {"--measure", "bad.sigmf"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
        EXPECT_EQ(run.out.rfind(c.line, 0), 0U) << run.out;
    }
}

// Members with long names (pax): those skipped are not kept, and data
// members without metadata are named up to a MiB of names, then counted.
TEST_F(SigmfProgram, ArchivesOfLongNames)
{
    std::vector<tar_entry> members;
    for (int k = 0; k < 12; ++k) {
        const std::string stem = std::to_string(k) + std::string(100000, 'n');
        members.emplace_back(stem + ".txt", "skipped");
        members.emplace_back(stem + ".sigmf-data", "no metadata");
    }
    members.emplace_back("a.sigmf-meta", meta(""));
    members.emplace_back("a.sigmf-data", samples());
    write_bytes(dir / "long.sigmf", tar_archive(members, tar_format::pax));
    const program_result run = run_program(dir.path(), TEST_FILE_CHECK, {"--measure", "long.sigmf"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out.rfind("long.sigmf/a.sigmf-meta: tone measured: ", 0), 0U) << run.out.substr(0, 200);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 4 + 10 + 1);
    EXPECT_NE(run.out.find("\nlong.sigmf: bad metadata: long.sigmf: 2 more NAME.sigmf-data members without their "
                           "NAME.sigmf-meta (their names, past the first MiB of such names, are not kept)\n"),
              std::string::npos)
        << run.out.substr(run.out.size() - 300);
}

// Each tar variant libarchive reads, as GNU tar writes it (tar --format=ustar,
// pax and gnu; --sparse with gnu, and with pax in each --sparse-version),
// long names and sparse members included, from a file and from standard
// input. A sparse member is the file it stands for: a recording of 256 KiB
// of tone, a 768 KiB hole and 256 KiB of tone is not measurable as a file
// pair, and so in every archive; one whose last 64 KiB are a hole, left off
// by core:trailing_bytes, is measured whole.
TEST_F(SigmfProgram, TarVariants)
{
    const std::string& s = samples();
    std::string holed(s);
    holed.resize(1024 * 1024 + s.size() + 65536, '\0');
    holed.replace(1024 * 1024, s.size(), s);
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> holed_regions{{0, s.size()}, {1024 * 1024, s.size()}};
    const std::string hole_meta = meta(R"(, "core:trailing_bytes": 65536)");
    const std::string tail = s + std::string(65536, '\0');

    fs::create_directory(dir / "pair");
    write_bytes(dir / "pair" / "a.sigmf-meta", meta(""));
    write_bytes(dir / "pair" / "a.sigmf-data", holed);
    const program_result pair = measure({"pair/a.sigmf-meta"});
    EXPECT_EQ(pair.status, 2) << pair.out;
    const std::vector<nlohmann::json> pair_lines = json_lines(pair.out);
    ASSERT_EQ(pair_lines.size(), 1U) << pair.out;
    nlohmann::json expected = pair_lines[0];
    EXPECT_EQ(expected["verdict"], "not_measurable");
    EXPECT_EQ(expected["samples"], holed.size() / 4);
    expected.erase("file");

    struct variant {
        const char* what;
        tar_format format;
    };
    const std::vector<variant> variants{
        {"ustar", tar_format::ustar},
        {"pax", tar_format::pax},
        {"gnu", tar_format::gnu},
        {"gnu sparse (0.0, type S)", tar_format::gnu_sparse},
        {"pax sparse 0.0", tar_format::pax_sparse_00},
        {"pax sparse 0.1", tar_format::pax_sparse_01},
        {"pax sparse 1.0", tar_format::pax_sparse_10},
    };
    for (const variant& v : variants) {
        SCOPED_TRACE(v.what);
        // Past ustar's 100 bytes where the format has a longer name.
        const std::string folder = v.format == tar_format::ustar ? "rec" : std::string(120, 'f');
        write_bytes(dir / "v.sigmf", tar_archive({{folder + "/a.sigmf-meta", meta("")},
                                                  {folder + "/a.sigmf-data", holed, holed_regions},
                                                  {folder + "/b.sigmf-meta", hole_meta},
                                                  {folder + "/b.sigmf-data", tail, {{0, s.size()}}}},
                                                 v.format));
        for (const bool piped : {false, true}) {
            SCOPED_TRACE(piped ? "standard input" : "a file");
            const program_result run = piped ? measure({"-"}, dir / "v.sigmf") : measure({"v.sigmf"});
            EXPECT_EQ(run.status, 2) << run.out << run.err;
            const std::vector<nlohmann::json> lines = json_lines(run.out);
            ASSERT_EQ(lines.size(), 2U) << run.out << run.err;
            EXPECT_EQ(lines[0]["file"], std::string(piped ? "-" : "v.sigmf") + "/" + folder + "/a.sigmf-meta");
            nlohmann::json got = lines[0];
            got.erase("file");
            EXPECT_EQ(got, expected);
            EXPECT_EQ(lines[1]["verdict"], "measured");
            EXPECT_EQ(lines[1]["samples"], 65536);
            EXPECT_NEAR(lines[1]["sinad_db"].get<double>(), 60.0, 0.2);
        }
    }
}

// Two recordings naming one dataset: from a file each is measured, the
// second from a further reading; read once, the second says why not.
TEST_F(SigmfProgram, ArchivesSharingADataset)
{
    const std::string& s = samples();
    const std::string shared = meta(R"(, "core:dataset": "shared.raw")");
    struct order_case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> members;
        // Through standard input, each recording's problem (empty: measured).
        std::string piped_a, piped_b;
    };
    const std::vector<order_case> cases{
        {"both metadata first", {{"a.sigmf-meta", shared}, {"b.sigmf-meta", shared}, {"shared.raw", s}}, "", "shared_data"},
        {"data between", {{"a.sigmf-meta", shared}, {"shared.raw", s}, {"b.sigmf-meta", shared}}, "",
         "data_before_metadata"},
        {"data first", {{"shared.raw", s}, {"a.sigmf-meta", shared}, {"b.sigmf-meta", shared}}, "data_before_metadata",
         "data_before_metadata"},
    };
    for (const order_case& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(dir / "s.sigmf", tar_archive(c.members));
        const program_result run = measure({"s.sigmf"});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        const std::vector<nlohmann::json> lines = json_lines(run.out);
        ASSERT_EQ(lines.size(), 2U) << run.out;
        for (const nlohmann::json& m : lines) {
            EXPECT_EQ(m["verdict"], "measured");
            EXPECT_EQ(m["samples"], 65536);
        }
        const program_result piped = measure({"-"}, dir / "s.sigmf");
        EXPECT_EQ(piped.status, 2) << piped.out;
        const std::vector<nlohmann::json> piped_lines = json_lines(piped.out);
        ASSERT_EQ(piped_lines.size(), 2U) << piped.out;
        EXPECT_EQ(piped_lines[0]["file"], "-/a.sigmf-meta");
        EXPECT_EQ(piped_lines[1]["file"], "-/b.sigmf-meta");
        EXPECT_EQ(piped_lines[0].value("problem", ""), c.piped_a);
        EXPECT_EQ(piped_lines[1].value("problem", ""), c.piped_b);
    }
    // The line names the recording the member was measured for.
    write_bytes(dir / "s.sigmf", tar_archive(cases[0].members));
    const program_result text = run_program(dir.path(), TEST_FILE_CHECK, {"--measure", "-"}, dir / "s.sigmf");
    EXPECT_NE(text.out.find("\n-/b.sigmf-meta: not measured: -: shared.raw is the dataset of an earlier "
                            "recording too, measured for it: not measured again (standard input is read once"),
              std::string::npos)
        << text.out;
}

#endif

}  // namespace

}  // namespace qmt3642
