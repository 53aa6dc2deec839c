// test_file_check --measure on SigMF recordings measured in parts: the
// channels of a recording of several (each on its own, or one with
// --channel), its capture segments (apart after a retune or a gap in
// core:global_index or core:datetime, together when they continue one
// another), and the recordings a .sigmf-collection names; with the bad
// inputs of each, one line and status 2.
#include "tests/support/platform_files.h"
#include "tests/support/run_program.h"
#include "tests/support/synthetic_capture.h"
#include "tests/support/tar_writer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

namespace qmt3642 {

namespace {

namespace fs = std::filesystem;

// Replaces a file already there, which lets a test write the same name again for its next case.
// Binary mode keeps sample bytes that look like line ends as they are, and the stream closes on
// return, before the program is run on the file.
void write_bytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One parsed object for each line that ends in a newline; text after the last newline is left out.
// Output without a line gives an empty vector, so callers check the size or use at() before they
// read one. A line that is not JSON throws and fails the test.
std::vector<nlohmann::json> json_lines(const std::string& out)
{
    std::vector<nlohmann::json> lines;
    std::size_t at = 0;
    // The condition sets `end` to the next newline, and the step moves `at` just past it.
    for (std::size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.push_back(nlohmann::json::parse(out.substr(at, end - at)));
    }
    return lines;
}

// A tone of `samples` ci16_le samples (4 bytes each) at `cycles` a sample.
std::string tone(double cycles, double dbfs, std::size_t samples = 65'536)
{
    capture_recipe recipe;
    recipe.samples = samples;
    recipe.cycles = cycles;
    recipe.amplitude_dbfs = dbfs;
    // The noise stays at -61 dBFS whatever the tone's level, so the expected SINAD is 61 + dbfs:
    // 60 dB for a tone at -1, 54 dB for one at -7.
    recipe.noise_dbfs = -61;
    const std::vector<std::uint8_t> coded = synthesise(sample_format::ci16_le, recipe);
    return {coded.begin(), coded.end()};
}

// Two channels' samples interleaved, one sample of each in turn.
std::string interleaved(const std::string& a, const std::string& b)
{
    std::string out;
    for (std::size_t at = 0; at < a.size(); at += 4) {
        out += a.substr(at, 4);
        out += b.substr(at, 4);
    }
    return out;
}

// Both arguments are pasted into the JSON as they stand. `global_extra` is empty or starts with
// its own comma; `captures` is the inside of the array, and when empty the key is left out. At the
// rate of 1e6 a sample lasts one microsecond, which the datetimes in the segment cases count on.
std::string meta(const std::string& global_extra, const std::string& captures = "")
{
    std::string text = R"({"global": {"core:datatype": "ci16_le", "core:sample_rate": 1e6)" + global_extra + "}";
    if (!captures.empty()) {
        text += R"(, "captures": [)" + captures + "]";
    }
    return text + "}";
}

// 77/1024 and 205/1024: both are exact in binary and make whole cycles in 1,024 samples, so also
// in the 4,096, 32,768 and 65,536 used here. They lie far enough apart that a channel or segment
// taken for another fails the frequency check.
constexpr double cycles_a = 0.0751953125, cycles_b = 0.2001953125;

// GoogleTest builds a new fixture for each test, so tests do not see one another's files; within a
// test, the recordings share one directory.
class SigmfParts : public ::testing::Test {
protected:
    // Runs the program inside the scratch directory, so files are given by relative names and the
    // expected names and errors can be written out in full. The options --measure and --json come
    // first, then the caller's arguments in their order.
    program_result measure(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> all{"--measure", "--json"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return run_program(dir.path(), TEST_FILE_CHECK, all);
    }

    // Writes the metadata and data files under one base name. `base` may hold a folder, as in
    // "set/sub/b", but that folder must exist already, since nothing here creates it.
    void recording(const std::string& base, const std::string& metadata, const std::string& data) const
    {
        write_bytes(dir / (base + ".sigmf-meta"), metadata);
        write_bytes(dir / (base + ".sigmf-data"), data);
    }

    scratch_directory dir;
};

// Measures both channels, then one of them, and compares the two runs; then checks that --channel
// 0 changes nothing for a single channel and that channel 1 of raw samples is refused.
TEST_F(SigmfParts, TwoChannels)
{
    // The channels differ in frequency and in level, so samples split wrongly or reported in the
    // wrong order show up in the figures.
    recording("two", meta(R"(, "core:num_channels": 2)"), interleaved(tone(cycles_a, -1), tone(cycles_b, -7)));
    // Each channel on its own line, named by its number from 0.
    const program_result both = measure({"two.sigmf-meta"});
    EXPECT_EQ(both.status, 0) << both.out << both.err;
    const std::vector<nlohmann::json> lines = json_lines(both.out);
    ASSERT_EQ(lines.size(), 2U) << both.out;
    const double cycles[] = {cycles_a, cycles_b}, dbfs[] = {-1, -7};
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(lines[k]["file"], "two.sigmf-meta[channel " + std::to_string(k) + "]");
        EXPECT_EQ(lines[k]["channel"], k);
        EXPECT_FALSE(lines[k].contains("segment"));
        // Counted for the one channel: the file holds 131,072 values, 65,536 of each.
        EXPECT_EQ(lines[k]["samples"], 65536);
        EXPECT_NEAR(lines[k]["frequency_cycles_per_sample"].get<double>(), cycles[k], 1e-9);
        EXPECT_NEAR(lines[k]["amplitude_dbfs"].get<double>(), dbfs[k], 0.01);
        EXPECT_NEAR(lines[k]["sinad_db"].get<double>(), 61 + dbfs[k], 0.3);
    }
    // One chosen: the same figures as among both.
    const program_result one = measure({"--channel", "1", "two.sigmf-meta"});
    EXPECT_EQ(one.status, 0) << one.out;
    // Compares whole objects, so the name and channel number must match as well as the figures,
    // and a second line for channel 0 would fail.
    EXPECT_EQ(json_lines(one.out), std::vector<nlohmann::json>{lines[1]});
    const program_result text = run_program(dir.path(), TEST_FILE_CHECK, {"--measure", "--channel", "0", "two.sigmf-meta"});
    // rfind from position 0 can match only at the start, so this tests the beginning of the output
    // and leaves the rest open.
    EXPECT_EQ(text.out.rfind("two.sigmf-meta[channel 0]: tone measured: ci16_le, 65,536 samples,", 0), 0U) << text.out;

    // A recording of one channel takes --channel 0 and is named as ever.
    recording("one", meta(""), tone(cycles_a, -1));
    // The outputs are compared as text, so --channel 0 must not add a channel to the name or a
    // field to the report.
    const program_result plain = measure({"one.sigmf-meta"}), zero = measure({"--channel", "0", "one.sigmf-meta"});
    EXPECT_EQ(zero.out, plain.out);
    EXPECT_EQ(json_lines(plain.out).at(0)["file"], "one.sigmf-meta");
    // So are raw samples; a channel past the one is not measured on a guess.
    write_bytes(dir / "raw.cs16", tone(cycles_a, -1));
    const program_result raw = measure({"--format", "ci16_le", "--channel", "1", "raw.cs16"});
    EXPECT_EQ(raw.status, 2);
    const nlohmann::json refused = json_lines(raw.out).at(0);
    EXPECT_EQ(refused["problem"], "no_such_channel");
    EXPECT_EQ(refused["error"], "raw.cs16: --channel 1 is beyond the one channel of raw samples (channels count from 0)");
    // The same file with a channel it has: the refusal above is about the number, not about
    // --channel with raw samples.
    EXPECT_EQ(measure({"--format", "ci16_le", "--channel", "0", "raw.cs16"}).status, 0);
}

// Each case writes its own metadata and data over the same recording, and must give a single
// bad_metadata line with exactly the error listed, however many channels the metadata claims.
TEST_F(SigmfParts, BadChannels)
{
    // 4,096 samples of 4 bytes for each of two channels: 32,768 bytes, the figure the errors
    // quote.
    const std::string data = interleaved(tone(cycles_a, -1, 4096), tone(cycles_b, -7, 4096));
    struct bad_case {
        const char* what;
        std::string meta, data;
        std::vector<std::string> options;
        std::string error;
    };
    // The arithmetic behind the cases: 32,768 bytes over 3 channels of 4 bytes leaves 8 bytes past
    // 2,730 samples of 12. Adding "abcd" makes 32,772 bytes, 4 past 4,096 samples of 8, and that
    // is refused even though the channel asked for, 0, has its last value. Channels count from 0,
    // so 2 is the first number past a count of 2.
    const std::vector<bad_case> cases{
        {"a channel past the last", meta(R"(, "core:num_channels": 2)"), data, {"--channel", "2"},
         "rec.sigmf-meta: --channel 2 is beyond core:num_channels 2 (channels count from 0)"},
        {"a count that does not divide the data", meta(R"(, "core:num_channels": 3)"), data, {},
         "core:num_channels 3 does not divide the data: 32,768 bytes of samples are not a whole number of 3-channel "
         "samples of 12 bytes"},
        {"one value of one channel short", meta(R"(, "core:num_channels": 2)"), data + "abcd", {"--channel", "0"},
         "core:num_channels 2 does not divide the data: 32,772 bytes of samples are not a whole number of 2-channel "
         "samples of 8 bytes"},
        {"no channel", meta(R"(, "core:num_channels": 0)"), data, {},
         "rec.sigmf-meta: core:num_channels is not a whole number from 1 up"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.what);
        recording("rec", c.meta, c.data);
        // The case's options go before the file name.
        std::vector<std::string> arguments = c.options;
        arguments.push_back("rec.sigmf-meta");
        const program_result run = measure(arguments);
        EXPECT_EQ(run.status, 2);
        const std::vector<nlohmann::json> lines = json_lines(run.out);
        ASSERT_EQ(lines.size(), 1U) << run.out;
        EXPECT_EQ(lines[0]["verdict"], "bad_metadata");
        EXPECT_EQ(lines[0]["error"], c.error);
    }
}

// Two halves of 32,768 samples, a tone at cycles_a then at cycles_b; the
// captures say whether they are one record or two.
TEST_F(SigmfParts, Segments)
{
    const std::string data = tone(cycles_a, -1, 32768) + tone(cycles_b, -1, 32768);
    // What the second capture is held against. After 32,768 samples at 1e6 a second, a recording
    // without a gap has global index 5000 + 32768 = 37768 and the time 12:00:00.032768.
    const std::string first = R"({"core:sample_start": 0, "core:global_index": 5000,
                                  "core:frequency": 915e6, "core:datetime": "2024-05-01T12:00:00Z"})";
    struct segment_case {
        const char* what;
        std::string second;  // the second capture, at sample 32,768
        bool apart;
    };
    // Against index 37768, 40000 means 2,232 samples lost and 4000 runs back. Against
    // 12:00:00.032768, a second capture at 12:00:01 leaves a gap of about 0.967 s, while
    // 12:00:00.0335 is 0.732 ms late and still counts as continuing. 14:00 at +02:00 is 12:00 UTC,
    // so times must be compared as instants, not as text. A key that the second capture leaves out
    // does not part the segments by itself.
    const std::vector<segment_case> cases{
        {"a retune", R"({"core:sample_start": 32768, "core:frequency": 916e6})", true},
        {"samples lost", R"({"core:sample_start": 32768, "core:global_index": 40000})", true},
        {"a global index running back", R"({"core:sample_start": 32768, "core:global_index": 4000})", true},
        {"a gap in time", R"({"core:sample_start": 32768, "core:datetime": "2024-05-01T12:00:01Z"})", true},
        {"time running back", R"({"core:sample_start": 32768, "core:datetime": "2024-05-01T11:59:59.9Z"})", true},
        {"the time in another zone", R"({"core:sample_start": 32768, "core:datetime": "2024-05-01T14:00:00.032768+02:00"})",
         false},
        {"continuing", R"({"core:sample_start": 32768, "core:global_index": 37768, "core:frequency": 915e6,
                           "core:datetime": "2024-05-01T12:00:00.032768Z"})",
         false},
        {"the time within a millisecond", R"({"core:sample_start": 32768, "core:datetime": "2024-05-01T12:00:00.0335Z"})",
         false},
    };
    for (const segment_case& c : cases) {
        SCOPED_TRACE(c.what);
        recording("rec", meta("", first + ", " + c.second), data);
        const program_result run = measure({"rec.sigmf-meta"});
        const std::vector<nlohmann::json> lines = json_lines(run.out);
        ASSERT_EQ(lines.size(), c.apart ? 2U : 1U) << run.out;
        // Holds in both outcomes: the first line carries the first capture's frequency and time,
        // whether it covers half the data or the whole.
        EXPECT_EQ(lines[0]["capture_frequency_hz"], 915e6);
        EXPECT_EQ(lines[0]["capture_datetime"], "2024-05-01T12:00:00Z");
        // Joined segments give one record under the plain file name, without a segment number,
        // over the full 65,536 samples.
        if (!c.apart) {
            EXPECT_EQ(lines[0]["file"], "rec.sigmf-meta");
            EXPECT_FALSE(lines[0].contains("segment"));
            EXPECT_EQ(lines[0]["samples"], 65536);
            EXPECT_EQ(run.status, 2);  // two tones, half and half: the stronger holds less than the rest
            continue;
        }
        EXPECT_EQ(run.status, 0) << run.out;
        const double cycles[] = {cycles_a, cycles_b};
        for (std::size_t k = 0; k < 2; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(lines[k]["file"], "rec.sigmf-meta[segment " + std::to_string(k) + "]");
            EXPECT_EQ(lines[k]["segment"], k);
            // Counted from the start of the recording, not of the segment: 0, then 32768.
            EXPECT_EQ(lines[k]["first_sample"], 32768 * k);
            EXPECT_EQ(lines[k]["samples"], 32768);
            EXPECT_NEAR(lines[k]["frequency_cycles_per_sample"].get<double>(), cycles[k], 1e-9);
            EXPECT_NEAR(lines[k]["sinad_db"].get<double>(), 60, 0.3);
        }
    }
    // --skip and --samples count within each segment.
    recording("rec", meta("", first + R"(, {"core:sample_start": 32768, "core:frequency": 916e6})"), data);
    // Skipping 1,000 in each segment starts the second at 32768 + 1000 = 33768. The 20,000 samples
    // end 21,000 into a segment, inside its 32,768, so neither range is cut short.
    const std::vector<nlohmann::json> ranged = json_lines(measure({"--skip", "1000", "--samples", "20000", "rec.sigmf-meta"}).out);
    ASSERT_EQ(ranged.size(), 2U);
    EXPECT_EQ(ranged[0]["first_sample"], 1000);
    EXPECT_EQ(ranged[1]["first_sample"], 33768);
    EXPECT_EQ(ranged[1]["samples"], 20000);
    // A segment that starts past the data holds no sample: ignored, as before.
    recording("rec", meta("", first + R"(, {"core:sample_start": 70000, "core:frequency": 916e6})"), data);
    // The data ends at sample 65,536, so a capture at 70000 leaves a single part, and the report
    // counts that capture as ignored although its frequency differs.
    const std::vector<nlohmann::json> past = json_lines(measure({"rec.sigmf-meta"}).out);
    ASSERT_EQ(past.size(), 1U);
    EXPECT_EQ(past[0]["ignored_captures"], 1);
    // The text report names the segment, and says what its capture says.
    recording("rec", meta("", first + R"(, {"core:sample_start": 32768, "core:frequency": 916e6})"), data);
    const program_result text = run_program(dir.path(), TEST_FILE_CHECK, {"--measure", "rec.sigmf-meta"});
    // The newlines at both ends make this a whole line of the output, with nothing before the name
    // or after the datetime.
    EXPECT_NE(text.out.find("\nrec.sigmf-meta[segment 0]: capture: centre frequency 915000000 Hz, datetime "
                            "2024-05-01T12:00:00Z\n"),
              std::string::npos)
        << text.out;
    // The second capture gives no datetime, and the newline straight after the frequency checks
    // that the first capture's is not carried over.
    EXPECT_NE(text.out.find("\nrec.sigmf-meta[segment 1]: capture: centre frequency 916000000 Hz\n"), std::string::npos)
        << text.out;
}

