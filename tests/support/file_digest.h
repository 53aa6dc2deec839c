// SHA-256 of a file, and the digests the README lists.
#pragma once

#include <filesystem>
#include <string>

namespace qmt3642 {

// 64 hexadecimal digits; empty when the file cannot be read through.
std::string sha256_of_file(const std::filesystem::path& file);

// The 64-digit digest on the README line that names `program` in backticks.
std::string readme_sha256(const std::filesystem::path& readme, const std::string& program);

}  // namespace qmt3642
