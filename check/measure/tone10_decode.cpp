#include "check/measure/tone10_decode.h"

#include "tone/iq_tone.h"

#include <array>

namespace qmt3642 {

namespace {

// A tone-file code's value: its level (the code with its bits reversed)
// less the mid-scale level 511.
constexpr std::array<double, 1024> make_values()
{
    std::array<double, 1024> values{};
    for (std::size_t code = 0; code < values.size(); ++code) {
        values[code] = static_cast<double>(bitrev10_table[code]) - 511.0;
    }
    return values;
}
}  // namespace

constinit const std::array<double, 1024> tone10_code_values = make_values();

namespace {

// A group's 40 bits and the 24 after them, from eight bytes taken most
// significant first (one load where the compiler sees it, on any byte order).
std::uint64_t group_and_next(const std::uint8_t* bytes)
{
    const auto byte = [bytes](std::size_t k, int shift) { return std::uint64_t{bytes[k]} << shift; };
    return byte(0, 56) | byte(1, 48) | byte(2, 40) | byte(3, 32) | byte(4, 24) | byte(5, 16) | byte(6, 8) | byte(7, 0);
}

// Group n of the run, whose 40 bits `bits` hold: the first pair into i[n],
// q[n], and a second pair that differs counted.
void decode_group(std::uint64_t bits, std::size_t n, double* i, double* q, decode_tally& tally)
{
    const std::uint64_t first = bits >> 20;
    i[n] = tone10_code_values[static_cast<std::size_t>(first >> 10)];
    q[n] = tone10_code_values[first & 0x3FF];
    if (first != (bits & 0xFFFFF)) {
        if (tally.copy_mismatches++ == 0) {
            tally.first_copy_mismatch = tally.samples + n;
        }
    }
}

}  // namespace

// The groups are read eight bytes at a time while three more bytes follow
// the group; the last one by its own five.
void decode_tone10_groups(const std::uint8_t* bytes, std::size_t from, std::size_t count, double* i, double* q,
                          decode_tally& tally)
{
    std::size_t n = from;
    for (; n + 1 < count; ++n) {
        decode_group(group_and_next(bytes + n * iq_group_size) >> 24, n, i, q, tally);
    }
    for (; n < count; ++n) {
        decode_group(iq_group_bits(bytes + n * iq_group_size), n, i, q, tally);
    }
}

void decode_tone10_portable(const std::uint8_t* bytes, std::size_t count, double* i, double* q, decode_tally& tally)
{
    decode_tone10_groups(bytes, 0, count, i, q, tally);
}

std::span<const kernel_variant<tone10_kernel>> decode_tone10_variants()
{
    static constexpr kernel_variant<tone10_kernel> variants[] = {
#if defined(VECTOR_KERNELS)
        {kernel_level::avx2, cpu_avx2, decode_tone10_avx2},
#endif
        {kernel_level::portable, 0, decode_tone10_portable},
    };
    return variants;
}

tone10_kernel decode_tone10_best()
{
    static const tone10_kernel best = pick_kernel(decode_tone10_variants()).kernel;
    return best;
}

}  // namespace qmt3642
