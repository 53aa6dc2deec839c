// Text from the input as the reports and messages write it. A file's name,
// an archive member's, a metadata value, an option's value: any of them may
// hold a line end, a terminal's escape sequence or bytes that are not UTF-8,
// and none of them may start a line of its own or reach a terminal as a
// command. Printable UTF-8 is written as it is.
#pragma once

#include <string>

namespace qmt3642 {

// A stream's name as the text reports write it: as it is, or when it holds
// a line end, a control character or a byte that is not UTF-8 (a terminal
// escape, say), in double quotes with those escaped (\n, \t, \r, \xHH, \",
// \\), so that one report is one line.
std::string display_name(const std::string& name);

// A value quoted in a message: 'VALUE' when it is printable as it is, else
// as display_name writes it (in double quotes, escaped).
std::string quoted_text(const std::string& text);

// A whole message on one line, whatever it holds: each control character,
// C1 control or byte that is not UTF-8 is written as \xHH (\n, \t and \r
// by name); the rest stays as it is. What display_name or quoted_text wrote
// is left unchanged.
std::string one_line(const std::string& message);

}  // namespace qmt3642
