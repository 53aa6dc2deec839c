// The checker's verdict on one stream of bytes: one of the three test files,
// exact or with its differences; else a PRBS11 capture with its bit errors;
// else not recognised. Reads the stream twice at most: once against the
// files, once more as a capture when it is none of them.
#pragma once

#include "byte_source.h"
#include "file_match.h"
#include "prbs11_sync.h"
#include "tone_block.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class check_verdict { exact_file, damaged_file, capture, not_recognised, empty, unreadable };

struct check_result {
    check_verdict verdict = check_verdict::not_recognised;
    std::optional<file_difference> file;  // exact_file, damaged_file
    capture_result capture;               // capture
    std::string error;                    // unreadable: why
    // A tone file's I and Q levels over its first cycle, for a plot.
    std::vector<std::array<std::uint16_t, 2>> tone_levels;
};

check_result check_stream(byte_source& source, const tone_context& tone);
// The result for a stream that could not be read, from the system's error number.
check_result unreadable(int error);

// 0: an exact file or a capture without errors; 1: recognised, with
// differences or errors; 2: unreadable or not recognised.
int exit_status(const check_result& result);

// The report on the stream, one or more lines, each starting with `name`.
std::vector<std::string> report_lines(const std::string& name, const check_result& result);
