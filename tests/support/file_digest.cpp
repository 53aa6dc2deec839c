#include "tests/support/file_digest.h"

#include "tests/support/sha256.h"

#include <fstream>
#include <vector>

namespace qmt3642 {

std::string sha256_of_file(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    sha256 digest;
    std::vector<char> chunk(1 << 20);
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
        digest.update(reinterpret_cast<const std::uint8_t*>(chunk.data()), static_cast<std::size_t>(in.gcount()));
    }
    return in.eof() && !in.bad() ? digest.hex_digest() : std::string();
}

std::string readme_sha256(const std::filesystem::path& readme, const std::string& program)
{
    std::ifstream in(readme);
    const std::string name = "`" + program + "`";
    const auto is_digit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    for (std::string line; std::getline(in, line);) {
        if (line.find(name) == std::string::npos) {
            continue;
        }
        for (std::size_t start = 0, run = 0; start + run < line.size();) {
            if (is_digit(line[start + run])) {
                if (++run == 64 && (start + run == line.size() || !is_digit(line[start + run]))) {
                    return line.substr(start, 64);
                }
            } else {
                start += run + 1;
                run = 0;
            }
        }
    }
    return {};
}

}  // namespace qmt3642
