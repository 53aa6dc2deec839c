// SHA-256 of a file, by the system's sha256sum, and the digests the README lists.
#pragma once

#include <filesystem>
#include <string>

std::string sha256_of_file(const std::filesystem::path& file);

// The 64-digit digest on the README line that names `program` in backticks.
std::string readme_sha256(const std::filesystem::path& readme, const std::string& program);
