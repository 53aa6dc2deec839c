/*
 * Counts how often each integer code occurs in a stream of samples and works out a converter's DNL
 * and INL from the counts, taking the signal for a sine. The constructor refuses formats whose
 * codes cannot be counted; feed then ignores the data and result says why. Otherwise feed joins
 * samples split between pieces, take keeps those in the range, count_codes raises 32-bit counters
 * and flush moves them to 64-bit totals. result leaves all of these unchanged: it adds up totals
 * and counters, narrows the codes to the converter's bits and gives each rail to
 * rail_linearity_of.
 */
#include "check/measure/code_histogram.h"

#include "check/core/count_text.h"
#include "check/core/number_text.h"
#include "tone/iq_tone.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace qmt3642 {

namespace {

const double pi = std::acos(-1.0);

// The container's bits: tone10's codes are 10 bits, every other integer
// format's are its value's bytes.
unsigned container_bits(const sample_format_info& info)
{
    // The formula below would give 8 * 5 / 2 = 20 here, as a tone10 sample spans 5 bytes, of which
    // only one code per rail is counted.
    if (info.format == sample_format::tone10) {
        return 10;
    }
    return static_cast<unsigned>(8 * info.sample_bytes / (info.complex ? 2 : 1));
}

std::string rail_name(const char* rail)
{
    const std::string name(rail);
    return name == "real" ? "the signal" : "the " + std::string(name == "i" ? "I" : "Q") + " rail";
}

}  // namespace

