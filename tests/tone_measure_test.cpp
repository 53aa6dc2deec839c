// The tone measurement on synthetic captures with known impairments, in
// every format, with the tolerances a converter test needs; the ideal tone
// file's figures; and the errors.
#include "tests/support/synthetic_capture.h"
#include "tests/support/test_streams.h"
#include "tone/tone_value.h"
#include "check/measure/measure_figures.h"
#include "check/measure/tone_measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace qmt3642 {

namespace {

using bytes = std::vector<std::uint8_t>;

const double pi = std::acos(-1.0);

// Fed in pieces of ragged sizes, as a pipe delivers them.
tone_measurement measure(sample_format format, const bytes& data, std::optional<double> rate = std::nullopt,
                         measure_range range = {})
{
    tone_measure m(format, rate, range);
    std::size_t at = 0;
    for (std::size_t piece = 1; at < data.size(); piece = piece * 7 % 65'521 + 1) {
        const std::size_t size = std::min(piece, data.size() - at);
        m.feed(data.data() + at, size);
        at += size;
    }
    return m.result();
}

double db(double ratio)
{
    return 10 * std::log10(ratio);
}

bool eight_bit(sample_format format)
{
    return format == sample_format::ci8 || format == sample_format::cu8 || format == sample_format::tone10;
}

// Quantisation noise of the format's rounding, on both rails, when noise
// dithers it: 2 steps^2 / 12, in full-scale power.
double quantisation_power(sample_format format)
{
    const sample_format_info& info = format_info(format);
    const double step = info.least_step / info.full_scale;
    return step * step / 6;
}

std::string name(sample_format format)
{
    return format_info(format).name;
}

constexpr double on_bin = 0.0751953125;     // bin 4,928 of 65,536
constexpr double between_bins = 0.1234567;  // bin 8,090.8
constexpr double negative = -0.2137;

TEST(ToneMeasure, NoiseOfKnownPowerGivesSnrAndSinad)
{
    for (const sample_format format : all_sample_formats) {
        if (!format_info(format).complex) {
            continue;  // a real signal's figures are its own
        }
        // 60 dB where the format's quantisation allows, else 40 dB.
        const double target = eight_bit(format) ? 40.0 : 60.0;
        for (const double cycles : {on_bin, between_bins, negative}) {
            capture_recipe recipe;
            recipe.cycles = cycles;
            recipe.noise_dbfs = recipe.amplitude_dbfs - target;
            const tone_measurement m = measure(format, synthesise(format, recipe));
            SCOPED_TRACE(name(format) + " at " + std::to_string(cycles));
            ASSERT_EQ(m.problem, measure_problem::none);
            const double expected =
                db(std::pow(10.0, recipe.amplitude_dbfs / 10) /
                   (std::pow(10.0, recipe.noise_dbfs / 10) + quantisation_power(format)));
            EXPECT_NEAR(m.frequency_cycles_per_sample, cycles, 1e-9);
            EXPECT_NEAR(m.amplitude_dbfs, recipe.amplitude_dbfs, 0.01);
            EXPECT_NEAR(m.snr_db, expected, 0.2);
            EXPECT_NEAR(m.sinad_db, expected, 0.2);
            EXPECT_NEAR(m.enob_bits, (expected - 1.76 + 1.0) / 6.02, 0.2 / 6.02);
            EXPECT_EQ(m.samples, recipe.samples);
            EXPECT_EQ(m.spectrum_samples, recipe.samples);
        }
    }
}

TEST(ToneMeasure, GainImbalanceSkewDcAndImageRejection)
{
    for (const sample_format format : all_sample_formats) {
        if (!format_info(format).complex) {
            continue;  // a real signal's figures are its own
        }
        for (const double cycles : {on_bin, between_bins, negative}) {
            capture_recipe recipe;
            recipe.cycles = cycles;
            recipe.gain_db = 0.1;
            recipe.skew_deg = -1.0;
            recipe.dc_i = 0.0123;
            recipe.dc_q = -0.0071;
            const tone_measurement m = measure(format, synthesise(format, recipe));
            SCOPED_TRACE(name(format) + " at " + std::to_string(cycles));
            ASSERT_EQ(m.problem, measure_problem::none);
            const sample_format_info& info = format_info(format);
            // A tenth of a code step, down to 1e-9 of full scale (finer than 32-bit
            // codes are held in the fit), and 1e-6 for floats.
            const double dc_tolerance =
                info.least_step != 0 ? std::max(0.1 * info.least_step / info.full_scale, 1e-9) : 1e-6;
            EXPECT_NEAR(m.gain_imbalance_db, recipe.gain_db, 0.01);
            EXPECT_NEAR(m.quadrature_skew_deg, recipe.skew_deg, 0.05);
            EXPECT_NEAR(m.dc_i_fs, recipe.dc_i, dc_tolerance);
            EXPECT_NEAR(m.dc_q_fs, recipe.dc_q, dc_tolerance);
            // I = cos, Q = g sin(theta + skew): tone (1 + g e^{j skew}) / 2, image (1 - g e^{-j skew}) / 2.
            const double g = std::pow(10.0, recipe.gain_db / 20), c = std::cos(recipe.skew_deg * pi / 180);
            const double irr = db((1 + 2 * g * c + g * g) / (1 - 2 * g * c + g * g));
            ASSERT_NEAR(irr, 39.6, 0.1);
            EXPECT_NEAR(m.image_rejection_db, irr, 0.5);
            EXPECT_EQ(m.worst_spur.kind, m.image.level_dbc > m.dc.level_dbc ? component_kind::image : component_kind::dc);
        }
    }
}

TEST(ToneMeasure, SpurOfKnownLevelAndFrequency)
{
    for (const sample_format format : all_sample_formats) {
        if (!format_info(format).complex) {
            continue;  // a real signal's figures are its own
        }
        capture_recipe recipe;
        recipe.cycles = between_bins;
        // In 8 bits, noise dithers the quantiser's own spurs below the spur's.
        const double spur_dbfs = eight_bit(format) ? -35.0 : -70.0;
        recipe.noise_dbfs = eight_bit(format) ? -50.0 : -1000.0;
        recipe.extra = {{-0.3141, spur_dbfs}};
        const tone_measurement m = measure(format, synthesise(format, recipe));
        SCOPED_TRACE(name(format));
        ASSERT_EQ(m.problem, measure_problem::none);
        EXPECT_EQ(m.worst_spur.kind, component_kind::other);
        EXPECT_NEAR(m.worst_spur.frequency_cycles_per_sample, -0.3141, 0.1 / 65'536);
        EXPECT_NEAR(m.worst_spur.level_dbfs, spur_dbfs, 0.5);
        EXPECT_NEAR(m.sfdr_dbc, recipe.amplitude_dbfs - spur_dbfs, 0.5);
    }
}

TEST(ToneMeasure, HarmonicsAtPlusAndMinusKfWrapped)
{
    // Harmonics of a complex tone through a nonlinearity on each rail: the
    // third at -3f, the fifth at +5f; 5f = 0.617 wraps to -0.383.
    capture_recipe recipe;
    recipe.cycles = between_bins;
    recipe.amplitude_dbfs = 0;
    recipe.extra = {{-3 * between_bins, -60.0}, {5 * between_bins - 1, -70.0}};
    const tone_measurement m = measure(sample_format::cf32_le, synthesise(sample_format::cf32_le, recipe));
    ASSERT_EQ(m.problem, measure_problem::none);
    EXPECT_NEAR(m.thd_dbc, db(1e-6 + 1e-7), 0.1);
    EXPECT_EQ(m.worst_spur.kind, component_kind::harmonic);
    EXPECT_EQ(m.worst_spur.order, -3);
    EXPECT_NEAR(m.sfdr_dbc, 60.0, 0.1);
    ASSERT_EQ(m.harmonics.size(), 10U);
    EXPECT_EQ(m.harmonics[6].order, 5);  // +2f, -2f, +3f, -3f, +4f, -4f, +5f
    EXPECT_NEAR(m.harmonics[6].frequency_cycles_per_sample, 5 * between_bins - 1, 1e-9);
    EXPECT_NEAR(m.harmonics[6].level_dbc, -70.0, 0.1);
    // Without noise the float spectrum's floor shows: far below a 16-bit converter's.
    EXPECT_GT(m.snr_db, 120.0);
}

TEST(ToneMeasure, LongRecordIsFittedWholeAndFeedingDoesNotMatter)
{
    capture_recipe recipe;
    recipe.samples = 3 * measure_record + 12'345;
    recipe.cycles = between_bins;
    recipe.noise_dbfs = -61.0;
    recipe.gain_db = -0.2;
    recipe.skew_deg = 0.5;
    const bytes data = synthesise(sample_format::ci16_le, recipe);
    const tone_measurement m = measure(sample_format::ci16_le, data, 1e6);
    ASSERT_EQ(m.problem, measure_problem::none);
    EXPECT_EQ(m.samples, recipe.samples);
    EXPECT_EQ(m.spectrum_samples, measure_record);
    EXPECT_NEAR(m.frequency_cycles_per_sample, between_bins, 1e-11);
    EXPECT_NEAR(*m.frequency_hz, between_bins * 1e6, 1e-5);
    EXPECT_NEAR(m.gain_imbalance_db, -0.2, 0.01);
    EXPECT_NEAR(m.quadrature_skew_deg, 0.5, 0.05);
    // The image is part of SINAD's noise and distortion, not of SNR's noise.
    const double noise = std::pow(10.0, -6.1) + quantisation_power(sample_format::ci16_le);
    const double g = std::pow(10.0, -0.01), c = std::cos(0.5 * pi / 180);
    const double image = std::pow(10.0, -0.1) * (1 - 2 * g * c + g * g) / 4 / ((1 + g * g) / 2);
    EXPECT_NEAR(m.snr_db, db(std::pow(10.0, -0.1) / noise), 0.2);
    EXPECT_NEAR(m.sinad_db, db(std::pow(10.0, -0.1) / (noise + image)), 0.2);
    // The noise density: the noise power over the rate.
    EXPECT_NEAR(*m.noise_dbfs_per_hz, db(noise / 1e6), 0.2);
    EXPECT_NEAR(m.noise_dbfs_per_bin, db(noise / static_cast<double>(measure_record)), 0.2);

    // One piece, or the ragged pieces: the same figures to the last bit.
    tone_measure whole(sample_format::ci16_le, 1e6);
    whole.feed(data.data(), data.size());
    const tone_measurement w = whole.result();
    EXPECT_EQ(w.frequency_cycles_per_sample, m.frequency_cycles_per_sample);
    EXPECT_EQ(w.sinad_db, m.sinad_db);
    EXPECT_EQ(w.snr_db, m.snr_db);
}

// Past the first record the sums may be taken on threads: batches decoded
// and summed side by side, added in order. The figures are the same bits
// on any number of threads, fed in any pieces; and so are the counts a
// value that is not a number stops, and the tone10 groups whose pairs
// differ.
TEST(ToneMeasure, ThreadsGiveTheSameBitsFedInAnyPieces)
{
    capture_recipe recipe;
    recipe.samples = 2 * measure_record + 12'345;
    recipe.cycles = between_bins;
    recipe.noise_dbfs = -61.0;
    recipe.gain_db = -0.2;
    recipe.skew_deg = 0.5;
    bytes tone10 = synthesise(sample_format::tone10, recipe);
    for (const std::size_t group : {700U, 1'500'001U, 1'500'002U, 2'100'000U}) {
        tone10[group * 5 + 4] ^= 0x01;  // the second Q's last bit
    }
    bytes nan = synthesise(sample_format::cf32_le, recipe);
    const std::uint8_t not_a_number[4] = {0, 0, 0xC0, 0x7F};
    std::copy(std::begin(not_a_number), std::end(not_a_number), nan.begin() + 8 * 1'500'000 + 4);
    const bytes ci16 = synthesise(sample_format::ci16_le, recipe);
    struct case_of {
        const char* name;
        sample_format format;
        bytes data;
    };
    const std::vector<case_of> cases{
        {"ci16_le", sample_format::ci16_le, ci16},
        {"tone10 with pairs that differ", sample_format::tone10, tone10},
        {"a real signal", sample_format::rf32_le, synthesise(sample_format::rf32_le, recipe)},
        {"a value that is not a number", sample_format::cf32_le, nan},
        {"a sample cut short at the end", sample_format::ci16_le, bytes(ci16.begin(), ci16.end() - 3)},
    };
    // (threads, piece): today's path first, then the same pieces on threads.
    const std::vector<std::pair<unsigned, std::size_t>> runs{{1, 65'536}, {4, 65'536}, {3, 1'000'003}, {4, std::size_t{1} << 30}};
    for (const case_of& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<tone_measurement> results;
        for (const auto& [threads, piece] : runs) {
            tone_measure m(c.format, 1e6);
            m.set_threads(threads);
            for (std::size_t at = 0; at < c.data.size(); at += piece) {
                m.feed(c.data.data() + at, std::min(piece, c.data.size() - at));
            }
            results.push_back(m.result());
        }
        const tone_measurement& one = results.front();
        for (std::size_t k = 0; k < results.size(); ++k) {
            const tone_measurement& r = results[k];
            EXPECT_EQ(r.problem, one.problem);
            EXPECT_EQ(r.problem_at, one.problem_at);
            EXPECT_EQ(r.copy_mismatches, one.copy_mismatches);
            EXPECT_EQ(r.first_copy_mismatch, one.first_copy_mismatch);
            EXPECT_EQ(r.rails, one.rails);
            EXPECT_EQ(r.frequency_cycles_per_sample, one.frequency_cycles_per_sample);
            EXPECT_EQ(r.amplitude_dbfs, one.amplitude_dbfs);
            EXPECT_EQ(r.phase_deg, one.phase_deg);
            EXPECT_EQ(r.sinad_db, one.sinad_db);
            EXPECT_EQ(r.dc_i_fs, one.dc_i_fs);
            EXPECT_EQ(r.gain_imbalance_db, one.gain_imbalance_db);
            EXPECT_EQ(r.quadrature_skew_deg, one.quadrature_skew_deg);
            EXPECT_EQ(r.image_rejection_db, one.image_rejection_db);
            EXPECT_EQ(r.snr_db, one.snr_db);
            EXPECT_EQ(r.sfdr_dbc, one.sfdr_dbc);
            // After a value that is not a number, the samples counted are
            // those of the piece that held it, as on one thread.
            if (k == 1) {
                EXPECT_EQ(r.samples, one.samples);
                EXPECT_EQ(r.data_samples, one.data_samples);
            }
        }
    }
    EXPECT_EQ(measure(sample_format::tone10, tone10).copy_mismatches, 4U);
}

TEST(ToneMeasure, IdealToneFileMeasuresAsAnIdealQuantiser)
{
    // The tone file's first 2^21 groups: 69 of its cycles.
    const tone_context tone = make_tone_context(iq_tone_pi());
    const std::size_t groups = std::size_t{1} << 21;
    const tone_measurement m = measure(sample_format::tone10, tone_file_start(tone, groups));
    ASSERT_EQ(m.problem, measure_problem::none);
    EXPECT_EQ(m.copy_mismatches, 0U);
    EXPECT_NEAR(m.frequency_cycles_per_sample, iq_tone_phase_step, 1e-12);
    EXPECT_NEAR(m.amplitude_dbfs, 0.0, 0.001);
    EXPECT_NEAR(m.phase_deg, 0.0, 0.001);
    // Rounding to 1022 steps over the full scale 2 x 511: with the error
    // spread evenly, 2 / 12 steps^2 against the tone's 511^2, SINAD
    // 10 log10(6 x 511^2) = 61.95 dB; the file's own error power, a little
    // smaller (a slow sine dwells near its peaks), gives what is measured.
    double error_power = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        const double angle = iq_tone_angle(static_cast<std::int32_t>(2 * g), tone.pi);
        const double ei = quantize10(std::cos(angle)) - 511 - 511 * std::cos(angle);
        const double eq = quantize10(std::sin(angle)) - 511 - 511 * std::sin(angle);
        error_power += (ei * ei + eq * eq) / static_cast<double>(groups);
    }
    EXPECT_NEAR(error_power, 1.0 / 6, 0.003);
    EXPECT_NEAR(m.sinad_db, db(511.0 * 511 / error_power), 0.01);
    EXPECT_NEAR(m.snr_db, m.sinad_db, 0.05);
    EXPECT_NEAR(m.enob_bits, (m.sinad_db - 1.76 - m.amplitude_dbfs) / 6.02, 1e-9);
    EXPECT_NEAR(m.enob_bits, std::log2(1022.0), 0.02);
    EXPECT_NEAR(m.gain_imbalance_db, 0.0, 0.001);
    EXPECT_NEAR(m.quadrature_skew_deg, 0.0, 0.001);
    EXPECT_NEAR(m.dc_i_fs, 0.0, 0.01 / 511);
    EXPECT_NEAR(m.dc_q_fs, 0.0, 0.01 / 511);
}

bytes with_bytes(bytes data, std::size_t at, std::initializer_list<std::uint8_t> values)
{
    std::copy(values.begin(), values.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
    return data;
}

TEST(ToneMeasure, BadInputGetsOneProblem)
{
    capture_recipe recipe;
    const bytes good = synthesise(sample_format::cf32_le, recipe);
    capture_recipe quiet = recipe;
    quiet.amplitude_dbfs = -1000.0;
    quiet.noise_dbfs = -20.0;
    capture_recipe near_dc = recipe;
    near_dc.cycles = 3.0 / 65'536;
    capture_recipe near_nyquist = recipe;
    near_nyquist.cycles = 0.5 - 2.0 / 65'536;
    struct case_ {
        const char* what;
        bytes data;
        measure_problem problem;
        std::uint64_t at;
    };
    const std::vector<case_> cases{
        {"a NaN", with_bytes(good, 8 * 1000 + 4, {0x00, 0x00, 0xC0, 0x7F}), measure_problem::not_finite, 1000},
        {"an infinity", with_bytes(good, 8 * 65'535, {0x00, 0x00, 0x80, 0xFF}), measure_problem::not_finite,
         65'535},
        {"three bytes more", [&] { bytes b = good; b.insert(b.end(), {1, 2, 3}); return b; }(),
         measure_problem::not_whole_samples, 3},
        {"255 samples", bytes(good.begin(), good.begin() + 8 * 255), measure_problem::too_short, 255},
        {"empty", bytes{}, measure_problem::too_short, 0},
        {"noise only", synthesise(sample_format::cf32_le, quiet), measure_problem::no_tone, 0},
        {"zeros", bytes(good.size(), 0), measure_problem::no_tone, 0},
        {"a tone 3 bins from DC", synthesise(sample_format::cf32_le, near_dc), measure_problem::tone_at_edge, 0},
        {"a tone 2 bins from half the rate", synthesise(sample_format::cf32_le, near_nyquist),
         measure_problem::tone_at_edge, 0},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.what);
        const tone_measurement m = measure(sample_format::cf32_le, c.data);
        EXPECT_EQ(m.problem, c.problem);
        EXPECT_EQ(m.problem_at, c.at);
    }
}

TEST(ToneMeasure, NotFiniteValueMakesItHopeless)
{
    const bytes good = synthesise(sample_format::cf32_le, capture_recipe{});
    tone_measure m(sample_format::cf32_le, std::nullopt);
    m.feed(good.data(), 8 * 100);
    EXPECT_FALSE(m.hopeless());
    const std::uint8_t nan[8] = {0, 0, 0xC0, 0x7F, 0, 0, 0, 0};
    m.feed(nan, sizeof nan);
    EXPECT_TRUE(m.hopeless());
}

TEST(ToneMeasure, ToneGroupsWhosePairsDifferAreCountedAndTheFirstUsed)
{
    bytes data = synthesise(sample_format::tone10, capture_recipe{});
    for (const std::size_t group : {700U, 701U, 40'000U}) {
        data[group * 5 + 4] ^= 0x01;  // the second Q's last bit
    }
    const tone_measurement m = measure(sample_format::tone10, data);
    ASSERT_EQ(m.problem, measure_problem::none);
    EXPECT_EQ(m.copy_mismatches, 3U);
    EXPECT_EQ(m.first_copy_mismatch, 700U);
    EXPECT_NEAR(m.sinad_db, db(6.0 * 511 * 511 * std::pow(10.0, -0.1)), 0.3);
}

TEST(ToneMeasure, WrongFormatOrByteOrderIsNotMeasured)
{
    capture_recipe recipe;
    recipe.samples = 65'535;  // 262,140 bytes: a whole number of tone10 groups too
    recipe.noise_dbfs = -61;
    const bytes ci16 = synthesise(sample_format::ci16_le, recipe);
    ASSERT_EQ(ci16.size() % 5, 0U);
    const tone_measurement as_tone10 = measure(sample_format::tone10, ci16);
    EXPECT_EQ(as_tone10.problem, measure_problem::not_tone10);
    EXPECT_GT(as_tone10.copy_mismatches, as_tone10.data_samples / 2);

    const tone_measurement swapped = measure(sample_format::ci16_be, ci16);
    EXPECT_EQ(swapped.problem, measure_problem::tone_below_rest);
    EXPECT_LT(swapped.found_sinad_db, 0.0);

    // The right format, with a few groups whose pairs differ, is measured.
    bytes tone10 = synthesise(sample_format::tone10, recipe);
    for (std::size_t group = 0; group < 1000; ++group) {
        tone10[group * 5 + 4] ^= 0x01;
    }
    EXPECT_EQ(measure(sample_format::tone10, tone10).problem, measure_problem::none);
}

const std::string* reason(const tone_measurement& m, const char* figure)
{
    for (const absent_figure& a : m.absent) {
        if (std::string(a.figure) == figure) {
            return &a.reason;
        }
    }
    return nullptr;
}

TEST(ToneMeasure, FigureWithoutEvidenceIsAbsent)
{
    // At a third of the rate every harmonic falls on the tone, its image or DC.
    capture_recipe third;
    third.cycles = 1.0 / 3;
    third.noise_dbfs = -70;
    third.extra = {{-1.0 / 3, -21}, {0.0, -21}};
    const tone_measurement m = measure(sample_format::cf32_le, synthesise(sample_format::cf32_le, third));
    ASSERT_EQ(m.problem, measure_problem::none);
    ASSERT_NE(reason(m, "thd_dbc"), nullptr);
    EXPECT_NE(reason(m, "thd_dbc")->find("every harmonic"), std::string::npos);
    EXPECT_EQ(m.thd_dbc, 0.0);
    EXPECT_NE(reason(m, "frequency_hz"), nullptr);  // no rate
    EXPECT_EQ(reason(m, "sinad_db"), nullptr);

    const limit_result thd = check_limit({"thd_dbc", limit_op::at_most, -60}, m);
    EXPECT_FALSE(thd.met);
    EXPECT_FALSE(thd.measured);
    EXPECT_EQ(thd.absent_because, *reason(m, "thd_dbc"));

    // Away from those, THD is measured.
    capture_recipe apart;
    apart.noise_dbfs = -70;
    const tone_measurement measured = measure(sample_format::cf32_le, synthesise(sample_format::cf32_le, apart), 1e6);
    EXPECT_TRUE(measured.absent.empty());
}

TEST(ToneMeasure, AnyFiniteLevelGivesTheFiguresOfFullScale)
{
    // Scaled by a power of two before the single-precision transform: a
    // level whose power would underflow or overflow in a float is measured
    // as at full scale. Noise 80 dB down keeps 3.4e38 within a float.
    const auto at = [](double amplitude) {
        capture_recipe recipe;
        recipe.amplitude_dbfs = 20 * std::log10(amplitude);
        recipe.noise_dbfs = recipe.amplitude_dbfs - 80;
        recipe.extra = {{0.21, recipe.amplitude_dbfs - 70}};
        return measure(sample_format::cf32_le, synthesise(sample_format::cf32_le, recipe));
    };
    const tone_measurement full = at(1.0);
    ASSERT_EQ(full.problem, measure_problem::none);
    for (const double amplitude : {1e-30, 1e-20, 1e-10, 1e10, 1e30, 3.4e38}) {
        SCOPED_TRACE(amplitude);
        const tone_measurement m = at(amplitude);
        ASSERT_EQ(m.problem, measure_problem::none);
        EXPECT_NEAR(m.amplitude_dbfs - 20 * std::log10(amplitude), full.amplitude_dbfs, 1e-6);
        EXPECT_NEAR(m.frequency_cycles_per_sample, full.frequency_cycles_per_sample, 1e-12);
        EXPECT_NEAR(m.sinad_db, full.sinad_db, 0.01);
        EXPECT_NEAR(m.snr_db, full.snr_db, 0.01);
        EXPECT_NEAR(m.sfdr_dbc, full.sfdr_dbc, 0.01);
        EXPECT_NEAR(m.thd_dbc, full.thd_dbc, 0.1);
        EXPECT_NEAR(m.worst_spur.level_dbfs - 20 * std::log10(amplitude), full.worst_spur.level_dbfs, 0.01);
        EXPECT_NEAR(m.noise_dbfs_per_bin - 20 * std::log10(amplitude), full.noise_dbfs_per_bin, 0.01);
    }
}

TEST(ToneMeasure, SkipAndSamplesChooseThePartMeasured)
{
    // An SDR's start-up: 10,000 zero samples before the tone.
    capture_recipe recipe;
    recipe.noise_dbfs = -71;
    bytes data(8 * 10'000, 0);
    const bytes tone = synthesise(sample_format::cf32_le, recipe);
    data.insert(data.end(), tone.begin(), tone.end());
    const tone_measurement whole = measure(sample_format::cf32_le, data);
    ASSERT_EQ(whole.problem, measure_problem::none);
    EXPECT_LT(whole.sinad_db, 30.0);
    EXPECT_EQ(whole.first_sample, 0U);
    EXPECT_EQ(whole.samples, 75'536U);

    const tone_measurement skipped = measure(sample_format::cf32_le, data, std::nullopt, {10'000, std::nullopt});
    ASSERT_EQ(skipped.problem, measure_problem::none);
    EXPECT_NEAR(skipped.sinad_db, 70.0, 0.3);
    EXPECT_EQ(skipped.first_sample, 10'000U);
    EXPECT_EQ(skipped.samples, 65'536U);
    EXPECT_EQ(skipped.data_samples, 75'536U);

    const tone_measurement part = measure(sample_format::cf32_le, data, std::nullopt, {10'000, 30'000});
    ASSERT_EQ(part.problem, measure_problem::none);
    EXPECT_EQ(part.samples, 30'000U);
    EXPECT_EQ(part.spectrum_samples, spectrum_length(30'000));
    EXPECT_NEAR(part.sinad_db, 70.0, 0.3);

    const tone_measurement past = measure(sample_format::cf32_le, data, std::nullopt, {80'000, std::nullopt});
    EXPECT_EQ(past.problem, measure_problem::too_short);
    EXPECT_EQ(past.problem_at, 0U);
    EXPECT_EQ(past.data_samples, 75'536U);
}

// The spectrum's median bin, found from the powers' bits, is nth_element's
// middle on powers of every kind: spread, repeated, tiny and huge, zero,
// infinite, and (by nth_element itself) a negative one.
TEST(ToneMeasure, MiddleBinIsTheMedianOfEveryKindOfPowers)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<std::vector<float>> tables{{0.5f}, {2.0f, 1.0f}, {3.0f, 1.0f, 2.0f}, std::vector<float>(1000, 7.0f)};
    std::vector<float> spread, repeated, extremes;
    for (int k = 0; k < 100'001; ++k) {
        spread.push_back(unit(random) * std::ldexp(1.0f, static_cast<int>(random() % 200) - 140));
        repeated.push_back(static_cast<float>(random() % 7) * 0.25f);
        extremes.push_back(k % 5 == 0 ? 0.0f : k % 5 == 1 ? 1e-45f : k % 5 == 2 ? 3e38f : k % 5 == 3 ? INFINITY : 1.0f + std::ldexp(static_cast<float>(k), -20));
    }
    tables.push_back(spread);
    tables.push_back(repeated);
    tables.push_back(extremes);
    std::vector<float> with_negative = spread;
    with_negative[17] = -1.0f;
    tables.push_back(with_negative);
    for (const std::vector<float>& bins : tables) {
        std::vector<float> sorted = bins;
        const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
        std::nth_element(sorted.begin(), middle, sorted.end());
        EXPECT_EQ(middle_bin(bins), *middle) << bins.size() << " bins";
    }
}

}  // namespace

}  // namespace qmt3642
