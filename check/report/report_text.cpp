/*
 * Turns a stream's finished result, or the figures of a soak still running, into lines of English
 * text. report_lines picks a builder by the verdict; the builder returns the stream's first line,
 * and anything further goes into a details vector that report_lines owns and writes after it. The
 * builders work no analysis of their own: they choose words, units and decimals for figures
 * already found, and leave out clauses that do not apply. Many optional parts are read without a
 * test because the verdict, or a companion field, says they are set, so whoever fills a result
 * must set them together. Nothing is kept between calls.
 */
#include "check/report/report.h"

#include "check/core/count_text.h"
#include "check/core/number_text.h"
#include "check/measure/sample_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace qmt3642 {

namespace {

// "first wrong group G: expected I i, Q q; found I i, Q q[, and I i, Q q in its second half]"
std::string wrong_group_detail(std::uint64_t group, int expected_i, int expected_q, const iq_group_levels& f)
{
    // The levels are written as plain signed integers, expected pair first. The caller appends its
    // own note on the units, so the text must end without punctuation.
    std::string detail = "first wrong group " + with_commas(group) + ": expected I " + std::to_string(expected_i) +
                         ", Q " + std::to_string(expected_q) + "; found I " + std::to_string(f.i1) + ", Q " +
                         std::to_string(f.q1);
    // A group carries its pair twice, once in each half. The second pair is mentioned when either
    // rail of it differs from the first, so a group that is wrong in the same way throughout gives
    // the shorter text.
    if (f.i2 != f.i1 || f.q2 != f.q1) {
        detail += ", and I " + std::to_string(f.i2) + ", Q " + std::to_string(f.q2) + " in its second half";
    }
    return detail;
}

// Builds the line for a file recognised as one of the test files, from up to three parts: its
// length, where it stops, and its content. The levels of the first wrong group go to `details`, so
// they become a line of their own after this one.
std::string file_lines(const file_difference& d, std::vector<std::string>& details)
{
    const std::uint64_t wanted = expected_length(d.kind);
    std::string line = std::string(program_name(d.kind)) + " file";
    // An exact file needs none of the comparisons below, and returning here leaves `details`
    // untouched.
    if (d.exact()) {
        return "exact " + line + ", " + plural(d.length, "byte", "bytes");
    }
    line += ", not exact: ";
    std::vector<std::string> parts;
    // The lengths are unsigned, so each branch subtracts the smaller from the larger; one shared
    // subtraction would wrap round. With 1,000 bytes wanted and 990 present the part reads
    // "truncated by 10 bytes (990 of 1,000)".
    if (d.length < wanted) {
        parts.push_back("truncated by " + plural(wanted - d.length, "byte", "bytes") + " (" + with_commas(d.length) +
                        " of " + with_commas(wanted) + ")");
        // Asked of truncated files alone: a length that ends on a group boundary gives no value,
        // and the part is left out.
        if (const auto group = d.stops_inside_group()) {
            parts.push_back("it stops inside group " + with_commas(*group));
        }
    } else if (d.length > wanted) {
        parts.push_back("too long by " + plural(d.length - wanted, "byte", "bytes") + " (" + with_commas(d.length) +
                        ", not " + with_commas(wanted) + ")");
    }
    // A wrong length does not settle the content, so this part is always added. first_difference
    // is read without a test and must be set whenever differing_bytes is not 0.
    if (d.differing_bytes != 0) {
        std::string part = plural(d.differing_bytes, "byte", "bytes") + " (" + plural(d.differing_bits, "bit", "bits") +
                           (d.differing_bytes == 1 ? ") differs" : ") differ") + ", the first at byte " +
                           with_commas(*d.first_difference);
        // The count of groups is given for the tone file alone, the kind whose bytes this report
        // divides into groups.
        if (d.kind == test_file_kind::iq_tone) {
            part += ", in " + plural(d.differing_groups, "group", "groups");
        }
        parts.push_back(part);
    } else {
        // Tells a file of the wrong length that its bytes are otherwise right. "its first" is for
        // a file that is too long, where the bytes past the wanted length were compared with
        // nothing; "the ... present" is for the others.
        parts.push_back((d.length > wanted ? "its first " : "the ") + plural(d.compared, "byte", "bytes") +
                        (d.length > wanted ? " are exact" : " present are exact"));
    }
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k != 0) {
            line += "; ";
        }
        line += parts[k];
    }
    // expected_i, expected_q and found have a meaning only beside first_wrong_group, so they are
    // read under this test.
    if (d.first_wrong_group) {
        details.push_back(wrong_group_detail(*d.first_wrong_group, d.expected_i, d.expected_q, d.found) +
                          " (levels)");
    }
    return line;
}

// Takes the byte from the caller instead of working it out, since an analysis may report a byte of
// its own for a bit. bit_place is for positions where plain division holds.
std::string place(std::uint64_t bit, std::uint64_t byte)
{
    return "bit " + with_commas(bit) + " (byte " + with_commas(byte) + ")";
}

std::string bit_place(std::uint64_t bit)
{
    // Eight bits to a byte, rounded down: bit 1,001 is in byte 125, as 125 x 8 = 1,000.
    return place(bit, bit / 8);
}

