// Decoding of every sample format from known bytes, a stream fed in pieces,
// and the SigMF metadata reader.
#include "tone/iq_tone.h"
#include "check/measure/sample_format.h"
#include "check/measure/sigmf.h"
#include "check/measure/sigmf_samples.h"
#include "tests/support/synthetic_capture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qmt3642 {

namespace {

using bytes = std::vector<std::uint8_t>;

// What one run of a decoder gave: its values joined over all the pieces, and the decoder's state
// once the last piece was fed.
struct decoded {
    std::vector<double> i, q;
    decode_tally tally;
    // Bytes of an unfinished sample still held in the decoder after the last feed; 0 when the data
    // ends on a sample's edge.
    std::size_t carried;
};

// Runs a fresh decoder over the data in steps of `piece` bytes and joins what it hands out, so
// that a test can ask for the same result whatever the cut. `piece` must not be 0, or the loop
// would never advance; empty data feeds nothing.
decoded decode(sample_format format, const bytes& data, std::size_t piece)
{
    decoded out;
    sample_decoder decoder(format);
    for (std::size_t at = 0; at < data.size(); at += piece) {
        // The last piece is cut to what is left: 16 bytes in pieces of 3 make five feeds of 3 and
        // one of 1. Without the min the decoder would read past the data.
        decoder.feed(data.data() + at, std::min(piece, data.size() - at),
                     [&](const double* i, const double* q, std::size_t count) {
                         // Appending, rather than assigning, keeps the result right however many
                         // times the decoder calls back, within one feed or across several.
                         out.i.insert(out.i.end(), i, i + count);
                         out.q.insert(out.q.end(), q, q + count);
                     });
    }
    // Read after the loop, since the tally and the carried bytes change as pieces come in.
    out.tally = decoder.tally();
    out.carried = decoder.carried_bytes();
    return out;
}

// The bytes of one tone10 sample, built from levels rather than codes. A level decodes to itself
// less 511, so 1022 gives 511 and 0 gives -511. Levels must lie in 0 to 1023; a negative one would
// become a huge index in the cast.
bytes group(int i_level, int q_level)
{
    // The table turns a level into the 10-bit code that is packed, its bits reversed: level 511
    // (0111111111) is sent as code 1022 (1111111110).
    const iq_group g = pack_iq_group(bitrev10_table[static_cast<std::size_t>(i_level)],
                                     bitrev10_table[static_cast<std::size_t>(q_level)]);
    return {g.begin(), g.end()};
}

TEST(SampleFormat, KnownBytesInEveryFormat)
{
    // One format's bytes with the values they must decode to; `i` and `q` have one entry for each
    // sample, also in the real formats, whose Q is 0.
    struct case_ {
        sample_format format;
        bytes data;
        std::vector<double> i, q;
    };
    // Two samples that reach both ends of the range: levels 1022 and 511 decode to 511 and 0,
    // levels 0 and 1023 to -511 and 512. The range is lopsided by one step, as zero sits at level
    // 511.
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
        {sample_format::cf32_be, {0x3F, 0x80, 0x00, 0x00, 0xBF, 0x00, 0x00, 0x00}, {1.0}, {-0.5}},
        {sample_format::cf64_le, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 1, 0, 0, 0, 0, 0, 0, 0x80}, {1.0}, {-0x1p-1074}},
        {sample_format::cf64_be, {0xBF, 0xE0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 1}, {-0.5}, {0x1.0000000000001p1}},
        {sample_format::ci32_le, {0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x7F}, {-2147483648.0}, {2147483647.0}},
        {sample_format::ci32_be, {0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x00, 0x01, 0x00}, {-2.0}, {256.0}},
        {sample_format::cu32_le, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, {-2147483647.5}, {2147483647.5}},
        {sample_format::cu32_be, {0x80, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF}, {0.5}, {-0.5}},
        {sample_format::cu16_le, {0x00, 0x80, 0xFF, 0x7F}, {0.5}, {-0.5}},
        {sample_format::cu16_be, {0xFF, 0xFF, 0x00, 0x00}, {32767.5}, {-32767.5}},
        {sample_format::rf32_le, {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xBF}, {1.0, -0.5}, {0, 0}},
        {sample_format::rf32_be, {0x3F, 0x80, 0x00, 0x00, 0xBF, 0x00, 0x00, 0x00}, {1.0, -0.5}, {0, 0}},
        {sample_format::rf64_le, {0, 0, 0, 0, 0, 0, 0xE0, 0xBF}, {-0.5}, {0}},
        {sample_format::rf64_be, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, {1.0}, {0}},
        {sample_format::ri32_le, {0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80}, {-2.0, -2147483648.0}, {0, 0}},
        {sample_format::ri32_be, {0x7F, 0xFF, 0xFF, 0xFF}, {2147483647.0}, {0}},
        {sample_format::ri16_le, {0x01, 0x80, 0xFF, 0x7F}, {-32767, 32767}, {0, 0}},
        {sample_format::ri16_be, {0x80, 0x00, 0x00, 0x02}, {-32768, 2}, {0, 0}},
        {sample_format::ri8, {0x80, 0x7F, 0xFF}, {-128, 127, -1}, {0, 0, 0}},
        {sample_format::ru32_le, {0xFF, 0xFF, 0xFF, 0x7F}, {-0.5}, {0}},
        {sample_format::ru32_be, {0x00, 0x00, 0x00, 0x00}, {-2147483647.5}, {0}},
        {sample_format::ru16_le, {0xFF, 0xFF, 0x00, 0x00}, {32767.5, -32767.5}, {0, 0}},
        {sample_format::ru16_be, {0x80, 0x00}, {0.5}, {0}},
        {sample_format::ru8, {0x00, 0xFF, 0x80}, {-127.5, 127.5, 0.5}, {0, 0, 0}},
    };
    // Collects the formats that have a row, for the completeness check after the loop.
    std::vector<sample_format> covered;
    for (const case_& c : cases) {
        const sample_format_info& info = format_info(c.format);
        SCOPED_TRACE(info.name);
        covered.push_back(c.format);
        // The name must lead back to the format it came from, so two formats sharing a name would
        // fail here.
        EXPECT_EQ(sample_format_named(info.name), c.format);
        // Pieces of 1 and 3 bytes split samples between feeds, so the decoder has to carry the
        // start of a sample over: a 16-byte cf64 sample takes 16 feeds of one byte. The full size
        // gives the result without a cut, and all three must agree.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, c.data.size()}) {
            const decoded d = decode(c.format, c.data, piece);
            EXPECT_EQ(d.i, c.i);
            EXPECT_EQ(d.q, c.q);
            EXPECT_EQ(d.tally.samples, c.i.size());
            EXPECT_EQ(d.carried, 0U);
        }
    }
    // The set drops repeats, so a second row for one format can't hide that another has none. A
    // format added to the library fails here until it gets a row.
    EXPECT_EQ(std::set<sample_format>(covered.begin(), covered.end()).size(), sample_format_count);
    EXPECT_EQ(format_info(sample_format::cu8).full_scale, 127.5);
    EXPECT_EQ(format_info(sample_format::tone10).full_scale, 511.0);
    // A name without its byte order matches no format; the lookup doesn't pick one of the two.
    EXPECT_EQ(sample_format_named("ci16"), std::nullopt);
}

