// A tar archive (a SigMF archive, NAME.sigmf) read as a stream, member by
// member, with libarchive: each member's name and length, then its bytes
// as a byte_source. Nothing is unpacked to disk; a member not read is
// skipped, by seeking where the archive is a regular file.
#pragma once

#include "byte_source.h"
#include "check_io.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

// The size of a tar header block, and whether `block` is one (the POSIX
// "ustar" magic and a checksum that adds up): how standard input shows it
// is an archive.
inline constexpr std::size_t tar_block = 512;
bool is_tar_header(std::span<const std::uint8_t> block);

struct tar_member {
    std::string path;
    std::uint64_t size = 0;
    bool regular = false;  // a regular file (not a folder, link or device)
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
    // The current member's bytes: copied, or as they lie in the reader's
    // buffer (`data`, valid until the next call; false at the member's end).
    std::size_t read(std::uint8_t* data, std::size_t size) override;
    bool read_block(const std::uint8_t*& data, std::size_t& size);
    int error() const override;
    // Why the archive cannot be read on, or empty.
    const std::string& problem() const { return problem_; }

    struct client;

private:
    void fail();

    std::unique_ptr<client> client_;
    struct archive* archive_ = nullptr;
    std::string problem_;
};
