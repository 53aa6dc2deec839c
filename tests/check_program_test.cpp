// End to end: the built test_file_check on files the built generators
// write, on damaged copies and on bad input, and the plot it draws.
#include "kernels/kernel_dispatch.h"
#include "tests/support/file_digest.h"
#include "tests/support/platform_files.h"
#include "tests/support/run_program.h"
#include "tests/support/svg_reader.h"
#include "tests/support/synthetic_capture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <bit>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace qmt3642 {

namespace {

namespace fs = std::filesystem;

// The unnamed stream is destroyed at the end of the statement, which flushes and closes the file,
// so a program started right afterwards reads the complete contents. Opening truncates, so an
// earlier file of the same name is replaced rather than overwritten in part.
void write_bytes(const fs::path& path, const std::string& bytes)
{
    // Binary mode matters on Windows, where text mode would turn each 0x0A byte of a test file
    // into two bytes and shift everything after it.
    std::ofstream(path, std::ios::binary) << bytes;
}

#if !defined(_WIN32)
// The first `count` bytes of a file (or all of a shorter one), for the
// tests that feed a FIFO, which Windows has not.
std::string read_start(const fs::path& path, std::size_t count)
{
    // The buffer takes its full size first because read() fills existing characters and does not
    // extend the string.
    std::string bytes(count, '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    // A file shorter than count ends the read early and sets the stream's fail state, yet gcount()
    // still holds what arrived. Asked for 1,000 bytes of a 300-byte file, the string shrinks to
    // 300 and carries no zero padding.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}
#endif

// Bytes from a fixed linear congruential sequence: the same on every system.
std::string random_bytes(std::size_t count)
{
    std::string bytes(count, '\0');
    std::uint32_t state = 1;
    for (char& byte : bytes) {
        // The arithmetic is on uint32_t, so overflow wraps modulo 2^32 by definition and gives the
        // same sequence everywhere. From state 1 the first step gives 1,664,525 + 1,013,904,223 =
        // 1,015,568,748, whose top byte is 0x3C.
        state = state * 1664525U + 1013904223U;
        // The top byte is used because the low bits of such a sequence repeat quickly: with an odd
        // multiplier and an odd increment the lowest bit merely alternates between 0 and 1.
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Long enough for a program started to be reading its input: under a
// processor's emulator it takes seconds to start.
constexpr std::chrono::milliseconds program_started{PROGRAM_START_MS};

// Splits at line feeds and keeps empty lines, but drops text after the last line feed: "a\n\nb"
// gives "a" and "". A report whose last line is not ended therefore comes out one line short,
// which the tests' line counts notice.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The loop ends when find() returns npos. Until then start moves to just past the line feed
    // found, so two line feeds in a row yield an empty string instead of being merged.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// One directory with the three generated files, made once for the suite.
class CheckProgram : public testing::Test {
protected:
    // Runs the three generators in the shared directory. Their output is large (the tone file has
    // 250,000,000 bytes), so it is made once and the tests treat these three files as read-only,
    // damaging copies instead.
    static void SetUpTestSuite()
    {
        dir = std::make_unique<scratch_directory>();
        for (const auto& [name, program] : {std::pair{"prbs.bin", PRBS11_GEN}, std::pair{"swap.bin", PRBS11_PAIRSWAP_GEN},
                                            std::pair{"tone.bin", IQ_TONE_GEN}}) {
            ASSERT_EQ(run_program(dir->path(), program).status, 0);
            // The generators write the same name, binary_file.bin, so the result must be moved
            // away before the next one runs. Afterwards no binary_file.bin is left, which matters
            // because that is the name the checker reads when it is given none.
            fs::rename(*dir / "binary_file.bin", *dir / name);
        }
    }
    static void TearDownTestSuite() { dir.reset(); }

    // Runs the checker inside the shared directory, so tests can pass bare file names and find
    // them unchanged at the start of the report lines. The input, when given, becomes the
    // program's standard input; the default is an empty path.
    static program_result check(const std::vector<std::string>& arguments, const fs::path& input = {})
    {
        return run_program(dir->path(), TEST_FILE_CHECK, arguments, input);
    }

    // The directory is shared by the suite's tests, so a test has to remove what it adds. A
    // leftover could make a later copy_file throw because its target exists, or keep a make_fifo
    // of the same name from succeeding. The pointer lets the teardown end the directory's life at
    // a known moment instead of at program exit.
    static inline std::unique_ptr<scratch_directory> dir;
};

TEST_F(CheckProgram, ExactFilesAndTheDefaultName)
{
    const program_result run = check({"prbs.bin", "swap.bin", "tone.bin"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "prbs.bin: exact prbs11_gen file, 1,048,064 bytes\n"
              "swap.bin: exact prbs11_pairswap_gen file, 1,048,064 bytes\n"
              "tone.bin: exact iq_tone_gen file, 250,000,000 bytes\n");
    EXPECT_EQ(run.err, "");

    // A copy and not a rename, since swap.bin is needed by the other tests. The pair-swap file is
    // used, so the expected line also shows that the contents decide which generator is named.
    fs::copy_file(*dir / "swap.bin", *dir / "binary_file.bin");
    const program_result plain = check({});
    fs::remove(*dir / "binary_file.bin");
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, "binary_file.bin: exact prbs11_pairswap_gen file, 1,048,064 bytes\n");
}

// Combines a flipped bit with a cut end in one file, so that the report has to give both the
// truncation and the difference, and then name the first wrong group on a second line.
TEST_F(CheckProgram, DamagedToneFileNamesTheWrongGroup)
{
    std::string tone = read_file(*dir / "tone.bin");
    // A group is 5 bytes, so this is the second byte of group 40,000,000, at offset 200,000,001.
    // The mask 0x40 has one bit set, hence "1 byte (1 bit) differs" in the expected text.
    tone[5 * 40'000'000 + 1] = static_cast<char>(tone[5 * 40'000'000 + 1] ^ 0x40);
    // Cutting 2 bytes leaves 249,999,998, which is 49,999,999 whole groups and 3 bytes, so the
    // file stops inside the group numbered 49,999,999 counting from 0.
    tone.resize(tone.size() - 2);
    write_bytes(*dir / "bad tone.bin", tone);
    tone = {};
    const program_result run = check({"bad tone.bin"});
    fs::remove(*dir / "bad tone.bin");
    EXPECT_EQ(run.status, 1);
    const auto lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 2U) << run.out;
    EXPECT_EQ(lines[0], "bad tone.bin: iq_tone_gen file, not exact: truncated by 2 bytes (249,999,998 of "
                        "250,000,000); it stops inside group 49,999,999; 1 byte (1 bit) differs, the first at byte "
                        "200,000,001, in 1 group");
    // Just the start of the line is compared. It fixes the group number, while the expected and
    // found values that follow are left open here.
    EXPECT_TRUE(lines[1].starts_with("bad tone.bin: first wrong group 40,000,000: expected I ")) << lines[1];
}

// Each bad input is run on its own, so the exit status belongs to that one file. A file that
// cannot be read or recognised gives one line on standard output with status 2, and standard error
// stays empty.
TEST_F(CheckProgram, BadInputGetsOneLineAndTheRightStatus)
{
    const fs::path bad = *dir / "bad";
    fs::create_directories(bad / "a directory");
    write_bytes(bad / "empty.bin", "");
    const std::string random = random_bytes(100'000);
    write_bytes(bad / "random.bin", random);
    // A valid file whose name begins with a dash. It is reached by putting "--" before it, after
    // which arguments are taken as file names; the usage test shows that the same kind of name
    // without "--" is refused as an option.
    write_bytes(bad / "-dash.bin", read_file(*dir / "prbs.bin"));

    // The output is compared as a whole, so an additional line fails a case just as a wrong one
    // does.
    struct bad_case {
        std::vector<std::string> arguments;
        std::string out;
        int status;
    };
    std::vector<bad_case> bad_cases = {
        {{"bad/missing.bin"}, "bad/missing.bin: cannot read: No such file or directory\n", 2},
        {{"bad/a directory"}, "bad/a directory: cannot read: Is a directory\n", 2},
        {{"bad/empty.bin"}, "bad/empty.bin: not recognised: the file is empty\n", 2},
        {{"bad/random.bin"},
         "bad/random.bin: not recognised: none of the test files, and no PRBS pattern or tone in it\n", 2},
        {{"--", "bad/-dash.bin"}, "bad/-dash.bin: exact prbs11_gen file, 1,048,064 bytes\n", 0},
    };
    // A file only some systems have.
    if (const std::string unreadable = unreadable_regular_file(); !unreadable.empty()) {
        // Added at run time because the path is found by searching the system. The table is a
        // vector rather than an array for this reason.
        bad_cases.push_back({{unreadable}, unreadable + ": cannot read: Input/output error\n", 2});
    } else {
        std::printf("not on this system: a regular file whose reads fail\n");
    }
    for (const auto& c : bad_cases) {
        // One run for each case: with several files in one run, the status could not be tied to a
        // single one of them.
        const program_result run = check(c.arguments);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.status, c.status) << c.out;
        EXPECT_EQ(run.err, "");
    }
}

// A pipe is read once, to its end, whether it is named or is standard input.
TEST_F(CheckProgram, PipesAndStandardInput)
{
    // The same bytes go through a FIFO twice, first named as a file and then as standard input,
    // and must give the verdict of the regular file although a pipe has no size to look up and
    // cannot be read again.
    const fs::path fifo = *dir / "pipe";
    if (make_fifo(fifo)) {
        const std::string prbs = read_file(*dir / "prbs.bin");
        const auto through_pipe = [&](const std::vector<std::string>& arguments, const fs::path& input) {
            // The writer needs a thread of its own. Opening a FIFO for writing waits until
            // somebody opens it for reading, and check() returns only once the program has ended,
            // so writing before or after the call in this thread would hang.
            std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << prbs; });
            const program_result run = check(arguments, input);
            // The thread must be joined before the lambda returns, because it refers to locals and
            // a std::thread destroyed while joinable terminates the process.
            writer.join();
            return run;
        };
        const program_result named = through_pipe({"pipe"}, {});
        EXPECT_EQ(named.out, "pipe: exact prbs11_gen file, 1,048,064 bytes\n");
        EXPECT_EQ(named.status, 0);
        // Here the FIFO is handed over as standard input and the checker is told "-", which is
        // also the name it has to print in the JSON object.
        const program_result piped = through_pipe({"--json", "-"}, fifo);
        EXPECT_TRUE(piped.out.starts_with(R"({"file":"-","verdict":"exact_file","status":0,)")) << piped.out;
        EXPECT_EQ(piped.status, 0);
        fs::remove(fifo);
    } else {
        std::printf("not on this system: a FIFO\n");
    }

    // Standard input can be a regular file as well, and can stand among named files; the lines
    // must keep the order of the arguments.
    const program_result redirected = check({"-", "swap.bin"}, *dir / "tone.bin");
    EXPECT_EQ(redirected.out, "-: exact iq_tone_gen file, 250,000,000 bytes\n"
                              "swap.bin: exact prbs11_pairswap_gen file, 1,048,064 bytes\n");
    // A plot together with standard input is refused with status 2.
    EXPECT_EQ(check({"--plot", "p.svg", "-"}).status, 2);
}

// The lines of the JSON page's `n`th block that opens with "```jsonl".
std::vector<std::string> json_page_examples(int n = 0)
{
    // Read afresh from the documentation folder at run time, so an edit of the page is tested
    // without generating anything from it.
    const std::string readme = read_file(DOCS_DIR "/json.md");
    std::size_t start = readme.find("```jsonl\n");
    for (; n > 0 && start != std::string::npos; --n) {
        // Searching from start + 1 steps over the block just found. With n = 1 this runs once and
        // lands on the second block.
        start = readme.find("```jsonl\n", start + 1);
    }
    if (start == std::string::npos) {
        // With too few blocks the result is empty, so the caller's assertion on the number of
        // examples fails plainly. Going on would compute a position from npos.
        return {};
    }
    // 9 is the length of the opening fence with its line feed: three backquotes, "jsonl" and the
    // line end. The body starts right behind it and runs to the next three backquotes.
    const std::size_t body = start + 9;
    return lines_of(readme.substr(body, readme.find("```", body) - body));
}

// The examples' PRBS capture: 4,096 bytes of prbs11_gen's file from byte
// 1,000, bits 1,000, 20,000 and 20,001 flipped.
std::string example_prbs_capture(const std::string& prbs)
{
    // The program output shown in the documents depends on these exact bytes. Changing the offset,
    // the length or the flipped bits means changing the examples on the pages too.
    std::string capture = prbs.substr(1000, 4096);
    for (const std::size_t bit : {std::size_t{1000}, std::size_t{20'000}, std::size_t{20'001}}) {
        // Bits are counted from the most significant of each byte. Bit 1,000 is the top bit of
        // byte 125; bits 20,000 and 20,001 are masks 0x80 and 0x40 in byte 2,500, two neighbours
        // that form one burst.
        capture[bit / 8] = static_cast<char>(capture[bit / 8] ^ (0x80 >> bit % 8));
    }
    return capture;
}

// The examples' tone capture: 200,000 bytes read back from 17 bits into
// group 123,456 of the tone file, three bits flipped.
std::string example_tone_capture(const std::string& tone)
{
    // Builds a capture that does not start on a byte boundary of the source, so the checker has to
    // find both the bit shift and the group. Each output byte is put together from two
    // neighbouring source bytes.
    std::string capture(200'000, '\0');
    // A group has 40 bits, so group 123,456 starts at bit 4,938,240 and the capture at bit
    // 4,938,257, the second bit of byte 617,282.
    const std::size_t from = 8 * 5 * 123'456 + 17;
    for (std::size_t k = 0; k < capture.size(); ++k) {
        const std::size_t bit = from + 8 * k;
        const unsigned high = static_cast<unsigned char>(tone[bit / 8]);
        const unsigned low = static_cast<unsigned char>(tone[bit / 8 + 1]);
        // The step is 8 bits, so bit % 8 stays at 1 throughout: the first byte is tone[617282]
        // shifted left by 1, joined with the top bit of tone[617283]. The cast drops what the left
        // shift pushed above 8 bits.
        capture[k] = static_cast<char>(high << bit % 8 | low >> (8 - bit % 8));
    }
    // These are positions in the capture. Adding the 17 bits of offset, bit 8,003 lies 200 groups
    // after the first, in group 123,656, and bits 800,000 and 800,001 both lie in group 143,456.
    // So three bit errors make two wrong groups.
    for (const std::size_t bit : {std::size_t{8'003}, std::size_t{800'000}, std::size_t{800'001}}) {
        capture[bit / 8] = static_cast<char>(capture[bit / 8] ^ (0x80 >> bit % 8));
    }
    return capture;
}

// The README's commands that show their output: each "test_file_check ..."
// line of a ```sh block, and the lines of the ``` block right after it.
std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> readme_commands()
{
    const std::vector<std::string> lines = lines_of(read_file(README_PATH));
    std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> commands;
    // A match needs four lines in a row: the opening fence, the command, its closing fence and the
    // opening fence of the output. The bound k + 3 keeps the look-ahead inside the vector; a blank
    // line between the two blocks means no match.
    for (std::size_t k = 0; k + 3 < lines.size(); ++k) {
        if (lines[k] != "```sh" || !lines[k + 1].starts_with("test_file_check ") || lines[k + 2] != "```" ||
            lines[k + 3] != "```") {
            continue;
        }
        std::vector<std::string> arguments;
        // 16 is the length of "test_file_check " with its space, so the stream holds the arguments
        // alone.
        std::istringstream words(lines[k + 1].substr(16));
        for (std::string word; words >> word;) {
            // This stands in for the shell's quoting, for single words only. '--require' style
            // quotes around one word come off, but a quoted argument containing a space would be
            // split in two, so the README's examples must not use one.
            if (word.size() >= 2 && word.front() == '\'' && word.back() == '\'') {
                word = word.substr(1, word.size() - 2);
            }
            arguments.push_back(word);
        }
        std::vector<std::string> output;
        // The output starts at k + 4, after its fence, and ends at the next bare fence. The outer
        // loop does not skip these lines, but output that does not itself look like a command
        // block cannot match.
        for (std::size_t n = k + 4; n < lines.size() && lines[n] != "```"; ++n) {
            output.push_back(lines[n]);
        }
        commands.emplace_back(arguments, output);
    }
    return commands;
}

// Equal JSON values, the same names in the same order, and numbers that are
// not whole equal to 0.1 %: a figure's last digits are the platform's (its
// sine's, and the float rounding of the FFT library it was built with, which
// moves the level of a spur in the noise in its fourth digit on 32-bit x86).
// The figures' accuracy is the unit tests' business; this keeps the README's
// examples from drifting.
void expect_same_json(const nlohmann::ordered_json& got, const nlohmann::ordered_json& want, const std::string& where)
{
    // Tested on both sides, so that 62 against 62.0 is compared as numbers instead of failing on
    // the type. Values that are whole on both sides fall through to the exact comparison below.
    if (want.is_number_float() || got.is_number_float()) {
        ASSERT_TRUE(got.is_number()) << where;
        // The tolerance is relative above 1 and absolute below it: 62.0 may differ by 0.062, while
        // 0.0752 may differ by 0.001. Without the floor of 1, a figure near zero would have almost
        // no room.
        EXPECT_NEAR(got.get<double>(), want.get<double>(), 1e-3 * std::max(1.0, std::abs(want.get<double>())))
            << where;
        return;
    }
    // Strings, booleans, whole numbers and null have to match exactly; they do not depend on the
    // platform's arithmetic.
    if (!want.is_structured()) {
        EXPECT_EQ(got, want) << where;
        return;
    }
    // Equal sizes are established before the walk, which advances one iterator by the other's end
    // and would otherwise run past a shorter object. A failed assertion returns from this level of
    // the recursion, and the callers go on with their next element.
    ASSERT_EQ(got.size(), want.size()) << where;
    ASSERT_EQ(got.type(), want.type()) << where;
    if (want.is_array()) {
        for (std::size_t k = 0; k < want.size(); ++k) {
            expect_same_json(got[k], want[k], where + "[" + std::to_string(k) + "]");
        }
        return;
    }
    auto g = got.begin();
    // ordered_json keeps names in the order they were written, so stepping through both objects
    // together also compares the order. Plain nlohmann::json sorts its names and would hide a
    // change of order.
    for (auto w = want.begin(); w != want.end(); ++w, ++g) {
        ASSERT_EQ(g.key(), w.key()) << where;
        expect_same_json(g.value(), w.value(), where + "." + w.key());
    }
}

// The JSON page's example of each measurement verdict: SigMF recordings of a
// 16-bit capture with its noise 61 and 45 dB under full scale, one whose data
// ends inside a sample, and one whose metadata is not JSON.
TEST_F(CheckProgram, MeasurementExamplesOfTheJsonPageAreRealOutput)
{
    // Index 1 asks for the second block of the page; the verdicts of the plain checks are in the
    // first.
    const std::vector<std::string> examples = json_page_examples(1);
    ASSERT_EQ(examples.size(), 4U);
    const fs::path work = *dir / "json-measure";
    fs::create_directories(work);
    const std::string meta = R"({"global": {"core:datatype": "ci16_le", "core:sample_rate": 1e6}})";
    for (const auto& [name, noise] : {std::pair{"good", -61.0}, std::pair{"noisy", -45.0}}) {
        capture_recipe recipe;
        recipe.noise_dbfs = noise;
        const std::vector<std::uint8_t> data = synthesise(sample_format::ci16_le, recipe);
        write_bytes(work / (std::string(name) + ".sigmf-data"), std::string(data.begin(), data.end()));
        write_bytes(work / (std::string(name) + ".sigmf-meta"), meta);
    }
    // A ci16_le sample is two 16-bit values, 4 bytes, so 4,003 bytes are 1,000 samples with 3
    // bytes left over.
    write_bytes(work / "odd.sigmf-data", std::string(4 * 1000 + 3, '\0'));
    write_bytes(work / "odd.sigmf-meta", meta);
    write_bytes(work / "bad.sigmf-data", std::string(4 * 1000, '\0'));
    // The text breaks off after the name, so it is not JSON, while the data file beside it is well
    // formed. The failure must come from the metadata alone.
    write_bytes(work / "bad.sigmf-meta", R"({"global": )");

    // The limit of 55 dB lies between the two recordings: with the tone at -1 dBFS, noise at -61
    // dBFS gives about 60 dB and noise at -45 dBFS about 44 dB. One thus shows a limit that is met
    // and the other one that is missed. The files are given in the order of the page's lines.
    const program_result run =
        run_program(work, TEST_FILE_CHECK,
                    {"--json", "--measure", "--require", "sinad_db>=55", "good.sigmf-meta", "noisy.sigmf-meta",
                     "odd.sigmf-meta", "bad.sigmf-meta"});
    fs::remove_all(work);
    // Two of the four recordings cannot be measured, and that decides the status of the whole run
    // even though another one passes.
    EXPECT_EQ(run.status, 2);
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), examples.size()) << run.out;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        // Compared with a tolerance, unlike the examples of the plain checks, because measured
        // figures differ slightly between platforms.
        expect_same_json(nlohmann::ordered_json::parse(lines[k]), nlohmann::ordered_json::parse(examples[k]),
                         "line " + std::to_string(k + 1));
    }
}

// The JSON page's example of each verdict is what the checker prints on the
// files it names, made here as the README says.
TEST_F(CheckProgram, JsonExamplesOfTheJsonPageAreRealOutput)
{
    // Makes one input for each of the eight lines and lists them in the page's order. They are run
    // from a folder of their own so that the short names on the page are the names the checker
    // prints.
    const std::vector<std::string> examples = json_page_examples();
    ASSERT_EQ(examples.size(), 8U);
    const fs::path work = *dir / "json";
    fs::create_directories(work);
    const std::string prbs = read_file(*dir / "prbs.bin");
    fs::copy_file(*dir / "prbs.bin", work / "exact.bin");
    write_bytes(work / "capture.bin", example_prbs_capture(prbs));
    // 100 bytes from the middle of the pattern, for the verdict on a stream too short to be
    // judged.
    write_bytes(work / "short.bin", prbs.substr(1000, 100));
    const std::string random = random_bytes(10'000);
    write_bytes(work / "random.bin", random);
    write_bytes(work / "empty.bin", "");
    std::string tone = read_file(*dir / "tone.bin");
    write_bytes(work / "tonecap.bin", example_tone_capture(tone));
    // The same damage as in the tone file test: bit 0x40 of byte 200,000,001 flipped, then 2 bytes
    // cut. The capture example above is taken first, from the undamaged bytes.
    tone[200'000'001] = static_cast<char>(tone[200'000'001] ^ 0x40);
    tone.resize(tone.size() - 2);
    write_bytes(work / "damaged.bin", tone);
    tone = {};

    // missing.bin is named but not made, which gives the page its example of a file that cannot be
    // read.
    const program_result run = run_program(work, TEST_FILE_CHECK,
                                           {"--json", "exact.bin", "damaged.bin", "capture.bin", "tonecap.bin",
                                            "short.bin", "random.bin", "empty.bin", "missing.bin"});
    fs::remove_all(work);
    EXPECT_EQ(run.status, 2);
    // These objects are compared as text, so spacing, the order of names and the form of numbers
    // on the page must be exactly what the program prints.
    EXPECT_EQ(lines_of(run.out), examples);
    // Independently of the page, each line must parse alone as an object and carry the three names
    // a reader can rely on whatever the verdict is.
    for (const std::string& line : lines_of(run.out)) {
        const nlohmann::json object = nlohmann::json::parse(line);
        EXPECT_TRUE(object.is_object());
        EXPECT_TRUE(object.contains("file") && object.contains("verdict") && object.contains("status")) << line;
    }
}

// The README's common commands print what it shows (its first lines, where
// it shows only those), on the files they name made as the examples say.
TEST_F(CheckProgram, ReadmeCommandsShowTheirRealOutput)
{
    const auto commands = readme_commands();
    // The count is asserted so that a change in the README's layout, which would make the search
    // find fewer blocks, fails here instead of leaving commands untested.
    ASSERT_EQ(commands.size(), 4U);
    const std::string prbs = read_file(*dir / "prbs.bin");
    // The README's files are made under the names it uses, including binary_file.bin, the default
    // name. They are removed at the end because other tests create the same names.
    write_bytes(*dir / "binary_file.bin", prbs);
    write_bytes(*dir / "cap.bin", example_prbs_capture(prbs));
    write_bytes(*dir / "tonecap.bin", example_tone_capture(read_file(*dir / "tone.bin")));
    for (const auto& [arguments, shown] : commands) {
        const std::vector<std::string> printed = lines_of(check(arguments).out);
        // Guards the iterator arithmetic below, which would pass the end if the program printed
        // fewer lines than the README shows.
        ASSERT_GE(printed.size(), shown.size()) << arguments.back();
        EXPECT_EQ(std::vector<std::string>(printed.begin(), printed.begin() + static_cast<std::ptrdiff_t>(shown.size())),
                  shown);
    }
    for (const char* name : {"binary_file.bin", "cap.bin", "tonecap.bin"}) {
        fs::remove(*dir / name);
    }
}

// A soak test: more than 2^32 bits of prbs11_gen's pattern through a pipe,
// with bits flipped at known places, and a running line every millisecond.
// Each running line counts what was read by then; the last counts it all.
TEST_F(CheckProgram, SoakThroughAPipe)
{
    const fs::path fifo = *dir / "soak";
    if (!make_fifo(fifo)) {
        GTEST_SKIP() << "not on this system: a FIFO";
    }
    const std::string prbs = read_file(*dir / "prbs.bin");
    const std::uint64_t copies = 520;  // 545 MB, 4.36e9 bits
    const std::uint64_t length = copies * prbs.size();
    // The length is derived from the real file size: 520 times 1,048,064 bytes is 544,993,280
    // bytes, or 4,359,946,240 bits, against 4,294,967,296 for 2^32. A bit counter of 32 bits would
    // wrap within this stream.
    ASSERT_GT(8 * length, std::uint64_t{1} << 32);
    // Byte offset and the bits flipped there: 5 errors in 3 bursts (the two
    // bits of 0x81 are 7 apart), one of them past bit 2^32.
    const std::vector<std::pair<std::uint64_t, unsigned>> flips = {
        {100'000'000, 0x08}, {300'000'000, 0x81}, {300'000'001, 0x01}, {540'000'000, 0x40}};
    // The errors a running line must show after a given number of bytes. After 300,000,001 bytes
    // the flips at 100,000,000 (one bit) and 300,000,000 (two bits) have been read and the one at
    // 300,000,001 has not, so the count is 3.
    const auto errors_before = [&](std::uint64_t bytes) {
        std::uint64_t errors = 0;
        for (const auto& [at, bits] : flips) {
            errors += at < bytes ? static_cast<std::uint64_t>(std::popcount(bits)) : 0;
        }
        return errors;
    };
    // The FIFO is the program's standard input, and the callback writes to it while the program
    // runs. When the callback's stream is destroyed the FIFO closes, and the checker sees the end
    // of the stream.
    const program_result run = run_program(
        dir->path(), TEST_FILE_CHECK, {"--json", "--capture", "--every", "0.001", "-"}, fifo, [&](int) {
            std::ofstream out(fifo, std::ios::binary);
            for (std::uint64_t copy = 0; copy < copies; ++copy) {
                // A fresh copy for each round, so a flip stays in the one copy it belongs to. Byte
                // 100,000,000 falls in copy 95 at offset 433,920, since 95 times 1,048,064 is
                // 99,566,080.
                std::string block = prbs;
                for (const auto& [at, bits] : flips) {
                    if (at / prbs.size() == copy) {
                        const auto offset = static_cast<std::size_t>(at % prbs.size());
                        const auto byte = static_cast<unsigned char>(block[offset]);
                        block[offset] = static_cast<char>(byte ^ bits);
                    }
                }
                out << block;
            }
        });
    fs::remove(fifo);
    EXPECT_EQ(run.status, 1);
    const auto lines = lines_of(run.out);
    ASSERT_GE(lines.size(), 2U) << run.out;
    std::uint64_t last_bytes = 0;
    // The last line is the final report and is left out. The others must carry "running": true,
    // which is how a reader tells the two kinds apart.
    for (std::size_t n = 0; n + 1 < lines.size(); ++n) {
        const nlohmann::json running = nlohmann::json::parse(lines[n]);
        ASSERT_TRUE(running["running"].get<bool>()) << lines[n];
        const auto bytes = running["length_bytes"].get<std::uint64_t>();
        // A line that comes while the pipe is silent says so, and counts no more.
        if (running.contains("silent_seconds")) {
            // last_bytes is the count of the previous running line. A line printed because time
            // passed without data repeats it, and a line without silence has to exceed it.
            EXPECT_EQ(bytes, last_bytes) << lines[n];
            EXPECT_GE(running["silent_seconds"].get<double>(), 0.0) << lines[n];
        } else {
            EXPECT_GT(bytes, last_bytes);
        }
        last_bytes = bytes;
        // The pattern's fields appear once the checker has locked on, so early lines may lack
        // them. From then on the counts must agree exactly with the bytes the same line reports as
        // read.
        if (running.contains("pattern")) {
            // 139 bits of the stream are not among the compared ones. For one file of 1,048,064
            // bytes that is 8,384,512 bits read and 8,384,373 compared, the figure other tests
            // quote.
            EXPECT_EQ(running["bits_compared"].get<std::uint64_t>(), 8 * bytes - 139) << lines[n];
            EXPECT_EQ(running["errors"].get<std::uint64_t>(), errors_before(bytes)) << lines[n];
            // Flipped bits are errors within the pattern. They must not make the checker lose its
            // place and search again.
            EXPECT_EQ(running["relocks"].get<std::uint64_t>(), 0U);
        }
    }
    const nlohmann::json last = nlohmann::json::parse(lines.back());
    EXPECT_EQ(last["verdict"], "prbs_capture");
    EXPECT_EQ(last["length_bytes"].get<std::uint64_t>(), length);
    EXPECT_EQ(last["bits_compared"].get<std::uint64_t>(), 8 * length - 139);
    EXPECT_EQ(last["errors"].get<std::uint64_t>(), 5U);
    // The flips at 300,000,000 and 300,000,001 join into a single burst: the gaps between their
    // bits are 7 and 8. Together with the two lone flips that makes three.
    EXPECT_EQ(last["bursts"].get<std::uint64_t>(), 3U);
    EXPECT_EQ(last["longest_burst_bits"].get<std::uint64_t>(), 8U + 7 + 1);  // 0x81 then bit 7 of the next byte
    // The first flip uses mask 0x08, which is bit 4 when counting from the most significant bit as
    // 0.
    EXPECT_EQ(last["first_error_bit"].get<std::uint64_t>(), 8 * 100'000'000U + 4);
}

// SIGINT ends a stream that has not ended: the report is on what was read.
TEST_F(CheckProgram, InterruptedSoakGivesItsReport)
{
#if defined(_WIN32)
    GTEST_SKIP() << "not on this system: a FIFO and SIGINT from another process";
#else
    const fs::path fifo = *dir / "stopped";
    ASSERT_EQ(make_fifo(fifo), true);
    std::string prbs = read_file(*dir / "prbs.bin");
    // The damaged copy is sent four times, so the report must count 4 errors if it covers
    // everything written before the signal.
    prbs[5'000] = static_cast<char>(prbs[5'000] ^ 0x10);
    std::ofstream out;  // open until the end of the test: the stream never ends
    // With an hour between running lines none can appear during the test, so the report is the
    // single line expected below.
    const program_result run = run_program(dir->path(), TEST_FILE_CHECK, {"--capture", "--every", "3600", "-"}, fifo,
                                           [&](int pid) {
                                               // The stream is declared outside the callback so
                                               // that it stays open after the callback returns.
                                               // Closed here, it would give the checker an ordinary
                                               // end of file, and the signal would no longer be
                                               // what ends the run.
                                               out.open(fifo, std::ios::binary);
                                               // Beyond what the pipe holds: the checker reads by now.
                                               for (int copy = 0; copy < 4; ++copy) {
                                                   out << prbs;
                                               }
                                               // What is still in the stream's own buffer has not
                                               // reached the FIFO. Without the flush the tail of
                                               // the fourth copy could be missing when the signal
                                               // arrives.
                                               out.flush();
                                               ::kill(pid, SIGINT);
                                           });
    // Closed once the program is gone. The flush left nothing buffered, so closing has nothing to
    // write into a FIFO without a reader.
    out.close();
    fs::remove(fifo);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.starts_with("-: PRBS11 capture (prbs11_gen's pattern), most significant bit first, found at "
                                    "bit 0 (byte 0) (pattern bit 0): "))
        << run.out;
    EXPECT_NE(run.out.find(", 4 errors, "), std::string::npos) << run.out;  // one in each copy
    EXPECT_EQ(lines_of(run.out).size(), 1U) << run.out;
#endif
}

#if !defined(_WIN32)
// The running lines' clock fixed for a test (QMT3642_CLOCK), while it lives.
class fixed_clock {
public:
    // Set in the test's own environment, which the started program inherits, so the object has to
    // exist before run_program is called. The destructor removes the variable and does not bring
    // back an earlier value.
    explicit fixed_clock(const char* time) { ::setenv("QMT3642_CLOCK", time, 1); }
    fixed_clock(const fixed_clock&) = delete;
    fixed_clock& operator=(const fixed_clock&) = delete;
    ~fixed_clock() { ::unsetenv("QMT3642_CLOCK"); }
};

// Feeds `fifo` with `bytes`, then holds it open and silent for `silent`,
// its writes let fail once the program has gone (SIGPIPE is ignored, then
// restored).
void feed_then_hold(const fs::path& fifo, const std::string& bytes, std::chrono::milliseconds silent)
{
    // When the checker ends first, a write to the FIFO raises SIGPIPE, whose default action would
    // kill the whole test program. Ignored, the write fails and the stream goes into its error
    // state instead.
    const auto before = std::signal(SIGPIPE, SIG_IGN);
    {
        // The inner block closes the stream while SIGPIPE is still ignored, since closing may
        // write what is left in the buffer.
        std::ofstream out(fifo, std::ios::binary);
        out << bytes;
        out.flush();
        // The FIFO stays open during the sleep, so the checker sees a stream that is silent and
        // not one that has ended.
        std::this_thread::sleep_for(silent);
    }
    std::signal(SIGPIPE, before);
}
#endif

// On a fixed clock the running lines are the same byte for byte: a PRBS11
// stream with one error, then silence, ended by --duration. The log gets
// the JSON lines and the report, after what it held, while standard output
// keeps the text.
TEST_F(CheckProgram, RunningLinesOnAFixedClockAndTheirLog)
{
#if defined(_WIN32)
    GTEST_SKIP() << "not on this system: a FIFO";
#else
    const fs::path fifo = *dir / "fixed";
    ASSERT_TRUE(make_fifo(fifo));
    std::string prbs = read_file(*dir / "prbs.bin");
    // Mask 0x10 is bit 3 of the byte, so the error is at bit 8 * 5,000 + 3 = 40,003, as the report
    // says.
    prbs[5'000] = static_cast<char>(prbs[5'000] ^ 0x10);
    // An earlier line in the log shows that the log is appended to and not begun anew.
    write_bytes(*dir / "soak.log", "an earlier run\n");
    const fixed_clock clock("2026-01-01T00:00:00Z");
    const program_result run =
        run_program(dir->path(), TEST_FILE_CHECK,
                    {"--every", "0.2", "--duration", "0.5", "--bit-rate", "1000000", "--require", "errors<=1", "--log",
                     "soak.log", "-"},
                    fifo, [&](int) { feed_then_hold(fifo, prbs, std::chrono::milliseconds(900)); });
    fs::remove(fifo);
    // The part both running lines share, as no byte comes between them. 1 error in 8,384,373 bits
    // is 1.19e-07, and at 1,000,000 bit/s those bits take 8.38 s, which counts as 9 seconds with
    // the last one incomplete.
    const std::string counts = "PRBS11 locked at bit 0 (byte 0): 8,384,373 bits compared, 1 error, bit error ratio "
                               "1.19e-07 (at most 5.7e-07 at 95 % confidence), 0 re-locks, 1 errored second of 9; ";
    // The interval figures cover the time since the previous running line, so the second line
    // shows zeros there while its totals stay. It also gives the silence, 0.200 s, because its
    // bytes had all been read by the first line.
    EXPECT_EQ(run.out,
              "-: running: 2026-01-01T00:00:00.200Z, 0.200 s: 1,048,064 bytes read, " + counts +
                  "interval: 8,384,373 bits compared, 1 error, 1 errored second; limits: errors<=1 met so far\n"
                  "-: running: 2026-01-01T00:00:00.400Z, 0.400 s: 1,048,064 bytes read, no bytes for 0.200 s, " +
                  counts +
                  "interval: 0 bits compared, 0 errors, 0 errored seconds; limits: errors<=1 met so far\n"
                  "-: PRBS11 capture (prbs11_gen's pattern), most significant bit first, found at bit 0 (byte 0) "
                  "(pattern bit 0): 8,384,373 bits compared, 1 error, bit error ratio 1.19e-07 (at most 5.7e-07 at "
                  "95 % confidence), 1 burst of 1 bit, first error at bit 40,003 (byte 5,000); at 1,000,000 bit/s, "
                  "9 seconds: 9 available, 0 unavailable; of the available: 1 errored (11.1 %), 0 severely errored "
                  "(0 %), 8 error-free (88.9 %); ended by --duration after 1,048,064 bytes\n"
                  "-: limit met: errors<=1 (measured 1)\n");
    // The stream has an error, yet the status is 0: the limit given allows one, and it decides the
    // status in place of the plain rule that an error fails.
    EXPECT_EQ(run.status, 0);
    const auto logged = lines_of(read_file(*dir / "soak.log"));
    fs::remove(*dir / "soak.log");
    // The earlier line, two running lines and the final report. The log holds JSON although --json
    // was not given, and standard output kept the text form.
    ASSERT_EQ(logged.size(), 4U);
    EXPECT_EQ(logged[0], "an earlier run");
    // PATTERN is a mark of this test that the lambda below replaces with the pattern's fields,
    // which stand between the byte count and the compared bits. The order of the names is part of
    // what is compared.
    const std::string fixed_part =
        "\"length_bytes\":1048064,PATTERN\"bits_compared\":8384373,\"errors\":1,\"bit_error_ratio\":1.192695029193e-07,"
        "\"bit_error_ratio_bound\":5.66e-07,\"confidence\":95.0,\"relocks\":0,\"polarity_turns\":0,\"seconds\":9,"
        "\"errored_seconds\":1,\"severely_errored_seconds\":0,\"unavailable_seconds\":0,";
    const auto running = [&](const std::string& head, const std::string& interval) {
        std::string line = fixed_part;
        // 7 is the length of the mark. Were the mark missing, find() would return npos and
        // replace() would throw, so a slip in the text above is noticed.
        line.replace(line.find("PATTERN"), 7,
                     "\"pattern\":\"PRBS11\",\"pattern_source\":\"prbs11_gen\",\"time_reversed\":false,\"degree\":11,"
                     "\"tap\":9,\"taps\":[11,9],\"layout\":\"straight\",\"inverted\":false,\"lock_bit\":0,\"lock_byte\":0,"
                     "\"pattern_bit\":0,");
        return "{\"file\":\"-\",\"running\":true," + head + line + interval +
               "\"limit_states\":{\"errors<=1\":\"met_so_far\"},\"report_version\":3}";
    };
    EXPECT_EQ(logged[1], running("\"time\":\"2026-01-01T00:00:00.200Z\",\"elapsed_seconds\":0.2,",
                                 "\"interval_bits_compared\":8384373,\"interval_errors\":1,\"interval_errored_seconds\":1,"));
    std::string second = running("\"time\":\"2026-01-01T00:00:00.400Z\",\"elapsed_seconds\":0.4,",
                                 "\"interval_bits_compared\":0,\"interval_errors\":0,\"interval_errored_seconds\":0,");
    // The silent line has one more field, placed just before the pattern. The search includes both
    // quotation marks, so it cannot stop at "pattern_source" or "pattern_bit".
    second.insert(second.find("\"pattern\""), "\"silent_seconds\":0.2,");
    EXPECT_EQ(logged[2], second);
    // The final report is parsed and tested by field, while the two running lines above are
    // compared byte for byte.
    const nlohmann::json report = nlohmann::json::parse(logged[3]);
    EXPECT_EQ(report["verdict"], "prbs_capture");
    EXPECT_EQ(report["ended_by"], "duration");
    // A time limit is a planned end, so the mark for a run stopped by hand must be absent.
    EXPECT_FALSE(report.contains("stopped_by_hand"));
    EXPECT_EQ(report["status"], 0);
#endif
}