// The full scale of every format, written out (signed n bits: 2^(n-1);
// unsigned: (2^n - 1) / 2; floats: 1), and a tone the test codes itself
// decoded back to its values within half a code step in each format, Q zero
// in the real ones.
TEST(SampleFormat, FullScaleOfEveryFormatAndAToneDecodedBack)
{
    // Kept apart from the library's own table on purpose of comparison: a changed entry there
    // fails against these numbers. For example, cu16 is (65536 - 1) / 2 = 32767.5, while ci16 is
    // 2^15 = 32768.
    const std::vector<std::pair<sample_format, double>> full_scales{
        {sample_format::tone10, 511},        {sample_format::ci16_le, 32768},      {sample_format::ci16_be, 32768},
        {sample_format::ci8, 128},           {sample_format::cu8, 127.5},          {sample_format::cf32_le, 1},
        {sample_format::cf32_be, 1},         {sample_format::cf64_le, 1},          {sample_format::cf64_be, 1},
        {sample_format::ci32_le, 0x1p31},    {sample_format::ci32_be, 0x1p31},     {sample_format::cu32_le, 2147483647.5},
        {sample_format::cu32_be, 2147483647.5}, {sample_format::cu16_le, 32767.5}, {sample_format::cu16_be, 32767.5},
        {sample_format::rf32_le, 1},         {sample_format::rf32_be, 1},          {sample_format::rf64_le, 1},
        {sample_format::rf64_be, 1},         {sample_format::ri32_le, 0x1p31},     {sample_format::ri32_be, 0x1p31},
        {sample_format::ri16_le, 32768},     {sample_format::ri16_be, 32768},      {sample_format::ri8, 128},
        {sample_format::ru32_le, 2147483647.5}, {sample_format::ru32_be, 2147483647.5}, {sample_format::ru16_le, 32767.5},
        {sample_format::ru16_be, 32767.5},   {sample_format::ru8, 127.5},
    };
    // Stops the test when a format was added without its full scale here.
    ASSERT_EQ(full_scales.size(), sample_format_count);
    capture_recipe recipe;
    recipe.samples = 1000;
    std::vector<double> i, q;
    // The values are fractions of full scale, so one tone serves all formats; the checks below
    // divide the decoded values by the full scale before comparing.
    synthesise_values(recipe, i, q);
    for (const auto& [format, full_scale] : full_scales) {
        const sample_format_info& info = format_info(format);
        SCOPED_TRACE(info.name);
        EXPECT_EQ(info.full_scale, full_scale);
        // The test's own coder writes the bytes, so the decoder is checked against separate code
        // and not against its own inverse.
        const bytes data = code_samples(format, i, q);
        ASSERT_EQ(data.size(), recipe.samples * info.sample_bytes);
        // A piece of 7 bytes is no multiple of a 2, 4, 5, 8 or 16 byte sample, so in those formats
        // cuts fall inside samples.
        const decoded d = decode(format, data, 7);
        // Must hold before the loop below, which indexes the decoded values up to the recipe's
        // count.
        ASSERT_EQ(d.i.size(), recipe.samples);
        // Half a code step, or a float's rounding.
        const double within = info.least_step != 0 ? 0.5 * info.least_step / full_scale + 1e-12 : 1e-7;
        // The bound is relative to full scale, as the compared values are. With a step of 1 and
        // ci8's full scale of 128 it is 0.5 / 128, about 0.0039; the added 1e-12 leaves room for
        // rounding in the division. The 1e-7 for floats lies just above the rounding of a 32-bit
        // float near 1, about 6e-8.
        for (std::size_t n = 0; n < recipe.samples; ++n) {
            EXPECT_NEAR(d.i[n] / full_scale, i[n], within) << n;
            EXPECT_NEAR(d.q[n] / full_scale, info.complex ? q[n] : 0.0, within) << n;
        }
    }
}

