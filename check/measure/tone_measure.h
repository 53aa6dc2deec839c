// The measurement of the strongest tone in a complex I/Q capture, with the
// figures converter tests define (IEEE Std 1241 and 1057; MATLAB's snr,
// sinad, sfdr and thd): frequency, amplitude and phase from a
// four-parameter sine fit over the whole record; SINAD and ENOB from its
// residual; DC, I/Q gain imbalance, quadrature skew and image rejection
// from three-parameter fits of I and of Q; SNR, THD, SFDR and the noise
// density from a windowed spectrum of the first record.
//
// The stream is read once, in pieces of any size, in bounded memory:
//  1. The first `measure_record` samples are held (as floats: exact up to
//     16-bit codes and 32-bit floats; 32-bit codes and 64-bit floats are
//     rounded to 24 bits there). On them: the spectrum (KissFFT, 7-term Blackman-Harris
//     window), the strongest bin, and the four-parameter fit iterated to
//     convergence from the peak's interpolated frequency: w0.
//  2. Every sample, those held first included, goes into the fit's sums at
//     w0 (tone_fit.h: a table and one rotation per block of 4096, no sine
//     or cosine per sample), and the held record is let go.
//  3. At the end, one Gauss-Newton step of the four-parameter fit over the
//     whole record from those sums gives the frequency (w0 is within the
//     first record's error, about 1e-11 rad per sample at 60 dB, so one
//     linearised step is exact to far below the noise) and the residual
//     power, |x|^2 less the fitted part, from the same sums. The I and Q
//     fits are taken at w0; a frequency off by dw changes their amplitudes
//     by (dw N)^2 / 24 at most, below 1e-8 for any record.
//
// 0 dBFS is a complex tone whose peak reaches full scale on each rail:
// power full_scale^2.
//
// A real signal (a real format, or a complex capture one of whose rails
// holds one value on every sample) takes its own path from the first record
// on (tone_measure_real.cpp): real fits, the live rail's sums, a one-sided
// spectrum, and 0 dBFS a sine whose peak reaches full scale.
//
// The part measured may be chosen: `skip` samples left out at the start,
// then at most `count` samples (measure_range); the rest is still decoded,
// so that the data's length is checked whole. The record is scaled by a
// power of two (exactly) before the single-precision transform, so that a
// tone of any finite level, 1e-30 or 3.4e38 of full scale, neither
// underflows nor overflows there (a record already near 1, as every
// integer format's is, is transformed as it is).
//
// A figure that cannot be measured is absent, with the reason
// (tone_measurement::absent), never a stand-in value: THD when every
// harmonic falls on another component, a ratio whose reference holds no
// power, a figure in Hz without a rate.
#pragma once

#include "check/measure/real_periodogram.h"
#include "check/measure/real_tone.h"
#include "check/measure/sample_format.h"
#include "check/measure/periodogram_settings.h"
#include "check/measure/tone_fit.h"
#include "check/measure/tone_periodogram.h"
#include "check/measure/two_tone.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qmt3642 {

inline constexpr std::size_t measure_record = std::size_t{1} << 20;  // a multiple of measure_batch
// Samples gathered before they go into the sums: whole blocks, several of
// which a kernel may take side by side.
inline constexpr std::size_t measure_batch = 8 * tone_fit_block;
static_assert(measure_record % measure_batch == 0);
inline constexpr std::size_t measure_min_samples = 256;
// With threads, the bytes past the first record are gathered until each
// thread (16 at most) has this many batches to take.
inline constexpr std::size_t gather_batches = 8;
inline constexpr unsigned max_gather_threads = 16;
inline constexpr std::size_t measure_plot_columns = 1000;
inline constexpr std::size_t measure_plot_points = 2000;
// More than this fraction of tone10 groups with two different pairs: the
// data is not the tone file's format.
inline constexpr double not_tone10_fraction = 0.5;
// More than this fraction: a tone that is not measured may be in another
// format (a clean capture has a few such groups).
inline constexpr double doubtful_tone10_fraction = 0.01;

enum class measure_problem {
    none,
    not_finite,         // a NaN or infinite value, at sample problem_at
    not_whole_samples,  // problem_at bytes of an unfinished sample at the end
    too_short,          // problem_at samples, fewer than measure_min_samples
    no_tone,            // no bin stands 20 dB above the median of the first record
    tone_at_edge,       // the tone lies within lobe_bins of DC or of half the rate
    fit_diverged,       // the four-parameter fit does not settle: no steady tone
    not_tone10,         // tone10: more than half of the groups carry two different pairs
    tone_below_rest,    // the strongest tone holds less power than the rest (SINAD below 0 dB)
    rail_came_alive,    // a rail that held no signal in the first record holds one later
    setting_does_not_fit,  // a setting does not fit the record or the rate (setting_problem says how)
};

