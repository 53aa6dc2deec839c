#include "check_io/check_io.h"

#include "check/core/display_text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <random>
#include <system_error>
#include <vector>

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#else
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qmt3642 {

namespace {

volatile std::sig_atomic_t stop_signal = 0;
bool stopping_on_signals = false;

// A stopping signal repeated within this long of the first is the same
// request again (coreutils' timeout signals the command, then its process
// group; a user presses Ctrl+C twice): the run still ends with its report.
// One that comes later ends the run at once, so that a report whose write
// blocks can still be ended.
constexpr long repeat_window_ms = 1000;

#ifdef _WIN32
// There the handler runs on a thread of its own, which may read the clock.
long long milliseconds_now()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}
#else
// clock_gettime is safe in a signal handler (POSIX lists it so).
long long milliseconds_now()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}
#endif

// When the first stopping signal came. Written and read by the handler
// alone, which the other stopping signals do not interrupt (its mask).
long long first_stop_ms = 0;

#ifndef _WIN32
// The signal handler writes a byte here, so that a wait for the stream
// (poll on both) ends when a signal comes, even one that came just before
// the wait began.
int wake_pipe[2] = {-1, -1};
#endif
thread_local read_watch* reads_watched = nullptr;

extern "C" void on_stop_signal(int signal_number)
{
    const int saved = errno;
    const long long now = milliseconds_now();
    if (stop_signal == 0) {
        first_stop_ms = now;
        stop_signal = 1;
#ifndef _WIN32
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(wake_pipe[1], &byte, 1);
#endif
    } else if (now - first_stop_ms >= repeat_window_ms) {
        // A later one: ended at once, as the signal would have. (Blocked
        // while its handler runs, it comes as the handler returns.)
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);
        errno = saved;
        return;
    }
#ifdef _WIN32
    // The C library there resets a handler before calling it.
    std::signal(signal_number, on_stop_signal);
#endif
    errno = saved;
}

#ifndef _WIN32
// The signals that end the stream being read: SIGHUP too, as a terminal
// that goes away should still leave the report where standard output goes.
// SIGQUIT is left alone: it ends the run at once.
constexpr int stopping_signals[] = {SIGINT, SIGTERM, SIGHUP};
#endif

}  // namespace

int keep_standard_descriptors()
{
#ifndef _WIN32
    // As gnulib's stdopen: a closed one is opened on the null device the
    // wrong way round (standard input for writing, output and error for
    // reading), so that it still fails as a closed one would, and no
    // descriptor opened later takes its place.
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF) {
            continue;
        }
        const int opened = ::open("/dev/null", descriptor == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (opened < 0) {
            return errno;
        }
        // The lowest free descriptor is this one, as the lower ones are open.
        if (opened != descriptor) {
            const int error = ::dup2(opened, descriptor) < 0 ? errno : 0;
            ::close(opened);
            if (error != 0) {
                return error;
            }
        }
    }
#endif
    return 0;
}

void end_streams_on_signals()
{
#ifdef _WIN32
    // A signal ignored when the program started stays ignored.
    const auto handle = [](int signal_number) {
        if (std::signal(signal_number, on_stop_signal) == SIG_IGN) {
            std::signal(signal_number, SIG_IGN);
        }
    };
    handle(SIGINT);
    handle(SIGTERM);
#ifdef SIGBREAK
    handle(SIGBREAK);
#endif
#else
    if (::pipe(wake_pipe) != 0) {
        return;  // signals keep their usual effect
    }
    for (const int end : wake_pipe) {
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
    }
    // Without SA_RESTART: a blocking open() of a FIFO returns with EINTR.
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : stopping_signals) {
        sigaddset(&action.sa_mask, signal_number);
    }
    action.sa_flags = 0;
    for (const int signal_number : stopping_signals) {
        // A signal ignored when the program started (nohup) stays ignored.
        struct sigaction before {};
        if (sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) {
            continue;
        }
        sigaction(signal_number, &action, nullptr);
    }
#endif
    stopping_on_signals = true;
}

bool streams_stopped()
{
    return stop_signal != 0;
}