// `format` must hold exactly one conversion, for a double. The callers pass %.3g, %.1e and %.3f.
std::string number(const char* format, double value)
{
    // Room for 31 characters and the terminator; snprintf cuts a longer text and still ends it, so
    // the array is never overrun.
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// "PRBS23 capture (ITU-T O.150 2^23-1)", or for its time reverse
// "time-reversed PRBS23 capture (x^23 + x^5 + 1: ITU-T O.150 2^23-1 with its taps the other way round)".
// A named polynomial not in the table: "x^10 + x^3 + 1 capture (the polynomial named)".
std::string pattern_name(const prbs_capture_result& c)
{
    // This test has to come before the lookup below: an index at or past the table's size means
    // the pattern has no entry, and its text is then made from the recurrence alone.
    if (c.pattern >= prbs_patterns.size()) {
        return prbs_polynomial(c.recurrence) + " capture (the polynomial named)";
    }
    const prbs_pattern& p = prbs_patterns[c.pattern];
    const std::string source = prbs_source_text(p);
    if (!c.reversed) {
        return std::string(p.name) + " capture (" + source + ")";
    }
    // Reversing a sequence of degree n moves a tap at k to n - k. PRBS23 has its tap at 18, so the
    // polynomial shown for its reverse has 23 - 18 = 5.
    return "time-reversed " + std::string(p.name) + " capture (" + prbs_polynomial(p.degree, prbs_tap(p, true)) + ": " +
           source + " with its taps the other way round)";
}

// The part that the full line and the too-short line have in common: which pattern, how its bits
// lie in the bytes, its polarity and where it was found. A word start of 0 and a normal polarity
// are the plain case and go unsaid, and the pattern bit is given when the search could tell it.
std::string pattern_found(const prbs_capture_result& c)
{
    std::string line = pattern_name(c) + ", " + prbs_layout_name(c.layout);
    if (c.word_start != 0) {
        line += " starting at byte " + std::to_string(c.word_start);
    }
    line += c.inverted ? ", inverted" : "";
    line += ", found at " + place(c.lock_bit, c.lock_byte);
    return c.pattern_bit_known ? line + " (pattern bit " + with_commas(c.pattern_bit) + ")" : line;
}

// "not the pattern named (PRBS23, not inverted): ", or nothing when it is,
// or none was named.
std::string not_as_named(const prbs_capture_result& c)
{
    // as_named has three states: not set when nothing was named, true when the pattern found is
    // the one named, false when it is not. The first half of the test guards the read in the
    // second.
    if (!c.as_named || *c.as_named) {
        return {};
    }
    // Pattern and polarity can be named separately. With a polarity alone the name is empty and
    // the comma is dropped, which gives "not the pattern named (inverted): ".
    std::string named = c.named_pattern.value_or("");
    if (c.named_polarity != prbs_polarity::any) {
        named += std::string(named.empty() ? "" : ", ") +
                 (c.named_polarity == prbs_polarity::inverted ? "inverted" : "not inverted");
    }
    return "not the pattern named (" + named + "): ";
}

// Says what was found and how many bits that rests on, but gives neither errors nor a ratio, since
// a lock on fewer than prbs_min_compared_bits is not judged.
std::string too_short_line(const prbs_capture_result& c)
{
    return "too short to judge: " + not_as_named(c) + pattern_found(c) + ": " + plural(c.bits_compared, "bit", "bits") +
           " compared, at least " + with_commas(prbs_min_compared_bits) + " needed";
}

// "32,629 bits compared, 3 errors, bit error ratio 9.19e-05 (at most 2.4e-04 at 95 % confidence)"
std::string counts(const prbs_capture_result& c)
{
    std::string line = plural(c.bits_compared, "bit", "bits") + " compared, " + plural(c.errors, "error", "errors");
    // ratio_bound is read on the strength of bit_error_ratio, so the two must be set together. In
    // the example above, 3 / 32,629 = 9.194e-05, shown to three digits as 9.19e-05. Without a
    // ratio the line ends after the two counts.
    if (c.bit_error_ratio) {
        line += ", bit error ratio " + number("%.3g", *c.bit_error_ratio) + " (at most " +
                number("%.1e", *c.ratio_bound) + " at " + general_text(c.confidence) + " % confidence)";
    }
    return line;
}

// Builds the whole line of a judged PRBS capture, clause by clause. Commas carry on the error
// figures; semicolons open separate events: re-locks, polarity turns, the end of the bits and the
// errored seconds. Each clause reads the optional positions that belong to its own count, so a
// count that is not 0 needs its first position set.
std::string capture_line(const prbs_capture_result& c)
{
    std::string line = not_as_named(c) + pattern_found(c) + ": " + counts(c);
    // A single burst is its own longest one, so the wording drops "the longest". With no bursts
    // nothing is said.
    if (c.bursts == 1) {
        line += ", 1 burst of " + plural(c.longest_burst_bits, "bit", "bits");
    } else if (c.bursts > 1) {
        line += ", " + with_commas(c.bursts) + " bursts, the longest " + plural(c.longest_burst_bits, "bit", "bits");
    }
    if (c.first_error_bit) {
        line += ", first error at " + place(*c.first_error_bit, *c.first_error_byte);
    }
    if (c.relocks != 0) {
        line += "; re-locked " + plural(c.relocks, "time", "times") + " after a lost or added bit, first near " +
                place(*c.first_relock_bit, *c.first_relock_byte) + ", " + plural(c.lost_bits, "bit", "bits") +
                " not counted";
    }
    // A polarity turn is reported apart from the re-locks after a lost or added bit, as it points
    // to a different event in the stream.
    if (c.polarity_turns != 0) {
        line += "; polarity turned " + plural(c.polarity_turns, "time", "times") + ", first at " +
                place(*c.first_polarity_turn_bit, *c.first_polarity_turn_byte) + ", re-locked in the other polarity";
        // lost_bits is one total for both kinds of event. The re-lock clause above has already
        // given it when there were re-locks, and writing it again would read as a second loss.
        if (c.relocks == 0) {
            line += ", " + plural(c.lost_bits, "bit", "bits") + " not counted";
        }
    }
    if (c.bits_end_byte) {
        line += "; the bits end at byte " + with_commas(*c.bits_end_byte) +
                ", which is no bit: nothing from it on is compared";
    }
    // The seconds are there when a bit rate made it possible to divide the capture into them; the
    // rate is printed because every count in the clause depends on it.
    if (c.seconds) {
        const prbs_seconds& s = *c.seconds;
        // Writes a count with its ratio as a percentage: 5 errored seconds at a ratio of 0.0125
        // give "5 errored (1.25 %)".
        const auto share = [&](std::uint64_t count, double ratio, const char* what) {
            return with_commas(count) + " " + what + " (" + number("%.3g", 100 * ratio) + " %)";
        };
        line += "; at " + with_commas(s.bit_rate) + " bit/s, " + plural(s.total, "second", "seconds") + ": " +
                with_commas(s.available) + " available, " + with_commas(s.unavailable) + " unavailable";
        // The three shares are of the available seconds, so with none available there is nothing
        // to take a share of and the clause is left out.
        if (s.available != 0) {
            line += "; of the available: " + share(s.errored, s.errored_ratio, "errored") + ", " +
                    share(s.severely_errored, s.severely_errored_ratio, "severely errored") + ", " +
                    share(s.error_free, s.error_free_ratio, "error-free");
        }
    }
    return line;
}

// "tone capture, <wiring fault>, starting <where> (modulo 1,000,000 groups), <how many starts fit>"
std::string tone_place(const tone_capture_result& t)
{
    // Shared by the judged line and the too-short line, so that both describe the wiring and the
    // start in the same words. Straight wiring adds nothing.
    std::string line = "tone capture";
    if (t.wiring.reversed) {
        line += ", turning the other way (I and Q exchanged, or Q negated)";
    }
    if (t.wiring.inverted) {
        line += ", every bit inverted";
    }
    // A capture may begin in the middle of a group. With start_bit 5 the text reads "starting 5
    // bits into group", with 0 "starting at group"; the group's number is added by the next line
    // in both cases.
    line += t.start_bit == 0 ? ", starting at group "
                             : ", starting " + plural(t.start_bit, "bit", "bits") + " into group ";
    line += with_commas(t.start_group) + " of the tone file";
    if (t.wiring.reversed) {
        line += " with I and Q exchanged, group " + with_commas(*t.q_negated_start_group()) + " with Q negated";
    }
    line += " (modulo " + with_commas(tone_period_groups) + " groups), ";
    // The start shown is one of `fits` candidates. More than one means the capture does not settle
    // where in the tone file it began, and the user must not take the group as certain.
    line += t.fits == 1 ? "the only start that fits" : "the first of " + with_commas(t.fits) + " starts that fit";
    return line;
}

// The figure to compare with tone_least_groups is window_groups, not groups_compared: this line is
// about whether the placing can be trusted, before any comparison counts.
std::string tone_too_short_line(const tone_capture_result& t)
{
    return "too short to judge: " + tone_place(t) + ": " + plural(t.window_groups, "group", "groups") +
           ", at least " + with_commas(tone_least_groups) + " at every bit offset needed";
}

// Returns the line of a placed tone capture and adds the first wrong group's levels to `details`.
// Whole groups and single bits are counted separately, since one wrong group may hold several bit
// errors. A ratio that is absent is written as 0.
std::string tone_capture_lines(const tone_capture_result& t, std::vector<std::string>& details)
{
    std::string line = tone_place(t) + ": " + plural(t.groups_compared, "group", "groups") + " (" +
                       plural(t.bits_compared, "bit", "bits") + ") compared, " +
                       plural(t.bit_errors, "bit error", "bit errors") + ", bit error ratio " +
                       number("%.3g", t.bit_error_ratio().value_or(0)) + ", " +
                       plural(t.wrong_groups, "wrong group", "wrong groups") + ", " +
                       plural(t.split_groups, "group", "groups") + " whose halves disagree";
    if (t.first_wrong) {
        const tone_wrong_group& w = *t.first_wrong;
        line += ", first wrong group " + with_commas(w.group) + " at " + place(w.bit, w.byte());
        // Under any wiring other than the default the levels are those of the stream as it was
        // wired, which the closing note says, so that they are not looked up unchanged in the tone
        // file.
        details.push_back(wrong_group_detail(w.group, w.expected_i, w.expected_q, w.found) +
                          (t.wiring == tone_wiring{} ? " (levels)" : " (levels, as wired)"));
    }
    if (t.realignments != 0) {
        line += "; re-aligned " + plural(t.realignments, "time", "times") +
                " after a lost or repeated group or a lost or added bit, first near " +
                bit_place(*t.first_realignment_bit);
    }
    return line;
}

// Every frequency in the text goes through here, so each has the same two forms. Hz is cycles per
// sample times the sample rate: 0.1 at 48,000 Hz is 4,800 Hz. Without a rate the first form stands
// alone.
std::string frequency(const tone_measurement& m, double cycles)
{
    std::string text = general_text(cycles) + " cycles/sample";
    if (m.rate_hz) {
        text += " (" + general_text(cycles * *m.rate_hz) + " Hz)";
    }
    return text;
}

// Orders are signed because a complex spectrum has harmonics on both sides. A negative order
// brings its own minus and a positive one needs the plus added: 3 gives "harmonic +3f" and -3
// gives "harmonic -3f".
std::string spur_name(const spur_figure& s)
{
    if (s.kind == component_kind::harmonic) {
        return "harmonic " + std::string(s.order > 0 ? "+" : "") + std::to_string(s.order) + "f";
    }
    return component_text(s.kind);
}

// A figure in dB (or another unit) with `decimals` places, or why it is absent.
std::string figure_text(const tone_measurement& m, const char* figure, double value, int decimals,
                        const char* unit, bool sign = false)
{
    // `figure` is the key the reason is looked up by and is not printed. When a reason exists
    // `value` is ignored, so callers may pass the field without testing it first.
    if (const std::string* reason = absence_reason(figure, m)) {
        return "absent (" + *reason + ")";
    }
    return fixed_text(value, decimals, sign) + unit;
}

// "limit met: sinad_db>=60 (measured 61.99647508)", for a measurement's
// limits and a capture's alike.
std::string limit_line(const limit_result& r)
{
    // A limit on a figure that could not be measured still gets a line, with the reason in place
    // of the value, so no limit the user set drops out of the report. not_met_because adds a
    // further reason after either form.
    return std::string(r.met ? "limit met: " : "limit not met: ") + r.limit.figure + limit_op_text(r.limit.op) +
           general_text(r.limit.value) + " (" +
           (r.measured ? "measured " + general_text(*r.measured) : "not measured: " + r.absent_because) +
           (r.not_met_because.empty() ? "" : "; " + r.not_met_because) + ")";
}

// "Q holds no signal (0 on every sample): measured as a real signal on I; ..."
std::string dead_rail_line(const tone_measurement& m)
{
    // Any value other than real_on_i is taken as a live Q, so this may be called for the two
    // one-rail cases alone. The -6.02 dB in the text comes from a real sine being two complex
    // tones of half its amplitude: 20 log10(0.5) = -6.02.
    const bool on_i = m.rails == signal_rails::real_on_i;
    return std::string(on_i ? "Q" : "I") + " holds no signal (" + general_text(m.dead_rail_value) +
           " on every sample): measured as a real signal on " + (on_i ? "I" : "Q") +
           ", one-sided; its dBFS are of a sine reaching full scale on " + (on_i ? "I" : "Q") +
           " (of the complex full scale, such a sine is -6.02 dBFS)";
}

// The window's name in the text, with its beta where it has one.
std::string window_text(const spectrum_settings& set)
{
    std::string window = window_of(set.window).text;
    if (set.window == window_kind::kaiser) {
        window += " (beta " + general_text(set.kaiser_beta) + ")";
    }
    return window;
}

// The lines of a real signal's figures after the first (and the dead rail's).
std::vector<std::string> real_tone_lines(const tone_measurement& m)
{
    // The density per bin depends on the record's length and window. When a rate gives the density
    // per Hz, that one leads and the figure per bin follows in brackets.
    std::string noise = figure_text(m, "noise_density_dbfs_per_bin", m.noise_dbfs_per_bin, 2, " dBFS/bin");
    if (m.noise_dbfs_per_hz) {
        noise = fixed_text(*m.noise_dbfs_per_hz, 2) + " dBFS/Hz (" + noise + ")";
    }
    const std::string worst_spur =
        absence_reason("worst_spur_dbfs", m) != nullptr
            ? "none"
            : spur_name(m.worst_spur) + " at " + frequency(m, m.worst_spur.frequency_cycles_per_sample) + ", " +
                  fixed_text(m.worst_spur.level_dbfs, 2) + " dBFS";
    // Decides between two forms of the DC figure: both rails when Q has one, else a single value
    // without a rail's name. The closing " FS" below serves both forms, so neither may end with
    // the unit itself.
    const bool dc_q = absence_reason("dc_q_fs", m) == nullptr;
    std::vector<std::string> lines;
    lines.push_back("tone: " + frequency(m, m.frequency_cycles_per_sample) + ", " + fixed_text(m.amplitude_dbfs, 3) +
           " dBFS, phase " + fixed_text(m.phase_deg, 3) + " deg; real three-parameter fit over every sample: SINAD " +
           figure_text(m, "sinad_db", m.sinad_db, 2, " dB") + ", ENOB " +
           figure_text(m, "enob_bits", m.enob_bits, 3, " bits") + " (corrected to full scale); DC " +
           (dc_q ? "I " + fixed_text(m.dc_i_fs, 7, true) + " FS, Q " + fixed_text(m.dc_q_fs, 7, true)
                 : fixed_text(m.dc_i_fs, 7, true)) +
           " FS");
    const spectrum_settings& set = m.settings.spectrum;
    const std::string harmonics = "harmonics 2 to " + std::to_string(set.harmonic_last);
    // The brackets after THD say how harmonics past half the rate were treated. For a tone at 0.3
    // cycles/sample the second harmonic, 0.6, folds to 1 - 0.6 = 0.4. The last clause reads the
    // reason for gain_imbalance_db without a test, so a real signal's result must record one.
    lines.push_back("one-sided spectrum of the first " + plural(m.spectrum_samples, "sample", "samples") + " (" +
           window_text(set) + ", ENBW " + fixed_text(m.enbw_bins, 3) + " bins, " + std::to_string(set.component_bins) +
           " bins either side to a component): SNR " + figure_text(m, "snr_db", m.snr_db, 2, " dB") + ", THD " +
           figure_text(m, "thd_dbc", m.thd_dbc, 2, " dBc") +
           (m.fold_harmonics ? " (" + harmonics + ", folded at half the rate)" : " (" + harmonics + " below half the rate)") +
           ", SFDR " + figure_text(m, "sfdr_dbc", m.sfdr_dbc, 2, " dBc") + " (worst spur: " + worst_spur +
           "), noise " + noise + "; gain imbalance, skew and image absent (" +
           *absence_reason("gain_imbalance_db", m) + ")");
    return lines;
}

// Returns a measurement's lines in a fixed order: what was measured, the tone, the spectrum, then
// one line for each limit. The limits must stay last on both ways out, because report_lines counts
// back over them to find where further lines go.
std::vector<std::string> measurement_lines(const tone_measurement& m, const std::vector<limit_result>& limits)
{
    const sample_format_info& info = format_info(m.format);
    std::vector<std::string> lines;
    std::string range = plural(m.samples, "sample", "samples");
    // The range is given when part of the data was measured. The end is inclusive: 50 samples from
    // sample 100 are "samples 100 to 149".
    if (m.first_sample != 0 || m.samples != m.data_samples) {
        range += " (samples " + with_commas(m.first_sample) + " to " + with_commas(m.first_sample + m.samples - 1) +
                 " of " + with_commas(m.data_samples) + ")";
    }
    // True both for a format with one rail and for a complex format with one dead rail.
    // info.complex tells the two apart in the wording of full scale below.
    const bool real = m.rails != signal_rails::complex;
    const std::string by_name = m.format_from_name.empty() ? "" : " (by the name's " + m.format_from_name + ")";
    lines.push_back("tone measured: " + std::string(info.name) + by_name + ", " + range +
                    ", full scale " + general_text(m.full_scale) +
                    (real ? (info.complex ? " on each rail (0 dBFS: a sine whose peak reaches it on the live rail), "
                                          : " (0 dBFS: a sine whose peak reaches it), ")
                          : " on each rail (0 dBFS: a complex tone whose peak reaches it on I and Q), ") +
                    (m.rate_hz ? "rate " + general_text(*m.rate_hz) + " Hz" : "rate not given"));
    // Narrower than `real`: a format that has one rail by nature has no dead rail to report.
    if (m.rails == signal_rails::real_on_i || m.rails == signal_rails::real_on_q) {
        lines.push_back(dead_rail_line(m));
    }
    if (real) {
        // A real signal has its own fit and one-sided spectrum, so its lines replace all the
        // complex ones below, and this branch returns after the limits.
        for (std::string& line : real_tone_lines(m)) {
            lines.push_back(std::move(line));
        }
        for (const limit_result& r : limits) {
            lines.push_back(limit_line(r));
        }
        return lines;
    }
    lines.push_back("tone: " + frequency(m, m.frequency_cycles_per_sample) + ", " + fixed_text(m.amplitude_dbfs, 3) +
                    " dBFS, phase " + fixed_text(m.phase_deg, 3) + " deg; four-parameter fit over every sample: SINAD " +
                    figure_text(m, "sinad_db", m.sinad_db, 2, " dB") + ", ENOB " +
                    figure_text(m, "enob_bits", m.enob_bits, 3, " bits") + " (corrected to full scale)");
    // The signs are forced here since direction matters: a positive imbalance means Q is the
    // stronger rail, and the skew is Q's lead.
    lines.push_back("I/Q (three-parameter fits): DC I " + fixed_text(m.dc_i_fs, 7, true) + " FS, Q " +
                    fixed_text(m.dc_q_fs, 7, true) + " FS; gain imbalance " +
                    figure_text(m, "gain_imbalance_db", m.gain_imbalance_db, 3, " dB (Q over I)", true) +
                    "; quadrature skew " + fixed_text(m.quadrature_skew_deg, 3, true) +
                    " deg (Q's lead); image rejection " +
                    figure_text(m, "image_rejection_db", m.image_rejection_db, 2, " dB"));
    std::string noise = figure_text(m, "noise_density_dbfs_per_bin", m.noise_dbfs_per_bin, 2, " dBFS/bin");
    if (m.noise_dbfs_per_hz) {
        noise = fixed_text(*m.noise_dbfs_per_hz, 2) + " dBFS/Hz (" + noise + ")";
    }
    const std::string worst_spur =
        absence_reason("worst_spur_dbfs", m) != nullptr
            ? "none"
            : spur_name(m.worst_spur) + " at " + frequency(m, m.worst_spur.frequency_cycles_per_sample) + ", " +
                  fixed_text(m.worst_spur.level_dbfs, 2) + " dBFS" + (m.worst_spur.within_noise ? ", within the noise" : "");
    const spectrum_settings& set = m.settings.spectrum;
    std::string window = window_text(set);
    // The plain case is one record from sample 0. Otherwise the count, length and start are
    // spelled out: 8 averages of 4,096 samples give "8 records of 4,096 samples from sample 0,
    // averaged".
    std::string record = "the first " + plural(m.spectrum_samples, "sample", "samples");
    if (m.settings.averages > 1 || m.settings.record_start != 0) {
        record = (m.settings.averages > 1 ? with_commas(m.settings.averages) + " records of " : "") +
                 plural(m.spectrum_samples, "sample", "samples") + " from sample " + with_commas(m.settings.record_start) +
                 (m.settings.averages > 1 ? ", averaged" : "");
    }
    // A band may have one edge set. The missing one is shown as the end of the complex spectrum,
    // -0.5 or +0.5 cycles/sample.
    if (set.band_low || set.band_high) {
        window += ", band " + frequency(m, set.band_low.value_or(-0.5)) + " to " + frequency(m, set.band_high.value_or(0.5));
    }
    std::string thd = figure_text(m, "thd_dbc", m.thd_dbc, 2, " dBc");
    // A bound takes the place of the figure, as no harmonic rose above the noise. The note on
    // removed noise is added to a real figure alone; after "absent (...)" it would make no sense.
    if (m.thd_bound_dbc) {
        thd = "below " + fixed_text(*m.thd_bound_dbc, 2) + " dBc (nothing above the noise)";
    } else if (m.settings.thd_noise_removed && absence_reason("thd_dbc", m) == nullptr) {
        thd += ", the noise removed";
    }
    // Left out beside a bound, which already says that the noise set the limit.
    if (m.thd_at_noise_floor && !m.thd_bound_dbc) {
        thd += ", at the noise floor (" + fixed_text(m.thd_floor_dbc, 2) + " dBc)";
    }
    lines.push_back("spectrum of " + record + " (" + window + ", ENBW " + fixed_text(m.enbw_bins, 3) + " bins, " +
                    std::to_string(set.component_bins) + " bins either side to a component): SNR " +
                    figure_text(m, "snr_db", m.snr_db, 2, " dB") + ", THD " + thd + " (harmonics 2 to " +
                    std::to_string(set.harmonic_last) + " at +kf and -kf), SFDR " +
                    figure_text(m, "sfdr_dbc", m.sfdr_dbc, 2, " dBc") + " (worst spur: " + worst_spur +
                    "), noise " + noise);
    for (const limit_result& r : limits) {
        lines.push_back(limit_line(r));
    }
    return lines;
}

// The code histogram's lines: what it counts, then each rail's linearity.
std::vector<std::string> histogram_lines(const code_histogram_result& h)
{
    const sample_format_info& info = format_info(h.format);
    std::uint64_t needed = 0;
    // The rails may need different numbers of samples. The larger is shown, so that having that
    // many is enough for both.
    for (const rail_linearity& r : h.rails) {
        needed = std::max(needed, r.samples_needed);
    }
    // Tells whether the converter's codes fill the sample's container or sit in part of its bits,
    // since the same samples give different codes under the two readings.
    const std::string bits = std::string(h.code_bits) == "all"
                                 ? "all " + std::to_string(h.container_bits) + " bits of " + info.name
                                 : "in the " + std::string(h.code_bits) + " " + std::to_string(h.converter_bits) +
                                       " of " + info.name + "'s " + std::to_string(h.container_bits) + " bits";
    std::vector<std::string> lines{"code histogram: " + std::to_string(h.converter_bits) + "-bit codes (" + bits + "), " +
                                   plural(h.samples, "sample", "samples") + " a rail (" + with_commas(needed) +
                                   " needed for each code's width within " + general_text(h.dnl_resolution_lsb) +
                                   " LSB at 95 % confidence)"};
    const std::uint64_t codes = std::uint64_t{1} << h.converter_bits;
    for (const rail_linearity& r : h.rails) {
        // Codes below the first and above the last one seen. For 12 bits there are 4,096 codes;
        // with first 10 and last 4,090 that is 10 + (4,095 - 4,090) = 15.
        const std::uint64_t not_reached = r.first_code + (codes - 1 - r.last_code);
        const std::string rail = std::string(r.rail) == "real" ? "the signal" : std::string(r.rail) == "i" ? "I" : "Q";
        std::string missing = "no missing codes";
        if (r.missing_codes != 0) {
            missing = plural(r.missing_codes, "missing code", "missing codes") + ":";
            for (std::size_t k = 0; k < r.missing.size(); ++k) {
                missing += (k == 0 ? " " : ", ") + std::to_string(r.missing[k]);
            }
            // `missing` may list fewer codes than missing_codes counts. The dots show that the
            // list is cut, while the count before it stays complete.
            if (r.missing.size() < r.missing_codes) {
                missing += ", ...";
            }
        }
        // The first and last codes seen are excluded from the linearity figures, so the measured
        // range starts one above and ends one below: ends 10 and 4,090 give "codes 11 to 4089".
        // Maximum comes before minimum in each pair.
        lines.push_back("linearity of " + rail + ": codes " + std::to_string(r.first_code + 1) + " to " +
                        std::to_string(r.last_code - 1) + " measured (end codes " + std::to_string(r.first_code) +
                        " and " + std::to_string(r.last_code) + " excluded, " +
                        plural(not_reached, "code", "codes") + " not reached), sine amplitude " +
                        fixed_text(r.amplitude_codes, 2) + " codes, offset code " + fixed_text(r.offset_code, 2) +
                        "; DNL " + fixed_text(r.dnl_max_lsb, 3, true) + "/" + fixed_text(r.dnl_min_lsb, 3, true) +
                        " LSB (RMS " + fixed_text(r.dnl_rms_lsb, 3) + "), INL best-fit " +
                        fixed_text(r.inl_max_lsb, 3, true) + "/" + fixed_text(r.inl_min_lsb, 3, true) + " LSB (RMS " +
                        fixed_text(r.inl_rms_lsb, 3) + "), end-point " + fixed_text(r.inl_endpoint_max_lsb, 3, true) +
                        "/" + fixed_text(r.inl_endpoint_min_lsb, 3, true) + " LSB; " + missing);
    }
    return lines;
}

// The two tones' line: their levels, each product, IMD and the intercept.
std::string two_tone_line(const tone_measurement& m, const two_tone_figures& t)
{
    // A product that falls on another component has no level of its own, so this is tested before
    // its power. The explicit std::string keeps both returns of one type, which the lambda's
    // deduction needs.
    const auto level = [](const two_tone_component& c) {
        if (!c.separate) {
            return std::string("on another component");
        }
        return c.has_power ? fixed_text(c.level_dbc, 2, true) + " dBc" : std::string("no power");
    };
    std::string line = "two tones: f1 " + frequency(m, t.f1.cycles) + ", " + fixed_text(t.f1.level_dbfs, 3) + " dBFS; f2 " +
                       frequency(m, t.f2.cycles) + ", " + fixed_text(t.f2.level_dbfs, 3) + " dBFS; products";
    for (std::size_t k = 0; k < t.products.size(); ++k) {
        const two_tone_component& p = t.products[k];
        line += std::string(k == 0 ? " " : ", ") + p.name + " at " + frequency(m, p.cycles) + " " + level(p);
    }
    // Writes a figure of the pair, or the reason recorded under its name in t.absent, or plain
    // "absent" when none is recorded. The sign is forced for dBc, where the value is relative to
    // the tones; the intercept in dBFS goes without.
    const auto figure = [&](const char* name, const std::optional<double>& value, const char* unit) {
        if (value) {
            return fixed_text(*value, 2, std::string(unit) == " dBc") + unit;
        }
        for (const auto& [absent, why] : t.absent) {
            if (std::string(absent) == name) {
                return "absent (" + why + ")";
            }
        }
        return std::string("absent");
    };
    return line + "; IMD2 " + figure("imd2_dbc", t.imd2_dbc, " dBc") + ", IMD3 " + figure("imd3_dbc", t.imd3_dbc, " dBc") +
           " (the stronger product of each order, against the tones' mean level), third-order intercept " +
           figure("toi_dbfs", t.toi_dbfs, " dBFS");
}

// "note: 1 capture segment and 2 annotations outside the data ignored"
std::string ignored_line(const sigmf_ignored& ignored)
{
    // To be called when at least one count is not 0, as report_lines does; otherwise the note
    // would have no subject. " and " is added when segments came first, so either count can stand
    // alone.
    std::string parts;
    if (ignored.captures != 0) {
        parts = plural(ignored.captures, "capture segment", "capture segments");
    }
    if (ignored.annotations != 0) {
        parts += (parts.empty() ? "" : " and ") + plural(ignored.annotations, "annotation", "annotations");
    }
    return "note: " + parts + " outside the data ignored";
}

// "capture: centre frequency 915000000 Hz, datetime 2024-05-01T12:00:00Z"
std::string capture_line(const sigmf_part& part)
{
    // Shares its name with the PRBS builder above and is chosen by the argument's type. The caller
    // makes sure that the frequency or the datetime is there. The datetime is text from the
    // metadata, so it passes through one_line and cannot break the report's line.
    std::string parts;
    if (part.frequency_hz) {
        parts = "centre frequency " + general_text(*part.frequency_hz) + " Hz";
    }
    if (!part.datetime.empty()) {
        parts += (parts.empty() ? "" : ", ") + std::string("datetime ") + one_line(part.datetime);
    }
    return "capture: " + parts;
}

std::string copy_mismatch_line(const tone_measurement& m)
{
    // first_copy_mismatch is read untested and must be set when copy_mismatches is not 0. Saying
    // which pair was used matters because the figures above rest on it.
    return plural(m.copy_mismatches, "group carries", "groups carry") +
           " two different pairs, the first at sample " + with_commas(*m.first_copy_mismatch) +
           "; the first pair of each is used";
}

// "; it starts as prbs11_gen's file does, played in a loop: 600 whole copies"
std::string loop_note(const file_loop& loop)
{
    return "; it starts as " + std::string(program_name(loop.kind)) + "'s file does, played in a loop: " +
           plural(loop.whole_copies, "whole copy", "whole copies");
}

// "; interval: 600,000,000 bits compared, 0 errors, 0 errored seconds; limits: errors<=3 met so far"
std::string running_tail(const running_figures& running, bool counting)
{
    // Before a pattern or tone is found there is nothing to count, so `counting` is false and the
    // interval is left out. The limits' states are shown in both cases.
    std::string tail;
    if (counting) {
        tail = "; interval: " + plural(running.interval_bits, "bit", "bits") + " compared, " +
               plural(running.interval_errors, "error", "errors");
        if (running.interval_errored_seconds) {
            tail += ", " + plural(*running.interval_errored_seconds, "errored second", "errored seconds");
        }
    }
    for (std::size_t k = 0; k < running.limits.size(); ++k) {
        const running_limit& r = running.limits[k];
        tail += std::string(k == 0 ? "; limits: " : ", ") + r.limit.figure + limit_op_text(r.limit.op) +
                general_text(r.limit.value) + " " + limit_state_text(r.state);
    }
    return tail;
}

// "; ended by --duration after 1,048,576 bytes"
std::string ended_note(const check_result& result)
{
    // Reads ended_by untested, and takes whatever is neither of the first two rules as --until.
    // The caller must therefore keep out an unset value and an ordinary end of input.
    const char* rule = *result.ended_by == stream_end::duration ? "--duration"
                       : *result.ended_by == stream_end::bits   ? "--stop-after-bits"
                                                                : "--until";
    return std::string("; ended by ") + rule + " after " + plural(result.length, "byte", "bytes");
}

}  // namespace

