#include "check/file_check.h"

#include "check/analyses.h"

#include <algorithm>

namespace qmt3642 {

namespace {

// The verdict of the capture analyses alone: the tone placed, else a PRBS
// pattern locked, else the tone too short to judge.
check_result as_capture(const check_result& found, std::optional<file_loop> loop)
{
    check_result result;
    result.length = found.length;
    result.loop = loop;
    if (found.tone && found.tone->status == tone_capture_status::placed) {
        result.verdict = check_verdict::tone_capture;
        result.tone = found.tone;
    } else if (found.prbs) {
        result.verdict = found.prbs->too_short ? check_verdict::too_short : check_verdict::prbs_capture;
        result.prbs = found.prbs;
    } else if (found.tone && found.tone->status == tone_capture_status::too_short) {
        result.verdict = check_verdict::too_short;
        result.tone = found.tone;
    } else {
        result.verdict = check_verdict::not_recognised;
        result.loop.reset();
    }
    return result;
}

// The check's verdict, from what the analyses found: the test file it is,
// else what the capture analyses found; only the chosen analysis's result
// is kept. The file verdict gives way to a capture's when the stream was
// stopped by hand (where it would have ended is unknown), or holds the file
// at least twice over (played in a loop) and the capture analyses found it.
check_result checked(const check_result& found, bool stopped)
{
    if (found.length == 0) {
        check_result result;
        result.verdict = check_verdict::empty;
        result.stopped_by_hand = stopped;
        return result;
    }
    const std::optional<file_difference>& file = found.file;
    if (file) {
        const std::uint64_t copies = found.length / expected_length(file->kind);
        if (stopped || copies >= 2) {
            // Stopped inside the file's first copy: no loop to speak of.
            const auto loop = copies != 0 ? std::optional<file_loop>(file_loop{file->kind, copies}) : std::nullopt;
            check_result capture = as_capture(found, loop);
            capture.stopped_by_hand = stopped;
            if (stopped || capture.verdict == check_verdict::prbs_capture ||
                capture.verdict == check_verdict::tone_capture) {
                return capture;
            }
        }
    }
    if (file && !stopped) {
        check_result result;
        result.length = found.length;
        result.verdict = file->exact() ? check_verdict::exact_file : check_verdict::damaged_file;
        result.file = file;
        result.tone_levels = found.tone_levels;
        return result;
    }
    check_result capture = as_capture(found, std::nullopt);
    capture.stopped_by_hand = stopped;
    return capture;
}

// The measurement's verdict: its figures against the limits set, or the
// metadata that does not fit the data.
check_result measured(const check_result& found)
{
    if (!found.problem.empty()) {
        return not_measurable(found.problem, found.error);  // bad data: the metadata's hash does not match
    }
    if (!found.error.empty()) {
        return bad_metadata(found.error);
    }
    check_result result = found;
    const bool met = std::all_of(found.limits.begin(), found.limits.end(), [](const limit_result& r) { return r.met; });
    // A histogram asked for and refused (too few samples or codes): no
    // figure on a guess, the tone's either.
    const bool histogram_refused = found.histogram && found.histogram->problem != histogram_problem::none;
    const bool one_tone = found.measurement->two_tone && !found.measurement->two_tone->problem.empty();
    if (found.measurement->problem != measure_problem::none || histogram_refused || one_tone) {
        result.verdict = check_verdict::not_measurable;
    } else {
        result.verdict = met ? check_verdict::measured : check_verdict::limit_not_met;
    }
    return result;
}

}  // namespace

// The analyses one stream is fed to, each while it can still be the
// stream: those the registered sections make for the check's options (with
// --measure, the tone measurement alone), in the order they are fed.
struct stream_check::analyses {
    analyses(const tone_context& context, const check_options& options) : limits(options.limits)
    {
        for (const result_section* section : sections_as_fed()) {
            if (std::unique_ptr<stream_analysis> analysis = section->make(context, options)) {
                if (options.columns) {
                    analysis->keep_columns();
                }
                running_now.push_back(std::move(analysis));
            }
        }
        if (options.measure) {
            measuring = true;
            data_bytes = options.measure->data_bytes;
            sample_count = options.measure->range.count;
        }
        history = stream_history(look_back(running_now));
    }

    // The history is sized by the largest look-back of the analyses fed.
    static std::size_t look_back(const std::vector<std::unique_ptr<stream_analysis>>& fed)
    {
        std::size_t most = 0;
        for (const auto& analysis : fed) {
            most = std::max(most, analysis->look_back());
        }
        return most;
    }

