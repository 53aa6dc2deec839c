// A converter's linearity by the code histogram of a sine (IEEE Std 1241
// and 1057, the sine-wave code density test): each rail's codes counted,
// the transition levels from the cumulative counts against the sine's
// density, and from them each code's width (DNL) and each transition's
// place (INL), with the sine's amplitude and offset estimated from the
// histogram itself.
//
// The sine is expected to drive the converter slightly past full scale:
// the lowest and the highest code reached hold the clipped part of the
// sine (or its turning points), so their widths are not measured and they
// are excluded; the codes below and above them are not reached at all and
// are not missing. A code between them that holds no sample is missing
// (DNL -1). The figures, for the codes between the two end codes reached:
//     T(k) = -cos(pi C(k) / S)    C(k) the samples below code k, S all of them
//     the transition into code k, in units of the sine's amplitude about its offset;
//     DNL(k) = (T(k+1) - T(k)) / W - 1, W the mean width of the codes measured;
//     INL end-point (k) = (T(k) - T(first)) / W - (k - first), zero at both ends;
//     INL best-fit (k): the least-squares line of T(k) on k taken away instead,
//     in units of that line's code width; its slope and place give the
//     amplitude and the offset in codes.
// Enough samples: a code at mid-scale, where the sine's density is lowest,
// holds S / (pi A) samples for an amplitude of A codes, so its width is
// known within z sqrt(pi A / S) at a confidence of z (IEEE 1057): a DNL
// resolution of B LSB needs S >= pi A z^2 / B^2.
//
// The histogram is of the integer codes (their values plus full scale,
// sample_format.h: tone10's levels, the offset-binary bytes of cu8, the
// two's-complement values of ci8 and ci16 offset to start at 0). A
// converter narrower than its container (--converter-bits) has its codes
// either in the low bits (values within its own range) or in the high
// bits (every value a multiple of the bits below); which one is read from
// the codes themselves and said in the report.
#pragma once

#include "check/core/field_limit.h"
#include "check/core/result_fields.h"
#include "check/measure/sample_format.h"
#include "check/measure/tone_measure.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qmt3642 {

// What is asked of the histogram.
struct histogram_request {
    std::optional<unsigned> converter_bits;  // narrower than the container; nothing: the container's
    double dnl_resolution_lsb = 0.1;         // the width of each code known within this, at the confidence below
};
// The confidence of the DNL resolution, and its two-sided normal quantile.
inline constexpr double histogram_confidence = 0.95;
inline constexpr double histogram_confidence_z = 1.959963984540054;
// Codes kept in a histogram: containers up to 16 bits.
inline constexpr unsigned histogram_max_bits = 16;
// Codes that must remain between the two end codes reached.
inline constexpr unsigned histogram_min_codes = 4;
// Missing codes listed by number (all are counted).
inline constexpr std::size_t histogram_missing_listed = 64;

enum class histogram_problem {
    none,
    no_codes,          // a floating-point format: no integer codes
    too_wide,          // codes of more than histogram_max_bits bits
    not_whole_samples, // an unfinished sample at the end
    beyond_bits,       // --converter-bits: values in neither the low nor the high bits
    too_few_codes,     // fewer than histogram_min_codes codes between the end codes reached
    too_few_samples,   // fewer samples than the DNL resolution asked needs
};
const char* histogram_problem_id(histogram_problem problem);

// The linearity of one rail.
struct rail_linearity {
    const char* rail = "i";  // "i", "q", or "real"
    std::uint64_t samples = 0;
    std::uint64_t samples_needed = 0;  // for the DNL resolution asked
    unsigned first_code = 0, last_code = 0;  // the end codes reached, excluded
    unsigned codes_measured = 0;             // the codes between them
    double amplitude_codes = 0;  // the sine's, from the best-fit line
    double offset_code = 0;      // the code at the sine's centre
    double dnl_max_lsb = 0, dnl_min_lsb = 0, dnl_rms_lsb = 0;
    unsigned dnl_max_code = 0, dnl_min_code = 0;
    double inl_max_lsb = 0, inl_min_lsb = 0, inl_rms_lsb = 0;  // best-fit
    unsigned inl_max_code = 0, inl_min_code = 0;
    double inl_endpoint_max_lsb = 0, inl_endpoint_min_lsb = 0, inl_endpoint_rms_lsb = 0;
    std::uint64_t missing_codes = 0;
    std::vector<unsigned> missing;  // the first histogram_missing_listed of them
    // Per code, first_code + 1 .. last_code - 1 (dnl), and per transition
    // into codes first_code + 1 .. last_code (the two INLs), for a picture.
    std::vector<double> dnl, inl, inl_endpoint;
};

// The linearity of a rail from its codes' counts (index: code); a problem
// (too_few_codes, too_few_samples) or none, the figures set either way as
// far as they go.
histogram_problem rail_linearity_of(const std::vector<std::uint64_t>& counts, double dnl_resolution_lsb,
                                    rail_linearity& rail);

struct code_histogram_result {
    sample_format format{};
    unsigned container_bits = 0;
    unsigned converter_bits = 0;
    const char* code_bits = "all";  // where the converter's codes sit: "all", "low" or "high"
    double dnl_resolution_lsb = 0;
    std::uint64_t samples = 0;  // per rail
    histogram_problem problem = histogram_problem::none;
    std::string problem_text;  // in words, with the numbers
    std::vector<rail_linearity> rails;
};

// The histogram of a stream fed in pieces of any size, in the format's
// samples; `range` as the measurement's.
class code_histogram {
public:
    code_histogram(sample_format format, const histogram_request& request, measure_range range = {});
    void feed(const std::uint8_t* data, std::size_t size);
    code_histogram_result result() const;

private:
    void take(const std::uint8_t* bytes, std::size_t count);
    void count_codes(const std::uint8_t* bytes, std::size_t count);
    void flush();
    std::vector<std::uint64_t> rail_counts(std::size_t rail) const;

    sample_format format_;
    std::size_t sample_bytes_;
    histogram_request request_;
    measure_range range_;
    unsigned bits_ = 0;   // the container's
    double offset_ = 0;   // a value plus this is its code
    bool complex_ = true;
    histogram_problem refused_ = histogram_problem::none;  // from the format alone
    std::uint64_t seen_ = 0;   // samples of the data so far
    std::uint64_t taken_ = 0;  // of them, in the range
    std::array<std::uint8_t, 8> carry_{};
    std::size_t carried_ = 0;
    // Per rail and lane, the counts of the codes as they come (tone10's
    // bit-reversed; the others' as their values plus full scale), held
    // in 32 bits and added to `totals_` before they could overflow.
    // Counters a rail has for each code, taken in turn by consecutive
    // samples: a slow sine puts run after run of samples on one code, and
    // one counter would wait on its own last increment each time. Codes of
    // more than 12 bits have one (four would not stay in the cache, and a
    // sine rarely stays on one of them).
    std::size_t lanes_count_ = 1;
    std::vector<std::uint32_t> lanes_;
    std::vector<std::uint64_t> totals_;
    std::uint64_t since_flush_ = 0;
};

}  // namespace qmt3642

namespace qmt3642 {

// The histogram's fields in the JSON report (its "histogram" object) and
// for limits: the worst over the rails first (the fields a limit may
// name), then each rail's under "rails", and its missing codes.
result_fields<code_histogram_result> histogram_fields();
result_fields<rail_linearity> rail_linearity_fields();
// The numeric fields of histogram_fields(), with their units, for limits.
std::vector<field_name> histogram_limit_fields();

}  // namespace qmt3642
