#include "check/measure/tone_measure.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace qmt3642 {

namespace {

const double pi = std::acos(-1.0);
constexpr int max_fit_iterations = 16;
// The fit has converged when its step moves the phase at the record's end
// by less than this (radians).
constexpr double converged_phase = 1e-7;
constexpr double ideal_sinad_offset_db = 1.76;
constexpr double db_per_bit = 6.02;
// A column of the picture's spectrum that holds no power is drawn this far
// below full scale (it is not a figure).
constexpr double picture_floor_db = 300.0;

// A ratio of powers in dB, or nothing when either holds no power.
std::optional<double> ratio_db(double numerator, double denominator)
{
    if (!(numerator > 0) || !(denominator > 0)) {
        return std::nullopt;
    }
    return 10 * std::log10(numerator / denominator);
}

double power_db(double numerator, double denominator)
{
    return ratio_db(numerator, denominator).value_or(0);
}

// The figures not measured, as they are set.
struct absences {
    std::vector<absent_figure>& list;

    // `value`, or 0 with the figure noted as absent.
    double take(const char* figure, std::optional<double> value, const std::string& reason)
    {
        if (!value) {
            list.push_back({figure, reason});
        }
        return value.value_or(0);
    }
};

// Records whose largest magnitude lies within 2^+-max_unscaled_exponent
// are transformed as they are: a float's transform of them neither
// underflows nor overflows (the formats' integers all do).
constexpr int max_unscaled_exponent = 32;

// The exponent k of the power of two 2^k that brings the largest magnitude
// of the record near 1, or 0 where it is near enough already.
int scale_exponent(const std::vector<float>& i, const std::vector<float>& q)
{
    float largest = 0;
    for (std::size_t k = 0; k < i.size(); ++k) {
        largest = std::max(largest, std::max(std::abs(i[k]), std::abs(q[k])));
    }
    const int exponent = largest > 0 ? -std::ilogb(largest) : 0;
    return std::abs(exponent) <= max_unscaled_exponent ? 0 : exponent;
}

// The spectrum of the first n samples, scaled by 2^scale_exponent (sets it).
// The scaling is exact: a product by a power of two in double, held in a
// float where the result is a normal float.
power_spectrum scaled_spectrum(const std::vector<float>& i, const std::vector<float>& q, std::size_t n,
                               int& exponent)
{
    exponent = scale_exponent(i, q);
    if (exponent == 0) {
        return windowed_spectrum(i.data(), q.data(), n);
    }
    const double factor = std::ldexp(1.0, exponent);
    std::vector<float> scaled_i(n), scaled_q(n);
    for (std::size_t k = 0; k < n; ++k) {
        scaled_i[k] = static_cast<float>(static_cast<double>(i[k]) * factor);
        scaled_q[k] = static_cast<float>(static_cast<double>(q[k]) * factor);
    }
    return windowed_spectrum(scaled_i.data(), scaled_q.data(), n);
}

double degrees(double radians)
{
    return radians * 180.0 / pi;
}

// An angle in degrees, wrapped into (-180, 180].
double wrap_degrees(double angle)
{
    angle = std::remainder(angle, 360.0);
    return angle == -180.0 ? 180.0 : angle;
}

template <class T>
tone_accumulator accumulate(double omega, const T* i, const T* q, std::size_t count)
{
    tone_accumulator sums(omega);
    for (std::size_t first = 0; first < count; first += tone_fit_block) {
        sums.add(i + first, q + first, std::min(tone_fit_block, count - first));
    }
    return sums;
}

// The sums of the first look's signal: both rails, or a real signal's live rail as I.
template <class T>
tone_accumulator accumulate_look(const tone_measure::first_look& look, const T* i, const T* q, std::size_t count)
{
    if (look.rails == signal_rails::complex) {
        return accumulate(look.omega, i, q, count);
    }
    const std::vector<T> zeros(count);
    return accumulate(look.omega, look.rails == signal_rails::real_on_q ? q : i, zeros.data(), count);
}

spur_figure spur_of(const spectral_component& c, double tone_power, double full_scale_power)
{
    spur_figure s;
    s.kind = c.kind;
    s.order = c.order;
    s.frequency_cycles_per_sample = c.cycles;
    s.has_power = c.power > 0;
    s.level_dbfs = power_db(c.power, full_scale_power);
    s.level_dbc = power_db(c.power, tone_power);
    s.separate = c.separate;
    return s;
}

}  // namespace

