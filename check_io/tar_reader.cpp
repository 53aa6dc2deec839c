#include "tar_reader.h"

#ifdef TEST_FILES_SIGMF_ARCHIVES
#include <archive.h>
#include <archive_entry.h>
#endif

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t tar_magic_at = 257;
constexpr std::size_t tar_checksum_at = 148;
constexpr std::size_t tar_checksum_size = 8;
// The blocks a file is read in (file_check.cpp), which stay in the cache.
constexpr std::size_t read_size = 64 * 1024;

}  // namespace

bool is_tar_header(std::span<const std::uint8_t> block)
{
    if (block.size() < tar_block || std::memcmp(block.data() + tar_magic_at, "ustar", 5) != 0) {
        return false;
    }
    // The checksum: the header's bytes summed with its own field as spaces.
    unsigned long sum = 0;
    for (std::size_t k = 0; k < tar_block; ++k) {
        const bool in_field = k >= tar_checksum_at && k < tar_checksum_at + tar_checksum_size;
        sum += in_field ? 0x20U : block[k];
    }
    unsigned long written = 0;
    bool digits = false;
    for (std::size_t k = tar_checksum_at; k < tar_checksum_at + tar_checksum_size; ++k) {
        const std::uint8_t c = block[k];
        if (c >= '0' && c <= '7') {
            written = written * 8 + static_cast<unsigned long>(c - '0');
            digits = true;
        } else if (c != ' ' && c != 0) {
            return false;
        } else if (digits) {
            break;
        }
    }
    return digits && written == sum;
}

#ifdef TEST_FILES_SIGMF_ARCHIVES
// What libarchive reads through: the prefix, then the file; skips seek in a
// regular file.
struct tar_reader::client {
    byte_source& file;
    std::string prefix;
    skipper skip_bytes;
    std::size_t prefix_at = 0;
    std::vector<std::uint8_t> block = std::vector<std::uint8_t>(read_size);

    static la_ssize_t read(struct archive*, void* data, const void** buffer)
    {
        auto& self = *static_cast<client*>(data);
        if (self.prefix_at < self.prefix.size()) {
            *buffer = self.prefix.data() + self.prefix_at;
            const std::size_t count = self.prefix.size() - self.prefix_at;
            self.prefix_at = self.prefix.size();
            return static_cast<la_ssize_t>(count);
        }
        const std::size_t got = self.file.read(self.block.data(), self.block.size());
        *buffer = self.block.data();
        return self.file.error() != 0 && got == 0 ? -1 : static_cast<la_ssize_t>(got);
    }

    static la_int64_t skip(struct archive*, void* data, la_int64_t request)
    {
        auto& self = *static_cast<client*>(data);
        // Only whole requests past the prefix; libarchive reads what is declined.
        if (request <= 0 || self.prefix_at < self.prefix.size() || !self.skip_bytes) {
            return 0;
        }
        return static_cast<la_int64_t>(self.skip_bytes(static_cast<std::uint64_t>(request)));
    }
};

tar_reader::tar_reader(byte_source& source, std::string prefix, skipper skip)
    : client_(std::make_unique<client>(client{source, std::move(prefix), std::move(skip)})), archive_(archive_read_new())
{
    if (archive_ == nullptr) {
        problem_ = std::strerror(ENOMEM);
        return;
    }
    archive_read_support_filter_none(archive_);
    archive_read_support_format_tar(archive_);
    if (archive_read_open2(archive_, client_.get(), nullptr, client::read, client::skip, nullptr) != ARCHIVE_OK) {
        fail();
    }
}

tar_reader::~tar_reader()
{
    if (archive_ != nullptr) {
        archive_read_free(archive_);
    }
}

void tar_reader::fail()
{
    const char* why = archive_ != nullptr ? archive_error_string(archive_) : nullptr;
    if (client_->file.error() != 0) {
        problem_ = std::strerror(client_->file.error());
    } else {
        problem_ = why != nullptr ? why : "not a tar archive";
    }
}

bool tar_reader::next(tar_member& member)
{
    if (!problem_.empty()) {
        return false;
    }
    struct archive_entry* entry = nullptr;
    const int status = archive_read_next_header(archive_, &entry);
    if (status == ARCHIVE_EOF) {
        return false;
    }
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
        fail();
        return false;
    }
    const char* path = archive_entry_pathname(entry);
    member.path = path != nullptr ? path : "";
    member.size = archive_entry_size_is_set(entry) != 0 ? static_cast<std::uint64_t>(archive_entry_size(entry)) : 0;
    member.regular = archive_entry_filetype(entry) == AE_IFREG;
    return true;
}

std::size_t tar_reader::read(std::uint8_t* data, std::size_t size)
{
    if (!problem_.empty()) {
        return 0;
    }
    const la_ssize_t got = archive_read_data(archive_, data, size);
    if (got < 0) {
        fail();
        return 0;
    }
    return static_cast<std::size_t>(got);
}

bool tar_reader::read_block(const std::uint8_t*& data, std::size_t& size)
{
    if (!problem_.empty()) {
        return false;
    }
    const void* block = nullptr;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(archive_, &block, &size, &offset);
    if (status == ARCHIVE_EOF) {
        return false;
    }
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
        fail();
        return false;
    }
    data = static_cast<const std::uint8_t*>(block);
    return true;
}

int tar_reader::error() const
{
    return problem_.empty() ? 0 : EIO;
}
#endif