// Goes from counts to transition levels, then to DNL by their mean width and to INL by two
// reference lines. `rail` must come in fresh, since missing codes are appended and counted on top
// of what it holds. An early return leaves the later figures as they were.
histogram_problem rail_linearity_of(const std::vector<std::uint64_t>& counts, double dnl_resolution_lsb,
                                    rail_linearity& rail)
{
    std::uint64_t total = 0;
    for (const std::uint64_t c : counts) {
        total += c;
    }
    rail.samples = total;
    const auto first = std::find_if(counts.begin(), counts.end(), [](std::uint64_t c) { return c != 0; });
    if (first == counts.end()) {
        return histogram_problem::too_few_codes;
    }
    const auto last = std::find_if(counts.rbegin(), counts.rend(), [](std::uint64_t c) { return c != 0; });
    rail.first_code = static_cast<unsigned>(first - counts.begin());
    // A reverse position turned into an index: with 8 counts and the last one in use at index 5,
    // `last` is 2 past rbegin() and rend() - last is 6, less 1 is 5.
    rail.last_code = static_cast<unsigned>(counts.rend() - last - 1);
    const unsigned lo = rail.first_code;
    const unsigned hi = rail.last_code;
    // The test keeps the unsigned subtraction from wrapping when a single code is reached. End
    // codes 10 and 20 leave 9 codes, 11 to 19.
    rail.codes_measured = hi > lo ? hi - lo - 1 : 0;
    if (rail.codes_measured < histogram_min_codes) {
        return histogram_problem::too_few_codes;
    }

    // The transitions into codes lo + 1 .. hi.
    const auto s = static_cast<double>(total);
    const std::size_t transitions = rail.codes_measured + 1;
    std::vector<double> t(transitions);
    std::uint64_t below = 0;
    for (unsigned k = lo; k < hi; ++k) {
        below += counts[k];
        // `below` already holds the low end code's samples, so t[0] is the transition into lo + 1:
        // with 25 of 100 samples on lo it is -cos(pi / 4), about -0.707. counts[hi] is never
        // added, so `below` stays under the total.
        t[k - lo] = -std::cos(pi * static_cast<double>(below) / s);
    }
    const double n = rail.codes_measured;
    const double width = (t.back() - t.front()) / n;
    // With all samples on the two end codes each t is the same and the width is 0, which the DNL
    // could not be divided by. codes_measured stays at histogram_min_codes or more here, and by
    // that result tells this case from too narrow a span.
    if (!(width > 0)) {
        return histogram_problem::too_few_codes;  // no sample between the end codes
    }

    // DNL by the mean width; missing codes.
    rail.dnl.resize(rail.codes_measured);
    double sum_squares = 0;
    for (unsigned j = 0; j < rail.codes_measured; ++j) {
        const unsigned code = lo + 1 + j;
        // A step of 0.012 against a mean width of 0.010 gives +0.2 LSB. An empty code leaves
        // `below` unchanged, so its two transitions are equal and the result is exactly -1.
        const double d = (t[j + 1] - t[j]) / width - 1;
        rail.dnl[j] = d;
        sum_squares += d * d;
        if (counts[code] == 0) {
            if (rail.missing.size() < histogram_missing_listed) {
                rail.missing.push_back(code);
            }
            ++rail.missing_codes;
        }
    }
    const auto dnl_max = std::max_element(rail.dnl.begin(), rail.dnl.end());
    const auto dnl_min = std::min_element(rail.dnl.begin(), rail.dnl.end());
    rail.dnl_max_lsb = *dnl_max;
    rail.dnl_min_lsb = *dnl_min;
    // dnl[0] belongs to code lo + 1, the first after the end code. Among equal extremes the lowest
    // code is the one named, as max_element and min_element both return the first.
    rail.dnl_max_code = lo + 1 + static_cast<unsigned>(dnl_max - rail.dnl.begin());
    rail.dnl_min_code = lo + 1 + static_cast<unsigned>(dnl_min - rail.dnl.begin());
    rail.dnl_rms_lsb = std::sqrt(sum_squares / n);

    // End-point INL, and the least-squares line of t on the code for the
    // best-fit INL (codes centred on their mean, for a well-conditioned sum).
    rail.inl_endpoint.resize(transitions);
    double mean_k = 0, mean_t = 0;
    for (std::size_t j = 0; j < transitions; ++j) {
        rail.inl_endpoint[j] = (t[j] - t.front()) / width - static_cast<double>(j);
        mean_k += static_cast<double>(j);
        mean_t += t[j];
    }
    mean_k /= static_cast<double>(transitions);
    mean_t /= static_cast<double>(transitions);
    double skk = 0, skt = 0;
    for (std::size_t j = 0; j < transitions; ++j) {
        const double dk = static_cast<double>(j) - mean_k;
        skk += dk * dk;
        skt += dk * (t[j] - mean_t);
    }
    // Neither this division nor those by the slope meet a zero: there are at least
    // histogram_min_codes + 1 positions, so skk is positive, and t never falls and ends higher
    // than it began, so the slope is positive too.
    const double slope = skt / skk;  // t per code
    rail.inl.resize(transitions);
    double sum_bf = 0, sum_ep = 0;
    for (std::size_t j = 0; j < transitions; ++j) {
        // The distance from the line is in units of the sine's amplitude; dividing by the slope, t
        // per code, turns it into codes.
        rail.inl[j] = (t[j] - (mean_t + slope * (static_cast<double>(j) - mean_k))) / slope;
        sum_bf += rail.inl[j] * rail.inl[j];
        sum_ep += rail.inl_endpoint[j] * rail.inl_endpoint[j];
    }
    const auto inl_max = std::max_element(rail.inl.begin(), rail.inl.end());
    const auto inl_min = std::min_element(rail.inl.begin(), rail.inl.end());
    rail.inl_max_lsb = *inl_max;
    rail.inl_min_lsb = *inl_min;
    // Same arithmetic as for the DNL codes, but the entry stands for the transition into that
    // code, not for the code's width.
    rail.inl_max_code = lo + 1 + static_cast<unsigned>(inl_max - rail.inl.begin());
    rail.inl_min_code = lo + 1 + static_cast<unsigned>(inl_min - rail.inl.begin());
    rail.inl_rms_lsb = std::sqrt(sum_bf / static_cast<double>(transitions));
    rail.inl_endpoint_max_lsb = *std::max_element(rail.inl_endpoint.begin(), rail.inl_endpoint.end());
    rail.inl_endpoint_min_lsb = *std::min_element(rail.inl_endpoint.begin(), rail.inl_endpoint.end());
    rail.inl_endpoint_rms_lsb = std::sqrt(sum_ep / static_cast<double>(transitions));

    // The transition into code lo + 1 + j lies at level lo + 0.5 + j (codes
    // centred on their numbers): t = (level - offset) / amplitude.
    rail.amplitude_codes = 1 / slope;
    // The level where the fitted line crosses t = 0. For codes 0 to 255 with symmetric counts, lo
    // is 0, mean_k is 127 and mean_t is 0, which puts the centre at 127.5.
    rail.offset_code = lo + 0.5 + mean_k - mean_t / slope;

    const double z = histogram_confidence_z / dnl_resolution_lsb;
    // (Held below 2^63, where a sine of absurd amplitude would put it.)
    rail.samples_needed = static_cast<std::uint64_t>(std::min(std::ceil(pi * rail.amplitude_codes * z * z), 0x1p63));
    // Too few samples is found last, with all the figures already set, so they can still be
    // reported beside the problem.
    return total < rail.samples_needed ? histogram_problem::too_few_samples : histogram_problem::none;
}

