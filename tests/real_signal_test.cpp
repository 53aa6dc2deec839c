// A real signal measured as one: a cosine on one rail of a complex capture
// whose other rail holds one value on every sample (a dead rail), at a
// table of frequencies, against the figures the test builds it with and a
// direct DFT; the harmonics above half the rate left out or folded; a rail
// that comes alive after the first record.
#include "tests/support/synthetic_capture.h"
#include "check/measure/measure_figures.h"
#include "check/measure/tone_measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

namespace qmt3642 {

namespace {

const double pi = std::acos(-1.0);

double db(double ratio)
{
    return 10 * std::log10(ratio);
}

// A cosine A cos(2 pi f n + phase) + dc, a second harmonic h cos(2 pi 2f n),
// and white noise of power `noise` (its power measured as made), in
// fractions of full scale.
struct real_tone {
    double cycles = 0.1;
    double amplitude = 0.8;
    double phase = 0.4;
    double dc = 0.0;
    double harmonic = 1e-3;
    double noise_rms = 1e-4;
    std::size_t samples = 65'536;
};

struct made_tone {
    std::vector<double> x;
    double noise_power = 0;  // mean square of the noise added
};

made_tone make(const real_tone& t)
{
    made_tone made;
    std::mt19937_64 random(7);
    std::normal_distribution<double> normal(0.0, t.noise_rms);
    for (std::size_t n = 0; n < t.samples; ++n) {
        const double w = 2 * pi * t.cycles * static_cast<double>(n);
        const double noise = normal(random);
        made.noise_power += noise * noise;
        made.x.push_back(t.amplitude * std::cos(w + t.phase) + t.harmonic * std::cos(2 * w) + t.dc + noise);
    }
    made.noise_power /= static_cast<double>(t.samples);
    return made;
}

tone_measurement measure(sample_format format, const std::vector<std::uint8_t>& bytes, bool fold = false)
{
    tone_measure m(format, std::nullopt);
    m.set_fold_harmonics(fold);
    m.feed(bytes.data(), bytes.size());
    return m.result();
}

bool absent(const tone_measurement& m, const char* figure)
{
    return absence_reason(figure, m) != nullptr;
}

// The tone's amplitude and phase from a direct DFT at its frequency: exact
// for a whole number of cycles in the record.
std::complex<double> direct_dft(const std::vector<double>& x, double cycles)
{
    std::complex<double> sum;
    for (std::size_t n = 0; n < x.size(); ++n) {
        sum += x[n] * std::polar(1.0, -2 * pi * cycles * static_cast<double>(n));
    }
    return 2.0 * sum / static_cast<double>(x.size());
}

struct rail_case {
    const char* what;
    sample_format format;
    bool live_on_q;
    double dead_value;  // fraction of full scale
};

}  // namespace

// The verdict and every figure hold at every frequency, on either rail,
// with the dead rail at 0 or at another value, and in a float and an
// integer format.
TEST(RealSignal, CosineOnOneRailAtEveryFrequency)
{
    const rail_case rails[] = {
        {"Q dead", sample_format::cf32_le, false, 0.0},
        {"I dead", sample_format::cf32_le, true, 0.0},
        {"Q stuck at a quarter of full scale", sample_format::ci16_le, false, 0.25},
    };
    // Whole and fractional numbers of cycles, from 15 bins above DC to 15
    // below half the rate; beyond a quarter of the rate every harmonic lies
    // above half the rate.
    const double frequencies[] = {15.0 / 65'536, 0.0011, 0.01, 0.0751953125, 0.123456, 0.2,
                                  0.2499,        0.26,   0.3456, 0.41,       0.5 - 15.0 / 65'536};
    for (const rail_case& r : rails) {
        for (const double f : frequencies) {
            real_tone t;
            t.cycles = f;
            t.dc = 0.01;
            const made_tone made = make(t);
            const std::vector<double> dead(t.samples, r.dead_value);
            const std::vector<std::uint8_t> bytes =
                r.live_on_q ? code_samples(r.format, dead, made.x) : code_samples(r.format, made.x, dead);
            const tone_measurement m = measure(r.format, bytes);
            SCOPED_TRACE(std::string(r.what) + " at " + std::to_string(f) + " cycles/sample");
            ASSERT_EQ(m.problem, measure_problem::none) << measure_problem_text(m);
            EXPECT_EQ(m.rails, r.live_on_q ? signal_rails::real_on_q : signal_rails::real_on_i);
            const double step = format_info(r.format).least_step / format_info(r.format).full_scale;
            EXPECT_NEAR(m.dead_rail_value / format_info(r.format).full_scale, r.dead_value, step);
            // Quantisation of an integer format adds its own noise: step^2 / 12.
            const double noise = made.noise_power + step * step / 12;
            const double tone = t.amplitude * t.amplitude / 2, harmonic = t.harmonic * t.harmonic / 2;
            const bool harmonic_below_half = 2 * f <= 0.5;
            EXPECT_NEAR(m.frequency_cycles_per_sample, f, 1e-9);
            EXPECT_NEAR(m.amplitude_dbfs, 20 * std::log10(t.amplitude), 0.001);
            EXPECT_NEAR(m.sinad_db, db(tone / (harmonic + noise)), 0.02);
            EXPECT_NEAR(m.enob_bits, (m.sinad_db - 1.76 - m.amplitude_dbfs) / 6.02, 1e-12);
            // Above half the rate the harmonic is noise, as MATLAB's snr has it.
            EXPECT_NEAR(m.snr_db, db(tone / (noise + (harmonic_below_half ? 0 : harmonic))), 0.1);
            EXPECT_NEAR(r.live_on_q ? m.dc_q_fs : m.dc_i_fs, t.dc, 3e-6);
            EXPECT_NEAR(r.live_on_q ? m.dc_i_fs : m.dc_q_fs, r.dead_value, step);
            // The harmonic is THD and the worst spur below half the rate;
            // above it, it is left out of THD and is the worst spur, "other",
            // where it aliases to.
            if (harmonic_below_half) {
                EXPECT_NEAR(m.thd_dbc, db(harmonic / tone), 0.05);
                EXPECT_EQ(m.worst_spur.kind, component_kind::harmonic);
            } else if (f > 0.25) {
                EXPECT_TRUE(absent(m, "thd_dbc"));
                EXPECT_EQ(m.worst_spur.kind, component_kind::other);
                EXPECT_NEAR(m.worst_spur.frequency_cycles_per_sample, 1 - 2 * f, 1e-4);
            }
            EXPECT_NEAR(m.sfdr_dbc, db(tone / harmonic), 0.05);
            for (const char* figure : {"gain_imbalance_db", "quadrature_skew_deg", "image_rejection_db", "image_dbc"}) {
                EXPECT_TRUE(absent(m, figure)) << figure;
            }
            for (const spur_figure& h : m.harmonics) {
                EXPECT_LE(h.order * f, 0.5) << "harmonic " << h.order << " lies above half the rate";
            }
        }
    }
}

// At a whole number of cycles the direct DFT gives the cosine's amplitude
// and phase exactly; the fit agrees, and so does the phase at the first sample.
TEST(RealSignal, AmplitudeAndPhaseAsTheDirectDft)
{
    for (const double f : {0.0751953125, 0.25 + 1.0 / 1024, 0.4375}) {
        real_tone t;
        t.cycles = f;
        t.noise_rms = 0;
        t.harmonic = 0;
        const made_tone made = make(t);
        const std::vector<double> zero(t.samples, 0.0);
        const tone_measurement m = measure(sample_format::cf32_le, code_samples(sample_format::cf32_le, made.x, zero));
        const std::complex<double> a = direct_dft(made.x, f);
        SCOPED_TRACE(f);
        ASSERT_EQ(m.problem, measure_problem::none) << measure_problem_text(m);
        EXPECT_NEAR(m.amplitude_dbfs, 20 * std::log10(std::abs(a)), 1e-6);
        EXPECT_NEAR(m.phase_deg, std::arg(a) * 180 / pi, 1e-5);
    }
}

// MATLAB's default leaves out a harmonic above half the rate (it is noise,
// and the worst spur); --fold-harmonics looks for it where it aliases to.
TEST(RealSignal, HarmonicsAboveHalfTheRateFoldedWhenAsked)
{
    real_tone t;
    t.cycles = 0.3;  // 2f aliases to 0.4, 3f to 0.1
    const made_tone made = make(t);
    const std::vector<double> zero(t.samples, 0.0);
    const std::vector<std::uint8_t> bytes = code_samples(sample_format::cf32_le, made.x, zero);
    const tone_measurement left_out = measure(sample_format::cf32_le, bytes);
    const tone_measurement folded = measure(sample_format::cf32_le, bytes, true);
    ASSERT_EQ(left_out.problem, measure_problem::none);
    ASSERT_EQ(folded.problem, measure_problem::none);
    EXPECT_TRUE(left_out.harmonics.empty());
    EXPECT_TRUE(absent(left_out, "thd_dbc"));
    EXPECT_NEAR(left_out.snr_db, db(0.32 / (5e-7 + made.noise_power)), 0.05);  // the harmonic counts as noise
    ASSERT_EQ(folded.harmonics.size(), 5U);
    EXPECT_EQ(folded.harmonics[0].order, 2);
    EXPECT_NEAR(folded.harmonics[0].frequency_cycles_per_sample, 0.4, 1e-9);
    EXPECT_NEAR(folded.thd_dbc, db(5e-7 / 0.32), 0.05);
    EXPECT_NEAR(folded.snr_db, db(0.32 / made.noise_power), 0.1);
    EXPECT_EQ(folded.worst_spur.kind, component_kind::harmonic);
}

// A capture of two live rails is measured as complex as before, and one
// with neither has no tone; a rail dead over the first record that comes
// alive later is neither real nor complex, and says so.
TEST(RealSignal, WhichRailsAreLive)
{
    capture_recipe recipe;
    recipe.noise_dbfs = -70;
    EXPECT_EQ(measure(sample_format::cf32_le, synthesise(sample_format::cf32_le, recipe)).rails, signal_rails::complex);
    const std::vector<double> zero(4096, 0.0);
    EXPECT_EQ(measure(sample_format::ci16_le, code_samples(sample_format::ci16_le, zero, zero)).problem,
              measure_problem::no_tone);

    real_tone t;
    t.samples = measure_record + 8192;
    const made_tone made = make(t);
    std::vector<double> q(t.samples, 0.0);
    q.back() = 1e-3;
    const tone_measurement m = measure(sample_format::cf32_le, code_samples(sample_format::cf32_le, made.x, q));
    EXPECT_EQ(m.problem, measure_problem::rail_came_alive);
    EXPECT_EQ(measure_problem_text(m),
              "Q holds one value on every sample of the first record but not later: neither a real signal nor a "
              "complex one");
}

}  // namespace qmt3642
