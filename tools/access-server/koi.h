// String forms of the protocol library's KOI8-U <-> Windows-1251 conversion.
#pragma once

#include <string>
#include <string_view>

namespace zv::tools {

std::string WinToKoiString(std::string_view cp1251);
std::string KoiToWinString(std::string_view koi);

}  // namespace zv::tools
