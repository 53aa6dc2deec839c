#include "check_io/tar_reader.h"

#include "check/core/display_text.h"

#ifdef TEST_FILES_SIGMF_ARCHIVES
#include <archive.h>
#include <archive_entry.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace qmt3642 {

namespace {

constexpr std::size_t tar_magic_at = 257;
constexpr std::size_t tar_checksum_at = 148;
constexpr std::size_t tar_checksum_size = 8;
// The blocks a file is read in (file_check.cpp), which stay in the cache.
constexpr std::size_t read_size = 64 * 1024;
#ifdef TEST_FILES_SIGMF_ARCHIVES
// A sparse member's holes are given from here, a block at a time.
constexpr std::array<std::uint8_t, read_size> zeros{};
#endif

}  // namespace

const stream_compression* compression_of(std::span<const std::uint8_t> start)
{
    static constexpr stream_compression gzip{"gzip", "gzip -d"}, xz{"xz", "xz -d"}, bzip2{"bzip2", "bzip2 -d"},
        zstd{"zstd", "zstd -d"};
    const auto starts = [&](std::initializer_list<std::uint8_t> magic) {
        return start.size() >= magic.size() && std::equal(magic.begin(), magic.end(), start.begin());
    };
    // gzip: ID1 ID2, the deflate method, flags whose top three bits are reserved as 0.
    if (starts({0x1F, 0x8B, 0x08}) && start.size() >= 4 && (start[3] & 0xE0) == 0) {
        return &gzip;
    }
    if (starts({0xFD, '7', 'z', 'X', 'Z', 0x00})) {
        return &xz;
    }
    // bzip2: "BZh", the block size 1 to 9, then a block's magic (pi) or the end of an empty stream's (sqrt pi).
    static constexpr std::uint8_t block_magic[] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
    static constexpr std::uint8_t end_magic[] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};
    if (starts({'B', 'Z', 'h'}) && start.size() >= 10 && start[3] >= '1' && start[3] <= '9' &&
        (std::equal(std::begin(block_magic), std::end(block_magic), start.begin() + 4) ||
         std::equal(std::begin(end_magic), std::end(end_magic), start.begin() + 4))) {
        return &bzip2;
    }
    if (starts({0x28, 0xB5, 0x2F, 0xFD})) {
        return &zstd;
    }
    return nullptr;
}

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
    path_.clear();
    size_ = given_ = 0;
    size_known_ = block_pending_ = ended_ = false;
    left_size_ = 0;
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
    // A hard link is a header with no file type of its own, only its target.
    if (archive_entry_hardlink(entry) != nullptr) {
        member.type = tar_member::kind::hard_link;
    } else if (archive_entry_filetype(entry) == AE_IFREG) {
        member.type = tar_member::kind::regular;
    } else if (archive_entry_filetype(entry) == AE_IFLNK) {
        member.type = tar_member::kind::symbolic_link;
    } else {
        member.type = tar_member::kind::other;
    }
    member.regular = member.type == tar_member::kind::regular;
    path_ = member.path;
    size_ = member.size;
    size_known_ = archive_entry_size_is_set(entry) != 0;
    return true;
}

std::size_t tar_reader::read(std::uint8_t* data, std::size_t size)
{
    std::size_t got = 0;
    while (got < size && (left_size_ != 0 || read_block(left_, left_size_))) {
        const std::size_t count = std::min(size - got, left_size_);
        std::copy_n(left_, count, data + got);
        left_ += count;
        left_size_ -= count;
        got += count;
    }
    return got;
}

// The next block libarchive gives of the member, with its offset; false at
// the member's end (its offset then where the member ends) or on an error.
bool tar_reader::next_block()
{
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(archive_, &block, &size, &offset);
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN && status != ARCHIVE_EOF) {
        fail();
        return false;
    }
    ended_ = status == ARCHIVE_EOF;
    block_ = static_cast<const std::uint8_t*>(block);
    block_size_ = ended_ ? 0 : size;
    if (offset < 0 || static_cast<std::uint64_t>(offset) < given_) {
        // Never taken as if it followed the bytes before it (a sparse
        // member's map may say anything).
        problem_ = display_name(path_) +
                   (ended_ ? ": the member ends at byte " + std::to_string(offset) + ", its map gave "
                           : ": a block of the member at byte " + std::to_string(offset) + ", after ") +
                   std::to_string(given_) + " bytes";
        return false;
    }
    block_at_ = static_cast<std::uint64_t>(offset);
    block_pending_ = true;
    return true;
}

bool tar_reader::read_block(const std::uint8_t*& data, std::size_t& size)
{
    if (left_size_ != 0) {
        // What read() left of a block, first.
        data = left_;
        size = left_size_;
        left_size_ = 0;
        return true;
    }
    while (problem_.empty()) {
        if (!block_pending_ && (ended_ || !next_block())) {
            return false;
        }
        if (block_at_ > given_) {
            // A hole: zeros up to the block's offset.
            data = zeros.data();
            size = static_cast<std::size_t>(std::min<std::uint64_t>(block_at_ - given_, zeros.size()));
            given_ += size;
            return true;
        }
        block_pending_ = false;
        if (block_size_ != 0) {
            data = block_;
            size = block_size_;
            given_ += size;
            return true;
        }
        if (ended_ && size_known_ && given_ != size_) {
            problem_ = display_name(path_) + ": " + std::to_string(given_) + " bytes of the member read, its header says " +
                       std::to_string(size_);
        }
    }
    return false;
}

int tar_reader::error() const
{
    return problem_.empty() ? 0 : EIO;
}
#endif

}  // namespace qmt3642