code_histogram::code_histogram(sample_format format, const histogram_request& request, measure_range range)
    : format_(format), sample_bytes_(format_info(format).sample_bytes), request_(request), range_(range)
{
    const sample_format_info& info = format_info(format);
    complex_ = info.complex;
    offset_ = info.full_scale;
    bits_ = container_bits(info);
    // Refused formats leave lanes_ and totals_ empty, so feed and result must test refused_ before
    // they touch either.
    if (info.least_step == 0) {
        refused_ = histogram_problem::no_codes;
    } else if (bits_ > histogram_max_bits) {
        refused_ = histogram_problem::too_wide;
    } else {
        const std::size_t rails = complex_ ? 2 : 1;
        // Two rails of four lanes at 12 bits take 128 KiB of counters; at 16 bits a single lane
        // per rail already takes 512 KiB.
        lanes_count_ = bits_ <= 12 ? 4 : 1;
        // The product is formed before the shift: tone10 gets 2 * 4 << 10 = 8192 counters. Code c
        // of lane l on rail r sits at (r * lanes_count_ + l) * codes + c, a layout that
        // count_codes, flush and rail_counts share.
        lanes_.assign(rails * lanes_count_ << bits_, 0);
        totals_.assign(rails << bits_, 0);
    }
}

void code_histogram::feed(const std::uint8_t* data, std::size_t size)
{
    if (refused_ != histogram_problem::none) {
        return;
    }
    // Completes the sample the last piece broke off in. With 5-byte samples, a piece of 7 bytes
    // leaves 2 carried; a next piece of 4 gives 3 to finish that sample and leaves 1. A piece too
    // short to finish it is only added to the carry.
    if (carried_ != 0) {
        const std::size_t more = std::min(size, sample_bytes_ - carried_);
        std::copy(data, data + more, carry_.begin() + static_cast<std::ptrdiff_t>(carried_));
        carried_ += more;
        data += more;
        size -= more;
        if (carried_ < sample_bytes_) {
            return;
        }
        take(carry_.data(), 1);
        carried_ = 0;
    }
    const std::size_t whole = size / sample_bytes_;
    take(data, whole);
    data += whole * sample_bytes_;
    size -= whole * sample_bytes_;
    // What remains is less than one sample and goes to the start of carry_, which is free by now:
    // any earlier carry has been taken above.
    std::copy(data, data + size, carry_.begin());
    carried_ = size;
}

void code_histogram::take(const std::uint8_t* bytes, std::size_t count)
{
    // The samples of the range chosen, as the measurement takes them.
    const std::uint64_t first = seen_;
    // Counts the skipped samples as well, so that `first` is the position in the whole stream.
    // With skip 100, 90 seen and 30 coming, 10 are left out and 20 go on.
    seen_ += count;
    if (first < range_.skip) {
        const std::size_t left_out = static_cast<std::size_t>(std::min<std::uint64_t>(count, range_.skip - first));
        bytes += left_out * sample_bytes_;
        count -= left_out;
    }
    if (range_.count) {
        // taken_ never passes the count asked, so the subtraction cannot wrap; once the range is
        // full it gives 0 and the loop below does not run.
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, *range_.count - taken_));
    }
    taken_ += count;
    // Each 32-bit counter takes at most this many samples between flushes.
    constexpr std::uint64_t flush_every = std::uint64_t{1} << 31;
    while (count != 0) {
        const std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(count, flush_every - since_flush_));
        count_codes(bytes, run);
        since_flush_ += run;
        if (since_flush_ == flush_every) {
            flush();
        }
        bytes += run * sample_bytes_;
        count -= run;
    }
}

