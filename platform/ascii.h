// ASCII-only case folding, as the settings store and the settings file match
// names: letters outside ASCII (Windows-1251 bytes) compare as they are.
#pragma once

#include <cstddef>
#include <string_view>

namespace zv::platform {

constexpr char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

}  // namespace zv::platform