    void feed(const std::uint8_t* data, std::size_t size)
    {
        history.feed(data, size, [this](const stream_view& view) { feed_block(view); });
    }

    void fill(std::size_t size)
    {
        history.fill(size, [this](const stream_view& view) { feed_block(view); });
    }

    void feed_block(const stream_view& view)
    {
        const auto size = static_cast<std::size_t>(view.end - length);
        // Each analysis, in order, while it can still be the stream; what
        // one says of the block, the ones after it read (the tone file's
        // gate, stream_block in result/analysis.h).
        stream_block block{view.at(length), size, view, false, false};
        for (const auto& analysis : running_now) {
            if (!analysis->hopeless()) {
                analysis->feed(block);
            }
            analysis->mark(block);
        }
        length += size;
    }

    check_result result(bool stopped) const
    {
        check_result found;
        found.length = length;
        for (const auto& analysis : running_now) {
            analysis->add_result(found);
        }
        if (!measuring) {
            check_result result = checked(found, stopped);
            // The picture of the capture chosen, when one is kept.
            for (const auto& analysis : running_now) {
                analysis->add_columns(result);
            }
            // A verdict without a capture's fields (too short, not
            // recognised) is judged without its limits.
            if (result.verdict == check_verdict::tone_capture || result.verdict == check_verdict::prbs_capture) {
                for (const field_limit& limit : limits) {
                    result.limits.push_back(check_limit(limit, result, mode_check));
                }
            }
            return result;
        }
        if (stopped && length == 0) {
            return checked(found, stopped);  // stopped before any byte came, as a check says
        }
        check_result result = measured(found);
        result.stopped_by_hand = stopped;
        if (stopped && cut_short(result)) {
            // Figures from part of a file are not its figures: no limit is met.
            for (limit_result& limit : result.limits) {
                if (limit.met) {
                    limit.met = false;
                    limit.not_met_because = "stopped by hand before the end of the file";
                }
            }
            if (result.verdict == check_verdict::measured && !result.limits.empty()) {
                result.verdict = check_verdict::limit_not_met;
            }
        }
        return result;
    }

    // Whether a measurement stopped by hand lacks part of what it was to
    // measure: a data file of known length read short of its end, unless
    // the samples asked for (--samples) were all measured by then. A stream
    // of unknown length (a pipe) is judged on what came, as a soak is.
    bool cut_short(const check_result& result) const
    {
        if (!data_bytes || length >= *data_bytes) {
            return false;
        }
        return !(sample_count && result.measurement && result.measurement->samples >= *sample_count);
    }

    std::uint64_t length = 0;
    bool measuring = false;                     // --measure
    std::vector<field_limit> limits;            // checked: limits on the capture's fields
    std::optional<std::uint64_t> data_bytes;    // measured: the data's length, when known
    std::optional<std::uint64_t> sample_count;  // measured: --samples
    std::vector<std::unique_ptr<stream_analysis>> running_now;
    // The stream's recent bytes, read by every analysis through its blocks.
    stream_history history;
};

stream_check::stream_check(const tone_context& tone, const check_options& options)
    : analyses_(std::make_unique<analyses>(tone, options))
{
}

stream_check::~stream_check() = default;

void stream_check::feed(const std::uint8_t* data, std::size_t size)
{
    analyses_->feed(data, size);
}

std::uint8_t* stream_check::room()
{
    return analyses_->history.room();
}

void stream_check::fill(std::size_t size)
{
    analyses_->fill(size);
}

std::uint64_t stream_check::length() const
{
    return analyses_->length;
}

running_figures stream_check::running() const
{
    running_figures figures;
    figures.length = analyses_->length;
    for (const auto& analysis : analyses_->running_now) {
        analysis->add_running(figures);
    }
    return figures;
}

check_result stream_check::result() const
{
    return analyses_->result(false);
}

check_result stream_check::stopped_result() const
{
    return analyses_->result(true);
}

check_result check_stream(byte_source& source, const tone_context& tone, const check_options& options)
{
    stream_check stream(tone, options);
    for (std::size_t got; (got = source.read(stream.room(), stream_check::block_limit)) != 0;) {
        stream.fill(got);
    }
    if (source.error() != 0) {
        return unreadable(source.error());
    }
    return source.stopped() ? stream.stopped_result() : stream.result();
}

// The status of the analysis's verdict (its section says it), else of one
// of the check's own: too short, not recognised, empty, unreadable, not
// measurable, bad metadata or not checked.
int verdict_status(const check_result& result)
{
    for (const result_section& section : result_sections()) {
        if (const int status = section.status(result); status >= 0) {
            return status;
        }
    }
    return 2;
}

}  // namespace qmt3642