read_watch* watch_reads(read_watch* watch)
{
    read_watch* const before = reads_watched;
    reads_watched = watch;
    return before;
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
#ifndef _WIN32
    if (stopping_on_signals) {
        // A FIFO's open waits for a writer; a stopping signal ends the wait.
        int descriptor = -1;
        while (stop_signal == 0 && (descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
        }
        if (descriptor < 0 && stop_signal != 0) {
            stopped_ = true;
            return {};
        }
        if (descriptor < 0) {
            return std::strerror(errno);
        }
        file_ = ::fdopen(descriptor, "rb");
        if (file_ == nullptr) {
            const int error = errno;
            ::close(descriptor);
            return std::strerror(error);
        }
    }
#endif
    while (file_ == nullptr) {
        errno = 0;
        file_ = std::fopen(path.c_str(), "rb");
        if (file_ != nullptr) {
            break;
        }
        if (errno == EINTR && reads_watched != nullptr) {
            // A FIFO's open waiting for a writer, interrupted by a signal.
            if (!reads_watched->go_on(true)) {
                stopped_ = true;
                return {};
            }
            continue;
        }
        return std::strerror(errno != 0 ? errno : EIO);
    }
    owned_ = true;
    // A regular file's length is known: it can be skipped through.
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
#ifndef _WIN32
    if (stopping_on_signals) {
        // The reads go to the descriptor, past the C library's buffer: so
        // does the seek (fseeko could fill that buffer, moving the
        // descriptor on).
        const int descriptor = ::fileno(file_);
        const off_t at = ::lseek(descriptor, 0, SEEK_CUR);
        if (at < 0 || static_cast<std::uint64_t>(at) > *size_) {
            return 0;
        }
        const std::uint64_t step = std::min(count, *size_ - static_cast<std::uint64_t>(at));
        return ::lseek(descriptor, static_cast<off_t>(static_cast<std::uint64_t>(at) + step), SEEK_SET) < 0 ? 0 : step;
    }
#endif
    const offset here = tell(file_);
    if (here < 0 || static_cast<std::uint64_t>(here) > *size_) {
        return 0;
    }
    const std::uint64_t moved = std::min(count, *size_ - static_cast<std::uint64_t>(here));
    return seek(file_, static_cast<offset>(static_cast<std::uint64_t>(here) + moved)) == 0 ? moved : 0;
}

std::size_t file_source::read(std::uint8_t* data, std::size_t size)
{
    return read_within(data, size, std::chrono::milliseconds(-1)).value_or(0);
}

std::optional<std::size_t> file_source::read_within(std::uint8_t* data, std::size_t size,
                                                    std::chrono::milliseconds timeout)
{
    if (error_ != 0 || file_ == nullptr || stopped_) {
        return 0;
    }
    if (stop_signal != 0) {
        stopped_ = true;
        return 0;
    }
#ifdef _WIN32
    static_cast<void>(timeout);  // a read there waits as long as it takes
#else
    if (stopping_on_signals) {
        const auto longest = std::chrono::milliseconds(INT_MAX);
        const int wait = timeout.count() < 0 ? -1 : static_cast<int>(std::min(timeout, longest).count());
        return read_until_stopped(data, size, wait);
    }
#endif
    return read_watched(data, size);
}

std::size_t file_source::read_watched(std::uint8_t* data, std::size_t size)
{
    bool interrupted = false;
    for (;;) {
        if (reads_watched != nullptr && !reads_watched->go_on(interrupted)) {
            stopped_ = true;
            return 0;
        }
        errno = 0;
        const std::size_t got = std::fread(data, 1, size, file_);
        if (std::ferror(file_) != 0 && errno == EINTR && reads_watched != nullptr) {
            // Bytes read before the signal are kept; the stream reads on.
            std::clearerr(file_);
            interrupted = true;
            if (got == 0) {
                continue;
            }
        }
        if (got == 0 && std::ferror(file_) != 0) {
            error_ = errno != 0 ? errno : EIO;
        }
        return got;
    }
}

#ifndef _WIN32
std::optional<std::size_t> file_source::read_until_stopped(std::uint8_t* data, std::size_t size, int timeout_ms)
{
    // Straight from the descriptor, without the C library's buffer, which
    // would wait on for a whole block.
    const int descriptor = fileno(file_);
    for (;;) {
        if (stop_signal != 0) {
            stopped_ = true;
            return 0;
        }
        // The wait: for bytes, for the wake pipe, for the timeout. After a
        // full block, more bytes are most likely there already, and a
        // stream at full speed saves a call a block; should the read wait
        // after all, a signal ends it (EINTR).
        if (timeout_ms >= 0 || !full_block_) {
            pollfd waits[2] = {{descriptor, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
            const int ready = ::poll(waits, 2, timeout_ms);
            if (ready < 0) {
                if (errno == EINTR) {
                    continue;  // a signal: the flag says whether it stops
                }
                error_ = errno;
                return 0;
            }
            if (ready == 0) {
                return std::nullopt;
            }
            if (waits[0].revents == 0) {
                continue;  // the wake pipe: the flag is set
            }
        }
        const ssize_t got = ::read(descriptor, data, size);
        if (got >= 0) {
            full_block_ = static_cast<std::size_t>(got) == size;
            return static_cast<std::size_t>(got);
        }
        full_block_ = false;
        if (errno != EINTR && errno != EAGAIN) {
            error_ = errno;
            return 0;
        }
    }
}
#endif

int write_output(const std::string& text)
{
#ifdef _WIN32
    // Through the C library, whose text mode gives the system's line ends.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        return errno != 0 ? errno : EIO;
    }
    return 0;
#else
    // Straight to the descriptor: the stopping signals do not restart an
    // interrupted call (so that a wait ends), and a write they interrupt
    // goes on here.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (wrote < 0 && errno != EINTR) {
            return errno;
        }
        done += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
    }
    return 0;
#endif
}

