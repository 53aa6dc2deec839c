// The checker's file I/O, bytes in and out: the streams it reads (files,
// pipes, standard input), which it never changes, standard output, and
// files written whole. What is made of the bytes is the run's (run/).
#pragma once

#include "check/core/byte_source.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace qmt3642 {

// The name that stands for standard input, as for cat, cmp and sha256sum.
inline constexpr const char* standard_input_name = "-";

// Opens on the null device each of descriptors 0, 1 and 2 that is closed,
// so that none of the program's own files takes its place: standard input
// for writing and the others for reading, so that using one still fails
// (EBADF) as it would closed. Returns 0, or the system's error number.
// (On Windows it does nothing.)
int keep_standard_descriptors();

// From now on SIGINT, SIGTERM and SIGHUP (on Windows SIGINT, SIGTERM and
// Ctrl+Break) end the stream being read, as if it ended there, rather than
// the program, so that a soak test stopped by hand gets its report; one
// ignored when the program started stays ignored. The same again within a
// second of the first is let go; one after that ends the program at once,
// as the signal would have. SIGQUIT keeps its usual effect. On POSIX a
// read or an open that waits (a FIFO with no writer) returns at once; on
// Windows, at the next block.
void end_streams_on_signals();
// Whether such a signal came.
bool streams_stopped();

// For a client of the library that keeps its own signal handlers (the
// Python module keeps Python's): a file_source on the thread that set the
// watch asks it, between blocks, whether to go on, and tries again a read
// or an open that a signal interrupted (EINTR) when the watch says so.
// Without one, such a read fails as it did. (The program's own stopping
// signals, end_streams_on_signals, are handled as before.)
class read_watch {
public:
    // `interrupted`: a signal has just interrupted a read or an open.
    // False ends the stream there, as if it ended.
    virtual bool go_on(bool interrupted) = 0;

protected:
    ~read_watch() = default;
};
// Sets the calling thread's watch (nullptr: none); returns the one before.
read_watch* watch_reads(read_watch* watch);

// A file, a pipe or standard input, read once from its start.
class file_source final : public byte_source {
public:
    file_source() = default;
    file_source(const file_source&) = delete;
    file_source& operator=(const file_source&) = delete;
    ~file_source() override;

    // Opens `path` for reading; "-" is standard input. A directory is
    // refused; anything else that reads (a file, a FIFO, a device) is read
    // to its end. Returns an empty string, or why it cannot be read.
    std::string open(const std::string& path);

    std::size_t read(std::uint8_t* data, std::size_t size) override;
    // As read(), but waits at most `timeout` for bytes: nothing when none
    // came by then. (On Windows it waits as read() does.)
    std::optional<std::size_t> read_within(std::uint8_t* data, std::size_t size, std::chrono::milliseconds timeout);
    int error() const override { return error_; }
    // True when a stopping signal ended the stream (or its opening).
    bool stopped() const override { return stopped_; }

    // A regular file's length, or nothing (a pipe, a device, standard input).
    std::optional<std::uint64_t> size() const { return size_; }
    // Moves up to `count` bytes on without reading them, in a regular file,
    // never past its end; returns how many (0 where it cannot: then they
    // are to be read).
    std::uint64_t skip(std::uint64_t count);

private:
    std::size_t read_watched(std::uint8_t* data, std::size_t size);
    std::optional<std::size_t> read_until_stopped(std::uint8_t* data, std::size_t size, int timeout_ms);

    std::FILE* file_ = nullptr;
    bool owned_ = false;
    int error_ = 0;
    bool stopped_ = false;
    bool full_block_ = false;  // the last read filled its block
    std::optional<std::uint64_t> size_;
};

// Writes `text` to standard output at once and whole: a stopping signal
// that comes meanwhile does not cut it short. Returns 0, or the system's
// error number (a full disk, a pipe whose reader has gone).
int write_output(const std::string& text);

// Writes `content` to `path` through a temporary file beside it, renamed
// over `path` only once it is complete. Returns an empty string, or why not.
std::string write_file_whole(const std::string& path, const std::string& content);

// The same for a file written in pieces: they go to the temporary file,
// which takes the name `path` at commit() only; a file never committed
// (abandoned, or a write failed) is removed, and `path` is left as it was.
class file_written_whole {
public:
    explicit file_written_whole(const std::string& path);
    ~file_written_whole();
    file_written_whole(const file_written_whole&) = delete;
    file_written_whole& operator=(const file_written_whole&) = delete;

    // Why the file cannot be written, or empty.
    const std::string& error() const { return error_; }
    void write(const void* data, std::size_t size);
    // Renames the temporary file over `path`; an empty string, or why not.
    std::string commit();

private:
    void abandon();

    std::string path_, temporary_, error_;
    std::FILE* file_ = nullptr;
};

}  // namespace qmt3642
