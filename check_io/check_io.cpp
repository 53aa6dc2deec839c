#include "check_io.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#else
#include <signal.h>
#include <sys/select.h>
#include <unistd.h>
#endif

namespace {

volatile std::sig_atomic_t stop_signal = 0;
bool stopping_on_signals = false;
#ifndef _WIN32
sigset_t unblocked;  // the signal mask to wait with: the stopping signals let through
#endif

extern "C" void on_stop_signal(int)
{
    stop_signal = 1;
}

}  // namespace

void end_streams_on_signals()
{
#ifdef _WIN32
    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);
#else
    // The signals are blocked but while a read waits for its stream (with
    // pselect), so that none can come between a look at the flag and the
    // wait, and the wait ends when one comes.
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopping, &unblocked);
    sigdelset(&unblocked, SIGINT);
    sigdelset(&unblocked, SIGTERM);
#endif
    stopping_on_signals = true;
}

bool streams_stopped()
{
    return stop_signal != 0;
}

file_source::~file_source()
{
    if (owned_) {
        std::fclose(file_);
    }
}

std::string file_source::open(const std::string& path)
{
    if (path == standard_input_name) {
#ifdef _WIN32
        // Standard input is opened in text mode there, which would turn
        // bytes 0x0D 0x0A into one and stop at 0x1A.
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        file_ = stdin;
        return {};
    }
    std::error_code failure;
    const auto status = std::filesystem::status(path, failure);
    if (failure) {
        return failure.message();
    }
    if (std::filesystem::is_directory(status)) {
        return std::strerror(EISDIR);
    }
    errno = 0;
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) {
        return std::strerror(errno != 0 ? errno : EIO);
    }
    owned_ = true;
    if (std::filesystem::is_regular_file(status)) {
        size_ = std::filesystem::file_size(path, failure);
        if (failure) {
            size_.reset();
        }
    }
    return {};
}

std::uint64_t file_source::skip(std::uint64_t count)
{
#if defined(_WIN32)
    using offset = __int64;
    const auto tell = [](std::FILE* file) { return _ftelli64(file); };
    const auto seek = [](std::FILE* file, offset to) { return _fseeki64(file, to, SEEK_SET); };
#else
    using offset = off_t;
    const auto tell = [](std::FILE* file) { return ftello(file); };
    const auto seek = [](std::FILE* file, offset to) { return fseeko(file, to, SEEK_SET); };
#endif
    if (!size_ || file_ == nullptr || *size_ > static_cast<std::uint64_t>(std::numeric_limits<offset>::max())) {
        return 0;
    }
    const offset here = tell(file_);
    if (here < 0 || static_cast<std::uint64_t>(here) > *size_) {
        return 0;
    }
    const std::uint64_t moved = std::min(count, *size_ - static_cast<std::uint64_t>(here));
    return seek(file_, static_cast<offset>(static_cast<std::uint64_t>(here) + moved)) == 0 ? moved : 0;
}

std::size_t file_source::read(std::uint8_t* data, std::size_t size)
{
    if (error_ != 0 || file_ == nullptr) {
        return 0;
    }
#ifndef _WIN32
    if (stopping_on_signals) {
        return read_until_stopped(data, size);
    }
#endif
    errno = 0;
    const std::size_t got = std::fread(data, 1, size, file_);
    if (got == 0 && std::ferror(file_) != 0) {
        error_ = errno != 0 ? errno : EIO;
    }
    return got;
}

#ifndef _WIN32
std::size_t file_source::read_until_stopped(std::uint8_t* data, std::size_t size)
{
    // Straight from the descriptor, without the C library's buffer, which
    // would wait on for a whole block.
    const int descriptor = fileno(file_);
    for (;;) {
        if (stop_signal != 0) {
            return 0;
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(descriptor, &readable);
        if (pselect(descriptor + 1, &readable, nullptr, nullptr, nullptr, &unblocked) < 0) {
            if (errno == EINTR) {
                continue;  // a signal: the flag says whether it stops
            }
            error_ = errno;
            return 0;
        }
        const ssize_t got = ::read(descriptor, data, size);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR && errno != EAGAIN) {
            error_ = errno;
            return 0;
        }
    }
}
#endif

namespace {

// Makes a new file to write, never opening one that exists. fopen's "x"
// (C11) would say so, but the C library of mingw-w64 ignores the "x" and
// replaces the file; the system's own exclusive create holds everywhere.
std::FILE* create_new_file(const std::string& path)
{
#if defined(_WIN32)
    const int fd = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    std::FILE* file = fd < 0 ? nullptr : ::_fdopen(fd, "wb");
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
#endif
    if (fd >= 0 && file == nullptr) {
        const int error = errno;
#if defined(_WIN32)
        ::_close(fd);
#else
        ::close(fd);
#endif
        std::remove(path.c_str());
        errno = error;
    }
    return file;
}

}  // namespace

std::string write_file_whole(const std::string& path, const std::string& content)
{
    const std::string temporary = path + ".partial";
    errno = 0;
    // Never over a file of that name, which may be somebody's.
    std::FILE* file = create_new_file(temporary);
    if (file == nullptr) {
        return temporary + ": " + std::strerror(errno != 0 ? errno : EIO);
    }
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    const int write_error = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        const int error = !written ? write_error : errno;
        std::remove(temporary.c_str());
        return std::strerror(error != 0 ? error : EIO);
    }
    std::error_code failure;
    std::filesystem::rename(temporary, path, failure);
    if (failure) {
        std::remove(temporary.c_str());
        return failure.message();
    }
    return {};
}