// A soak ends itself by its rules, each with the final report as a signal
// ends it, and says which: a stream that would go on for ever through a
// FIFO, read until the rule ends it.
TEST_F(CheckProgram, SoakEndsItselfByItsRules)
{
#if defined(_WIN32)
    GTEST_SKIP() << "not on this system: a FIFO";
#else
    const std::string prbs = read_file(*dir / "prbs.bin");
    std::string clean, flipped;
    // Six copies are 50,307,072 bits, comfortably more than the 29,957,323 that the --until case
    // has to see without an error, so the rule can end the run before the data runs out.
    for (int copy = 0; copy < 6; ++copy) {
        clean += prbs;
    }
    flipped = clean;
    // The error is at bit 800,007, long before the error-free count could be reached, so the plan
    // has to fail at this point of the stream.
    flipped[100'000] = static_cast<char>(flipped[100'000] ^ 0x01);
    // The streams are held by pointer to avoid copying megabytes into each row; the strings they
    // point to outlive the table. The value of bits_needed is empty where the report must not have
    // that field.
    const struct {
        std::vector<std::string> options;
        const std::string* stream;
        std::chrono::milliseconds silent;  // after the stream, before it ends
        const char* ended_by;
        int status;
        std::optional<std::uint64_t> bits_needed;
        bool json;
        const char* note;  // in the text report
    } cases[] = {
        {{"--stop-after-bits", "1e6"}, &clean, std::chrono::milliseconds(0), "bits", 0, std::nullopt, false,
         "; ended by --stop-after-bits after "},
        {{"--stop-after-bits", "1e6"}, &clean, std::chrono::milliseconds(0), "bits", 0, std::nullopt, true, ""},
        // 29,957,323 bits without an error prove 1e-7.
        {{"--until", "bit_error_ratio_bound<=1e-7"}, &clean, std::chrono::milliseconds(0), "until", 0, 29'957'323,
         true, ""},
        // An error before them fails the plan, and the soak ends there.
        {{"--until", "bit_error_ratio_bound<=1e-7"}, &flipped, std::chrono::milliseconds(0), "until", 1, 29'957'323,
         false, "--until's plan failed: an error came before 29,957,323 bits without one"},
        {{"--until", "bit_error_ratio_bound<=1e-7"}, &flipped, std::chrono::milliseconds(0), "until", 1, 29'957'323,
         true, ""},
        {{"--duration", "0.4"}, &prbs, std::chrono::milliseconds(700), "duration", 0, std::nullopt, true, ""},
        // Its duration reached first, --until's limit is not proved: status 1, and said so.
        {{"--duration", "0.4", "--until", "bit_error_ratio_bound<=1e-12"}, &prbs, std::chrono::milliseconds(700),
         "duration", 1, 2'995'732'273'554, false,
         "; ended by --duration after 1,048,064 bytes\n-: limit not met: bit_error_ratio_bound<=1e-12 (measured "
         "3.572994991e-07; ended before --until's 2,995,732,273,5"},
    };
    // Each row runs on a new FIFO of the same name. The expected 29,957,323 follows from the bound
    // for no errors at 95 % confidence, -ln(0.05) / n: 2.9957 / 1e-7, rounded up. For 1e-12 the
    // same rule gives 2,995,732,273,554.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.front() + " " + c.options[1]);
        {
            const bool json = c.json;
            const fs::path fifo = *dir / "rules";
            ASSERT_TRUE(make_fifo(fifo));
            std::vector<std::string> arguments = c.options;
            if (json) {
                arguments.insert(arguments.begin(), "--json");
            }
            arguments.emplace_back("-");
            const program_result run = run_program(dir->path(), TEST_FILE_CHECK, arguments, fifo,
                                                   [&](int) { feed_then_hold(fifo, *c.stream, c.silent); });
            fs::remove(fifo);
            EXPECT_EQ(run.status, c.status) << run.out << run.err;
            // The text rows look for their note within the report and finish here; the checks
            // below need a JSON object.
            if (!json) {
                EXPECT_NE(run.out.find(c.note), std::string::npos) << run.out;
                continue;
            }
            // No --every was given, so the final report must be the one line printed.
            ASSERT_EQ(lines_of(run.out).size(), 1U) << run.out;
            const nlohmann::json report = nlohmann::json::parse(run.out);
            EXPECT_EQ(report["verdict"], "prbs_capture");
            EXPECT_EQ(report["ended_by"], c.ended_by);
            EXPECT_FALSE(report.contains("stopped_by_hand"));
            // The field belongs to --until. Its absence is tested too, so that a run ended by
            // another rule does not claim a plan.
            EXPECT_EQ(report.contains("bits_needed"), c.bits_needed.has_value());
            if (c.bits_needed && c.bits_needed < 1'000'000'000) {
                EXPECT_EQ(report["bits_needed"].get<std::uint64_t>(), *c.bits_needed);
            }
            const auto bits = report["bits_compared"].get<std::uint64_t>();
            if (c.options.front() == "--stop-after-bits") {
                // The run must stop at the requested count with an overshoot below 64 bits,
                // whatever amount of data was already waiting in the pipe.
                EXPECT_GE(bits, 1'000'000U);
                EXPECT_LT(bits, 1'000'064U);
            }
            // A plan that was proved: the bits compared reach the needed number, with the same
            // overshoot below 64, and the limit is reported as met. The rows with status 1 ended
            // before that.
            if (c.status == 0 && c.bits_needed) {
                EXPECT_GE(bits, *c.bits_needed);
                EXPECT_LT(bits, *c.bits_needed + 64);
                EXPECT_EQ(report["limits"][0]["met"], true);
            }
        }
    }
    // A signal ends it as ever, and says so both ways.
    const fs::path fifo = *dir / "rules";
    ASSERT_TRUE(make_fifo(fifo));
    std::ofstream out;  // open until the program has gone: the stream never ends
    // Proving 1e-12 takes about 3e12 bits, far more than the six copies sent, so the rule cannot
    // end this run and the signal must.
    const program_result run =
        run_program(dir->path(), TEST_FILE_CHECK, {"--json", "--until", "bit_error_ratio_bound<=1e-12", "-"}, fifo,
                    [&](int pid) {
                        out.open(fifo, std::ios::binary);
                        // The copies are larger than a pipe holds, so the write returns only after
                        // the program has begun to read; the signal then meets a program that is
                        // already running.
                        out << clean;
                        out.flush();
                        ::kill(pid, SIGINT);
                    });
    out.close();
    fs::remove(fifo);
    const nlohmann::json report = nlohmann::json::parse(run.out);
    EXPECT_EQ(report["ended_by"], "signal");
    EXPECT_EQ(report["stopped_by_hand"], true);
    EXPECT_EQ(run.status, 1);  // not proved
