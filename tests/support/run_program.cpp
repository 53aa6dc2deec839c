#include "tests/support/run_program.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace qmt3642 {

namespace {

namespace fs = std::filesystem;

// The command that starts a built program before its own name: none
// natively; in a cross build, the emulator that runs the tests
// (CMAKE_CROSSCOMPILING_EMULATOR, qemu-user), set by the build.
#if defined(PROGRAM_LAUNCHER)
const std::vector<std::string> launcher = {PROGRAM_LAUNCHER};
#else
const std::vector<std::string> launcher;
#endif

std::string read_text(const fs::path& file)
{
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

#if defined(_WIN32)

// One argument quoted so that the C runtime's command-line parser gives it
// back unchanged: backslashes count only before a quote.
std::wstring quoted(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L'"';
}

HANDLE inheritable_file(const fs::path& path, DWORD access, DWORD creation)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, creation,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

int run(const std::vector<std::string>& command, const fs::path& directory, const fs::path& in_path,
        const fs::path& out_path, const fs::path& err_path, const std::function<void(int)>& meanwhile)
{
    std::wstring line;
    for (const auto& word : command) {
        line += (line.empty() ? L"" : L" ") + quoted(fs::path(word).wstring());
    }
    const HANDLE in = inheritable_file(in_path.empty() ? fs::path(L"NUL") : in_path, GENERIC_READ, OPEN_EXISTING);
    const HANDLE out = inheritable_file(out_path, GENERIC_WRITE, CREATE_ALWAYS);
    const HANDLE err = inheritable_file(err_path, GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const bool started = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
                         ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                          directory.c_str(), &startup, &process) != 0;
    for (const HANDLE handle : {in, out, err}) {
        if (handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle);
        }
    }
    if (!started) {
        throw std::runtime_error("cannot start " + command.front());
    }
    if (meanwhile) {
        meanwhile(static_cast<int>(process.dwProcessId));
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // A crash ends the process with an exception code (0xC0000005 and the like).
    return code >= 0x80000000U ? -1 : static_cast<int>(code);
}

#else

int run(const std::vector<std::string>& command, const fs::path& directory, const fs::path& in_path,
        const fs::path& out_path, const fs::path& err_path, const std::function<void(int)>& meanwhile)
{
    std::vector<char*> argv;
    for (const auto& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        const int in = ::open(in_path.empty() ? "/dev/null" : in_path.c_str(), O_RDONLY);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
            ::chdir(directory.c_str()) != 0) {
            ::_exit(127);
        }
        // The launcher is a command name, found on PATH.
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (meanwhile) {
        meanwhile(static_cast<int>(pid));
    }
    int wait_status = 0;
    while (::waitpid(pid, &wait_status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("waitpid failed");
        }
    }
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
}

#endif

}  // namespace

std::string read_file(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

scratch_directory::scratch_directory()
{
    // create_directory makes the name only if nobody has it, so two tests
    // running at once never share one.
    std::random_device entropy;
    const fs::path temporary = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = temporary / ("test_files." + std::to_string(entropy()));
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a scratch directory");
}

scratch_directory::~scratch_directory()
{
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

program_result run_program(const fs::path& directory, const std::string& program,
                           const std::vector<std::string>& arguments, const fs::path& input,
                           const std::function<void(int)>& meanwhile)
{
    // The captured output goes to files beside the working directory, not in
    // it, so that the program sees only what the test put there.
    const scratch_directory capture;
    const auto out_path = capture / "stdout";
    const auto err_path = capture / "stderr";

    std::vector<std::string> command = launcher;
    command.push_back(program);
    command.insert(command.end(), arguments.begin(), arguments.end());

    program_result result;
    result.status = run(command, directory, input, out_path, err_path, meanwhile);
    result.out = read_text(out_path);
    result.err = read_text(err_path);
    return result;
}

program_result run_program_failing_output(const fs::path& directory, const std::string& program,
                                          const std::vector<std::string>& arguments, failing_output output)
{
    program_result result;
#if defined(_WIN32)
    static_cast<void>(directory);
    static_cast<void>(program);
    static_cast<void>(arguments);
    static_cast<void>(output);
#else
    const scratch_directory capture;
    const auto err_path = capture / "stderr";
    std::vector<std::string> command = launcher;
    command.push_back(program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (const auto& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    int ends[2] = {-1, -1};
    if (output == failing_output::closed_pipe) {
        if (::pipe(ends) != 0) {
            throw std::runtime_error("pipe failed");
        }
        ::close(ends[0]);  // no reader from the start: the first write fails
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = output == failing_output::full_device ? ::open("/dev/full", O_WRONLY) : ends[1];
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (output == failing_output::closed_pipe) {
            ::signal(SIGPIPE, SIG_IGN);  // kept across exec
        }
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
            ::chdir(directory.c_str()) != 0) {
            ::_exit(127);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (output == failing_output::closed_pipe) {
        ::close(ends[1]);
    }
    int wait_status = 0;
    while (::waitpid(pid, &wait_status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("waitpid failed");
        }
    }
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    result.err = read_text(err_path);
#endif
    return result;
}

bool programs_run_natively()
{
    return launcher.empty();
}

program_result run_program_set_up(const fs::path& directory, const std::string& program,
                                  const std::vector<std::string>& arguments, const program_setup& setup,
                                  const std::function<void(int)>& meanwhile)
{
    program_result result;
#if defined(_WIN32)
    static_cast<void>(directory);
    static_cast<void>(program);
    static_cast<void>(arguments);
    static_cast<void>(setup);
    static_cast<void>(meanwhile);
#else
    std::vector<std::string> command = launcher;
    command.push_back(program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (const auto& word : command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        const fs::path* paths[] = {&setup.input, &setup.output, &setup.error};
        for (int descriptor = 0; descriptor < 3; ++descriptor) {
            const fs::path& path = *paths[descriptor];
            if (path.empty()) {
                ::close(descriptor);
                continue;
            }
            const int flags = descriptor == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
            const int opened = ::open(path.c_str(), flags, 0644);
            if (opened < 0 || (opened != descriptor && (::dup2(opened, descriptor) < 0 || ::close(opened) != 0))) {
                ::_exit(127);
            }
        }
        for (const int signal_number : setup.ignored_signals) {
            ::signal(signal_number, SIG_IGN);  // kept across exec
        }
        if (::chdir(directory.c_str()) != 0) {
            ::_exit(127);
        }
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (meanwhile) {
        meanwhile(static_cast<int>(pid));
    }
    int wait_status = 0;
    while (::waitpid(pid, &wait_status, 0) < 0) {
        if (errno != EINTR) {
            throw std::runtime_error("waitpid failed");
        }
    }
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
#endif
    return result;
}

}  // namespace qmt3642
