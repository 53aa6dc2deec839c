// The code histogram against captures made here through a converter of
// known transition levels: an ideal one, one with a code twice as wide,
// one with a missing code, and one whose transfer curve bows by a known
// INL. The sine drives each slightly past full scale, as the method
// expects. Each capture's histogram and DNL are also worked out here
// independently (counts by the test's own coding, transitions by the
// arcsine), and the figures against the transition levels put in.
#include "check/measure/code_histogram.h"
#include "tone/iq_tone.h"
#include "tone/tone_period.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numeric>
#include <vector>

namespace qmt3642 {

namespace {

const double pi = std::acos(-1.0);

// A converter of 2^bits codes: code k for an input in [t[k], t[k+1]),
// t[0] = -inf and t[2^bits] = +inf (t[k] of the others given).
struct converter {
    unsigned bits = 10;
    std::vector<double> t;  // t[k]: the transition into code k, k = 1 .. 2^bits - 1

    static converter ideal(unsigned bits)
    {
        converter c{bits, std::vector<double>(std::size_t{1} << bits)};
        for (std::size_t k = 1; k < c.t.size(); ++k) {
            c.t[k] = static_cast<double>(k) - 0.5;
        }
        return c;
    }
    unsigned code(double x) const
    {
        return static_cast<unsigned>(std::upper_bound(t.begin() + 1, t.end(), x) - (t.begin() + 1));
    }
};

// A sine sampled coherently (a whole number of cycles prime to the
// samples, so that its phases are those of `samples` points evenly
// spaced over one cycle), through the converter: each sample's code.
std::vector<unsigned> sine_codes(const converter& c, std::size_t samples, double amplitude, double offset)
{
    std::vector<unsigned> codes(samples);
    auto cycles = static_cast<std::size_t>(static_cast<double>(samples) * 0.0063716);
    while (std::gcd(cycles, samples) != 1) {
        ++cycles;
    }
    const double f = static_cast<double>(cycles) / static_cast<double>(samples);
    for (std::size_t n = 0; n < samples; ++n) {
        codes[n] = c.code(offset + amplitude * std::sin(2 * pi * f * static_cast<double>(n) + 0.1));
    }
    return codes;
}

// The codes as ci16_le samples, the same on I and Q, in the low or the
// high bits of each value (two's complement about the middle code).
std::vector<std::uint8_t> ci16_bytes(const std::vector<unsigned>& codes, unsigned bits, bool high)
{
    std::vector<std::uint8_t> bytes;
    for (const unsigned code : codes) {
        const int value = (static_cast<int>(code) - (1 << (bits - 1))) * (high ? 1 << (16 - bits) : 1);
        const auto word = static_cast<std::uint16_t>(value);
        for (int rail = 0; rail < 2; ++rail) {
            bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(word >> 8));
        }
    }
    return bytes;
}

code_histogram_result histogram_of(sample_format format, const std::vector<std::uint8_t>& bytes,
                                   histogram_request request = {}, std::size_t piece = 4099)
{
    code_histogram h(format, request);
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        h.feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    return h.result();
}

// The test's own DNL of the codes first + 1 .. last - 1: counts, the
// transitions as sin(pi (C/S - 1/2)), widths over their mean.
std::vector<double> own_dnl(const std::vector<unsigned>& codes, unsigned bits)
{
    std::vector<double> counts(std::size_t{1} << bits, 0.0);
    for (const unsigned c : codes) {
        counts[c] += 1;
    }
    std::size_t first = 0, last = counts.size() - 1;
    while (counts[first] == 0) {
        ++first;
    }
    while (counts[last] == 0) {
        --last;
    }
    const double s = static_cast<double>(codes.size());
    std::vector<double> level;
    double below = 0;
    for (std::size_t k = first; k < last; ++k) {
        below += counts[k];
        level.push_back(std::sin(pi * (below / s - 0.5)));
    }
    const double mean = (level.back() - level.front()) / static_cast<double>(level.size() - 1);
    std::vector<double> dnl;
    for (std::size_t k = 0; k + 1 < level.size(); ++k) {
        dnl.push_back((level[k + 1] - level[k]) / mean - 1);
    }
    return dnl;
}

struct fault_case {
    const char* name;
    std::function<void(converter&)> fault;
    double dnl_max, dnl_min;                    // worked out from the transitions
    double inl_endpoint_max, inl_endpoint_min;  // the same
    double inl_max, inl_min;                    // best-fit
    std::uint64_t missing;
    unsigned dnl_max_code, dnl_min_code;
};

// 2^21 samples of a 10-bit converter driven to 515 codes about 511.5: each
// mid-scale code holds about 1,300 samples, and the evenly spaced phases
// leave the counts within a sample or two of their expected values, DNL
// and INL within 0.01 LSB of those the transitions give.
constexpr std::size_t case_samples = std::size_t{1} << 21;
constexpr double tolerance = 0.01;

TEST(CodeHistogram, FaultsInjectedGiveTheirFigures)
{
    const fault_case cases[] = {
        {"ideal", [](converter&) {}, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        // Code 500 two LSB wide, its neighbours half an LSB each: the
        // transitions into 500 and 501 move by -0.5 and +0.5 LSB.
        {"code 500 twice as wide", [](converter& c) { c.t[500] -= 0.5; c.t[501] += 0.5; }, 1.0, -0.5, 0.5, -0.5, 0.5, -0.5,
         0, 500, 499},
        // Code 600 missing, 601 taking its width: the transition into 601
        // moves down one LSB onto the one into 600.
        {"code 600 missing", [](converter& c) { c.t[601] -= 1.0; }, 1.0, -1.0, 0, -1.0, 0, -1.0, 1, 601, 600},
    };
    for (const fault_case& fc : cases) {
        SCOPED_TRACE(fc.name);
        converter c = converter::ideal(10);
        fc.fault(c);
        const std::vector<unsigned> codes = sine_codes(c, case_samples, 515, 511.5);
        const code_histogram_result h =
            histogram_of(sample_format::ci16_le, ci16_bytes(codes, 10, false), {10, 0.1});
        ASSERT_EQ(h.problem, histogram_problem::none) << h.problem_text;
        EXPECT_STREQ(h.code_bits, "low");
        ASSERT_EQ(h.rails.size(), 2U);
        const rail_linearity& r = h.rails[0];
        EXPECT_EQ(r.first_code, 0U);
        EXPECT_EQ(r.last_code, 1023U);
        EXPECT_EQ(r.codes_measured, 1022U);
        EXPECT_NEAR(r.amplitude_codes, 515, 0.05);
        EXPECT_NEAR(r.offset_code, 511.5, 0.05);
        EXPECT_NEAR(r.dnl_max_lsb, fc.dnl_max, tolerance);
        EXPECT_NEAR(r.dnl_min_lsb, fc.dnl_min, tolerance);
        EXPECT_NEAR(r.inl_endpoint_max_lsb, fc.inl_endpoint_max, tolerance);
        EXPECT_NEAR(r.inl_endpoint_min_lsb, fc.inl_endpoint_min, tolerance);
        EXPECT_NEAR(r.inl_max_lsb, fc.inl_max, tolerance);
        EXPECT_NEAR(r.inl_min_lsb, fc.inl_min, tolerance);
        EXPECT_EQ(r.missing_codes, fc.missing);
        if (fc.missing != 0) {
            EXPECT_EQ(r.missing, std::vector<unsigned>{600});
        }
        if (fc.dnl_max != 0) {
            EXPECT_EQ(r.dnl_max_code, fc.dnl_max_code);
            EXPECT_EQ(r.dnl_min_code, fc.dnl_min_code);
        }
        // Code by code, as the test's own histogram gives it.
        const std::vector<double> own = own_dnl(codes, 10);
        ASSERT_EQ(own.size(), r.dnl.size());
        for (std::size_t k = 0; k < own.size(); ++k) {
            ASSERT_NEAR(r.dnl[k], own[k], 1e-9) << "code " << k + 1;
        }
        // Q is the same codes.
        EXPECT_EQ(h.rails[1].dnl, r.dnl);
    }
}

// A transfer curve bowed by a parabola of 2 LSB at mid-scale, zero at the
// ends (each transition that much above its ideal level): end-point INL
// +2 LSB at the middle; the best-fit line sits at the
// parabola's mean, 2/3 of its height, so best-fit INL runs from +2/3 at
// the middle to -4/3 at the ends. DNL is the parabola's slope, 4 * 2 /
// 1022 per code at the ends: +-0.0078 LSB.
TEST(CodeHistogram, BowedTransferCurveGivesItsInl)
{
    converter c = converter::ideal(10);
    for (std::size_t k = 1; k < c.t.size(); ++k) {
        const double u = (static_cast<double>(k) - 512) / 511;
        c.t[k] += 2.0 * (1 - u * u);
    }
    const std::vector<unsigned> codes = sine_codes(c, case_samples, 515, 511.5);
    const code_histogram_result h = histogram_of(sample_format::ci16_le, ci16_bytes(codes, 10, true), {10, 0.1});
    ASSERT_EQ(h.problem, histogram_problem::none) << h.problem_text;
    EXPECT_STREQ(h.code_bits, "high");
    const rail_linearity& r = h.rails[0];
    EXPECT_NEAR(r.inl_endpoint_max_lsb, 2.0, 0.02);
    EXPECT_NEAR(r.inl_endpoint_min_lsb, 0.0, tolerance);
    EXPECT_NEAR(r.inl_max_lsb, 2.0 / 3, 0.02);
    EXPECT_NEAR(r.inl_min_lsb, -4.0 / 3, 0.02);
    EXPECT_NEAR(r.dnl_max_lsb, 0.0078, tolerance);
    EXPECT_NEAR(r.dnl_min_lsb, -0.0078, tolerance);
    EXPECT_EQ(r.missing_codes, 0U);
}

// One period of the tone file (1,000,000 groups; the file is 50 of them,
// so its histogram is this one's times 50): a deterministic sine coded by
// rounding, an ideal converter. Each code's count is its share of the
// cycle within the one or two groups a crossing can add or take away, out
// of about 1e6 / (pi 511) = 623 at mid-scale: DNL and INL within 0.004
// LSB. Code 1023 is never reached (the levels run from 0 to 1022), and is
// not missing.
TEST(CodeHistogram, ToneFileIsIdealWithinItsSampling)
{
    const std::vector<std::uint8_t> period = make_iq_tone_period(make_tone_context(iq_tone_pi()));
    const code_histogram_result h = histogram_of(sample_format::tone10, period, {}, 65536);
    ASSERT_EQ(h.problem, histogram_problem::none) << h.problem_text;
    EXPECT_EQ(h.converter_bits, 10U);
    EXPECT_STREQ(h.code_bits, "all");
    ASSERT_EQ(h.rails.size(), 2U);
    for (const rail_linearity& r : h.rails) {
        SCOPED_TRACE(r.rail);
        EXPECT_EQ(r.first_code, 0U);
        EXPECT_EQ(r.last_code, 1022U);
        EXPECT_EQ(r.missing_codes, 0U);
        EXPECT_NEAR(r.amplitude_codes, 511, 0.01);
        EXPECT_NEAR(r.offset_code, 511, 0.01);
        for (const double figure : {r.dnl_max_lsb, r.dnl_min_lsb, r.inl_max_lsb, r.inl_min_lsb, r.inl_endpoint_max_lsb,
                                    r.inl_endpoint_min_lsb}) {
            EXPECT_LT(std::abs(figure), 0.004);
        }
    }
}

TEST(CodeHistogram, RefusesWhatItCannotMeasure)
{
    const converter c = converter::ideal(10);
    // 100,000 samples of amplitude 515: fewer than the pi 515 1.96^2 / 0.1^2 = 621,520 needed.
    {
        const code_histogram_result h =
            histogram_of(sample_format::ci16_le, ci16_bytes(sine_codes(c, 100'000, 515, 511.5), 10, false), {10, 0.1});
        EXPECT_EQ(h.problem, histogram_problem::too_few_samples);
        EXPECT_NEAR(static_cast<double>(h.rails.at(0).samples_needed), 621'520, 200);
        EXPECT_NE(h.problem_text.find("fewer than the 621,"), std::string::npos) << h.problem_text;
        // At a resolution of 0.5 LSB, 24,861 do.
        EXPECT_EQ(histogram_of(sample_format::ci16_le, ci16_bytes(sine_codes(c, 100'000, 515, 511.5), 10, false),
                               {10, 0.5})
                      .problem,
                  histogram_problem::none);
    }
    // A sine of 1.6 codes' amplitude reaches codes 510 to 513: 2 between its end codes.
    {
        const code_histogram_result h =
            histogram_of(sample_format::ci16_le, ci16_bytes(sine_codes(c, 100'000, 1.6, 511.5), 10, false), {10, 0.5});
        EXPECT_EQ(h.problem, histogram_problem::too_few_codes);
        EXPECT_NE(h.problem_text.find("codes 510 to 513: 2 codes between its end codes, fewer than the 4"), std::string::npos)
            << h.problem_text;
    }
    // Values of 12 bits in the low bits are no 10-bit converter's.
    {
        const code_histogram_result h = histogram_of(
            sample_format::ci16_le, ci16_bytes(sine_codes(converter::ideal(12), 100'000, 2000, 2047.5), 12, false), {10, 0.5});
        EXPECT_EQ(h.problem, histogram_problem::beyond_bits);
    }
    // Only the two end codes, nothing between them.
    {
        const std::vector<std::uint8_t> ends{0x00, 0x00, 0x00, 0x00, 0x10, 0x10};
        const code_histogram_result h = histogram_of(sample_format::cu8, ends);
        EXPECT_EQ(h.problem, histogram_problem::too_few_codes);
        EXPECT_EQ(h.problem_text, "the I rail reaches codes 0 and 16 and none between them");
    }
    EXPECT_EQ(histogram_of(sample_format::cf32_le, std::vector<std::uint8_t>(80, 0)).problem, histogram_problem::no_codes);
    EXPECT_EQ(histogram_of(sample_format::ci8, std::vector<std::uint8_t>(81, 0)).problem,
              histogram_problem::not_whole_samples);
}

// The 8-bit formats' codes: ci8's two's complement and cu8's offset binary
// give the same histogram of the same converter codes.
TEST(CodeHistogram, EightBitFormatsCountTheirCodes)
{
    const std::vector<unsigned> codes = sine_codes(converter::ideal(8), 200'000, 130, 127.5);
    std::vector<std::uint8_t> signed_bytes, offset_bytes;
    for (const unsigned code : codes) {
        for (int rail = 0; rail < 2; ++rail) {
            offset_bytes.push_back(static_cast<std::uint8_t>(code));
            signed_bytes.push_back(static_cast<std::uint8_t>(code ^ 0x80));
        }
    }
    const code_histogram_result u = histogram_of(sample_format::cu8, offset_bytes);
    const code_histogram_result s = histogram_of(sample_format::ci8, signed_bytes);
    ASSERT_EQ(u.problem, histogram_problem::none) << u.problem_text;
    ASSERT_EQ(s.problem, histogram_problem::none) << s.problem_text;
    EXPECT_EQ(u.rails[0].dnl, s.rails[0].dnl);
    EXPECT_EQ(u.rails[0].last_code, 255U);
    EXPECT_NEAR(u.rails[0].dnl_max_lsb, 0, tolerance);
    EXPECT_NEAR(u.rails[0].offset_code, 127.5, 0.02);
}

}  // namespace

}  // namespace qmt3642
