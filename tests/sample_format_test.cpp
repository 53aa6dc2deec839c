// Decoding of every sample format from known bytes, a stream fed in pieces,
// and the SigMF metadata reader.
#include "iq_tone.h"
#include "measure/sample_format.h"
#include "measure/sigmf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

struct decoded {
    std::vector<double> i, q;
    decode_tally tally;
    std::size_t carried;
};

decoded decode(sample_format format, const bytes& data, std::size_t piece)
{
    decoded out;
    sample_decoder decoder(format);
    for (std::size_t at = 0; at < data.size(); at += piece) {
        decoder.feed(data.data() + at, std::min(piece, data.size() - at),
                     [&](const double* i, const double* q, std::size_t count) {
                         out.i.insert(out.i.end(), i, i + count);
                         out.q.insert(out.q.end(), q, q + count);
                     });
    }
    out.tally = decoder.tally();
    out.carried = decoder.carried_bytes();
    return out;
}

bytes group(int i_level, int q_level)
{
    const iq_group g = pack_iq_group(bitrev10_table[static_cast<std::size_t>(i_level)],
                                     bitrev10_table[static_cast<std::size_t>(q_level)]);
    return {g.begin(), g.end()};
}

TEST(SampleFormat, KnownBytesInEveryFormat)
{
    struct case_ {
        sample_format format;
        bytes data;
        std::vector<double> i, q;
    };
    bytes tone = group(1022, 511);
    const bytes extremes = group(0, 1023);
    tone.insert(tone.end(), extremes.begin(), extremes.end());
    const std::vector<case_> cases{
        {sample_format::tone10, tone, {511, -511}, {0, 512}},
        {sample_format::ci16_le, {0x01, 0x80, 0xFF, 0x7F, 0xFE, 0xFF, 0x00, 0x00}, {-32767, -2}, {32767, 0}},
        {sample_format::ci16_be, {0x80, 0x01, 0x7F, 0xFF, 0xFF, 0xFE, 0x00, 0x00}, {-32767, -2}, {32767, 0}},
        {sample_format::ci8, {0x80, 0x7F, 0xFF, 0x00}, {-128, -1}, {127, 0}},
        {sample_format::cu8, {0x00, 0xFF, 0x7F, 0x80}, {-127.5, -0.5}, {127.5, 0.5}},
        {sample_format::cf32_le, {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xBF, 0x01, 0x00, 0x00, 0x00, 0, 0, 0, 0x80},
         {1.0, 0x1p-149},
         {-0.5, -0.0}},
    };
    for (const case_& c : cases) {
        const sample_format_info& info = format_info(c.format);
        SCOPED_TRACE(info.name);
        EXPECT_EQ(sample_format_named(info.name), c.format);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, c.data.size()}) {
            const decoded d = decode(c.format, c.data, piece);
            EXPECT_EQ(d.i, c.i);
            EXPECT_EQ(d.q, c.q);
            EXPECT_EQ(d.tally.samples, c.i.size());
            EXPECT_EQ(d.carried, 0U);
        }
    }
    EXPECT_EQ(format_info(sample_format::cu8).full_scale, 127.5);
    EXPECT_EQ(format_info(sample_format::tone10).full_scale, 511.0);
    EXPECT_EQ(sample_format_named("ci16"), std::nullopt);
}

TEST(SampleFormat, CopyMismatchesNonFiniteValuesAndUnfinishedSamples)
{
    EXPECT_EQ(decode(sample_format::tone10, group(600, 400), 2).tally.copy_mismatches, 0U);
    // I 1022, Q 511 (code 1022), then the second Q's code is 1023.
    const decoded mixed = decode(sample_format::tone10, {0x7F, 0xFF, 0xE7, 0xFF, 0xFF}, 2);
    EXPECT_EQ(mixed.tally.copy_mismatches, 1U);
    EXPECT_EQ(mixed.tally.first_copy_mismatch, 0U);
    EXPECT_EQ(mixed.i, std::vector<double>{511});
    EXPECT_EQ(mixed.q, std::vector<double>{0});

    const bytes floats{0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x7F, 0, 0, 0xC0, 0xFF, 0, 0, 0, 0, 1, 2, 3};
    const decoded f = decode(sample_format::cf32_le, floats, 5);
    EXPECT_EQ(f.tally.not_finite, 2U);
    EXPECT_EQ(f.tally.first_not_finite, 0U);
    EXPECT_EQ(f.i, (std::vector<double>{0, 0}));  // values that are not numbers read as 0
    EXPECT_EQ(f.carried, 3U);
}