tone_measure::tone_measure(sample_format format, std::optional<double> rate_hz, measure_range range)
    : decoder_(format), rate_(rate_hz), range_(range), block_i_(measure_batch), block_q_(measure_batch)
{
}

void tone_measure::feed(const std::uint8_t* data, std::size_t size)
{
    // After a first record without a tone the samples are still counted
    // (add_block drops them), so the count and the check for a whole number
    // of samples stay right; after a value that is not a number, nothing is.
    if (decoder_.tally().not_finite != 0) {
        return;
    }
    decoder_.feed(data, size, [this](const double* i, const double* q, std::size_t count) { take(i, q, count); });
}

bool tone_measure::hopeless() const
{
    return decoder_.tally().not_finite != 0 || (look_ && look_->problem != measure_problem::none);
}

void tone_measure::take(const double* i, const double* q, std::size_t count)
{
    // The samples of the range chosen; tally().samples already counts these.
    const std::uint64_t first = decoder_.tally().samples - count;
    if (first < range_.skip) {
        const std::size_t left_out = static_cast<std::size_t>(std::min<std::uint64_t>(count, range_.skip - first));
        i += left_out;
        q += left_out;
        count -= left_out;
    }
    if (range_.count) {
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, *range_.count - taken_));
    }
    taken_ += count;
    rails_seen_.add(i, q, count);
    if (sink_ && count != 0) {
        sink_(i, q, count, full_scale());
    }
    while (count != 0) {
        const std::size_t n = std::min(count, measure_batch - filled_);
        std::copy(i, i + n, block_i_.begin() + static_cast<std::ptrdiff_t>(filled_));
        std::copy(q, q + n, block_q_.begin() + static_cast<std::ptrdiff_t>(filled_));
        filled_ += n;
        i += n;
        q += n;
        count -= n;
        if (filled_ == measure_batch) {
            add_block(block_i_.data(), block_q_.data(), filled_);
            filled_ = 0;
        }
    }
}

void tone_measure::add_block(const double* i, const double* q, std::size_t count)
{
    if (sums_) {
        if (look_->rails != signal_rails::complex) {
            sums_->add(look_->rails == signal_rails::real_on_q ? q : i, zeros_.data(), count);
            return;
        }
        sums_->add(i, q, count);
        return;
    }
    if (look_) {
        return;  // the first record held no tone
    }
    record_i_.insert(record_i_.end(), i, i + count);
    record_q_.insert(record_q_.end(), q, q + count);
    if (record_i_.size() == measure_record) {
        start();
    }
}

void tone_measure::start()
{
    look_ = look_at_record(record_i_, record_q_);
    if (look_->problem == measure_problem::none) {
        sums_ = accumulate_look(*look_, record_i_.data(), record_q_.data(), record_i_.size());
        if (look_->rails != signal_rails::complex) {
            zeros_.assign(measure_batch, 0.0);
        }
    }
    record_i_ = {};
    record_q_ = {};
}

tone_measure::first_look tone_measure::look_at_record(const std::vector<float>& i, const std::vector<float>& q) const
{
    first_look look;
    const std::size_t count = i.size();
    if (count < measure_min_samples) {
        look.problem = measure_problem::too_short;
        return look;
    }
    if (const signal_rails rails = rails_of(i, q); rails != signal_rails::complex) {
        return look_at_real_record(i, q, rails);
    }
    const std::size_t n = spectrum_length(count);
    const power_spectrum spectrum = scaled_spectrum(i, q, n, look.scale_exponent);
    if (tones_ == 2) {
        const sample_format_info& info = format_info(decoder_.format());
        look.two_tone = two_tones_of(spectrum, std::ldexp(info.full_scale * info.full_scale, 2 * look.scale_exponent),
                                     !info.complex, rate_);
    }
    const spectrum_peak peak = strongest_tone(spectrum);
    if (!peak.found || peak.beside_dc) {
        look.problem = peak.found ? measure_problem::tone_at_edge : measure_problem::no_tone;
        return look;
    }
    // Gauss-Newton from the peak, each step held within half a bin.
    const double half_bin = pi / static_cast<double>(n);
    double omega = 2 * pi * peak.cycles;
    bool converged = false;
    for (int k = 0; k < max_fit_iterations && !converged; ++k) {
        const four_parameter_fit fit = fit_four_parameter(accumulate(omega, i.data(), q.data(), count).sums());
        const double step = std::clamp(std::remainder(fit.omega - omega, 2 * pi), -half_bin, half_bin);
        omega = std::remainder(omega + step, 2 * pi);
        converged = std::abs(step) * static_cast<double>(count) < converged_phase;
    }
    look.omega = omega;
    if (!converged) {
        look.problem = measure_problem::fit_diverged;
        return look;
    }
    const double bins_from_dc = std::abs(omega) / (2 * pi) * static_cast<double>(n);
    if (bins_from_dc <= lobe_bins || static_cast<double>(n) / 2 - bins_from_dc <= lobe_bins) {
        look.problem = measure_problem::tone_at_edge;
        return look;
    }
    look.spectrum = read_spectrum(spectrum, omega / (2 * pi));
    look.columns = spectrum_columns(spectrum, measure_plot_columns);
    const double scale = 1.0 / full_scale();
    const std::size_t step = std::max<std::size_t>(1, count / measure_plot_points);
    for (std::size_t k = 0; k < count; k += step) {
        look.constellation.emplace_back(static_cast<float>(i[k] * scale), static_cast<float>(q[k] * scale));
    }
    return look;
}

