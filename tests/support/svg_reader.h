// A small XML reader for the checker's pictures: enough to tell that a
// document without DTD or CDATA is well formed and to take its elements'
// attributes. A tag that is not closed, closed out of order or with an
// unquoted attribute fails the test that reads it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qmt3642 {

struct svg_element {
    std::string name;
    std::map<std::string, std::string> attributes;
};

// The document's elements in order; empty after a failure.
std::vector<svg_element> read_svg(const std::string& svg);

}  // namespace qmt3642
