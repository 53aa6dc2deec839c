#include "check/analyses.h"

#include "check/core/count_text.h"

#include <algorithm>

namespace qmt3642 {

void file_analysis::add_result(check_result& result) const
{
    result.file = files_.result();
    if (result.file && result.file->kind == test_file_kind::iq_tone) {
        result.tone_levels = files_.plot_levels();
    }
}

void tone_analysis::feed(const stream_block& block)
{
    if (block.tone_file_so_far) {
        tone_.feed_tone_file(block.history);
    } else {
        tone_.feed(block.history);
    }
}

void tone_analysis::add_result(check_result& result) const
{
    const tone_capture_result found = tone_.result();
    if (found.status != tone_capture_status::not_tone) {
        result.tone = found;
    }
}

void prbs_analysis::feed(const stream_block& block)
{
    if (block.tone_file_so_far) {
        return;
    }
    if (!started_) {
        started_ = true;
        prbs_.skip(block.start() - std::min<std::uint64_t>(block.start(), search_tail));
    }
    prbs_.feed(block.history);
}

void prbs_analysis::add_result(check_result& result) const
{
    if (prbs_capture_result capture = prbs_.result(); capture.locked) {
        result.prbs = capture;
    }
}

void measure_analysis::feed(const stream_block& block)
{
    if (!samples_) {
        measure_.feed(block.data, block.size);
        return;
    }
    samples_->feed(block.data, block.size,
                   [this](const std::uint8_t* bytes, std::size_t count) { measure_.feed(bytes, count); });
}

void measure_analysis::add_result(check_result& result) const
{
    result.measurement = measure_.result();
    const tone_measurement& m = *result.measurement;
    if (options_.sigmf) {
        result.ignored = sigmf_outside(*options_.sigmf, m.data_samples);
        if (samples_->trailing_past_end()) {
            result.error = "core:trailing_bytes is " + with_commas(options_.sigmf->trailing_bytes) + ", more than the " +
                           plural(samples_->data_bytes(), "byte", "bytes") + " of the data file";
            return;
        }
        if (result.ignored.uncounted) {
            result.error = "more than " + with_commas(options_.sigmf->annotations.kept) +
                           " annotations lie outside the data, too many to count";
            return;
        }
    }
    // A limit in Hz on a recording without a rate cannot be judged at all.
    for (const measure_limit& limit : options_.limits) {
        if (!m.rate_hz && measure_figure_named(limit.figure)->needs_rate) {
            result.error = "no core:sample_rate, and the limit on " + limit.figure + " is in Hz (give --rate)";
            return;
        }
    }
    if (m.problem != measure_problem::none) {
        return;
    }
    for (const measure_limit& limit : options_.limits) {
        result.limits.push_back(check_limit(limit, m));
    }
}

}  // namespace qmt3642