// Reads a whole file as text. A file that can't be opened gives an empty string instead of an
// error, so callers have to assert that the text they look for is there.
std::string read_doc(const char* path)
{
    // Binary mode keeps the bytes as they are in the file, with no translation of line ends.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The cells of a Markdown table's row, trimmed.
std::vector<std::string> cells_of(const std::string& row)
{
    // Text before the first bar and after the last is dropped: "| a | b |" gives "a" and "b". A
    // bar inside a cell would split it in two.
    std::vector<std::string> cells;
    // A row without a bar gives npos, and npos + 1 wraps to 0; the loop then finds no bar either
    // and the result is empty.
    std::size_t at = row.find('|') + 1;
    for (std::size_t end; (end = row.find('|', at)) != std::string::npos; at = end + 1) {
        std::string cell = row.substr(at, end - at);
        // A cell of nothing but spaces is handled by the same two lines: the first erase gets npos
        // as its count and empties the cell, then npos + 1 wraps to 0 in the second, which erases
        // nothing.
        cell.erase(0, cell.find_first_not_of(' '));
        cell.erase(cell.find_last_not_of(' ') + 1);
        cells.push_back(cell);
    }
    return cells;
}

// `text` in backquotes (built by appending: gcc 12 warns of a false
// overlap in "`" + std::string + "`").
std::string code(const char* text)
{
    std::string quoted(1, '`');
    quoted += text;
    quoted += '`';
    return quoted;
}

// The null test comes first because appending a null pointer to a string is undefined. Null in the
// table of formats means that the format has no such type, which the page writes as a plain
// "none", without backquotes.
std::string code_or_none(const char* text)
{
    return text != nullptr ? code(text) : "none";
}

// The measuring page's table of formats is the table's rows, in its order:
// name, bytes, byte order, SigMF datatype, NumPy dtype, kind, full scale;
// the man page and the JSON page name every format.
TEST(SampleFormat, TheDocsListTheTableOfFormats)
{
    const std::string page = read_doc(DOCS_DIR "/measure.md");
    // The table is found by the start of its heading row, so rewording those first two headings in
    // the page means changing this text too.
    const std::size_t head = page.find("| `--format` | a sample is |");
    // Asserted before the substr below, which would throw on npos.
    ASSERT_NE(head, std::string::npos);
    std::istringstream lines(page.substr(head));
    std::string line;
    std::getline(lines, line);
    ASSERT_EQ(cells_of(line).size(), 9U) << line;
    std::getline(lines, line);  // |---|...
    std::size_t k = 0;
    // The first line that doesn't start with a bar ends the table, so text after it is not read as
    // rows.
    while (std::getline(lines, line) && line.starts_with("|")) {
        // Guards the index on the next line: a row too many stops the test instead of reading past
        // the table of formats.
        ASSERT_LT(k, sample_format_count) << line;
        // Rows are paired with formats by position, not by name, so a row out of order fails on
        // its name and on whatever else differs.
        const sample_format_info& info = sample_formats[k++];
        SCOPED_TRACE(info.name);
        const std::vector<std::string> cells = cells_of(line);
        // The cells are indexed up to 7 below, so a short row has to stop the test here.
        ASSERT_EQ(cells.size(), 9U) << line;
        const std::string name = code(info.name);
        // The page marks the default format in its name cell; moving the default in the code fails
        // here until the mark moves as well.
        EXPECT_EQ(cells[0], info.format == default_sample_format ? name + " (default)" : name);
        EXPECT_EQ(cells[2], std::to_string(info.sample_bytes));
        EXPECT_EQ(cells[3], info.byte_order == sample_byte_order::little ? "little"
                            : info.byte_order == sample_byte_order::big  ? "big"
                                                                         : "none");
        EXPECT_EQ(cells[4], code_or_none(info.sigmf_datatype));
        // A prefix is enough here, so the page may explain the dtype further in the same cell.
        EXPECT_TRUE(cells[5].starts_with(code_or_none(info.numpy_dtype))) << cells[5];
        EXPECT_EQ(cells[6], info.complex ? "complex" : "real");
        // strtod reads the number at the start of the cell and ignores words after it. A cell that
        // doesn't start with a number gives 0, which no full scale equals. The comparison is
        // exact, as values such as 2147483647.5 fit a double without rounding.
        EXPECT_EQ(std::strtod(cells[7].c_str(), nullptr), info.full_scale) << cells[7];
    }
    // Catches a table that ends too soon; the check inside the loop catches one that is too long.
    EXPECT_EQ(k, sample_format_count);

    const std::string man = read_doc(DOCS_DIR "/man/test_file_check.1");
    // The man page writes each hyphen of the option as a backslash and a hyphen, and each
    // backslash is doubled again in this literal.
    const std::size_t option = man.find(".BI \\-\\-format");
    ASSERT_NE(option, std::string::npos);
    // Limits the search to the option's own text, up to the next .RE, so a format named elsewhere
    // in the page doesn't count. If no .RE follows, the length is huge and substr stops at the end
    // of the page.
    const std::string man_formats = man.substr(option, man.find(".RE", option) - option);
    const std::string json = read_doc(DOCS_DIR "/json.md");
    const std::size_t json_row = json.find("| `format` |");
    ASSERT_NE(json_row, std::string::npos);
    // One table row is one line, so the row ends at the next newline.
    const std::string json_formats = json.substr(json_row, json.find('\n', json_row) - json_row);
    for (const sample_format_info& info : sample_formats) {
        SCOPED_TRACE(info.name);
        EXPECT_NE(man_formats.find(info.name), std::string::npos);
        // The backquotes on both sides make this a match of the whole name, not of a part of a
        // longer one.
        EXPECT_NE(json_formats.find(code(info.name)), std::string::npos);
    }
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

    // Little-endian floats: sample 0 is 1.0 and +infinity, sample 1 is a NaN and 0.0, and three
    // bytes of a third sample follow.
    const bytes floats{0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x7F, 0, 0, 0xC0, 0xFF, 0, 0, 0, 0, 1, 2, 3};
    // Pieces of 5 cut the 19 bytes into 5, 5, 5 and 4, so both samples straddle a cut.
    const decoded f = decode(sample_format::cf32_le, floats, 5);
    EXPECT_EQ(f.tally.not_finite, 2U);
    EXPECT_EQ(f.tally.first_not_finite, 0U);
    EXPECT_EQ(f.i, (std::vector<double>{0, 0}));  // values that are not numbers read as 0
    // 19 bytes less two samples of 8 leave 3, which stay in the decoder and are not handed out.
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
    // Two captures and one annotation. The two are summed in one check, so a failure doesn't say
    // which of them is off.
    ASSERT_EQ(m.captures.size() + m.annotations.count, 3U);
    // With 1001 samples the capture at 1000 still has one sample of its own, and the annotation
    // ends at 10 + 90 = 100.
    EXPECT_EQ(sigmf_outside(m, 1001).captures, 0U);
    EXPECT_EQ(sigmf_outside(m, 1001).annotations, 0U);
    // A segment from the data's end on, a recorder stopped early: ignored.
    EXPECT_EQ(sigmf_outside(m, 1000).captures, 1U);
    // One sample short of the annotation's end at 100 puts it outside, along with the second
    // capture; the first, at 0, is still inside.
    EXPECT_EQ(sigmf_outside(m, 99).captures, 1U);
    EXPECT_EQ(sigmf_outside(m, 99).annotations, 1U);

    const sigmf_metadata plain = read_sigmf_metadata(R"({"global": {"core:datatype": "cu8"}})");
    EXPECT_EQ(plain.problem, "");
    EXPECT_EQ(plain.format, sample_format::cu8);
    // A missing rate stays unset instead of turning into 0, so a caller can tell that the metadata
    // gave none.
    EXPECT_EQ(plain.sample_rate, std::nullopt);
}

// The fields recorders write, each read as SigMF defines it.
TEST(Sigmf, FieldsRecordersWrite)
{
    // Metadata text with the fields it must give. Values that the text leaves out are listed with
    // their defaults: offset and trailing bytes 0, metadata_only false.
    struct field_case {
        std::string text;
        std::uint64_t offset, trailing;
        std::string dataset;
        bool metadata_only;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> captures;  // start, header bytes
        std::vector<std::uint64_t> annotation_needs;  // samples from core:offset to each one's end
    };
    const std::string g = R"("core:datatype": "ci8")";
    // Capture starts are kept as written, while annotation ends are counted from core:offset: in
    // the second case the start 2497536 stays as it is, but 1000 + 5 with offset 1000 needs 5
    // samples. In the last case the core:offset of 7 lies in a nested object of another namespace,
    // so the offset stays 0.
    const std::vector<field_case> cases{
        {"{\"global\": {" + g + "}}", 0, 0, "", false, {}, {}},
        // Whole numbers written with a fraction of zero or an exponent.
        {"{\"global\": {" + g + R"(, "core:offset": 1e3}, "captures": [{"core:sample_start": 2.497536E+6}],
          "annotations": [{"core:sample_start": 1000.0, "core:sample_count": 5}]})",
         1000, 0, "", false, {{2497536, 0}}, {5}},
        {"{\"global\": {" + g + R"(, "core:trailing_bytes": 3, "core:dataset": "rec.bin"}})", 0, 3, "rec.bin", false, {}, {}},
        {"{\"global\": {" + g + R"(, "core:metadata_only": true}})", 0, 0, "", true, {}, {}},
        // Headers before each segment; the global object may come last.
        {R"({"captures": [{"core:sample_start": 0, "core:header_bytes": 16}, {"core:sample_start": 100, "core:header_bytes": 8}],
            "annotations": [], "global": {)" + g + "}}",
         0, 0, "", false, {{0, 16}, {100, 8}}, {}},
        // Other namespaces' fields and nested values are passed over.
        {"{\"global\": {" + g + R"(, "x:nested": {"core:offset": 7, "a": [1, {"b": null}]}},
           "captures": [{"core:sample_start": 4, "core:datetime": "2024-01-01T00:00:00Z", "x:list": [1, 2]}]})",
         0, 0, "", false, {{4, 0}}, {}},
    };
    for (const field_case& c : cases) {
        SCOPED_TRACE(c.text);
        const sigmf_metadata m = read_sigmf_metadata(c.text);
        // An ASSERT leaves the whole test, so the cases after a failing one are not run.
        ASSERT_EQ(m.problem, "");
        EXPECT_EQ(m.offset, c.offset);
        EXPECT_EQ(m.trailing_bytes, c.trailing);
        EXPECT_EQ(m.dataset, c.dataset);
        EXPECT_EQ(m.metadata_only, c.metadata_only);
        // Has to hold before the loop below indexes the captures.
        ASSERT_EQ(m.captures.size(), c.captures.size());
        for (std::size_t k = 0; k < c.captures.size(); ++k) {
            EXPECT_EQ(m.captures[k].sample_start, c.captures[k].first);
            EXPECT_EQ(m.captures[k].header_bytes, c.captures[k].second);
        }
        EXPECT_EQ(m.annotations.count, c.annotation_needs.size());
        EXPECT_EQ(m.annotations.needs, c.annotation_needs);
    }
}