// Builds one progress line: time and bytes first, then the figures of whichever search has
// succeeded. A placed tone is looked at before the PRBS lock, and the line says nothing is found
// yet when there is neither.
std::string running_line(const std::string& name, const running_figures& running)
{
    std::string line = display_name(name) + ": running: ";
    if (!running.time.empty()) {
        line += running.time + ", " + number("%.3f", running.elapsed_seconds) + " s: ";
    }
    line += plural(running.length, "byte", "bytes") + " read, ";
    if (running.silent_seconds) {
        line += "no bytes for " + number("%.3f", *running.silent_seconds) + " s, ";
    }
    const prbs_capture_result& c = running.prbs;
    if (running.tone) {
        const tone_capture_result& t = *running.tone;
        return line + "tone placed at group " + with_commas(t.start_group) + ": " +
               plural(t.groups_compared, "group", "groups") + " (" + plural(t.bits_compared, "bit", "bits") +
               ") compared, " + plural(t.bit_errors, "bit error", "bit errors") + ", bit error ratio " +
               number("%.3g", t.bit_error_ratio().value_or(0)) + ", " +
               plural(t.realignments, "re-alignment", "re-alignments") + running_tail(running, true);
    }
    // Until the lock, the pattern, place and counts of `c` describe nothing, so the line returns
    // before reading them.
    if (!c.locked) {
        return line + "no PRBS pattern or tone found yet" + running_tail(running, false);
    }
    // The same index test as in pattern_name, but with the short name, since this line is written
    // again and again.
    const std::string pattern =
        c.pattern < prbs_patterns.size() ? std::string(prbs_patterns[c.pattern].name) : prbs_polynomial(c.recurrence);
    line += std::string(c.reversed ? "time-reversed " : "") + pattern + " locked at " + place(c.lock_bit, c.lock_byte) +
            ": " + counts(c) + ", " + plural(c.relocks, "re-lock", "re-locks");
    if (c.seconds) {
        line += ", " + plural(c.seconds->errored, "errored second", "errored seconds") + " of " +
                with_commas(c.seconds->total);
    }
    return line + running_tail(running, true);
}