// Adds `count` whole samples to the counters without any overflow check: take limits the run. The
// lanes start again from 0 at each call, which may fill them unevenly but changes no result, as
// they are summed in the end.
void code_histogram::count_codes(const std::uint8_t* bytes, std::size_t count)
{
    const std::size_t codes = std::size_t{1} << bits_;
    std::uint32_t* const ci = lanes_.data();
    std::uint32_t* const cq = complex_ ? ci + lanes_count_ * codes : nullptr;
    // Sample n's counter: lane n % lanes_count_ (a power of 2) of its rail.
    const std::size_t lane_mask = lanes_count_ - 1;
    const unsigned bits = bits_;
    // Writes both rails without a test, so it is only for two-rail formats: cq is null for a real
    // one. The general loop at the end tests cq instead.
    const auto add = [&](std::size_t n, std::size_t i, std::size_t q) {
        const std::size_t lane = (n & lane_mask) << bits;
        ++ci[lane + i];
        ++cq[lane + q];
    };
    switch (format_) {
    case sample_format::tone10:
        // The first pair's two codes, bit-reversed: 10 bits each from the
        // group's first 20.
        for (std::size_t n = 0; n < count; ++n, bytes += 5) {
            // Bytes 0x01 0x80 0x10 give I = 4 | 2 = 6 and Q = 0 | 1 = 1. The codes are counted
            // still bit-reversed; rail_counts puts them in level order, one table lookup per code
            // instead of one per sample.
            add(n, std::size_t{bytes[0]} << 2 | std::size_t{bytes[1]} >> 6,
                (std::size_t{bytes[1]} & 0x3F) << 4 | std::size_t{bytes[2]} >> 4);
        }
        return;
    case sample_format::ci16_le:
        for (std::size_t n = 0; n < count; ++n, bytes += 4) {
            // Flipping the top bit of a two's-complement value adds 32768 to it: -32768 goes to
            // code 0, -1 (0xFFFF) to 32767 and 0 to 32768.
            add(n, (std::size_t{bytes[0]} | std::size_t{bytes[1]} << 8) ^ 0x8000,
                (std::size_t{bytes[2]} | std::size_t{bytes[3]} << 8) ^ 0x8000);
        }
        return;
    case sample_format::ci16_be:
        for (std::size_t n = 0; n < count; ++n, bytes += 4) {
            add(n, (std::size_t{bytes[0]} << 8 | std::size_t{bytes[1]}) ^ 0x8000,
                (std::size_t{bytes[2]} << 8 | std::size_t{bytes[3]}) ^ 0x8000);
        }
        return;
    case sample_format::ci8:
        for (std::size_t n = 0; n < count; ++n, bytes += 2) {
            add(n, std::size_t{bytes[0]} ^ 0x80, std::size_t{bytes[1]} ^ 0x80);
        }
        return;
    case sample_format::cu8:
        for (std::size_t n = 0; n < count; ++n, bytes += 2) {
            add(n, bytes[0], bytes[1]);
        }
        return;
    default:
        break;
    }
    // Any other integer format, by its decoding: every value plus its
    // full scale is its code, exactly, within the container's range.
    std::array<double, sample_decoder::run_samples> i{}, q{};
    decode_tally tally;
    for (std::size_t done = 0; done < count;) {
        const std::size_t run = std::min(count - done, i.size());
        decode_samples(format_, bytes + done * sample_bytes_, run, i.data(), q.data(), tally);
        for (std::size_t n = 0; n < run; ++n) {
            // done + n rather than n, so that the lanes keep their turn from one decoded run to
            // the next.
            const std::size_t lane = ((done + n) & lane_mask) << bits;
            ++ci[lane + static_cast<std::size_t>(i[n] + offset_)];
            if (cq != nullptr) {
                ++cq[lane + static_cast<std::size_t>(q[n] + offset_)];
            }
        }
        done += run;
    }
}

