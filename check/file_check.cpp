#include "file_check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t read_size = 64 * 1024;

check_verdict prbs_verdict(const prbs_capture_result& capture)
{
    return capture.too_short ? check_verdict::too_short : check_verdict::prbs_capture;
}

}  // namespace

// The analyses one stream is fed to, each while it can still be the stream;
// with --measure, the tone measurement alone.
//
// While the stream is exactly the tone file so far, the PRBS search is held
// back: those bytes hold no pattern (a test searches the whole file), and if
// the stream stays the tone file to its end, that is the verdict. Should it
// part from the file, the search starts on the last `search_tail` bytes
// before the first difference, so a pattern that starts there is found
// where it starts. The tone capture analysis is told such bytes are the
// file's own, and counts them without comparing them again; once it has
// placed the tone, the stream is a tone capture (or a file), and the PRBS
// search is held back for good.
struct stream_check::analyses {
    analyses(const tone_context& context, const check_options& options)
        : files(context), match_files(!options.capture_only), prbs(options.bit_rate), tone(context),
          measure_with(options.measure)
    {
        if (measure_with) {
            measure.emplace(measure_with->format, measure_with->rate_hz);
            if (measure_with->sigmf) {
                samples.emplace(*measure_with->sigmf, measure_with->data_bytes);
            }
        }
    }

    void feed(const std::uint8_t* data, std::size_t size)
    {
        length += size;
        if (samples) {
            samples->feed(data, size, [this](const std::uint8_t* bytes, std::size_t count) { measure->feed(bytes, count); });
            return;
        }
        if (measure) {
            measure->feed(data, size);
            return;
        }
        if (match_files && !files.hopeless()) {
            files.feed(data, size);
        }
        const bool tone_file_so_far = match_files && files.exact_so_far(test_file_kind::iq_tone);
        if (!tone.hopeless()) {
            if (tone_file_so_far) {
                tone.feed_tone_file(data, size);
            } else {
                tone.feed(data, size);
            }
        }
        if (tone.placed()) {
            return;
        }
        if (tone_file_so_far) {
            hold_back(data, size);
            return;
        }
        if (!held.empty()) {
            prbs.feed(held.data(), held.size());
            held.clear();
        }
        prbs.feed(data, size);
    }

    // Keeps the stream's last `search_tail` bytes; the search skips the rest.
    void hold_back(const std::uint8_t* data, std::size_t size)
    {
        const std::size_t total = held.size() + size;
        const std::size_t drop = total - std::min(total, search_tail);
        const std::size_t from_held = std::min(drop, held.size());
        held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(from_held));
        held.insert(held.end(), data + (drop - from_held), data + size);
        prbs.skip(drop);
    }

    check_result measured() const;
    check_result checked() const;

    static constexpr std::size_t search_tail = 16;
    std::uint64_t length = 0;
    file_matcher files;
    bool match_files;
    prbs_sync prbs;
    std::vector<std::uint8_t> held;
    tone_capture tone;
    std::optional<measure_options> measure_with;
    std::optional<tone_measure> measure;
    std::optional<sigmf_samples> samples;
};

// The measurement's verdict: its figures against the limits set.
check_result stream_check::analyses::measured() const
{
    check_result result;
    result.length = length;
    result.measurement = measure->result();
    const tone_measurement& m = *result.measurement;
    if (measure_with->sigmf) {
        result.ignored = sigmf_outside(*measure_with->sigmf, m.samples);
    }
    if (m.problem != measure_problem::none) {
        result.verdict = check_verdict::not_measurable;
        return result;
    }
    bool met = true;
    for (const measure_limit& limit : measure_with->limits) {
        result.limits.push_back(check_limit(limit, m));
        met = met && result.limits.back().met;
    }
    result.verdict = met ? check_verdict::measured : check_verdict::limit_not_met;
    return result;
}

