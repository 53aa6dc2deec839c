// The measurement of a real signal: a real format, or the live rail of a
// complex capture whose other rail holds one value on every sample. Its
// fits are real (real_tone.h) and its spectrum is read one-sided
// (real_periodogram.h); 0 dBFS is a sine whose peak reaches full scale, power
// full_scale^2 / 2, as for a real converter. The figures a real signal does
// not have (gain imbalance, skew, the image) are absent with the reason.
#include "check/measure/tone_measure.h"

#include "check/measure/tone_measure_shared.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace qmt3642 {

namespace {

using namespace tone_measure_shared;

// The spectrum of the live rail's first n samples, scaled by a power of two
// as tone_measure.cpp's scaled_spectrum does (sets `exponent`).
power_spectrum real_record_spectrum(const std::vector<float>& x, std::size_t n, const spectrum_settings& settings,
                                    int& exponent, unsigned threads)
{
    float largest = 0;
    for (const float v : x) {
        largest = std::max(largest, std::abs(v));
    }
    exponent = largest > 0 ? -std::ilogb(largest) : 0;
    exponent = std::abs(exponent) <= max_unscaled_exponent ? 0 : exponent;
    const double factor = std::ldexp(1.0, exponent);
    std::vector<float> scaled(n), zeros(n);
    for (std::size_t k = 0; k < n; ++k) {
        scaled[k] = static_cast<float>(static_cast<double>(x[k]) * factor);
    }
    return windowed_spectrum(scaled.data(), zeros.data(), n, settings, threads);
}

// The settings a real signal's measurement does not read, named as their
// options ("--record, --tone-hz"), or nothing.
std::string settings_not_for_real(const measure_settings& s)
{
    std::string names;
    const auto add = [&names](bool given, const char* option) {
        if (given) {
            names += (names.empty() ? "" : ", ") + std::string(option);
        }
    };
    add(s.record.has_value(), "--record");
    add(s.record_start != 0, "--record-start");
    add(s.averages != 1, "--averages");
    add(s.tone_hz.has_value(), "--tone-hz");
    add(s.band_low_hz.has_value() || s.band_high_hz.has_value(), "--band");
    add(s.thd_noise_removed, "--thd-noise-removed");
    return names;
}

bool constant(const std::vector<float>& rail)
{
    return std::all_of(rail.begin(), rail.end(), [&](float v) { return v == rail.front(); });
}

}  // namespace

signal_rails tone_measure::rails_of(const std::vector<float>& i, const std::vector<float>& q) const
{
    if (!format_info(decoder_.format()).complex) {
        return signal_rails::real;
    }
    const bool dead_i = constant(i), dead_q = constant(q);
    if (dead_i == dead_q) {
        return signal_rails::complex;  // both live; or both dead, and no tone at all
    }
    return dead_q ? signal_rails::real_on_i : signal_rails::real_on_q;
}

tone_measure::first_look tone_measure::look_at_real_record(const std::vector<float>& i, const std::vector<float>& q,
                                                           signal_rails rails) const
{
    first_look look;
    look.rails = rails;
    const std::vector<float>& live = rails == signal_rails::real_on_q ? q : i;
    if (rails != signal_rails::real) {
        look.dead_rail_value = rails == signal_rails::real_on_q ? i.front() : q.front();
    }
    // The window, the bins and the harmonics apply as to a complex capture;
    // the record's own settings, a tone or a band given, and THD with its
    // noise removed are read from the complex spectrum alone.
    if (const std::string unread = settings_not_for_real(settings_); !unread.empty()) {
        look.problem = measure_problem::setting_does_not_fit;
        look.setting_problem = unread + " not applied to a real signal: the window, --bins and --harmonics are";
        return look;
    }
    const std::size_t count = live.size();
    const std::size_t n = spectrum_length(count);
    const power_spectrum spectrum = real_record_spectrum(live, n, spectrum_, look.scale_exponent, threads_);
    if (tones_ == 2) {
        // A real signal's 0 dBFS, a sine reaching full scale: power full_scale^2 / 2.
        const double fs = full_scale();
        look.two_tone = two_tones_of(spectrum, std::ldexp(fs * fs / 2, 2 * look.scale_exponent), true, rate_);
    }
    const spectrum_peak peak = strongest_tone(spectrum, spectrum_);
    if (!peak.found || peak.beside_dc) {
        look.problem = peak.found ? measure_problem::tone_at_edge : measure_problem::no_tone;
        return look;
    }
    // The spectrum of a real record holds the tone at +f and -f alike.
    const real_frequency_fit fit = fit_real_frequency(live.data(), count, 2 * pi * std::abs(peak.cycles),
                                                      max_fit_iterations, pi / static_cast<double>(n), converged_phase);
    look.omega = fit.omega;
    if (!fit.converged) {
        look.problem = measure_problem::fit_diverged;
        return look;
    }
    const double bins_from_dc = look.omega / (2 * pi) * static_cast<double>(n);
    const auto lobe = static_cast<double>(spectrum_.component_bins);
    if (bins_from_dc <= lobe || static_cast<double>(n) / 2 - bins_from_dc <= lobe) {
        look.problem = measure_problem::tone_at_edge;
        return look;
    }
    look.real_spectrum = read_real_spectrum(spectrum, look.omega / (2 * pi), fold_harmonics_, spectrum_);
    look.columns = spectrum_columns(spectrum, measure_plot_columns);
    const double scale = 1.0 / full_scale();
    const std::size_t step = std::max<std::size_t>(1, count / measure_plot_points);
    for (std::size_t k = 0; k < count; k += step) {
        look.constellation.emplace_back(static_cast<float>(i[k] * scale), static_cast<float>(q[k] * scale));
    }
    return look;
}