#endif
}

// Bad soak options are one line each, status 2, before anything is read.
TEST_F(CheckProgram, BadSoakOptions)
{
    // Each row is a wrong value or a wrong combination of options, with the first line of the
    // message it must give. The messages name the option and show a value that would work.
    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } cases[] = {
        {{"--duration", "0"}, "test_file_check: --duration needs a number of seconds above 0, such as 3600 or 0.5"},
        {{"--until", "errors<=3"},
         "test_file_check: --until proves an upper limit on bit_error_ratio_bound, such as "
         "'bit_error_ratio_bound<=1e-12'; a soak cannot end on proving errors"},
        {{"--until", "bit_error_ratio_bound>=1e-12"},
         "test_file_check: --until proves bit_error_ratio_bound<=VALUE or <VALUE: a soak cannot prove the bound >= a "
         "value (more bits only lower it)"},
        {{"--until", "sinad_db>=50"}, "test_file_check: --until: the limit on sinad_db goes with --measure"},
        {{"--until", "bit_error_ratio_bound<=0"},
         "test_file_check: --until needs a ratio above 0 that a count of bits can prove: bit_error_ratio_bound<=0"},
        {{"--measure", "--duration", "5"}, "test_file_check: --duration does not go with --measure"},
        {{"--confidence", "100"}, "test_file_check: --confidence needs a percentage from 50 to 99.9999, such as 95 or 99.9"},
        {{"--stop-after-bits", "0"},
         "test_file_check: --stop-after-bits needs a whole number of bits, at least 1, such as 1e12"},
        {{"--log", "-"}, "test_file_check: the log needs a file name, not '-'"},
        {{"--log", "prbs.bin"}, "test_file_check: the log would write into the file it checks: 'prbs.bin'"},
        {{"--log", "no/such/folder/soak.log"},
         "test_file_check: cannot write the log 'no/such/folder/soak.log': No such file or directory"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        // The input is a good file, so the options alone can cause the failure. It is also what
        // makes "--log prbs.bin" a case of logging into the file being checked.
        arguments.emplace_back("prbs.bin");
        const program_result run = check(arguments);
        SCOPED_TRACE(c.arguments.front());
        EXPECT_EQ(run.status, 2);
        // Nothing on standard output shows that the refusal came before the file was reported on.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(lines_of(run.err).front(), c.error);
    }
}

