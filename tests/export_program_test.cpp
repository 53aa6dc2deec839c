// test_file_check --measure --export NAME: the samples measured written as
// a cf32_le SigMF pair that reads back with the same figures (a table of
// sources: the tone file's format, ci16, a dead rail, a range), its
// metadata, and exports that cannot be written or have nothing to write,
// which leave nothing behind.
#include "tests/support/run_program.h"
#include "tests/support/synthetic_capture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace qmt3642 {

namespace {

namespace fs = std::filesystem;

// Replaces whatever the path held. Binary mode keeps 0x0A bytes from being translated on platforms
// that do so. The folder must exist already, since an ofstream does not create one.
void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Folders count as well as files, so an empty folder left behind shows too. The set makes two
// snapshots comparable whatever order the directory is walked in; contents are not looked at.
std::set<std::string> names_in(const fs::path& dir)
{
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        names.insert(fs::relative(entry.path(), dir).generic_string());
    }
    return names;
}

// GoogleTest builds a new fixture for each test, so files written under dir by one test are not
// seen by another.
class ExportProgram : public ::testing::Test {
protected:
    // The arguments are taken by value, so putting --measure in front leaves the caller's list
    // alone. Tests name files relative to dir, as in.bin.
    program_result run(std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.begin(), "--measure");
        return run_program(dir.path(), TEST_FILE_CHECK, arguments);
    }
    nlohmann::json json_of(const program_result& r) const
    {
        // The first newline must be the last character, which makes the output one line: "{}\n"
        // has it at 2 and a size of 3. Empty output passes here, npos being 0 - 1, and then makes
        // parse throw.
        EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
        return nlohmann::json::parse(r.out);
    }

    scratch_directory dir;
};

struct export_case {
    const char* what;
    sample_format format;
    bool dead_q;  // Q zero: a real cosine on I
    std::vector<std::string> options;
    std::uint64_t samples;  // exported
};

}  // namespace