void code_histogram::flush()
{
    const std::size_t codes = std::size_t{1} << bits_;
    const std::size_t rails = complex_ ? 2 : 1;
    for (std::size_t r = 0; r < rails; ++r) {
        for (std::size_t lane = 0; lane < lanes_count_; ++lane) {
            std::uint32_t* counts = lanes_.data() + (r * lanes_count_ + lane) * codes;
            for (std::size_t c = 0; c < codes; ++c) {
                totals_[r * codes + c] += counts[c];
                counts[c] = 0;
            }
        }
    }
    // take depends on this reset: with since_flush_ left at the limit its next run would be 0
    // samples long and its loop would never end.
    since_flush_ = 0;
}

// A rail's counts by code: tone10's by level.
std::vector<std::uint64_t> code_histogram::rail_counts(std::size_t rail) const
{
    const std::size_t codes = std::size_t{1} << bits_;
    std::vector<std::uint64_t> counts(totals_.begin() + static_cast<std::ptrdiff_t>(rail * codes),
                                      totals_.begin() + static_cast<std::ptrdiff_t>((rail + 1) * codes));
    // Adds what came in since the last flush. Below 2^31 samples there has been no flush, and the
    // whole histogram is still in the lanes.
    for (std::size_t lane = 0; lane < lanes_count_; ++lane) {
        const std::uint32_t* held = lanes_.data() + (rail * lanes_count_ + lane) * codes;
        for (std::size_t c = 0; c < codes; ++c) {
            counts[c] += held[c];
        }
    }
    if (format_ == sample_format::tone10) {
        std::vector<std::uint64_t> by_level(codes);
        for (std::size_t c = 0; c < codes; ++c) {
            // Reversing ten bits pairs the codes one to one, so no two counts land on the same
            // level: code 1 goes to level 512.
            by_level[bitrev10_table[c]] = counts[c];
        }
        return by_level;
    }
    return counts;
}