// A log whose writes fail (a full disk) is given up at once, said on
// standard error; the soak goes on, its report reaches standard output and
// says so, and the status is 2.
TEST_F(CheckProgram, ALogThatFailsLosesNoReport)
{
#if defined(_WIN32)
    GTEST_SKIP() << "not on this system: a FIFO and /dev/full";
#else
    // The link leads to a device on which each write fails for lack of space, which gives a full
    // disk without filling one.
    if (!make_full_device_link(*dir / "full.log")) {
        GTEST_SKIP() << "not on this system: /dev/full";
    }
    for (const bool json : {false, true}) {
        const fs::path fifo = *dir / "logged";
        ASSERT_TRUE(make_fifo(fifo));
        // Lines every 0.1 s while the FIFO is held for 0.35 s produce several log entries. The
        // message on standard error must still come once, because the log is given up at its first
        // failure.
        std::vector<std::string> arguments{"--every", "0.1", "--log", "full.log", "-"};
        if (json) {
            arguments.insert(arguments.begin(), "--json");
        }
        const program_result run =
            run_program(dir->path(), TEST_FILE_CHECK, arguments, fifo, [&](int) {
                feed_then_hold(fifo, read_file(*dir / "prbs.bin"), std::chrono::milliseconds(350));
            });
        fs::remove(fifo);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "test_file_check: the log 'full.log' failed: No space left on device; the run goes on "
                           "without it\n");
        const auto lines = lines_of(run.out);
        ASSERT_GE(lines.size(), 3U) << run.out;  // running lines, the report (and its line on the log)
        // JSON carries the failure as a field of the report, so the last line is the report
        // itself. The text form prints one more line after the report, which is why its verdict is
        // the last but one.
        if (json) {
            const nlohmann::json report = nlohmann::json::parse(lines.back());
            EXPECT_EQ(report["verdict"], "prbs_capture");
            EXPECT_EQ(report["log_error"], "No space left on device");
            EXPECT_EQ(report["status"], 2);
        } else {
            EXPECT_TRUE(lines[lines.size() - 2].starts_with("-: PRBS11 capture")) << run.out;
            EXPECT_EQ(lines.back(), "-: the log full.log failed: No space left on device");
        }
    }
    fs::remove(*dir / "full.log");
#endif
}

// A device playing a test file in a loop: the whole file and at least one
// more copy is a capture of its pattern, over the whole stream (the tone's
// last group followed by its group 0); less is a file too long.
TEST_F(CheckProgram, LoopedFilesAreCaptures)
{
    // Three streams cover the rule and its edge: three whole copies with an error, one copy and a
    // second lacking its last byte, and two copies of the tone followed by the first 40 bytes of a
    // third.
    const std::string prbs = read_file(*dir / "prbs.bin");
    std::string looped = prbs + prbs + prbs;
    // The second copy spans bytes 1,048,064 to 2,096,127, so this error lies beyond the first
    // file's length and is found only if the comparison goes on past it.
    looped[2'000'000] = static_cast<char>(looped[2'000'000] ^ 0x04);  // in the second copy
    write_bytes(*dir / "looped.bin", looped);
    write_bytes(*dir / "overrun.bin", prbs + prbs.substr(0, prbs.size() - 1));
    const std::string tone = read_file(*dir / "tone.bin");
    // 40 bytes are 8 groups, so the stream holds 2 * 50,000,000 + 8 = 100,000,008 groups, the
    // number expected below. The part copy counts in the comparison but not in whole_copies.
    write_bytes(*dir / "tone_loop.bin", tone + tone + tone.substr(0, 40));
    const program_result run = check({"--json", "looped.bin", "overrun.bin", "tone_loop.bin"});
    fs::remove(*dir / "looped.bin");
    fs::remove(*dir / "overrun.bin");
    fs::remove(*dir / "tone_loop.bin");
    EXPECT_EQ(run.status, 1);
    const auto lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 3U) << run.out;
    const nlohmann::json prbs_loop = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(prbs_loop["verdict"], "prbs_capture");
    EXPECT_EQ(prbs_loop["status"], 1);
    EXPECT_EQ(prbs_loop["starts_as_test_file"], "prbs11_gen");
    EXPECT_EQ(prbs_loop["whole_copies"], 3);
    // The 139 bits not compared are taken off once for the whole stream. Taken off for each copy,
    // they would show that the lock is lost at every join.
    EXPECT_EQ(prbs_loop["bits_compared"].get<std::uint64_t>(), 8 * looped.size() - 139);
    EXPECT_EQ(prbs_loop["errors"], 1);
    EXPECT_EQ(prbs_loop["first_error_byte"], 2'000'000);
    const nlohmann::json overrun = nlohmann::json::parse(lines[1]);
    // One byte short of a second whole copy, the stream is still judged as a test file that is too
    // long and not as a loop.
    EXPECT_EQ(overrun["verdict"], "damaged_file");
    EXPECT_FALSE(overrun.contains("starts_as_test_file"));
    const nlohmann::json tone_loop = nlohmann::json::parse(lines[2]);
    EXPECT_EQ(tone_loop["verdict"], "tone_capture");
    EXPECT_EQ(tone_loop["status"], 0);
    EXPECT_EQ(tone_loop["start_group"], 0);
    EXPECT_EQ(tone_loop["whole_copies"], 2);
    EXPECT_EQ(tone_loop["groups_compared"], 100'000'008);
    EXPECT_EQ(tone_loop["errors"], 0);
    // The tone's groups repeat after 1,000,000, and a file has 50 times that many, so the wave
    // runs on across the join and the checker has no reason to look for a new position.
    EXPECT_EQ(tone_loop["realignments"], 0);

    // The text says where the stream came from.
    write_bytes(*dir / "twice.bin", prbs + prbs);
    // A clean loop passes with status 0, and its text ends with the number of whole copies.
    const program_result text = check({"twice.bin"});
    fs::remove(*dir / "twice.bin");
    EXPECT_EQ(text.status, 0);
    EXPECT_TRUE(text.out.ends_with("; it starts as prbs11_gen's file does, played in a loop: 2 whole copies\n"))
        << text.out;
}

// SIGINT and SIGTERM end the stream at once, whatever it is: a device
// always ready, a FIFO with no writer yet (its open waits), a FIFO whose
// writer says nothing. The report is marked as stopped by hand and keeps
// its verdict's status; each file named after it gets a line, not checked.
TEST_F(CheckProgram, StoppedByHandWhateverTheInput)
{
#if defined(_WIN32)
    GTEST_SKIP() << "not on this system: a FIFO and signals from another process";
#else
    const fs::path fifo = *dir / "idle";
    ASSERT_TRUE(make_fifo(fifo));
    const std::string prbs = read_file(*dir / "prbs.bin");
    // The verdict and status are those of the stopped stream alone. The status of the run is
    // tested apart, since the files left unchecked raise it.
    struct stop_case {
        const char* what;
        int signal;
        std::string file;     // the stream read
        bool writer;          // a writer opens the FIFO and sends the file
        const char* verdict;  // of the stream stopped
        int status;           // of the stream stopped
    };
    // The first row never waits for data, the second waits in open() and the third waits in
    // read(): three different places where the signal has to take effect.
    const stop_case cases[] = {
        {"a device always ready", SIGINT, "/dev/zero", false, "not_recognised", 2},
        {"a FIFO with no writer", SIGTERM, "idle", false, "empty", 2},
        {"a clean capture, then silence", SIGTERM, "idle", true, "prbs_capture", 0},
    };
    for (const stop_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared for each case anew and outside the callback, so the FIFO stays open until the
        // program has ended.
        std::ofstream out;  // open until the run ends: the stream never does
        const program_result run = run_program(
            dir->path(), TEST_FILE_CHECK, {"--json", "--every", "3600", c.file, "prbs.bin", "tone.bin"}, {},
            [&](int pid) {
                // Without a writer the program hangs in opening the FIFO, and nothing can tell
                // this test that it has got there. The wait below is what gives it time.
                if (c.writer) {
                    out.open(fifo, std::ios::binary);
                    out << prbs << prbs << prbs;
                    out.flush();
                }
                std::this_thread::sleep_for(program_started);
                ::kill(pid, c.signal);
            });
        out.close();
        // 2 even for the clean capture, whose own status is 0: two files of the same run were not
        // checked.
        EXPECT_EQ(run.status, 2);
        const auto lines = lines_of(run.out);
        ASSERT_EQ(lines.size(), 3U) << run.out;
        const nlohmann::json stopped = nlohmann::json::parse(lines[0]);
        EXPECT_EQ(stopped["file"], c.file);
        EXPECT_EQ(stopped["verdict"], c.verdict);
        EXPECT_EQ(stopped["status"], c.status);
        EXPECT_EQ(stopped["stopped_by_hand"], true);
        // The files after the stopped one are accounted for by name and verdict, and the mark for
        // stopping by hand stays with the stream that was being read.
        for (std::size_t n = 1; n < 3; ++n) {
            const nlohmann::json later = nlohmann::json::parse(lines[n]);
            EXPECT_EQ(later["verdict"], "not_checked") << lines[n];
            EXPECT_EQ(later["status"], 2) << lines[n];
            EXPECT_FALSE(later.contains("stopped_by_hand")) << lines[n];
        }
    }
    // A clean soak stopped by hand is a pass; the text says it was stopped.
    std::ofstream out;
    // The same in text form. Two copies are 2,096,128 bytes and 16,768,885 compared bits; without
    // an error the bound is 2.9957 / 16,768,885, or 1.8e-07, as the line shows.
    const program_result run =
        run_program(dir->path(), TEST_FILE_CHECK, {"--every", "3600", "idle", "prbs.bin"}, {}, [&](int pid) {
            out.open(fifo, std::ios::binary);
            out << prbs << prbs;
            out.flush();
            std::this_thread::sleep_for(program_started);
            ::kill(pid, SIGINT);
        });
    out.close();
    fs::remove(fifo);
    const auto lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 2U) << run.out;
    EXPECT_TRUE(lines[0].starts_with("idle: PRBS11 capture (prbs11_gen's pattern), ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(", 0 errors, bit error ratio 0 (at most 1.8e-07 at 95 % confidence); "
                                   "stopped by hand after 2,096,128 bytes"))
        << lines[0];
    EXPECT_EQ(lines[1], "prbs.bin: not checked: the run was stopped by hand before it");
    EXPECT_EQ(run.status, 2);
#endif
}

// Running lines come on time while the stream is silent, saying for how
// long; during a tone capture they give the tone's counts, and the final
// report agrees with them.
TEST_F(CheckProgram, RunningLinesWhileSilentAndDuringATone)
{
#if defined(_WIN32)
    GTEST_SKIP() << "not on this system: a FIFO and a wait with a timeout";
#else
    const fs::path fifo = *dir / "late";
    ASSERT_TRUE(make_fifo(fifo));
    const std::string tone = read_file(*dir / "tone.bin");
    const program_result run =
        run_program(dir->path(), TEST_FILE_CHECK, {"--json", "--every", "0.02", "-"}, fifo, [&](int) {
            std::ofstream out(fifo, std::ios::binary);
            // Opening the FIFO is what counts here: the program can start reading and finds
            // nothing. The wait that follows has to be long enough for a running line to come
            // before the first byte.
            out.flush();
            std::this_thread::sleep_for(program_started);
            out << tone;
        });
    fs::remove(fifo);
    EXPECT_EQ(run.status, 0);
    const auto lines = lines_of(run.out);
    ASSERT_GE(lines.size(), 4U) << run.out;
    const nlohmann::json first = nlohmann::json::parse(lines[0]);
    // The first running line falls into the silence, so it reports zero bytes and how long nothing
    // has come.
    EXPECT_EQ(first["length_bytes"], 0);
    ASSERT_TRUE(first.contains("silent_seconds")) << lines[0];
    EXPECT_GE(first["silent_seconds"].get<double>(), 0.01) << lines[0];
    std::size_t tone_lines = 0;
    for (std::size_t n = 0; n + 1 < lines.size(); ++n) {
        const nlohmann::json running = nlohmann::json::parse(lines[n]);
        ASSERT_TRUE(running["running"].get<bool>()) << lines[n];
        if (running.contains("pattern")) {
            EXPECT_EQ(running["pattern"], "tone") << lines[n];
            EXPECT_EQ(running["errors"], 0) << lines[n];
            const auto bytes = running["length_bytes"].get<std::uint64_t>();
            // A group is 5 bytes, so the groups compared cannot exceed a fifth of the bytes read.
            // This is an upper bound because the comparison may lag behind the reading.
            EXPECT_LE(running["groups_compared"].get<std::uint64_t>(), bytes / 5);
            ++tone_lines;
        }
    }
    // Without this count the checks inside the condition could be passed over for the whole run
    // and the test would still succeed.
    EXPECT_GE(tone_lines, 1U) << run.out;
    const nlohmann::json last = nlohmann::json::parse(lines.back());
    EXPECT_EQ(last["verdict"], "tone_capture");  // --every: read as a capture
    // The whole tone file is 250,000,000 bytes, which makes 50,000,000 groups: the late start has
    // lost none of them.
    EXPECT_EQ(last["groups_compared"], 50'000'000);
#endif
}

