// The checker's file I/O: the streams it reads (files, pipes, standard
// input), which it never changes, and the one plot it may be asked to write.
#pragma once

#include "byte_source.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

// The name that stands for standard input, as for cat, cmp and sha256sum.
inline constexpr const char* standard_input_name = "-";

// From now on SIGINT and SIGTERM end the stream being read, as if it ended
// there, rather than the program, so that a soak test stopped by hand gets
// its report. (On POSIX a read that waits returns at once; elsewhere, at
// the next block.)
void end_streams_on_signals();
// Whether such a signal came.
bool streams_stopped();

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
    int error() const override { return error_; }

    // A regular file's length, or nothing (a pipe, a device, standard input).
    std::optional<std::uint64_t> size() const { return size_; }
    // Moves up to `count` bytes on without reading them, in a regular file,
    // never past its end; returns how many (0 where it cannot: then they
    // are to be read).
    std::uint64_t skip(std::uint64_t count);

private:
    std::size_t read_until_stopped(std::uint8_t* data, std::size_t size);

    std::FILE* file_ = nullptr;
    bool owned_ = false;
    int error_ = 0;
    std::optional<std::uint64_t> size_;
};

// Writes `content` to `path` through a temporary file beside it, renamed
// over `path` only once it is complete. Returns an empty string, or why not.
std::string write_file_whole(const std::string& path, const std::string& content);
