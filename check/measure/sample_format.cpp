#include "check/measure/sample_format.h"

#include "check/measure/ci16_decode.h"
#include "check/measure/tone10_decode.h"

#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>

namespace qmt3642 {

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "the float formats are decoded as IEEE single and double precision");

namespace {

// The table is indexed by the enumeration.
constexpr bool in_order()
{
    for (std::size_t k = 0; k < sample_format_count; ++k) {
        if (static_cast<std::size_t>(sample_formats[k].format) != k) {
            return false;
        }
    }
    return true;
}
static_assert(in_order(), "sample_formats lists the formats in the order of the enumeration");

// One value of `Bytes` bytes, assembled in the format's byte order.
template <std::size_t Bytes, bool Big>
auto load(const std::uint8_t* bytes)
{
    using word = std::conditional_t<Bytes == 1, std::uint8_t,
                                    std::conditional_t<Bytes == 2, std::uint16_t,
                                                       std::conditional_t<Bytes == 4, std::uint32_t, std::uint64_t>>>;
    // The most significant byte is placed first, wherever the format keeps it, so the result does
    // not depend on the host's byte order. The little-endian bytes 0x34 0x12 give bytes[1] << 8,
    // then bytes[0]: 0x1234.
    word bits = 0;
    for (std::size_t k = 0; k < Bytes; ++k) {
        bits = static_cast<word>(bits | static_cast<word>(word{bytes[Big ? k : Bytes - 1 - k]} << (8 * (Bytes - 1 - k))));
    }
    return bits;
}

// The value of one code of type `Value` (a signed or unsigned integer, or
// a float) in the format's units: unsigned codes centred on (2^n - 1) / 2.
template <class Value, bool Big>
double value_at(const std::uint8_t* bytes)
{
    const auto bits = load<sizeof(Value), Big>(bytes);
    if constexpr (std::is_floating_point_v<Value>) {
        return static_cast<double>(std::bit_cast<Value>(bits));
    } else if constexpr (std::is_signed_v<Value>) {
        // The unsigned word is reread as two's complement: 0xffff as a 16-bit code is -1. Codes
        // are not scaled to full scale.
        return static_cast<double>(static_cast<Value>(bits));
    } else {
        // For 8 bits the centre is 255 / 2 = 127.5, so codes 0 and 255 become -127.5 and 127.5,
        // and no code reads as exactly 0.
        return static_cast<double>(bits) - static_cast<double>(std::numeric_limits<Value>::max()) / 2;
    }
}

// Samples of one or two values of type `Value` each: I then Q, or a real
// value as I with Q zero. A float sample with a NaN or an infinity is
// counted and read as 0.
template <class Value, bool Big, bool Complex>
void decode_values(const std::uint8_t* bytes, std::size_t count, double* i, double* q, decode_tally& tally)
{
    constexpr std::size_t width = sizeof(Value) * (Complex ? 2 : 1);
    for (std::size_t n = 0; n < count; ++n, bytes += width) {
        i[n] = value_at<Value, Big>(bytes);
        q[n] = Complex ? value_at<Value, Big>(bytes + sizeof(Value)) : 0.0;
        if constexpr (std::is_floating_point_v<Value>) {
            if (!std::isfinite(i[n]) || !std::isfinite(q[n])) {
                if (tally.not_finite++ == 0) {
                    // tally.samples does not yet include this call, so adding n gives the position
                    // in the whole stream: with 1000 samples decoded before, n = 5 is sample 1005.
                    tally.first_not_finite = tally.samples + n;
                }
                i[n] = 0.0;
                q[n] = 0.0;
            }
        }
    }
}

// Settles byte order and real or complex once per call, as template arguments, so that the loop
// over the samples does not test them. One-byte formats have no byte order and take the
// little-endian path, which reads them the same.
template <class Value>
void decode_kind(const sample_format_info& info, const std::uint8_t* bytes, std::size_t count, double* i, double* q,
                 decode_tally& tally)
{
    const bool big = info.byte_order == sample_byte_order::big;
    if (info.complex) {
        (big ? decode_values<Value, true, true> : decode_values<Value, false, true>)(bytes, count, i, q, tally);
    } else {
        (big ? decode_values<Value, true, false> : decode_values<Value, false, false>)(bytes, count, i, q, tally);
    }
}

// A SigMF format by the row's datatype: [c|r][f|i|u]BITS[_le|_be].
void decode_sigmf(const sample_format_info& info, const std::uint8_t* bytes, std::size_t count, double* i, double* q,
                  decode_tally& tally)
{
    // The row must have a datatype, since its second character is read here; a format without one
    // needs its own case in decode_samples.
    const char kind = info.sigmf_datatype[1];
    // For cf32_le a sample is 8 bytes, so a value is 4 and is decoded as float.
    const std::size_t value_bytes = info.sample_bytes / (info.complex ? 2 : 1);
    if (kind == 'f') {
        (value_bytes == 4 ? decode_kind<float> : decode_kind<double>)(info, bytes, count, i, q, tally);
    } else if (kind == 'i') {
        (value_bytes == 1   ? decode_kind<std::int8_t>
         : value_bytes == 2 ? decode_kind<std::int16_t>
                            : decode_kind<std::int32_t>)(info, bytes, count, i, q, tally);
    } else {
        (value_bytes == 1   ? decode_kind<std::uint8_t>
         : value_bytes == 2 ? decode_kind<std::uint16_t>
                            : decode_kind<std::uint32_t>)(info, bytes, count, i, q, tally);
    }
}

// Each SigMF row's datatype is its name, and its bytes follow from it.
constexpr bool rows_follow_their_datatype()
{
    for (const sample_format_info& info : sample_formats) {
        if (info.sigmf_datatype == nullptr) {
            continue;
        }
        const std::string_view type = info.sigmf_datatype;
        // An 8-bit datatype such as cu8 ends after its digit, so the two-character substr yields
        // just "8".
        const std::size_t bits = type.substr(2, 2) == "8"  ? 8
                                 : type.substr(2, 2) == "16"                 ? 16
                                 : type.substr(2, 2) == "32"                 ? 32
                                                                             : 64;
        const bool complex = type[0] == 'c';
        // A float row is marked by a least_step of 0, and an integer row must have another value.
        // For ci16_le the size must be 16 / 8 * 2 = 4 bytes; 8-bit rows carry no byte order, and
        // wider ones must end in the suffix of theirs.
        if (type != info.name || complex != info.complex || (type[0] != 'c' && type[0] != 'r') ||
            (type[1] != 'f' && type[1] != 'i' && type[1] != 'u') || (type[1] == 'f') != (info.least_step == 0) ||
            info.sample_bytes != bits / 8 * (complex ? 2 : 1) ||
            (bits == 8) != (info.byte_order == sample_byte_order::none) ||
            (bits != 8 && !type.ends_with(info.byte_order == sample_byte_order::big ? "_be" : "_le"))) {
            return false;
        }
    }
    return true;
}
static_assert(rows_follow_their_datatype(), "a SigMF row's bytes, byte order and kind are its datatype's");

}  // namespace

