// The analyses of a stream, each adapted to the one interface
// (result/analysis.h): the comparison with the test files (files/), the PRBS
// search and tracking (prbs/), the tone's placement and counting
// (tone_capture/), and with --measure the tone measurement (measure/), with
// --histogram beside it the code histogram of the same samples.
//
// A new analysis touches:
//  1. its folder check/<name>/: its work, its result struct and its field
//     table (core/result_fields.h);
//  2. its library in check/CMakeLists.txt, linked by check_result;
//  3. its section of the result, a typed member of check_result in
//     result/check_result.h (the text report, the pictures, the Python
//     module and the run read it typed), and its verdicts, if new, there and
//     in result/check_result.cpp;
//  4. its adaptor to stream_analysis here, and its one entry in
//     analyses.cpp's list of sections: its verdicts' status, the fields a
//     limit may name and how they are judged, its JSON report and running
//     line (by its field tables), the analysis it makes for a check's
//     options and its place in the order of feeding; the coordinator
//     (file_check.cpp) and the JSON writer (report/report_json.cpp) walk
//     that list and name no analysis;
//  5. its place in file_check.cpp's choice of the verdict (checked(),
//     as_capture()), only if it competes for it;
//  6. its lines in the text report (report/report_text.cpp: report_lines,
//     and running_line if a soak test's line shows it), sentences written
//     by hand;
//  7. its options' rows (programs/check_arguments.cpp);
//  8. its tests and its docs page.
#pragma once

#include "check/result/analysis.h"
#include "check/measure/code_histogram.h"
#include "check/measure/data_hash.h"
#include "check/measure/sigmf_samples.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qmt3642 {

// One analysis's section of the check's result: the verdicts it gives and
// their exit status, and, as limits and --list-fields see it, the fields a
// limit may name and how a limit is judged on them. Each analysis
// registers its section once, in the list of analyses.cpp; the verdicts no
// analysis gives (too short, not recognised, empty, unreadable, not
// measurable, bad metadata, not checked) are the check's own, status 2.
struct result_section {
    const char* what;  // "a PRBS capture": what a stream without the section is not
    unsigned modes;    // check_mode bits: the modes whose results may hold it
    // The exit status of `result`'s verdict when it is one of the
    // section's, else -1.
    int (*status)(const check_result& result);
    std::vector<field_name> (*fields)();
    // The limit judged on the section of `result`; nothing when the
    // result has no such section.
    std::optional<limit_result> (*judge)(const field_limit& limit, const check_result& result);
    // Its section of `result` into the JSON report, walking its field
    // tables; nothing when the result has no such section.
    void (*report)(const check_result& result, field_sink& out);
    // Its part of a JSON running line; false when it has none (the line
    // shows the first section, in the order fed, that has one).
    bool (*running)(const running_figures& running, field_sink& out);
    // The analysis of one stream checked with `options`; none when it has
    // no part in that check (another mode, or no test file to compare).
    std::unique_ptr<stream_analysis> (*make)(const tone_context& tone, const check_options& options);
    // Its place in the order the analyses are fed each block, the tone
    // file's gate (stream_block in result/analysis.h): the file comparison
    // first, then the tone capture, then the PRBS search.
    int fed;
};
// In the order their fields are listed (--list-fields).
std::span<const result_section> result_sections();
// The same, in the order the analyses are fed (result_section::fed).
std::vector<const result_section*> sections_as_fed();

// Every field a limit may name in `mode`, in the sections' order, each
// name once.
std::vector<field_name> limit_field_names(check_mode mode);
// Why `name` is no field a limit may name in `mode`, listing those there
// are; empty when it is one.
std::string unknown_field(std::string_view name, check_mode mode);
// Reads a limit of `mode` (field_limit.h), its name one of the mode's
// fields; else nothing, and `problem` lists the names there are.
std::optional<field_limit> parse_limit(std::string_view text, check_mode mode, std::string& problem);
// The limit judged on `result`, by the section of `mode` that holds its
// field; a field no section of the result holds is absent, and says why.
limit_result check_limit(const field_limit& limit, const check_result& result, check_mode mode);