tone_measurement tone_measure::result() const
{
    const decode_tally& tally = decoder_.tally();
    tone_measurement m;
    m.format = decoder_.format();
    m.full_scale = full_scale();
    m.rate_hz = rate_;
    m.first_sample = range_.skip;
    m.samples = taken_;
    m.data_samples = tally.samples;
    m.copy_mismatches = tally.copy_mismatches;
    m.first_copy_mismatch = tally.first_copy_mismatch;
    if (tally.first_not_finite) {
        m.problem = measure_problem::not_finite;
        m.problem_at = *tally.first_not_finite;
        return m;
    }
    if (decoder_.carried_bytes() != 0) {
        m.problem = measure_problem::not_whole_samples;
        m.problem_at = decoder_.carried_bytes();
        return m;
    }
    // Groups whose two copies differ as often as not: these bytes are not
    // tone10 groups, and their "samples" mean nothing.
    if (m.format == sample_format::tone10 &&
        static_cast<double>(tally.copy_mismatches) > not_tone10_fraction * static_cast<double>(tally.samples)) {
        m.problem = measure_problem::not_tone10;
        return m;
    }

    // The first record and the sums, with the samples of the last, unfinished block.
    std::optional<first_look> look = look_;
    std::optional<tone_accumulator> sums = sums_;
    if (!look) {
        std::vector<float> i = record_i_, q = record_q_;
        i.insert(i.end(), block_i_.begin(), block_i_.begin() + static_cast<std::ptrdiff_t>(filled_));
        q.insert(q.end(), block_q_.begin(), block_q_.begin() + static_cast<std::ptrdiff_t>(filled_));
        look = look_at_record(i, q);
        if (look->problem == measure_problem::none) {
            sums = accumulate_look(*look, i.data(), q.data(), i.size());
        }
    } else if (sums && filled_ != 0) {
        if (look->rails != signal_rails::complex) {
            sums->add(look->rails == signal_rails::real_on_q ? block_q_.data() : block_i_.data(), zeros_.data(), filled_);
        } else {
            sums->add(block_i_.data(), block_q_.data(), filled_);
        }
    }
    m.two_tone = look->two_tone;
    if (look->problem != measure_problem::none) {
        m.problem = look->problem;
        m.problem_at = look->problem == measure_problem::too_short ? m.samples : 0;
        return m;
    }
    if (look->rails != signal_rails::complex) {
        add_real_figures(m, *look, sums->sums());
        return m;
    }
    add_figures(m, *look, sums->sums());
    return m;
}

