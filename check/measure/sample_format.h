// The sample formats of the captures the checker measures, and their
// decoding into values. A complex sample is one (I, Q) pair, a real sample
// one value:
//     tone10   the tone file's 5-byte group: 10-bit bit-reversed level codes
//              I, Q, I, Q (the pair twice); value = level - 511, full scale 511
//     ci16_le, ci16_be   two's-complement 16-bit I then Q; full scale 32768
//     ci8      two's-complement 8-bit I then Q; full scale 128
//     cu8      offset-binary 8-bit I then Q; value = byte - 127.5, full scale 127.5
//     cf32_le  IEEE single I then Q, little-endian; full scale 1.0
// and the rest of SigMF's datatypes by the same rules: [c|r][f|i|u]BITS,
// _le or _be where a value has more than one byte. Signed n-bit integers
// have full scale 2^(n-1); unsigned ones are offset binary, value = code -
// (2^n - 1) / 2, full scale (2^n - 1) / 2; floats (32 and 64 bits) 1.0. A
// real format's value is decoded as I, with Q zero, and its row says it is
// real (`complex`), so the measurement can tell.
// Names other than tone10 are SigMF's (the table below). Values are in the
// format's own units (steps of its least code, centred). Every value of
// every format is exact in a double except those of 64-bit floats, which
// are doubles already; a float holds them exactly up to 16 bits of integer
// and 32-bit floats, not 32-bit integers or 64-bit floats (see
// tone_measure.h). Bytes are assembled one by one, so the result does not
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

enum class sample_format {
    tone10, ci16_le, ci16_be, ci8, cu8, cf32_le,
    // SigMF's other datatypes: complex, then real
    cf32_be, cf64_le, cf64_be, ci32_le, ci32_be, cu32_le, cu32_be, cu16_le, cu16_be,
    rf32_le, rf32_be, rf64_le, rf64_be, ri32_le, ri32_be, ri16_le, ri16_be, ri8, ru32_le, ru32_be, ru16_le, ru16_be, ru8,
};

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
    std::size_t sample_bytes;    // bytes of one sample: I and Q, or the one real value
    sample_byte_order byte_order;
    bool complex;                // a sample is I and Q; false: one real value
    double full_scale;           // the value of a rail (or a real value) at full scale
    double least_step;           // the value of one code step; 0 for floats
};