// One segment is measured as it always was: the same report, byte for byte,
// whatever the captures say of themselves that reports nothing.
TEST_F(SigmfParts, OneSegmentAsBefore)
{
    const std::string data = tone(cycles_a, -1);
    recording("plain", meta(""), data);
    // The indices differ by 40007 - 7 = 40000, as the sample starts do, so the second capture
    // continues the first and no segment is split off.
    recording("indexed", meta("", R"({"core:sample_start": 0, "core:global_index": 7},
                                     {"core:sample_start": 40000, "core:global_index": 40007})"),
              data);
    const program_result plain = measure({"plain.sigmf-meta"}), indexed = measure({"indexed.sigmf-meta"});
    std::string expected = plain.out;
    // The file name is the only difference allowed. The report opens with its "file" member, so
    // the text up to the first comma is swapped for the other name; this relies on that member
    // coming first and on a name without a comma. What follows must match to the byte.
    expected.replace(0, expected.find(','), R"({"file":"indexed.sigmf-meta")");
    EXPECT_EQ(indexed.out, expected);
}

// Captures must start at strictly rising samples. An equal start and an earlier one have errors of
// their own, and either refuses the whole recording in one line instead of measuring the captures
// that are in order.
TEST_F(SigmfParts, CapturesOutOfOrder)
{
    const std::string data = tone(cycles_a, -1);
    for (const auto& [captures, error] : std::vector<std::pair<std::string, std::string>>{
             {R"({"core:sample_start": 0}, {"core:sample_start": 0, "core:frequency": 1e6})",
              "rec.sigmf-meta: capture 1 starts where capture 0 does (core:sample_start 0): the two overlap"},
             {R"({"core:sample_start": 100}, {"core:sample_start": 50})",
              "rec.sigmf-meta: capture 1 starts before capture 0 (captures go in order of core:sample_start)"},
         }) {
        recording("rec", meta("", captures), data);
        const program_result run = measure({"rec.sigmf-meta"});
        EXPECT_EQ(run.status, 2);
        const std::vector<nlohmann::json> lines = json_lines(run.out);
        ASSERT_EQ(lines.size(), 1U) << run.out;
        EXPECT_EQ(lines[0]["error"], error);
    }
}

