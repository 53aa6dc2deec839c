// The sample formats of I/Q captures the checker measures, and their
// decoding into complex values. A sample is one (I, Q) pair:
//     tone10   the tone file's 5-byte group: 10-bit bit-reversed level codes
//              I, Q, I, Q (the pair twice); value = level - 511, full scale 511
//     ci16_le, ci16_be   two's-complement 16-bit I then Q; full scale 32768
//     ci8      two's-complement 8-bit I then Q; full scale 128
//     cu8      offset-binary 8-bit I then Q; value = byte - 127.5, full scale 127.5
//     cf32_le  IEEE single I then Q, little-endian; full scale 1.0
// Names other than tone10 are SigMF's (the table below). Values are in the format's own units
// (steps of its least code, centred), and every value of every format is
// exact in a float. Bytes are assembled one by one, so the result does not
// depend on the machine's byte order.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qmt3642 {

enum class sample_format { tone10, ci16_le, ci16_be, ci8, cu8, cf32_le };

// How the bytes of one value are ordered: `none` for a value of one byte or
// the tone file's groups, whose codes are read bit by bit.
enum class sample_byte_order { none, little, big };

// One row of the table of formats: everything about a format that the
// option, the SigMF reader, the Python module, the reports and the docs
// name. Adding a format is a row here and its decoding in sample_format.cpp.
struct sample_format_info {
    sample_format format;
    const char* name;            // --format's value and the report's "format"
    const char* sigmf_datatype;  // SigMF's core:datatype, or nullptr when SigMF has none
    const char* numpy_dtype;     // the NumPy dtype of an array of it (a complex value, or one rail of an
                                 // (N, 2) array), or nullptr: taken as raw bytes only
    std::size_t sample_bytes;    // bytes of one (I, Q) sample
    sample_byte_order byte_order;
    bool complex;                // a sample is I and Q; false: one real value
    double full_scale;           // the value of a rail at full scale
    double least_step;           // the value of one code step; 0 for floats
};

inline constexpr std::array<sample_format_info, 6> sample_formats{{
    {sample_format::tone10, "tone10", nullptr, nullptr, 5, sample_byte_order::none, true, 511.0, 1.0},
    {sample_format::ci16_le, "ci16_le", "ci16_le", "<i2", 4, sample_byte_order::little, true, 32768.0, 1.0},
    {sample_format::ci16_be, "ci16_be", "ci16_be", ">i2", 4, sample_byte_order::big, true, 32768.0, 1.0},
    {sample_format::ci8, "ci8", "ci8", "i1", 2, sample_byte_order::none, true, 128.0, 1.0},
    {sample_format::cu8, "cu8", "cu8", "u1", 2, sample_byte_order::none, true, 127.5, 1.0},
    {sample_format::cf32_le, "cf32_le", "cf32_le", "<c8", 8, sample_byte_order::little, true, 1.0, 0.0},
}};
inline constexpr std::size_t sample_format_count = sample_formats.size();
inline constexpr std::array<sample_format, sample_format_count> all_sample_formats = [] {
    std::array<sample_format, sample_format_count> formats{};
    for (std::size_t k = 0; k < sample_format_count; ++k) {
        formats[k] = sample_formats[k].format;
    }
    return formats;
}();
inline constexpr sample_format default_sample_format = sample_format::tone10;

constexpr const sample_format_info& format_info(sample_format format)
{
    return sample_formats[static_cast<std::size_t>(format)];
}
std::optional<sample_format> sample_format_named(std::string_view name);
// The format whose SigMF datatype is `datatype`, if one is read.
std::optional<sample_format> sample_format_of_sigmf(std::string_view datatype);
// The formats' names, ", " between them ("tone10, ci16_le, ..."); with
// `sigmf_only`, those SigMF names alone.
std::string sample_format_names(bool sigmf_only = false);

// What decoding found besides the values.
struct decode_tally {
    std::uint64_t samples = 0;
    // tone10: groups whose two copies of the pair differ (the first is used).
    std::uint64_t copy_mismatches = 0;
    std::optional<std::uint64_t> first_copy_mismatch;  // sample index
    // cf32_le: samples with a NaN or infinite value (decoded as 0).
    std::uint64_t not_finite = 0;
    std::optional<std::uint64_t> first_not_finite;  // sample index
};

// Decodes `count` whole samples from `bytes` into i[] and q[], counting in
// `tally` (whose `samples` is the index of the first of them).
void decode_samples(sample_format format, const std::uint8_t* bytes, std::size_t count, double* i, double* q,
                    decode_tally& tally);

// Decodes a byte stream fed in pieces of any size: a sample split between
// two pieces is carried over. Calls sink(const double* i, const double* q,
// std::size_t count) with runs of at most `run_samples` samples.
class sample_decoder {
public:
    static constexpr std::size_t run_samples = 1024;

    explicit sample_decoder(sample_format format) : format_(format), size_(format_info(format).sample_bytes) {}

    template <class Sink>
    void feed(const std::uint8_t* data, std::size_t size, Sink&& sink)
    {
        if (carried_ != 0) {
            const std::size_t take = std::min(size, size_ - carried_);
            std::copy(data, data + take, carry_.begin() + static_cast<std::ptrdiff_t>(carried_));
            carried_ += take;
            data += take;
            size -= take;
            if (carried_ < size_) {
                return;
            }
            decode_samples(format_, carry_.data(), 1, i_.data(), q_.data(), tally_);
            sink(i_.data(), q_.data(), std::size_t{1});
            carried_ = 0;
        }
        while (size >= size_) {
            const std::size_t count = std::min(run_samples, size / size_);
            decode_samples(format_, data, count, i_.data(), q_.data(), tally_);
            sink(i_.data(), q_.data(), count);
            data += count * size_;
            size -= count * size_;
        }
        std::copy(data, data + size, carry_.begin());
        carried_ = size;
    }

    sample_format format() const { return format_; }
    const decode_tally& tally() const { return tally_; }
    // Bytes of an unfinished sample at the end so far.
    std::size_t carried_bytes() const { return carried_; }

private:
    sample_format format_;
    std::size_t size_;
    std::array<std::uint8_t, 8> carry_{};
    std::size_t carried_ = 0;
    decode_tally tally_;
    std::array<double, run_samples> i_{};
    std::array<double, run_samples> q_{};
};

}  // namespace qmt3642
