#include "check/measure/sample_format.h"

#include "check/measure/ci16_decode.h"
#include "check/measure/tone10_decode.h"

#include <bit>
#include <cmath>
#include <limits>

namespace qmt3642 {

static_assert(std::numeric_limits<float>::is_iec559, "cf32_le is decoded as IEEE single precision");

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

void decode_8bit(const std::uint8_t* bytes, std::size_t count, double* i, double* q, bool offset_binary)
{
    for (std::size_t n = 0; n < count; ++n, bytes += 2) {
        if (offset_binary) {
            i[n] = static_cast<double>(bytes[0]) - 127.5;
            q[n] = static_cast<double>(bytes[1]) - 127.5;
        } else {
            i[n] = static_cast<double>(static_cast<std::int8_t>(bytes[0]));
            q[n] = static_cast<double>(static_cast<std::int8_t>(bytes[1]));
        }
    }
}

double float_le(const std::uint8_t* bytes)
{
    const std::uint32_t bits = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
                               std::uint32_t{bytes[3]} << 24;
    return static_cast<double>(std::bit_cast<float>(bits));
}

void decode_cf32(const std::uint8_t* bytes, std::size_t count, double* i, double* q, decode_tally& tally)
{
    for (std::size_t n = 0; n < count; ++n, bytes += 8) {
        i[n] = float_le(bytes);
        q[n] = float_le(bytes + 4);
        if (!std::isfinite(i[n]) || !std::isfinite(q[n])) {
            if (tally.not_finite++ == 0) {
                tally.first_not_finite = tally.samples + n;
            }
            i[n] = 0.0;
            q[n] = 0.0;
        }
    }
}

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
        if (info.sigmf_datatype != nullptr && datatype == info.sigmf_datatype) {
            return info.format;
        }
    }
    return std::nullopt;
}

std::string sample_format_names(bool sigmf_only)
{
    std::string names;
    for (const sample_format_info& info : sample_formats) {
        if (sigmf_only && info.sigmf_datatype == nullptr) {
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
        decode_ci16_best()(bytes, count, i, q, format_info(format).byte_order == sample_byte_order::big);
        break;
    case sample_format::ci8:
    case sample_format::cu8:
        decode_8bit(bytes, count, i, q, format == sample_format::cu8);
        break;
    case sample_format::cf32_le:
        decode_cf32(bytes, count, i, q, tally);
        break;
    }
    tally.samples += count;
}

}  // namespace qmt3642
