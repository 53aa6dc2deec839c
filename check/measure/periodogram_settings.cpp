/*
 * Looks windows up by kind or by name in window_table and joins the table's names into one list at
 * compile time, so that a row added there reaches the lookups and the list together.
 */
#include "check/measure/periodogram_settings.h"

#include <iterator>

namespace qmt3642 {

namespace {

struct window_name_list {
    std::array<char, 128> text{};
    std::size_t size = 0;
};

// A list that outgrew the 128 characters would index past the array, which constant evaluation
// rejects, so the build would stop.
constexpr window_name_list make_window_names()
{
    window_name_list list;
    for (const window_info& w : window_table) {
        if (list.size != 0) {
            list.text[list.size++] = ',';
            list.text[list.size++] = ' ';
        }
        for (const char* c = w.name; *c != '\0'; ++c) {
            list.text[list.size++] = *c;
        }
    }
    return list;
}

constexpr window_name_list window_name_text = make_window_names();

}  // namespace

const window_info& window_of(window_kind kind)
{
    for (const window_info& w : window_table) {
        if (w.kind == kind) {
            return w;
        }
    }
    // A kind without a row gets the last one.
    return window_table[std::size(window_table) - 1];
}

const window_info* window_named(std::string_view name)
{
    for (const window_info& w : window_table) {
        if (name == w.name) {
            return &w;
        }
    }
    return nullptr;
}

std::string_view window_names()
{
    return {window_name_text.text.data(), window_name_text.size};
}

}  // namespace qmt3642
