// End to end: the built iq_tone_gen, its whole file read back and checked
// group by group against a long double evaluation of the tone.
#include "tests/support/checked_groups.h"
#include "tests/support/file_digest.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qmt3642 {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t group_count = 50'000'000;
constexpr std::size_t file_length = 5 * group_count;
const std::string banner = "Generating test file for the QMT-3642\n";

// The program runs once for the whole suite; its file is 250 MB.
class IqToneFile : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = std::make_unique<scratch_directory>();
        run = run_program(dir->path(), IQ_TONE_GEN, {"ignored", "--arguments"});
    }
    static void TearDownTestSuite() { dir.reset(); }
    static fs::path file() { return *dir / "binary_file.bin"; }

    static inline std::unique_ptr<scratch_directory> dir;
    static inline program_result run;
};

TEST_F(IqToneFile, BannerStatusAndLength)
{
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, banner);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(fs::file_size(file()), file_length);
}

TEST_F(IqToneFile, ListedGroups)
{
    const std::pair<std::size_t, std::array<unsigned char, 5>> listed[] = {
        {0, {0x7F, 0xFF, 0xE7, 0xFF, 0xFE}},
        {5, {0x7F, 0xC0, 0x17, 0xFC, 0x01}},
        {7575, {0xFF, 0x9F, 0xFF, 0xF9, 0xFF}},
        {group_count - 1, {0x7F, 0xFF, 0xE7, 0xFF, 0xFE}},
    };
    std::ifstream in(file(), std::ios::binary);
    for (const auto& [group, bytes] : listed) {
        std::array<unsigned char, 5> found{};
        in.seekg(static_cast<std::streamoff>(5 * group));
        in.read(reinterpret_cast<char*>(found.data()), found.size());
        EXPECT_EQ(found, bytes) << "group " << group;
    }
}

TEST_F(IqToneFile, DigestIsTheOneTheReadmeLists)
{
    const std::string listed = readme_sha256(README_PATH, "iq_tone_gen");
    ASSERT_EQ(listed.size(), 64U) << "README lists no SHA-256 for iq_tone_gen";
    EXPECT_EQ(sha256_of_file(file()), listed);
}

unsigned reverse10(unsigned code)
{
    unsigned level = 0;
    for (unsigned bit = 0; bit < 10; ++bit) {
        level |= ((code >> bit) & 1U) << (9 - bit);
    }
    return level;
}

// The level of a long double value of the sine or cosine, rounded to double
// first, then coded as the file specifies: trunc(x * 511 + 511.5) in double.
int reference_level(long double value)
{
    const auto x = static_cast<double>(value);
    return static_cast<int>(x * 511.0 + 511.5);
}

struct range_check {
    std::uint64_t groups = 0;
    std::vector<std::string> faults;  // the first few
};

// Reads groups [first, last) of the file and checks each against the tone;
// false if the file ends first.
bool check_range(std::ifstream& in, std::uint64_t first, std::uint64_t last, range_check& result)
{
    const long double pi = 3.14159265358979323846264338327950288L;
    const auto pi_double = static_cast<double>(pi);
    in.seekg(static_cast<std::streamoff>(5 * first));
    std::vector<unsigned char> chunk(5 * 65536);
    for (std::uint64_t group = first; group < last;) {
        const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), 5 * (last - group)));
        in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(wanted));
        if (static_cast<std::size_t>(in.gcount()) != wanted) {
            result.faults.push_back("file ends before group " + std::to_string(group));
            return false;
        }
        for (std::size_t at = 0; at < wanted; at += 5, ++group, ++result.groups) {
            std::uint64_t bits = 0;
            for (std::size_t k = 0; k < 5; ++k) {
                bits = bits << 8 | chunk[at + k];
            }
            const unsigned i1 = reverse10(bits >> 30 & 0x3FF);
            const unsigned q1 = reverse10(bits >> 20 & 0x3FF);
            const unsigned i2 = reverse10(bits >> 10 & 0x3FF);
            const unsigned q2 = reverse10(bits & 0x3FF);
            const long double angle = (static_cast<double>(2 * group) * pi_double) * 3.3e-05;
            const int i_level = reference_level(std::cos(angle));
            const int q_level = reference_level(std::sin(angle));
            if ((i1 != i2 || q1 != q2 || static_cast<int>(i1) != i_level || static_cast<int>(q1) != q_level) &&
                result.faults.size() < 10) {
                result.faults.push_back("group " + std::to_string(group) + ": found I " + std::to_string(i1) +
                                        "/" + std::to_string(i2) + ", Q " + std::to_string(q1) + "/" +
                                        std::to_string(q2) + "; expected I " + std::to_string(i_level) +
                                        ", Q " + std::to_string(q_level));
            }
        }
    }
    return true;
}

range_check check_groups(const fs::path& path, const std::vector<group_range>& ranges)
{
    std::ifstream in(path, std::ios::binary);
    range_check result;
    for (const group_range& range : ranges) {
        if (!check_range(in, range.first, range.last, result)) {
            break;
        }
    }
    return result;
}

// Every group decodes to two equal halves, and its levels are those of a
// long double cosine and sine at the group's own angle. The long double
// functions are slow, so the file is checked in slices on every core (and
// under an emulator, a share of its groups: checked_groups.h).
TEST_F(IqToneFile, EveryGroupIsTheToneAtItsOwnIndex)
{
    const std::size_t slices = std::max(2U, std::thread::hardware_concurrency());
    const auto work = checked_groups(group_count, TONE_REFERENCE_STRIDE, slices);
    std::uint64_t planned = 0;
    std::vector<std::future<range_check>> checks;
    for (const auto& ranges : work) {
        for (const group_range& range : ranges) {
            planned += range.last - range.first;
        }
        checks.push_back(std::async(std::launch::async, check_groups, file(), ranges));
    }
    std::uint64_t groups = 0;
    for (auto& check : checks) {
        const range_check result = check.get();
        groups += result.groups;
        for (const auto& fault : result.faults) {
            ADD_FAILURE() << fault;
        }
    }
    EXPECT_EQ(groups, planned);
    if (TONE_REFERENCE_STRIDE == 1) {
        EXPECT_EQ(groups, group_count);
    } else {
        std::printf("checked %llu of %zu groups (one run of %llu in %d)\n", static_cast<unsigned long long>(groups),
                    group_count, static_cast<unsigned long long>(checked_run_groups), TONE_REFERENCE_STRIDE);
    }
}

}  // namespace

}  // namespace qmt3642