// Each text breaks one rule, and the full message is compared, so a reworded message has to be
// changed here as well.
TEST(Sigmf, BadMetadataSaysWhy)
{
    const std::string g = R"("core:datatype": "cf32_le")";
    // Some cases look alike but test different rules. 1e12 channels is a whole number, so it is
    // refused for exceeding the limit and not for its form. tone10 is a format of the library, yet
    // it is no SigMF datatype. Captures may neither go backwards (9, then 3) nor share a start (0
    // and 0), and each of these has its own message. Captures and annotations are numbered from 0
    // in the messages.
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"global": {"core:datatype": "ci16_le",)", "not valid JSON"},
        {R"({"global": {"core:datatype": "ci16_le"}} x)", "not valid JSON"},
        {"[1, 2]", "no global object"},
        {R"({"global": [1]})", "no global object"},
        {R"({"global": {"core:sample_rate": 1}})", "global has no core:datatype"},
        {R"({"global": {"core:datatype": "rf16_le"}})", "core:datatype 'rf16_le' is not a SigMF datatype (c or r, then f32, f64, i32, i16, i8, u32, u16 or u8, then _le or _be past 8 bits: ci16_le, rf32_le, cu8)"},
        {R"({"global": {"core:datatype": "ci16"}})", "core:datatype 'ci16' is not a SigMF datatype (c or r, then f32, f64, i32, i16, i8, u32, u16 or u8, then _le or _be past 8 bits: ci16_le, rf32_le, cu8)"},
        {R"({"global": {"core:datatype": "tone10"}})", "core:datatype 'tone10' is not a SigMF datatype (c or r, then f32, f64, i32, i16, i8, u32, u16 or u8, then _le or _be past 8 bits: ci16_le, rf32_le, cu8)"},
        {R"({"global": {"core:datatype": "cf32_le", "core:sample_rate": -5}})",
         "core:sample_rate is not a positive number"},
        {R"({"global": {"core:datatype": "cf32_le", "core:num_channels": 0}})",
         "core:num_channels is not a whole number from 1 up"},
        {R"({"global": {"core:datatype": "cf32_le", "core:num_channels": 1.5}})",
         "core:num_channels is not a whole number from 1 up"},
        {R"({"global": {"core:datatype": "cf32_le", "core:num_channels": 1e12}})",
         "core:num_channels is 1,000,000,000,000, more than the 4,096 channels the checker measures"},
        {R"({"global": {"core:datatype": "cf32_le"}, "captures": [{"core:sample_start": -1}]})",
         "capture 0 core:sample_start is not a whole number from 0 up"},
        {R"({"global": {"core:datatype": "cf32_le"}, "captures": [{"core:sample_start": 0, "core:header_bytes": 16.5}]})",
         "capture 0 core:header_bytes is not a whole number from 0 up"},
        {R"({"global": {"core:datatype": "cf32_le"}, "annotations": [{"core:sample_count": 5}]})",
         "annotation 0 has no core:sample_start"},
        {"{\"global\": {" + g + R"(}, "annotations": [{"core:sample_start": 0}, 3]})", "annotation 1 is not an object"},
        {"{\"global\": {" + g + R"(}, "captures": {"core:sample_start": 0}})", "captures is not an array"},
        {"{\"global\": {" + g + R"(}, "captures": [{"core:sample_start": 9}, {"core:sample_start": 3}]})",
         "capture 1 starts before capture 0 (captures go in order of core:sample_start)"},
        {"{\"global\": {" + g + R"(}, "captures": [{"core:sample_start": 0}, {"core:sample_start": 0}]})",
         "capture 1 starts where capture 0 does (core:sample_start 0): the two overlap"},
        {"{\"global\": {" + g + R"(}, "captures": [{"core:sample_start": 0, "core:frequency": "915M"}]})",
         "capture 0 core:frequency is not a number"},
        {"{\"global\": {" + g + R"(}, "captures": [{"core:sample_start": 0, "core:datetime": "2024-05-01 12:00"}]})",
         "capture 0 core:datetime is not a time such as 2024-05-01T12:00:00.125Z (ISO 8601, UTC)"},
        {"{\"global\": {" + g + R"(}, "captures": [{"core:sample_start": 0, "core:global_index": -4}]})",
         "capture 0 core:global_index is not a whole number from 0 up"},
        {"{\"global\": {" + g + R"(, "core:offset": -1}})", "core:offset is not a whole number from 0 up"},
        {"{\"global\": {" + g + R"(, "core:trailing_bytes": 1e30}})", "core:trailing_bytes is not a whole number from 0 up"},
        {"{\"global\": {" + g + R"(, "core:metadata_only": 1}})", "core:metadata_only is not true or false"},
        {"{\"global\": {" + g + R"(, "core:dataset": 5}})", "core:dataset is not a string"},
    };
    for (const auto& [text, problem] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(read_sigmf_metadata(text).problem, problem);
    }
    // The data file sits beside the metadata: a name that leaves the folder is refused.
    for (const char* dataset : {"../rec.bin", "sub/rec.bin", "sub\\\\rec.bin", "..", ""}) {
        SCOPED_TRACE(dataset);
        // The name goes into the JSON text unescaped, so the case with four backslashes in the
        // source puts two in the JSON, which stand for one in the name itself.
        const sigmf_metadata m = read_sigmf_metadata("{\"global\": {" + g + ", \"core:dataset\": \"" + dataset + "\"}}");
        // Looks for the part of the message that the cases share, and prints the whole of it on
        // failure.
        EXPECT_NE(m.problem.find("is not a file name"), std::string::npos) << m.problem;
    }
}

