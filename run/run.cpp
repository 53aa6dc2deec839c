/*
 * Drives a source's bytes through stream_check on a steady clock, then turns what came of it into
 * a result, a written picture and an exit status. A turn of the loop asks soak_stop how much to
 * read, reads straight into the check's own buffer, sends a running line if one is due and then
 * asks soak_stop whether to end. How the loop ended decides between the check's full and its
 * stopped result, and mark_ended records it.
 */
#include "run/run.h"

#include <algorithm>

namespace qmt3642 {

check_result check_source(file_source& source, const tone_context& tone, const check_options& options,
                          const running_lines* every, const soak_rules* rules)
{
    using clock = std::chrono::steady_clock;
    stream_check stream(tone, options);
    // This floor keeps interval above 0 wherever lines are asked for: the schedule below divides
    // by it.
    const std::chrono::nanoseconds shortest = std::chrono::milliseconds(1);
    const auto interval = every != nullptr ? std::max(every->interval, shortest) : std::chrono::nanoseconds(0);
    const soak_rules no_rules;
    soak_stop stop(rules != nullptr ? *rules : no_rules);
    const std::optional<field_limit> until = rules != nullptr ? rules->until : std::nullopt;
    const soak_clock wall;
    soak_stamp stamp(options.limits, until);
    const auto start = clock::now();
    auto now = start;
    // due stays a whole number of intervals from start, so a late line does not shift the later
    // ones. With lines a second apart, due at 3 s and a block that ends at 5.4 s, it moves on by 2
    // + 1 intervals to 6 s.
    auto due = now + interval;
    const auto deadline = rules != nullptr && rules->duration ? std::optional(start + *rules->duration) : std::nullopt;
    auto last_byte = now;
    std::chrono::nanoseconds last_byte_scheduled{0};
    bool bytes_since_line = false;
    std::optional<stream_end> ended;
    for (;;) {
        std::optional<std::size_t> got;
        const std::size_t most = stop.feed_at_most(stream, stream_check::block_limit);
        if (every == nullptr && !deadline) {
            got = source.read(stream.room(), most);
        } else {
            // The next line or the deadline, whichever comes first; rounded
            // up: a wait that ends before it would only wait again.
            auto next = every != nullptr ? due : *deadline;
            if (deadline) {
                next = std::min(next, *deadline);
            }
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(std::max(next - now, clock::duration(0)));
            got = source.read_within(stream.room(), most, left);
        }
        now = clock::now();
        // 0 bytes is the end of the stream. No value means the wait ran out: the turn goes on, so
        // that lines and a duration work on a silent stream too.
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
            // A fixed clock gives each line its place in the schedule, and
            // bytes the time of the first line that saw them.
            const std::chrono::nanoseconds scheduled = due - start;
            if (!bytes_since_line) {
                const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(
                    wall.fixed() ? scheduled - last_byte_scheduled : std::chrono::nanoseconds(now - last_byte));
                figures.silent_seconds = static_cast<double>(silent.count()) / 1000;
            } else {
                last_byte_scheduled = scheduled;
            }
            stamp.stamp(figures, wall, wall.fixed() ? scheduled : std::chrono::nanoseconds(now - start));
            every->line(figures);
            bytes_since_line = false;
            // The next line at the next multiple of the interval: none are
            // made up for a block that took longer.
            due += interval * ((now - due) / interval + 1);
        }
        // Asked after the line, so that a line due in the turn that ends the run is still sent.
        if ((ended = stop.reached(stream, now - start))) {
            break;
        }
    }
    if (source.error() != 0) {
        return unreadable(source.error());
    }
    // A signal replaces an end by the rules, should both have come.
    if (source.stopped()) {
        ended = stream_end::signal;
    }
    check_result result = ended ? stream.stopped_result() : stream.result();
    if (every != nullptr || rules != nullptr) {
        mark_ended(result, ended.value_or(stream_end::end_of_input), &stop, until);
    }
    return result;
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
    // written() is also false for a picture that could not be drawn, so that gives 2 as well. The
    // largest status wins: a verdict of 1 with a failed log gives 2.
    const int picture = plot != nullptr && !plot->written() ? 2 : 0;
    const int log = result.log_error.empty() ? 0 : 2;
    return std::max({verdict_status(result), picture, log});
}

}  // namespace qmt3642
