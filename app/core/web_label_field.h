// WebLabelField: a 112-byte field in the program's data that begins with the
// marker "*WEB_LABEL*" and holds after it a zero-terminated web address of at
// most 100 characters. The program never writes it; tools/weblabel writes an
// address into a copy of the program file after the marker.
#pragma once

#include <cstddef>
#include <string>

namespace zv::app {

inline constexpr char kWebLabelMarker[] = "*WEB_LABEL*";
inline constexpr std::size_t kWebLabelMarkerSize = sizeof kWebLabelMarker - 1;  // 11
inline constexpr std::size_t kWebLabelFieldSize = 112;
inline constexpr std::size_t kWebLabelTextMax = 100;

// The text after the marker (Windows-1251 bytes), up to its terminator and
// at most 100 characters; empty by default.
std::string WebLabelText();

}  // namespace zv::app