// A stopping signal again within a second of the first is the same request
// (coreutils' timeout signals the command, then its process group): the
// report is still written. SIGHUP stops a run as SIGTERM does.
TEST_F(CheckProgram, RepeatedSignalsKeepTheReport)
{
#if defined(_WIN32)
    GTEST_SKIP() << "not on this system: signals from another process";
#else
    struct repeat_case {
        const char* what;
        std::vector<int> signals;  // sent back to back
    };
    // The rows mix equal and different signals, and SIGHUP alone, which must lead to the same
    // report as the other two.
    const repeat_case repeats[] = {
        {"SIGTERM twice", {SIGTERM, SIGTERM}},
        {"SIGINT twice", {SIGINT, SIGINT}},
        {"SIGINT, then SIGTERM", {SIGINT, SIGTERM}},
        {"SIGHUP", {SIGHUP}},
        {"SIGHUP, then SIGTERM", {SIGHUP, SIGTERM}},
    };
    // Running lines come every 0.2 s and their number is not fixed, so the two results are looked
    // up from the end: the stopped stream, then the file that was not reached.
    const auto expect_report = [](const program_result& run) {
        EXPECT_EQ(run.status, 2);
        const auto lines = lines_of(run.out);
        ASSERT_GE(lines.size(), 2U) << run.out;
        const nlohmann::json stopped = nlohmann::json::parse(lines[lines.size() - 2]);
        EXPECT_EQ(stopped["verdict"], "not_recognised") << lines[lines.size() - 2];
        EXPECT_EQ(stopped["stopped_by_hand"], true);
        EXPECT_EQ(nlohmann::json::parse(lines.back())["verdict"], "not_checked");
    };
    for (const repeat_case& c : repeats) {
        SCOPED_TRACE(c.what);
        expect_report(run_program(dir->path(), TEST_FILE_CHECK, {"--json", "--every", "0.2", "/dev/zero", "prbs.bin"},
                                  {}, [&](int pid) {
                                      // The program must have its signal handling in place before
                                      // the first signal arrives, or the default action would end
                                      // it without a report.
                                      std::this_thread::sleep_for(program_started);
                                      for (const int signal_number : c.signals) {
                                          ::kill(pid, signal_number);
                                      }
                                  }));
    }
    // The way a CI script bounds a soak.
    const fs::path timeout = "/usr/bin/timeout";
    // Left out under an emulator, where timeout would start the checker itself and not through the
    // tests' own way of running it, and where the tool is not installed at that path.
    if (programs_run_natively() && fs::exists(timeout)) {
        // Converted to a decimal number of seconds, as timeout accepts fractions: 1,500 ms becomes
        // "1.500000".
        const std::string seconds = std::to_string(static_cast<double>(program_started.count()) / 1000);
        for (const char* signal_name : {"TERM", "INT"}) {
            SCOPED_TRACE(signal_name);
            // --preserve-status makes timeout return the checker's own exit status. Without it
            // timeout would answer 124 for a command it had to stop, and the status test would
            // look at the wrong program.
            expect_report(run_program(dir->path(), timeout.string(),
                                      {"--preserve-status", "-s", signal_name, seconds, TEST_FILE_CHECK, "--json",
                                       "--every", "0.2", "/dev/zero", "prbs.bin"}));
        }
    }
#endif
}

// A signal more than a second after the first ends the run at once, as it
// would have without the checker: here its report waits to be written to
// a pipe that is full and never read. SIGQUIT does so from the first.
TEST_F(CheckProgram, ALaterSignalEndsTheRunAtOnce)
{
#if defined(_WIN32)
    GTEST_SKIP() << "not on this system: a FIFO and signals from another process";
#else
    const fs::path fifo = *dir / "unread";
    ASSERT_TRUE(make_fifo(fifo));
    // The order of the two opens matters. A non-blocking open for reading succeeds at once, while
    // one for writing fails as long as nobody has the FIFO open for reading.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    // Opened without blocking so that filling the pipe ends with a failed write. A blocking write
    // to the full pipe would hang the test, since nobody empties it.
    const int filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_GE(filler, 0);
    // Block after block is written until one is refused. From then on the checker's own write to
    // this pipe has to wait.
    const std::string block(4096, 'x');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    program_setup setup;
    // The full FIFO is the program's standard output, and errors go to a file so that they do not
    // depend on it.
    setup.output = fifo;
    setup.error = *dir / "unread.err";
    bool alive = false;
    const program_result run =
        run_program_set_up(dir->path(), TEST_FILE_CHECK, {"--every", "3600", "/dev/zero"}, setup, [&](int pid) {
            std::this_thread::sleep_for(program_started);
            ::kill(pid, SIGTERM);  // the stream ends; the report's write waits
            ::kill(pid, SIGTERM);  // the same again
            // The first two signals count as one request. After 1.2 s, more than the second they
            // are given, the next one is a new request and must end the program in the middle of
            // its waiting write.
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            // Signal 0 delivers nothing and just asks whether the process can be signalled. The
            // answer is kept in a variable and tested after the run, outside the callback.
            alive = ::kill(pid, 0) == 0;
            ::kill(pid, SIGTERM);
        });
    EXPECT_TRUE(alive);
    EXPECT_EQ(run.status, -1);  // ended by the signal
    const program_result quit =
        run_program(dir->path(), TEST_FILE_CHECK, {"--every", "3600", "/dev/zero"}, {}, [&](int pid) {
            std::this_thread::sleep_for(program_started);
            ::kill(pid, SIGQUIT);
        });
    // SIGQUIT is not treated as a request for a report: the program ends by the signal itself and
    // leaves standard output empty.
    EXPECT_EQ(quit.status, -1);
    EXPECT_EQ(quit.out, "");
    ::close(reader);
    ::close(filler);
    fs::remove(fifo);
    fs::remove(*dir / "unread.err");
#endif
}

// A signal ignored when the program started (nohup ignores SIGHUP) stays
// ignored: the run goes on until another one stops it.
TEST_F(CheckProgram, SignalsIgnoredAtStartStayIgnored)
{
#if defined(_WIN32)
    GTEST_SKIP() << "not on this system: signals from another process";
#else
    program_setup setup;
    // Output goes to a file instead of being collected, because the test wants to read it while
    // the program is still running.
    setup.output = *dir / "nohup.out";
    setup.error = *dir / "nohup.err";
    // These are ignored before the program starts, as nohup does. A program that installed its
    // handlers without looking would begin to react to them.
    setup.ignored_signals = {SIGHUP, SIGINT};
    std::string before_term;
    const program_result run =
        run_program_set_up(dir->path(), TEST_FILE_CHECK, {"--json", "--every", "0.05", "/dev/zero"}, setup, [&](int pid) {
            std::this_thread::sleep_for(program_started);
            ::kill(pid, SIGHUP);
            ::kill(pid, SIGINT);
            // A second wait gives a program that wrongly obeyed one of the two signals the time to
            // write its report, so that the snapshot taken next would contain it.
            std::this_thread::sleep_for(program_started);
            before_term = read_file(setup.output);
            ::kill(pid, SIGTERM);
        });
    const std::string out = read_file(setup.output);
    fs::remove(setup.output);
    fs::remove(setup.error);
    // Running lines are expected in the snapshot, but a "verdict" belongs to the final report and
    // would mean that the run had already ended.
    EXPECT_EQ(before_term.find("\"verdict\""), std::string::npos) << before_term;  // still running then
    EXPECT_EQ(run.status, 2);
    const auto lines = lines_of(out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(nlohmann::json::parse(lines.back())["stopped_by_hand"], true) << lines.back();
#endif
}

// Descriptors 0, 1 and 2 closed by the caller stay unusable, as closed
// ones are, and none of the program's own takes their place: standard
// input gives a read error, standard output a write error, and a soak on a
// silent FIFO ends at its first running line.
TEST_F(CheckProgram, ClosedStandardDescriptors)
{
#if defined(_WIN32)
    GTEST_SKIP() << "not on this system: closing a descriptor for a program";
#else
    // The test counts on which descriptor numbers are free when the program starts, and that can
    // be arranged only if nothing else runs in the same process.
    if (!programs_run_natively()) {
        GTEST_SKIP() << "not under an emulator, whose own files may take a closed descriptor's number";
    }
    const fs::path fifo = *dir / "silent";
    ASSERT_TRUE(make_fifo(fifo));
    const std::string write_error = "test_file_check: write error: Bad file descriptor\n";
    // The flags say which descriptors are closed at the start. The two texts are compared only
    // where the matching descriptor is open, because otherwise there is no file to read.
    struct closed_case {
        const char* what;
        bool in, out, err;  // closed
        std::vector<std::string> arguments;
        int status;
        std::string out_text;  // when standard output is open
        std::string err_text;  // when standard error is open
    };
    // A new file gets the lowest free descriptor number. With 0 and 1 closed, a program that took
    // no care would open its input file as descriptor 1 and then send its report there. The cases
    // with output closed therefore expect a write error.
    const closed_case closings[] = {
        {"input, read as -", true, false, false, {"-"}, 2, "-: cannot read: Bad file descriptor\n", ""},
        {"input, not read", true, false, false, {"prbs.bin"}, 0, "prbs.bin: exact prbs11_gen file, 1,048,064 bytes\n", ""},
        {"output", false, true, false, {"prbs.bin"}, 2, "", write_error},
        {"input and output", true, true, false, {"prbs.bin"}, 2, "", write_error},
        {"error", false, false, true, {"prbs.bin"}, 0, "prbs.bin: exact prbs11_gen file, 1,048,064 bytes\n", ""},
        {"all three", true, true, true, {"prbs.bin"}, 2, "", ""},
        {"input and output, a soak on a silent FIFO", true, true, false, {"--every", "0.05", "silent"}, 2, "", write_error},
    };
    for (const closed_case& c : closings) {
        SCOPED_TRACE(c.what);
        program_setup setup;
        // An empty path asks for the descriptor to be closed. Input that stays open comes from
        // /dev/null, so the test program's own input plays no part.
        setup.input = c.in ? fs::path() : fs::path("/dev/null");
        setup.output = c.out ? fs::path() : *dir / "closed.out";
        setup.error = c.err ? fs::path() : *dir / "closed.err";
        std::ofstream writer;  // open until the run ends, silent
        const program_result run = run_program_set_up(dir->path(), TEST_FILE_CHECK, c.arguments, setup, [&](int) {
            // The named FIFO needs a writer, or the checker would wait in open() and not reach its
            // first running line. Nothing is written, so the failed write of that line is what
            // ends the run.
            if (c.arguments.back() == "silent") {
                writer.open(fifo, std::ios::binary);
            }
        });
        writer.close();
        EXPECT_EQ(run.status, c.status);
        if (!c.out) {
            EXPECT_EQ(read_file(setup.output), c.out_text);
        }
        if (!c.err) {
            EXPECT_EQ(read_file(setup.error), c.err_text);
        }
        // With output or error closed these files were not made. fs::remove then returns false and
        // does not throw, so no case distinction is needed.
        fs::remove(*dir / "closed.out");
        fs::remove(*dir / "closed.err");
    }
    fs::remove(fifo);
#endif
}

// A measurement stopped by hand says so in text and JSON: through a pipe
// it is judged on what came; stopped while its metadata was read (a FIFO
// with no writer), it is not measured, and that is no fault of the metadata.
TEST_F(CheckProgram, MeasurementsStoppedByHand)
{
#if defined(_WIN32)
    GTEST_SKIP() << "not on this system: a FIFO and signals from another process";
#else
    const fs::path fifo = *dir / "stop.sigmf-meta";
    ASSERT_TRUE(make_fifo(fifo));
    // 10,000,000 bytes of the tone file are 2,000,000 groups, hence the 2,000,000 samples in the
    // expected line.
    const std::string start = read_start(*dir / "tone.bin", 10'000'000);
    std::ofstream out;  // open until the run ends: the stream never does
    // Makes the callback for either half of the test. send is captured by value because it is a
    // parameter and is gone once the lambda returns; the other names refer to the test's own
    // variables, which are still there.
    const auto stop = [&](bool send) {
        return [&, send](int pid) {
            if (send) {
                out.open(fifo, std::ios::binary);
                out << start;
                out.flush();
            }
            std::this_thread::sleep_for(program_started);
            ::kill(pid, SIGTERM);
        };
    };
    for (const bool json : {false, true}) {
        SCOPED_TRACE(json ? "JSON" : "text");
        std::vector<std::string> arguments{"--measure", "--require", "sinad_db>=60", "-"};
        if (json) {
            arguments.insert(arguments.begin(), "--json");
        }
        const program_result piped = run_program(dir->path(), TEST_FILE_CHECK, arguments, fifo, stop(true));
        // Closing is needed before the next round, since an ofstream that is still open refuses to
        // open again.
        out.close();
        // A measurement stopped by hand is judged on the samples that came: the limit of 60 dB is
        // met by the measured 61.9, so the status is 0.
        EXPECT_EQ(piped.status, 0);
        if (json) {
            const nlohmann::json result = nlohmann::json::parse(piped.out);
            EXPECT_EQ(result["verdict"], "measured");
            EXPECT_EQ(result["stopped_by_hand"], true);
            EXPECT_EQ(result["length_bytes"], 10'000'000);
            EXPECT_EQ(result["limits"][0]["met"], true);
        } else {
            const auto lines = lines_of(piped.out);
            // Four lines of figures, as for the whole file, and one for the limit. The note on
            // stopping belongs to the first of them.
            ASSERT_EQ(lines.size(), 5U) << piped.out;
            EXPECT_TRUE(lines[0].starts_with("-: tone measured: tone10, 2,000,000 samples, ")) << lines[0];
            EXPECT_TRUE(lines[0].ends_with("; stopped by hand after 10,000,000 bytes")) << lines[0];
            EXPECT_TRUE(lines[4].starts_with("-: limit met: sinad_db>=60 (measured 61.9")) << lines[4];
        }

        // Now the FIFO is the metadata file itself. Nobody opens it for writing, so the signal
        // arrives while the checker is still waiting for the description of the samples.
        arguments.back() = "stop.sigmf-meta";
        const program_result meta = run_program(dir->path(), TEST_FILE_CHECK, arguments, {}, stop(false));
        EXPECT_EQ(meta.status, 2);
        if (json) {
            const nlohmann::json result = nlohmann::json::parse(meta.out);
            EXPECT_EQ(result["verdict"], "not_measurable");
            // The problem names the stop and not bad metadata, so a script does not blame the
            // recording.
            EXPECT_EQ(result["problem"], "stopped_by_hand");
            EXPECT_EQ(result["stopped_by_hand"], true);
        } else {
            EXPECT_EQ(meta.out, "stop.sigmf-meta: not measured: stop.sigmf-meta: stopped by hand while its metadata "
                                "was read\n");
        }
    }
    fs::remove(fifo);
#endif
}

// A check stopped inside the file's first copy is a capture of what came,
// not a file played in a loop.
TEST_F(CheckProgram, StoppedInsideTheFirstCopy)
{
#if defined(_WIN32)
    GTEST_SKIP() << "not on this system: a FIFO and signals from another process";
#else
    const fs::path fifo = *dir / "first_copy";
    ASSERT_TRUE(make_fifo(fifo));
    // 1,000,000 bytes are 200,000 of the file's 50,000,000 groups. The stream matches the test
    // file from its first byte on, which is why the wrong conclusion of a loop would be near.
    const std::string start = read_start(*dir / "tone.bin", 1'000'000);
    std::ofstream out;
    const program_result run = run_program(dir->path(), TEST_FILE_CHECK, {"first_copy"}, {}, [&](int pid) {
        out.open(fifo, std::ios::binary);
        out << start;
        out.flush();
        std::this_thread::sleep_for(program_started);
        ::kill(pid, SIGINT);
    });
    out.close();
    fs::remove(fifo);
    // Clean as far as it went, so stopping does not turn it into a failure.
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.starts_with("first_copy: tone capture, starting at group 0 ")) << run.out;
    EXPECT_TRUE(run.out.ends_with(", 0 groups whose halves disagree; stopped by hand after 1,000,000 bytes\n"))
        << run.out;
    EXPECT_EQ(run.out.find("played in a loop"), std::string::npos) << run.out;
#endif
}

