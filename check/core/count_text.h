// Whole numbers as the reports write them: digits grouped in threes with
// commas ("1,048,064"), and a count with its noun ("1 byte", "2 bytes").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qmt3642 {

inline std::string with_commas(std::uint64_t value)
{
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (std::size_t k = 0; k < digits.size(); ++k) {
        if (k != 0 && (digits.size() - k) % 3 == 0) {
            grouped += ',';
        }
        grouped += digits[k];
    }
    return grouped;
}

inline std::string plural(std::uint64_t count, std::string_view one, std::string_view many)
{
    return with_commas(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace qmt3642