TEST(Sigmf, GoodMetadata)
{
    const sigmf_metadata m = read_sigmf_metadata(R"({
        "global": {"core:datatype": "ci16_le", "core:sample_rate": 2.5e6, "core:version": "1.0.0"},
        "captures": [{"core:sample_start": 0}, {"core:sample_start": 1000}],
        "annotations": [{"core:sample_start": 10, "core:sample_count": 90, "core:label": "tone"}]
    })");
    ASSERT_EQ(m.problem, "");
    EXPECT_EQ(m.format, sample_format::ci16_le);
    EXPECT_EQ(m.sample_rate, 2.5e6);
    ASSERT_EQ(m.extents.size(), 3U);
    EXPECT_EQ(sigmf_extent_problem(m, 1001), "");
    EXPECT_EQ(sigmf_extent_problem(m, 1000),
              "capture 1 (samples 1000) points past the end of the data (1000 samples)");
    EXPECT_EQ(sigmf_extent_problem(m, 99), "capture 1 (samples 1000) points past the end of the data (99 samples)");

    const sigmf_metadata plain = read_sigmf_metadata(R"({"global": {"core:datatype": "cu8"}})");
    EXPECT_EQ(plain.problem, "");
    EXPECT_EQ(plain.format, sample_format::cu8);
    EXPECT_EQ(plain.sample_rate, std::nullopt);
}

TEST(Sigmf, BadMetadataSaysWhy)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"global": {"core:datatype": "ci16_le",)", "not valid JSON"},
        {"[1, 2]", "no global object"},
        {R"({"global": {"core:sample_rate": 1}})", "global has no core:datatype"},
        {R"({"global": {"core:datatype": "rf32_le"}})",
         "core:datatype 'rf32_le' is not read (the checker reads ci16_le, ci16_be, ci8, cu8, cf32_le)"},
        {R"({"global": {"core:datatype": "tone10"}})",
         "core:datatype 'tone10' is not read (the checker reads ci16_le, ci16_be, ci8, cu8, cf32_le)"},
        {R"({"global": {"core:datatype": "cf32_le", "core:sample_rate": -5}})",
         "core:sample_rate is not a positive number"},
        {R"({"global": {"core:datatype": "cf32_le", "core:num_channels": 2}})",
         "core:num_channels is not 1 (one channel is read)"},
        {R"({"global": {"core:datatype": "cf32_le"}, "captures": [{"core:sample_start": -1}]})",
         "capture 0 core:sample_start is not a whole number from 0 up"},
        {R"({"global": {"core:datatype": "cf32_le"}, "captures": [{"core:sample_start": 0, "core:header_bytes": 16}]})",
         "capture 0 has core:header_bytes (not read)"},
        {R"({"global": {"core:datatype": "cf32_le"}, "annotations": [{"core:sample_count": 5}]})",
         "annotation 0 has no core:sample_start"},
    };
    for (const auto& [text, problem] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(read_sigmf_metadata(text).problem, problem);
    }
}

TEST(Sigmf, AnnotationsPastTheEnd)
{
    const sigmf_metadata m = read_sigmf_metadata(R"({"global": {"core:datatype": "ci8"},
        "annotations": [{"core:sample_start": 100, "core:sample_count": 50}]})");
    ASSERT_EQ(m.problem, "");
    EXPECT_EQ(sigmf_extent_problem(m, 150), "");
    EXPECT_EQ(sigmf_extent_problem(m, 149),
              "annotation 0 (samples 100 to 150) points past the end of the data (149 samples)");

    // A range that passes 2^64 is given as it is, not wrapped.
    const sigmf_metadata huge = read_sigmf_metadata(R"({"global": {"core:datatype": "ci8"},
        "annotations": [{"core:sample_start": 1, "core:sample_count": 18446744073709551615}]})");
    ASSERT_EQ(huge.problem, "");
    EXPECT_EQ(sigmf_extent_problem(huge, 1000),
              "annotation 0 (samples 1 to 18446744073709551616) points past the end of the data (1000 samples)");
}

TEST(Sigmf, EitherNameGivesTheRecording)
{
    for (const char* name : {"dir/rec.sigmf-meta", "dir/rec.sigmf-data"}) {
        const auto names = sigmf_recording(name);
        ASSERT_TRUE(names);
        EXPECT_EQ(names->meta, "dir/rec.sigmf-meta");
        EXPECT_EQ(names->data, "dir/rec.sigmf-data");
    }
    EXPECT_FALSE(sigmf_recording("rec.bin"));
    EXPECT_FALSE(sigmf_recording(".sigmf-meta"));
}

}  // namespace