// The order of the tests matters: a result with nothing to draw has its reason in not_drawn and no
// path is named; after that, a non-empty error means that writing failed. Reasons pass through
// one_line and paths through display_name, so neither can split the line.
std::string plot_line(const std::string& name, const plot_outcome& plot)
{
    const std::string shown = display_name(name);
    if (!plot.drawable) {
        return shown + ": no plot written: " + one_line(plot.not_drawn);
    }
    if (!plot.error.empty()) {
        return shown + ": no plot written to " + display_name(plot.path) + ": " + one_line(plot.error);
    }
    return shown + ": plot written to " + display_name(plot.path);
}

// Keeps to the same three outcomes and the same order as plot_line. On success it also names the
// sample format and full scale, which a reader of the exported file needs to know.
std::string export_line(const std::string& name, const plot_outcome& exported)
{
    const std::string shown = display_name(name);
    if (!exported.drawable) {
        return shown + ": no export written: " + one_line(exported.not_drawn);
    }
    if (!exported.error.empty()) {
        return shown + ": no export written to " + display_name(exported.path) + ": " + one_line(exported.error);
    }
    return shown + ": samples exported to " + display_name(exported.path) + " (cf32_le, full scale 1.0)";
}

// Joins the line of the verdict with its closing notes and details, and puts the stream's name
// before each. Details come in a fixed order: the verdict's own, the differing pairs, the
// capture's metadata, then what was ignored.
std::vector<std::string> report_lines(const std::string& name, const check_result& result)
{
    std::vector<std::string> details;
    std::string line;
    // Each case reads, without a test, the part of the result its verdict promises: `file`,
    // `prbs`, `tone` or `measurement`. A verdict set without its part breaks that promise. There
    // is no default, so a new verdict needs a case here or its line stays empty.
    switch (result.verdict) {
    case check_verdict::exact_file:
    case check_verdict::damaged_file:
        line = file_lines(*result.file, details);
        break;
    case check_verdict::prbs_capture:
        line = capture_line(*result.prbs);
        for (const limit_result& r : result.limits) {
            details.push_back(limit_line(r));
        }
        break;
    case check_verdict::tone_capture:
        line = tone_capture_lines(*result.tone, details);
        for (const limit_result& r : result.limits) {
            details.push_back(limit_line(r));
        }
        break;
    case check_verdict::too_short:
        // Either search can end too short. A tone result is taken when there is one; without it
        // the PRBS result must be set.
        line = result.tone ? tone_too_short_line(*result.tone) : too_short_line(*result.prbs);
        break;
    case check_verdict::not_recognised:
        line = "not recognised: none of the test files, and no PRBS pattern or tone in it";
        break;
    case check_verdict::empty:
        // A stop by hand is asked first, so it is named even when a duration was set too. An
        // ended_by that is not set compares unequal to any rule and falls through to the empty
        // file.
        line = result.stopped_by_hand ? "stopped by hand before any byte came"
               : result.ended_by == stream_end::duration ? "no byte came before --duration ended the soak"
                                                         : "not recognised: the file is empty";
        break;
    case check_verdict::unreadable:
        line = "cannot read: " + one_line(result.error);
        break;
    case check_verdict::bad_metadata:
        line = "bad metadata: " + one_line(result.error);
        break;
    case check_verdict::not_measurable:
        line = "not measured: " +
               (result.measurement ? measure_problem_text(*result.measurement) : one_line(result.error));
        // When the tone itself was measured, its problem is `none` and the text above would
        // explain nothing. The cause is then in the code histogram or the two-tone figures, and
        // its text replaces the line; the histogram goes first if both failed.
        if (result.measurement && result.measurement->problem == measure_problem::none && result.histogram &&
            result.histogram->problem != histogram_problem::none) {
            line = "not measured: code histogram: " + result.histogram->problem_text;
        } else if (result.measurement && result.measurement->problem == measure_problem::none &&
                   result.measurement->two_tone && !result.measurement->two_tone->problem.empty()) {
            line = "not measured: --tones 2: " + result.measurement->two_tone->problem_text;
        }
        break;
    case check_verdict::not_checked:
        line = "not checked: the run was stopped by hand before it";
        break;
    case check_verdict::measured:
    case check_verdict::limit_not_met: {
        std::vector<std::string> lines = measurement_lines(*result.measurement, result.limits);
        // Inserts before the limits by counting back from the end: with 3 measurement lines and 2
        // limits the two-tone line lands at index 3. The cast makes the count signed, as an
        // iterator's offset is.
        if (result.measurement->two_tone) {
            lines.insert(lines.end() - static_cast<std::ptrdiff_t>(result.limits.size()),
                         two_tone_line(*result.measurement, *result.measurement->two_tone));
        }
        // The same count back still holds after the insertion above, so the histogram's lines
        // follow the two-tone line and the limits stay last.
        if (result.histogram) {
            const std::vector<std::string> more = histogram_lines(*result.histogram);
            lines.insert(lines.end() - static_cast<std::ptrdiff_t>(result.limits.size()), more.begin(), more.end());
        }
        // The first line is kept apart because the notes below are appended to it; the rest become
        // details. measurement_lines must therefore never return an empty list.
        line = lines.front();
        details.assign(lines.begin() + 1, lines.end());
        break;
    }
    }
    // From here on, notes about the stream as a whole are added to the first line, whatever the
    // verdict was.
    if (result.loop) {
        line += loop_note(*result.loop);
    }
    // (A recording stopped before its data says so in its reason.)
    if (result.stopped_by_hand && result.verdict != check_verdict::empty && result.problem != "stopped_by_hand") {
        line += "; stopped by hand after " + plural(result.length, "byte", "bytes");
    }
    // A stop by hand has been told above, reaching the end of the input is the ordinary case, and
    // an empty stream's line gives its own reason, so none of these gets the note. This also meets
    // what ended_note requires.
    if (result.ended_by && !result.stopped_by_hand && *result.ended_by != stream_end::end_of_input &&
        result.verdict != check_verdict::empty) {
        line += ended_note(result);
    }
    // Data found not to be in the layout that carries each pair twice has no copies to disagree,
    // so its count is not reported.
    if (result.measurement && result.measurement->copy_mismatches != 0 &&
        result.measurement->problem != measure_problem::not_tone10) {
        details.push_back(copy_mismatch_line(*result.measurement));
    }
    if (result.part.frequency_hz || !result.part.datetime.empty()) {
        details.push_back(capture_line(result.part));
    }
    if (result.ignored.captures != 0 || result.ignored.annotations != 0) {
        details.push_back(ignored_line(result.ignored));
    }
    // The name is made displayable once and put before every line, so that each can be traced to
    // its stream when several reports are mixed or filtered.
    const std::string shown = display_name(name);
    std::vector<std::string> lines{shown + ": " + line};
    for (const auto& detail : details) {
        lines.push_back(shown + ": " + detail);
    }
    return lines;
}

}  // namespace qmt3642
