// libFuzzer target over the PRBS analysis (prbs/prbs_sync.h): a pattern
// searched for in any layout, locked on, its errors, slips and seconds
// counted.
//
// Input: a piece size byte, a bit rate byte (0: none; else one of a few
// rates, from one that makes a second of every few bits up), a byte of
// bytes counted unseen before the stream (as the checker does for the tone
// file's bytes), then the stream.
//
// Checked: the stream fed whole and in pieces gives the same result; the
// figures so far, asked for half-way, and the final ones agree with one
// another and with the length; both writers and the running line report
// them.
#include "fuzz/fuzz_support.h"
#include "check/prbs/prbs_sync.h"
#include "tests/support/fed_alone.h"
#include "check/report/report.h"

#include <nlohmann/json.hpp>

#include <array>

namespace qmt3642 {

namespace {

constexpr std::array<std::uint64_t, 4> bit_rates{24, 1000, 65'536, 155'520'000};

bool same(const prbs_seconds& a, const prbs_seconds& b)
{
    return a.bit_rate == b.bit_rate && a.total == b.total && a.errored == b.errored &&
           a.severely_errored == b.severely_errored && a.error_free == b.error_free &&
           a.errored_ratio == b.errored_ratio && a.severely_errored_ratio == b.severely_errored_ratio &&
           a.error_free_ratio == b.error_free_ratio;
}

bool same(const prbs_capture_result& a, const prbs_capture_result& b)
{
    return a.locked == b.locked && a.pattern == b.pattern && a.reversed == b.reversed && a.layout == b.layout &&
           a.word_start == b.word_start && a.inverted == b.inverted && a.lock_bit == b.lock_bit &&
           a.lock_byte == b.lock_byte && a.pattern_bit == b.pattern_bit && a.bits_compared == b.bits_compared &&
           a.errors == b.errors && a.bit_error_ratio == b.bit_error_ratio && a.ratio_bound == b.ratio_bound &&
           a.first_error_bit == b.first_error_bit && a.first_error_byte == b.first_error_byte &&
           a.relocks == b.relocks && a.first_relock_bit == b.first_relock_bit &&
           a.first_relock_byte == b.first_relock_byte && a.lost_bits == b.lost_bits && a.bursts == b.bursts &&
           a.longest_burst_bits == b.longest_burst_bits && a.too_short == b.too_short &&
           a.bits_end_byte == b.bits_end_byte &&
           a.seconds.has_value() == b.seconds.has_value() && (!a.seconds || same(*a.seconds, *b.seconds));
}

// `bytes`: the stream's length so far, those counted unseen included.
void require_consistent(const prbs_capture_result& c, std::uint64_t bytes, std::uint64_t bit_rate)
{
    if (!c.locked) {
        FUZZ_REQUIRE(c.bits_compared == 0 && c.errors == 0 && !c.seconds);
        return;
    }
    const prbs_pattern& pattern = prbs_patterns.at(c.pattern);
    const std::uint64_t bits = 8 * bytes;
    const std::uint64_t lock = c.lock_bit + pattern.degree + prbs_lock_checks;
    FUZZ_REQUIRE(c.errors <= c.bits_compared && lock <= bits && c.lock_byte < bytes);
    // Unpacked, each bit is a byte of its own, and bytes passed over count none.
    FUZZ_REQUIRE(prbs_unpacked(c.layout) ? c.lock_byte >= c.lock_bit && c.word_start == 0
                                         : c.lock_byte == prbs_layout_byte(c.layout, c.word_start, c.lock_bit));
    FUZZ_REQUIRE(!c.bits_end_byte || (prbs_unpacked(c.layout) && *c.bits_end_byte < bytes));
    FUZZ_REQUIRE(c.word_start < prbs_layout_of(c.layout).word_bytes);
    FUZZ_REQUIRE(c.bits_compared + c.lost_bits <= bits - lock && c.pattern_bit < prbs_period(pattern));
    FUZZ_REQUIRE(c.first_error_bit.has_value() == (c.errors != 0) && c.bursts <= c.errors);
    FUZZ_REQUIRE(c.first_error_byte.has_value() == c.first_error_bit.has_value());
    // Bits go uncounted around a slip or a polarity turn, and only there.
    FUZZ_REQUIRE(c.longest_burst_bits <= c.bits_compared + c.lost_bits &&
                 (c.relocks + c.polarity_turns == 0) == (c.lost_bits == 0));
    FUZZ_REQUIRE(c.first_polarity_turn_bit.has_value() == (c.polarity_turns != 0));
    FUZZ_REQUIRE(c.first_relock_bit.has_value() == (c.relocks != 0));
    FUZZ_REQUIRE(c.too_short == (c.bits_compared < prbs_min_compared_bits));
    FUZZ_REQUIRE(c.bit_error_ratio.has_value() == (c.bits_compared != 0));
    FUZZ_REQUIRE(!c.ratio_bound || *c.ratio_bound >= *c.bit_error_ratio);
    FUZZ_REQUIRE(c.seconds.has_value() == (bit_rate != 0));
    if (c.seconds) {
        const prbs_seconds& s = *c.seconds;
        // G.821: errored and error-free seconds are counted in available time.
        FUZZ_REQUIRE(s.bit_rate == bit_rate && s.available + s.unavailable == s.total &&
                     s.errored <= s.available && s.severely_errored <= s.errored &&
                     s.error_free == s.available - s.errored && s.total * bit_rate >= c.bits_compared + c.lost_bits);
    }
}

void report(const prbs_capture_result& c, std::uint64_t bytes)
{
    running_figures figures;
    figures.length = bytes;
    figures.prbs = c;
    FUZZ_REQUIRE(!running_line("input", figures).empty());
    FUZZ_REQUIRE(nlohmann::json::parse(json_running("input", figures)).is_object());
    if (!c.locked) {
        return;
    }
    check_result result;
    result.verdict = c.too_short ? check_verdict::too_short : check_verdict::prbs_capture;
    result.length = bytes;
    result.prbs = c;
    FUZZ_REQUIRE(!report_lines("input", result).empty());
    FUZZ_REQUIRE(nlohmann::json::parse(json_report("input", result)).is_object());
}

}  // namespace

}  // namespace qmt3642

using namespace qmt3642;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz_input input(data, size);
    const std::size_t piece = 1 + input.byte() % 251;
    const std::uint8_t rate = input.byte();
    const std::uint64_t bit_rate = rate == 0 ? 0 : bit_rates[rate % bit_rates.size()];
    const std::uint64_t unseen = input.byte() % 8;
    const std::span<const std::uint8_t> bytes = input.rest();

    fed_alone<prbs_sync> whole(bit_rate);
    whole.skip(unseen);
    whole.feed(bytes.data(), bytes.size());

    fed_alone<prbs_sync> pieces(bit_rate);
    pieces.skip(unseen);
    const std::size_t half = bytes.size() / 2;
    bool asked = false;
    std::uint64_t fed = 0;
    feed_in_pieces(bytes, piece, [&](const std::uint8_t* at, std::size_t count) {
        pieces.feed(at, count);
        fed += count;
        if (!asked && fed >= half) {
            asked = true;
            const prbs_capture_result so_far = pieces.result();
            require_consistent(so_far, unseen + fed, bit_rate);
            report(so_far, unseen + fed);
        }
    });

    const prbs_capture_result found = whole.result();
    FUZZ_REQUIRE(same(found, pieces.result()));
    require_consistent(found, unseen + bytes.size(), bit_rate);
    report(found, unseen + bytes.size());
    return 0;
}