// First a good collection of a one-channel and a two-channel recording, then collections that are
// refused, each written over the good one while the recordings stay in place.
TEST_F(SigmfParts, Collections)
{
    fs::create_directories(dir / "set" / "sub");
    recording("set/a", meta(""), tone(cycles_a, -1));
    // Channel 1 is at -3 dBFS where the other tones are at -1, so the amplitude checked below can
    // belong to that channel alone.
    recording("set/sub/b", meta(R"(, "core:num_channels": 2)"), interleaved(tone(cycles_b, -1), tone(cycles_a, -3)));
    // Names from the collection's folder, as objects or as the older tuples.
    write_bytes(dir / "set" / "c.sigmf-collection",
                R"({"collection": {"core:version": "1.2.0", "core:streams": [
                    {"name": "a", "hash": "00"}, ["sub/b", "00"]]}})");
    // Run from the folder above "set", so "a" and "sub/b" are found only if they are looked up
    // from the collection's folder and not from the working directory.
    const program_result run = measure({"set/c.sigmf-collection"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::vector<nlohmann::json> lines = json_lines(run.out);
    // One line for a and two for the channels of sub/b, in the order of core:streams. Each name is
    // the collection's path, the recording's path inside it and then the part.
    ASSERT_EQ(lines.size(), 3U) << run.out;
    EXPECT_EQ(lines[0]["file"], "set/c.sigmf-collection/a.sigmf-meta");
    EXPECT_EQ(lines[1]["file"], "set/c.sigmf-collection/sub/b.sigmf-meta[channel 0]");
    EXPECT_EQ(lines[2]["file"], "set/c.sigmf-collection/sub/b.sigmf-meta[channel 1]");
    EXPECT_NEAR(lines[0]["frequency_cycles_per_sample"].get<double>(), cycles_a, 1e-9);
    EXPECT_NEAR(lines[2]["amplitude_dbfs"].get<double>(), -3, 0.01);

    struct bad_case {
        const char* what;
        std::string streams;
        std::string error;
        // Most errors are reported on the collection itself. The missing recording gives its own
        // name here, because that error is reported on the recording.
        std::string file = "set/c.sigmf-collection";
    };
    // 'sub/../../a' begins with a folder that exists and still ends outside "set", so looking at
    // the start of a name is not enough. The number in an error is the stream's place counted from
    // 0: that name comes second and is called core:streams 1.
    const std::vector<bad_case> cases{
        {"a recording not there", R"({"name": "a"}, {"name": "gone"})",
         "set/c.sigmf-collection: set/gone.sigmf-meta, named in core:streams, does not exist",
         "set/c.sigmf-collection/gone.sigmf-meta"},
        {"a way up", R"({"name": "../a"})",
         "set/c.sigmf-collection: core:streams 0 name '../a' leads out of the collection's folder (a recording is "
         "named from there, without .. or a path from the root)"},
        {"a way up inside", R"({"name": "a"}, {"name": "sub/../../a"})",
         "set/c.sigmf-collection: core:streams 1 name 'sub/../../a' leads out of the collection's folder (a recording "
         "is named from there, without .. or a path from the root)"},
        {"a path from the root", R"({"name": "/tmp/a"})",
         "set/c.sigmf-collection: core:streams 0 name '/tmp/a' leads out of the collection's folder (a recording is "
         "named from there, without .. or a path from the root)"},
        {"no name", R"({"hash": "00"})", "set/c.sigmf-collection: core:streams 0 has no name"},
        {"no recording", "", "set/c.sigmf-collection: core:streams names no recording"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(dir / "set" / "c.sigmf-collection", R"({"collection": {"core:streams": [)" + c.streams + "]}}");
        const program_result bad = measure({"set/c.sigmf-collection"});
        EXPECT_EQ(bad.status, 2);
        const std::vector<nlohmann::json> out = json_lines(bad.out);
        ASSERT_FALSE(out.empty());
        // The last line is the one checked, since a good recording named before the bad one may
        // have a line of its own; "a" comes first in two of the cases.
        EXPECT_EQ(out.back()["file"], c.file);
        EXPECT_EQ(out.back()["error"], c.error);
    }
    // Here "collection" is there but is an array, which gets the same answer as having no
    // collection object.
    write_bytes(dir / "set" / "c.sigmf-collection", R"({"collection": []})");
    EXPECT_EQ(json_lines(measure({"set/c.sigmf-collection"}).out).at(0)["error"],
              "set/c.sigmf-collection: no collection object");
}

// A data file that is a pipe is read once: every channel side by side, and
// a count that does not divide the data, found at its end, said once.
TEST_F(SigmfParts, ChannelsThroughAPipe)
{
#if defined(_WIN32)
    // The other branch is left out of a Windows build altogether, so make_fifo need not exist
    // there.
    GTEST_SKIP() << "not on this system: a FIFO";
#else
    // 2 channels of 65,536 samples of 4 bytes: 524,288 bytes. That divides by 8, but by 12 it
    // leaves 8 over, which a reader of a pipe can know only at its end.
    const std::string data = interleaved(tone(cycles_a, -1), tone(cycles_b, -7));
    const fs::path fifo = dir / "pipe";
    ASSERT_TRUE(make_fifo(fifo));
    // Each pair is the channel count claimed and the lines expected: two channels give two
    // reports, while the count of 3 gives one error for the recording and not one for each
    // channel.
    for (const auto& [channels, lines] : std::vector<std::pair<int, std::size_t>>{{2, 2}, {3, 1}}) {
        SCOPED_TRACE(channels);
        // core:dataset names the pipe as the data file, so no .sigmf-data is written.
        write_bytes(dir / "rec.sigmf-meta",
                    meta(R"(, "core:dataset": "pipe", "core:num_channels": )" + std::to_string(channels)));
        // Opening a FIFO to write waits until something opens it to read, so the data is written
        // from this callback and not before the run, which would block for good. When `out` closes
        // at the end of the callback, the reader sees the end of the data.
        const program_result run = run_program(dir.path(), TEST_FILE_CHECK, {"--measure", "--json", "rec.sigmf-meta"}, {},
                                               [&](int) {
                                                   std::ofstream out(fifo, std::ios::binary);
                                                   out.write(data.data(), static_cast<std::streamsize>(data.size()));
                                               });
        const std::vector<nlohmann::json> out = json_lines(run.out);
        ASSERT_EQ(out.size(), lines) << run.out << run.err;
        if (lines == 2) {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(out[1]["file"], "rec.sigmf-meta[channel 1]");
            EXPECT_NEAR(out[1]["amplitude_dbfs"].get<double>(), -7, 0.01);
        } else {
            EXPECT_EQ(run.status, 2);
            // Named without a channel, since the error belongs to the recording as a whole.
            EXPECT_EQ(out[0]["file"], "rec.sigmf-meta");
            EXPECT_EQ(out[0]["error"], "core:num_channels 3 does not divide the data: 524,288 bytes of samples are not "
                                       "a whole number of 3-channel samples of 12 bytes");
        }
    }
    fs::remove(fifo);
#endif
}

// In an archive the data member is read once, every part side by side.
TEST_F(SigmfParts, ChannelsInAnArchive)
{
#ifdef NO_SIGMF_ARCHIVES
    // GTEST_SKIP returns from the test, so in such a build the code below is still compiled but
    // does not run.
    GTEST_SKIP() << "SigMF archives are not read by this build";
#endif
    // Two channels and a retune halfway give 2 x 2 = 4 parts. core:sample_start counts samples of
    // one channel: 32768 is the middle of each channel's 65,536, not of the 131,072 values stored.
    write_bytes(dir / "two.sigmf",
                tar_archive({{"two.sigmf-meta", meta(R"(, "core:num_channels": 2)",
                                                     R"({"core:sample_start": 0, "core:frequency": 1e9},
                                                        {"core:sample_start": 32768, "core:frequency": 2e9})")},
                             {"two.sigmf-data", interleaved(tone(cycles_a, -1), tone(cycles_b, -1))}}));
    const program_result run = measure({"two.sigmf"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::vector<nlohmann::json> lines = json_lines(run.out);
    ASSERT_EQ(lines.size(), 4U) << run.out;
    const char* names[] = {"[channel 0, segment 0]", "[channel 0, segment 1]", "[channel 1, segment 0]",
                           "[channel 1, segment 1]"};
    // Lines go by channel, then by segment within it: k of 0 and 1 is channel 0, 2 and 3 is
    // channel 1. So the tone follows k < 2, and the capture's frequency follows whether k is even.
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(lines[k]["file"], std::string("two.sigmf/two.sigmf-meta") + names[k]);
        EXPECT_EQ(lines[k]["samples"], 32768);
        EXPECT_EQ(lines[k]["capture_frequency_hz"], k % 2 == 0 ? 1e9 : 2e9);
        EXPECT_NEAR(lines[k]["frequency_cycles_per_sample"].get<double>(), k < 2 ? cycles_a : cycles_b, 1e-9);
    }
    // A plot draws one recording's one part.
    const program_result plotted = run_program(dir.path(), TEST_FILE_CHECK, {"--measure", "--plot", "p.svg", "two.sigmf"});
    EXPECT_EQ(plotted.status, 2);
    EXPECT_NE(plotted.err.find("--plot takes one recording; two.sigmf holds several"), std::string::npos) << plotted.err;
}

}  // namespace

}  // namespace qmt3642
