#include "tests/support/svg_reader.h"

#include <gtest/gtest.h>

namespace qmt3642 {

std::vector<svg_element> read_svg(const std::string& svg)
{
    std::vector<svg_element> elements;
    std::vector<std::string> open;
    for (std::size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at)) {
        const std::size_t end = svg.find('>', at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "unclosed tag at " << at;
            return {};
        }
        std::string tag = svg.substr(at + 1, end - at - 1);
        at = end + 1;
        if (tag.starts_with("?")) {
            continue;
        }
        if (tag.starts_with("/")) {
            if (open.empty() || open.back() != tag.substr(1)) {
                ADD_FAILURE() << "mismatched </" << tag.substr(1) << ">";
                return {};
            }
            open.pop_back();
            continue;
        }
        const bool empty = tag.ends_with("/");
        if (empty) {
            tag.pop_back();
        }
        svg_element e;
        std::size_t pos = tag.find_first_of(" \n");
        e.name = tag.substr(0, pos);
        while (pos != std::string::npos && (pos = tag.find_first_not_of(" \n", pos)) != std::string::npos) {
            const std::size_t equals = tag.find("=\"", pos);
            const std::size_t close = equals == std::string::npos ? equals : tag.find('"', equals + 2);
            if (close == std::string::npos) {
                ADD_FAILURE() << "bad attribute in <" << tag << ">";
                return {};
            }
            e.attributes[tag.substr(pos, equals - pos)] = tag.substr(equals + 2, close - equals - 2);
            pos = close + 1;
        }
        if (!empty) {
            open.push_back(e.name);
        }
        elements.push_back(e);
    }
    EXPECT_TRUE(open.empty()) << "unclosed elements";
    return elements;
}

}  // namespace qmt3642