// core:datetime as recorders write it, to the second or finer, in UTC or
// with an offset; anything else is no time.
TEST(Sigmf, CaptureTimes)
{
    const std::int64_t may_2024 = 1714564800;  // 2024-05-01T12:00:00Z
    // The offset is taken off the local time: 14:30:00.5 at +02:30 and 11:00:00 at -01:00 are both
    // noon UTC. The fraction is never negative, even before 1970: one microsecond past 23:59:59 on
    // the last day of 1969 is -1 second plus 0.000001. The leap day row checks the calendar's day
    // count.
    const std::vector<std::tuple<const char*, std::int64_t, double>> times{
        {"2024-05-01T12:00:00Z", may_2024, 0},
        {"2024-05-01T12:00:00.125Z", may_2024, 0.125},
        {"2024-05-01T14:30:00.5+02:30", may_2024, 0.5},
        {"2024-05-01T11:00:00-01:00", may_2024, 0},
        {"1970-01-01T00:00:00Z", 0, 0},
        {"2024-02-29T00:00:00Z", 1709164800, 0},
        {"1969-12-31T23:59:59.000001Z", -1, 1e-6},
    };
    for (const auto& [text, seconds, fraction] : times) {
        SCOPED_TRACE(text);
        const std::optional<sigmf_time> time = sigmf_time_of(text);
        // Stops the test before the empty optional would be dereferenced below.
        ASSERT_TRUE(time);
        EXPECT_EQ(time->seconds, seconds);
        EXPECT_NEAR(time->fraction, fraction, 1e-12);
    }
    // Among these are a time without a zone, a space for the T, month 13, a point without digits
    // after it, text after the Z, an offset hour of one digit and a year of two.
    for (const char* text : {"", "2024-05-01", "2024-05-01T12:00:00", "2024-05-01 12:00:00Z", "2024-13-01T12:00:00Z",
                             "2024-05-01T12:00:00.Z", "2024-05-01T12:00:00Zx", "2024-05-01T12:00:00+2:00",
                             "24-05-01T12:00:00Z"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(sigmf_time_of(text));
    }
}

// An annotation is outside when its end, start plus count, lies past the number of samples. Here
// the end is 150, so 150 samples hold it and 149 do not.
TEST(Sigmf, AnnotationsOutsideTheData)
{
    const sigmf_metadata m = read_sigmf_metadata(R"({"global": {"core:datatype": "ci8"},
        "annotations": [{"core:sample_start": 100, "core:sample_count": 50}]})");
    ASSERT_EQ(m.problem, "");
    EXPECT_EQ(sigmf_outside(m, 150).annotations, 0U);
    EXPECT_EQ(sigmf_outside(m, 149).annotations, 1U);
    // The second file of a split recording: its annotations count from core:offset.
    const sigmf_metadata split = read_sigmf_metadata(R"({"global": {"core:datatype": "ci8", "core:offset": 1000000},
        "annotations": [{"core:sample_start": 1000100, "core:sample_count": 50}, {"core:sample_start": 5}]})");
    ASSERT_EQ(split.problem, "");
    EXPECT_EQ(sigmf_outside(split, 150).annotations, 1U);  // the one before the file's start
    // The first annotation ends at 1000150 - 1000000 = 150 in this file, so one sample fewer puts
    // it outside as well.
    EXPECT_EQ(sigmf_outside(split, 149).annotations, 2U);
}

