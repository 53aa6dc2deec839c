#include "tests/support/platform_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qmt3642 {

bool make_fifo(const std::filesystem::path& path)
{
#if defined(_WIN32)
    static_cast<void>(path);
    return false;
#else
    return ::mkfifo(path.c_str(), 0600) == 0;
#endif
}

void release_fifo_reader(const std::filesystem::path& path)
{
#if defined(_WIN32)
    static_cast<void>(path);
#else
    if (const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) {
        ::close(fd);
    }
#endif
}

bool make_full_device_link(const std::filesystem::path& path)
{
#if defined(__linux__)
    std::filesystem::create_symlink("/dev/full", path);
    return true;
#else
    static_cast<void>(path);
    return false;
#endif
}

std::string unreadable_regular_file()
{
#if defined(__linux__)
    return "/proc/self/mem";
#else
    return {};
#endif
}

std::string directory_write_failure(const std::filesystem::path& directory)
{
    if (!std::filesystem::is_directory(directory)) {
        return "not a directory: " + directory.string();
    }
    errno = 0;
    std::FILE* file = std::fopen(directory.string().c_str(), "w+b");
    if (file != nullptr) {
        std::fclose(file);
        return "opened";
    }
    return std::strerror(errno);
}

}  // namespace qmt3642
