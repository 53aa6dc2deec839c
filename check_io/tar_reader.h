// A tar archive (a SigMF archive, NAME.sigmf) read as a stream, member by
// member, with libarchive: each member's name and length, then its bytes
// as a byte_source. Nothing is unpacked to disk; a member not read is
// skipped, by seeking where the archive is a regular file. A sparse member
// (GNU tar's --sparse, in any of its formats) is given as the file it
// stands for: its holes as zeros, each block at its own offset.
#pragma once

#include "check/core/byte_source.h"
#include "check_io/check_io.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

// libarchive's handle, declared where libarchive declares it.
struct archive;

namespace qmt3642 {

// The size of a tar header block, and whether `block` is one (the POSIX
// "ustar" magic and a checksum that adds up): how standard input shows it
// is an archive.
inline constexpr std::size_t tar_block = 512;
bool is_tar_header(std::span<const std::uint8_t> block);

// The compression a stream's first bytes show, by the magic numbers of its
// header (gzip, xz, bzip2, zstd), with the command that undoes it; or
// nullptr. Enough of each header is asked for (gzip: its method and
// reserved flags; bzip2: the first block's magic) that raw samples are
// taken for one only about once in 2^27 files or more rarely.
struct stream_compression {
    const char* name;    // "gzip"
    const char* undo;    // "gzip -d"
};
const stream_compression* compression_of(std::span<const std::uint8_t> start);
// Bytes enough to tell any of them.
inline constexpr std::size_t compression_magic_bytes = 10;

struct tar_member {
    enum class kind { regular, hard_link, symbolic_link, other };
    std::string path;
    std::uint64_t size = 0;  // a sparse member's: of the file, holes included
    bool regular = false;    // a regular file (not a folder, link or device)
    kind type = kind::other;
};

class tar_reader final : public byte_source {
public:
    // Moves a stream up to that many bytes on unread; returns how many (0: they are read).
    using skipper = std::function<std::uint64_t(std::uint64_t)>;

    // Reads the archive from `source`, after the bytes already taken from
    // it (`prefix`, for a look at its start); `skip`, when set, skips.
    explicit tar_reader(byte_source& source, std::string prefix = {}, skipper skip = {});
    tar_reader(const tar_reader&) = delete;
    tar_reader& operator=(const tar_reader&) = delete;
    ~tar_reader() override;

    // The next member's header; false at the end of the archive or on an
    // error (then problem() says why).
    bool next(tar_member& member);
    // The current member's bytes, holes as zeros: copied, or as they lie in
    // the reader's buffer (`data`, valid until the next call; false at the
    // member's end, or when it cannot be read on: then problem() says why).
    std::size_t read(std::uint8_t* data, std::size_t size) override;
    bool read_block(const std::uint8_t*& data, std::size_t& size);
    int error() const override;
    // Why the archive cannot be read on, or empty.
    const std::string& problem() const { return problem_; }

    struct client;

private:
    void fail();
    bool next_block();

    std::unique_ptr<client> client_;
    ::archive* archive_ = nullptr;
    std::string problem_;
    // The current member: its path, the bytes given of it (holes included),
    // the block libarchive gave that is not given yet (after the hole
    // before it), and what is left of the block read() takes from.
    std::string path_;
    std::uint64_t size_ = 0;
    std::uint64_t given_ = 0;
    const std::uint8_t* block_ = nullptr;
    std::size_t block_size_ = 0;
    std::uint64_t block_at_ = 0;
    bool size_known_ = false;
    bool block_pending_ = false;
    bool ended_ = false;
    const std::uint8_t* left_ = nullptr;
    std::size_t left_size_ = 0;
};

}  // namespace qmt3642