// How a capture is measured: as a complex signal, or as a real one (a real
// format, or the live rail of a complex capture whose other rail holds one
// value on every sample: real_on_i has Q dead, real_on_q has I dead). A
// real signal is measured one-sided (real_periodogram.h), 0 dBFS being a sine
// whose peak reaches full scale: power full_scale^2 / 2.
enum class signal_rails { complex, real, real_on_i, real_on_q };

// The samples measured: `skip` left out at the start, then `count` at most.
struct measure_range {
    std::uint64_t skip = 0;
    std::optional<std::uint64_t> count;  // nothing: to the end
};

// A figure that is not measured, and why.
struct absent_figure {
    const char* figure;  // its name in measure_figures.h
    std::string reason;
};
// Its name in the JSON report ("not_whole_samples").
const char* measure_problem_id(measure_problem problem);

// A component of the spectrum: the image, DC, a harmonic or another spur.
struct spur_figure {
    component_kind kind = component_kind::other;
    int order = 0;  // harmonics: k, negative at -kf
    double frequency_cycles_per_sample = 0;
    double level_dbfs = 0;  // with has_power
    double level_dbc = 0;
    bool has_power = false;  // false: no power in its bins (no level to give)
    bool separate = true;    // false: its frequency's bin belongs to an earlier component
    bool within_noise = false;  // it does not stand clear of the noise its bins hold
};

// Where the samples measured go as they are read (--export): `count`
// samples of the range, in the format's units, whose full scale is `full_scale`.
using measured_samples_sink =
    std::function<void(const double* i, const double* q, std::size_t count, double full_scale)>;

struct tone_measurement {
    sample_format format{};
    std::string format_from_name;  // the file name's extension that chose the format (raw_extensions), or empty
    double full_scale = 0;  // in the format's units
    std::optional<double> rate_hz;
    std::uint64_t first_sample = 0;    // of the data, the first one measured
    std::uint64_t samples = 0;         // measured
    std::uint64_t data_samples = 0;    // in the whole data
    std::uint64_t copy_mismatches = 0;  // tone10: groups whose two pairs differ
    std::optional<std::uint64_t> first_copy_mismatch;

    measure_problem problem = measure_problem::none;
    std::uint64_t problem_at = 0;
    signal_rails rails = signal_rails::complex;
    double dead_rail_value = 0;    // real_on_i, real_on_q: the dead rail's value, in the format's units
    bool fold_harmonics = false;   // real: harmonics above half the rate looked for where they alias

    // Four-parameter fit, whole record.
    double frequency_cycles_per_sample = 0;
    std::optional<double> frequency_hz;
    double amplitude_dbfs = 0;
    double phase_deg = 0;  // of the tone's cosine on I at sample 0
    double sinad_db = 0;
    double enob_bits = 0;  // (SINAD - 1.76 - amplitude_dbfs) / 6.02
    // Three-parameter fits of I and Q at that frequency, whole record.
    double dc_i_fs = 0, dc_q_fs = 0;  // fractions of full scale
    double gain_imbalance_db = 0;     // 20 log10(Q amplitude / I amplitude)
    double quadrature_skew_deg = 0;   // Q's lead over its ideal quarter cycle from I
    double image_rejection_db = 0;    // tone power / image power
    // Windowed spectrum of the first record.
    std::uint64_t spectrum_samples = 0;
    double enbw_bins = 0;
    double snr_db = 0;
    double thd_dbc = 0;
    double sfdr_dbc = 0;
    // The noise the harmonics' bins hold, as THD would read it with no
    // distortion; THD within noise_margin_db of it is at the noise floor.
    double thd_floor_dbc = 0;
    bool thd_at_noise_floor = false;
    std::optional<double> thd_bound_dbc;  // THD with the noise removed, nothing left: below this
    spur_figure worst_spur;
    spur_figure dc, image;
    std::vector<spur_figure> harmonics;  // +2f, -2f, +3f, ... -6f
    double noise_dbfs_per_bin = 0;       // noise power over the band / N
    std::optional<double> noise_dbfs_per_hz;
    // The figures not measured (their values above are 0).
    std::vector<absent_figure> absent;
    // tone_below_rest: the SINAD found.
    double found_sinad_db = 0;
    // tone_below_rest: the data decodes to a clean tone as another format
    // (the other byte order, or signed for unsigned): that format, else none.
    std::optional<sample_format> looks_like;
    bool pairs_disagree = false;  // tone10: more than doubtful_tone10_fraction of groups carry two different pairs
    // fit_diverged: how far the tone's frequency moves over the first record
    // (cycles per sample, highest less lowest), when a tone was seen.
    std::optional<double> tone_spread_cycles;
    // setting_does_not_fit: which, and why.
    std::string setting_problem;

