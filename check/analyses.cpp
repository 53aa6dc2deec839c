/*
 * Collects what the stream analyses find into one check_result, then judges and reports it section
 * by section. Each analysis takes blocks through feed and adds its part with add_result; an empty
 * optional there means the stream is not of that kind. The status and add_columns functions read
 * result.verdict, so it has to be set before they are called. The sections table ties each kind of
 * result to its status, field names, limit judge, writers and factory, and the functions after it
 * look limits up by field name through that table.
 */
#include "check/analyses.h"

#include "check/core/count_text.h"
#include "check/core/display_text.h"
#include "check/prbs/error_ratio_bound.h"

#include <algorithm>

namespace qmt3642 {

void file_analysis::add_result(check_result& result) const
{
    result.file = files_.result();
    // Plot levels go only with the tone's test file; for another kind of file result.tone_levels
    // stays as it was.
    if (result.file && result.file->kind == test_file_kind::iq_tone) {
        result.tone_levels = files_.plot_levels();
    }
}

void tone_analysis::feed(const stream_block& block)
{
    // While the stream still matches the tone file, the block takes its own entry point,
    // feed_tone_file; from the first block that does not, the general feed takes over. Both get
    // block.history, not just the newest bytes.
    if (block.tone_file_so_far) {
        tone_.feed_tone_file(block.history);
    } else {
        tone_.feed(block.history);
    }
}

void tone_analysis::add_result(check_result& result) const
{
    const tone_capture_result found = tone_.result();
    // result.tone is left empty for not_tone, and the judge and the report read that emptiness as
    // no tone capture.
    if (found.status != tone_capture_status::not_tone) {
        result.tone = found;
    }
}

void tone_analysis::add_running(running_figures& running) const
{
    // Before the tone is placed there are no figures to show, so running.tone stays empty and the
    // running line of this section is skipped.
    if (tone_.placed()) {
        running.tone = tone_.result();
    }
}

void tone_analysis::add_columns(check_result& result) const
{
    // Both capture analyses can write result.columns, so the verdict decides which one does; the
    // PRBS version below has the matching test.
    if (result.verdict == check_verdict::tone_capture) {
        result.columns = tone_.columns();
    }
}

void prbs_analysis::feed(const stream_block& block)
{
    // Blocks the tone accounts for are not searched for a pattern. They are dropped here without
    // being counted, which is why the first block that gets through needs the skip below.
    if (block.tone_file_so_far || block.tone_placed) {
        return;
    }
    if (!started_) {
        started_ = true;
        // Moves prbs_ up to search_tail before this block, so that positions stay those of the
        // stream and the search still sees the bytes just before it. Near the start of the stream
        // the min makes the skip 0, where a plain unsigned subtraction would wrap.
        prbs_.skip(block.start() - std::min<std::uint64_t>(block.start(), search_tail));
    }
    prbs_.feed(block.history);
}

prbs_capture_result prbs_analysis::result() const
{
    prbs_capture_result capture = prbs_.result();
    // The capture is a copy, so the requested confidence and its bound are put in without touching
    // prbs_. With no bits compared there is no ratio to bound, and ratio_bound keeps the value it
    // came with.
    if (confidence_ != capture.confidence) {
        capture.confidence = confidence_;
        if (capture.bits_compared != 0) {
            capture.ratio_bound = error_ratio_upper_bound(capture.errors, capture.bits_compared, confidence_);
        }
    }
    return capture;
}

void prbs_analysis::add_result(check_result& result) const
{
    // this-> is needed because the parameter named result hides the method. A capture that never
    // locked leaves result.prbs empty.
    if (prbs_capture_result capture = this->result(); capture.locked) {
        result.prbs = capture;
    }
}

void prbs_analysis::add_columns(check_result& result) const
{
    if (result.verdict == check_verdict::prbs_capture) {
        result.columns = prbs_.columns();
    }
}

void measure_analysis::feed(const stream_block& block)
{
    // The hash takes each block whole, before samples_ picks out the sample bytes, because
    // core:sha512 covers the entire data file and not just what is measured.
    if (hash_) {
        hash_->update(block.data, block.size);
    }
    if (!samples_) {
        measure_.feed(block.data, block.size);
        return;
    }
    // samples_ may call back with several pieces of a block or none, so measure_ sees only sample
    // bytes, in stream order.
    samples_->feed(block.data, block.size,
                   [this](const std::uint8_t* bytes, std::size_t count) { measure_.feed(bytes, count); });
}

void histogram_analysis::feed(const stream_block& block)
{
    if (!samples_) {
        histogram_.feed(block.data, block.size);
        return;
    }
    samples_->feed(block.data, block.size,
                   [this](const std::uint8_t* bytes, std::size_t count) { histogram_.feed(bytes, count); });
}

void measure_analysis::add_result(check_result& result) const
{
    result.measurement = measure_.result();
    result.measurement->format_from_name = options_.format_from_name;
    // With data_bytes unset the hash is judged in every case. With it set, the hash counts only if
    // exactly that many bytes were read: after 600 of 1000 bytes the digest would differ even for
    // good data.
    if (hash_ && (!options_.data_bytes || hash_->bytes() == *options_.data_bytes)) {
        // Bad data, not figures: said in one line. (A data file read short
        // of its length, stopped by hand, is judged as cut short instead.)
        if (!sha512_checked()) {
            result.problem = "sha512_not_checked";
            result.error = "core:sha512 is not checked by this build (it has no libmd); --no-verify measures the "
                           "recording unchecked";
        } else if (hash_->digest() != *options_.sigmf->sha512) {
            result.problem = "sha512_mismatch";
            result.error = "the data file's SHA-512 is " + sha512_text(hash_->digest()) +
                           ", not its core:sha512: the data is not what was recorded (--no-verify measures it "
                           "anyway)";
        }
        if (!result.problem.empty()) {
            // Dropping the measurement keeps figures of bad data out of the report, since
            // report_measurement and the limit judge both stop on an empty one. The return also
            // leaves result.limits empty.
            result.measurement.reset();
            return;
        }
    }
    const tone_measurement& m = *result.measurement;
    if (options_.sigmf) {
        // Filled in before the checks below because the last of them reads
        // result.ignored.uncounted. Each check that fails sets result.error and returns, so no
        // limit is judged on a recording whose description does not fit its data.
        result.ignored = sigmf_outside(*options_.sigmf, m.data_samples);
        if (samples_->trailing_past_end()) {
            result.error = "core:trailing_bytes is " + with_commas(options_.sigmf->trailing_bytes) + ", more than the " +
                           plural(samples_->data_bytes(), "byte", "bytes") + " of the data file";
            return;
        }
        if (std::string problem = sigmf_channels_problem(*options_.sigmf, samples_->sample_bytes()); !problem.empty()) {
            result.error = std::move(problem);
            return;
        }
        if (result.ignored.uncounted) {
            result.error = "more than " + with_commas(options_.sigmf->annotations.kept) +
                           " annotations lie outside the data, too many to count";
            return;
        }
    }
    // A limit in Hz on a recording without a rate cannot be judged at all.
    for (const field_limit& limit : options_.limits) {
        // The pointer is null for a name that is no measurement figure, such as a histogram field;
        // that limit passes this test and is left to check_limit.
        const measure_figure* figure = measure_figure_named(limit.figure);
        if (!m.rate_hz && figure != nullptr && figure->needs_rate) {
            result.error = "no core:sample_rate, and the limit on " + limit.figure + " is in Hz (give --rate)";
            return;
        }
    }
    // A measurement with a problem has no figures to judge; its limits stay unjudged and
    // report_measurement writes the problem in their place.
    if (m.problem != measure_problem::none) {
        return;
    }
    for (const field_limit& limit : options_.limits) {
        // Passes the whole result and not just the measurement, so that a limit may also name a
        // histogram or two-tone field. Those parts must be in the result by now.
        result.limits.push_back(check_limit(limit, result, mode_measure));
    }
}

namespace {

// The fields of a table, with their units.
template <class Result>
std::vector<field_name> names_of(result_fields<Result> table)
{
    std::vector<field_name> names;
    for (const result_field<Result>& field : table) {
        names.push_back({field.name, field.unit});
    }
    return names;
}

// A limit judged on a field of `table` in `section`, unrounded.
template <class Result>
std::optional<limit_result> judged_by_table(const field_limit& limit, const std::optional<Result>& section,
                                            result_fields<Result> table)
{
    // No section means this table cannot judge, and nullopt lets check_limit try the next one.
    // Once the section exists an answer is always returned, even if the field has no value.
    if (!section) {
        return std::nullopt;
    }
    for (const result_field<Result>& field : table) {
        if (limit.figure != field.name) {
            continue;
        }
        // field.exact is preferred where the table has one, so a limit is not decided by a figure
        // rounded for display; field.value serves the other fields.
        const maybe_field value = (field.exact != nullptr ? field.exact : field.value)(*section);
        if (!value) {
            return judge_limit(limit, std::nullopt, "the capture has no " + limit.figure);
        }
        const std::optional<double> number = field_number(*value);
        return judge_limit(limit, number, number ? "" : limit.figure + " is a name, not a number");
    }
    return judge_limit(limit, std::nullopt, "the capture has no " + limit.figure);
}

// True for an empty list as well, so the callers test for limits first; otherwise a capture with
// errors and no limits would pass.
bool all_met(const std::vector<limit_result>& limits)
{
    return std::all_of(limits.begin(), limits.end(), [](const limit_result& r) { return r.met; });
}

// As in the other status functions, 0 is a pass, 1 a fault, and -1 says that the verdict belongs
// to another section.
int file_status(const check_result& result)
{
    switch (result.verdict) {
    case check_verdict::exact_file:
        return 0;
    case check_verdict::damaged_file:
        return 1;
    default:
        return -1;
    }
}

int prbs_status(const check_result& result)
{
    if (result.verdict != check_verdict::prbs_capture) {
        return -1;
    }
    // A pattern with its taps the wrong way round, or a stream of bits
    // ended by a byte that is no bit, is a fault however clean; else the
    // limits, when some are set, take the place of the rule of no errors,
    // re-locks or polarity turns.
    const prbs_capture_result& p = *result.prbs;
    // Not what --pattern or --polarity named; or time-reversed, unless
    // that is what was named.
    if (p.as_named && !*p.as_named) {
        return 1;
    }
    // A reversed pattern is accepted only when a pattern was named and the capture matches it. If
    // just the polarity was named, named_pattern is not set and the reversal still gives 1.
    if ((p.reversed && !(p.named_pattern && p.as_named.value_or(false))) || p.bits_end_byte) {
        return 1;
    }
    if (!result.limits.empty()) {
        return all_met(result.limits) ? 0 : 1;
    }
    return p.errors == 0 && p.relocks == 0 && p.polarity_turns == 0 ? 0 : 1;
}

int tone_status(const check_result& result)
{
    if (result.verdict != check_verdict::tone_capture) {
        return -1;
    }
    // A mirrored or inverted tone is another signal at the converter: a
    // fault; else the limits, when some are set, or no errors and no
    // realignments.
    const tone_capture_result& t = *result.tone;
    // A default tone_wiring stands for the tone as it should arrive. This test comes before the
    // limits, so limits that are met cannot excuse wrong wiring.
    if (t.wiring != tone_wiring{}) {
        return 1;
    }
    if (!result.limits.empty()) {
        return all_met(result.limits) ? 0 : 1;
    }
    return t.bit_errors == 0 && t.realignments == 0 ? 0 : 1;
}

int measure_status(const check_result& result)
{
    switch (result.verdict) {
    case check_verdict::measured:
        return 0;
    case check_verdict::limit_not_met:
        return 1;
    default:
        return -1;
    }
}

// A section's fields by its table, when the result holds the section.
template <class Result>
void report_by_table(field_sink& out, const std::optional<Result>& section, result_fields<Result> table)
{
    if (section) {
        put_fields(out, table, *section);
    }
}

// A measurement: its fields before the figures, why it has none, or its
// figures (and why some are absent), the fields after them, its harmonics
// and its limits.
void report_measurement(const check_result& result, field_sink& out)
{
    if (!result.measurement) {
        return;
    }
    const tone_measurement& m = *result.measurement;
    put_fields(out, measurement_fields_before_figures(), m);
    // Returns after the fields that do not depend on figures, so a failed measurement still says
    // what was read and why it stopped.
    if (m.problem != measure_problem::none) {
        out.put("error", measure_problem_text(m));
        return;
    }
    for (const measure_figure& figure : measure_figures()) {
        // A figure without a value is left out instead of written as zero; absent_figures below
        // gives the reasons held in m.absent.
        if (const auto value = figure_value(figure, m)) {
            out.put(figure.name, *value);
        }
    }
    if (!m.absent.empty()) {
        out.put_object("absent_figures", [&](field_sink& absent) {
            for (const absent_figure& a : m.absent) {
                absent.put(a.figure, a.reason);
            }
        });
    }
    put_fields(out, measurement_fields_after_figures(), m);
    put_list(out, "harmonics", harmonic_fields(), m.harmonics);
    if (!result.limits.empty()) {
        put_list(out, "limits", limit_fields(), result.limits);
    }
}

// The histogram: its fields, each rail's, the codes each rail leaves out
// and why, and its missing codes.
void report_histogram(const check_result& result, field_sink& out)
{
    if (!result.histogram) {
        return;
    }
    const code_histogram_result& h = *result.histogram;
    // Refused: the stream's reason too, as a measurement's problem gives it.
    if (h.problem != histogram_problem::none && !out.has("error")) {
        out.put("error", "code histogram: " + h.problem_text);
    }
    out.put_object("histogram", [&](field_sink& object) {
        put_fields(object, histogram_fields(), h);
        // A refused histogram still gets its object with the plain fields, but no rails.
        if (h.problem != histogram_problem::none) {
            return;
        }
        object.put_list("rails", h.rails.size(), [&](std::size_t k, field_sink& item) {
            const rail_linearity& rail = h.rails[k];
            put_fields(item, rail_linearity_fields(), rail);
            const std::uint64_t codes = std::uint64_t{1} << h.converter_bits;
            // Codes below the first plus codes above the last. With 12 bits there are 4096 codes;
            // if 3 to 4090 are reached, that is 3 + (4095 - 4090) = 8. Codes missed in between are
            // listed under "missing" instead.
            item.put("codes_not_reached", std::uint64_t{rail.first_code} + (codes - 1 - rail.last_code));
            item.put_list("excluded", 2, [&](std::size_t end, field_sink& code) {
                code.put("code", std::uint64_t{end == 0 ? rail.first_code : rail.last_code});
                code.put("why", std::string(end == 0 ? "the lowest code reached" : "the highest code reached") +
                                    ": it holds the sine's clipped part or its turn, so its width is not measured");
            });
            item.put_list("missing", rail.missing.size(), [&](std::size_t m, field_sink& code) {
                code.put("code", std::uint64_t{rail.missing[m]});
            });
        });
    });
}

// Two tones: the measurement's, in their own object.
void report_two_tones(const check_result& result, field_sink& out)
{
    if (!result.measurement || !result.measurement->two_tone) {
        return;
    }
    const two_tone_figures& t = *result.measurement->two_tone;
    if (!t.problem.empty() && !out.has("error")) {
        out.put("error", "--tones 2: " + t.problem_text);
    }
    out.put_object("two_tones", [&](field_sink& object) {
        put_fields(object, two_tone_fields(), t);
        // With a problem the object holds only its fields; products and absent figures are written
        // for a pair of tones that was measured.
        if (!t.problem.empty()) {
            return;
        }
        put_list(object, "products", two_tone_component_fields(), t.products);
        if (!t.absent.empty()) {
            object.put_object("absent_figures", [&](field_sink& absent) {
                for (const auto& [figure, why] : t.absent) {
                    absent.put(figure, why);
                }
            });
        }
    });
}

std::unique_ptr<stream_analysis> make_histogram(const tone_context&, const check_options& options)
{
    // A null pointer means that the section takes no part in this check; the other factories use
    // it the same way.
    if (!options.measure || !options.measure->histogram) {
        return nullptr;
    }
    return std::make_unique<histogram_analysis>(*options.measure);
}

// The return value tells whether anything was written, so sections without running figures use
// this one.
bool no_running(const running_figures&, field_sink&)
{
    return false;
}

// The analyses of a check (without --measure). The test files are compared
// unless every stream is a capture: asked for, or limits on a capture's
// fields judge the stream as a capture.
std::unique_ptr<stream_analysis> make_files(const tone_context& tone, const check_options& options)
{
    if (options.measure || options.capture_only || !options.limits.empty()) {
        return nullptr;
    }
    return std::make_unique<file_analysis>(tone);
}

std::unique_ptr<stream_analysis> make_tone(const tone_context& tone, const check_options& options)
{
    if (options.measure) {
        return nullptr;
    }
    return std::make_unique<tone_analysis>(tone);
}

std::unique_ptr<stream_analysis> make_prbs(const tone_context&, const check_options& options)
{
    if (options.measure) {
        return nullptr;
    }
    return std::make_unique<prbs_analysis>(options.bit_rate, options.expected, options.confidence);
}

std::unique_ptr<stream_analysis> make_measure(const tone_context&, const check_options& options)
{
    if (!options.measure) {
        return nullptr;
    }
    return std::make_unique<measure_analysis>(*options.measure);
}

// The analyses' sections, one entry each: their verdicts' status, what
// names and judges their fields, what writes them, and the analysis that
// fills them.
const result_section sections[] = {
    {"a test file", mode_check, file_status, [] { return std::vector<field_name>{}; },
     [](const field_limit&, const check_result&) -> std::optional<limit_result> { return std::nullopt; },
     [](const check_result& r, field_sink& out) { report_by_table(out, r.file, file_difference_fields()); },
     no_running, make_files, 0},
    {"a PRBS capture", mode_check, prbs_status, [] { return names_of(prbs_capture_fields()); },
     [](const field_limit& limit, const check_result& r) { return judged_by_table(limit, r.prbs, prbs_capture_fields()); },
     [](const check_result& r, field_sink& out) { report_by_table(out, r.prbs, prbs_capture_fields()); },
     [](const running_figures& running, field_sink& out) {
         // The same flag guards the fields and forms the answer, so true is returned only when the
         // pattern's fields were written.
         if (running.prbs.locked) {
             put_fields(out, prbs_capture_fields(), running.prbs, true);
         }
         return running.prbs.locked;
     },
     make_prbs, 2},
    {"a tone capture", mode_check, tone_status, [] { return names_of(tone_capture_fields()); },
     [](const field_limit& limit, const check_result& r) { return judged_by_table(limit, r.tone, tone_capture_fields()); },
     [](const check_result& r, field_sink& out) { report_by_table(out, r.tone, tone_capture_fields()); },
     [](const running_figures& running, field_sink& out) {
         report_by_table(out, running.tone, tone_capture_fields());
         return running.tone.has_value();
     },
     make_tone, 1},
    {"a measured tone", mode_measure, measure_status, measurement_limit_fields,
     [](const field_limit& limit, const check_result& r) -> std::optional<limit_result> {
         if (!r.measurement) {
             return std::nullopt;
         }
         // This overload judges on the measurement alone. The check above it gives nullopt for a
         // missing measurement, as judged_by_table does.
         return check_limit(limit, *r.measurement);
     },
     report_measurement, no_running, make_measure, 4},
    // Fed before the measurement, whose limits it judges too.
    {"a code histogram", mode_measure, [](const check_result&) { return -1; }, histogram_limit_fields,
     [](const field_limit& limit, const check_result& r) { return judged_by_table(limit, r.histogram, histogram_fields()); },
     report_histogram, no_running, make_histogram, 3},
    // Two tones are read by the measurement (two_tone.h): no analysis of their own.
    {"a capture of two tones", mode_measure, [](const check_result&) { return -1; }, two_tone_limit_fields,
     [](const field_limit& limit, const check_result& r) -> std::optional<limit_result> {
         if (!r.measurement || !r.measurement->two_tone) {
             return std::nullopt;
         }
         return judged_by_table(limit, r.measurement->two_tone, two_tone_fields());
     },
     report_two_tones, no_running, [](const tone_context&, const check_options&) -> std::unique_ptr<stream_analysis> { return nullptr; },
     5},
};

bool has_field(const result_section& section, std::string_view name)
{
    const std::vector<field_name> fields = section.fields();
    return std::any_of(fields.begin(), fields.end(), [&](const field_name& f) { return f.name == name; });
}

}  // namespace

std::span<const result_section> result_sections()
{
    return sections;
}

std::vector<const result_section*> sections_as_fed()
{
    // Holds pointers into the static table, which stay valid for the whole run; the table itself
    // keeps its order, which decides who judges a limit first.
    std::vector<const result_section*> fed;
    for (const result_section& section : sections) {
        fed.push_back(&section);
    }
    // Sorted by fed, the order is test file, tone, PRBS, histogram, measurement, two tones. The
    // table has PRBS ahead of the tone, so the two orders must not be mixed up.
    std::stable_sort(fed.begin(), fed.end(), [](const result_section* a, const result_section* b) { return a->fed < b->fed; });
    return fed;
}

std::vector<field_name> limit_field_names(check_mode mode)
{
    std::vector<field_name> names;
    for (const result_section& section : sections) {
        // modes is tested as a bit mask, so a section could belong to both modes.
        if ((section.modes & mode) == 0) {
            continue;
        }
        for (field_name& field : section.fields()) {
            // A name that several sections share is listed once, with the unit of the first
            // section that has it.
            const bool seen = std::any_of(names.begin(), names.end(), [&](const field_name& f) { return f.name == field.name; });
            if (!seen) {
                names.push_back(std::move(field));
            }
        }
    }
    return names;
}

std::optional<field_limit> parse_limit(std::string_view text, check_mode mode, std::string& problem)
{
    std::optional<field_limit> limit = parse_field_limit(text, problem);
    if (!limit) {
        return std::nullopt;
    }
    // unknown_field returns an empty text for a known name, so problem is empty after success and
    // holds the message after failure.
    problem = unknown_field(limit->figure, mode);
    if (!problem.empty()) {
        return std::nullopt;
    }
    return limit;
}

std::string unknown_field(std::string_view name, check_mode mode)
{
    const std::vector<field_name> names = limit_field_names(mode);
    if (std::any_of(names.begin(), names.end(), [&](const field_name& f) { return f.name == name; })) {
        return {};
    }
    // A field of the other mode: the option that goes with it is missing, or too many.
    const check_mode other = mode == mode_measure ? mode_check : mode_measure;
    // Looking in the other mode's names first gives a hint about --measure; only a name found in
    // neither mode gets the full list of figures.
    const std::vector<field_name> others = limit_field_names(other);
    if (std::any_of(others.begin(), others.end(), [&](const field_name& f) { return f.name == name; })) {
        return "the limit on " + std::string(name) +
               (other == mode_measure ? " goes with --measure" : " does not go with --measure");
    }
    std::string listed;
    for (const field_name& f : names) {
        listed += (listed.empty() ? "" : ", ") + f.name;
    }
    return "no figure is named " + quoted_text(std::string(name)) + "; the figures are " + listed;
}

// Goes through the sections in table order and takes the first that can judge. If the PRBS and
// tone tables share a field and the stream is a tone, the PRBS section answers nullopt and the
// tone section judges.
limit_result check_limit(const field_limit& limit, const check_result& result, check_mode mode)
{
    const result_section* first = nullptr;
    for (const result_section& section : sections) {
        if ((section.modes & mode) == 0 || !has_field(section, limit.figure)) {
            continue;
        }
        if (std::optional<limit_result> judged = section.judge(limit, result)) {
            return *judged;
        }
        // Remembers the first section that has the field, for the message when none can judge: a
        // limit on a field of PRBS captures alone then says "the stream is not a PRBS capture".
        if (first == nullptr) {
            first = &section;
        }
    }
    const std::string what = first != nullptr ? first->what : "a result with this field";
    return judge_limit(limit, std::nullopt, "the stream is not " + what);
}

}  // namespace qmt3642
