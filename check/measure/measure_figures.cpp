/*
 * Gives the results of a tone measurement their names, units and readers, and judges limits by
 * those names. One measurement is spread over three tables: the fields before its figures, the
 * figures, and the fields after them; two smaller tables describe a harmonic and a judged limit. A
 * row gives nothing where its value does not apply. A figure's own reader does not look at the
 * measurement's list of absent figures, so figure_value makes that test first. check_limit seeks a
 * name among the figures, then in the other two tables, and passes the value or the reason for its
 * absence to judge_limit.
 */
#include "check/measure/measure_figures.h"

#include "check/core/count_text.h"
#include "check/core/display_text.h"
#include "check/core/number_text.h"
#include "check/measure/sample_format.h"
#include "check/measure/tone_periodogram.h"

#include <array>

namespace qmt3642 {

namespace {


// Cycles per sample times samples per second gives Hz: 0.01 at a rate of 48000 is 480 Hz. Without
// a rate there is no answer, and the figures in Hz are then left out.
std::optional<double> in_hz(const tone_measurement& m, double cycles)
{
    if (!m.rate_hz) {
        return std::nullopt;
    }
    return cycles * *m.rate_hz;
}

// The count in the type has to follow the rows: one row too many does not compile, but one too few
// leaves a last entry with a null name, which the lookups below would read. A name's ending also
// matters, since measure_figure_unit takes the unit from it.
const std::array<measure_figure, 21> figures{{
    {"frequency_cycles_per_sample", [](const tone_measurement& m) -> std::optional<double> {
         return m.frequency_cycles_per_sample;
     }},
    {"frequency_hz", [](const tone_measurement& m) { return in_hz(m, m.frequency_cycles_per_sample); }, true},
    {"amplitude_dbfs", [](const tone_measurement& m) -> std::optional<double> { return m.amplitude_dbfs; }},
    {"phase_deg", [](const tone_measurement& m) -> std::optional<double> { return m.phase_deg; }},
    {"sinad_db", [](const tone_measurement& m) -> std::optional<double> { return m.sinad_db; }},
    {"enob_bits", [](const tone_measurement& m) -> std::optional<double> { return m.enob_bits; }},
    {"dc_i_fs", [](const tone_measurement& m) -> std::optional<double> { return m.dc_i_fs; }},
    {"dc_q_fs", [](const tone_measurement& m) -> std::optional<double> { return m.dc_q_fs; }},
    {"gain_imbalance_db", [](const tone_measurement& m) -> std::optional<double> { return m.gain_imbalance_db; }},
    {"quadrature_skew_deg", [](const tone_measurement& m) -> std::optional<double> { return m.quadrature_skew_deg; }},
    {"image_rejection_db", [](const tone_measurement& m) -> std::optional<double> { return m.image_rejection_db; }},
    {"snr_db", [](const tone_measurement& m) -> std::optional<double> { return m.snr_db; }},
    {"thd_dbc", [](const tone_measurement& m) -> std::optional<double> { return m.thd_dbc; }},
    {"sfdr_dbc", [](const tone_measurement& m) -> std::optional<double> { return m.sfdr_dbc; }},
    {"thd_floor_dbc", [](const tone_measurement& m) -> std::optional<double> { return m.thd_floor_dbc; }},
    {"worst_spur_dbfs", [](const tone_measurement& m) -> std::optional<double> { return m.worst_spur.level_dbfs; }},
    {"worst_spur_frequency_cycles_per_sample",
     [](const tone_measurement& m) -> std::optional<double> { return m.worst_spur.frequency_cycles_per_sample; }},
    {"worst_spur_frequency_hz",
     [](const tone_measurement& m) { return in_hz(m, m.worst_spur.frequency_cycles_per_sample); }, true},
    {"image_dbc", [](const tone_measurement& m) -> std::optional<double> { return m.image.level_dbc; }},
    {"noise_density_dbfs_per_bin",
     [](const tone_measurement& m) -> std::optional<double> { return m.noise_dbfs_per_bin; }},
    {"noise_density_dbfs_per_hz", [](const tone_measurement& m) { return m.noise_dbfs_per_hz; }, true},
}};

}  // namespace

std::span<const measure_figure> measure_figures()
{
    return figures;
}

// The pointer leads into the static table, so it stays good for the whole run; a name that is not
// a figure's gives null. check_limit relies on that null to go on to the other tables.
const measure_figure* measure_figure_named(std::string_view name)
{
    for (const measure_figure& f : figures) {
        if (name == f.name) {
            return &f;
        }
    }
    return nullptr;
}

std::string measure_figure_names()
{
    std::string names;
    for (const measure_figure& f : figures) {
        // The separator goes before each name but the first, so the list has no trailing comma.
        names += (names.empty() ? "" : ", ") + std::string(f.name);
    }
    return names;
}

// The pointer leads into m.absent, so it must not outlive the measurement or a change to that
// list. Null means no reason is recorded, which is not quite the same as a value being there: a
// figure in Hz can still lack its rate.
const std::string* absence_reason(std::string_view figure, const tone_measurement& m)
{
    for (const absent_figure& a : m.absent) {
        if (figure == a.figure) {
            return &a.reason;
        }
    }
    return nullptr;
}

std::optional<double> figure_value(const measure_figure& figure, const tone_measurement& m)
{
    // An entry in the absent list outweighs whatever number the measurement's member holds. Most
    // readers return that member as it is, so calling figure.value directly could pass off an
    // unset number as a result.
    if (absence_reason(figure.name, m) != nullptr) {
        return std::nullopt;
    }
    return figure.value(m);
}

namespace {

using measurement = tone_measurement;

// The signal's kind in the JSON report, for a real one.
maybe_field signal_id(signal_rails rails)
{
    switch (rails) {
    // A complex signal gets no field at all, so its absence is what tells a complex signal from a
    // real one.
    case signal_rails::complex:
        return std::nullopt;
    case signal_rails::real:
        return std::string("real");
    case signal_rails::real_on_i:
        return std::string("real_on_i");
    case signal_rails::real_on_q:
        return std::string("real_on_q");
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new kind is not handled.
    return std::nullopt;
}

// The gate for rows that make sense only beside figures. Settings such as the window are known
// even when the measurement fails, so without it they would be given for a spectrum with no
// results.
bool measured(const measurement& m)
{
    return m.problem == measure_problem::none;
}

// Most of these rows do not depend on success, so a failed measurement still tells its format, its
// samples and its problem.
constexpr result_field<measurement> before_figures[] = {
    {"format", "", [](const measurement& m) -> maybe_field { return std::string(format_info(m.format).name); }},
    {"format_from", "",
     [](const measurement& m) -> maybe_field {
         return m.format_from_name.empty() ? std::nullopt : maybe_field(std::string("file_name"));
     }},
    {"full_scale", "", [](const measurement& m) -> maybe_field { return m.full_scale; }},
    {"sample_rate_hz", "Hz", [](const measurement& m) { return when(m.rate_hz); }},
    {"samples", "", [](const measurement& m) -> maybe_field { return m.samples; }},
    {"first_sample", "", [](const measurement& m) -> maybe_field { return m.first_sample; }},
    {"copy_mismatches", "",
     [](const measurement& m) -> maybe_field {
         // The count is given for tone10 alone, and there even when it is 0; in another format a 0
         // would suggest that copies had been compared.
         return m.format == sample_format::tone10 ? maybe_field(m.copy_mismatches) : std::nullopt;
     }},
    {"first_copy_mismatch_sample", "",
     [](const measurement& m) { return m.format == sample_format::tone10 ? when(m.first_copy_mismatch) : std::nullopt; }},
    {"problem", "",
     [](const measurement& m) -> maybe_field {
         return measured(m) ? std::nullopt : maybe_field(std::string(measure_problem_id(m.problem)));
     }},
    // A real signal only: "real", or the live rail of a capture whose other holds no signal.
    {"signal", "", [](const measurement& m) -> maybe_field { return signal_id(m.rails); }},
    {"dead_rail_value", "",
     [](const measurement& m) -> maybe_field {
         // The two kinds with a dead rail are the ones that name the live rail; a signal that is
         // real by its format has no other rail to give a value for.
         const bool dead = m.rails == signal_rails::real_on_i || m.rails == signal_rails::real_on_q;
         return dead ? maybe_field(m.dead_rail_value) : std::nullopt;
     }},
    {"fold_harmonics", "",
     [](const measurement& m) -> maybe_field {
         return m.rails != signal_rails::complex && measured(m) ? maybe_field(m.fold_harmonics) : std::nullopt;
     }},
    {"tone_spread_cycles_per_sample", "cycles/sample", [](const measurement& m) { return when(m.tone_spread_cycles); }},
    {"tone_spread_hz", "Hz",
     [](const measurement& m) -> maybe_field {
         // Needs both the spread and the rate: 0.001 cycles per sample at a rate of 48000 is 48
         // Hz.
         return m.tone_spread_cycles && m.rate_hz ? maybe_field(*m.tone_spread_cycles * *m.rate_hz) : std::nullopt;
     }},
    {"looks_like_format", "",
     [](const measurement& m) -> maybe_field {
         return m.looks_like ? maybe_field(std::string(format_info(*m.looks_like).name)) : std::nullopt;
     }},
};

// A setting's field, given with the figures (a flag or a number).
template <class T>
maybe_field with_figures(const measurement& m, T value)
{
    return measured(m) ? maybe_field(value) : std::nullopt;
}

// Gives one edge of the band in either unit, or nothing when the measurement failed, the edge was
// not set, or Hz are asked for without a rate. The parameter in_hz hides the function of that name
// here, so the product is written out: 0.1 at a rate of 48000 is 4800 Hz.
maybe_field band_edge(const measurement& m, const std::optional<double>& cycles, bool in_hz)
{
    if (!measured(m) || !cycles || (in_hz && !m.rate_hz)) {
        return std::nullopt;
    }
    return in_hz ? *cycles * *m.rate_hz : *cycles;
}

constexpr result_field<measurement> after_figures[] = {
    {"worst_spur_kind", "",
     [](const measurement& m) -> maybe_field {
         return measured(m) ? maybe_field(std::string(component_id(m.worst_spur.kind))) : std::nullopt;
     }},
    {"worst_spur_harmonic", "",
     [](const measurement& m) -> maybe_field {
         // The order is given for a harmonic alone; for a spur of another kind a number here would
         // be read as a harmonic's.
         const bool harmonic = measured(m) && m.worst_spur.kind == component_kind::harmonic;
         return harmonic ? maybe_field(std::int64_t{m.worst_spur.order}) : std::nullopt;
     }},
    {"spectrum_samples", "",
     [](const measurement& m) -> maybe_field { return measured(m) ? maybe_field(m.spectrum_samples) : std::nullopt; }},
    {"window", "",
     [](const measurement& m) -> maybe_field {
         return measured(m) ? maybe_field(std::string(window_of(m.settings.spectrum.window).name)) : std::nullopt;
     }},
    {"enbw_bins", "bins",
     [](const measurement& m) -> maybe_field { return measured(m) ? maybe_field(m.enbw_bins) : std::nullopt; }},
    {"component_bins", "bins",
     [](const measurement& m) -> maybe_field {
         // The setting is a half-width and the field the full width: 3 bins to each side and the
         // one in the middle make 7.
         return measured(m) ? maybe_field(std::int64_t{2 * m.settings.spectrum.component_bins + 1}) : std::nullopt;
     }},
    {"kaiser_beta", "",
     [](const measurement& m) -> maybe_field {
         // Left out for the other windows, where beta has no part in the shape even though the
         // setting still holds a number.
         return m.settings.spectrum.window == window_kind::kaiser ? with_figures(m, m.settings.spectrum.kaiser_beta)
                                                                  : std::nullopt;
     }},
    {"harmonic_last", "",
     [](const measurement& m) { return with_figures(m, std::int64_t{m.settings.spectrum.harmonic_last}); }},
    {"record_start", "", [](const measurement& m) { return with_figures(m, m.settings.record_start); }},
    {"records_averaged", "", [](const measurement& m) { return with_figures(m, m.settings.averages); }},
    {"tone_from", "",
     [](const measurement& m) -> maybe_field {
         return measured(m) ? maybe_field(std::string(m.settings.tone_hz ? "given" : "strongest_bin")) : std::nullopt;
     }},
    {"band_low_cycles_per_sample", "cycles/sample",
     [](const measurement& m) { return band_edge(m, m.settings.spectrum.band_low, false); }},
    {"band_high_cycles_per_sample", "cycles/sample",
     [](const measurement& m) { return band_edge(m, m.settings.spectrum.band_high, false); }},
    {"band_low_hz", "Hz", [](const measurement& m) { return band_edge(m, m.settings.spectrum.band_low, true); }},
    {"band_high_hz", "Hz", [](const measurement& m) { return band_edge(m, m.settings.spectrum.band_high, true); }},
    {"thd_noise_removed", "", [](const measurement& m) { return with_figures(m, m.settings.thd_noise_removed); }},
    {"thd_at_noise_floor", "", [](const measurement& m) { return with_figures(m, m.thd_at_noise_floor); }},
    {"thd_bound_dbc", "dBc", [](const measurement& m) { return measured(m) ? when(m.thd_bound_dbc) : std::nullopt; }},
    {"worst_spur_within_noise", "",
     [](const measurement& m) {
         // The flag belongs to the worst spur's level, so it goes when that figure is absent. The
         // figure is found by its name, which must match the row in figures.
         return absence_reason("worst_spur_dbfs", m) == nullptr ? with_figures(m, m.worst_spur.within_noise)
                                                                : std::nullopt;
     }},
};

// A harmonic without power keeps its order, its frequency and its separate flag but loses its
// level and its noise flag, so a reader can see that it was looked for.
constexpr result_field<spur_figure> harmonic_field_table[] = {
    {"harmonic", "", [](const spur_figure& h) -> maybe_field { return std::int64_t{h.order}; }},
    {"frequency_cycles_per_sample", "cycles/sample",
     [](const spur_figure& h) -> maybe_field { return h.frequency_cycles_per_sample; }},
    {"level_dbc", "dBc", [](const spur_figure& h) -> maybe_field { return h.has_power ? maybe_field(h.level_dbc) : std::nullopt; }},
    {"separate", "", [](const spur_figure& h) -> maybe_field { return h.separate; }},
    {"within_noise", "", [](const spur_figure& h) -> maybe_field { return h.has_power ? maybe_field(h.within_noise) : std::nullopt; }},
};

// Of measured and absent, the second appears just when the first does not, so a judged limit
// carries either a number or a reason.
constexpr result_field<limit_result> limit_field_table[] = {
    {"figure", "", [](const limit_result& r) -> maybe_field { return r.limit.figure; }},
    {"require", "", [](const limit_result& r) -> maybe_field { return std::string(limit_op_text(r.limit.op)); }},
    {"value", "", [](const limit_result& r) -> maybe_field { return r.limit.value; }},
    {"measured", "", [](const limit_result& r) { return when(r.measured); }},
    {"absent", "", [](const limit_result& r) -> maybe_field { return r.measured ? std::nullopt : maybe_field(r.absent_because); }},
    {"met", "", [](const limit_result& r) -> maybe_field { return r.met; }},
    {"not_met_because", "",
     [](const limit_result& r) -> maybe_field {
         return r.not_met_because.empty() ? std::nullopt : maybe_field(r.not_met_because);
     }},
};

}  // namespace

result_fields<tone_measurement> measurement_fields_before_figures()
{
    return before_figures;
}

result_fields<tone_measurement> measurement_fields_after_figures()
{
    return after_figures;
}

result_fields<spur_figure> harmonic_fields()
{
    return harmonic_field_table;
}

result_fields<limit_result> limit_fields()
{
    return limit_field_table;
}

const char* measure_figure_unit(const measure_figure& figure)
{
    // The first ending that fits wins, so "_dbfs_per_hz" has to stand before "_hz":
    // noise_density_dbfs_per_hz ends in both, and the other order would give it "Hz". A new ending
    // that contains a shorter one at its end must likewise go first.
    constexpr std::pair<std::string_view, const char*> units[] = {
        {"_cycles_per_sample", "cycles/sample"}, {"_dbfs_per_bin", "dBFS/bin"}, {"_dbfs_per_hz", "dBFS/Hz"},
        {"_dbfs", "dBFS"}, {"_dbc", "dBc"}, {"_db", "dB"}, {"_hz", "Hz"}, {"_deg", "degrees"},
        {"_bits", "bits"}, {"_fs", "full scale"},
    };
    const std::string_view name = figure.name;
    for (const auto& [end, unit] : units) {
        if (name.ends_with(end)) {
            return unit;
        }
    }
    // An empty unit, not null, so the result can be used as text without a test. A figure with a
    // new kind of ending lands here until the list above has it.
    return "";
}

namespace {

// The numbers of the measurement's other tables, by name.
const result_field<tone_measurement>* field_named(std::string_view name)
{
    for (const result_fields<tone_measurement> table : {measurement_fields_before_figures(), measurement_fields_after_figures()}) {
        for (const result_field<tone_measurement>& field : table) {
            if (name == field.name) {
                return &field;
            }
        }
    }
    return nullptr;
}

}  // namespace

// The order is figures first, then the two tables, the same order in which check_limit looks a
// name up. Figures carry no unit of their own and get it from their names; table rows bring theirs
// with them.
std::vector<field_name> measurement_limit_fields()
{
    std::vector<field_name> names;
    for (const measure_figure& figure : figures) {
        names.push_back({figure.name, measure_figure_unit(figure)});
    }
    for (const result_fields<tone_measurement> table : {measurement_fields_before_figures(), measurement_fields_after_figures()}) {
        for (const result_field<tone_measurement>& field : table) {
            names.push_back({field.name, field.unit});
        }
    }
    return names;
}

// Judges one limit and never leaves it unanswered: an unknown name, a missing value and a value
// that is text each go to judge_limit with no number and a reason of their own.
limit_result check_limit(const field_limit& limit, const tone_measurement& measurement)
{
    if (const measure_figure* figure = measure_figure_named(limit.figure)) {
        // The fallback "not measured" serves a figure that has no value and no recorded reason
        // either.
        const std::string* reason = absence_reason(limit.figure, measurement);
        return judge_limit(limit, figure_value(*figure, measurement), reason != nullptr ? *reason : "not measured");
    }
    const result_field<tone_measurement>* field = field_named(limit.figure);
    if (field == nullptr) {
        return judge_limit(limit, std::nullopt, "the measurement has no field of that name");
    }
    // A row may have a second reader, exact, and it is preferred where present, so that rounding
    // in the reported value cannot tip a limit over its edge. Where it is null, the reported value
    // is the one judged.
    const maybe_field value = (field->exact != nullptr ? field->exact : field->value)(measurement);
    if (!value) {
        return judge_limit(limit, std::nullopt, "not measured");
    }
    // A row such as format holds a text, for which no number comes back; the limit is then told
    // that it named a name and not a number.
    const std::optional<double> number = field_number(*value);
    return judge_limit(limit, number, number ? "" : "a name, not a number");
}

// problem_at means something else from case to case: the position of a sample for not_finite, the
// bytes left over for not_whole_samples, and the number of samples there are for too_short. A new
// case has to settle its meaning together with the code that sets it.
std::string measure_problem_text(const tone_measurement& m)
{
    const sample_format_info& info = format_info(m.format);
    switch (m.problem) {
    case measure_problem::none:
        return "";
    case measure_problem::not_finite:
        return "sample " + with_commas(m.problem_at) + " holds a value that is not a number or is infinite";
    // With samples of 4 bytes, data of 10 bytes leaves 2 over. The hint about --format is added
    // when the format came from the file's name, where a wrong guess is a likely cause.
    case measure_problem::not_whole_samples:
        return "not a whole number of " + std::string(info.name) + " samples (" +
               std::to_string(info.sample_bytes) + " bytes each): " + plural(m.problem_at, "byte", "bytes") +
               " left over at the end" +
               (m.format_from_name.empty() ? ""
                                           : " (the format chosen by the name's " + m.format_from_name +
                                                 "; give --format if it is another)");
    case measure_problem::too_short:
        return "too short to fit: " + plural(m.problem_at, "sample", "samples") + ", at least " +
               with_commas(measure_min_samples) + " needed";
    case measure_problem::no_tone:
        return "no tone: no bin of the spectrum stands 20 dB above its median";
    case measure_problem::tone_at_edge:
        // One more than the half-width of a component: with component_bins at 3 the text says 4
        // bins.
        return "the strongest tone lies within " + std::to_string(m.settings.spectrum.component_bins + 1) +
               " bins of DC or of half the rate, where it cannot be told from DC or from its image";
    case measure_problem::fit_diverged:
        // The spread is added when it is known, in Hz if there is a rate and otherwise in cycles
        // per sample. The empty std::string in the last arm gives both arms one type.
        return "the sine fit does not settle on the strongest tone: no steady tone" +
               (m.tone_spread_cycles ? " (its frequency moves over " +
                                           (m.rate_hz ? general_text(*m.tone_spread_cycles * *m.rate_hz) + " Hz"
                                                      : general_text(*m.tone_spread_cycles) + " cycles/sample") +
                                           " in the first record)"
                                     : std::string());
    case measure_problem::not_tone10:
        return "not the tone file's format: " + with_commas(m.copy_mismatches) + " of " +
               plural(m.data_samples, "group carries", "groups carry") +
               " two different pairs; name the recording's format with --format (a SigMF datatype: " +
               sigmf_datatype_rule + ")";
    case measure_problem::rail_came_alive:
        return std::string(m.rails == signal_rails::real_on_i ? "Q" : "I") +
               " holds one value on every sample of the first record but not later: neither a real signal nor a complex one";
    case measure_problem::tone_below_rest:
        return "no tone to measure: the strongest tone, at " + general_text(m.frequency_cycles_per_sample) +
               " cycles/sample, holds less power than the rest (SINAD " + fixed_text(m.found_sinad_db, 2) + " dB)" +
               (m.looks_like ? std::string("; read as ") + format_info(*m.looks_like).name +
                                   " it holds a clean tone: is the format (" + info.name + ") and its byte order right?"
                : m.pairs_disagree ? "; " + with_commas(m.copy_mismatches) + " of " +
                                         plural(m.data_samples, "group carries", "groups carry") +
                                         " two different pairs: is the format (" + info.name + ") and its byte order right?"
                             : std::string());
    case measure_problem::setting_does_not_fit:
        // The text was made where the setting was refused and is passed on unchanged.
        return m.setting_problem;
    }
    return "";
}

}  // namespace qmt3642