// A report that cannot be written is an error, said on standard error.
TEST_F(CheckProgram, FailedWritesOfTheReport)
{
#if defined(_WIN32)
    GTEST_SKIP() << "not on this system: /dev/full and SIGPIPE";
#else
    // The two ways a write can fail are paired with the system's text for each: no space left, and
    // a pipe whose reader has gone.
    for (const auto& [output, reason] : {std::pair{failing_output::full_device, "No space left on device"},
                                         std::pair{failing_output::closed_pipe, "Broken pipe"}}) {
        for (const std::vector<std::string>& arguments :
             std::vector<std::vector<std::string>>{{"prbs.bin"}, {"--json", "prbs.bin", "swap.bin"}}) {
            // The device may be absent on a system that has pipes, so just the first kind is
            // passed over.
            if (output == failing_output::full_device && !fs::exists("/dev/full")) {
                continue;
            }
            const program_result run = run_program_failing_output(dir->path(), TEST_FILE_CHECK, arguments, output);
            EXPECT_EQ(run.status, 2) << reason;
            // One message for the run, also with two files and JSON: the error is reported once
            // and not for each line that could not be written.
            EXPECT_EQ(run.err, std::string("test_file_check: write error: ") + reason + "\n");
        }
    }
#endif
}

// A name with a line end, a control character or a terminal escape is
// quoted and escaped in the text report, which stays one line; JSON keeps it.
TEST_F(CheckProgram, NamesThatWouldSplitTheReport)
{
#if defined(_WIN32)
    GTEST_SKIP() << "not on this system: a file name with a line end";
#else
    // Holds a line feed, an escape sequence and a quotation mark. The last one has to be escaped
    // as well, because the report puts the name in quotation marks.
    const std::string name = "two\nlines \x1b[31mred\".bin";
    fs::copy_file(*dir / "prbs.bin", *dir / name);
    const program_result text = check({name});
    const program_result json = check({"--json", name});
    fs::remove(*dir / name);
    EXPECT_EQ(text.out, "\"two\\nlines \\x1B[31mred\\\".bin\": exact prbs11_gen file, 1,048,064 bytes\n");
    // The number of lines is tested before parsing: a raw line feed in the output would break the
    // rule of one object on one line.
    ASSERT_EQ(lines_of(json.out).size(), 1U) << json.out;
    // After parsing, the name is the original byte for byte, so a script can open the file with
    // it.
    EXPECT_EQ(nlohmann::json::parse(json.out)["file"], name);
#endif
}

// With --json nothing but the objects reaches standard output: a plot's
// outcome is a field of its file's object.
TEST_F(CheckProgram, JsonCarriesThePlotOutcome)
{
    // A PRBS file has no plot of this kind. The verdict on the data stays "exact_file", while the
    // status rises to 2 because the plot that was asked for was not made.
    const program_result run = check({"--json", "--plot", "none.svg", "prbs.bin"});
    EXPECT_EQ(run.status, 2);
    const auto lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 1U) << run.out;
    const nlohmann::json object = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(object["verdict"], "exact_file");
    EXPECT_EQ(object["status"], 2);
    EXPECT_EQ(object["plot_written"], false);
    EXPECT_EQ(object["plot_error"], "not a tone file");
    EXPECT_FALSE(fs::exists(*dir / "none.svg"));
}

// Read as a capture, the whole tone file is a clean tone window from group 0.
TEST_F(CheckProgram, ToneFileReadAsACapture)
{
    // The same bytes that count as an exact file without the option. 50,000,000 groups of 40 bits
    // are the 2,000,000,000 bits in the line; for the tone no bits are held back from the
    // comparison.
    const program_result run = check({"--capture", "tone.bin"});
    EXPECT_EQ(run.out, "tone.bin: tone capture, starting at group 0 of the tone file (modulo 1,000,000 groups), the "
                       "only start that fits: 50,000,000 groups (2,000,000,000 bits) compared, 0 bit errors, bit error "
                       "ratio 0, 0 wrong groups, 0 groups whose halves disagree\n");
    EXPECT_EQ(run.status, 0);
}

// QMT3642_KERNELS as `value` for the programs started while it lives; then
// as it was (the suite may run with it set).
class kernels_variable {
public:
    // Puts the value into the test program's environment, from which the started checker inherits
    // it. The earlier value is copied into a string first, because the pointer from getenv may
    // become invalid when the variable is changed.
    explicit kernels_variable(const char* value)
    {
        if (const char* before = std::getenv(kernel_level_variable); before != nullptr) {
            before_ = before;
        }
        set(value);
    }
    ~kernels_variable() { set(before_ ? before_->c_str() : nullptr); }
    // Not copyable: two objects would both restore the variable, and the later one could undo a
    // value set in between.
    kernels_variable(const kernels_variable&) = delete;
    kernels_variable& operator=(const kernels_variable&) = delete;

private:
    static void set(const char* value)
    {
#if defined(_WIN32)
        // On Windows an empty value removes the variable, which is how a null pointer is carried
        // out there.
        _putenv_s(kernel_level_variable, value != nullptr ? value : "");
#else
        if (value != nullptr) {
            setenv(kernel_level_variable, value, 1);
        } else {
            unsetenv(kernel_level_variable);
        }
#endif
    }
    // Empty when the variable was not set before. That differs from a variable set to an empty
    // text, which is put back as such.
    std::optional<std::string> before_;
};

// The level the variable asks for is tested against what this processor can do, which the test
// works out itself with the library's own functions. The same test therefore expects acceptance on
// one machine and refusal on another.
TEST_F(CheckProgram, KernelsVariableLowersTheLevelOrIsRefused)
{
    const kernel_level highest = highest_kernel_level(cpu_features());
    {
        // The inner block restores the variable before the next part sets it again.
        const kernels_variable variable("portable");
        const program_result run = check({"--version"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "test_file_check 1.0.0\nkernels at portable: prbs_row_screen portable, "
                           "prbs_clean_words portable, shift_bits portable, decode_tone10 portable, decode_ci16 "
                           "portable, tone_sums portable\n");
    }
    // A level the processor has is taken, and no kernel above it runs; one
    // it lacks is refused in one line, as is a name that is no level, and
    // nothing is checked.
    for (const kernel_level level : {kernel_level::avx2, kernel_level::avx512}) {
        // The name must be declared before the variable object, whose constructor receives a
        // pointer into it.
        const std::string name = kernel_level_name(level);
        const kernels_variable variable(name.c_str());
        const program_result run = check({"--version"});
        if (level <= highest) {
            EXPECT_EQ(run.status, 0) << name;
            EXPECT_TRUE(run.out.starts_with("test_file_check 1.0.0\nkernels at " + name + ": ")) << run.out;
            // Compares two truths: at avx2 the text must not mention avx512, and at avx512 it
            // must. So asking for the lower level really keeps the higher kernels out.
            EXPECT_EQ(level == kernel_level::avx2, run.out.find("avx512") == std::string::npos) << run.out;
        } else {
            // Refused with the highest level named, and with nothing on standard output, instead
            // of quietly falling back to a lower level.
            EXPECT_EQ(run.status, 2) << name;
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "test_file_check: QMT3642_KERNELS=" + name + ": this processor runs kernels up to " +
                                   kernel_level_name(highest) + "\n");
        }
    }
    const kernels_variable variable("fastest");
    // Tried with a plain information option and with a file, as a bad value must stop the program
    // before either of them does its work.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{{"--version"}, {"prbs.bin"}}) {
        const program_result run = check(arguments);
        EXPECT_EQ(run.status, 2) << arguments.front();
        EXPECT_EQ(run.out, "") << arguments.front();
        EXPECT_EQ(run.err, "test_file_check: QMT3642_KERNELS=fastest: not a level (portable, avx2 or avx512)\n");
    }
}

// Information requests succeed on standard output. Wrong usage gives status 2, an empty standard
// output and exactly two lines on standard error, the first beginning with the program's name.
TEST_F(CheckProgram, UsageErrorsAndInformation)
{
    const program_result help = check({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: test_file_check [OPTIONS] [FILE...]\n"));
    const program_result version = check({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.starts_with("test_file_check 1.0.0\nkernels at ")) << version.out;
    EXPECT_EQ(lines_of(version.out).size(), 2U) << version.out;

    // Among the cases: an option without its value or with an empty one, a plot name not ending in
    // .svg, a plot for two files, an unknown option, and intervals just below and far below the
    // 0.001 s that the soak test uses.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"-dash.bin"}, {"--plot"}, {"--plot=", "tone.bin"}, {"--plot", "picture.png", "tone.bin"},
             {"--plot", "a.svg", "tone.bin", "prbs.bin"}, {"--frobnicate"}, {"--every", "0.0009", "-"},
             {"--every", "1e-10", "-"}}) {
        const program_result run = check(arguments);
        EXPECT_EQ(run.status, 2) << arguments.front();
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.err.starts_with("test_file_check: ")) << run.err;
        EXPECT_EQ(lines_of(run.err).size(), 2U) << run.err;
    }
}

// Results must appear in the order of the arguments however many files there are, and a file that
// cannot be read must not stop those after it.
TEST_F(CheckProgram, ManyFilesAtOnce)
{
    std::vector<std::string> names;
    std::string expected;
    for (int n = 0; n < 40; ++n) {
        // Of the 40 names, each fourth one (n = 3, 7 and so on to 39) does not exist. The rest
        // alternate by parity: 20 times prbs.bin for even n and 10 times swap.bin for odd n.
        const bool good = n % 4 != 3;
        names.push_back(good ? (n % 2 == 0 ? "prbs.bin" : "swap.bin") : "nothing-" + std::to_string(n));
        expected += good ? names.back() + (n % 2 == 0 ? ": exact prbs11_gen file, 1,048,064 bytes\n"
                                                      : ": exact prbs11_pairswap_gen file, 1,048,064 bytes\n")
                         : names.back() + ": cannot read: No such file or directory\n";
    }
    const program_result run = check(names);
    EXPECT_EQ(run.status, 2);
    // The whole output is compared, which fixes the order and shows that naming a file repeatedly
    // gives its line each time.
    EXPECT_EQ(run.out, expected);
}

// Takes the name and modification time of each entry before and after a run. Comparing the maps
// reveals a file added, one removed and one written to.
TEST_F(CheckProgram, ReadsWithoutWriting)
{
    std::map<std::string, fs::file_time_type> before;
    for (const auto& entry : fs::directory_iterator(dir->path())) {
        before[entry.path().filename().string()] = entry.last_write_time();
    }
    check({"prbs.bin", "swap.bin", "tone.bin", "missing"});
    std::map<std::string, fs::file_time_type> after;
    for (const auto& entry : fs::directory_iterator(dir->path())) {
        after[entry.path().filename().string()] = entry.last_write_time();
    }
    EXPECT_EQ(after, before);
}

// Reads an SVG points list such as "1,2 3,4.5" into (1, 2) and (3, 4.5). Extraction skips blanks
// before each item, and the loop stops at the first group that does not parse, so what follows a
// malformed pair is dropped.
std::vector<std::pair<double, double>> points_of(const std::string& points)
{
    std::vector<std::pair<double, double>> list;
    std::istringstream in(points);
    double x = 0, y = 0;
    char comma = 0;
    while (in >> x >> comma >> y) {
        list.emplace_back(x, y);
    }
    return list;
}