std::optional<sample_format> sample_format_named(std::string_view name)
{
    for (const sample_format_info& info : sample_formats) {
        if (name == info.name) {
            return info.format;
        }
    }
    return std::nullopt;
}

std::optional<sample_format> sample_format_of_sigmf(std::string_view datatype)
{
    for (const sample_format_info& info : sample_formats) {
        // Rows without a datatype are passed over first, because comparing a string_view with a
        // null pointer is undefined.
        if (info.sigmf_datatype != nullptr && datatype == info.sigmf_datatype) {
            return info.format;
        }
    }
    return std::nullopt;
}

const raw_extension* raw_extension_of(std::string_view file_name)
{
    for (const raw_extension& row : raw_extensions) {
        const std::string_view extension = row.extension;
        // Only the file name's letters are lowered, so the table's extensions must be in lower
        // case to match. The strict size test leaves out a name that is nothing but the extension,
        // and the first matching row wins.
        if (file_name.size() > extension.size() &&
            std::equal(extension.begin(), extension.end(), file_name.end() - static_cast<std::ptrdiff_t>(extension.size()),
                       [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b); })) {
            return &row;
        }
    }
    return nullptr;
}

std::string sample_format_names(bool sigmf_only)
{
    std::string names;
    for (const sample_format_info& info : sample_formats) {
        if (sigmf_only && info.sigmf_datatype == nullptr) {
            // With sigmf_only the list holds just the formats that sample_format_of_sigmf can
            // find.
            continue;
        }
        names += names.empty() ? "" : ", ";
        names += sigmf_only ? info.sigmf_datatype : info.name;
    }
    return names;
}

void decode_samples(sample_format format, const std::uint8_t* bytes, std::size_t count, double* i, double* q,
                    decode_tally& tally)
{
    switch (format) {
    case sample_format::tone10:
        decode_tone10_best()(bytes, count, i, q, tally);
        break;
    case sample_format::ci16_le:
    case sample_format::ci16_be:
        // No tally is passed here: integer codes cannot be NaN or infinite, so there is nothing to
        // count.
        decode_ci16_best()(bytes, count, i, q, format_info(format).byte_order == sample_byte_order::big);
        break;
    default:
        decode_sigmf(format_info(format), bytes, count, i, q, tally);
        break;
    }
    // Advanced only after decoding, because decode_values takes tally.samples as the position of
    // the call's first sample.
    tally.samples += count;
}

}  // namespace qmt3642
