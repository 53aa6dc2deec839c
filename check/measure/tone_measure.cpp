#include "check/measure/tone_measure.h"

#include "check/measure/measure_threads.h"
#include "check/measure/tone_measure_shared.h"

#include "check/core/count_text.h"
#include "check/core/number_text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace qmt3642 {

namespace {

using namespace tone_measure_shared;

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

// The spectrum of the n samples from `first`, scaled by 2^exponent. The
// scaling is exact: a product by a power of two in double, held in a float
// where the result is a normal float.
power_spectrum scaled_record(const std::vector<float>& i, const std::vector<float>& q, std::size_t first,
                             std::size_t n, int exponent, const spectrum_settings& settings, unsigned threads)
{
    if (exponent == 0) {
        return windowed_spectrum(i.data() + first, q.data() + first, n, settings, threads);
    }
    const double factor = std::ldexp(1.0, exponent);
    std::vector<float> scaled_i(n), scaled_q(n);
    for (std::size_t k = 0; k < n; ++k) {
        scaled_i[k] = static_cast<float>(static_cast<double>(i[first + k]) * factor);
        scaled_q[k] = static_cast<float>(static_cast<double>(q[first + k]) * factor);
    }
    return windowed_spectrum(scaled_i.data(), scaled_q.data(), n, settings, threads);
}

// The spectrum of `records` records of n samples from `first`, one after
// the other, their powers averaged bin by bin; scaled by 2^scale_exponent
// (sets it).
power_spectrum scaled_spectrum(const std::vector<float>& i, const std::vector<float>& q, std::size_t first,
                               std::size_t n, std::size_t records, const spectrum_settings& settings, int& exponent,
                               unsigned threads)
{
    exponent = scale_exponent(i, q);
    power_spectrum spectrum = scaled_record(i, q, first, n, exponent, settings, threads);
    if (records == 1) {
        return spectrum;
    }
    std::vector<double> sum(spectrum.bins.begin(), spectrum.bins.end());
    for (std::size_t r = 1; r < records; ++r) {
        const power_spectrum next = scaled_record(i, q, first + r * n, n, exponent, settings, threads);
        for (std::size_t k = 0; k < n; ++k) {
            sum[k] += next.bins[k];
        }
    }
    for (std::size_t k = 0; k < n; ++k) {
        spectrum.bins[k] = static_cast<float>(sum[k] / static_cast<double>(records));
    }
    return spectrum;
}

// How far the frequency of the tone near `omega` moves along the record:
// the phase advance between sums of `segment` samples turned down by omega
// gives each step's frequency; highest less lowest, in cycles per sample.
// Nothing unless those sums hold most of the segments' power (a tone held
// within each segment, not noise).
std::optional<double> frequency_spread(const std::vector<float>& i, const std::vector<float>& q, std::size_t count,
                                       double omega)
{
    constexpr std::size_t segment = 256;
    std::optional<std::complex<double>> previous;
    double low = 0, high = 0;
    bool any = false;
    const std::complex<double> turn = std::polar(1.0, -omega);
    std::complex<double> rotation = 1.0;
    double coherent = 0, power = 0;
    for (std::size_t first = 0; first + segment <= count; first += segment) {
        std::complex<double> z = 0;
        for (std::size_t k = first; k < first + segment; ++k) {
            const std::complex<double> x(i[k], q[k]);
            z += x * rotation;
            power += std::norm(x);
            rotation *= turn;
        }
        coherent += std::norm(z) / static_cast<double>(segment);
        rotation /= std::abs(rotation);
        if (previous) {
            const double f = (omega + std::arg(z * std::conj(*previous)) / static_cast<double>(segment)) / (2 * pi);
            low = any ? std::min(low, f) : f;
            high = any ? std::max(high, f) : f;
            any = true;
        }
        previous = z;
    }
    if (!any || !(coherent > 0.5 * power)) {
        return std::nullopt;
    }
    return high - low;
}

// The format whose reading of the same bytes a mistaken format would give
// as the values i, q: the other byte order of 16-bit samples, signed for
// unsigned bytes and back. Nothing for the others.
std::optional<sample_format> other_reading(sample_format format)
{
    switch (format) {
    case sample_format::ci16_le:
        return sample_format::ci16_be;
    case sample_format::ci16_be:
        return sample_format::ci16_le;
    case sample_format::ci8:
        return sample_format::cu8;
    case sample_format::cu8:
        return sample_format::ci8;
    default:
        return std::nullopt;
    }
}

// The value a sample of `format` reads as in `other` (other_reading).
float read_as_other(sample_format format, float value)
{
    switch (format) {
    case sample_format::ci16_le:
    case sample_format::ci16_be: {
        const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
        return static_cast<float>(static_cast<std::int16_t>(static_cast<std::uint16_t>(bits << 8 | bits >> 8)));
    }
    case sample_format::ci8:
        return static_cast<float>(static_cast<double>(static_cast<std::uint8_t>(static_cast<std::int8_t>(value))) - 127.5);
    case sample_format::cu8:
        return static_cast<float>(static_cast<std::int8_t>(static_cast<std::uint8_t>(value + 127.5f)));
    default:
        return value;
    }
}

// Whether the first n samples, read as `format`'s other reading, hold a
// clean tone: a peak clear of the noise whose component holds more power
// than the rest of the spectrum.
std::optional<sample_format> looks_like_other(sample_format format, const std::vector<float>& i,
                                              const std::vector<float>& q, std::size_t n)
{
    const std::optional<sample_format> other = other_reading(format);
    if (!other) {
        return std::nullopt;
    }
    std::vector<float> oi(n), oq(n);
    for (std::size_t k = 0; k < n; ++k) {
        oi[k] = read_as_other(format, i[k]);
        oq[k] = read_as_other(format, q[k]);
    }
    const power_spectrum spectrum = windowed_spectrum(oi.data(), oq.data(), n);
    const spectrum_peak peak = strongest_tone(spectrum);
    if (!peak.found || peak.beside_dc) {
        return std::nullopt;
    }
    double total = 0;
    for (const float bin : spectrum.bins) {
        total += bin;
    }
    const double tone = read_spectrum(spectrum, peak.cycles).tone.power;
    return tone > total / spectrum.enbw_bins - tone ? other : std::nullopt;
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

// Whether a component's power stands less than `margin_db` above the
// noise its bins hold.
bool within_noise(const spectral_component& c, double noise_bin_power, double margin_db)
{
    return c.power < static_cast<double>(c.bins) * noise_bin_power * std::pow(10.0, margin_db / 10);
}

}  // namespace

tone_measure::tone_measure(sample_format format, std::optional<double> rate_hz, measure_range range,
                           const measure_settings& settings)
    : decoder_(format), rate_(rate_hz), range_(range), settings_(settings), spectrum_(settings.spectrum),
      block_i_(measure_batch), block_q_(measure_batch)
{
    record_set_ = settings.record || settings.record_start != 0 || settings.averages > 1;
    // Held in whole batches, as the sums take them.
    needed_ = static_cast<std::size_t>(settings.record_start + settings.averages * settings.record.value_or(measure_record));
    held_ = (needed_ + measure_batch - 1) / measure_batch * measure_batch;
    if (settings.kaiser_beta_given && settings.spectrum.window != window_kind::kaiser) {
        setting_problem_ = "--kaiser-beta goes with --window kaiser";
        return;
    }
    const bool band = settings.band_low_hz || settings.band_high_hz;
    if (!band && !settings.tone_hz) {
        return;
    }
    if (!rate_) {
        setting_problem_ = std::string(band ? "--band" : "--tone-hz") + " needs the sample rate (--rate, or the recording's own)";
        return;
    }
    const double half = *rate_ / 2;
    const std::string rate_text = "the rate's band, " + general_text(-half) + " to " + general_text(half) + " Hz";
    if (band) {
        const double low = settings.band_low_hz.value_or(-half), high = settings.band_high_hz.value_or(half);
        if (low < -half || high > half) {
            setting_problem_ = "the analysis band, " + general_text(low) + " to " + general_text(high) +
                               " Hz, does not lie within " + rate_text;
            return;
        }
        spectrum_.band_low = low / *rate_;
        spectrum_.band_high = high / *rate_;
    }
    if (settings.tone_hz && !(std::abs(*settings.tone_hz) < half)) {
        setting_problem_ = "--tone-hz " + general_text(*settings.tone_hz) + " does not lie within " + rate_text;
    }
}

void tone_measure::set_threads(unsigned threads)
{
    threads_ = threads == 0 ? default_measure_threads() : threads;
}

void tone_measure::feed(const std::uint8_t* data, std::size_t size)
{
    // After a first record without a tone the samples are still counted
    // (add_block drops them), so the count and the check for a whole number
    // of samples stay right; after a value that is not a number, nothing is.
    while (size != 0 && decoder_.tally().not_finite == 0) {
        if (!gathered_.empty() || (may_gather() && filled_ == 0 && decoder_.carried_bytes() == 0)) {
            const std::size_t gather = gather_batches * std::min(threads_, max_gather_threads) * batch_bytes();
            if (gathered_.capacity() < gather) {
                gathered_.reserve(gather + batch_bytes());
            }
            gathered_.insert(gathered_.end(), data, data + size);
            gathered_feeds_.push_back(gathered_.size());
            if (gathered_.size() >= gather) {
                take_gathered();
            }
            return;
        }
        // Today's path; with threads, up to the end of the batch being filled.
        std::size_t n = size;
        if (may_gather()) {
            n = std::min(size, (measure_batch - filled_) * format_info(decoder_.format()).sample_bytes -
                                   decoder_.carried_bytes());
        }
        decoder_.feed(data, n, [this](const double* i, const double* q, std::size_t count) { take(i, q, count); });
        data += n;
        size -= n;
    }
}

std::size_t tone_measure::batch_bytes() const
{
    return measure_batch * format_info(decoder_.format()).sample_bytes;
}

bool tone_measure::may_gather() const
{
    // The stream taken whole from here on: no samples left out at its end,
    // none going elsewhere as they come.
    return threads_ > 1 && sums_ && !range_.count && !sink_ && decoder_.tally().not_finite == 0;
}

void tone_measure::take_gathered()
{
    const sample_format format = decoder_.format();
    const std::size_t sample_bytes = format_info(format).sample_bytes;
    const std::size_t batches = gathered_.size() / batch_bytes();
    if (batches == 0) {
        return;
    }
    // Each batch decoded and summed on its own, by whichever thread takes it.
    struct part {
        decode_tally tally;
        rail_scan rails;
    };
    std::vector<part> parts(batches);
    std::vector<block_sums> sums(batches * (measure_batch / tone_fit_block));
    const unsigned threads = std::min<unsigned>(threads_, static_cast<unsigned>(batches));
    work_.resize(2 * measure_batch * threads);  // kept: its pages are not mapped again each time
    std::vector<double>& work = work_;
    const std::uint64_t first = decoder_.tally().samples;
    const bool complex = look_->rails == signal_rails::complex;
    run_tasks(threads, batches, [&](std::size_t b, std::size_t worker) {
        double* i = work.data() + 2 * measure_batch * worker;
        double* q = i + measure_batch;
        part& p = parts[b];
        p.tally.samples = first + b * measure_batch;
        decode_samples(format, gathered_.data() + b * batch_bytes(), measure_batch, i, q, p.tally);
        p.tally.samples = measure_batch;
        p.rails.samples = 1;  // against the first sample's values
        p.rails.first_i = rails_seen_.first_i;
        p.rails.first_q = rails_seen_.first_q;
        p.rails.add(i, q, measure_batch);
        const double* live = look_->rails == signal_rails::real_on_q ? q : i;
        sums_->block_sums_of(live, complex ? q : zeros_.data(), measure_batch / tone_fit_block,
                             sums.data() + b * (measure_batch / tone_fit_block));
    });
    // In order, as today's path takes them; up to a value that is not a
    // number, after which that path decodes to the end of the feed() that
    // held it, and no further.
    for (std::size_t b = 0; b < batches; ++b) {
        part& p = parts[b];
        if (p.tally.not_finite != 0) {
            const std::size_t at = static_cast<std::size_t>(*p.tally.first_not_finite - first);
            const std::size_t end =
                *std::lower_bound(gathered_feeds_.begin(), gathered_feeds_.end(), (at + 1) * sample_bytes);
            p.tally.samples = end / sample_bytes - b * measure_batch;
            decoder_.add_decoded(p.tally);
            taken_ += p.tally.samples;
            gathered_ = {};
            gathered_feeds_ = {};
            return;
        }
        decoder_.add_decoded(p.tally);
        taken_ += measure_batch;
        rails_seen_.samples += measure_batch;
        rails_seen_.constant_i = rails_seen_.constant_i && p.rails.constant_i;
        rails_seen_.constant_q = rails_seen_.constant_q && p.rails.constant_q;
        sums_->add_blocks(sums.data() + b * (measure_batch / tone_fit_block), measure_batch / tone_fit_block);
    }
    gathered_.erase(gathered_.begin(), gathered_.begin() + static_cast<std::ptrdiff_t>(batches * batch_bytes()));
    for (std::size_t& end : gathered_feeds_) {
        end = end > batches * batch_bytes() ? end - batches * batch_bytes() : 0;
    }
    gathered_feeds_.erase(std::remove(gathered_feeds_.begin(), gathered_feeds_.end(), std::size_t{0}),
                          gathered_feeds_.end());
}

void tone_measure::take_rest_gathered()
{
    take_gathered();
    if (gathered_.empty()) {
        return;
    }
    // Today's path for the part of a batch left, in the pieces it came in.
    const std::vector<std::uint8_t> rest = std::move(gathered_);
    const std::vector<std::size_t> feeds = std::move(gathered_feeds_);
    gathered_ = {};
    gathered_feeds_ = {};
    std::size_t from = 0;
    for (const std::size_t end : feeds) {
        if (decoder_.tally().not_finite != 0) {
            break;
        }
        decoder_.feed(rest.data() + from, end - from,
                      [this](const double* i, const double* q, std::size_t count) { take(i, q, count); });
        from = end;
    }
}

bool tone_measure::hopeless() const
{
    return decoder_.tally().not_finite != 0 || !setting_problem_.empty() ||
           (look_ && look_->problem != measure_problem::none);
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
    const std::size_t held = std::min(count, held_ - record_i_.size());
    record_i_.insert(record_i_.end(), i, i + held);
    record_q_.insert(record_q_.end(), q, q + held);
    if (record_i_.size() == held_) {
        start();
        if (sums_ && held != count) {
            sums_->add(i + held, q + held, count - held);
        }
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
    if (!setting_problem_.empty()) {
        look.problem = measure_problem::setting_does_not_fit;
        return look;
    }
    if (count < measure_min_samples) {
        look.problem = measure_problem::too_short;
        return look;
    }
    if (const signal_rails rails = rails_of(i, q); rails != signal_rails::complex) {
        return look_at_real_record(i, q, rails);
    }
    const std::uint64_t record = settings_.record.value_or(measure_record);
    if (record_set_ && count < needed_) {
        look.problem = measure_problem::setting_does_not_fit;
        look.setting_problem = "the record, " + plural(settings_.averages, "record", "records") + " of " +
                               with_commas(record) + " samples from sample " + with_commas(settings_.record_start) +
                               ", is longer than the " + plural(count, "sample", "samples") + " measured";
        return look;
    }
    const std::size_t n = record_set_ ? spectrum_length(static_cast<std::size_t>(record)) : spectrum_length(count);
    const std::size_t components = 3 + 2 * static_cast<std::size_t>(spectrum_.harmonic_last - 1);
    const auto component_width = static_cast<std::size_t>(2 * spectrum_.component_bins + 1);
    const bool not_smooth = record_set_ && n != record;
    if (not_smooth || component_width * components >= n) {
        look.problem = measure_problem::setting_does_not_fit;
        look.setting_problem =
            not_smooth ? "the record of " + with_commas(record) + " samples is not a length of factors 2, 3 and 5"
                        : "the components' bins (" + with_commas(component_width) + " each, for " +
                              with_commas(components) + " components) cover the record's " + with_commas(n) +
                              " bins: no noise is left to read";
        return look;
    }
    const power_spectrum spectrum = scaled_spectrum(i, q, static_cast<std::size_t>(settings_.record_start), n,
                                                    static_cast<std::size_t>(settings_.averages), spectrum_,
                                                    look.scale_exponent, threads_);
    if (tones_ == 2) {
        const double fs = full_scale();
        look.two_tone = two_tones_of(spectrum, std::ldexp(fs * fs, 2 * look.scale_exponent),
                                     !format_info(decoder_.format()).complex, rate_);
    }
    const spectrum_peak peak = settings_.tone_hz ? tone_near(spectrum, *settings_.tone_hz / *rate_, spectrum_)
                                                 : strongest_tone(spectrum, spectrum_);
    if (!peak.found || peak.beside_dc) {
        look.problem = peak.found ? measure_problem::tone_at_edge : measure_problem::no_tone;
        return look;
    }
    // Gauss-Newton from the peak, each step held within half a bin.
    const double half_bin = pi / static_cast<double>(n);
    double omega = 2 * pi * peak.cycles;
    bool converged = false;
    four_parameter_fit fit;
    for (int k = 0; k < max_fit_iterations && !converged; ++k) {
        fit = fit_four_parameter(accumulate(omega, i.data(), q.data(), count).sums());
        const double step = std::clamp(std::remainder(fit.omega - omega, 2 * pi), -half_bin, half_bin);
        omega = std::remainder(omega + step, 2 * pi);
        converged = std::abs(step) * static_cast<double>(count) < converged_phase;
    }
    look.omega = omega;
    // A fit that does not settle, or leaves more than the tone: how far the
    // tone moves, and whether the bytes read as another format hold a clean
    // tone (the reasons a tone_below_rest or fit_diverged gives).
    if (!converged || !(std::norm(fit.amplitude) > fit.residual_power)) {
        look.spread_cycles = frequency_spread(i, q, count, omega);
        if (converged) {
            look.looks_like = looks_like_other(decoder_.format(), i, q, n);
        }
    }
    if (!converged) {
        look.problem = measure_problem::fit_diverged;
        return look;
    }
    const double bins_from_dc = std::abs(omega) / (2 * pi) * static_cast<double>(n);
    const double lobe = spectrum_.component_bins;
    if (bins_from_dc <= lobe || static_cast<double>(n) / 2 - bins_from_dc <= lobe) {
        look.problem = measure_problem::tone_at_edge;
        return look;
    }
    look.spectrum = read_spectrum(spectrum, omega / (2 * pi), spectrum_);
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
    if (!gathered_.empty()) {
        tone_measure rest = *this;
        rest.take_rest_gathered();
        return rest.result();
    }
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
    m.settings = settings_;
    m.settings.spectrum = spectrum_;
    if (!setting_problem_.empty()) {
        m.problem = measure_problem::setting_does_not_fit;
        m.setting_problem = setting_problem_;
        return m;
    }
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
        m.setting_problem = look->setting_problem;
        m.tone_spread_cycles = look->spread_cycles;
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
    // not one (the wrong format or byte order reads as noise). A tone given
    // (--tone-hz) is measured as asked, beside whatever is stronger.
    if (sinad && *sinad < 0 && !settings_.tone_hz && tones_ != 2) {
        // Bytes that read as a clean tone in another format, or tone10
        // groups whose copies disagree more than a capture's errors would:
        // the format may be wrong. Else a tone that moves by more than two
        // bins of the spectrum over the first record is no steady tone.
        const double bin = 1.0 / static_cast<double>(std::max<std::uint64_t>(1, look.spectrum.length));
        m.pairs_disagree = m.format == sample_format::tone10 &&
                           static_cast<double>(m.copy_mismatches) > doubtful_tone10_fraction * static_cast<double>(m.data_samples);
        if (!look.looks_like && !m.pairs_disagree && look.spread_cycles && *look.spread_cycles > 2 * bin) {
            m.problem = measure_problem::fit_diverged;
            m.tone_spread_cycles = look.spread_cycles;
            return;
        }
        m.problem = measure_problem::tone_below_rest;
        m.found_sinad_db = *sinad;
        m.looks_like = look.looks_like;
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
    m.thd_floor_dbc = absent.take("thd_floor_dbc", harmonics_apart ? ratio_db(s.harmonic_noise, s.tone.power) : std::nullopt,
                                  harmonics_apart ? "the spectrum holds no noise"
                                                  : "every harmonic falls on the tone, its image, DC or another harmonic");
    m.thd_at_noise_floor = harmonics_apart && s.harmonic_noise > 0 &&
                           s.harmonic_power < s.harmonic_noise * std::pow(10.0, noise_margin_db / 10);
    const bool thd_measured = std::none_of(m.absent.begin(), m.absent.end(),
                                           [](const absent_figure& a) { return std::string_view(a.figure) == "thd_dbc"; });
    if (settings_.thd_noise_removed && thd_measured) {
        // The harmonics' power less the noise their bins are expected to hold.
        const double left = s.harmonic_power - s.harmonic_noise;
        if (left > 0) {
            m.thd_dbc = power_db(left, s.tone.power);
        } else {
            m.thd_dbc = absent.take("thd_dbc", std::nullopt,
                                    "the harmonics hold no more than the noise expected in their bins");
            m.thd_bound_dbc = m.thd_floor_dbc;
        }
    }
    if (!(s.worst_spur.power > 0)) {
        absent.take("worst_spur_dbfs", std::nullopt, "no spur holds any power");
        absent.take("worst_spur_frequency_cycles_per_sample", std::nullopt, "no spur holds any power");
    }
    m.worst_spur = spur_of(s.worst_spur, s.tone.power, spectrum_fs_power);
    // The largest of the band's bins of white noise reaches about ln(bins)
    // times their mean: a spur within that (and the margin) of its bins'
    // noise may be the noise's own peak.
    m.worst_spur.within_noise =
        within_noise(s.worst_spur, s.noise_bin_power,
                     noise_margin_db + 10 * std::log10(std::log(static_cast<double>(std::max<std::uint64_t>(3, s.band_bins)))));
    m.dc = spur_of(s.dc, s.tone.power, spectrum_fs_power);
    m.image = spur_of(s.image, s.tone.power, spectrum_fs_power);
    if (!(s.image.power > 0)) {
        absent.take("image_dbc", std::nullopt, s.image.separate ? "the image holds no power" : "the image falls on another component");
    }
    for (const spectral_component& h : s.harmonics) {
        m.harmonics.push_back(spur_of(h, s.tone.power, spectrum_fs_power));
        m.harmonics.back().within_noise = within_noise(h, s.noise_bin_power, noise_margin_db);
    }
    const std::optional<double> noise_per_bin = ratio_db(s.noise_power / static_cast<double>(s.band_bins), spectrum_fs_power);
    m.noise_dbfs_per_bin = absent.take("noise_density_dbfs_per_bin", noise_per_bin, "the spectrum holds no noise");
    if (rate_ && noise_per_bin) {
        // Over the band's width: the whole rate, or the analysis band's bins.
        const double band_hz = s.band_bins == s.length ? *rate_
                                                       : *rate_ * static_cast<double>(s.band_bins) / static_cast<double>(s.length);
        m.noise_dbfs_per_hz = power_db(s.noise_power / band_hz, spectrum_fs_power);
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
    "rail_came_alive", "setting_does_not_fit",
};
static_assert(std::size(problem_ids) == static_cast<std::size_t>(measure_problem::setting_does_not_fit) + 1);

}  // namespace

const char* measure_problem_id(measure_problem problem)
{
    return problem_ids[static_cast<std::size_t>(problem)];
}

}  // namespace qmt3642
