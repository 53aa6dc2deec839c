// The spectrum's settings (window, component bins, harmonics, record,
// averages, the tone given, an analysis band), distortion read against the
// noise its bins hold, the reasons for a tone beside DC, a wandering tone
// and a format mistaken, and the settings that do not fit.
#include "tests/support/synthetic_capture.h"
#include "check/measure/tone_measure.h"
#include "check/report/report.h"
#include "programs/check_arguments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace qmt3642 {

namespace {

using bytes = std::vector<std::uint8_t>;

tone_measurement measure(const bytes& data, const measure_settings& settings = {},
                         std::optional<double> rate = std::nullopt, sample_format format = sample_format::cf32_le)
{
    tone_measure m(format, rate, {}, settings);
    constexpr std::size_t piece = 100'003;
    for (std::size_t at = 0; at < data.size(); at += piece) {
        m.feed(data.data() + at, std::min(piece, data.size() - at));
    }
    return m.result();
}

const spur_figure& harmonic(const tone_measurement& m, int order)
{
    for (const spur_figure& h : m.harmonics) {
        if (h.order == order) {
            return h;
        }
    }
    return m.harmonics.front();
}

measure_settings with_window(window_kind window, double beta = 0.5)
{
    measure_settings s;
    s.spectrum.window = window;
    s.spectrum.kaiser_beta = beta;
    return s;
}

// The periodic Kaiser window's ENBW in bins, N sum w^2 / (sum w)^2.
double kaiser_enbw(double beta, std::size_t n)
{
    double sum = 0, squares = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const double r = 2.0 * static_cast<double>(k) / static_cast<double>(n) - 1;
        const double w = std::cyl_bessel_i(0.0, beta * std::sqrt(1 - r * r));
        sum += w;
        squares += w * w;
    }
    return static_cast<double>(n) * squares / (sum * sum);
}

