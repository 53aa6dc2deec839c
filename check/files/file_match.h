// Comparison of a byte stream with the three files the generators write:
// prbs11_gen, prbs11_pairswap_gen and iq_tone_gen. Each is compared byte for
// byte from the start; a kind whose bits differ in more than one place in
// eight is given up, since a copy of that file with errors would never
// differ so much (random bytes differ in half their bits).
#pragma once

#include "tone/iq_tone.h"
#include "prbs11/prbs11.h"
#include "check/core/result_fields.h"
#include "tone/tone_value.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace qmt3642 {

enum class test_file_kind { prbs11_straight, prbs11_pairswap, iq_tone };
inline constexpr std::size_t test_file_kind_count = 3;

const char* program_name(test_file_kind kind);
std::uint64_t expected_length(test_file_kind kind);

struct file_difference {
    test_file_kind kind{};
    std::uint64_t length = 0;    // of the stream
    std::uint64_t compared = 0;  // bytes compared: min(length, expected length)
    std::uint64_t differing_bytes = 0;
    std::uint64_t differing_bits = 0;
    std::optional<std::uint64_t> first_difference;  // byte offset
    // Tone files only.
    std::uint64_t differing_groups = 0;
    std::optional<std::uint64_t> first_wrong_group;
    int expected_i = 0, expected_q = 0;
    iq_group_levels found{};

    bool exact() const { return differing_bytes == 0 && length == expected_length(kind); }
    // A truncated tone file that ends part way through a group: that group.
    std::optional<std::uint64_t> stops_inside_group() const;
};

// Its fields, in the order the JSON report gives them.
result_fields<file_difference> file_difference_fields();

class file_matcher {
public:
    explicit file_matcher(const tone_context& tone);

    // The next bytes of the stream.
    void feed(const std::uint8_t* data, std::size_t size);
    // True once every kind has been given up: reading on changes nothing.
    bool hopeless() const;
    // True while every byte so far is that file's, and it is not yet over.
    bool exact_so_far(test_file_kind kind) const;
    // The closest kind at the end of the stream, if one is close enough.
    std::optional<file_difference> result() const;

    // The tone levels found in the first groups, for a plot (up to
    // `plot_groups` groups, about one cycle); read from any stream, of use
    // only when it is a tone file.
    static constexpr std::size_t plot_groups = 30'304;
    const std::vector<std::array<std::uint16_t, 2>>& plot_levels() const { return plot_levels_; }

private:
    struct candidate {
        file_difference difference;
        bool given_up = false;
        std::uint64_t last_group = ~std::uint64_t{0};            // the last group found differing
        std::array<std::uint8_t, iq_group_size> first_group{};  // the first wrong group as found
    };
    void compare(candidate& c, const std::uint8_t* data, const std::uint8_t* expected, std::size_t size);
    // Gives up a kind whose bits differ too much.
    void judge(candidate& c);
    // The tone file's bytes from position_, compared where they lie.
    void compare_tone(candidate& c, const std::uint8_t* data, std::size_t size);
    void collect_plot(const std::uint8_t* data, std::size_t size);

    const tone_context& tone_;
    std::array<candidate, test_file_kind_count> candidates_;
    std::uint64_t position_ = 0;
    std::vector<std::array<std::uint16_t, 2>> plot_levels_;
    std::array<std::uint8_t, iq_group_size> plot_partial_{};
};

}  // namespace qmt3642