// Judges the picture by its geometry rather than by its text: the curves and dots are read back
// from the SVG and must have the shape of a sine and cosine pair and of a circle.
TEST_F(CheckProgram, PlotOfTheToneFile)
{
    const program_result run = check({"--plot", "tone.svg", "tone.bin"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "tone.bin: exact iq_tone_gen file, 250,000,000 bytes\ntone.bin: plot written to tone.svg\n");
    const std::vector<svg_element> elements = read_svg(read_file(*dir / "tone.svg"));
    fs::remove(*dir / "tone.svg");
    ASSERT_FALSE(elements.empty());
    EXPECT_EQ(elements.front().name, "svg");

    std::map<std::string, std::vector<std::pair<double, double>>> waves;
    std::vector<std::pair<double, double>> dots;
    for (const svg_element& e : elements) {
        if (e.name == "polyline") {
            // at() throws if an attribute is missing, so a polyline without an id or without
            // points fails the test.
            waves[e.attributes.at("id")] = points_of(e.attributes.at("points"));
        } else if (e.name == "circle") {
            dots.emplace_back(std::stod(e.attributes.at("cx")), std::stod(e.attributes.at("cy")));
        }
    }
    // One cycle: I starts at the top (level 1022) and Q in the middle (511),
    // and both come back there at the end of the cycle.
    const auto& i = waves.at("i-levels");
    const auto& q = waves.at("q-levels");
    // The curves are compared by index below, which needs the same number of points in both. The
    // minimum of 1,000 also makes front(), back() and the quarter index valid.
    ASSERT_EQ(i.size(), q.size());
    ASSERT_GT(i.size(), 1000U);
    // In SVG the y coordinate grows downwards, so the smallest y is the highest point of the
    // curve. This is why the minimum is bound to top and the maximum to bottom.
    const auto [top, bottom] = std::minmax_element(i.begin(), i.end(), [](auto a, auto b) { return a.second < b.second; });
    EXPECT_NEAR(i.front().second, top->second, 0.5);
    // Q starts at level 511, half of 1022, so its first point lies midway between the extremes of
    // I.
    EXPECT_NEAR(q.front().second, (top->second + bottom->second) / 2, 0.5);
    EXPECT_NEAR(i.back().second, top->second, 1.0);
    // A quarter cycle on, Q is at the top: the cosine leads the sine.
    EXPECT_NEAR(q[q.size() / 4].second, top->second, 1.0);

    // The constellation: distinct points on a circle.
    ASSERT_GT(dots.size(), 1000U);
    // The centre is taken as the mean of the dots and not read from the drawing. This works
    // because the dots of a full cycle are spread evenly round the circle.
    double cx = 0, cy = 0;
    for (const auto& [x, y] : dots) {
        cx += x / static_cast<double>(dots.size());
        cy += y / static_cast<double>(dots.size());
    }
    double smallest = 1e9, largest = 0;
    for (const auto& [x, y] : dots) {
        const double r = std::hypot(x - cx, y - cy);
        smallest = std::min(smallest, r);
        largest = std::max(largest, r);
    }
    // The largest and the smallest distance from that centre may differ by less than 1 % of the
    // radius; an ellipse from unequal scales would fail here.
    EXPECT_LT(largest - smallest, 0.01 * largest);
}

// A capture's picture: a bar for each column that holds errors (or wrong
// groups), a triangle where a burst begins.
TEST_F(CheckProgram, PlotOfACapture)
{
    // Picks the error bars out of the drawing by their colour and a y above 60, which leaves out a
    // rectangle of that colour nearer the top of the picture. Each path element is counted as the
    // triangle of a burst.
    const auto bars_and_bursts = [](const std::string& svg) {
        std::vector<double> bars;
        std::size_t bursts = 0;
        for (const svg_element& e : read_svg(svg)) {
            if (e.name == "rect" && e.attributes.count("fill") != 0 && e.attributes.at("fill") == "#c0392b" &&
                std::stod(e.attributes.at("y")) > 60) {
                bars.push_back(std::stod(e.attributes.at("height")));
            }
            bursts += e.name == "path" ? 1 : 0;
        }
        return std::pair{bars, bursts};
    };
    std::string capture = read_file(*dir / "prbs.bin").substr(1000, 4096);
    for (const std::size_t bit : {std::size_t{1000}, std::size_t{20'000}, std::size_t{20'001}}) {
        capture[bit / 8] = static_cast<char>(capture[bit / 8] ^ (0x80 >> bit % 8));
    }
    write_bytes(*dir / "cap.bin", capture);
    const program_result prbs = check({"--plot", "cap.svg", "--bit-rate", "10000", "cap.bin"});
    EXPECT_EQ(prbs.status, 1);
    EXPECT_TRUE(prbs.out.ends_with("cap.bin: plot written to cap.svg\n")) << prbs.out;
    const std::string svg = read_file(*dir / "cap.svg");
    fs::remove(*dir / "cap.svg");
    // 4,096 bytes are 32,768 bits, of which 32,629 are compared. In columns of 64 bits that is
    // 509.8, so 510 columns with the last one partly filled.
    EXPECT_NE(svg.find("PRBS11 capture: errors in 510 columns of 64 bits"), std::string::npos);
    EXPECT_NE(svg.find("time from the first compared bit at 10,000 bit/s"), std::string::npos);
    const auto [bars, bursts] = bars_and_bursts(svg);
    ASSERT_EQ(bars.size(), 2U);  // one error, then two in one column
    EXPECT_LT(bars[0], bars[1]);
    // The neighbouring errors at bits 20,000 and 20,001 are one burst, so there are two triangles
    // for three errors.
    EXPECT_EQ(bursts, 2U);

    // The tone read back from 17 bits into group 123,456, two groups wrong.
    write_bytes(*dir / "tonecap.bin", example_tone_capture(read_file(*dir / "tone.bin")));
    const program_result toned = check({"--plot", "tonecap.svg", "tonecap.bin"});
    EXPECT_EQ(toned.status, 1);
    const std::string tone_svg = read_file(*dir / "tonecap.svg");
    fs::remove(*dir / "tonecap.svg");
    EXPECT_NE(tone_svg.find("tone capture: wrong groups in"), std::string::npos);
    // The three flipped bits fall into two groups far apart, so two bars are drawn although the
    // bit errors are three.
    EXPECT_EQ(bars_and_bursts(tone_svg).first.size(), 2U);
    fs::remove(*dir / "cap.bin");
    fs::remove(*dir / "tonecap.bin");
}

// Two refusals: a file that is not a tone, and a plot that would replace the very file it is drawn
// from. In both the status is 2 and no picture is written.
TEST_F(CheckProgram, PlotIsRefusedWhereItCannotBeRight)
{
    const program_result prbs = check({"--plot", "prbs.svg", "prbs.bin"});
    EXPECT_EQ(prbs.status, 2);
    EXPECT_EQ(prbs.out, "prbs.bin: exact prbs11_gen file, 1,048,064 bytes\nprbs.bin: no plot written: not a tone file\n");
    EXPECT_FALSE(fs::exists(*dir / "prbs.svg"));

    fs::copy_file(*dir / "prbs.bin", *dir / "data.svg");
    const program_result itself = check({"--plot", "data.svg", "data.svg"});
    EXPECT_EQ(itself.status, 2);
    // Compared with the source it was copied from, which shows that the input was not touched by
    // the refused plot.
    EXPECT_EQ(read_file(*dir / "data.svg"), read_file(*dir / "prbs.bin"));
    fs::remove(*dir / "data.svg");
}

// The ideal tone file measured: the figures of an ideal quantiser, as the
// README states them.
TEST_F(CheckProgram, MeasureTheToneFile)
{
    // The text is tested for its shape, four lines that each start with the file's name; the
    // figures are tested on the JSON object, where they can be read as numbers.
    const program_result text = check({"--measure", "tone.bin"});
    EXPECT_EQ(text.status, 0);
    const auto lines = lines_of(text.out);
    ASSERT_EQ(lines.size(), 4U) << text.out;
    EXPECT_EQ(lines[0], "tone.bin: tone measured: tone10, 50,000,000 samples, full scale 511 on each rail (0 dBFS: a "
                        "complex tone whose peak reaches it on I and Q), rate not given");
    for (const std::string& line : lines) {
        EXPECT_TRUE(line.starts_with("tone.bin: ")) << line;
    }

    // With the rate given, the frequency appears in hertz too: 3.3e-5 cycles per sample times
    // 100e6 samples per second is 3,300 Hz.
    const program_result json = check({"--measure", "--json", "--rate", "100e6", "tone.bin"});
    EXPECT_EQ(json.status, 0);
    const nlohmann::json m = nlohmann::json::parse(json.out);
    EXPECT_EQ(m["verdict"], "measured");
    EXPECT_NEAR(m["frequency_cycles_per_sample"].get<double>(), 3.3e-5, 1e-15);
    EXPECT_NEAR(m["frequency_hz"].get<double>(), 3300.0, 1e-6);
    EXPECT_NEAR(m["amplitude_dbfs"].get<double>(), 0.0, 0.001);
    EXPECT_NEAR(m["sinad_db"].get<double>(), 62.00, 0.01);
    // Follows from the SINAD by the usual formula, (62.00 - 1.76) / 6.02 = 10.006 bits, so the two
    // figures check each other.
    EXPECT_NEAR(m["enob_bits"].get<double>(), 10.006, 0.002);
    EXPECT_NEAR(m["snr_db"].get<double>(), 62.00, 0.01);
    EXPECT_NEAR(m["sfdr_dbc"].get<double>(), 83.5, 0.1);
    EXPECT_EQ(m["worst_spur_kind"], "other");
    EXPECT_NEAR(m["thd_dbc"].get<double>(), -97.3, 0.1);
    EXPECT_GT(m["image_rejection_db"].get<double>(), 150.0);
    EXPECT_EQ(m["copy_mismatches"], 0);
    // Every figure is a number named with its unit.
    for (const auto& [key, value] : m.items()) {
        for (const char* unit : {"_db", "_dbfs", "_dbc", "_hz", "_deg", "_cycles_per_sample", "_bits", "_fs"}) {
            // A figure that could not be measured must be left out and not written as text or
            // null, since a script relies on the unit in the name to mean a number.
            if (key.ends_with(unit)) {
                EXPECT_TRUE(value.is_number()) << key;
            }
        }
    }
}

// Limits turn a measurement into a pass or a fail: 0 when they are met, 1 when one is missed, and
// 2 with a message when a limit or an option cannot be understood.
TEST_F(CheckProgram, MeasureLimitsSetTheStatus)
{
    const program_result met = check({"--measure", "--require", "sinad_db>=61.5", "--require", "thd_dbc<=-90",
                                      "tone.bin"});
    EXPECT_EQ(met.status, 0);
    EXPECT_NE(met.out.find("tone.bin: limit met: sinad_db>=61.5 (measured 61.99"), std::string::npos) << met.out;
    // The strict comparisons. The measured 83.5 and -97.3 are well away from 70 and -90, so
    // rounding cannot decide the result.
    const program_result strict = check({"--measure", "--require", "sfdr_dbc>70", "--require", "thd_dbc<-90",
                                         "tone.bin"});
    EXPECT_EQ(strict.status, 0);
    EXPECT_NE(strict.out.find("tone.bin: limit met: sfdr_dbc>70 (measured 83.5"), std::string::npos) << strict.out;
    const program_result missed = check({"--measure", "--json", "--require", "sfdr_dbc>=90", "tone.bin"});
    EXPECT_EQ(missed.status, 1);
    const nlohmann::json m = nlohmann::json::parse(missed.out);
    EXPECT_EQ(m["verdict"], "limit_not_met");
    EXPECT_EQ(m["limits"][0]["figure"], "sfdr_dbc");
    EXPECT_EQ(m["limits"][0]["met"], false);
    const program_result text = check({"--measure", "--require", "sfdr_dbc>=90", "tone.bin"});
    EXPECT_NE(text.out.find("tone.bin: limit not met: sfdr_dbc>=90 (measured 83.5"), std::string::npos) << text.out;

    // In turn: an unknown figure, an operator written the wrong way round, a limit that is no
    // number, an unknown format, a negative rate, a format without --measure, and two modes that
    // exclude each other.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"--measure", "--require", "loudness_db>=3", "tone.bin"},
          {"--measure", "--require", "sfdr_dbc=>70", "tone.bin"},
          {"--measure", "--require", "sfdr_dbc>=x", "tone.bin"},
          {"--measure", "--format", "ci12", "tone.bin"},
          {"--measure", "--rate", "-1", "tone.bin"},
          {"--format", "ci8", "tone.bin"},
          {"--measure", "--capture", "tone.bin"}}) {
        const program_result run = check(bad);
        // bad[2] exists in each list, since the shortest one has three entries.
        EXPECT_EQ(run.status, 2) << bad[2];
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err, "");
    }
}

// Limits on a capture's fields: the stream is judged as a capture, and its
// status is whether every limit is met; a verdict without a capture's
// fields keeps its own.
TEST_F(CheckProgram, CaptureLimitsSetTheStatus)
{
    const fs::path work = *dir / "limits";
    fs::create_directories(work);
    const std::string prbs = read_file(*dir / "prbs.bin");
    write_bytes(work / "cap.bin", example_prbs_capture(prbs));  // 3 bit errors
    write_bytes(work / "short.bin", prbs.substr(1000, 100));
    // Reversing the order of the bytes and then the bits within each byte turns the whole bit
    // stream round. Reversing the bytes alone would leave each byte's bits in the forward
    // direction.
    std::string reversed = prbs.substr(0, 4096);
    std::reverse(reversed.begin(), reversed.end());
    for (char& c : reversed) {  // each byte's bits the other way too: the pattern reversed in time
        unsigned b = static_cast<unsigned char>(c), r = 0;
        for (int k = 0; k < 8; ++k) {
            // Moves the lowest bit first into r, so it ends up highest: 0x06 (00000110) becomes
            // 0x60 (01100000).
            r = r << 1 | (b >> k & 1);
        }
        c = static_cast<char>(r);
    }
    write_bytes(work / "reversed.bin", reversed);
    write_bytes(work / "tonecap.bin", example_tone_capture(read_file(*dir / "tone.bin")));
    fs::copy_file(*dir / "prbs.bin", work / "exact.bin");

    // An empty list of results means that the object must have no limits at all, as for a stream
    // too short to be a capture.
    struct case_ {
        std::vector<std::string> arguments;
        int status;
        std::string verdict;
        std::vector<bool> met;        // each limit's, in order
        std::string absent;           // the first absent field's reason, or ""
    };
    // The capture has 3 errors in 32,629 compared bits. At 1e6 bit/s that is under one second, so
    // there is one errored second; without a rate the field does not exist and its limit is
    // missed. For the reversed stream the limit is met and the status is still 1.
    for (const case_& c : std::vector<case_>{
             {{"--require", "errors==3", "cap.bin"}, 0, "prbs_capture", {true}, ""},
             {{"--require", "errors==2", "cap.bin"}, 1, "prbs_capture", {false}, ""},
             {{"--require", "bit_error_ratio<=1e-12", "--require", "relocks==0", "cap.bin"}, 1, "prbs_capture",
              {false, true}, ""},
             {{"--require", "errors>2", "--require", "errors<4", "--require", "polarity_turns<=0", "cap.bin"}, 0,
              "prbs_capture", {true, true, true}, ""},
             // An exact file is a clean capture with its fields.
             {{"--require", "errors==0", "--require", "bits_compared>=8e6", "exact.bin"}, 0, "prbs_capture",
              {true, true}, ""},
             // The reported bound is rounded to 3 digits (0.000238); the limit sees 0.0002376...
             {{"--require", "bit_error_ratio_bound>=0.000238", "cap.bin"}, 1, "prbs_capture", {false}, ""},
             {{"--require", "errored_seconds==0", "cap.bin"}, 1, "prbs_capture", {false}, "the capture has no errored_seconds"},
             {{"--bit-rate", "1e6", "--require", "errored_seconds==1", "--require", "unavailable_seconds==0", "cap.bin"},
              0, "prbs_capture", {true, true}, ""},
             {{"--require", "errors>=0", "reversed.bin"}, 1, "prbs_capture", {true}, ""},
             {{"--require", "errors==3", "tonecap.bin"}, 0, "tone_capture", {true}, ""},
             {{"--require", "relocks==0", "tonecap.bin"}, 1, "tone_capture", {false}, "the stream is not a PRBS capture"},
             {{"--require", "errors==0", "short.bin"}, 2, "too_short", {}, ""},
         }) {
        std::vector<std::string> arguments{"--json"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(c.arguments[1] + " " + c.arguments.back());
        const program_result run = run_program(work, TEST_FILE_CHECK, arguments);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        const nlohmann::json object = nlohmann::json::parse(run.out);
        EXPECT_EQ(object["verdict"], c.verdict);
        EXPECT_EQ(object["status"], c.status);
        // Presence and absence are tested by the same line: the object has limits exactly when the
        // row expects results for them.
        ASSERT_EQ(object.contains("limits"), !c.met.empty()) << run.out;
        for (std::size_t k = 0; k < c.met.size(); ++k) {
            EXPECT_EQ(object["limits"][k]["met"], c.met[k]) << run.out;
        }
        if (!c.absent.empty()) {
            EXPECT_EQ(object["limits"][0]["absent"], c.absent) << run.out;
        }
    }
    const program_result text = run_program(work, TEST_FILE_CHECK, {"--require", "errors==3", "cap.bin"});
    EXPECT_EQ(lines_of(text.out).back(), "cap.bin: limit met: errors==3 (measured 3)");

    const program_result fields = run_program(work, TEST_FILE_CHECK, {"--list-fields"});
    EXPECT_EQ(fields.status, 0);
    // The leading line feed and the blank pin the name to a whole word at the start of a line, so
    // "errors" cannot be found inside another field's description.
    EXPECT_NE(fields.out.find("\nerrors "), std::string::npos) << fields.out;
    EXPECT_NE(fields.out.find("\nerrored_seconds "), std::string::npos) << fields.out;
    EXPECT_EQ(fields.out.find("sinad_db"), std::string::npos) << fields.out;
    // With --measure the list is a different one: the two modes have separate fields, and neither
    // list may show the other's.
    const program_result figures = run_program(work, TEST_FILE_CHECK, {"--measure", "--list-fields"});
    EXPECT_EQ(figures.status, 0);
    EXPECT_NE(figures.out.find("\nsinad_db "), std::string::npos) << figures.out;
    EXPECT_EQ(figures.out.find("\nerrors"), std::string::npos) << figures.out;
    fs::remove_all(work);
}

// A recording may be named by its metadata or by its data file, with the same result. A raw file
// needs its format on the command line, and faulty metadata is reported with the reason.
TEST_F(CheckProgram, MeasureCapturesAndSigmfRecordings)
{
    const fs::path work = *dir / "sigmf";
    fs::create_directories(work);
    capture_recipe recipe;
    recipe.noise_dbfs = -61;
    const std::vector<std::uint8_t> data = synthesise(sample_format::ci16_le, recipe);
    write_bytes(work / "rec.sigmf-data", std::string(data.begin(), data.end()));
    write_bytes(work / "rec.sigmf-meta", R"({"global": {"core:datatype": "ci16_le", "core:sample_rate": 1e6},
        "captures": [{"core:sample_start": 0}], "annotations": [{"core:sample_start": 0, "core:sample_count": 65536}]})");
    write_bytes(work / "raw.bin", std::string(data.begin(), data.end()));
    for (const char* name : {"rec.sigmf-meta", "rec.sigmf-data"}) {
        // Neither the format nor the rate is given here, so the values tested below must come from
        // the metadata, also when the data file is the one named.
        const program_result run = run_program(work, TEST_FILE_CHECK, {"--measure", "--json", name});
        EXPECT_EQ(run.status, 0) << run.out;
        const nlohmann::json m = nlohmann::json::parse(run.out);
        EXPECT_EQ(m["format"], "ci16_le");
        EXPECT_EQ(m["sample_rate_hz"], 1e6);
        // The tone is at -1 dBFS and the noise at -61 dBFS, which makes 60 dB.
        EXPECT_NEAR(m["sinad_db"].get<double>(), 60.0, 0.2);
    }
    const program_result raw = run_program(work, TEST_FILE_CHECK, {"--measure", "--format", "ci16_le", "raw.bin"});
    EXPECT_EQ(raw.status, 0);
    EXPECT_NE(raw.out.find("raw.bin: tone: 0.0751953125 cycles/sample, -1.000 dBFS"), std::string::npos) << raw.out;

    write_bytes(work / "bad.sigmf-data", std::string(data.begin(), data.end()));
    // The first text lacks its last closing brace, the second names a sample width that SigMF does
    // not have, and the third points to a file in another folder.
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"global": {"core:datatype": "ci16_le"})", "bad.sigmf-meta: not valid JSON"},
        {R"({"global": {"core:datatype": "ri12_le"}})",
         "bad.sigmf-meta: core:datatype 'ri12_le' is not a SigMF datatype (c or r, then f32, f64, i32, i16, i8, u32, "
         "u16 or u8, then _le or _be past 8 bits: ci16_le, rf32_le, cu8)"},
        {R"({"global": {"core:datatype": "ci16_le", "core:dataset": "../bad.sigmf-data"}})",
         "bad.sigmf-meta: core:dataset '../bad.sigmf-data' is not a file name (the data file sits beside the metadata)"},
    };
    for (const auto& [meta, why] : cases) {
        write_bytes(work / "bad.sigmf-meta", meta);
        // The data file is the one named, so the report line starts with it, while the reason
        // names the metadata file in which the fault lies.
        const program_result run = run_program(work, TEST_FILE_CHECK, {"--measure", "bad.sigmf-data"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "bad.sigmf-data: bad metadata: " + why + "\n");
    }
    const program_result odd = run_program(work, TEST_FILE_CHECK, {"--measure", "--format", "cf32_le", "raw.bin"});
    EXPECT_EQ(odd.status, 2);
    // 3 bytes are less than a single 4-byte sample, so the file is refused for its length before
    // there is anything to measure.
    write_bytes(work / "three.bin", "abc");
    const program_result three = run_program(work, TEST_FILE_CHECK, {"--measure", "--format", "ci16_le", "three.bin"});
    EXPECT_EQ(three.status, 2);
    EXPECT_EQ(three.out,
              "three.bin: not measured: not a whole number of ci16_le samples (4 bytes each): 3 bytes left over at "
              "the end\n");

    const program_result plotted =
        run_program(work, TEST_FILE_CHECK, {"--measure", "--plot", "rec.svg", "rec.sigmf-meta"});
    EXPECT_EQ(plotted.status, 0);
    EXPECT_NE(plotted.out.find("rec.sigmf-meta: plot written to rec.svg\n"), std::string::npos);
    const std::vector<svg_element> elements = read_svg(read_file(work / "rec.svg"));
    // The marker on the strongest spur is found by its id, which tells a spectrum from the other
    // plots without depending on where it is drawn.
    EXPECT_TRUE(std::any_of(elements.begin(), elements.end(), [](const svg_element& e) {
        return e.attributes.contains("id") && e.attributes.at("id") == "marker-worst-spur";
    }));
    fs::remove_all(work);
}