namespace {

// Makes a new file to write, never opening one that exists. fopen's "x"
// (C11) would say so, but the C library of mingw-w64 ignores the "x" and
// replaces the file; the system's own exclusive create holds everywhere.
// On POSIX it gets `mode` less the umask, or with `exact` `mode` itself,
// set before a byte is written.
std::FILE* create_new_file(const std::string& path, unsigned mode, bool exact)
{
#if defined(_WIN32)
    (void)mode;
    (void)exact;
    const int fd = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    std::FILE* file = fd < 0 ? nullptr : ::_fdopen(fd, "wb");
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd >= 0 && exact) {
        // Should it not take (a file system without modes), the file keeps
        // the mode it was made with, which the umask only narrowed.
        static_cast<void>(::fchmod(fd, static_cast<mode_t>(mode)));
    }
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

// The permission bits of the regular file at `path`, which a file renamed
// over it is to keep; nothing where there is none (then a new file gets
// 0666 less the umask, as any program's new file does). A symbolic link
// is itself what the rename replaces, so its target's mode is not taken.
std::optional<unsigned> mode_to_keep(const std::string& path)
{
    std::error_code failure;
    const auto status = std::filesystem::symlink_status(path, failure);
    if (failure || !std::filesystem::is_regular_file(status)) {
        return std::nullopt;
    }
    // std::filesystem::perms has POSIX's values; the set-ID and sticky
    // bits are not carried to a file this program made.
    return static_cast<unsigned>(status.permissions() & std::filesystem::perms::all);
}

// "PATH.XXXXXX.partial", six letters or digits drawn afresh each time.
std::string temporary_name(const std::string& path, std::mt19937_64& random)
{
    constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = path + ".";
    for (int k = 0; k < 6; ++k) {
        name += letters[static_cast<std::size_t>(random() % letters.size())];
    }
    return name + ".partial";
}

// Tries at names of temporary files before a folder is taken as full of
// them (by another program's design, never by chance).
constexpr int temporary_tries = 100;

}  // namespace

std::string write_file_whole(const std::string& path, const std::string& content)
{
    file_written_whole file(path);
    file.write(content.data(), content.size());
    return file.commit();
}

file_written_whole::file_written_whole(const std::string& path) : path_(path)
{
    // A name of its own for each run, beside the file so that the rename
    // stays within one file system: one left by a run that was killed
    // neither blocks this one nor is touched by it.
    std::random_device device;
    std::seed_seq seed{device(), device(),
                       static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()),
                       static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count())};
    std::mt19937_64 random(seed);
    const std::optional<unsigned> kept = mode_to_keep(path);
    std::string temporary;
    std::FILE* file = nullptr;
    errno = 0;
    for (int attempt = 0; attempt < temporary_tries && file == nullptr; ++attempt) {
        temporary = temporary_name(path, random);
        // Never over a file of that name, which may be somebody's.
        file = create_new_file(temporary, kept.value_or(0666), kept.has_value());
        if (file == nullptr && errno != EEXIST) {
            break;
        }
    }
    if (file == nullptr) {
        error_ = display_name(temporary) + ": " + std::strerror(errno != 0 ? errno : EIO);
        return;
    }
    temporary_ = temporary;
    file_ = file;
}

file_written_whole::~file_written_whole()
{
    abandon();
}

void file_written_whole::abandon()
{
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
        std::remove(temporary_.c_str());
    }
}

void file_written_whole::write(const void* data, std::size_t size)
{
    if (file_ == nullptr || size == 0) {
        return;
    }
    errno = 0;
    if (std::fwrite(data, 1, size, file_) != size) {
        const int error = errno;
        abandon();
        error_ = std::strerror(error != 0 ? error : EIO);
    }
}

std::string file_written_whole::commit()
{
    if (file_ == nullptr) {
        return error_;
    }
    errno = 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed) {
        const int error = errno;
        std::remove(temporary_.c_str());
        error_ = std::strerror(error != 0 ? error : EIO);
        return error_;
    }
    std::error_code failure;
    std::filesystem::rename(temporary_, path_, failure);
    if (failure) {
        std::remove(temporary_.c_str());
        error_ = failure.message();
    }
    return error_;
}

}  // namespace qmt3642
