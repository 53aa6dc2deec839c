// The files that failure tests need and that only some systems can make,
// and the words a system's C library uses for a failure. Each maker returns
// false where the system has no such file, and the test then says so.
#pragma once

#include <filesystem>
#include <string>

namespace qmt3642 {

// A FIFO (named pipe) at `path`.
bool make_fifo(const std::filesystem::path& path);
// Opens and closes the FIFO at `path` for writing, without waiting: a
// reader still waiting to open it gets an empty stream, so a test's reader
// does not hang when the program it waits for never opened the FIFO.
void release_fifo_reader(const std::filesystem::path& path);

// A name at `path` for a device that fails every write: Linux's /dev/full
// ("No space left on device").
bool make_full_device_link(const std::filesystem::path& path);

// A regular file whose reads fail with an I/O error (Linux's /proc/self/mem
// read from its start), or an empty string where there is none.
std::string unreadable_regular_file();

// The reason this system's C library gives when std::fopen opens an
// existing directory to write ("w+b", as the generators open their file):
// "Is a directory" from glibc, "Permission denied" from Windows' C library.
std::string directory_write_failure(const std::filesystem::path& directory);

}  // namespace qmt3642
