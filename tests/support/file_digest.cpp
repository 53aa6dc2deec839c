#include "file_digest.h"

#include <cstdio>
#include <fstream>

std::string sha256_of_file(const std::filesystem::path& file)
{
    const std::string command = "sha256sum '" + file.string() + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    char digest[65] = {};
    const std::size_t got = std::fread(digest, 1, 64, pipe);
    ::pclose(pipe);
    return std::string(digest, got);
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
