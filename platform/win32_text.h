// Texts at the Win32 boundary (Windows build only). The W calls take and give
// UTF-16; inside, texts are Windows-1251 bytes as everywhere in the program
// (converted as Windows converts the code page: the unassigned byte 0x98 is
// U+0098 there), and paths are UTF-8 (a path that is no valid UTF-8 is taken
// in the ANSI code page, as the narrow command line and the C library hand it
// over).
#pragma once

#include <string>
#include <string_view>

namespace zv::platform {

std::wstring WideFromCp1251(std::string_view cp1251);
std::string Cp1251FromWide(std::wstring_view wide);

std::wstring WidePath(std::string_view path);
std::string Utf8FromWide(std::wstring_view wide);

}  // namespace zv::platform
