// The checker's file I/O: the files it reads, which it never changes, and
// the one plot it may be asked to write.
#pragma once

#include "byte_source.h"

#include <cstdio>
#include <string>

// A regular file read from the start, as often as asked.
class file_source final : public byte_source {
public:
    file_source() = default;
    file_source(const file_source&) = delete;
    file_source& operator=(const file_source&) = delete;
    ~file_source() override;

    // Opens `path` for reading. Only regular files are read: a directory, a
    // device or a pipe could not be read twice, or never ends. Returns an
    // empty string, or why the file cannot be read.
    std::string open(const std::string& path);

    std::size_t read(std::uint8_t* data, std::size_t size) override;
    bool rewind() override;
    int error() const override { return error_; }

private:
    std::FILE* file_ = nullptr;
    int error_ = 0;
};

// Writes `content` to `path` through a temporary file beside it, renamed
// over `path` only once it is complete. Returns an empty string, or why not.
std::string write_file_whole(const std::string& path, const std::string& content);
