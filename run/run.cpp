#include "run/run.h"

#include <algorithm>

namespace qmt3642 {

check_result check_source(file_source& source, const tone_context& tone, const check_options& options,
                          const running_lines* every)
{
    using clock = std::chrono::steady_clock;
    stream_check stream(tone, options);
    const std::chrono::nanoseconds shortest = std::chrono::milliseconds(1);
    const auto interval = every != nullptr ? std::max(every->interval, shortest) : std::chrono::nanoseconds(0);
    auto now = clock::now();
    auto due = now + interval;
    auto last_byte = now;
    bool bytes_since_line = false;
    for (;;) {
        std::optional<std::size_t> got;
        if (every == nullptr) {
            got = source.read(stream.room(), stream_check::block_limit);
        } else {
            // Rounded up: a wait that ends before the line is due would only wait again.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(std::max(due - now, clock::duration(0)));
            got = source.read_within(stream.room(), stream_check::block_limit, left);
        }
        now = clock::now();
        if (got && *got == 0) {
            break;
        }
        if (got) {
            stream.fill(*got);
            last_byte = now;
            bytes_since_line = true;
        }
        if (every != nullptr && now >= due) {
            running_figures figures = stream.running();
            if (!bytes_since_line) {
                const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_byte);
                figures.silent_seconds = static_cast<double>(silent.count()) / 1000;
            }
            every->line(figures);
            bytes_since_line = false;
            // The next line at the next multiple of the interval: none are
            // made up for a block that took longer.
            due += interval * ((now - due) / interval + 1);
        }
    }
    if (source.error() != 0) {
        return unreadable(source.error());
    }
    return source.stopped() ? stream.stopped_result() : stream.result();
}

plot_outcome write_picture(const std::string& path, const std::optional<std::string>& svg,
                           const std::string& not_drawn)
{
    plot_outcome outcome;
    outcome.path = path;
    outcome.drawable = svg.has_value();
    outcome.not_drawn = not_drawn;
    if (outcome.drawable) {
        outcome.error = write_file_whole(path, *svg);
    }
    return outcome;
}

int exit_status(const check_result& result, const plot_outcome* plot)
{
    const int picture = plot != nullptr && !plot->written() ? 2 : 0;
    return std::max(verdict_status(result), picture);
}

}  // namespace qmt3642