// Checks run from the format to the data to the converter's bits, and the first that fails ends
// the report without rails. Problems of a single rail, found last, do not: both rails are still
// measured and returned.
code_histogram_result code_histogram::result() const
{
    const sample_format_info& info = format_info(format_);
    code_histogram_result r;
    r.format = info.format;
    r.container_bits = bits_;
    r.converter_bits = request_.converter_bits.value_or(bits_);
    r.dnl_resolution_lsb = request_.dnl_resolution_lsb;
    r.samples = taken_;
    r.problem = refused_;
    if (refused_ == histogram_problem::no_codes) {
        r.problem_text = std::string(info.name) + " holds floating-point values, no converter codes to count";
        return r;
    }
    if (refused_ == histogram_problem::too_wide) {
        r.problem_text = "a code histogram keeps codes of " + std::to_string(histogram_max_bits) + " bits at most; " +
                         info.name + "'s are " + std::to_string(bits_) + " bits";
        return r;
    }
    if (carried_ != 0) {
        r.problem = histogram_problem::not_whole_samples;
        r.problem_text = "the data ends " + plural(carried_, "byte", "bytes") + " into a sample";
        return r;
    }

    // The converter's codes from the container's.
    std::vector<std::vector<std::uint64_t>> rails{rail_counts(0)};
    if (complex_) {
        rails.push_back(rail_counts(1));
    }
    // Must precede the subtraction below, which is unsigned. With equal widths neither branch
    // applies and code_bits stays "all".
    if (r.converter_bits > bits_) {
        r.problem = histogram_problem::beyond_bits;
        r.problem_text = "--converter-bits " + std::to_string(r.converter_bits) + " is more than " + info.name + "'s " +
                         std::to_string(bits_) + " bits";
        return r;
    }
    if (r.converter_bits < bits_) {
        const unsigned shift = bits_ - r.converter_bits;
        const std::size_t codes = std::size_t{1} << r.converter_bits;
        // True when each code in use, on both rails, passes the test. It is also true of an empty
        // histogram, which so passes as "high" and is reported further down as having no samples.
        const auto reached = [&](auto&& fits) {
            for (const auto& counts : rails) {
                for (std::size_t c = 0; c < counts.size(); ++c) {
                    if (counts[c] != 0 && !fits(c)) {
                        return false;
                    }
                }
            }
            return true;
        };
        // A two's-complement format's narrower values are centred on its
        // container's middle code; an offset-binary one's start at code 0.
        const bool centred = info.full_scale == std::ldexp(1.0, static_cast<int>(bits_) - 1);
        // For 12 bits in a 16-bit two's-complement container, base is 32768 - 2048 = 30720, so the
        // low codes run from 30720 to 34815; in the high bits they are the multiples of 16.
        const std::size_t base = centred ? (std::size_t{1} << (bits_ - 1)) - (codes / 2) : 0;
        const std::size_t step = std::size_t{1} << shift;
        // High is tried first, so codes that fit both readings, such as 32768 alone, count as
        // high. One answer holds for both rails.
        if (reached([&](std::size_t c) { return c % step == 0; })) {
            r.code_bits = "high";
            for (auto& counts : rails) {
                std::vector<std::uint64_t> folded(codes, 0);
                for (std::size_t c = 0; c < counts.size(); c += step) {
                    // The codes stepped over are known to be empty from the test above. With a
                    // shift of 4, container code 32768 becomes 2048, the middle of 4096.
                    folded[c >> shift] = counts[c];
                }
                counts = std::move(folded);
            }
        } else if (reached([&](std::size_t c) { return c >= base && c < base + codes; })) {
            r.code_bits = "low";
            for (auto& counts : rails) {
                counts = std::vector<std::uint64_t>(counts.begin() + static_cast<std::ptrdiff_t>(base),
                                                    counts.begin() + static_cast<std::ptrdiff_t>(base + codes));
            }
        } else {
            r.problem = histogram_problem::beyond_bits;
            r.problem_text = "the codes are not those of a " + std::to_string(r.converter_bits) +
                             "-bit converter: values lie outside its range in the low bits, and its bits below are not all 0 for the high bits";
            return r;
        }
    }

    const char* names[] = {complex_ ? "i" : "real", "q"};
    for (std::size_t k = 0; k < rails.size(); ++k) {
        rail_linearity rail;
        rail.rail = names[k];
        const histogram_problem problem = rail_linearity_of(rails[k], request_.dnl_resolution_lsb, rail);
        // Only the first rail with a problem sets the report's problem and text; a later rail's
        // figures are still added.
        if (problem != histogram_problem::none && r.problem == histogram_problem::none) {
            r.problem = problem;
            const std::string name = rail_name(rail.rail);
            if (problem == histogram_problem::too_few_codes && rail.codes_measured >= histogram_min_codes) {
                r.problem_text = name + " reaches codes " + std::to_string(rail.first_code) + " and " +
                                 std::to_string(rail.last_code) + " and none between them";
            } else if (problem == histogram_problem::too_few_codes) {
                r.problem_text = rail.samples == 0
                                     ? "no samples to count"
                                     : name + " reaches codes " + std::to_string(rail.first_code) + " to " +
                                           std::to_string(rail.last_code) + ": " +
                                           plural(rail.codes_measured, "code", "codes") + " between its end codes, fewer than the " +
                                           std::to_string(histogram_min_codes) +
                                           " a histogram needs (the end codes, where the sine clips or turns, are not measured)";
            } else {
                r.problem_text = plural(rail.samples, "sample", "samples") + " of " + name + ", fewer than the " +
                                 with_commas(rail.samples_needed) + " a DNL resolution of " +
                                 general_text(request_.dnl_resolution_lsb) +
                                 " LSB needs at 95 % confidence for its sine of amplitude " +
                                 fixed_text(rail.amplitude_codes, 1) + " codes (pi A z^2 / B^2)";
            }
        }
        // `rail` is emptied by the move, so the texts above have to be built before it. Its name
        // points to a string literal and outlives this call.
        r.rails.push_back(std::move(rail));
    }
    return r;
}

namespace {

// In the order of histogram_problem.
constexpr const char* problem_ids[] = {
    "none", "no_codes", "codes_too_wide", "not_whole_samples", "beyond_converter_bits", "too_few_codes", "too_few_samples",
};
// Checks the number of ids only; their order has to be kept in step with the enum by hand, since
// histogram_problem_id indexes by value.
static_assert(std::size(problem_ids) == static_cast<std::size_t>(histogram_problem::too_few_samples) + 1);

}  // namespace

const char* histogram_problem_id(histogram_problem problem)
{
    return problem_ids[static_cast<std::size_t>(problem)];
}

}  // namespace qmt3642
