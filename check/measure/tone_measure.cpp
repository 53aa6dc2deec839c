#include "measure/tone_measure.h"

#include "number_text.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

const double pi = std::acos(-1.0);
constexpr int max_fit_iterations = 16;
// The fit has converged when its step moves the phase at the record's end
// by less than this (radians).
constexpr double converged_phase = 1e-7;
constexpr double ideal_sinad_offset_db = 1.76;
constexpr double db_per_bit = 6.02;

double power_db(double numerator, double denominator)
{
    if (!(numerator > 0)) {
        return -measure_db_limit;
    }
    if (!(denominator > 0)) {
        return measure_db_limit;
    }
    return std::clamp(10 * std::log10(numerator / denominator), -measure_db_limit, measure_db_limit);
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

spur_figure spur_of(const spectral_component& c, double tone_power, double full_scale_power)
{
    spur_figure s;
    s.kind = c.kind;
    s.order = c.order;
    s.frequency_cycles_per_sample = c.cycles;
    s.level_dbfs = power_db(c.power, full_scale_power);
    s.level_dbc = power_db(c.power, tone_power);
    s.separate = c.separate;
    return s;
}

}  // namespace

tone_measure::tone_measure(sample_format format, std::optional<double> rate_hz)
    : decoder_(format), rate_(rate_hz), block_i_(tone_fit_block), block_q_(tone_fit_block)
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
    while (count != 0) {
        const std::size_t n = std::min(count, tone_fit_block - filled_);
        std::copy(i, i + n, block_i_.begin() + static_cast<std::ptrdiff_t>(filled_));
        std::copy(q, q + n, block_q_.begin() + static_cast<std::ptrdiff_t>(filled_));
        filled_ += n;
        i += n;
        q += n;
        count -= n;
        if (filled_ == tone_fit_block) {
            add_block(block_i_.data(), block_q_.data(), filled_);
            filled_ = 0;
        }
    }
}