void tone_measure::add_figures(tone_measurement& m, const first_look& look, const tone_sums& sums) const
{
    const double fs_power = m.full_scale * m.full_scale;
    absences absent{m.absent};
    const std::string no_rate = "no sample rate given";
    const four_parameter_fit fit = fit_four_parameter(sums);
    const double tone_power = std::norm(fit.amplitude);
    m.frequency_cycles_per_sample = fit.omega / (2 * pi);
    if (rate_) {
        m.frequency_hz = m.frequency_cycles_per_sample * *rate_;
    }
    m.amplitude_dbfs = power_db(tone_power, fs_power);
    m.phase_deg = degrees(std::arg(fit.amplitude));
    const std::optional<double> sinad = ratio_db(tone_power, fit.residual_power);
    // Less power in the tone than in the rest: what was taken for a tone is
    // not one (the wrong format or byte order reads as noise).
    if (sinad && *sinad < 0 && tones_ != 2) {
        m.problem = measure_problem::tone_below_rest;
        m.found_sinad_db = *sinad;
        return;
    }
    m.sinad_db = absent.take("sinad_db", sinad, "the fit leaves no residual: no noise or distortion to compare");
    m.enob_bits = absent.take("enob_bits", sinad ? std::optional<double>((*sinad - ideal_sinad_offset_db - m.amplitude_dbfs) / db_per_bit) : std::nullopt,
                              "SINAD is not measured");

    const iq_fit iq = fit_iq(sums);
    m.dc_i_fs = iq.dc.real() / m.full_scale;
    m.dc_q_fs = iq.dc.imag() / m.full_scale;
    m.gain_imbalance_db = absent.take("gain_imbalance_db", ratio_db(iq.q_amplitude * iq.q_amplitude, iq.i_amplitude * iq.i_amplitude),
                                      "I or Q holds no tone");
    m.quadrature_skew_deg = wrap_degrees(degrees(iq.q_phase - iq.i_phase) + 90.0);
    m.image_rejection_db = absent.take("image_rejection_db", ratio_db(std::norm(iq.tone), std::norm(iq.image)),
                                       "the image holds no power");

    // The spectrum's powers are of the record scaled by 2^scale_exponent.
    const spectral_figures& s = look.spectrum;
    const double spectrum_fs_power = std::ldexp(fs_power, 2 * look.scale_exponent);
    m.spectrum_samples = s.length;
    m.enbw_bins = s.enbw_bins;
    m.snr_db = absent.take("snr_db", ratio_db(s.tone.power, s.noise_power), "the spectrum holds no noise");
    const bool harmonics_apart = std::any_of(s.harmonics.begin(), s.harmonics.end(),
                                             [](const spectral_component& h) { return h.separate; });
    m.thd_dbc = absent.take("thd_dbc", harmonics_apart ? ratio_db(s.harmonic_power, s.tone.power) : std::nullopt,
                            harmonics_apart ? "the harmonics hold no power"
                                            : "every harmonic falls on the tone, its image, DC or another harmonic");
    m.sfdr_dbc = absent.take("sfdr_dbc", ratio_db(s.tone.power, s.worst_spur.power), "no spur holds any power");
    if (!(s.worst_spur.power > 0)) {
        absent.take("worst_spur_dbfs", std::nullopt, "no spur holds any power");
        absent.take("worst_spur_frequency_cycles_per_sample", std::nullopt, "no spur holds any power");
    }
    m.worst_spur = spur_of(s.worst_spur, s.tone.power, spectrum_fs_power);
    m.dc = spur_of(s.dc, s.tone.power, spectrum_fs_power);
    m.image = spur_of(s.image, s.tone.power, spectrum_fs_power);
    if (!(s.image.power > 0)) {
        absent.take("image_dbc", std::nullopt, s.image.separate ? "the image holds no power" : "the image falls on another component");
    }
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
            absent.take(figure, std::nullopt, no_rate);
        }
    } else if (!noise_per_bin) {
        absent.take("noise_density_dbfs_per_hz", std::nullopt, "the spectrum holds no noise");
    }
    for (const float column : look.columns) {
        m.spectrum_dbfs.push_back(static_cast<float>(ratio_db(column, spectrum_fs_power).value_or(-picture_floor_db)));
    }
    m.constellation = look.constellation;
}

namespace {

// In the order of measure_problem.
constexpr const char* problem_ids[] = {
    "none",         "not_finite",   "not_whole_samples", "too_short",       "no_tone",
    "tone_at_edge", "fit_diverged", "not_tone10",        "tone_below_rest",
    "rail_came_alive",
};
static_assert(std::size(problem_ids) == static_cast<std::size_t>(measure_problem::rail_came_alive) + 1);

}  // namespace

const char* measure_problem_id(measure_problem problem)
{
    return problem_ids[static_cast<std::size_t>(problem)];
}

}  // namespace qmt3642
