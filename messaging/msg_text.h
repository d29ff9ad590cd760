// Text helpers shared by the message windows. No Qt here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zv::messaging {

// Date-time text of the message windows in local time:
// "%d.%02d.%02d %02d:%02d:%02d" (year, month 01-12, day, hour, minute,
// second), e.g. 2006.03.19 12:34:04.
std::string FormatMsgTime(std::int32_t seconds);

// Splits a text into lines at every line feed (the line feed is not part of
// a line); what follows the last line feed is a last line, even when empty.
// So "a" is one line, "a\nb" is a and b, and "a\n" is a and an empty line.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace zv::messaging