inline constexpr std::array<sample_format_info, 29> sample_formats{{
    {sample_format::tone10, "tone10", nullptr, nullptr, 5, sample_byte_order::none, true, 511.0, 1.0},
    {sample_format::ci16_le, "ci16_le", "ci16_le", "<i2", 4, sample_byte_order::little, true, 32768.0, 1.0},
    {sample_format::ci16_be, "ci16_be", "ci16_be", ">i2", 4, sample_byte_order::big, true, 32768.0, 1.0},
    {sample_format::ci8, "ci8", "ci8", "i1", 2, sample_byte_order::none, true, 128.0, 1.0},
    {sample_format::cu8, "cu8", "cu8", "u1", 2, sample_byte_order::none, true, 127.5, 1.0},
    {sample_format::cf32_le, "cf32_le", "cf32_le", "<c8", 8, sample_byte_order::little, true, 1.0, 0.0},
    {sample_format::cf32_be, "cf32_be", "cf32_be", ">c8", 8, sample_byte_order::big, true, 1.0, 0.0},
    {sample_format::cf64_le, "cf64_le", "cf64_le", "<c16", 16, sample_byte_order::little, true, 1.0, 0.0},
    {sample_format::cf64_be, "cf64_be", "cf64_be", ">c16", 16, sample_byte_order::big, true, 1.0, 0.0},
    {sample_format::ci32_le, "ci32_le", "ci32_le", "<i4", 8, sample_byte_order::little, true, 2147483648.0, 1.0},
    {sample_format::ci32_be, "ci32_be", "ci32_be", ">i4", 8, sample_byte_order::big, true, 2147483648.0, 1.0},
    {sample_format::cu32_le, "cu32_le", "cu32_le", "<u4", 8, sample_byte_order::little, true, 2147483647.5, 1.0},
    {sample_format::cu32_be, "cu32_be", "cu32_be", ">u4", 8, sample_byte_order::big, true, 2147483647.5, 1.0},
    {sample_format::cu16_le, "cu16_le", "cu16_le", "<u2", 4, sample_byte_order::little, true, 32767.5, 1.0},
    {sample_format::cu16_be, "cu16_be", "cu16_be", ">u2", 4, sample_byte_order::big, true, 32767.5, 1.0},
    {sample_format::rf32_le, "rf32_le", "rf32_le", "<f4", 4, sample_byte_order::little, false, 1.0, 0.0},
    {sample_format::rf32_be, "rf32_be", "rf32_be", ">f4", 4, sample_byte_order::big, false, 1.0, 0.0},
    {sample_format::rf64_le, "rf64_le", "rf64_le", "<f8", 8, sample_byte_order::little, false, 1.0, 0.0},
    {sample_format::rf64_be, "rf64_be", "rf64_be", ">f8", 8, sample_byte_order::big, false, 1.0, 0.0},
    {sample_format::ri32_le, "ri32_le", "ri32_le", "<i4", 4, sample_byte_order::little, false, 2147483648.0, 1.0},
    {sample_format::ri32_be, "ri32_be", "ri32_be", ">i4", 4, sample_byte_order::big, false, 2147483648.0, 1.0},
    {sample_format::ri16_le, "ri16_le", "ri16_le", "<i2", 2, sample_byte_order::little, false, 32768.0, 1.0},
    {sample_format::ri16_be, "ri16_be", "ri16_be", ">i2", 2, sample_byte_order::big, false, 32768.0, 1.0},
    {sample_format::ri8, "ri8", "ri8", "i1", 1, sample_byte_order::none, false, 128.0, 1.0},
    {sample_format::ru32_le, "ru32_le", "ru32_le", "<u4", 4, sample_byte_order::little, false, 2147483647.5, 1.0},
    {sample_format::ru32_be, "ru32_be", "ru32_be", ">u4", 4, sample_byte_order::big, false, 2147483647.5, 1.0},
    {sample_format::ru16_le, "ru16_le", "ru16_le", "<u2", 2, sample_byte_order::little, false, 32767.5, 1.0},
    {sample_format::ru16_be, "ru16_be", "ru16_be", ">u2", 2, sample_byte_order::big, false, 32767.5, 1.0},
    {sample_format::ru8, "ru8", "ru8", "u1", 1, sample_byte_order::none, false, 127.5, 1.0},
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
// How SigMF names its datatypes, every one of which is a row above: for the
// lines that ask for one.
inline constexpr const char* sigmf_datatype_rule =
    "c or r, then f32, f64, i32, i16, i8, u32, u16 or u8, then _le or _be past 8 bits: ci16_le, rf32_le, cu8";
// The format whose SigMF datatype is `datatype`, if one is read.
std::optional<sample_format> sample_format_of_sigmf(std::string_view datatype);
// The formats' names, ", " between them ("tone10, ci16_le, ..."); with
// `sigmf_only`, those SigMF names alone.
std::string sample_format_names(bool sigmf_only = false);

// The extensions GNU Radio's and inspectrum's users give raw files, and the
// format each names: the format of a raw file given without --format.
struct raw_extension {
    const char* extension;  // with its dot, in lower case; matched in any case
    sample_format format;
};
inline constexpr std::array<raw_extension, 21> raw_extensions{{
    {".cfile", sample_format::cf32_le}, {".cf32", sample_format::cf32_le}, {".fc32", sample_format::cf32_le},
    {".cf64", sample_format::cf64_le},  {".fc64", sample_format::cf64_le}, {".cs32", sample_format::ci32_le},
    {".sc32", sample_format::ci32_le},  {".c32", sample_format::ci32_le},  {".cs16", sample_format::ci16_le},
    {".sc16", sample_format::ci16_le},  {".c16", sample_format::ci16_le},  {".cs8", sample_format::ci8},
    {".sc8", sample_format::ci8},       {".c8", sample_format::ci8},       {".cu8", sample_format::cu8},
    {".uc8", sample_format::cu8},       {".f32", sample_format::rf32_le},  {".f64", sample_format::rf64_le},
    {".s16", sample_format::ri16_le},   {".s8", sample_format::ri8},       {".u8", sample_format::ru8},
}};
// The row of raw_extensions that `file_name` ends with, if one does.
const raw_extension* raw_extension_of(std::string_view file_name);

// What decoding found besides the values.
struct decode_tally {
    std::uint64_t samples = 0;
    // tone10: groups whose two copies of the pair differ (the first is used).
    std::uint64_t copy_mismatches = 0;
    std::optional<std::uint64_t> first_copy_mismatch;  // sample index
    // Floats: samples with a NaN or infinite value (decoded as 0).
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
    // Samples decoded elsewhere (decode_samples from this tally's count on,
    // into `part`), taken as decoded here next: between whole samples only.
    void add_decoded(const decode_tally& part)
    {
        tally_.samples += part.samples;
        tally_.copy_mismatches += part.copy_mismatches;
        tally_.not_finite += part.not_finite;
        if (!tally_.first_copy_mismatch) {
            tally_.first_copy_mismatch = part.first_copy_mismatch;
        }
        if (!tally_.first_not_finite) {
            tally_.first_not_finite = part.first_not_finite;
        }
    }
    // Bytes of an unfinished sample at the end so far.
    std::size_t carried_bytes() const { return carried_; }

private:
    sample_format format_;
    std::size_t size_;
    std::array<std::uint8_t, 16> carry_{};
    std::size_t carried_ = 0;
    decode_tally tally_;
    std::array<double, run_samples> i_{};
    std::array<double, run_samples> q_{};
};

}  // namespace qmt3642