void tone_measure::add_real_figures(tone_measurement& m, const first_look& look, const tone_sums& sums) const
{
    m.rails = look.rails;
    m.dead_rail_value = look.dead_rail_value;
    m.fold_harmonics = fold_harmonics_;
    if ((look.rails == signal_rails::real_on_i && !rails_seen_.constant_q) ||
        (look.rails == signal_rails::real_on_q && !rails_seen_.constant_i)) {
        m.problem = measure_problem::rail_came_alive;
        return;
    }
    const double fs_power = m.full_scale * m.full_scale / 2;
    absences absent{m.absent};
    const real_fit fit = fit_real(sums);
    const double tone_power = fit.amplitude() * fit.amplitude() / 2;
    m.frequency_cycles_per_sample = look.omega / (2 * pi);
    if (rate_) {
        m.frequency_hz = m.frequency_cycles_per_sample * *rate_;
    }
    m.amplitude_dbfs = power_db(tone_power, fs_power);
    m.phase_deg = fit.phase() * 180.0 / pi;
    const std::optional<double> sinad = ratio_db(tone_power, fit.residual_power);
    if (sinad && *sinad < 0) {
        m.problem = measure_problem::tone_below_rest;
        m.found_sinad_db = *sinad;
        return;
    }
    m.sinad_db = absent.take("sinad_db", sinad, "the fit leaves no residual: no noise or distortion to compare");
    m.enob_bits = absent.take("enob_bits",
                       sinad ? std::optional<double>((*sinad - ideal_sinad_offset_db - m.amplitude_dbfs) / db_per_bit)
                             : std::nullopt,
                       "SINAD is not measured");

    // The live rail's DC from its fit; a dead rail's is its one value.
    const double live_dc = fit.c / m.full_scale, dead_dc = m.dead_rail_value / m.full_scale;
    m.dc_i_fs = look.rails == signal_rails::real_on_q ? dead_dc : live_dc;
    m.dc_q_fs = look.rails == signal_rails::real_on_q ? live_dc : dead_dc;
    const std::string complex_only = look.rails == signal_rails::real
                                         ? "a real signal: the figure is a complex capture's"
                                         : std::string(look.rails == signal_rails::real_on_i ? "Q" : "I") +
                                               " holds no signal: measured as a real signal";
    if (look.rails == signal_rails::real) {
        absent.list.push_back({"dc_q_fs", "a real signal has no Q"});
    }
    for (const char* figure : {"gain_imbalance_db", "quadrature_skew_deg", "image_rejection_db", "image_dbc"}) {
        absent.list.push_back({figure, complex_only});
    }

    const real_spectral_figures& s = look.real_spectrum;
    const double spectrum_fs_power = std::ldexp(fs_power, 2 * look.scale_exponent);
    m.spectrum_samples = s.length;
    m.enbw_bins = s.enbw_bins;
    m.snr_db = absent.take("snr_db", ratio_db(s.tone.power, s.noise_power), "the spectrum holds no noise");
    m.thd_dbc = absent.take("thd_dbc", s.harmonic_apart ? ratio_db(s.harmonic_power, s.tone.power) : std::nullopt,
                     s.harmonic_apart     ? "the harmonics hold no power"
                     : s.harmonics.empty() ? "every harmonic lies above half the rate; --fold-harmonics looks for "
                                             "them where they alias"
                                           : "every harmonic falls on the tone, DC or another harmonic");
    m.sfdr_dbc = absent.take("sfdr_dbc", ratio_db(s.tone.power, s.worst_spur.power), "no spur holds any power");
    if (!(s.worst_spur.power > 0)) {
        absent.list.push_back({"worst_spur_dbfs", "no spur holds any power"});
        absent.list.push_back({"worst_spur_frequency_cycles_per_sample", "no spur holds any power"});
    }
    m.worst_spur = spur_of(s.worst_spur, s.tone.power, spectrum_fs_power);
    m.dc = spur_of(s.dc, s.tone.power, spectrum_fs_power);
    m.image = spur_figure{};
    m.image.kind = component_kind::image;
    m.image.separate = false;
    for (const spectral_component& h : s.harmonics) {
        m.harmonics.push_back(spur_of(h, s.tone.power, spectrum_fs_power));
    }
    const std::optional<double> noise_per_bin = ratio_db(s.noise_power / static_cast<double>(s.length), spectrum_fs_power);
    m.noise_dbfs_per_bin = absent.take("noise_density_dbfs_per_bin", noise_per_bin, "the spectrum holds no noise");
    if (rate_ && noise_per_bin) {
        m.noise_dbfs_per_hz = power_db(s.noise_power / *rate_, spectrum_fs_power);
    }
    if (!rate_) {
        for (const char* figure : {"frequency_hz", "worst_spur_frequency_hz", "noise_density_dbfs_per_hz"}) {
            absent.list.push_back({figure, "no sample rate given"});
        }
    } else if (!noise_per_bin) {
        absent.list.push_back({"noise_density_dbfs_per_hz", "the spectrum holds no noise"});
    }
    // The picture's columns at +f and at -f alike show the one-sided power at |f|: twice each side's.
    for (const float column : look.columns) {
        m.spectrum_dbfs.push_back(
            static_cast<float>(ratio_db(2.0 * column, spectrum_fs_power).value_or(-picture_floor_db)));
    }
    m.constellation = look.constellation;
}

}  // namespace qmt3642