void tone_measure::add_block(const double* i, const double* q, std::size_t count)
{
    if (sums_) {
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
        sums_ = accumulate(look_->omega, record_i_.data(), record_q_.data(), record_i_.size());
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
    const std::size_t n = spectrum_length(count);
    const power_spectrum spectrum = windowed_spectrum(i.data(), q.data(), n);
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
    const double scale = 1.0 / format_info(decoder_.format()).full_scale;
    const std::size_t step = std::max<std::size_t>(1, count / measure_plot_points);
    for (std::size_t k = 0; k < count; k += step) {
        look.constellation.emplace_back(static_cast<float>(i[k] * scale), static_cast<float>(q[k] * scale));
    }
    return look;
}

tone_measurement tone_measure::result() const
{
    const sample_format_info& info = format_info(decoder_.format());
    const decode_tally& tally = decoder_.tally();
    tone_measurement m;
    m.format = decoder_.format();
    m.full_scale = info.full_scale;
    m.rate_hz = rate_;
    m.samples = tally.samples;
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

    // The first record and the sums, with the samples of the last, unfinished block.
    std::optional<first_look> look = look_;
    std::optional<tone_accumulator> sums = sums_;
    if (!look) {
        std::vector<float> i = record_i_, q = record_q_;
        i.insert(i.end(), block_i_.begin(), block_i_.begin() + static_cast<std::ptrdiff_t>(filled_));
        q.insert(q.end(), block_q_.begin(), block_q_.begin() + static_cast<std::ptrdiff_t>(filled_));
        look = look_at_record(i, q);
        if (look->problem == measure_problem::none) {
            sums = accumulate(look->omega, i.data(), q.data(), i.size());
        }
    } else if (sums && filled_ != 0) {
        sums->add(block_i_.data(), block_q_.data(), filled_);
    }
    if (look->problem != measure_problem::none) {
        m.problem = look->problem;
        m.problem_at = look->problem == measure_problem::too_short ? tally.samples : 0;
        return m;
    }

    const double fs_power = info.full_scale * info.full_scale;
    const four_parameter_fit fit = fit_four_parameter(sums->sums());
    const double tone_power = std::norm(fit.amplitude);
    m.frequency_cycles_per_sample = fit.omega / (2 * pi);
    if (rate_) {
        m.frequency_hz = m.frequency_cycles_per_sample * *rate_;
    }
    m.amplitude_dbfs = power_db(tone_power, fs_power);
    m.phase_deg = degrees(std::arg(fit.amplitude));
    m.sinad_db = power_db(tone_power, fit.residual_power);
    m.enob_bits = (m.sinad_db - ideal_sinad_offset_db - m.amplitude_dbfs) / db_per_bit;

    const iq_fit iq = fit_iq(sums->sums());
    m.dc_i_fs = iq.dc.real() / info.full_scale;
    m.dc_q_fs = iq.dc.imag() / info.full_scale;
    m.gain_imbalance_db = power_db(iq.q_amplitude * iq.q_amplitude, iq.i_amplitude * iq.i_amplitude);
    m.quadrature_skew_deg = wrap_degrees(degrees(iq.q_phase - iq.i_phase) + 90.0);
    m.image_rejection_db = power_db(std::norm(iq.tone), std::norm(iq.image));

    const spectral_figures& s = look->spectrum;
    m.spectrum_samples = s.length;
    m.enbw_bins = s.enbw_bins;
    m.snr_db = power_db(s.tone.power, s.noise_power);
    m.thd_dbc = power_db(s.harmonic_power, s.tone.power);
    m.sfdr_dbc = power_db(s.tone.power, s.worst_spur.power);
    m.worst_spur = spur_of(s.worst_spur, s.tone.power, fs_power);
    m.dc = spur_of(s.dc, s.tone.power, fs_power);
    m.image = spur_of(s.image, s.tone.power, fs_power);
    for (const spectral_component& h : s.harmonics) {
        m.harmonics.push_back(spur_of(h, s.tone.power, fs_power));
    }
    m.noise_dbfs_per_bin = power_db(s.noise_power / static_cast<double>(s.length), fs_power);
    if (rate_) {
        m.noise_dbfs_per_hz = power_db(s.noise_power / *rate_, fs_power);
    }
    for (const float column : look->columns) {
        m.spectrum_dbfs.push_back(static_cast<float>(power_db(column, fs_power)));
    }
    m.constellation = look->constellation;
    return m;
}

namespace {

// In the order of measure_problem.
constexpr const char* problem_ids[] = {
    "none", "not_finite", "not_whole_samples", "too_short", "no_tone", "tone_at_edge", "fit_diverged",
};
static_assert(std::size(problem_ids) == static_cast<std::size_t>(measure_problem::fit_diverged) + 1);

}  // namespace

const char* measure_problem_id(measure_problem problem)
{
    return problem_ids[static_cast<std::size_t>(problem)];
}

std::string measure_problem_text(const tone_measurement& m)
{
    const sample_format_info& info = format_info(m.format);
    switch (m.problem) {
    case measure_problem::none:
        return "";
    case measure_problem::not_finite:
        return "sample " + with_commas(m.problem_at) + " holds a value that is not a number or is infinite";
    case measure_problem::not_whole_samples:
        return "not a whole number of " + std::string(info.name) + " samples (" +
               std::to_string(info.sample_bytes) + " bytes each): " + plural(m.problem_at, "byte", "bytes") +
               " left over at the end";
    case measure_problem::too_short:
        return "too short to fit: " + plural(m.problem_at, "sample", "samples") + ", at least " +
               with_commas(measure_min_samples) + " needed";
    case measure_problem::no_tone:
        return "no tone: no bin of the spectrum stands 20 dB above its median";
    case measure_problem::tone_at_edge:
        return "the strongest tone lies within " + std::to_string(lobe_bins + 1) +
               " bins of DC or of half the rate, where it cannot be told from DC or from its image";
    case measure_problem::fit_diverged:
        return "the sine fit does not settle on the strongest tone: no steady tone";
    }
    return "";
}
