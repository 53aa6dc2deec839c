#include "tar_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t block = 512;

void octal(std::string& header, std::size_t at, std::size_t width, unsigned long long value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(width - 1), value);
    std::memcpy(header.data() + at, text, width - 1);
}

std::string member_header(const std::string& path, std::size_t size)
{
    std::string header(block, '\0');
    std::memcpy(header.data(), path.data(), std::min<std::size_t>(path.size(), 100));
    octal(header, 100, 8, 0644);
    octal(header, 108, 8, 0);
    octal(header, 116, 8, 0);
    octal(header, 124, 12, size);
    octal(header, 136, 12, 0);
    header[156] = '0';
    std::memcpy(header.data() + 257, "ustar", 6);
    std::memcpy(header.data() + 263, "00", 2);
    std::memset(header.data() + 148, ' ', 8);
    unsigned long sum = 0;
    for (const char c : header) {
        sum += static_cast<unsigned char>(c);
    }
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%06lo", sum);
    std::memcpy(header.data() + 148, checksum, 7);
    return header;
}

}  // namespace

std::string tar_archive(const std::vector<std::pair<std::string, std::string>>& members, bool end_blocks)
{
    std::string archive;
    for (const auto& [path, content] : members) {
        archive += member_header(path, content.size());
        archive += content;
        archive.append((block - content.size() % block) % block, '\0');
    }
    if (end_blocks) {
        archive.append(2 * block, '\0');
    }
    return archive;
}
