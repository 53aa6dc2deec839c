/*
 * Holds what a soak test adds to a check: when it ends, what its running lines say, how the result
 * tells of the end, and a log of lines. soak_stop turns the rules into a target of bits and a next
 * byte position to look at; feed_at_most cuts the feeds there, and reached looks and plans the
 * next one. A caller therefore asks feed_at_most before feeding and reached after it, as
 * ruled_stream::feed does. soak_stamp remembers the last counts it saw, so it is called once for
 * each line.
 */
#include "run/soak.h"

#include "check/analyses.h"
#include "check/core/count_text.h"
#include "check/core/number_text.h"
#include "check/prbs/error_ratio_bound.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

namespace qmt3642 {

namespace {

constexpr std::string_view until_field = "bit_error_ratio_bound";
constexpr std::int64_t ms_per_day = 86'400'000;

// A capture's fields that only grow as the stream goes on: past an upper
// limit, they stay past it.
constexpr std::array<std::string_view, 12> growing_fields{
    "errors",           "bursts",          "longest_burst_bits",       "relocks",
    "lost_bits",        "polarity_turns",  "errored_seconds",          "severely_errored_seconds",
    "unavailable_seconds", "wrong_groups", "groups_with_differing_halves", "realignments",
};

// Those that move either way, or grow toward a lower limit: more bits may
// still meet a limit on them. The others are fixed once the pattern or the
// tone is found.
constexpr std::array<std::string_view, 11> moving_fields{
    "bits_compared",     "bit_error_ratio",    "bit_error_ratio_bound",        "seconds",
    "error_free_seconds", "available_seconds", "errored_second_ratio",         "severely_errored_second_ratio",
    "error_free_second_ratio", "groups_compared", "first_error_bit",
};

bool among(std::string_view name, std::span<const std::string_view> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The tone's count is taken whenever there is a tone; bits_of chooses the same way, so that both
// numbers belong to one pattern.
std::uint64_t errors_of(const running_figures& figures)
{
    return figures.tone ? figures.tone->bit_errors : figures.prbs.errors;
}

std::uint64_t bits_of(const running_figures& figures)
{
    return figures.tone ? figures.tone->bits_compared : figures.prbs.bits_compared;
}

// Days since 1970-01-01 to a civil date (the proleptic Gregorian calendar).
void civil_from_days(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day)
{
    // Counts from 0000-03-01 instead, so that a leap day is the last day of its year. Day 0
    // becomes 719468: era 4, day 135080 of it, year 369, day 306 of that year, which comes out as
    // 1 January 1970.
    days += 719'468;
    // 146097 days make 400 years. Division truncates toward zero, so a negative count is first
    // lowered by 146096 to round down, which keeps day_of_era within 0 to 146096.
    const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const auto day_of_era = static_cast<unsigned>(days - era * 146'097);
    const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
    const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Months run from March as 0 to February as 11, and 153 days span five of them. Day 306 gives
    // 1532 / 153 = 10, which is January.
    const unsigned shifted_month = (5 * day_of_year + 2) / 153;
    day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
}

std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day)
{
    // The inverse of civil_from_days, with the same year from March: January and February count to
    // the year before.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<unsigned>(year - era * 400);
    // (153 * index + 2) / 5 is the number of days before a month, counted from March. April has
    // index 1: 155 / 5 = 31, the days of March.
    const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146'097 + static_cast<std::int64_t>(day_of_era) - 719'468;
}

// Digits at `at` of `text`, as a number; nothing when they are not all digits.
std::optional<unsigned> digits_at(const std::string& text, std::size_t at, std::size_t count)
{
    // Checked before any character is read, so that a text too short gives nothing.
    if (at + count > text.size()) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (std::size_t k = at; k < at + count; ++k) {
        if (text[k] < '0' || text[k] > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(text[k] - '0');
    }
    return value;
}

}  // namespace

std::string until_problem(const field_limit& limit, double confidence)
{
    if (limit.figure != until_field) {
        return "--until proves an upper limit on bit_error_ratio_bound, such as 'bit_error_ratio_bound<=1e-12'; "
               "a soak cannot end on proving " +
               limit.figure;
    }
    if (limit.op != limit_op::at_most && limit.op != limit_op::below) {
        return std::string("--until proves bit_error_ratio_bound<=VALUE or <VALUE: a soak cannot prove the bound ") +
               limit_op_text(limit.op) + " a value (more bits only lower it)";
    }
    // Written as a negation so that a value that is not a number is refused too. A need of 0 bits
    // is how until_bits_needed says that no count proves the limit.
    if (!(limit.value > 0) || until_bits_needed(limit, confidence) == 0) {
        return "--until needs a ratio above 0 that a count of bits can prove: " + std::string(until_field) +
               limit_op_text(limit.op) + general_text(limit.value);
    }
    return {};
}

// The count is for a stream without a single error, which is why one error ends the plan
// elsewhere. 0 is passed on untouched, as the mark of a limit that cannot be proved.
std::uint64_t until_bits_needed(const field_limit& until, double confidence)
{
    std::uint64_t bits = bits_needed(0, until.value, confidence);
    // "<": the bound must come below the value, not to it.
    if (bits != 0 && until.op == limit_op::below &&
        error_ratio_upper_bound(0, bits, confidence) >= until.value) {
        ++bits;
    }
    return bits;
}

std::string utc_text(std::int64_t unix_ms)
{
    // Rounds down for times before 1970, so that in_day is never negative. For -1 ms, days is -1
    // and in_day 86399999, which prints as 1969-12-31T23:59:59.999Z.
    const std::int64_t days = (unix_ms >= 0 ? unix_ms : unix_ms - (ms_per_day - 1)) / ms_per_day;
    const std::int64_t in_day = unix_ms - days * ms_per_day;
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    civil_from_days(days, year, month, day);
    // The year by hand: "%lld" is not in every C library's printf (mingw's).
    std::string year_text = std::to_string(year < 0 ? -year : year);
    // Pads to at least four digits, which utc_from_text expects: year 970 becomes 0970. The sign
    // is added at the end, so it takes no part in the padding.
    year_text.insert(0, year_text.size() < 4 ? 4 - year_text.size() : 0, '0');
    char rest[32];
    std::snprintf(rest, sizeof rest, "-%02u-%02uT%02d:%02d:%02d.%03dZ", month, day, static_cast<int>(in_day / 3'600'000),
                  static_cast<int>(in_day / 60'000 % 60), static_cast<int>(in_day / 1000 % 60),
                  static_cast<int>(in_day % 1000));
    return (year < 0 ? "-" : "") + year_text + rest;
}

std::optional<std::int64_t> utc_from_text(const std::string& text)
{
    // YYYY-MM-DDTHH:MM:SS[.mmm]Z
    const auto year = digits_at(text, 0, 4), month = digits_at(text, 5, 2), day = digits_at(text, 8, 2);
    const auto hour = digits_at(text, 11, 2), minute = digits_at(text, 14, 2), second = digits_at(text, 17, 2);
    // The order matters: once second has a value the text has at least 19 characters, so the
    // separators can be indexed.
    if (!year || !month || !day || !hour || !minute || !second || text[4] != '-' || text[7] != '-' ||
        text[10] != 'T' || text[13] != ':' || text[16] != ':' || *month < 1 || *month > 12 || *day < 1 ||
        *day > 31 || *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    std::size_t at = 19;
    unsigned ms = 0;
    if (at < text.size() && text[at] == '.') {
        const auto fraction = digits_at(text, at + 1, 3);
        if (!fraction) {
            return std::nullopt;
        }
        ms = *fraction;
        at += 4;
    }
    // at is 19 without a fraction and 23 with one. The Z must stand there and be the last
    // character, so trailing text is refused.
    if (text.size() != at + 1 || text[at] != 'Z') {
        return std::nullopt;
    }
    const std::int64_t days = days_from_civil(*year, *month, *day);
    return days * ms_per_day + ((static_cast<std::int64_t>(*hour) * 60 + *minute) * 60 + *second) * 1000 + ms;
}

soak_clock::soak_clock() : start_(std::chrono::system_clock::now())
{
    // A text that utc_from_text refuses leaves fixed_ empty, and the system's time is used.
    if (const char* fixed = std::getenv("QMT3642_CLOCK"); fixed != nullptr && *fixed != '\0') {
        fixed_ = utc_from_text(fixed);
    }
}

std::string soak_clock::time_at(std::chrono::nanoseconds elapsed) const
{
    const auto elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    if (fixed_) {
        return utc_text(*fixed_ + elapsed_ms);
    }
    // The start is read from the system's clock once and the elapsed time added to it, so a clock
    // set anew during the run does not make the lines jump.
    const auto start_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(start_.time_since_epoch()).count();
    return utc_text(static_cast<std::int64_t>(start_ms) + static_cast<std::int64_t>(elapsed_ms));
}

soak_stamp::soak_stamp(std::vector<field_limit> limits, std::optional<field_limit> until)
    : limits_(std::move(limits)), until_(std::move(until))
{
}

void soak_stamp::stamp(running_figures& figures, const soak_clock& clock, std::chrono::nanoseconds elapsed)
{
    figures.time = clock.time_at(elapsed);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    figures.elapsed_seconds = static_cast<double>(ms) / 1000;
    const std::uint64_t bits = bits_of(figures), errors = errors_of(figures);
    // A count that restarts (the tone placed after a PRBS search) starts
    // its interval from 0.
    figures.interval_bits = bits >= bits_ ? bits - bits_ : bits;
    figures.interval_errors = errors >= errors_ ? errors - errors_ : errors;
    // The counts become the base of the next line's interval; a call that sends no line would take
    // its bits away from the line after it.
    bits_ = bits;
    errors_ = errors;
    if (figures.prbs.seconds && !figures.tone) {
        const std::uint64_t errored = figures.prbs.seconds->errored;
        figures.interval_errored_seconds = errored >= errored_seconds_ ? errored - errored_seconds_ : errored;
        errored_seconds_ = errored;
    }
    figures.limits.clear();
    for (const field_limit& limit : limits_) {
        // Figure, operator and value must all agree for a limit to be judged as --until's own.
        // Neither below nor above stands for equal values.
        const bool is_until = until_ && until_->figure == limit.figure && until_->op == limit.op &&
                              !(until_->value < limit.value) && !(until_->value > limit.value);
        figures.limits.push_back({limit, running_state(limit, figures, is_until)});
    }
}

limit_state running_state(const field_limit& limit, const running_figures& figures, bool until)
{
    // Builds the result the stream would have if it ended now, so that check_limit judges a
    // running line by the same rules as the end.
    check_result found;
    if (figures.tone) {
        found.verdict = check_verdict::tone_capture;
        found.tone = figures.tone;
    } else if (figures.prbs.locked) {
        found.verdict = check_verdict::prbs_capture;
        found.prbs = figures.prbs;
    } else {
        return limit_state::not_yet_provable;  // nothing found yet
    }
    // The plan counts on no errors at all, so one loses it for good, even if the bound could still
    // come down to the value.
    if (until && errors_of(figures) != 0) {
        return limit_state::not_met;
    }
    const limit_result judged = check_limit(limit, found, mode_check);
    if (judged.met) {
        return limit_state::met_so_far;
    }
    if (!judged.measured) {
        return limit_state::not_met;  // a field this capture never has (the G.821 seconds without a bit rate)
    }
    // A growing field is lost once past its limit: errors<10 is lost at 10, errors<=10 at 11. An
    // equality is lost above its value and open below it. For the other operators more errors may
    // yet meet the limit.
    if (among(limit.figure, growing_fields)) {
        const double v = *judged.measured;
        const bool past = limit.op == limit_op::below ? v >= limit.value
                          : limit.op == limit_op::at_most || limit.op == limit_op::equal ? v > limit.value
                                                                                        : false;
        return past ? limit_state::not_met : limit_state::not_yet_provable;
    }
    return among(limit.figure, moving_fields) ? limit_state::not_yet_provable : limit_state::not_met;
}

soak_stop::soak_stop(const soak_rules& rules) : rules_(rules)
{
    if (rules.until) {
        needed_ = until_bits_needed(*rules.until, rules.confidence);
    }
    if (rules.bits || needed_) {
        // Whichever count is smaller ends the run; a missing one stands as the largest number, so
        // it never wins. The limit must have passed until_problem, since a need of 0 bits would
        // become the target here.
        target_ = std::min(rules.bits.value_or(UINT64_MAX), needed_.value_or(UINT64_MAX));
        // No fewer bytes than that can hold the bits.
        next_look_ = std::min(look_step, *target_ / 8);
    }
}

std::size_t soak_stop::feed_at_most(const stream_check& stream, std::size_t most) const
{
    // With the look already reached, nothing is cut, so the answer is 0 only when most is 0.
    // Otherwise the feed stops at the look: at 900 bytes with the look at 1000, a block of 4096 is
    // cut to 100.
    if (!target_ || next_look_ <= stream.length()) {
        return most;
    }
    return static_cast<std::size_t>(std::min<std::uint64_t>(most, next_look_ - stream.length()));
}

std::optional<stream_end> soak_stop::reached(const stream_check& stream, std::chrono::nanoseconds elapsed)
{
    // Tested before the byte position, so that a stream that has gone silent still ends on time.
    if (rules_.duration && elapsed >= *rules_.duration) {
        return stream_end::duration;
    }
    // Returns early between looks, which spares the cost of stream.running() on most blocks.
    if (!target_ || stream.length() < next_look_) {
        return std::nullopt;
    }
    const running_figures figures = stream.running();
    const std::uint64_t bits = bits_of(figures);
    if (rules_.until && errors_of(figures) != 0) {
        return stream_end::until;  // the plan has failed
    }
    if (bits >= *target_) {
        // target_ is the smaller count, so the bits rule is named when it set the target, also on
        // a tie. With 1000 bits asked for and 3000 needed by --until, the end is bits.
        return rules_.bits && *rules_.bits <= *target_ ? stream_end::bits : stream_end::until;
    }
    // The looks fall at the same bytes however the stream comes in blocks
    // (reads are cut at them), so that where it ends does not depend on
    // them: at each multiple of search_step until a pattern is found, then
    // (with --until) of look_step, and where the count can first reach the
    // target (at most 8 bits are compared a byte).
    const std::uint64_t length = stream.length();
    const bool counting = figures.tone || figures.prbs.locked;
    const std::uint64_t step = counting ? look_step : search_step;
    // The next multiple strictly after length, so the look always moves forward: at 2500 bytes
    // with a step of 1000 it is 3000, and at 3000 it is 4000.
    std::uint64_t next = (length / step + 1) * step;
    if (counting) {
        // Only --until looks between, for an error: the figures cost more
        // the more errors there are.
        const std::uint64_t mark = length + std::max<std::uint64_t>(1, (*target_ - bits + 7) / 8);
        next = rules_.until ? std::min(next, mark) : mark;
    }
    next_look_ = next;
    return std::nullopt;
}

void mark_ended(check_result& result, stream_end end, const soak_stop* stop, const std::optional<field_limit>& until)
{
    result.ended_by = end;
    // An end by the rules, or by the input, is a planned one. Clearing the flag also lets
    // sample_export write the samples of such a run, which it refuses for a stream stopped by
    // hand.
    if (end != stream_end::signal) {
        result.stopped_by_hand = false;
    }
    if (stop != nullptr) {
        result.bits_needed = stop->bits_needed();
    }
    if (!until || !result.bits_needed) {
        return;
    }
    const std::uint64_t errors = result.prbs ? result.prbs->errors : result.tone ? result.tone->bit_errors : 0;
    for (limit_result& limit : result.limits) {
        if (limit.limit.figure != until->figure || limit.limit.op != until->op) {
            continue;
        }
        // An error overrides a limit met by the final figures: the bound may be low enough, but
        // the error-free run of bits that --until planned did not happen.
        if (errors != 0) {
            limit.met = false;
            limit.not_met_because = "--until's plan failed: an error came before " +
                                    plural(*result.bits_needed, "bit", "bits") + " without one";
        } else if (!limit.met) {
            limit.not_met_because = "ended before --until's " + plural(*result.bits_needed, "bit", "bits") +
                                    " without an error";
        }
    }
}

ruled_stream::ruled_stream(const tone_context& tone, const check_options& options, const soak_rules& rules)
    : stream_(tone, options), rules_(rules), stop_(rules), stamp_(options.limits, rules.until)
{
}

void ruled_stream::feed(const std::uint8_t* data, std::size_t size)
{
    if (!rules_.any()) {
        stream_.feed(data, size);
        return;
    }
    // Cuts a block of any size at the looks, as check_source cuts its reads, so both end at the
    // same byte for a rule on bits. Once ended_ is set, the rest of this block and later ones are
    // dropped.
    while (size != 0 && !ended_) {
        const std::size_t part = stop_.feed_at_most(stream_, std::min(size, stream_check::block_limit));
        stream_.feed(data, part);
        data += part;
        size -= part;
        ended_ = stop_.reached(stream_, std::chrono::steady_clock::now() - start_);
    }
}

running_figures ruled_stream::running()
{
    running_figures figures = stream_.running();
    ++calls_;
    // With a fixed clock each call stands for one second: the third is stamped 3 s after the fixed
    // start, however long the run took.
    const auto elapsed = clock_.fixed() ? std::chrono::nanoseconds(std::chrono::seconds(calls_))
                                        : std::chrono::steady_clock::now() - start_;
    stamp_.stamp(figures, clock_, elapsed);
    return figures;
}

check_result ruled_stream::result() const
{
    // The stopped result covers what was fed up to the end the rules chose; mark_ended then says
    // which rule it was.
    check_result result = ended_ ? stream_.stopped_result() : stream_.result();
    if (rules_.any()) {
        mark_ended(result, ended_.value_or(stream_end::end_of_input), &stop_, rules_.until);
    }
    return result;
}

soak_log::~soak_log()
{
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

std::string soak_log::open(const std::string& path)
{
    path_ = path;
    file_ = std::fopen(path.c_str(), "ab");
    if (file_ == nullptr) {
        return std::strerror(errno != 0 ? errno : EIO);
    }
    return {};
}

bool soak_log::write(const std::string& line)
{
    // The first failure is final: later lines are refused, and error_ keeps the reason of the
    // first.
    if (file_ == nullptr || !error_.empty()) {
        return false;
    }
    // Cleared so that an older error is not reported as this write's; EIO stands in when the
    // library sets none.
    errno = 0;
    const std::string text = line + "\n";
    // Flushed line by line, so that a line is handed to the system before the next one, and a
    // failure the buffer would hide, such as a full disk, shows at this line.
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0) {
        error_ = std::strerror(errno != 0 ? errno : EIO);
        std::fclose(file_);
        // Set to null so that the destructor does not close the file a second time.
        file_ = nullptr;
        return false;
    }
    return true;
}

}  // namespace qmt3642