    // How the spectrum was made and read (the settings, band in cycles per sample).
    measure_settings settings;

    // For a picture: peak-held spectrum columns over -0.5 .. 0.5 cycles per
    // sample (dBFS per bin), and samples of the record (fractions of full scale).
    std::vector<float> spectrum_dbfs;
    std::vector<std::complex<float>> constellation;
    // --tones 2: the two tones and their products (two_tone.h).
    std::optional<two_tone_figures> two_tone;
};

class tone_measure {
public:
    tone_measure(sample_format format, std::optional<double> rate_hz, measure_range range = {},
                 const measure_settings& settings = {});

    // Full scale in the format's units, for a recorder that scales
    // otherwise; else the format's own (sample_formats).
    void use_full_scale(double full_scale) { full_scale_ = full_scale; }
    double full_scale() const { return full_scale_.value_or(format_info(decoder_.format()).full_scale); }

    void feed(const std::uint8_t* data, std::size_t size);
    // Two tones asked for (--tones 2): read from the first record's
    // spectrum, and the stronger one's figures kept when the other holds
    // more power than its noise.
    void ask_tones(unsigned tones) { tones_ = tones; }
    // True once nothing read on can make the stream measurable.
    bool hopeless() const;
    // The measurement of the stream so far, taken as its end.
    tone_measurement result() const;

    // What the first record shows (step 1 above).
    struct first_look {
        measure_problem problem = measure_problem::none;
        double omega = 0;
        spectral_figures spectrum;
        std::vector<float> columns;  // spectrum_columns, powers scaled by 4^scale_exponent
        int scale_exponent = 0;      // the record was scaled by 2^scale_exponent for the transform
        std::vector<std::complex<float>> constellation;
        // A real signal (its own fits and one-sided spectrum, real_tone.h).
        signal_rails rails = signal_rails::complex;
        double dead_rail_value = 0;
        real_spectral_figures real_spectrum;
        std::optional<two_tone_figures> two_tone;
        std::optional<sample_format> looks_like;
        std::optional<double> spread_cycles;
        std::string setting_problem;
    };

    // Harmonics of a real signal above half the rate looked for where they
    // alias to, rather than counted as noise (MATLAB's "aliased").
    void set_fold_harmonics(bool fold) { fold_harmonics_ = fold; }
    void set_sample_sink(measured_samples_sink sink) { sink_ = std::move(sink); }
    // The threads the sums past the first record may take (0: the
    // processors available; 1, the default here: all on the caller's). The
    // figures are the same, bit for bit, whatever the number.
    void set_threads(unsigned threads);

private:
    void take(const double* i, const double* q, std::size_t count);
    // Past the first record, with threads: the bytes gathered, decoded and
    // summed a batch a task, on the threads, and taken in order.
    bool may_gather() const;
    std::size_t batch_bytes() const;
    void take_gathered();
    void take_rest_gathered();
    void add_block(const double* i, const double* q, std::size_t count);
    void start();
    first_look look_at_record(const std::vector<float>& i, const std::vector<float>& q) const;
    void add_figures(tone_measurement& m, const first_look& look, const tone_sums& sums) const;
    // The real signal's path (tone_measure_real.cpp).
    signal_rails rails_of(const std::vector<float>& i, const std::vector<float>& q) const;
    first_look look_at_real_record(const std::vector<float>& i, const std::vector<float>& q, signal_rails rails) const;
    void add_real_figures(tone_measurement& m, const first_look& look, const tone_sums& sums) const;

    sample_decoder decoder_;
    std::optional<double> rate_;
    std::optional<double> full_scale_;
    measure_range range_;
    measure_settings settings_;
    spectrum_settings spectrum_;  // settings_.spectrum, its band in cycles per sample
    std::string setting_problem_;  // a setting that does not fit the rate
    std::size_t needed_ = 0;      // samples the first look needs: the record's start and its records
    std::size_t held_ = 0;        // held for it: needed_ in whole batches
    bool record_set_ = false;     // a record set by hand: the data must hold it
    std::uint64_t taken_ = 0;  // samples of the range taken so far
    std::vector<double> block_i_, block_q_;
    std::size_t filled_ = 0;
    std::vector<float> record_i_, record_q_;
    std::optional<first_look> look_;
    std::optional<tone_accumulator> sums_;
    bool fold_harmonics_ = false;
    measured_samples_sink sink_;
    rail_scan rails_seen_;       // every sample of the range
    std::vector<double> zeros_;  // a real signal's Q, for the sums
    unsigned tones_ = 1;
    unsigned threads_ = 1;
    std::vector<std::uint8_t> gathered_;     // whole batches' bytes, and a part of one
    std::vector<std::size_t> gathered_feeds_;  // where each feed() into gathered_ ended
    std::vector<double> work_;                 // each thread's batch, decoded
};

}  // namespace qmt3642