// The code histogram and two tones end to end: their lines, JSON objects
// and limits; refusals are one line and status 2, without the figure.
TEST_F(CheckProgram, HistogramAndTwoTones)
{
    // The tone file is free of converter faults, so the linearity figures must be almost zero and
    // no code may be missing.
    const program_result ideal = check({"--measure", "--histogram", "--require", "dnl_max_lsb<=0.01", "--require",
                                        "inl_min_lsb>=-0.01", "--require", "missing_codes==0", "tone.bin"});
    EXPECT_EQ(ideal.status, 0) << ideal.out;
    EXPECT_NE(ideal.out.find("tone.bin: code histogram: 10-bit codes (all 10 bits of tone10), 50,000,000 samples a rail"),
              std::string::npos)
        << ideal.out;
    // The levels run from 0 to 1022 round an offset of 511. Of the 1,024 codes of 10 bits, 1023 is
    // therefore the one not reached. It must not count as missing, which the limit on
    // missing_codes confirms.
    EXPECT_NE(ideal.out.find("tone.bin: linearity of Q: codes 1 to 1021 measured (end codes 0 and 1022 excluded, 1 code "
                             "not reached), sine amplitude 511.00 codes, offset code 511.00; DNL +0.003/-0.003 LSB"),
              std::string::npos)
        << ideal.out;
    EXPECT_NE(ideal.out.find("tone.bin: limit met: missing_codes==0 (measured 0)"), std::string::npos) << ideal.out;
    const nlohmann::json h = nlohmann::json::parse(check({"--measure", "--histogram", "--json", "tone.bin"}).out)["histogram"];
    EXPECT_EQ(h["converter_bits"], 10);
    EXPECT_EQ(h["rails"].size(), 2U);
    // The two end codes are listed as excluded for each rail, and index 1 is the upper one, 1022
    // and not 1023, because that is where this signal ends.
    EXPECT_EQ(h["rails"][0]["excluded"][1]["code"], 1022);
    EXPECT_EQ(h["rails"][0]["codes_not_reached"], 1);
    EXPECT_LT(std::abs(h["inl_endpoint_max_lsb"].get<double>()), 0.004);

    // The picture: DNL and both INLs of each rail along the codes.
    const program_result plotted = check({"--measure", "--histogram", "--plot", "linearity.svg", "tone.bin"});
    EXPECT_NE(plotted.out.find("tone.bin: plot written to linearity.svg\n"), std::string::npos) << plotted.out;
    std::vector<std::string> ids;
    for (const svg_element& e : read_svg(read_file(*dir / "linearity.svg"))) {
        if (e.attributes.contains("id")) {
            ids.push_back(e.attributes.at("id"));
        }
    }
    // The curves are identified by id, one set for each rail. The order in which they are drawn
    // does not matter.
    for (const char* id : {"dnl-i", "inl-i", "inl-endpoint-i", "dnl-q", "inl-q", "inl-endpoint-q", "missing-q"}) {
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
    }
    fs::remove(*dir / "linearity.svg");

    // Half a million samples are too few for a histogram of this many codes, so the measurement is
    // refused instead of giving figures with a large spread.
    const program_result few = check({"--measure", "--histogram", "--samples", "500000", "tone.bin"});
    EXPECT_EQ(few.status, 2);
    EXPECT_EQ(lines_of(few.out).size(), 1U) << few.out;
    EXPECT_EQ(few.out.rfind("tone.bin: not measured: code histogram: 500,000 samples of the I rail, fewer than the ", 0), 0U)
        << few.out;
    const nlohmann::json refused =
        nlohmann::json::parse(check({"--measure", "--histogram", "--json", "--samples", "500000", "tone.bin"}).out);
    EXPECT_EQ(refused["verdict"], "not_measurable");
    EXPECT_EQ(refused["histogram"]["problem"], "too_few_samples");
    // The refusal must not leave a half-computed figure behind that a script could take for a
    // result.
    EXPECT_FALSE(refused["histogram"].contains("dnl_max_lsb"));
    EXPECT_EQ(refused["error"].get<std::string>().rfind("code histogram: 500,000 samples", 0), 0U);

    const fs::path work = *dir / "two_tones";
    fs::create_directories(work);
    capture_recipe recipe;
    recipe.samples = 1 << 18;
    recipe.cycles = 0.1003;
    recipe.amplitude_dbfs = -7;
    recipe.noise_dbfs = -110;
    // Beside the second tone at 0.1297 this adds the two third-order products, 2 f1 - f2 = 0.0709
    // and 2 f2 - f1 = 0.1591, at -50 dBFS. The tones are at -7 dBFS, so the products are 43 dB
    // below them.
    recipe.extra = {{0.1297, -7}, {2 * 0.1003 - 0.1297, -50}, {2 * 0.1297 - 0.1003, -50}};
    const std::vector<std::uint8_t> two = synthesise(sample_format::ci16_le, recipe);
    write_bytes(work / "two.bin", std::string(two.begin(), two.end()));
    // Without the added tones the same recipe gives a single tone, the counterexample for --tones
    // 2.
    recipe.extra.clear();
    const std::vector<std::uint8_t> one = synthesise(sample_format::ci16_le, recipe);
    write_bytes(work / "one.bin", std::string(one.begin(), one.end()));
    const program_result measured = run_program(work, TEST_FILE_CHECK, {"--measure", "--format", "ci16_le", "--tones", "2",
                                                                         "--require", "toi_dbfs>=14", "two.bin"});
    EXPECT_EQ(measured.status, 0) << measured.out;
    EXPECT_NE(measured.out.find("two.bin: two tones: f1 0.1003"), std::string::npos) << measured.out;
    EXPECT_NE(measured.out.find("IMD3 -43.00 dBc"), std::string::npos) << measured.out;
    // The intercept lies half the distance above the tones: -7 + 43 / 2 = 14.5 dBFS, just over the
    // required 14.
    EXPECT_NE(measured.out.find("third-order intercept 14.50 dBFS"), std::string::npos) << measured.out;
    const program_result alone = run_program(work, TEST_FILE_CHECK, {"--measure", "--format", "ci16_le", "--tones", "2", "one.bin"});
    EXPECT_EQ(alone.status, 2);
    EXPECT_EQ(alone.out, "one.bin: not measured: --tones 2: one tone only: no second tone within 20 dB of the first "
                         "beyond its lobe, image and harmonics 2 to 6\n");
    // Without --tones 2 the second tone is a spur, as ever.
    const program_result single = run_program(work, TEST_FILE_CHECK, {"--measure", "--format", "ci16_le", "two.bin"});
    EXPECT_EQ(single.out.find("two tones"), std::string::npos);

    // Options and limits that need another option are refused with the name of the one they go
    // with, so a limit cannot be dropped unnoticed.
    for (const auto& [arguments, why] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"--histogram", "tone.bin"}, "--histogram goes with --measure"},
             {{"--measure", "--converter-bits", "8", "tone.bin"}, "--converter-bits goes with --histogram"},
             {{"--measure", "--histogram", "--dnl-resolution", "0", "tone.bin"},
              "--dnl-resolution needs a number of LSB above 0 and at most 1, such as 0.1"},
             {{"--measure", "--tones", "3", "tone.bin"}, "--tones is at most 2 tones: '3'"},
             {{"--measure", "--require", "imd3_dbc<=-60", "tone.bin"}, "the limit on imd3_dbc goes with --tones 2"},
             {{"--measure", "--require", "dnl_max_lsb<=0.5", "tone.bin"}, "the limit on dnl_max_lsb goes with --histogram"},
         }) {
        const program_result run = check(arguments);
        EXPECT_EQ(run.status, 2) << why;
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(why), std::string::npos) << run.err;
    }
    fs::remove_all(work);
}

// Collects the ways in which a limit could seem to be met although the data was read wrongly or
// the figure does not exist. In each of these the run must end with a status other than 0 and say
// why.
TEST_F(CheckProgram, MeasurementsCannotPassOnTheWrongData)
{
    const fs::path work = *dir / "wrong";
    fs::create_directories(work);
    capture_recipe recipe;
    // 65,535 samples of 4 bytes are 262,140 bytes, or 52,428 groups of 5. The length alone
    // therefore does not betray that this is not a tone file; the contents have to.
    recipe.samples = 65'535;  // a whole number of 5-byte groups too
    recipe.noise_dbfs = -61;
    const std::vector<std::uint8_t> data = synthesise(sample_format::ci16_le, recipe);
    write_bytes(work / "rec.bin", std::string(data.begin(), data.end()));
    write_bytes(work / "rec.sigmf-data", std::string(data.begin(), data.end()));
    write_bytes(work / "rec.sigmf-meta", R"({"global": {"core:datatype": "ci16_le"}})");
    capture_recipe third = recipe;
    third.cycles = 1.0 / 3;
    // At a third of the sample rate the harmonics fold: the second to -1/3, the third to 0 and the
    // fourth back onto the tone. The added tones put strong power at -1/3 and 0, yet no harmonic
    // can be measured apart from the tone, its image and the offset.
    third.extra = {{-1.0 / 3, -21}, {0.0, -21}};
    const std::vector<std::uint8_t> harmonics = synthesise(sample_format::ci16_le, third);
    write_bytes(work / "third.bin", std::string(harmonics.begin(), harmonics.end()));

    struct case_ {
        std::vector<std::string> arguments;
        int status;
        std::string says;  // in the output, or in the error when it is a usage error
    };
    // Reading the recording with its bytes swapped turns the tone into something noise-like, so it
    // is refused rather than measured. A limit on a figure that does not exist counts as missed
    // and gives status 1. The last row is a valid use and shows which samples a part covers.
    const std::vector<case_> cases{
        {{"--measure", "rec.bin"}, 2, "rec.bin: not measured: not the tone file's format: 52,428 of 52,428 groups "
                                      "carry two different pairs; name the recording's format with --format"},
        {{"--measure", "--format", "ci16_be", "rec.bin"}, 2, "holds less power than the rest (SINAD -"},
        {{"--measure", "--format=ci16_le", "--require", "thd_dbc<=-60", "third.bin"}, 1,
         "third.bin: limit not met: thd_dbc<=-60 (not measured: every harmonic falls on the tone"},
        {{"--measure", "--format=ci16_le", "--require", "frequency_hz>=1", "rec.bin"}, 2, "needs --rate"},
        {{"--measure", "--require", "frequency_hz>=1", "rec.sigmf-meta"}, 2,
         "rec.sigmf-meta: bad metadata: no core:sample_rate, and the limit on frequency_hz is in Hz (give --rate)\n"},
        {{"--measure", "--require", "snr>=3", "rec.bin"}, 2, "the figures are frequency_cycles_per_sample, "},
        {{"rec.sigmf-meta"}, 2, "add --measure"},
        {{"--measure", "--every", "1", "rec.bin"}, 2, "--every does not go with --measure"},
        {{"--skip=5", "rec.bin"}, 2, "--skip goes with --measure"},
        {{"--measure", "--skip", "10000", "--samples=20000", "rec.sigmf-data"}, 0,
         "20,000 samples (samples 10,000 to 29,999 of 65,535)"},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.arguments.back() + ": " + c.says);
        const program_result run = run_program(work, TEST_FILE_CHECK, c.arguments);
        EXPECT_EQ(run.status, c.status);
        // A usage error leaves standard output empty and speaks on standard error, whereas a
        // result does the reverse; the text is looked for in whichever one applies.
        EXPECT_NE((run.out.empty() ? run.err : run.out).find(c.says), std::string::npos) << run.out << run.err;
    }
    // Without --measure the data file is checked like any other file, and a recording of another
    // signal is simply not recognised.
    const program_result rec = run_program(work, TEST_FILE_CHECK, {"rec.sigmf-data"});
    EXPECT_EQ(rec.out, "rec.sigmf-data: not recognised: none of the test files, and no PRBS pattern or tone in it\n");

    const program_result json = run_program(
        work, TEST_FILE_CHECK, {"--measure", "--json", "--format", "ci16_le", "--require", "thd_dbc<=-60", "third.bin"});
    EXPECT_EQ(json.status, 1);
    const nlohmann::json m = nlohmann::json::parse(json.out);
    // The figure is left out of the object and its reason is given under absent_figures. The limit
    // on it is reported as not met and without a measured value.
    EXPECT_FALSE(m.contains("thd_dbc"));
    EXPECT_NE(m["absent_figures"]["thd_dbc"].get<std::string>().find("every harmonic"), std::string::npos);
    EXPECT_EQ(m["absent_figures"]["frequency_hz"], "no sample rate given");
    EXPECT_EQ(m["limits"][0]["met"], false);
    EXPECT_FALSE(m["limits"][0].contains("measured"));
    EXPECT_EQ(m["first_sample"], 0);
    // --skip and --samples count samples and not bytes, and the object repeats the part that was
    // measured.
    const program_result part = run_program(
        work, TEST_FILE_CHECK, {"--measure", "--json", "--skip", "100", "--samples", "30000", "rec.sigmf-meta"});
    const nlohmann::json p = nlohmann::json::parse(part.out);
    EXPECT_EQ(p["first_sample"], 100);
    EXPECT_EQ(p["samples"], 30'000);
    fs::remove_all(work);
}

}  // namespace

}  // namespace qmt3642