TEST(Sigmf, ManyAnnotationsAreRead)
{
    std::string text = R"({"global": {"core:datatype": "ci8"}, "annotations": [)";
    constexpr std::size_t count = 20000;
    for (std::size_t k = 0; k < count; ++k) {
        // The comma goes before each entry but the first, as JSON allows none after the last. The
        // std::string in the middle is what makes + join text, since two plain literals can't be
        // added.
        text += (k == 0 ? "" : ",") + std::string(R"({"core:sample_start": )") + std::to_string(k) +
                R"(, "core:sample_count": 1, "core:label": "a label of some length", "core:comment": "and a comment"})";
    }
    text += "]}";
    const sigmf_metadata m = read_sigmf_metadata(text);
    ASSERT_EQ(m.problem, "");
    ASSERT_EQ(m.annotations.count, count);
    EXPECT_EQ(m.annotations.needs.back(), count);  // the last starts at count - 1
    EXPECT_EQ(sigmf_outside(m, count).annotations, 0U);
    // The last annotation covers sample 19999 alone and so needs 20000 samples; with one fewer it
    // is the single one outside.
    EXPECT_EQ(sigmf_outside(m, count - 1).annotations, 1U);
}

// Whole numbers written with a fraction or an exponent are read exactly
// from their text, never rounded through a double; a rate follows --rate's
// rules (no subnormal, no value that underflowed to 0).
TEST(Sigmf, NumbersReadExactly)
{
    const std::string g = R"("core:datatype": "ci8")";
    // An empty optional marks a text that must be refused. The value counts, not the spelling:
    // 12.50e1 is 125, 100e-2 is 1, and 0 with a vast exponent is still 0. 1e-400 is refused as a
    // fraction, though a double would make it 0. The largest offset accepted is 2^64 - 1.
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> offsets{
        {"9007199254740993", 9007199254740993U},
        {"9007199254740993.0", 9007199254740993U},  // 2^53 + 1, which a double makes 2^53
        {"9.007199254740993e15", 9007199254740993U},
        {"18446744073709551615.000", 18446744073709551615U},
        {"1.8446744073709551615E+19", 18446744073709551615U},
        {"12.50e1", 125U},
        {"100e-2", 1U},
        {"0e999999999999", 0U},
        {"-0.0", 0U},
        {"18446744073709551616.0", std::nullopt},  // 2^64
        {"1.8446744073709551616e19", std::nullopt},
        {"9007199254740993.5", std::nullopt},
        {"1e-400", std::nullopt},
        {"-1.0", std::nullopt},
        {"1e20", std::nullopt},
    };
    for (const auto& [text, offset] : offsets) {
        SCOPED_TRACE(text);
        const sigmf_metadata m = read_sigmf_metadata("{\"global\": {" + g + ", \"core:offset\": " + text + "}}");
        if (offset) {
            EXPECT_EQ(m.problem, "");
            EXPECT_EQ(m.offset, *offset);
        } else {
            // Negative, fractional and too large offsets share this one message.
            EXPECT_EQ(m.problem, "core:offset is not a whole number from 0 up");
        }
    }
    // The smallest normal double is about 2.225e-308, so 2.2e-308 falls just below it and is
    // refused, while 1e-300 is tiny but normal.
    const std::vector<std::pair<std::string, std::optional<double>>> rates{
        {"2.5e6", 2.5e6}, {"1e-300", 1e-300}, {"48000", 48000.0},
        {"5e-324", std::nullopt},  // subnormal
        {"2.2e-308", std::nullopt},
        {"1e-400", std::nullopt},  // underflows to 0
        {"0.0", std::nullopt},     {"-0.0", std::nullopt},
    };
    for (const auto& [text, rate] : rates) {
        SCOPED_TRACE(text);
        const sigmf_metadata m = read_sigmf_metadata("{\"global\": {" + g + ", \"core:sample_rate\": " + text + "}}");
        EXPECT_EQ(m.problem, rate ? "" : "core:sample_rate is not a positive number");
        if (rate) {
            EXPECT_EQ(m.sample_rate, rate);
        }
    }
}

