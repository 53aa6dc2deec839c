#include "common/test_file.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <system_error>

namespace qmt3642 {

namespace test_file {
namespace {

void report(const char* what, int error)
{
    std::printf("%s %s: %s\n", file_name, what, std::strerror(error));
    std::fflush(stdout);
}

}  // namespace

void announce(const char* banner)
{
    std::fputs(banner, stdout);
    std::fflush(stdout);
}

output_stream::~output_stream()
{
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool output_stream::open()
{
    // A FIFO is opened for writing only: opened for reading too, the
    // program would hold a read end of its own, and never see its reader
    // go. A reader that stops is then a failed write, not a signal.
    std::error_code ignored;
    const bool fifo = std::filesystem::is_fifo(file_name, ignored);
#ifdef SIGPIPE
    if (fifo) {
        std::signal(SIGPIPE, SIG_IGN);
    }
#endif
    errno = 0;
    file_ = std::fopen(file_name, fifo ? fifo_open_mode : open_mode);
    if (file_ == nullptr) {
        report("was not opened", errno != 0 ? errno : EIO);
        return false;
    }
    // This object is the stream's buffer; the library's own would only copy
    // every byte a second time.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    return true;
}

void output_stream::write_through(const std::uint8_t* bytes, std::size_t count)
{
    if (count != 0 && error_ == 0) {
        errno = 0;
        if (std::fwrite(bytes, 1, count, file_) != count) {
            error_ = errno != 0 ? errno : EIO;
        }
    }
}

void output_stream::flush()
{
    write_through(buffer_.data(), fill_);
    fill_ = 0;
}

int output_stream::close()
{
    flush();
    errno = 0;
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (error_ == 0 && closed != 0) {
        error_ = errno != 0 ? errno : EIO;
    }
    if (error_ != 0) {
        report("could not be written", error_);
        return status_failed;
    }
    return status_ok;
}

}  // namespace test_file

}  // namespace qmt3642