// The check's verdict, from the results of the analyses still standing.
check_result stream_check::analyses::checked() const
{
    check_result result;
    result.length = length;
    if (length == 0) {
        result.verdict = check_verdict::empty;
        return result;
    }
    if (const auto file = match_files ? files.result() : std::nullopt) {
        result.verdict = file->exact() ? check_verdict::exact_file : check_verdict::damaged_file;
        result.file = file;
        if (file->kind == test_file_kind::iq_tone) {
            result.tone_levels = files.plot_levels();
        }
        return result;
    }
    const tone_capture_result tone_found = tone.result();
    if (tone_found.status == tone_capture_status::placed) {
        result.tone = tone_found;
        result.verdict = check_verdict::tone_capture;
        return result;
    }
    if (prbs_capture_result capture = prbs.result(); capture.locked) {
        result.verdict = prbs_verdict(capture);
        result.prbs = capture;
        return result;
    }
    if (tone_found.status == tone_capture_status::too_short) {
        result.tone = tone_found;
        result.verdict = check_verdict::too_short;
        return result;
    }
    result.verdict = check_verdict::not_recognised;
    return result;
}

stream_check::stream_check(const tone_context& tone, const check_options& options)
    : analyses_(std::make_unique<analyses>(tone, options))
{
}

stream_check::~stream_check() = default;

void stream_check::feed(const std::uint8_t* data, std::size_t size)
{
    analyses_->feed(data, size);
}

std::uint64_t stream_check::length() const
{
    return analyses_->length;
}

running_figures stream_check::running() const
{
    return {analyses_->length, analyses_->prbs.result()};
}

check_result stream_check::result() const
{
    return analyses_->measure ? analyses_->measured() : analyses_->checked();
}


check_result unreadable(int error)
{
    return unreadable(std::strerror(error != 0 ? error : EIO));
}

check_result unreadable(const std::string& reason)
{
    check_result result;
    result.verdict = check_verdict::unreadable;
    result.error = reason;
    return result;
}

check_result bad_metadata(const std::string& reason)
{
    check_result result;
    result.verdict = check_verdict::bad_metadata;
    result.error = reason;
    return result;
}

check_result not_measurable(const std::string& problem, const std::string& reason)
{
    check_result result;
    result.verdict = check_verdict::not_measurable;
    result.problem = problem;
    result.error = reason;
    return result;
}

check_result check_stream(byte_source& source, const tone_context& tone, const check_options& options,
                          const std::function<void(const stream_check&)>& progress)
{
    std::vector<std::uint8_t> buffer(read_size);
    stream_check stream(tone, options);
    for (std::size_t got; (got = source.read(buffer.data(), buffer.size())) != 0;) {
        stream.feed(buffer.data(), got);
        if (progress) {
            progress(stream);
        }
    }
    if (source.error() != 0) {
        return unreadable(source.error());
    }
    return stream.result();
}

int exit_status(const check_result& result)
{
    switch (result.verdict) {
    case check_verdict::exact_file:
        return 0;
    case check_verdict::damaged_file:
        return 1;
    case check_verdict::prbs_capture:
        // A pattern with its taps the wrong way round is a fault however clean.
        return result.prbs->errors == 0 && result.prbs->relocks == 0 && !result.prbs->reversed ? 0 : 1;
    case check_verdict::tone_capture: {
        // A mirrored or inverted tone is another signal at the converter: a fault.
        const tone_capture_result& t = *result.tone;
        return t.bit_errors == 0 && t.realignments == 0 && t.wiring == tone_wiring{} ? 0 : 1;
    }
    case check_verdict::measured:
        return 0;
    case check_verdict::limit_not_met:
        return 1;
    case check_verdict::too_short:
    case check_verdict::not_recognised:
    case check_verdict::empty:
    case check_verdict::unreadable:
    case check_verdict::not_measurable:
    case check_verdict::bad_metadata:
        return 2;
    }
    return 2;
}
