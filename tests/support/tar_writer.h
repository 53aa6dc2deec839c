// Tar archives made in memory, as SigMF writers pack a recording into
// NAME.sigmf, for the tests, the fuzzer's seeds and the benchmarks: POSIX
// ustar, and the variants GNU tar writes (pax and GNU headers, long names,
// links, and sparse members in each of GNU tar's sparse formats).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qmt3642 {

// The archive of the members (path, content) in order; `end_blocks` false
// leaves off the two zero blocks that close it.
std::string tar_archive(const std::vector<std::pair<std::string, std::string>>& members, bool end_blocks = true);

enum class tar_format {
    ustar,          // names up to 100 bytes
    pax,            // a pax header ('x') for a name longer than 100 bytes
    gnu,            // GNU's magic, a ././@LongLink ('L') for a long name
    gnu_sparse,     // GNU, sparse members as type 'S' with the map in the header (GNU tar's sparse 0.0)
    pax_sparse_00,  // pax, the map as GNU.sparse.offset and .numbytes pairs (--sparse-version=0.0)
    pax_sparse_01,  // pax, the map in one GNU.sparse.map (0.1)
    pax_sparse_10,  // pax, the map in decimal lines before the data (1.0, tar --sparse --format=pax)
};

struct tar_entry {
    using region_list = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    tar_entry(std::string path_, std::string content_, region_list regions_ = {}, char type_ = '0', std::string link_ = {})
        : path(std::move(path_)), content(std::move(content_)), regions(std::move(regions_)), type(type_),
          link(std::move(link_))
    {
    }

    std::string path;
    std::string content;  // a file's bytes, its holes as zeros
    // A sparse member's regions of data (offset, length), in order; the rest
    // of `content` is its holes. Empty: a member of its bytes as they are.
    region_list regions;
    char type = '0';   // '0' a file, '1' a hard link, '2' a symbolic link, '5' a folder
    std::string link;  // a link's target
};

std::string tar_archive(const std::vector<tar_entry>& members, tar_format format, bool end_blocks = true);

}  // namespace qmt3642
