// test_file_check --measure on SigMF recordings as their writers write
// them: the fields recorders use (a table of metadata cases), the data file
// missing or absent by design, and archives (NAME.sigmf) read from a file
// and through a pipe, their members in any order.
#include "run_program.h"
#include "synthetic_capture.h"
#include "tar_writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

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
    // Standard input that is no archive is samples, as before.
    write_bytes(dir / "raw", s);
    const program_result raw = measure({"--format", "ci16_le", "-"}, dir / "raw");
    EXPECT_EQ(raw.status, 0) << raw.out;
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

#endif

}  // namespace
