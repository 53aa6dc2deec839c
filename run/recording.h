// What a FILE given to --measure holds, read as it is: a SigMF archive
// (NAME.sigmf: each recording in it, as the archive streams in, nothing
// unpacked), a SigMF recording (its metadata, then its data file,
// NAME.sigmf-data or the core:dataset beside it), standard input (an
// archive when it starts with a tar header, else samples), or a file of
// samples in the format given. Each recording found is measured and its
// result handed on by name: an archive's as ARCHIVE/PATH of its metadata.
#pragma once

#include "check/file_check.h"
#include "check/measure/measure_request.h"
#include "tone/tone_value.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qmt3642 {

// The options of a stream of samples without metadata of its own, as asked.
measure_options measure_options_of(const measure_request& request);

using recording_report = std::function<void(const std::string& name, const check_result& result)>;

enum class measure_outcome {
    done,                // every recording reported
    several_recordings,  // one_recording, and the archive holds more (those before it reported)
};

measure_outcome measure_named(const std::string& name, const tone_context& tone, const measure_request& request,
                              const recording_report& report);

// A SigMF archive read once from `source`, as from a pipe.
measure_outcome measure_archive_stream(const std::string& name, byte_source& source, const tone_context& tone,
                                       const measure_request& request, const recording_report& report);

// Whether SigMF archives are read in this build.
bool sigmf_archives_read();

}  // namespace qmt3642