class file_analysis final : public stream_analysis {
public:
    explicit file_analysis(const tone_context& tone) : files_(tone) {}
    void feed(const stream_block& block) override { files_.feed(block.data, block.size); }
    bool hopeless() const override { return files_.hopeless(); }
    void add_result(check_result& result) const override;
    void mark(stream_block& block) const override { block.tone_file_so_far = files_.exact_so_far(test_file_kind::iq_tone); }

private:
    file_matcher files_;
};

// The tone capture: bytes known to be the tone file's are counted without
// comparing them again.
class tone_analysis final : public stream_analysis {
public:
    explicit tone_analysis(const tone_context& tone) : tone_(tone) {}
    std::size_t look_back() const override { return tone_capture::look_back; }
    void feed(const stream_block& block) override;
    bool hopeless() const override { return tone_.hopeless(); }
    void add_result(check_result& result) const override;
    void mark(stream_block& block) const override { block.tone_placed = tone_.placed(); }
    void add_running(running_figures& running) const override;
    void keep_columns() override { tone_.keep_columns(); }
    void add_columns(check_result& result) const override;

private:
    tone_capture tone_;
};

// The PRBS search and tracking. Bytes that are the tone file's own hold no
// pattern (a test searches the whole file), so they are skipped, all but
// the last `search_tail`: a pattern that starts just before the stream
// parts from the file is found where it starts (the history still holds
// them). Once the tone is placed, it is fed no more.
class prbs_analysis final : public stream_analysis {
public:
    prbs_analysis(std::uint64_t bit_rate, const prbs_expectation& expected, double confidence)
        : prbs_(bit_rate, expected), confidence_(confidence)
    {
    }
    std::size_t look_back() const override { return std::max(prbs_sync::look_back, search_tail); }
    void feed(const stream_block& block) override;
    bool hopeless() const override { return prbs_.hopeless(); }
    void add_result(check_result& result) const override;
    void add_running(running_figures& running) const override { running.prbs = result(); }
    void keep_columns() override { prbs_.keep_columns(); }
    void add_columns(check_result& result) const override;

private:
    static constexpr std::size_t search_tail = 16;
    // The figures so far, the ratio's bound at the confidence asked for.
    prbs_capture_result result() const;
    prbs_sync prbs_;
    double confidence_;
    bool started_ = false;  // fed a block the tone file does not hold
};

// --measure: the figures of the tone in an I/Q capture, against limits.
class measure_analysis final : public stream_analysis {
public:
    explicit measure_analysis(const measure_options& options)
        : options_(options), measure_(options.format, options.rate_hz, options.range, options.settings)
    {
        measure_.ask_tones(options.tones);
        if (options.sigmf) {
            samples_.emplace(*options.sigmf, options.data_bytes, options.channel);
        }
        if (options.full_scale) {
            measure_.use_full_scale(*options.full_scale);
        }
        measure_.set_fold_harmonics(options.fold_harmonics);
        measure_.set_threads(options.threads);
        measure_.set_sample_sink(options.samples_measured);
        if (options.sigmf && options.sigmf->sha512 && options.verify) {
            hash_.emplace();
        }
    }
    void feed(const stream_block& block) override;
    bool hopeless() const override { return false; }
    void add_result(check_result& result) const override;

private:
    measure_options options_;
    tone_measure measure_;
    std::optional<sigmf_samples> samples_;  // a SigMF data file: its samples, without headers
    std::optional<sha512_hash> hash_;       // of the whole data file, for its core:sha512
};

// --measure --histogram: the linearity by the code histogram of the same
// samples, fed before the measurement, whose limits it judges too.
class histogram_analysis final : public stream_analysis {
public:
    explicit histogram_analysis(const measure_options& options)
        : histogram_(options.format, *options.histogram, options.range)
    {
        if (options.sigmf) {
            samples_.emplace(*options.sigmf, options.data_bytes);
        }
    }
    void feed(const stream_block& block) override;
    bool hopeless() const override { return false; }
    void add_result(check_result& result) const override { result.histogram = histogram_.result(); }

private:
    code_histogram histogram_;
    std::optional<sigmf_samples> samples_;
};

}  // namespace qmt3642
