// Runs a built program as a user would: in a directory of its own, with
// its standard output and standard error captured. In a cross build whose
// tests run under an emulator, the program is started through it too.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qmt3642 {

struct program_result {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;  // as text: the platform's line ends read as "\n"
    std::string err;
};

// The whole content of a file, byte for byte; empty when it cannot be read.
std::string read_file(const std::filesystem::path& file);

// Standard input is `input`, a file or a FIFO; when none is given, the
// system's null device (/dev/null, NUL on Windows). `meanwhile`, if given,
// runs while the program does, with its process id: to feed a FIFO, or to
// send it a signal.
program_result run_program(const std::filesystem::path& directory, const std::string& program,
                           const std::vector<std::string>& arguments = {},
                           const std::filesystem::path& input = {},
                           const std::function<void(int)>& meanwhile = {});

// Where a program's standard output goes when a test wants its writes to fail.
enum class failing_output { full_device, closed_pipe };
// Runs `program` with its standard output at Linux's /dev/full
// (full_device), or a pipe whose reader has gone with SIGPIPE ignored
// (closed_pipe: each write fails with EPIPE); its standard error is
// captured in `err`, its standard output in nothing. POSIX only: elsewhere
// the status is -1.
program_result run_program_failing_output(const std::filesystem::path& directory, const std::string& program,
                                          const std::vector<std::string>& arguments, failing_output output);

// Whether a program runs as itself, not through a processor's emulator
// (which has descriptors of its own that a closed one's number may take).
bool programs_run_natively();

// How run_program_set_up starts a program: each of its standard input,
// output and error a file (output and error created or emptied unless they
// are FIFOs), or closed when the path is empty; and the signals it starts
// with ignored, as nohup ignores SIGHUP.
struct program_setup {
    std::filesystem::path input = "/dev/null";
    std::filesystem::path output;
    std::filesystem::path error;
    std::vector<int> ignored_signals;
};
// Runs `program` so, with `meanwhile` as for run_program; its status only
// (out and err are left empty: they are where `setup` put them). POSIX
// only: elsewhere the status is -1.
program_result run_program_set_up(const std::filesystem::path& directory, const std::string& program,
                                  const std::vector<std::string>& arguments, const program_setup& setup,
                                  const std::function<void(int)>& meanwhile = {});

// A fresh empty directory, removed with its contents when the object goes.
class scratch_directory {
public:
    scratch_directory();
    scratch_directory(const scratch_directory&) = delete;
    scratch_directory& operator=(const scratch_directory&) = delete;
    ~scratch_directory();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace qmt3642
