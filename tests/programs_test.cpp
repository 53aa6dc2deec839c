// End to end: the built PRBS11 programs, run in scratch directories.
#include "tests/support/file_digest.h"
#include "tone/iq_tone.h"
#include "tests/support/platform_files.h"
#include "prbs11/prbs11.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace qmt3642 {

namespace {

namespace fs = std::filesystem;

struct prbs11_program_case {
    const char* name;
    const char* path;
    // Held by reference, so the map must outlive the table and the parameter copies that gtest
    // makes from it.
    const prbs11_bit_map& map;
};

const prbs11_program_case programs[] = {
    {"prbs11_gen", PRBS11_GEN, prbs11_straight_map},
    {"prbs11_pairswap_gen", PRBS11_PAIRSWAP_GEN, prbs11_pairswap_map},
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of the type.
// Failures then show the program's name instead of a dump of the struct's bytes.
void PrintTo(const prbs11_program_case& program, std::ostream* os)
{
    *os << program.name;
}

class Prbs11Program : public testing::TestWithParam<prbs11_program_case> {};

// Builds the reference contents in memory from the library's own sequence and the given bit map,
// independently of the program under test.
std::string expected_file(const prbs11_bit_map& map)
{
    const prbs11_block block = prbs11_byte_block(prbs11_build_sequence(), map);
    std::string file;
    // The division is exact: 1,048,064 / 2047 = 512 copies. A length that was not a multiple of
    // the period would lose its tail here.
    for (std::size_t copy = 0; copy < prbs11_file_length / prbs11_period; ++copy) {
        file.append(block.begin(), block.end());
    }
    return file;
}

TEST_P(Prbs11Program, WritesTheWholePatternAndTheBanner)
{
    const scratch_directory dir;
    const program_result run = run_program(dir.path(), GetParam().path);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Generating PRBS11 test file for the QMT-3642\n");
    EXPECT_EQ(run.err, "");

    const std::string file = read_file(dir / "binary_file.bin");
    // Fatal on purpose: with a file shorter than one period, the subtraction below would wrap and
    // substr would throw.
    ASSERT_EQ(file.size(), 1'048'064U);
    // Period of 2047 bytes throughout, and nothing inserted around 0x0A or 0x0D.
    EXPECT_EQ(file.substr(prbs11_period), file.substr(0, file.size() - prbs11_period));
    EXPECT_EQ(file, expected_file(GetParam().map));
    // Shows that the pattern does contain 0x0A, so the size and period checks really do exercise
    // newline translation.
    EXPECT_NE(file.find('\n'), std::string::npos);
    EXPECT_EQ(static_cast<unsigned char>(file.back()), 0x33);
}

TEST_P(Prbs11Program, DigestIsTheOneTheReadmeLists)
{
    const scratch_directory dir;
    ASSERT_EQ(run_program(dir.path(), GetParam().path).status, 0);
    const std::string listed = readme_sha256(README_PATH, GetParam().name);
    // 64 hex digits make 256 bits. Checking the length first reports a missing README entry as
    // such, not as a digest mismatch.
    ASSERT_EQ(listed.size(), 64U) << "README lists no SHA-256 for " << GetParam().name;
    EXPECT_EQ(sha256_of_file(dir / "binary_file.bin"), listed);
}

TEST_P(Prbs11Program, ReplacesALongerFileAndIgnoresArguments)
{
    const scratch_directory dir;
    // The temporary stream closes at the end of this statement, so all 3,000,000 bytes are on disk
    // before the program starts. Being longer than the 1,048,064 bytes expected, they would leave
    // a tail if the file were not truncated.
    std::ofstream(dir / "binary_file.bin", std::ios::binary) << std::string(3'000'000, 'x');
    const program_result run = run_program(dir.path(), GetParam().path, {"--help", "-o", "other.bin", "7"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Generating PRBS11 test file for the QMT-3642\n");
    EXPECT_EQ(read_file(dir / "binary_file.bin"), expected_file(GetParam().map));
    // Counts the directory's entries: one means that neither other.bin nor a leftover temporary
    // file was created.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(, Prbs11Program, testing::ValuesIn(programs),
                         [](const auto& test) { return std::string(test.param.name); });

// Every generator, when the file cannot be opened or written: the banner,
// then one line naming the file and the system's reason, and a non-zero
// status. A directory of that name stays as it was. The reason is the
// system's own words, so it is asked of this system's C library.
struct generator {
    // The FIFO test compares this name with "iq_tone_gen" to choose the expected length, so a
    // rename must be made there too.
    const char* name;
    const char* path;
    std::string banner;
};

void PrintTo(const generator& program, std::ostream* os)
{
    *os << program.name;
}

class Generator : public testing::TestWithParam<generator> {};

TEST_P(Generator, ReportsFailuresAfterTheBanner)
{
    struct failure {
        const char* what;
        // Makes `file` fail; returns the line expected, or "" where this
        // system cannot make that failure.
        std::string (*make)(const fs::path& file);
    };
    // The lambdas capture nothing, which is what lets them convert to the plain function pointer
    // in `make`.
    const failure failures[] = {
        {"a directory in the way",
         [](const fs::path& file) {
             // The directory must exist before the next line asks for the reason that writing to
             // it fails.
             fs::create_directory(file);
             return "binary_file.bin was not opened: " + directory_write_failure(file) + "\n";
         }},
        {"every write fails",
         [](const fs::path& file) {
             return make_full_device_link(file)
                        ? std::string("binary_file.bin could not be written: No space left on device\n")
                        : std::string();
         }},
    };
    for (const failure& f : failures) {
        SCOPED_TRACE(f.what);
        const scratch_directory dir;
        const std::string message = f.make(dir / "binary_file.bin");
        if (message.empty()) {
            std::printf("not on this system: %s\n", f.what);
            // Moves on to the next failure; GTEST_SKIP would leave the whole test and drop the
            // remaining cases.
            continue;
        }
        const program_result run = run_program(dir.path(), GetParam().path);
        EXPECT_NE(run.status, 0);
        EXPECT_EQ(run.out, GetParam().banner + message);
        EXPECT_EQ(run.err, "");
        if (fs::is_directory(dir / "binary_file.bin")) {
            EXPECT_TRUE(fs::is_empty(dir / "binary_file.bin"));
        }
    }
}

// binary_file.bin a FIFO: the generator writes to it alone, so a reader
// that reads it all gets the whole file, and a reader that stops early is a
// failed write (the pipe broken), never a hang.
TEST_P(Generator, WritesToAFifoAndSeesItsReaderGo)
{
    const std::uint64_t length =
        std::string(GetParam().name) == "iq_tone_gen" ? std::uint64_t{iq_tone_file_length} : prbs11_file_length;
    for (const std::uint64_t reader_stops_after : {length, std::uint64_t{100}}) {
        const bool whole = reader_stops_after == length;
        SCOPED_TRACE(whole ? "the reader reads it all" : "the reader stops after 100 bytes");
        const scratch_directory dir;
        if (!make_fifo(dir / "binary_file.bin")) {
            // Returns from the test before the reader thread exists, so no joinable thread is
            // destroyed.
            GTEST_SKIP() << "not on this system: a FIFO";
        }
        // Written by the reader thread without a lock; the test looks at it only after join.
        std::uint64_t read = 0;
        // Opening a FIFO blocks until the other end is opened too, so the reader needs a thread of
        // its own while the program runs.
        std::thread reader([&] {
            std::ifstream in(dir / "binary_file.bin", std::ios::binary);
            std::vector<char> block(65536);
            while (read < reader_stops_after && in) {
                const std::uint64_t left = reader_stops_after - read;
                // Never asks for more than is left: the short pass makes one read of 100 bytes,
                // while 1,048,064 bytes take 15 full blocks and a last one of 65,024. The stream
                // closes when the lambda returns, which breaks the pipe for a program still
                // writing.
                const auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(block.size(), left));
                in.read(block.data(), want);
                read += static_cast<std::uint64_t>(in.gcount());
            }
        });
        const program_result run = run_program(dir.path(), GetParam().path);
        // Comes before join: if the program ended without opening the FIFO, the reader would still
        // be blocked in its open and join would never return.
        release_fifo_reader(dir / "binary_file.bin");
        reader.join();
        EXPECT_EQ(run.status, whole ? 0 : 1);
        EXPECT_EQ(run.out, GetParam().banner + (whole ? "" : "binary_file.bin could not be written: Broken pipe\n"));
        EXPECT_EQ(read, reader_stops_after);
    }
}

INSTANTIATE_TEST_SUITE_P(, Generator,
                         testing::Values(generator{"prbs11_gen", PRBS11_GEN, prbs11_banner},
                                         generator{"prbs11_pairswap_gen", PRBS11_PAIRSWAP_GEN, prbs11_banner},
                                         generator{"iq_tone_gen", IQ_TONE_GEN, iq_tone_banner}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace

}  // namespace qmt3642
