// One period of the tone file. The phase advances 3.3e-05 = 33/1,000,000
// of a cycle a group, so the levels repeat every 1,000,000 groups (33
// cycles): the 250,000,000-byte file is its first 5,000,000 bytes 50 times
// over. A test holds both facts to the group-by-group evaluation: the period
// against iq_tone_group at every group, and every group of the file against
// the period at its place.
//
// The period is made on one thread with the standard library alone. Its
// first eighth, groups 0 to 125,000, comes from the portable evaluation of
// tone_value.h (tone_value for each group of a segment, its levels coded at
// both ends of the guard interval, and the library's sine and cosine for a
// group whose interval spans two levels); the rest from the tone's
// symmetries, exact on the levels: group 250,000 - g is group g with I and
// Q exchanged, and group g + 250,000 is group g turned a quarter cycle
// (I' = 1022 - Q, Q' = I). The bytes are packed by table: about 2 ms, once
// per run.
#pragma once

#include "tone/iq_tone.h"
#include "tone/tone_value.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qmt3642 {

inline constexpr std::size_t iq_tone_period_groups = 1'000'000;
inline constexpr std::size_t iq_tone_period_length = iq_tone_period_groups * iq_group_size;
static_assert(iq_tone_group_count % iq_tone_period_groups == 0);

// The 5,000,000 bytes of groups 0 to 999,999; `exchanged`, each group with
// its I and Q levels exchanged (as a capture turning the other way brings it).
std::vector<std::uint8_t> make_iq_tone_period(const tone_context& tone, bool exchanged = false);

// Bytes past the period that may be read (they are zero): a group read as
// 8 bytes from its start, the period's last one too.
inline constexpr std::size_t iq_tone_period_slack = sizeof(std::uint64_t);

// The period every check of the process reads the tone's expected bytes
// from: made by make_iq_tone_period on the first call (from that call's
// context: every caller passes the one of iq_tone_pi) and kept to the end
// of the process, safe to call from several threads. Group g of the file is
// at 5 * (g mod 1,000,000), and iq_tone_period_slack bytes follow the last.
const std::uint8_t* shared_iq_tone_period(const tone_context& tone);

// Writes the 5 * count bytes of groups [first, first + count) of the tone
// file to `out`, any first and count, wrapping after the file's last group
// (the period repeats through the file, so its last group is followed by
// its first): copied from the shared period.
void copy_iq_tone_groups(const tone_context& tone, std::size_t first, std::size_t count, std::uint8_t* out);

}  // namespace qmt3642
