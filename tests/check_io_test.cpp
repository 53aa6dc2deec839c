// The checker's one write, the plot: made under a temporary name of its
// own beside the file and renamed over it when complete, never over a file
// that already has the name, which may be somebody's; a replaced file's
// mode is kept.
#include "check_io/check_io.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace qmt3642 {

namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> names_in(const scratch_directory& dir)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST(WriteFileWhole, WritesOrReplacesTheFileAndLeavesNoTemporary)
{
    const scratch_directory dir;
    for (const bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "over an existing file" : "a new file");
        if (exists) {
            write_text(dir / "plot.svg", "an older plot, longer than the new one");
        }
        EXPECT_EQ(write_file_whole((dir / "plot.svg").string(), "<svg/>\n"), "");
        EXPECT_EQ(read_file(dir / "plot.svg"), "<svg/>\n");
        EXPECT_FALSE(fs::exists(dir / "plot.svg.partial"));
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"plot.svg"});
    }
}

// A temporary file left by a run that was killed, under the name older
// runs used or under one of this run's pattern, neither blocks the write
// nor is touched by it.
TEST(WriteFileWhole, LeftoverTemporariesNeitherBlockNorAreTouched)
{
    const scratch_directory dir;
    write_text(dir / "plot.svg.partial", "somebody's file");
    write_text(dir / "plot.svg.AAAAAA.partial", "a killed run's file");
    EXPECT_EQ(write_file_whole((dir / "plot.svg").string(), "<svg/>\n"), "");
    EXPECT_EQ(read_file(dir / "plot.svg.partial"), "somebody's file");
    EXPECT_EQ(read_file(dir / "plot.svg.AAAAAA.partial"), "a killed run's file");
    EXPECT_EQ(read_file(dir / "plot.svg"), "<svg/>\n");
    EXPECT_EQ(names_in(dir).size(), 3U);
}

// Why the file could not be made names the path as reports write names.
TEST(WriteFileWhole, FailureNamesThePathEscaped)
{
    const scratch_directory dir;
    const std::string failure = write_file_whole((dir / "no\x1b[2Jsuch" / "p.svg").string(), "<svg/>\n");
    ASSERT_NE(failure, "");
    EXPECT_NE(failure.find("\\x1B[2Jsuch"), std::string::npos) << failure;
    EXPECT_EQ(failure.find('\x1b'), std::string::npos) << failure;
}

#ifndef _WIN32
// A replaced file keeps its mode whatever the umask; a new one gets 0666
// less the umask, as any program's new file does (not mkstemp's 0600).
TEST(WriteFileWhole, ReplacedFileKeepsItsModeNewFileGetsTheUsualOne)
{
    struct case_ {
        int existing;  // -1: no file there
        mode_t umask;
        int mode;
    };
    for (const case_& c : std::vector<case_>{
             {0600, 022, 0600}, {0644, 077, 0644}, {0640, 0, 0640}, {0444, 022, 0444}, {0755, 022, 0755},
             {-1, 022, 0644}, {-1, 027, 0640}, {-1, 0, 0666}}) {
        SCOPED_TRACE(std::to_string(c.existing) + " " + std::to_string(c.umask));
        const scratch_directory dir;
        const fs::path plot = dir / "plot.svg";
        if (c.existing >= 0) {
            write_text(plot, "older");
            ASSERT_EQ(::chmod(plot.c_str(), static_cast<mode_t>(c.existing)), 0);
        }
        const mode_t before = ::umask(c.umask);
        const std::string failure = write_file_whole(plot.string(), "<svg/>\n");
        ::umask(before);
        ASSERT_EQ(failure, "");
        struct stat written {};
        ASSERT_EQ(::stat(plot.c_str(), &written), 0);
        EXPECT_EQ(written.st_mode & 07777, static_cast<mode_t>(c.mode));
        EXPECT_EQ(read_file(plot), "<svg/>\n");
    }
}
#endif

}  // namespace

}  // namespace qmt3642