TEST(MeasureSettings, EveryWindowHasItsBandwidthAndReadsTheNoiseThroughIt)
{
    // A tone on a bin (coherent, as a rectangular window needs) at 60 dB SNR:
    // each window's ENBW (the textbook values) takes the window out of SNR.
    capture_recipe recipe;
    recipe.noise_dbfs = -61;
    const bytes data = synthesise(sample_format::cf32_le, recipe);
    const struct {
        window_kind window;
        double beta;
        double enbw;
    } cases[] = {
        {window_kind::rectangular, 0, 1.0},         {window_kind::hann, 0, 1.5},
        {window_kind::blackman_harris_4, 0, 2.0044}, {window_kind::blackman_harris_7, 0, 2.6319},
        {window_kind::flat_top, 0, 3.7702},         {window_kind::kaiser, 0, 1.0},
        {window_kind::kaiser, 20, kaiser_enbw(20, 65'536)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(window_of(c.window).name) + " " + std::to_string(c.beta));
        const tone_measurement m = measure(data, with_window(c.window, c.beta));
        ASSERT_EQ(m.problem, measure_problem::none) << measure_problem_id(m.problem);
        EXPECT_NEAR(m.enbw_bins, c.enbw, 2e-3);
        EXPECT_NEAR(m.snr_db, 60.0, 0.15);
        EXPECT_EQ(m.settings.spectrum.window, c.window);
    }
}

TEST(MeasureSettings, BinsHarmonicsAndBandChangeWhatIsRead)
{
    capture_recipe recipe;
    recipe.noise_dbfs = -61;
    recipe.extra = {{2 * recipe.cycles, -71}, {8 * recipe.cycles, -81}};  // -70 dBc at 2f, -80 dBc at 8f
    const bytes data = synthesise(sample_format::cf32_le, recipe);

    const tone_measurement plain = measure(data);
    EXPECT_EQ(plain.harmonics.size(), 10U);
    measure_settings more;
    more.spectrum.harmonic_last = 8;
    const tone_measurement eight = measure(data, more);
    ASSERT_EQ(eight.harmonics.size(), 14U);
    // 16 dB above its bins' noise, whose cross term with it moves it +-1.3 dB.
    EXPECT_NEAR(harmonic(eight, 8).level_dbc, -80.0, 2.0);
    EXPECT_FALSE(harmonic(eight, 8).within_noise);
    EXPECT_GT(eight.thd_dbc, plain.thd_dbc);

    // Fewer bins to each component (a tone on a bin, rectangular window:
    // nothing leaks): less noise in the harmonics' bins.
    measure_settings wide = with_window(window_kind::rectangular), narrow = wide;
    narrow.spectrum.component_bins = 2;
    const tone_measurement n7 = measure(data, wide), n2 = measure(data, narrow);
    // The floor: the harmonics' bins times the noise per bin SNR reads; a
    // component off a bin owns the 2 N bins within N of its frequency.
    for (const auto& [m, bins] : {std::pair{&n7, 14.0}, std::pair{&n2, 4.0}}) {
        EXPECT_NEAR(m->thd_floor_dbc, 10 * std::log10(10 * bins / 65536) - m->snr_db, 1e-6);
    }
    EXPECT_NEAR(n2.snr_db, n7.snr_db, 0.05);
    EXPECT_EQ(n2.harmonics[0].level_dbc < -69, true);
    // No bins either side: a coherent tone's power is its own bin's.
    measure_settings single = wide;
    single.spectrum.component_bins = 0;
    const tone_measurement n0 = measure(data, single);
    EXPECT_NEAR(n0.snr_db, n7.snr_db, 0.05);
    EXPECT_NEAR(harmonic(n0, 2).level_dbc, -70.0, 0.1);

    // The band's positive half: half the white noise, and the harmonics at
    // -kf left out of THD.
    measure_settings half;
    half.band_low_hz = 0;
    half.band_high_hz = 0.5;
    const tone_measurement upper = measure(data, half, 1.0);
    ASSERT_EQ(upper.problem, measure_problem::none);
    EXPECT_NEAR(upper.snr_db - plain.snr_db, 10 * std::log10(2.0), 0.1);
    EXPECT_NEAR(upper.noise_dbfs_per_bin, plain.noise_dbfs_per_bin, 0.1);
    EXPECT_NEAR(*upper.noise_dbfs_per_hz, plain.noise_dbfs_per_bin + 10 * std::log10(65536.0), 0.1);
    EXPECT_NEAR(upper.thd_dbc, -70.0, 0.2);  // +2f only; -8f is out of the band and of the count
}

TEST(MeasureSettings, RecordStartAndAveragesChooseTheSpectrumsSamples)
{
    capture_recipe recipe;
    recipe.noise_dbfs = -61;
    const bytes data = synthesise(sample_format::cf32_le, recipe);
    measure_settings s;
    s.record = 16'384;
    s.record_start = 1000;
    s.averages = 3;
    const tone_measurement m = measure(data, s);
    ASSERT_EQ(m.problem, measure_problem::none) << m.setting_problem;
    EXPECT_EQ(m.spectrum_samples, 16'384U);
    EXPECT_EQ(m.samples, 65'536U);  // the fit still takes every sample
    EXPECT_NEAR(m.snr_db, 60.0, 0.3);
    EXPECT_NEAR(m.sinad_db, measure(data).sinad_db, 1e-9);
}

TEST(MeasureSettings, AToneGivenIsMeasuredBesideAStrongerOne)
{
    capture_recipe recipe;
    recipe.amplitude_dbfs = -40;
    recipe.noise_dbfs = -100;
    recipe.extra = {{0.3125, -3}};  // on a bin, stronger by 37 dB
    const bytes data = synthesise(sample_format::cf32_le, recipe);
    EXPECT_NEAR(measure(data).frequency_cycles_per_sample, 0.3125, 1e-9);
    measure_settings given;
    given.tone_hz = recipe.cycles * 1e6 + 3;  // near it, within its bins
    const tone_measurement m = measure(data, given, 1e6);
    ASSERT_EQ(m.problem, measure_problem::none) << measure_problem_text(m);
    EXPECT_NEAR(m.frequency_cycles_per_sample, recipe.cycles, 1e-7);
    EXPECT_NEAR(m.amplitude_dbfs, -40.0, 0.01);
    EXPECT_TRUE(m.settings.tone_hz.has_value());
}

TEST(MeasureSettings, DistortionIsReadAgainstTheNoiseItsBinsHold)
{
    // 30 dB SNR, no distortion, 2^20 samples: the harmonics' 150 bins hold
    // 10 log10(150 / 2^20) - 30 = -68.45 dBc of noise, which THD reads.
    capture_recipe noisy;
    noisy.samples = std::size_t{1} << 20;
    noisy.cycles = 0.1234567;
    noisy.amplitude_dbfs = -1;
    noisy.noise_dbfs = -31;
    const tone_measurement m = measure(synthesise(sample_format::cf32_le, noisy));
    ASSERT_EQ(m.problem, measure_problem::none);
    EXPECT_NEAR(m.snr_db, 30.0, 0.05);
    EXPECT_NEAR(m.thd_floor_dbc, -68.4, 0.5);
    EXPECT_NEAR(m.thd_dbc, m.thd_floor_dbc, 0.5);
    EXPECT_TRUE(m.thd_at_noise_floor);
    EXPECT_TRUE(m.worst_spur.within_noise);
    check_result result;
    result.verdict = check_verdict::measured;
    result.measurement = m;
    const std::vector<std::string> lines = report_lines("n.bin", result);
    ASSERT_GE(lines.size(), 4U);
    EXPECT_NE(lines[3].find(", at the noise floor (-68."), std::string::npos) << lines[3];
    // With the noise removed, nothing is left: a bound, not a figure.
    measure_settings removed;
    removed.thd_noise_removed = true;
    const tone_measurement r = measure(synthesise(sample_format::cf32_le, noisy), removed);
    const bool thd_absent = std::any_of(r.absent.begin(), r.absent.end(),
                                        [](const absent_figure& a) { return std::string(a.figure) == "thd_dbc"; });
    if (r.thd_bound_dbc) {
        EXPECT_TRUE(thd_absent);
        EXPECT_DOUBLE_EQ(*r.thd_bound_dbc, r.thd_floor_dbc);
    } else {
        EXPECT_LT(r.thd_dbc, m.thd_dbc - 6);  // what is left is far below the noise's reading
    }

    // A harmonic 30 dB above its bins' noise stands clear; one in it does not.
    capture_recipe clean;
    clean.noise_dbfs = -61;
    clean.extra = {{2 * clean.cycles, -71}};
    const tone_measurement d = measure(synthesise(sample_format::cf32_le, clean));
    EXPECT_FALSE(harmonic(d, 2).within_noise);
    EXPECT_TRUE(harmonic(d, 3).within_noise);
    EXPECT_FALSE(d.thd_at_noise_floor);
    EXPECT_FALSE(d.worst_spur.within_noise);
    const tone_measurement dr = measure(synthesise(sample_format::cf32_le, clean), removed);
    EXPECT_NEAR(dr.thd_dbc, -70.0, 0.2);
    EXPECT_NEAR(d.thd_dbc, -70.0, 0.6);  // the noise of ten harmonics' bins (-78.4 dBc) raises it
}

TEST(MeasureSettings, ReasonsBesideDcForAWanderingToneAndAMistakenFormat)
{
    // A steady tone 3 bins from DC: beside DC, not "no tone".
    capture_recipe near_dc;
    near_dc.cycles = 3.0 / 65536;
    near_dc.noise_dbfs = -61;
    EXPECT_EQ(measure(synthesise(sample_format::cf32_le, near_dc)).problem, measure_problem::tone_at_edge);
    near_dc.cycles = -5.5 / 65536;
    EXPECT_EQ(measure(synthesise(sample_format::cf32_le, near_dc)).problem, measure_problem::tone_at_edge);

    // A tone that wanders +-200 Hz (at 1 MHz, slowly): no steady tone, and by how much.
    std::vector<double> i(1 << 18), q(1 << 18);
    double phase = 0;
    for (std::size_t n = 0; n < i.size(); ++n) {
        const double hz = 100e3 + 200 * std::sin(2 * std::acos(-1.0) * static_cast<double>(n) / 1e5);
        phase += 2 * std::acos(-1.0) * hz / 1e6;
        i[n] = 0.5 * std::cos(phase);
        q[n] = 0.5 * std::sin(phase);
    }
    const tone_measurement w = measure(code_samples(sample_format::ci16_le, i, q), {}, 1e6, sample_format::ci16_le);
    EXPECT_EQ(w.problem, measure_problem::fit_diverged);
    ASSERT_TRUE(w.tone_spread_cycles.has_value());
    EXPECT_NEAR(*w.tone_spread_cycles * 1e6, 400.0, 40.0);
    EXPECT_EQ(measure_problem_text(w).find("byte order"), std::string::npos);
    EXPECT_NE(measure_problem_text(w).find(" Hz in the first record"), std::string::npos);

    // The other byte order reads as a clean tone: the hint names it.
    capture_recipe recipe;
    recipe.noise_dbfs = -61;
    const tone_measurement swapped =
        measure(synthesise(sample_format::ci16_le, recipe), {}, std::nullopt, sample_format::ci16_be);
    EXPECT_EQ(swapped.problem, measure_problem::tone_below_rest);
    EXPECT_EQ(swapped.looks_like, sample_format::ci16_le);
    EXPECT_NE(measure_problem_text(swapped).find("read as ci16_le it holds a clean tone"), std::string::npos);
}

TEST(MeasureSettings, SettingsThatDoNotFitAreRefused)
{
    capture_recipe recipe;
    recipe.noise_dbfs = -61;
    const bytes data = synthesise(sample_format::cf32_le, recipe);
    measure_settings wide, band_out, no_rate, tone_out, long_record, lone_beta;
    wide.spectrum.component_bins = 3000;
    band_out.band_low_hz = -6e5;
    band_out.band_high_hz = 1e5;
    no_rate.tone_hz = 1e5;
    tone_out.tone_hz = 5e5;
    long_record.record = 65'536;
    long_record.averages = 2;
    lone_beta.kaiser_beta_given = true;
    const struct {
        const measure_settings* settings;
        std::optional<double> rate;
        const char* says;
    } cases[] = {
        {&wide, 1e6, "cover the record's 65,536 bins"},
        {&band_out, 1e6, "does not lie within the rate's band, -500000 to 500000 Hz"},
        {&no_rate, std::nullopt, "--tone-hz needs the sample rate"},
        {&tone_out, 1e6, "--tone-hz 500000 does not lie within"},
        {&long_record, 1e6, "2 records of 65,536 samples from sample 0, is longer than the 65,536 samples measured"},
        {&lone_beta, 1e6, "--kaiser-beta goes with --window kaiser"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const tone_measurement m = measure(data, *c.settings, c.rate);
        EXPECT_EQ(m.problem, measure_problem::setting_does_not_fit);
        EXPECT_NE(measure_problem_text(m).find(c.says), std::string::npos) << measure_problem_text(m);
    }

    const struct {
        std::vector<std::string_view> arguments;
        const char* error;
    } usage[] = {
        {{"--measure", "--kaiser-beta", "-1", "x"}, "--kaiser-beta needs a number from 0"},
        {{"--measure", "--window", "hamming", "x"}, "unknown window 'hamming'"},
        {{"--measure", "--record", "1000003", "x"}, "--record needs a length of factors 2, 3 and 5 only"},
        {{"--measure", "--band", "2e5:1e5", "x"}, "--band's LOW must lie below its HIGH"},
        {{"--measure", "--band", "1e5", "x"}, "--band needs LOW:HIGH in hertz"},
        {{"--measure", "--harmonics", "1", "x"}, "--harmonics needs a whole number from 2"},
    };
    for (const auto& u : usage) {
        SCOPED_TRACE(u.error);
        EXPECT_EQ(parse_check_arguments(u.arguments).error.find(u.error), 0U) << parse_check_arguments(u.arguments).error;
    }
    const check_arguments set = parse_check_arguments(std::vector<std::string_view>{
        "--measure", "--window=kaiser", "--kaiser-beta", "38", "--bins", "9", "--harmonics", "8", "--record", "65536",
        "--record-start", "100", "--averages", "2", "--tone-hz", "-1.5e5", "--band", "-2e5:3e5", "--thd-noise-removed", "x"});
    ASSERT_EQ(set.error, "");
    const measure_settings& s = set.request.settings;
    EXPECT_EQ(s.spectrum.window, window_kind::kaiser);
    EXPECT_EQ(s.spectrum.kaiser_beta, 38.0);
    EXPECT_EQ(s.spectrum.component_bins, 9);
    EXPECT_EQ(s.spectrum.harmonic_last, 8);
    EXPECT_EQ(s.record, 65'536U);
    EXPECT_EQ(s.record_start, 100U);
    EXPECT_EQ(s.averages, 2U);
    EXPECT_EQ(s.tone_hz, -1.5e5);
    EXPECT_EQ(s.band_low_hz, -2e5);
    EXPECT_EQ(s.band_high_hz, 3e5);
    EXPECT_TRUE(s.thd_noise_removed);
}

TEST(MeasureSettings, ARealSignalTakesTheWindowBinsAndHarmonicsAndRefusesTheRest)
{
    // A real cosine on a bin with its second harmonic at -70 dBc: the
    // window, the bins and the harmonics apply to its one-sided spectrum as
    // to a complex capture's; a setting of the record, a tone or a band
    // given, or THD less its noise is refused in one line, never ignored.
    capture_recipe recipe;
    recipe.noise_dbfs = -61;
    recipe.extra = {{2 * recipe.cycles, -71}};
    const bytes data = synthesise(sample_format::rf32_le, recipe);
    const tone_measurement plain = measure(data, {}, std::nullopt, sample_format::rf32_le);
    ASSERT_EQ(plain.problem, measure_problem::none) << measure_problem_id(plain.problem);
    EXPECT_NEAR(plain.enbw_bins, 2.6319, 2e-3);
    EXPECT_EQ(plain.harmonics.size(), 5U);

    measure_settings set = with_window(window_kind::rectangular);
    set.spectrum.component_bins = 2;
    set.spectrum.harmonic_last = 3;
    const tone_measurement m = measure(data, set, std::nullopt, sample_format::rf32_le);
    ASSERT_EQ(m.problem, measure_problem::none) << measure_problem_id(m.problem);
    EXPECT_NEAR(m.enbw_bins, 1.0, 1e-9);
    ASSERT_EQ(m.harmonics.size(), 2U);
    EXPECT_NEAR(m.harmonics[0].level_dbc, -70.0, 0.3);
    EXPECT_NEAR(m.snr_db, plain.snr_db, 0.2);
    EXPECT_EQ(m.settings.spectrum.component_bins, 2);

    const auto refused = [&](measure_settings s, const char* option) {
        SCOPED_TRACE(option);
        const tone_measurement r = measure(data, s, 1.0, sample_format::rf32_le);
        EXPECT_EQ(r.problem, measure_problem::setting_does_not_fit);
        EXPECT_EQ(r.setting_problem.rfind(std::string(option) + " not applied to a real signal", 0), 0U)
            << r.setting_problem;
    };
    measure_settings record;
    record.record = 16'384;
    refused(record, "--record");
    measure_settings averaged;
    averaged.averages = 2;
    averaged.record = 16'384;
    refused(averaged, "--record, --averages");
    measure_settings tone;
    tone.tone_hz = recipe.cycles;
    refused(tone, "--tone-hz");
    measure_settings band;
    band.band_low_hz = 0;
    band.band_high_hz = 0.25;
    refused(band, "--band");
    measure_settings removed;
    removed.thd_noise_removed = true;
    refused(removed, "--thd-noise-removed");
}

}  // namespace

}  // namespace qmt3642
