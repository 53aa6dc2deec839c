#include "tests/support/synthetic_capture.h"

#include "tone/iq_tone.h"
#include "tone/sample_code.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <random>

namespace qmt3642 {

namespace {

const double two_pi = 2 * std::acos(-1.0);

class gaussian {
public:
    explicit gaussian(std::uint64_t seed) : bits_(seed) {}
    double operator()()
    {
        const double u1 = (static_cast<double>(bits_() >> 11) + 1.0) * 0x1p-53;  // (0, 1]
        const double u2 = static_cast<double>(bits_() >> 11) * 0x1p-53;
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(two_pi * u2);
    }

private:
    std::mt19937_64 bits_;
};

double angle_of(double cycles, std::size_t n)
{
    const double turns = cycles * static_cast<double>(n);
    return two_pi * (turns - std::floor(turns));
}

long long held(double value, double low, double high)
{
    return static_cast<long long>(std::clamp(std::nearbyint(value), low, high));
}

void put16(std::vector<std::uint8_t>& out, long long value, bool big_endian)
{
    const auto bits = static_cast<std::uint16_t>(value);
    const auto low = static_cast<std::uint8_t>(bits & 0xFF), high = static_cast<std::uint8_t>(bits >> 8);
    out.push_back(big_endian ? high : low);
    out.push_back(big_endian ? low : high);
}

void put_float(std::vector<std::uint8_t>& out, double value)
{
    const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(value));
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
}

// `bytes` bytes of `bits`, least significant first unless big-endian.
void put_bytes(std::vector<std::uint8_t>& out, std::uint64_t bits, int bytes, bool big_endian)
{
    for (int k = 0; k < bytes; ++k) {
        const int shift = 8 * (big_endian ? bytes - 1 - k : k);
        out.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
}

// How the test codes SigMF's other formats, written out here rather than
// taken from the checker's table: each value's kind and bytes, the byte
// order, and whether a sample is I and Q.
struct coding {
    sample_format format;
    char kind;  // 'f' float, 'i' signed, 'u' unsigned (offset binary)
    int bytes;
    bool big_endian;
    bool complex;
};

constexpr coding codings[] = {
    {sample_format::cf32_be, 'f', 4, true, true},   {sample_format::cf64_le, 'f', 8, false, true},
    {sample_format::cf64_be, 'f', 8, true, true},   {sample_format::ci32_le, 'i', 4, false, true},
    {sample_format::ci32_be, 'i', 4, true, true},   {sample_format::cu32_le, 'u', 4, false, true},
    {sample_format::cu32_be, 'u', 4, true, true},   {sample_format::cu16_le, 'u', 2, false, true},
    {sample_format::cu16_be, 'u', 2, true, true},   {sample_format::rf32_le, 'f', 4, false, false},
    {sample_format::rf32_be, 'f', 4, true, false},  {sample_format::rf64_le, 'f', 8, false, false},
    {sample_format::rf64_be, 'f', 8, true, false},  {sample_format::ri32_le, 'i', 4, false, false},
    {sample_format::ri32_be, 'i', 4, true, false},  {sample_format::ri16_le, 'i', 2, false, false},
    {sample_format::ri16_be, 'i', 2, true, false},  {sample_format::ri8, 'i', 1, false, false},
    {sample_format::ru32_le, 'u', 4, false, false}, {sample_format::ru32_be, 'u', 4, true, false},
    {sample_format::ru16_le, 'u', 2, false, false}, {sample_format::ru16_be, 'u', 2, true, false},
    {sample_format::ru8, 'u', 1, false, false},
};

// One value, a fraction of full scale, coded: signed n-bit integers scaled
// by 2^(n-1), unsigned by (2^n - 1) / 2 about that centre, floats as they are.
void put_value(std::vector<std::uint8_t>& out, const coding& c, double x)
{
    const int bits = 8 * c.bytes;
    if (c.kind == 'f') {
        const std::uint64_t word = c.bytes == 4 ? std::bit_cast<std::uint32_t>(static_cast<float>(x))
                                                : std::bit_cast<std::uint64_t>(x);
        put_bytes(out, word, c.bytes, c.big_endian);
    } else if (c.kind == 'i') {
        const double top = std::ldexp(1.0, bits - 1);
        put_bytes(out, static_cast<std::uint64_t>(held(x * top, -top, top - 1)), c.bytes, c.big_endian);
    } else {
        const double half = (std::ldexp(1.0, bits) - 1) / 2;
        put_bytes(out, static_cast<std::uint64_t>(held(x * half + half, 0, 2 * half)), c.bytes, c.big_endian);
    }
}

}  // namespace

void synthesise_values(const capture_recipe& recipe, std::vector<double>& i, std::vector<double>& q)
{
    i.assign(recipe.samples, 0.0);
    q.assign(recipe.samples, 0.0);
    const double a = std::pow(10.0, recipe.amplitude_dbfs / 20);
    const double g = std::pow(10.0, recipe.gain_db / 20);
    const double skew = recipe.skew_deg * two_pi / 360;
    const double sigma = std::sqrt(std::pow(10.0, recipe.noise_dbfs / 10) / 2);
    gaussian noise(recipe.seed);
    for (std::size_t n = 0; n < recipe.samples; ++n) {
        const double theta = angle_of(recipe.cycles, n) + recipe.phase;
        i[n] = a * std::cos(theta) + recipe.dc_i + sigma * noise();
        q[n] = g * a * std::sin(theta + skew) + recipe.dc_q + sigma * noise();
        for (const extra_tone& t : recipe.extra) {
            const double level = std::pow(10.0, t.level_dbfs / 20);
            const double angle = angle_of(t.cycles, n);
            i[n] += level * std::cos(angle);
            q[n] += level * std::sin(angle);
        }
    }
}

std::vector<std::uint8_t> code_samples(sample_format format, const std::vector<double>& i, const std::vector<double>& q)
{
    std::vector<std::uint8_t> out;
    out.reserve(i.size() * format_info(format).sample_bytes);
    for (std::size_t n = 0; n < i.size(); ++n) {
        switch (format) {
        case sample_format::tone10: {
            const auto code = [](double x) {
                return bitrev10_table[static_cast<std::size_t>(held(x * 511 + 511, 0, 1022))];
            };
            const iq_group group = pack_iq_group(code(i[n]), code(q[n]));
            out.insert(out.end(), group.begin(), group.end());
            break;
        }
        case sample_format::ci16_le:
        case sample_format::ci16_be:
            put16(out, held(i[n] * 32768, -32768, 32767), format == sample_format::ci16_be);
            put16(out, held(q[n] * 32768, -32768, 32767), format == sample_format::ci16_be);
            break;
        case sample_format::ci8:
            out.push_back(static_cast<std::uint8_t>(held(i[n] * 128, -128, 127) & 0xFF));
            out.push_back(static_cast<std::uint8_t>(held(q[n] * 128, -128, 127) & 0xFF));
            break;
        case sample_format::cu8:
            out.push_back(static_cast<std::uint8_t>(held(i[n] * 127.5 + 127.5, 0, 255)));
            out.push_back(static_cast<std::uint8_t>(held(q[n] * 127.5 + 127.5, 0, 255)));
            break;
        case sample_format::cf32_le:
            put_float(out, i[n]);
            put_float(out, q[n]);
            break;
        default: {
            const coding* c = std::find_if(std::begin(codings), std::end(codings),
                                           [format](const coding& k) { return k.format == format; });
            put_value(out, *c, i[n]);
            if (c->complex) {
                put_value(out, *c, q[n]);
            }
            break;
        }
        }
    }
    return out;
}

std::vector<std::uint8_t> synthesise(sample_format format, const capture_recipe& recipe)
{
    std::vector<double> i, q;
    synthesise_values(recipe, i, q);
    return code_samples(format, i, q);
}

}  // namespace qmt3642
