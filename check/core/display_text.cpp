#include "check/core/display_text.h"

#include <cstdint>
#include <cstdio>

namespace qmt3642 {

namespace {

// The length of a UTF-8 sequence that starts at `text[at]` and is a
// printable character (not a C1 control), or 0.
std::size_t printable_utf8(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned lead = byte(at);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > text.size()) {
        return 0;
    }
    std::uint32_t code = lead & (0x7FU >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80) {
            return 0;
        }
        code = code << 6 | (byte(at + k) & 0x3FU);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool valid = code >= least[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    return valid && code >= 0xA0 ? length : 0;  // U+0080 to U+009F: C1 controls
}

// `text` with what a terminal would act on escaped, and with `quotes` also
// '"' and '\\'; `plain` says whether it needed no escape.
std::string escaped(const std::string& text, bool quotes, bool& plain)
{
    std::string out;
    plain = true;
    for (std::size_t k = 0; k < text.size();) {
        const auto byte = static_cast<unsigned char>(text[k]);
        if (byte >= 0x20 && byte < 0x7F) {
            if (quotes && (byte == '"' || byte == '\\')) {
                out += '\\';
            }
            out += text[k];
            ++k;
            continue;
        }
        if (const std::size_t length = byte >= 0x80 ? printable_utf8(text, k) : 0; length != 0) {
            out.append(text, k, length);
            k += length;
            continue;
        }
        plain = false;
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(byte));
        out += byte == '\n' ? "\\n" : byte == '\t' ? "\\t" : byte == '\r' ? "\\r" : escape;
        ++k;
    }
    return out;
}

}  // namespace

std::string display_name(const std::string& name)
{
    bool plain = true;
    std::string quoted = escaped(name, true, plain);
    return plain ? name : "\"" + quoted + "\"";
}

std::string quoted_text(const std::string& text)
{
    const std::string shown = display_name(text);
    return shown == text ? "'" + text + "'" : shown;
}

std::string one_line(const std::string& message)
{
    bool plain = true;
    std::string line = escaped(message, false, plain);
    return plain ? message : line;
}

}  // namespace qmt3642