// Metadata that would take memory without bound is refused at a stated
// limit, each with its own line; up to the limits, and whitespace of any
// length, it is read.
TEST(Sigmf, BoundsOnNestingStringsAndNumbers)
{
    // Opens the root and global objects and stops at the value of a field in another namespace, so
    // whatever value is put there meets the reader's general limits and no rule of a SigMF field.
    const std::string head = R"({"global": {"core:datatype": "ci8", "x:v": )";
    const auto with = [&](const std::string& value) { return head + value + "}}"; };
    // Arrays inside each other, `depth` levels deep, with nothing in the innermost.
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const std::string quote = "\"";
    // Takes the text by value and returns it lengthened, so the starting text counts towards the
    // number's length.
    const auto digits = [](std::string text, std::size_t count, char digit) { return text.append(count, digit); };
    struct bound_case {
        std::string name, text, problem;
    };
    // Each ",null" is 5 bytes, so the loop adds up to 1,048,575 bytes for a limit of 1,048,576;
    // the opening "[null" then takes the run past it.
    std::string nulls = "[null";
    for (std::size_t k = 0; k < sigmf_plain_run_limit / 5; ++k) {
        nulls += ",null";
    }
    nulls += "]";
    // About as long as the run of nulls, but made of numbers, each of which ends the run, so the
    // limit isn't reached.
    std::string numbers = "[0";
    for (std::size_t k = 0; k < sigmf_plain_run_limit / 2; ++k) {
        numbers += ",0";
    }
    numbers += "]";
    // Cases come in pairs around a limit. "0." with 1,022 digits is 1,024 characters and is read,
    // while "1" with 1,024 zeros is one too many. The unclosed brackets show that depth is refused
    // before the missing ends are noticed. In the last case the backslash escapes the second
    // quote, so the long run of spaces belongs to the string and counts towards its length.
    const std::vector<bound_case> cases{
        // The root and global objects are two levels of the 128.
        {"deepest", with(nested(sigmf_depth_limit - 2)), ""},
        {"too deep", with(nested(sigmf_depth_limit - 1)), "nested deeper than 128 levels"},
        {"too deep, unclosed", std::string(50'000, '['), "nested deeper than 128 levels"},
        {"longest string", with(quote + std::string(sigmf_string_limit, 'a') + quote), ""},
        {"longest string, escapes", with(quote + std::string(sigmf_string_limit - 2, 'a') + "\\\"" + quote), ""},
        {"string too long", with(quote + std::string(sigmf_string_limit + 1, 'a') + quote),
         "a string longer than 1,048,576 bytes"},
        {"key too long", head + "1, " + quote + std::string(sigmf_string_limit + 1, 'k') + quote + ": 1}}",
         "a string longer than 1,048,576 bytes"},
        {"longest number", with(digits("0.", sigmf_number_limit - 2, '5')), ""},
        {"number too long", with(digits("1", sigmf_number_limit, '0')), "a number longer than 1,024 characters"},
        {"fraction too long", with(digits("0.", sigmf_number_limit, '5')), "a number longer than 1,024 characters"},
        {"nulls in a row", nulls,
         "more than 1,048,576 bytes of brackets, commas, true, false and null in a row without a string or number"},
        {"numbers in a row", with(numbers), ""},
        {"whitespace", std::string(3 * sigmf_plain_run_limit, ' ') + with("\n\t\r " + std::string(sigmf_plain_run_limit, '\n') + "1"), ""},
        // A syntax error before a limit is reached is the problem said.
        {"bad before the cut", with("[1, x" + std::string(sigmf_number_limit + 1, '1') + "]"), "not valid JSON"},
        {"a string in a string's place", with(quote + "a\\" + quote + std::string(sigmf_string_limit, ' ') + quote),
         "a string longer than 1,048,576 bytes"},
    };
    for (const bound_case& c : cases) {
        // Traces the short name, as several of the texts are over a megabyte long.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_sigmf_metadata(c.text).problem, c.problem);
    }
}

// Of the annotations only where each ends is kept, of those that end last:
// those outside the data are counted exactly up to that many, and past
// them the count is said to be unknown, never guessed.
TEST(Sigmf, AnnotationsKeptInBoundedMemory)
{
    // Given before the global object, they wait for its core:offset.
    const sigmf_metadata late = read_sigmf_metadata(R"({"annotations": [{"core:sample_start": 5},
        {"core:sample_start": 1010, "core:sample_count": 20}, {"core:sample_start": 1000}],
        "global": {"core:datatype": "ci8", "core:offset": 1000}})");
    ASSERT_EQ(late.problem, "");
    EXPECT_EQ(late.annotations.count, 3U);
    // The annotation at 5 starts before the offset of 1000. It has no end in this file to keep, so
    // it is counted apart and is outside at any length.
    EXPECT_EQ(late.annotations.before_offset, 1U);
    // The second annotation ends at 1010 + 20 - 1000 = 30, so 30 samples hold it and 29 don't; the
    // one before the offset is counted both times.
    EXPECT_EQ(sigmf_outside(late, 30).annotations, 1U);
    EXPECT_EQ(sigmf_outside(late, 29).annotations, 2U);
    EXPECT_EQ(sigmf_outside(late, 0).annotations, 2U);  // one at the start without a count fits even none

    // Within a bound of two kept: those before the global object are refused
    // past it; given after it, they are counted.
    sigmf_limits two;
    // A small limit lets three annotations overflow it, without the long text that the default
    // would take.
    two.annotations_kept = 2;
    const std::string three = R"("annotations": [{"core:sample_start": 1}, {"core:sample_start": 7}, {"core:sample_start": 3}])";
    EXPECT_EQ(read_sigmf_metadata("{" + three + R"(, "global": {"core:datatype": "ci8"}})", two).problem,
              "more than 2 annotations come before the global object (give it first)");
    const sigmf_metadata after = read_sigmf_metadata(R"({"global": {"core:datatype": "ci8"}, )" + three + "}", two);
    ASSERT_EQ(after.problem, "");
    // Sorted in a copy, so that the check doesn't depend on the order in which the ends are kept.
    std::vector<std::uint64_t> kept = after.annotations.needs;  // in no order
    std::sort(kept.begin(), kept.end());
    // Without a count an annotation at 7 needs 8 samples and one at 3 needs 4. The one at 1, which
    // ends first, is dropped.
    EXPECT_EQ(kept, (std::vector<std::uint64_t>{4, 8}));
    // With 4 samples the kept end of 4 fits, and the dropped one ended no later, so the single one
    // outside is exact.
    EXPECT_EQ(sigmf_outside(after, 4).annotations, 1U);
    // With 1 sample both kept ends are outside, so the dropped one may be too and the count can't
    // be known.
    EXPECT_TRUE(sigmf_outside(after, 1).uncounted);

    sigmf_metadata m;
    const std::uint64_t total = 3 * sigmf_annotations_kept + 7;
    for (std::uint64_t k = 0; k < total; ++k) {
        // The order visits each value once as long as `total` is no multiple of 7919, which is
        // prime; keep that in mind when changing either number.
        m.annotations.add((k * 7919) % total + 1);  // needs 1 to total, each once, in a shuffled order
    }
    m.annotations.add_done();
    EXPECT_EQ(m.annotations.needs.size(), sigmf_annotations_kept);
    // Capacity is checked besides size because it is the memory really held: a buffer doubled to
    // twice the kept count would pass the size check but fail this one.
    EXPECT_LE(m.annotations.needs.capacity(), sigmf_annotations_kept + sigmf_annotations_kept / 4 + 64);
    EXPECT_EQ(m.annotations.dropped, total - sigmf_annotations_kept);
    // The ends run from 1 to `total`, so `total - samples` of them lie past the data. The last
    // length is the edge: all the kept ends are outside, none of the dropped ones is, and the
    // count is still exact.
    for (const std::uint64_t samples : {total, total - 1, total - 1000, total - sigmf_annotations_kept}) {
        SCOPED_TRACE(samples);
        EXPECT_FALSE(sigmf_outside(m, samples).uncounted);
        EXPECT_EQ(sigmf_outside(m, samples).annotations, total - samples);
    }
    // One sample fewer puts the largest dropped end outside too, which the kept ends can't show.
    EXPECT_TRUE(sigmf_outside(m, total - sigmf_annotations_kept - 1).uncounted);
}

// The headers before each segment and the trailing bytes are left out, the
// data fed in pieces of any size, its length known or not.
TEST(Sigmf, SamplesOfTheDataFile)
{
    const sigmf_metadata m = read_sigmf_metadata(R"({"global": {"core:datatype": "ci16_le", "core:trailing_bytes": 7},
        "captures": [{"core:sample_start": 0, "core:header_bytes": 16}, {"core:sample_start": 3, "core:header_bytes": 5},
                     {"core:sample_start": 5}, {"core:sample_start": 9, "core:header_bytes": 2}]})");
    ASSERT_EQ(m.problem, "");
    // 16 header, samples 0-2, 5 header, samples 3-8, 2 header, sample 9, 7 trailing.
    bytes file, samples;
    // Writes to the file and, for sample bytes, to the expected output as well. Sample bytes are
    // numbered from 0, so a lost, repeated or swapped byte shows. There are 40 of them, 0 to 39,
    // so none can be mistaken for the 0xEE of headers and trailing bytes.
    const auto put = [&](std::size_t count, bool sample) {
        for (std::size_t k = 0; k < count; ++k) {
            const auto value = static_cast<std::uint8_t>(sample ? samples.size() : 0xEE);
            file.push_back(value);
            if (sample) {
                samples.push_back(value);
            }
        }
    };
    put(16, false);
    put(3 * 4, true);
    put(5, false);
    // Samples 3 to 8 run on without a gap, since the capture that starts at 5 has no header bytes.
    put(6 * 4, true);
    put(2, false);
    put(4, true);
    put(7, false);
    for (const bool known : {true, false}) {
        // A piece of 17 ends one byte after the first header, within a sample; pieces of 1 and 3
        // also split headers and the trailing bytes.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{17}, file.size()}) {
            SCOPED_TRACE(std::to_string(piece) + (known ? " known length" : " unknown length"));
            // A new filter for each run, as it keeps its place in the file between feeds. Without
            // a length it can't tell which bytes are the last 7 until the data stops, so it has to
            // hold back as many as might be trailing.
            sigmf_samples filter(m, known ? std::optional<std::uint64_t>(file.size()) : std::nullopt);
            bytes out;
            for (std::size_t at = 0; at < file.size(); at += piece) {
                filter.feed(file.data() + at, std::min(piece, file.size() - at),
                            [&](const std::uint8_t* data, std::size_t size) { out.insert(out.end(), data, data + size); });
            }
            // Held-back bytes must not be missing either: all 40 sample bytes come out, with no
            // closing call after the last feed.
            EXPECT_EQ(out, samples);
        }
    }
}

TEST(Sigmf, EitherNameGivesTheRecording)
{
    for (const char* name : {"dir/rec.sigmf-meta", "dir/rec.sigmf-data"}) {
        // Either suffix is swapped for the other and the folder is kept, so both names give the
        // same pair.
        const auto names = sigmf_recording(name);
        ASSERT_TRUE(names);
        EXPECT_EQ(names->meta, "dir/rec.sigmf-meta");
        EXPECT_EQ(names->data, "dir/rec.sigmf-data");
    }
    EXPECT_FALSE(sigmf_recording("rec.bin"));
    // A bare suffix has no recording name before it and is refused, like a name with some other
    // ending.
    EXPECT_FALSE(sigmf_recording(".sigmf-meta"));
}

}  // namespace

}  // namespace qmt3642