// Every figure read back within 0.01 dB (ENOB within 0.01 dB of SINAD), the
// frequency and phase as measured, and the format's full scale as 1.0.
TEST_F(ExportProgram, ReadsBackWithTheSameFigures)
{
    // The first three cases export the whole capture; the last skips 1,000 samples and keeps
    // 40,000, so its count must follow the options and not the file's length.
    const export_case cases[] = {
        {"the tone file's groups", sample_format::tone10, false, {}, 65'536},
        {"ci16_le with a rate", sample_format::ci16_le, false, {"--rate", "2.5e6"}, 65'536},
        {"a dead rail", sample_format::ci16_le, true, {}, 65'536},
        {"a range", sample_format::ci16_le, false, {"--skip", "1000", "--samples", "40000"}, 40'000},
    };
    for (const export_case& c : cases) {
        SCOPED_TRACE(c.what);
        capture_recipe recipe;
        recipe.noise_dbfs = -58;
        recipe.gain_db = 0.2;
        recipe.skew_deg = 1;
        // A line at twice the tone's cycles, its second harmonic, puts known distortion into the
        // capture beside the noise, gain and skew.
        recipe.extra = {{2 * recipe.cycles, -75}};
        std::vector<double> i, q;
        synthesise_values(recipe, i, q);
        // Q is cleared after synthesis and before coding, so the rail holds exact zeros with no
        // noise on it, and keeps its length.
        if (c.dead_q) {
            q.assign(q.size(), 0.0);
        }
        write_bytes(dir / "in.bin", code_samples(c.format, i, q));
        std::vector<std::string> arguments{"--json", "--format", format_info(c.format).name, "--export", "out/tone"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back("in.bin");
        // The folder has to be made first: an export into one that is not there fails, as the next
        // test checks.
        fs::create_directories(dir / "out");
        const program_result first = run(arguments);
        ASSERT_EQ(first.status, 0) << first.out << first.err;
        const nlohmann::json source = json_of(first);
        EXPECT_EQ(source["export"], "out/tone.sigmf-meta");
        EXPECT_EQ(source["export_written"], true);
        // A cf32_le sample is two 4-byte floats, so 65,536 samples take 524,288 bytes and the
        // range's 40,000 take 320,000.
        EXPECT_EQ(fs::file_size(dir / "out/tone.sigmf-data"), c.samples * 8);

        // No format, rate or range is given this time: the reading has only the exported metadata
        // to go by.
        const program_result second = run({"--json", "out/tone.sigmf-meta"});
        ASSERT_EQ(second.status, 0) << second.out << second.err;
        const nlohmann::json back = json_of(second);
        EXPECT_EQ(back["format"], "cf32_le");
        EXPECT_EQ(back["full_scale"], 1.0);
        EXPECT_EQ(back["samples"], c.samples);
        // An absent "signal" is read as complex, so only the dead rail needs the key.
        EXPECT_EQ(back.value("signal", "complex"), c.dead_q ? "real_on_i" : "complex");
        EXPECT_EQ(back.contains("sample_rate_hz"), source.contains("sample_rate_hz"));
        for (const char* figure : {"amplitude_dbfs", "sinad_db", "snr_db", "thd_dbc", "sfdr_dbc", "worst_spur_dbfs",
                                   "noise_density_dbfs_per_bin", "gain_imbalance_db", "image_rejection_db"}) {
            // Both runs must give or omit a figure alike. The check has to be fatal: back is
            // const, and operator[] with a key it lacks is undefined behaviour.
            ASSERT_EQ(back.contains(figure), source.contains(figure)) << figure;
            if (source.contains(figure)) {
                EXPECT_NEAR(back[figure].get<double>(), source[figure].get<double>(), 0.01) << figure;
            }
        }
        // ENOB is (SINAD - 1.76) / 6.02, so 0.01 dB of SINAD is about 0.0017 bits.
        EXPECT_NEAR(back["enob_bits"].get<double>(), source["enob_bits"].get<double>(), 0.01 / 6.02);
        // Over 65,536 samples an error of 1e-12 cycles per sample adds up to about 0.00002
        // degrees, well inside the phase tolerance below.
        EXPECT_NEAR(back["frequency_cycles_per_sample"].get<double>(),
                    source["frequency_cycles_per_sample"].get<double>(), 1e-12);
        EXPECT_NEAR(back["phase_deg"].get<double>(), source["phase_deg"].get<double>(), 1e-3);
        EXPECT_NEAR(back["dc_i_fs"].get<double>(), source["dc_i_fs"].get<double>(), 1e-6);

        // The metadata: the datatype, the rate where known, one annotation
        // over every sample with the tone and its figures.
        const nlohmann::json meta = nlohmann::json::parse(read_file(dir / "out/tone.sigmf-meta"));
        EXPECT_EQ(meta["global"]["core:datatype"], "cf32_le");
        EXPECT_EQ(meta["global"].contains("core:sample_rate"), source.contains("sample_rate_hz"));
        ASSERT_EQ(meta["annotations"].size(), 1U);
        const nlohmann::json& a = meta["annotations"][0];
        EXPECT_EQ(a["core:sample_start"], 0);
        EXPECT_EQ(a["core:sample_count"], c.samples);
        // Compared exactly, so the annotation must carry the figure at the same precision as the
        // JSON line.
        EXPECT_EQ(a["qmt3642:sinad_db"], source["sinad_db"]);
        EXPECT_NE(a["core:label"].get<std::string>().find("tone"), std::string::npos);
        // Removed so that the next case cannot pass on files this one wrote.
        fs::remove_all(dir / "out");
    }
}

// An export that cannot be written, or has nothing to write, is one line
// and status 2, and leaves no file; the measurement's own lines stand.
TEST_F(ExportProgram, NothingLeftWhenNotWritten)
{
    capture_recipe recipe;
    recipe.noise_dbfs = -58;
    write_bytes(dir / "in.bin", synthesise(sample_format::ci16_le, recipe));
    // A ci16 sample is 4 bytes, so one byte less leaves the last sample with 3.
    std::vector<std::uint8_t> odd = synthesise(sample_format::ci16_le, recipe);
    odd.pop_back();
    write_bytes(dir / "odd.bin", odd);
    write_bytes(dir / "a_file", {1});
    // Taken once every input is written, so any name that appears later comes from a run.
    const std::set<std::string> before = names_in(dir.path());
    struct failing_case {
        const char* what;
        const char* input;
        const char* name;
        const char* line_start;
    };
    // The first two texts stop at the colon, leaving the reason after it open.
    const failing_case cases[] = {
        {"a folder that is not there", "in.bin", "missing/tone", "in.bin: no export written to missing/tone.sigmf-meta: "},
        {"a folder that is a file", "in.bin", "a_file/tone", "in.bin: no export written to a_file/tone.sigmf-meta: "},
        {"samples that are not whole", "odd.bin", "tone",
         "odd.bin: no export written: the samples cannot be read as ci16_le"},
    };
    for (const failing_case& c : cases) {
        SCOPED_TRACE(c.what);
        const program_result r = run({"--format", "ci16_le", "--export", c.name, c.input});
        EXPECT_EQ(r.status, 2);
        // The newline in front means the line cannot be the first of the output: something must be
        // printed before it.
        EXPECT_NE(r.out.find(std::string("\n") + c.line_start), std::string::npos) << r.out;
        EXPECT_EQ(names_in(dir.path()), before);
        const program_result json = run({"--json", "--format", "ci16_le", "--export", c.name, c.input});
        EXPECT_EQ(json.status, 2);
        const nlohmann::json j = nlohmann::json::parse(json.out);
        EXPECT_EQ(j["status"], 2);
        EXPECT_EQ(j["export_written"], false);
        EXPECT_TRUE(j.contains("export_error"));
        EXPECT_EQ(names_in(dir.path()), before);
    }
    // One export name cannot serve two inputs, even the same file twice; this message is looked
    // for in err, not out.
    const program_result two = run({"--format", "ci16_le", "--export", "tone", "in.bin", "in.bin"});
    EXPECT_EQ(two.status, 2);
    EXPECT_NE(two.err.find("--export takes one file to measure"), std::string::npos) << two.err;
}

// An export is never written over the recording it measures: the file
// itself, or the other file of a SigMF pair.
TEST_F(ExportProgram, NeverOverTheRecordingMeasured)
{
    capture_recipe recipe;
    recipe.noise_dbfs = -58;
    const std::vector<std::uint8_t> data = synthesise(sample_format::ci16_le, recipe);
    write_bytes(dir / "rec.sigmf-data", data);
    const std::string meta = R"({"global": {"core:datatype": "ci16_le", "core:version": "1.2.0"}, "captures": [], "annotations": []})";
    write_bytes(dir / "rec.sigmf-meta", std::vector<std::uint8_t>(meta.begin(), meta.end()));
    // Exporting to "rec" would write both files of the pair, so naming either as the input must be
    // refused. The text checked stops at "rec.sigmf-" because either file may be the one reported.
    for (const char* file : {"rec.sigmf-meta", "rec.sigmf-data"}) {
        SCOPED_TRACE(file);
        const program_result r = run({"--export", "rec", file});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("the export would overwrite the recording it measures: 'rec.sigmf-"), std::string::npos)
            << r.err;
        // The bytes are compared, since an overwritten file would keep its name.
        EXPECT_EQ(read_file(dir / "rec.sigmf-data"), std::string(data.begin(), data.end()));
        EXPECT_EQ(read_file(dir / "rec.sigmf-meta"), meta);
    }
    // The same recording under another name succeeds, so it is the name that was refused above.
    EXPECT_EQ(run({"--export", "copy", "rec.sigmf-meta"}).status, 0);
}

// Checked twice: in the exported metadata itself, then for the frequency as a new measurement
// reports it. 915e6 is a whole number a double holds exactly, so equality needs no tolerance.
TEST_F(ExportProgram, KeepsTheCapturesFrequencyAndTime)
{
    capture_recipe recipe;
    recipe.noise_dbfs = -58;
    write_bytes(dir / "rec.sigmf-data", synthesise(sample_format::ci16_le, recipe));
    const std::string meta = R"({"global": {"core:datatype": "ci16_le", "core:version": "1.2.0", "core:sample_rate": 1e6},
        "captures": [{"core:sample_start": 0, "core:frequency": 915e6, "core:datetime": "2026-05-01T12:00:00Z"}],
        "annotations": []})";
    write_bytes(dir / "rec.sigmf-meta", std::vector<std::uint8_t>(meta.begin(), meta.end()));
    ASSERT_EQ(run({"--export", "copy", "rec.sigmf-meta"}).status, 0);
    const nlohmann::json exported = nlohmann::json::parse(read_file(dir / "copy.sigmf-meta"));
    EXPECT_EQ(exported["captures"][0]["core:frequency"], 915e6);
    EXPECT_EQ(exported["captures"][0]["core:datetime"], "2026-05-01T12:00:00Z");
    const nlohmann::json back = nlohmann::json::parse(run({"--json", "copy.sigmf-meta"}).out);
    EXPECT_EQ(back["capture_frequency_hz"], 915e6);
}

}  // namespace qmt3642
