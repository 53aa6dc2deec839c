// Tar archives (POSIX ustar) made in memory, as SigMF writers pack a
// recording into NAME.sigmf, for the tests, the fuzzer's seeds and the
// benchmarks.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The archive of the members (path, content) in order; `end_blocks` false
// leaves off the two zero blocks that close it.
std::string tar_archive(const std::vector<std::pair<std::string, std::string>>& members, bool end_blocks = true);
