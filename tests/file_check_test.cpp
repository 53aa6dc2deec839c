// The checker's analysis on the generators' own output with known damage:
// each case states the verdict, the counts and the offsets it expects.
#include "check/analyses.h"
#include "check/file_check.h"
#include "check/report/report.h"
#include "run/run.h"
#include "tests/support/synthetic_capture.h"
#include "tests/support/test_streams.h"
#include "tone/iq_tone.h"
#include "prbs11/prbs11.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace qmt3642 {

namespace {

using bytes = std::vector<std::uint8_t>;
using bits = std::vector<std::uint8_t>;

// Built once and shared by the tests; it is const, so no test can change what another one sees. It
// also feeds `tone_groups`, so the expected tone bytes and the analysis start from the same
// context.
const tone_context tone = make_tone_context(iq_tone_pi());

// Appends one byte block over and over until the file has its full length: 1,048,064 bytes at a
// period of 2,047 is 512 copies. The map alone decides between the straight and the pair-swapped
// file.
bytes prbs11_file(const prbs11_bit_map& map)
{
    const prbs11_block block = prbs11_byte_block(prbs11_build_sequence(), map);
    bytes file;
    // The division gives a whole number of copies, so the pattern is also unbroken where one file
    // follows another. `StoppedAndLoopedStreamsAreCaptures` relies on that at the seam.
    for (std::size_t copy = 0; copy < prbs11_file_length / prbs11_period; ++copy) {
        file.insert(file.end(), block.begin(), block.end());
    }
    return file;
}

// The first `count` groups of the tone file, five bytes each. They begin at group 0, so a plain
// check takes them for the tone file cut short; `tone_window` is there for starts anywhere else.
bytes tone_groups(std::size_t count)
{
    return tone_file_start(tone, count);
}

// `count` groups of the tone from group `first` on (past the last group, from
// group 0 again), without their first `skip` bits; a last partial byte is
// dropped.
bytes tone_window(std::size_t first, std::size_t count, unsigned skip)
{
    // One group more than asked for, because the shift below reads the byte after the current one.
    // With `skip` 0 the last output byte would otherwise read past the end of the buffer.
    bytes groups((count + 1) * iq_group_size);
    for (std::size_t n = 0; n <= count; ++n) {
        // The modulo carries a window over the end of the tone: group 49,999,000 with 40,000
        // groups takes the last 1,000 groups and goes on from group 0.
        const iq_group group = iq_tone_group((first + n) % iq_tone_group_count, iq_tone_pi());
        std::copy(group.begin(), group.end(), groups.begin() + static_cast<std::ptrdiff_t>(n * iq_group_size));
    }
    // `skip` must not exceed `count * 40`, or the unsigned difference wraps. Example: 40,000
    // groups without 17 bits are 1,599,983 bits, so 199,997 bytes come out and 7 bits are dropped.
    bytes out(static_cast<std::size_t>((count * 40 - skip) / 8));
    for (std::size_t k = 0; k < out.size(); ++k) {
        const std::size_t bit = skip + 8 * k;
        // Joins the tail of one byte to the head of the next. With `skip` 17 the first output byte
        // takes the low 7 bits of byte 2 and the top bit of byte 3. At a whole-byte offset the
        // right part is shifted by 8 and adds nothing, and the cast drops the bits pushed out at
        // the top.
        out[k] = static_cast<std::uint8_t>(groups[bit / 8] << bit % 8 | groups[bit / 8 + 1] >> (8 - bit % 8));
    }
    return out;
}

// The pattern's bits from `start` on, `count` of them (straight order).
bits pattern_bits(std::size_t start, std::size_t count)
{
    const prbs11_table sequence = prbs11_build_sequence();
    bits out(count);
    for (std::size_t n = 0; n < count; ++n) {
        // `start` may be any place in the period, as the modulo wraps it: from 2046 the first bit
        // is the last of the sequence and the second is bit 0 again. Each element holds one bit,
        // so a case can flip, erase or insert single bits before packing.
        out[n] = sequence[(start + n) % prbs11_period];
    }
    return out;
}

// Packs bits eight to a byte, first bit most significant, in either bit
// order, optionally inverted.
bytes pack(const bits& stream, bool pairswap = false, bool inverted = false)
{
    bytes out;
    // Only whole groups of eight are packed, so up to 7 bits at the end are lost. The cases around
    // the lock length depend on it: 139 + 992 bits become 141 bytes, or 1,128 bits, which leaves
    // 989 to compare after the lock.
    for (std::size_t n = 0; n + 8 <= stream.size(); n += 8) {
        unsigned byte = 0;
        for (std::size_t k = 0; k < 8; ++k) {
            byte = byte << 1 | (stream[n + k] ^ (inverted ? 1U : 0U));
        }
        if (pairswap) {
            // Exchanges the two bits of each pair, so 0x80 becomes 0x40 and 0x40 becomes 0x80.
            // Inversion is applied to each bit before this step, and as it hits all eight alike
            // the order of the two makes no difference.
            byte = (byte & 0xAAU) >> 1 | (byte & 0x55U) << 1;
        }
        out.push_back(static_cast<std::uint8_t>(byte));
    }
    return out;
}

// Noise that is the same in each run. Cases depend on the actual bytes: 37 of them must not hold a
// lock, and 1,000 and 100,000 of them must not be recognised. A change to the constant has to be
// tried against those cases.
bytes random_bytes(std::size_t count)
{
    return seeded_bytes(count, 7);
}

// What a case demands of the result. The table fills it by position, so the order of the fields is
// part of each row: capture rows write six `{}` to step over the test-file fields. An unset
// optional means the value is not checked, not that it must be absent. New fields belong at the
// end.
struct expected {
    check_verdict verdict;
    // The exit status: in the table 0 goes with an exact file or a clean capture, 1 with damage
    // found, and 2 with input that could not be judged.
    int status;
    // A test file:
    std::optional<test_file_kind> kind = {};
    // Only bytes present in both the input and the true file count as differing. Cut-off or added
    // bytes leave these at 0 while the verdict is still `damaged_file`.
    std::optional<std::uint64_t> differing_bytes = {}, differing_bits = {}, first_difference = {};
    // The group fields are filled in for the tone file only, where one group is five bytes.
    std::optional<std::uint64_t> differing_groups = {}, first_wrong_group = {};
    // A capture:
    std::optional<prbs_layout> layout = {};
    std::optional<bool> inverted = {};
    // Positions count bits from the start of the input, not from the lock. With 37 bytes of noise
    // in front, `lock_bit` is 296.
    std::optional<std::uint64_t> errors = {}, first_error = {}, relocks = {}, lock_bit = {};
    // The place in the pattern's period of the bit at `lock_bit`, which for a capture that locks
    // at once is the `start` given to `pattern_bits`.
    std::optional<std::uint64_t> pattern_bit = {};
};

// `make` is a function so that the input is built when the case runs and not while the table is
// initialised; no two cases then hold their data at the same time.
struct check_case {
    const char* name;
    std::function<bytes()> make;
    expected want;
};

// Built on first use and returned by reference. Cases that damage it must copy it first, as `bytes
// file = straight_file()` does. Since each call gives the same object, `begin()` from one call and
// `end()` from another form a valid range, which the loop test uses.
const bytes& straight_file()
{
    static const bytes file = prbs11_file(prbs11_straight_map);
    return file;
}

// One row per kind of input: whole and damaged test files, then PRBS captures, tone captures, and
// inputs too short or without a pattern. The lock takes 139 bits and the rows on either side of a
// threshold are sized for it: 139 + 1,000 + 5 bits fill exactly 143 bytes and leave 1,005 to
// compare, while without the 5 packing would leave only 997.
const check_case cases[] = {
    {"straight file", [] { return straight_file(); },
     {check_verdict::exact_file, 0, test_file_kind::prbs11_straight, 0, 0}},
    {"pair-swapped file", [] { return prbs11_file(prbs11_pairswap_map); },
     {check_verdict::exact_file, 0, test_file_kind::prbs11_pairswap, 0, 0}},
    {"bits flipped at known offsets",
     [] {
         // A copy, as the shared file must stay exact for the other cases. The masks are chosen to
         // tell bytes from bits: 0x08 flips one bit and 0x81 two, so 2 bytes and 3 bits differ,
         // the first at byte 1,000.
         bytes file = straight_file();
         file[1000] ^= 0x08;
         file[500'000] ^= 0x81;
         return file;
     },
     {check_verdict::damaged_file, 1, test_file_kind::prbs11_straight, 2, 3, 1000}},
    {"bytes cut off the end",
     [] {
         bytes file = straight_file();
         // What is left agrees with the file byte for byte, so the counts stay 0 and only the
         // length makes it damaged.
         file.resize(file.size() - 100);
         return file;
     },
     {check_verdict::damaged_file, 1, test_file_kind::prbs11_straight, 0, 0}},
    {"bytes added at the end",
     [] {
         bytes file = straight_file();
         file.insert(file.end(), 7, 0x00);
         return file;
     },
     {check_verdict::damaged_file, 1, test_file_kind::prbs11_straight, 0, 0}},
    {"tone file cut short", [] { return tone_groups(20'000); },
     {check_verdict::damaged_file, 1, test_file_kind::iq_tone, 0, 0}},
    {"tone file stops mid-group",
     [] {
         bytes file = tone_groups(1'001);
         // Leaves 5,003 bytes, which is 1,000 whole groups and 3 bytes of the next. The part group
         // still has to be compared and must not be taken for a wrong one.
         file.resize(1'000 * iq_group_size + 3);
         return file;
     },
     {check_verdict::damaged_file, 1, test_file_kind::iq_tone, 0, 0}},
    {"tone group damaged",
     [] {
         bytes file = tone_groups(20'000);
         file[7575 * iq_group_size + 2] ^= 0x10;  // bit 4 of byte 2: Q bit 0, the level's bit 9
         // The last bit of another group, in its second half. It brings the count to two wrong
         // groups, while the first wrong group must stay 7,575.
         file[9000 * iq_group_size + 4] ^= 0x01;
         return file;
     },
     {check_verdict::damaged_file, 1, test_file_kind::iq_tone, 2, 2, 7575 * iq_group_size + 2, 2, 7575}},
    {"capture from an odd bit", [] { return pack(pattern_bits(3, 8 * 4096)); },
     {check_verdict::prbs_capture, 0, {}, {}, {}, {}, {}, {}, prbs_layout::straight, false, 0, {}, 0, 0, 3}},
    {"pair-swapped capture", [] { return pack(pattern_bits(100, 8 * 4096), true); },
     {check_verdict::prbs_capture, 0, {}, {}, {}, {}, {}, {}, prbs_layout::pairswap, false, 0, {}, 0, 0, 100}},
    {"inverted capture", [] { return pack(pattern_bits(2046, 8 * 4096), false, true); },
     {check_verdict::prbs_capture, 0, {}, {}, {}, {}, {}, {}, prbs_layout::straight, true, 0, {}, 0, 0, 2046}},
    {"inverted pair-swapped capture", [] { return pack(pattern_bits(9, 8 * 4096), true, true); },
     {check_verdict::prbs_capture, 0, {}, {}, {}, {}, {}, {}, prbs_layout::pairswap, true, 0, {}, 0, 0, 9}},
    {"capture after noise",
     [] {
         // The noise is whole bytes, so the pattern starts at stream bit 296 with its own bit 0.
         // The row expects exactly these two numbers, so the lock must be placed at the first
         // pattern bit and not later.
         bytes capture = random_bytes(37);
         const bytes pattern = pack(pattern_bits(0, 8 * 4096));
         capture.insert(capture.end(), pattern.begin(), pattern.end());
         return capture;
     },
     {check_verdict::prbs_capture, 0, {}, {}, {}, {}, {}, {}, prbs_layout::straight, false, 0, {}, 0, 37 * 8, 0}},
    {"capture with three bit errors",
     [] {
         bits stream = pattern_bits(5, 8 * 4096);
         // Errors far enough apart to be counted one by one without losing the lock: 3 errors, the
         // first at stream bit 1,000, and no re-lock.
         for (const std::size_t bit : {std::size_t{1000}, std::size_t{5003}, std::size_t{20'000}}) {
             stream[bit] ^= 1;
         }
         return pack(stream);
     },
     {check_verdict::prbs_capture, 1, {}, {}, {}, {}, {}, {}, prbs_layout::straight, false, 3, 1000, 0}},
    {"capture whose second half is inverted (a polarity turn)",
     [] {
         bits stream = pattern_bits(5, 8 * 4096);
         // From bit 16,000 on each bit is wrong against the first polarity. The row expects 0
         // errors and 0 relocks but status 1: a turn is kept apart from both counts, yet the
         // capture does not pass.
         for (std::size_t bit = 16'000; bit < stream.size(); ++bit) {
             stream[bit] ^= 1;
         }
         return pack(stream);
     },
     {check_verdict::prbs_capture, 1, {}, {}, {}, {}, {}, {}, prbs_layout::straight, false, 0, {}, 0}},
    {"capture with a lost bit",
     [] {
         bits stream = pattern_bits(5, 8 * 4096);
         // From here on the stream runs one bit ahead of the pattern. That has to end in one
         // re-lock and not in a long run of errors.
         stream.erase(stream.begin() + 20'000);
         // Brings the stream back to 32,768 bits, as packing would otherwise drop its last 7 good
         // bits. The filler stands where pattern bit 21 belongs (5 + 32,768 modulo 2,047), and the
         // expected 0 errors leaves no room for a filler that counts as one. Check this when
         // changing the start or the length.
         stream.push_back(0);
         return pack(stream);
     },
     {check_verdict::prbs_capture, 1, {}, {}, {}, {}, {}, {}, prbs_layout::straight, false, 0, {}, 1}},
    {"capture with an added bit and an error",
     [] {
         bits stream = pattern_bits(5, 8 * 4096);
         // Inserting comes before the flip below, so that 30,000 is the error's place in the
         // stream as received. The other way round the error would end up at bit 30,001. The
         // stream is now 32,769 bits long and packing drops the last.
         stream.insert(stream.begin() + 12'345, 1);
         stream[30'000] ^= 1;
         return pack(stream);
     },
     {check_verdict::prbs_capture, 1, {}, {}, {}, {}, {}, {}, prbs_layout::straight, false, 1, 30'000, 1}},
    {"capture with a burst of 24 wrong bits",
     [] {
         bits stream = pattern_bits(5, 8 * 4096);
         // 24 wrong bits in a row must be counted in full with the lock held: 24 errors and no
         // re-lock. A longer stretch, as in the polarity case, is treated differently.
         for (std::size_t bit = 10'000; bit < 10'024; ++bit) {
             stream[bit] ^= 1;
         }
         return pack(stream);
     },
     {check_verdict::prbs_capture, 1, {}, {}, {}, {}, {}, {}, prbs_layout::straight, false, 24, 10'000, 0}},
    {"capture that turns into idle bytes",
     [] {
         bytes capture = pack(pattern_bits(1, 8 * 1000));
         // 8,000 pattern bits, then 800 ones. The row leaves the errors unchecked and asks only
         // that the idle bytes cause no re-lock and that the status is 1.
         capture.insert(capture.end(), 100, 0xFF);
         return capture;
     },
     {check_verdict::prbs_capture, 1, {}, {}, {}, {}, {}, {}, prbs_layout::straight, false, {}, {}, 0}},
    // Found where it starts, after a stretch that is exactly the tone file.
    {"tone file, then PRBS11",
     [] {
         bytes stream = tone_groups(1000);
         // The tone part is 5,000 bytes, so the PRBS starts at bit 40,000 with pattern bit 7. The
         // verdict must be the PRBS capture, although the stream begins like the tone file.
         const bytes prbs = pack(pattern_bits(7, 8 * 40'000));
         stream.insert(stream.end(), prbs.begin(), prbs.end());
         return stream;
     },
     {check_verdict::prbs_capture, 0, {}, {}, {}, {}, {}, {}, prbs_layout::straight, false, 0, {}, 0, 8 * 5000, 7}},
    {"tone capture from an odd bit", [] { return tone_window(123'456, 40'000, 17); }, {check_verdict::tone_capture, 0}},
    {"tone capture with a flipped bit",
     [] {
         // The window crosses the end of the tone: 1,000 groups remain before group 0 follows. The
         // alignment has to survive that wrap, so that only the flipped bit counts against the
         // capture.
         bytes capture = tone_window(49'999'000, 40'000, 3);
         capture[1'000] ^= 0x10;
         return capture;
     },
     {check_verdict::tone_capture, 1}},
    {"tone capture with I and Q exchanged",
     [] {
         bytes capture = tone_groups(20'000);
         for (std::size_t n = 0; n < capture.size(); n += iq_group_size) {
             const std::uint64_t bits40 = std::uint64_t{capture[n]} << 32 | std::uint64_t{capture[n + 1]} << 24 |
                                          std::uint64_t{capture[n + 2]} << 16 | std::uint64_t{capture[n + 3]} << 8 |
                                          capture[n + 4];
             const iq_group swapped = pack_iq_group(static_cast<std::uint16_t>(bits40 >> 20 & 0x3FF),
                                                    static_cast<std::uint16_t>(bits40 >> 30 & 0x3FF));
             std::copy(swapped.begin(), swapped.end(), capture.begin() + static_cast<std::ptrdiff_t>(n));
         }
         return capture;
     },
     {check_verdict::tone_capture, 1}},
    {"tone capture too short to judge", [] { return tone_window(5'000, 300, 3); }, {check_verdict::too_short, 2}},
    {"random bytes", [] { return random_bytes(100'000); }, {check_verdict::not_recognised, 2}},
    {"all zero bytes", [] { return bytes(5000, 0x00); }, {check_verdict::not_recognised, 2}},
    {"all one bytes", [] { return bytes(5000, 0xFF); }, {check_verdict::not_recognised, 2}},
    {"too short to lock", [] { return pack(pattern_bits(3, 56)); }, {check_verdict::not_recognised, 2}},
    {"too short to lock, from a whole pattern's bits on", [] { return pack(pattern_bits(3, 11 + 128)); },
     {check_verdict::not_recognised, 2}},
    // A lock is no evidence: bits must be compared before a capture passes.
    // The lock takes 11 + 128 bits.
    {"locked, too few compared", [] { return pack(pattern_bits(3, 139 + 992)); },
     {check_verdict::too_short, 2, {}, {}, {}, {}, {}, {}, prbs_layout::straight, false, 0, {}, 0, 0, 3}},
    {"locked, just enough compared", [] { return pack(pattern_bits(3, 139 + 1000 + 5)); },
     {check_verdict::prbs_capture, 0, {}, {}, {}, {}, {}, {}, prbs_layout::straight, false, 0, {}, 0, 0, 3}},
    {"empty", [] { return bytes{}; }, {check_verdict::empty, 2}},
};

// For results that are plain values. `T` is deduced from both arguments and must come out the
// same, so the type in `expected` has to match the result's field exactly. For the same reason an
// optional result cannot land here and goes to the overload below.
template <class T>
void expect_field(const std::optional<T>& want, const T& got, const char* what)
{
    if (want) {
        EXPECT_EQ(got, *want) << what;
    }
}

// For results that may be absent. A wanted value compared with an empty result fails, as an empty
// optional equals no value.
template <class T>
void expect_field(const std::optional<T>& want, const std::optional<T>& got, const char* what)
{
    if (want) {
        EXPECT_EQ(got, want) << what;
    }
}

// An optional value is in the JSON object exactly when it is set.
template <class T>
void expect_optional(const nlohmann::json& object, const char* key, const std::optional<T>& value)
{
    // This must end the helper on a mismatch: the object is const, and reading a missing key from
    // it with `[]` is not defined. It leaves only this helper; the caller goes on with its next
    // key.
    ASSERT_EQ(object.contains(key), value.has_value()) << key;
    if (value) {
        EXPECT_EQ(object[key].get<T>(), *value) << key;
    }
}

// The JSON report, read back with a JSON parser, says what the result holds.
void expect_json_agrees(const check_result& result)
{
    const std::string line = json_report("f.bin", result);
    // The whole report has to fit on one line, with no line break even at its end.
    ASSERT_EQ(line.find('\n'), std::string::npos);
    // `parse` throws on malformed JSON, and the test framework reports that as a failure of the
    // running test.
    const nlohmann::json object = nlohmann::json::parse(line);
    EXPECT_EQ(object["file"], "f.bin");
    EXPECT_EQ(object["status"].get<int>(), exit_status(result));
    EXPECT_EQ(object["length_bytes"].get<std::uint64_t>(), result.length);
    // Keys for a part of the result are there only when that part was made, so a reader can tell
    // from the keys what kind of input was found.
    EXPECT_EQ(object.contains("test_file"), result.file.has_value());
    EXPECT_EQ(object.contains("pattern"), result.prbs.has_value() || result.tone.has_value());
    if (result.file) {
        const file_difference& d = *result.file;
        // A file that is only cut short has no differing bytes but must still be called damaged,
        // so the verdict follows `exact()` and not the counts.
        EXPECT_EQ(object["verdict"], d.exact() ? "exact_file" : "damaged_file");
        EXPECT_EQ(object["test_file"], program_name(d.kind));
        EXPECT_EQ(object["exact"].get<bool>(), d.exact());
        EXPECT_EQ(object["differing_bytes"].get<std::uint64_t>(), d.differing_bytes);
        EXPECT_EQ(object["differing_bits"].get<std::uint64_t>(), d.differing_bits);
        expect_optional(object, "first_difference_byte", d.first_difference);
        expect_optional(object, "first_wrong_group", d.first_wrong_group);
        // The levels mean something only when a wrong group was found. One expected and one found
        // level are sampled here; `q1` is the Q level of the group's first half.
        if (d.first_wrong_group) {
            EXPECT_EQ(object["expected_i_level"].get<int>(), d.expected_i);
            EXPECT_EQ(object["found_q_level"].get<int>(), d.found.q1);
        }
    }
    if (result.prbs) {
        const prbs_capture_result& c = *result.prbs;
        // A PRBS result can come with the `too_short` verdict: the lock was found but too few bits
        // followed. The pattern, the layout and the counts are reported all the same.
        EXPECT_EQ(object["verdict"], result.verdict == check_verdict::too_short ? "too_short" : "prbs_capture");
        EXPECT_EQ(object["pattern"], prbs_patterns[c.pattern].name);
        EXPECT_EQ(object["time_reversed"].get<bool>(), c.reversed);
        EXPECT_EQ(object["layout"], prbs_layout_id(c.layout));
        EXPECT_EQ(object["inverted"].get<bool>(), c.inverted);
        EXPECT_EQ(object["lock_bit"].get<std::uint64_t>(), c.lock_bit);
        EXPECT_EQ(object["pattern_bit"].get<std::uint64_t>(), c.pattern_bit);
        EXPECT_EQ(object["bits_compared"].get<std::uint64_t>(), c.bits_compared);
        EXPECT_EQ(object["errors"].get<std::uint64_t>(), c.errors);
        EXPECT_EQ(object["relocks"].get<std::uint64_t>(), c.relocks);
        expect_optional(object, "first_error_bit", c.first_error_bit);
        expect_optional(object, "first_error_byte", c.first_error_byte);
        expect_optional(object, "first_relock_bit", c.first_relock_bit);
        EXPECT_EQ(object["bursts"].get<std::uint64_t>(), c.bursts);
        EXPECT_EQ(object["lost_bits"].get<std::uint64_t>(), c.lost_bits);
        EXPECT_EQ(object["polarity_turns"].get<std::uint64_t>(), c.polarity_turns);
        expect_optional(object, "first_polarity_turn_bit", c.first_polarity_turn_bit);
        expect_optional(object, "first_polarity_turn_byte", c.first_polarity_turn_byte);
        // With nothing compared there is no ratio to expect, and computing one here would divide
        // zero by zero.
        if (c.bits_compared != 0) {
            EXPECT_DOUBLE_EQ(object["bit_error_ratio"].get<double>(),
                             static_cast<double>(c.errors) / static_cast<double>(c.bits_compared));
        }
    }
    if (result.tone) {
        const tone_capture_result& t = *result.tone;
        EXPECT_EQ(object["verdict"], result.verdict == check_verdict::too_short ? "too_short" : "tone_capture");
        EXPECT_EQ(object["pattern"], "tone");
        EXPECT_EQ(object["start_group"].get<std::uint32_t>(), t.start_group);
        EXPECT_EQ(object["start_offset_bits"].get<std::uint32_t>(), t.start_bit);
        EXPECT_EQ(object["turning_the_other_way"].get<bool>(), t.wiring.reversed);
        EXPECT_EQ(object["inverted"].get<bool>(), t.wiring.inverted);
        // The second start group is given only for a tone that turns the other way; in the usual
        // direction the key must be missing altogether.
        EXPECT_EQ(object.contains("q_negated_start_group"), t.wiring.reversed);
        EXPECT_EQ(object["fitting_starts"].get<std::uint64_t>(), t.fits);
        // A tone too short to judge was placed but not compared. Its report gives the start and
        // the number of fits, and leaves the comparison's counts out where a 0 could be read as a
        // clean result.
        EXPECT_EQ(object.contains("groups_compared"), result.verdict == check_verdict::tone_capture);
        if (result.verdict == check_verdict::tone_capture) {
            EXPECT_EQ(object["groups_compared"].get<std::uint64_t>(), t.groups_compared);
            EXPECT_EQ(object["errors"].get<std::uint64_t>(), t.bit_errors);
            EXPECT_EQ(object["wrong_groups"].get<std::uint64_t>(), t.wrong_groups);
            EXPECT_EQ(object["realignments"].get<std::uint64_t>(), t.realignments);
            expect_optional(object, "first_realignment_bit", t.first_realignment_bit);
            EXPECT_EQ(object.contains("first_wrong_group"), t.first_wrong.has_value());
            if (t.first_wrong) {
                EXPECT_EQ(object["first_wrong_group"].get<std::uint64_t>(), t.first_wrong->group);
                EXPECT_EQ(object["first_wrong_bit"].get<std::uint64_t>(), t.first_wrong->bit);
                EXPECT_EQ(object["expected_i_level"].get<int>(), t.first_wrong->expected_i);
                EXPECT_EQ(object["found_q_level"].get<int>(), t.first_wrong->found.q1);
            }
        }
    }
}

// Runs each row through the check and compares what the row sets. The JSON report is checked for
// each of them too, so a new row also covers the report's keys for its kind of input.
TEST(FileCheck, VerdictsOnKnownDamage)
{
    for (const check_case& c : cases) {
        SCOPED_TRACE(c.name);
        const bytes input = c.make();
        memory_source source(input);
        const check_result result = check_stream(source, tone);
        const expected& want = c.want;
        // A wrong verdict ends the whole test here, so the rows after it are not run. The fields
        // below would say little once the input was taken for something else.
        ASSERT_EQ(result.verdict, want.verdict);
        EXPECT_EQ(exit_status(result), want.status);
        if (result.file) {
            const file_difference& d = *result.file;
            // The length is that of the input, also when the file is cut short or has bytes added,
            // and not that of the true file.
            EXPECT_EQ(d.length, input.size());
            expect_field(want.kind, d.kind, "kind");
            expect_field(want.differing_bytes, d.differing_bytes, "differing bytes");
            expect_field(want.differing_bits, d.differing_bits, "differing bits");
            if (want.first_difference) {
                EXPECT_EQ(d.first_difference, want.first_difference) << "first difference";
            }
            expect_field(want.differing_groups, d.differing_groups, "differing groups");
            if (want.first_wrong_group) {
                EXPECT_EQ(d.first_wrong_group, want.first_wrong_group) << "first wrong group";
            }
        }
        expect_json_agrees(result);
        // Entered for `too_short` captures as well, which is how the row with too few bits still
        // checks its layout and its lock.
        if (result.prbs) {
            const prbs_capture_result& r = *result.prbs;
            // A `std::string` on one side makes this a comparison of the characters, not of two
            // pointers.
            EXPECT_EQ(prbs_patterns[r.pattern].name, std::string("PRBS11"));
            expect_field(want.layout, r.layout, "layout");
            expect_field(want.inverted, r.inverted, "inverted");
            expect_field(want.errors, r.errors, "errors");
            expect_field(want.first_error, r.first_error_bit, "first error");
            expect_field(want.relocks, r.relocks, "relocks");
            expect_field(want.lock_bit, r.lock_bit, "lock bit");
            expect_field(want.pattern_bit, r.pattern_bit, "pattern bit");
        }
    }
}

// The report names the first wrong tone group with its levels, expected and
// found: bit 4 of byte 2 is bit 0 of the Q code, so bit 9 of the Q level.
TEST(FileCheck, ToneReportGivesTheWrongLevels)
{
    bytes file = tone_groups(20'000);
    // Byte 37,877. The flip clears bit 9 of the Q level, worth 512, so 1,022 becomes 510 in the
    // first half. The second half keeps 1,022, and the report has to show both halves because they
    // disagree.
    file[7575 * iq_group_size + 2] ^= 0x10;
    memory_source source(file);
    const auto lines = report_lines("t.bin", check_stream(source, tone));
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[0], "t.bin: iq_tone_gen file, not exact: truncated by 249,900,000 bytes (100,000 of "
                        "250,000,000); 1 byte (1 bit) differs, the first at byte 37,877, in 1 group");
    EXPECT_EQ(lines[1], "t.bin: first wrong group 7,575: expected I 511, Q 1022; found I 511, Q 510, and I 511, "
                        "Q 1022 in its second half (levels)");
}

// Names as the text reports write them: printable UTF-8 as it is; else
// quoted, with what a terminal would act on escaped.
TEST(FileCheck, DisplayNames)
{
    // Pairs of a name and how it is shown. Quotes and backslashes stay as they are in a printable
    // name and are escaped only once something else forces the quoting. The literal with `31m` is
    // split in two because a hex escape takes in all hex digits that follow it.
    const std::pair<std::string, std::string> names[] = {
        {"plain.bin", "plain.bin"},
        {"with \"quotes\" and \\.bin", "with \"quotes\" and \\.bin"},
        {"caf\xC3\xA9 \xE2\x82\xAC.bin", "caf\xC3\xA9 \xE2\x82\xAC.bin"},
        {"a\nb\tc\rd", "\"a\\nb\\tc\\rd\""},
        {"\x1B[2J\"\\", "\"\\x1B[2J\\\"\\\\\""},
        {"c1 \xC2\x9B" "31m", "\"c1 \\xC2\\x9B31m\""},  // U+009B, a terminal's CSI
        {"bad \xFF \xC3", "\"bad \\xFF \\xC3\""},
        {"overlong \xC0\xAF del \x7F", "\"overlong \\xC0\\xAF del \\x7F\""},
    };
    for (const auto& [name, shown] : names) {
        EXPECT_EQ(display_name(name), shown);
    }
    check_result result;
    result.verdict = check_verdict::not_checked;
    // The reports must pass the name through the same escaping, or a line break in a file name
    // would split the line.
    EXPECT_EQ(report_lines("x\ny", result),
              std::vector<std::string>{"\"x\\ny\": not checked: the run was stopped by hand before it"});
}

// A value a message quotes keeps its single quotes when printable, else is
// written as a name is; a whole message gets only its unprintable bytes
// escaped, and what was escaped already stays as it is.
TEST(FileCheck, QuotedValuesAndMessagesOnOneLine)
{
    // Each row is a text, then what `quoted_text` and `one_line` make of it. The two differ on a
    // double quote: `quoted_text` has to escape it inside its own double quotes, while `one_line`
    // adds no quotes and leaves it alone.
    const std::tuple<std::string, std::string, std::string> texts[] = {
        {"ci12", "'ci12'", "ci12"},
        {"caf\xC3\xA9 \"q\" \\", "'caf\xC3\xA9 \"q\" \\'", "caf\xC3\xA9 \"q\" \\"},
        {"a\nb", "\"a\\nb\"", "a\\nb"},
        {"\x1B[2J\xC2\x9B\xFF\x7F\"", "\"\\x1B[2J\\xC2\\x9B\\xFF\\x7F\\\"\"", "\\x1B[2J\\xC2\\x9B\\xFF\\x7F\""},
        {"x: \"a\\nb\" is not read", "'x: \"a\\nb\" is not read'", "x: \"a\\nb\" is not read"},
    };
    for (const auto& [text, quoted, line] : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(quoted_text(text), quoted);
        EXPECT_EQ(one_line(text), line);
    }
}

// "(Q over I)" tells which way a measured gain imbalance goes; after the
// reason it is absent it would read as part of that reason.
TEST(FileCheck, GainImbalanceLineReadsRightMeasuredOrAbsent)
{
    check_result result;
    result.verdict = check_verdict::measured;
    // Creates the measurement in place; the assignments below write into it, which would not be
    // valid on an empty optional.
    result.measurement.emplace();
    result.measurement->samples = result.measurement->data_samples = 65'536;
    result.measurement->gain_imbalance_db = 0.5;
    // Captures the result by reference, so the calls after the change below see the changed
    // result. `at(2)` takes the third line and throws if the report has fewer.
    const auto iq_line = [&] { return report_lines("r.bin", result).at(2); };
    EXPECT_NE(iq_line().find("; gain imbalance +0.500 dB (Q over I); quadrature skew"), std::string::npos)
        << iq_line();
    // The figure stays at 0.5 on purpose: an entry in `absent` must win over the number that is
    // still stored.
    result.measurement->absent.push_back({"gain_imbalance_db", "I or Q holds no tone"});
    EXPECT_NE(iq_line().find("; gain imbalance absent (I or Q holds no tone); quadrature skew"), std::string::npos)
        << iq_line();
    EXPECT_EQ(iq_line().find("Q over I"), std::string::npos) << iq_line();
}

TEST(FileCheck, ReportLines)
{
    // Reports on a check with the default options, so the expected texts also fix which verdict
    // each input gets.
    const auto report = [](const bytes& input) {
        memory_source source(input);
        return report_lines("f", check_stream(source, tone));
    };
    EXPECT_EQ(report(straight_file()), std::vector<std::string>{"f: exact prbs11_gen file, 1,048,064 bytes"});
    // 4,096 bytes are 32,768 bits, less the 139 of the lock: 32,629 compared. With no errors seen,
    // the 95 % bound is about 3 divided by the bits compared, hence 9.2e-05.
    EXPECT_EQ(report(pack(pattern_bits(3, 8 * 4096))),
              std::vector<std::string>{"f: PRBS11 capture (prbs11_gen's pattern), most significant bit first, found "
                                       "at bit 0 (byte 0) (pattern bit 3): 32,629 bits compared, 0 errors, bit error "
                                       "ratio 0 (at most 9.2e-05 at 95 % confidence)"});
    bits turned = pattern_bits(3, 8 * 4096);
    // The turn is at bit 16,000, the first bit of byte 2,000. The 64 bits the checker needs to
    // notice it are left out of the count: 32,629 becomes 32,565, with 0 errors.
    for (std::size_t bit = 16'000; bit < turned.size(); ++bit) {
        turned[bit] ^= 1;
    }
    EXPECT_EQ(report(pack(turned)),
              std::vector<std::string>{"f: PRBS11 capture (prbs11_gen's pattern), most significant bit first, found "
                                       "at bit 0 (byte 0) (pattern bit 3): 32,565 bits compared, 0 errors, bit error "
                                       "ratio 0 (at most 9.2e-05 at 95 % confidence); polarity turned 1 time, first "
                                       "at bit 16,000 (byte 2,000), re-locked in the other polarity, 64 bits not "
                                       "counted"});
    EXPECT_EQ(report(random_bytes(1000)),
              std::vector<std::string>{"f: not recognised: none of the test files, and no PRBS pattern or tone in it"});
}

// A tone window from group 0 is the tone file's first bytes, and judged as
// that file cut short; with --capture it is a clean tone capture.
TEST(FileCheck, ToneWindowFromGroupZero)
{
    const bytes window = tone_groups(20'000);
    memory_source as_file(window);
    const check_result file = check_stream(as_file, tone);
    EXPECT_EQ(file.verdict, check_verdict::damaged_file);
    EXPECT_EQ(exit_status(file), 1);
    // The same bytes need a second source, since the first check has read the other one to its
    // end.
    memory_source as_capture(window);
    check_options capture_only;
    capture_only.capture_only = true;
    const check_result capture = check_stream(as_capture, tone, capture_only);
    // The verdict has to hold before `capture.tone` is used below, where an empty optional must
    // not be dereferenced.
    ASSERT_EQ(capture.verdict, check_verdict::tone_capture);
    EXPECT_EQ(exit_status(capture), 0);
    EXPECT_EQ(capture.tone->start_group, 0U);
    // All 20,000 groups count, as a start at bit 0 leaves no part group at either end.
    EXPECT_EQ(capture.tone->groups_compared, 20'000U);
}

TEST(FileCheck, ToneCaptureReportLines)
{
    const auto report = [](const bytes& input) {
        memory_source source(input);
        return report_lines("cap.bin", check_stream(source, tone));
    };
    // Stream bit 0 is bit 17 of group 123,456; group 123,457 starts at bit 23,
    // so byte 1,000's bit 3 (stream bit 8,003) is bit 20 of group 123,656:
    // the first bit of its second I code, bit 0 of that level (958 there).
    bytes capture = tone_window(123'456, 40'000, 17);
    // The mask 0x10 is bit 3 counted from the most significant. Group 123,656 starts at stream bit
    // 23 + 199 * 40 = 7,983, in byte 997, and the flipped bit lies 20 bits into it. It raises
    // level 958 to 959 in the second half only.
    capture[1'000] ^= 0x10;
    EXPECT_EQ(report(capture),
              (std::vector<std::string>{
                  "cap.bin: tone capture, starting 17 bits into group 123,456 of the tone file (modulo 1,000,000 "
                  "groups), the only start that fits: 39,998 groups (1,599,920 bits) compared, 1 bit error, bit error "
                  "ratio 6.25e-07, 1 wrong group, 1 group whose halves disagree, first wrong group 123,656 at bit "
                  "7,983 (byte 997)",
                  "cap.bin: first wrong group 123,656: expected I 958, Q 759; found I 958, Q 759, and I 959, Q 759 "
                  "in its second half (levels)"}));
    // 300 groups without 3 bits pack into 1,499 bytes. After the 37 bits left of the first group,
    // 298 whole groups remain, fewer than the 427 the report asks for.
    EXPECT_EQ(report(tone_window(5'000, 300, 3)),
              std::vector<std::string>{
                  "cap.bin: too short to judge: tone capture, starting 3 bits into group 5,000 of the tone file "
                  "(modulo 1,000,000 groups), the only start that fits: 298 groups, at least 427 at every bit offset "
                  "needed"});
}

// A stream stopped by hand is judged as what came, a capture: a file's
// first bytes are never a file truncated, and the looped file's note says
// whose they are. Looped twice over, the file is a capture without a stop.
TEST(FileCheck, StoppedAndLoopedStreamsAreCaptures)
{
    // 500,000 of the 1,048,064 bytes. Both iterators come from the one shared file, so they belong
    // to the same container.
    const bytes half(straight_file().begin(), straight_file().begin() + 500'000);
    bytes twice = straight_file();
    twice.insert(twice.end(), straight_file().begin(), straight_file().end());
    struct stream_case {
        const char* what;
        bytes stream;
        bool stopped;
        check_verdict verdict;
        std::optional<std::uint64_t> whole_copies;  // of prbs11_gen's file
    };
    // The same half file appears read to its end and stopped, so the verdicts differ by nothing
    // but the stop. The empty stream shows that a stop with no data stays `empty` and is not
    // called a capture.
    const stream_case streams[] = {
        {"half the file, read to its end", half, false, check_verdict::damaged_file, std::nullopt},
        // No whole copy came: it is not said to be played in a loop.
        {"half the file, stopped", half, true, check_verdict::prbs_capture, std::nullopt},
        {"the file twice over", twice, false, check_verdict::prbs_capture, 2},
        {"the file twice over, stopped", twice, true, check_verdict::prbs_capture, 2},
        {"the tone file's start, stopped", tone_groups(30'000), true, check_verdict::tone_capture, std::nullopt},
        {"nothing, stopped", {}, true, check_verdict::empty, std::nullopt},
    };
    for (const stream_case& c : streams) {
        SCOPED_TRACE(c.what);
        stream_check stream(tone, {});
        stream.feed(c.stream.data(), c.stream.size());
        // How the stream ended is told only by which of the two is called; the bytes fed are the
        // same either way.
        const check_result result = c.stopped ? stream.stopped_result() : stream.result();
        EXPECT_EQ(result.verdict, c.verdict);
        EXPECT_EQ(result.stopped_by_hand, c.stopped);
        EXPECT_EQ(result.length, c.stream.size());
        if (c.whole_copies) {
            ASSERT_TRUE(result.loop);
            EXPECT_EQ(result.loop->kind, test_file_kind::prbs11_straight);
            EXPECT_EQ(result.loop->whole_copies, *c.whole_copies);
            // The file holds whole periods, so the pattern runs on across the seam: one lock of
            // 139 bits, and each later bit of both copies is compared.
            EXPECT_EQ(result.prbs->bits_compared, 8 * c.stream.size() - 139);
        } else if (c.verdict != check_verdict::tone_capture) {
            // The stopped tone stream is left out of this check; of that row only the verdict, the
            // stop and the length are tested.
            EXPECT_FALSE(result.loop);
        }
    }
}

// A measurement stopped by hand is marked so. Short of the end of a data
// file of known length, a limit its figures meet is still not met, saying
// why; not so when the samples asked for (--samples) were all measured, nor
// for a stream of unknown length (a pipe), judged on what came.
TEST(FileCheck, MeasurementStoppedByHand)
{
    const bytes data = synthesise(sample_format::ci16_le, capture_recipe{});  // 65,536 samples
    // `verdict` is the one expected with the first limit alone. The run with both limits derives
    // its own from it.
    struct stop_case {
        const char* what;
        std::optional<std::uint64_t> data_bytes;  // the file's length, when known
        std::optional<std::uint64_t> samples;     // --samples
        bool stopped;
        check_verdict verdict;
    };
    // Twice `data.size()` as the known length makes the file look only half read. Of the samples
    // asked for, 65,536 is exactly what gets fed and 100,000 is more, which puts a row on each
    // side of that rule.
    const stop_case stops[] = {
        {"a file read to its end", data.size(), std::nullopt, false, check_verdict::measured},
        {"a file stopped at its last byte", data.size(), std::nullopt, true, check_verdict::measured},
        {"a file stopped before its end", 2 * data.size(), std::nullopt, true, check_verdict::limit_not_met},
        {"a file stopped after the samples asked for", 2 * data.size(), 65'536, true, check_verdict::measured},
        {"a file stopped before the samples asked for", 2 * data.size(), 100'000, true, check_verdict::limit_not_met},
        {"a pipe stopped", std::nullopt, std::nullopt, true, check_verdict::measured},
    };
    for (const stop_case& c : stops) {
        SCOPED_TRACE(c.what);
        measure_options measure;
        measure.format = sample_format::ci16_le;
        measure.limits = {{"sinad_db", limit_op::at_least, 40}, {"snr_db", limit_op::at_most, 10}};  // the second is not met anyway
        measure.range.count = c.samples;
        measure.data_bytes = c.data_bytes;
        check_options options;
        options.measure = measure;
        stream_check stream(tone, options);
        stream.feed(data.data(), data.size());
        const check_result result = c.stopped ? stream.stopped_result() : stream.result();
        // The second limit fails on its figure in each row, so a row that would be `measured`
        // becomes `limit_not_met` here.
        EXPECT_EQ(result.verdict, c.verdict == check_verdict::measured ? check_verdict::limit_not_met : c.verdict);
        EXPECT_EQ(result.stopped_by_hand, c.stopped);
        ASSERT_EQ(result.limits.size(), 2U);
        // True for the rows where the stop itself keeps the first limit from being met.
        const bool cut = c.verdict == check_verdict::limit_not_met;
        EXPECT_EQ(result.limits[0].met, !cut);
        EXPECT_EQ(result.limits[0].not_met_because, cut ? "stopped by hand before the end of the file" : "");
        EXPECT_FALSE(result.limits[1].met);
        EXPECT_EQ(result.limits[1].not_met_because, "");  // not met on its figure: nothing more to say

        // With the first limit alone, the verdict is the stop's.
        measure.limits.resize(1);
        // `options` holds its own copy of the measurement options, so the shortened list has to be
        // assigned again to take effect.
        options.measure = measure;
        stream_check alone(tone, options);
        alone.feed(data.data(), data.size());
        const check_result one = c.stopped ? alone.stopped_result() : alone.result();
        EXPECT_EQ(one.verdict, c.verdict);
        EXPECT_EQ(exit_status(one), c.verdict == check_verdict::measured ? 0 : 1);
        if (cut) {
            const auto lines = report_lines("x.bin", one);
            // 37 characters reach just past the opening bracket, so the text before the measured
            // figure is compared and the figure itself is left free.
            EXPECT_EQ(lines.back().substr(0, 37), "x.bin: limit not met: sinad_db>=40 (m") << lines.back();
            EXPECT_TRUE(lines.back().ends_with("; stopped by hand before the end of the file)")) << lines.back();
            const nlohmann::json json = nlohmann::json::parse(json_report("x.bin", one));
            EXPECT_EQ(json["stopped_by_hand"], true);
            EXPECT_EQ(json["limits"][0]["met"], false);
            EXPECT_EQ(json["limits"][0]["not_met_because"], "stopped by hand before the end of the file");
        }
    }
}

// Bytes handed over in pieces of awkward sizes, as reads of a file may come.
class ragged_source final : public byte_source {
public:
    explicit ragged_source(const bytes& data) : whole_(data) {}
    std::size_t read(std::uint8_t* out, std::size_t size) override
    {
        static constexpr std::size_t pieces[] = {3, 65'537, 1, 20'479, 5, 4'099};
        // Hands out at most the next piece size in turn, never more than the caller has room for.
        // No piece is 0, so a return of 0 still comes only from the end of the data.
        return whole_.read(out, std::min(size, pieces[turn_++ % std::size(pieces)]));
    }
    int error() const override { return whole_.error(); }

private:
    memory_source whole_;
    // Counts the calls, not the bytes; the modulo above brings the piece sizes round again after
    // the last one.
    std::size_t turn_ = 0;
};

// The verdict cannot depend on how the reads cut the stream.
TEST(FileCheck, SameVerdictWhateverTheReadSizes)
{
    bytes tone_file = tone_groups(60'000);
    // Byte 166,668, in group 33,333, well inside the stream so that the reads before it have
    // already been cut unevenly.
    tone_file[5 * 33'333 + 3] ^= 0x04;
    bits stream = pattern_bits(5, 8 * 40'000);
    stream.erase(stream.begin() + 100'000);
    // Flipped after the erase, so 200,000 is the place in the shortened stream. The input then
    // holds both a slip and an error for the reads to cut across.
    stream[200'000] ^= 1;
    bytes tone_capture = tone_window(777, 30'000, 9);
    // One byte lost is 8 of a group's 40 bits, so all groups after it start at another bit offset.
    tone_capture.erase(tone_capture.begin() + 70'000);
    for (const bytes& input : {tone_file, pack(stream), straight_file(), tone_capture}) {
        memory_source whole(input);
        ragged_source ragged(input);
        const auto expected_lines = report_lines("f", check_stream(whole, tone));
        EXPECT_EQ(report_lines("f", check_stream(ragged, tone)), expected_lines);
    }
}

// A caller that feeds the check itself (the Python module does) may hand
// over the whole stream at once, larger than any read, or a byte at a time:
// the same verdict.
TEST(FileCheck, SameVerdictWhateverTheFeedSizes)
{
    bits stream = pattern_bits(7, 8 * 300'000);
    stream.erase(stream.begin() + 1'000'000);
    bytes tone_capture = tone_window(4'321, 120'000, 17);
    // 300 bytes are 60 whole groups. The bit offset within a group stays the same, and only the
    // place in the tone jumps.
    tone_capture.erase(tone_capture.begin() + 250'000, tone_capture.begin() + 250'300);
    bytes file_then_noise = tone_groups(30'000);
    file_then_noise.resize(200'000, 0x5A);
    // Cuts too long to re-align nearby, every 37,000 bytes: each window
    // placed afresh waits for its groups across some cut of the history.
    bytes cut_often = tone_window(99'999, 400'000, 3);
    // `at` counts in the stream as already shortened, and the size is read anew each time. The
    // bound keeps at least 40,000 bytes behind the last place where a cut is made.
    for (std::size_t at = 30'000; at + 40'000 < cut_often.size(); at += 37'000) {
        cut_often.erase(cut_often.begin() + static_cast<std::ptrdiff_t>(at),
                        cut_often.begin() + static_cast<std::ptrdiff_t>(at + 300));
    }
    for (const bytes& input : {pack(stream), tone_capture, file_then_noise, cut_often}) {
        memory_source whole(input);
        const auto expected_lines = report_lines("f", check_stream(whole, tone));
        for (const std::size_t piece : {std::size_t{1}, std::size_t{100'003}, input.size()}) {
            // A new check for each piece size, as one that has been fed keeps its state.
            stream_check check(tone, {});
            for (std::size_t at = 0; at < input.size(); at += piece) {
                // The last piece is cut to what is left, since the input's size need not be a
                // multiple of `piece`.
                check.feed(input.data() + at, std::min(piece, input.size() - at));
            }
            EXPECT_EQ(report_lines("f", check.result()), expected_lines) << piece;
        }
    }
}

// A source that fails part way, as a disk with a bad sector does.
class failing_source final : public byte_source {
public:
    std::size_t read(std::uint8_t* data, std::size_t size) override
    {
        if (given_ >= 100'000) {
            return 0;
        }
        // Shortens the read that reaches 100,000 bytes, so the failure comes after exactly that
        // many whatever sizes are asked for.
        const std::size_t count = std::min<std::size_t>(size, 100'000 - given_);
        std::fill(data, data + count, std::uint8_t{0});
        given_ += count;
        return count;
    }
    // A read that returns 0 looks the same at a normal end and at a failure; only this value tells
    // them apart, so a reader has to ask for it after the last read.
    int error() const override { return given_ >= 100'000 ? EIO : 0; }

private:
    std::size_t given_ = 0;
};

// Each registered section makes its analysis in its own mode only, and in
// the order the tone file's gate needs (the file comparison before the tone
// capture, the tone capture before the PRBS search); no test file is
// compared when every stream is a capture.
TEST(FileCheck, SectionsMakeTheirAnalysesInTheGatesOrder)
{
    std::string problem;
    const std::optional<field_limit> limit = parse_limit("errors==0", mode_check, problem);
    // Must hold before `*limit` is used below; `problem` gives the parser's reason when it does
    // not.
    ASSERT_TRUE(limit) << problem;
    check_options captures;
    captures.capture_only = true;
    check_options limited;
    // A limit on `errors` is a limit on a capture, and that alone must switch the file comparison
    // off, without `capture_only`.
    limited.limits = {*limit};
    check_options measuring;
    measuring.measure = measure_options{};
    const struct {
        const char* what;
        check_options options;
        check_mode mode;
        std::vector<std::string> made;
    } runs[] = {
        {"a check", {}, mode_check, {"a test file", "a tone capture", "a PRBS capture"}},
        {"--capture", captures, mode_check, {"a tone capture", "a PRBS capture"}},
        {"a limit on a capture", limited, mode_check, {"a tone capture", "a PRBS capture"}},
        {"--measure", measuring, mode_measure, {"a measured tone"}},
    };
    for (const auto& c : runs) {
        std::vector<std::string> made;
        for (const result_section* section : sections_as_fed()) {
            // A section that has no part in these options returns an empty result and is skipped;
            // nothing is fed to the analyses made here.
            if (section->make(tone, c.options)) {
                made.push_back(section->what);
                // `modes` is a set of bits, so a section may serve several modes; it must include
                // the one it was made in.
                EXPECT_NE(section->modes & c.mode, 0U) << c.what << ": " << section->what;
            }
        }
        // Compares the whole list, so a wrong order fails as well as a missing or an extra
        // analysis.
        EXPECT_EQ(made, c.made) << c.what;
    }
}

TEST(FileCheck, ReadErrorIsReportedNotPassedOff)
{
    failing_source source;
    const check_result result = check_stream(source, tone);
    // The 100,000 zero bytes read before the failure would by themselves be `not_recognised`,
    // which has the same status 2. Only the verdict and the report line show that the read error
    // was noticed.
    EXPECT_EQ(result.verdict, check_verdict::unreadable);
    EXPECT_EQ(exit_status(result), 2);
    EXPECT_EQ(report_lines("disk.bin", result), std::vector<std::string>{"disk.bin: cannot read: Input/output error"});
}

}  // namespace

}  // namespace qmt3642
