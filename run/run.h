// The run of a stream: the checker's reads driven through the check on a
// clock, for a soak test's running lines; the result of a stream stopped
// by hand; the picture asked for, written; and the exit status of it all.
// Below it, check_io moves the bytes and check/ judges them; above it, the
// report writers and the program say what came of it.
#pragma once

#include "check/file_check.h"
#include "check_io/check_io.h"
#include "run/soak.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace qmt3642 {

// A soak test's running lines: `line` is called every `interval` (at least
// a millisecond) while the stream is read, whether bytes come or not.
struct running_lines {
    std::chrono::nanoseconds interval{0};
    std::function<void(const running_figures&)> line;
};

// Reads `source` to its end, or until a stopping signal, through a
// stream_check, and gives its verdict; a stream stopped by hand is judged
// as what came by then (stream_check::stopped_result). With `every`, its
// running lines come on time, stamped (soak.h), and say how long the
// stream has been silent when no byte came since the last one. With
// `rules`, a soak test: they may end it too, judged as a signal's end is,
// and the result says what ended it (check_result::ended_by), as it does
// with `every` alone.
check_result check_source(file_source& source, const tone_context& tone, const check_options& options,
                          const running_lines* every = nullptr, const soak_rules* rules = nullptr);

// What happened to a picture asked for with the stream's check.
struct plot_outcome {
    std::string path;         // the picture asked for
    bool drawable = true;     // false: the stream is nothing a picture can show
    std::string not_drawn = "not a tone file";  // why, when it is not drawable
    std::string error;        // why it could not be written; empty when it was
    bool written() const { return drawable && error.empty(); }
};

// Writes a result's picture, `svg`, to `path`, whole, when there is one to
// draw; without one, `not_drawn` says why the result is nothing a picture
// shows.
plot_outcome write_picture(const std::string& path, const std::optional<std::string>& svg,
                           const std::string& not_drawn);

// 0: an exact file or a capture without errors; 1: recognised, with
// differences, errors or re-locks, a time-reversed pattern, or a limit not
// met; 2: unreadable, not recognised, too short to judge, not measurable,
// bad metadata or not checked, or a picture asked for and not written, or
// a soak's log that failed (check_result::log_error).
int exit_status(const check_result& result, const plot_outcome* plot = nullptr);

}  // namespace qmt3642
