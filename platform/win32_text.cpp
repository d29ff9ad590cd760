#include "platform/win32_text.h"

#include <windows.h>

#include "platform/cp1251.h"

namespace zv::platform {
namespace {

std::wstring WideFromUtf16le(const std::string& bytes) {
  std::wstring out(bytes.size() / 2, L'\0');
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                  (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return out;
}

std::string Utf16leFromWide(std::wstring_view wide) {
  std::string out(wide.size() * 2, '\0');
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const auto u = static_cast<std::uint16_t>(wide[i]);
    out[2 * i] = static_cast<char>(u & 0xFF);
    out[2 * i + 1] = static_cast<char>(u >> 8);
  }
  return out;
}

}  // namespace

// The byte 0x98, which Windows-1251 leaves unassigned, crosses the boundary
// as Windows' own conversion of the code page passes it: as U+0098 and back.
// So a text goes into the registry and comes back byte for byte, and a
// settings file reads the same through the system as through our reader.
constexpr char kUnassigned = '\x98';
constexpr wchar_t kUnassignedWide = L'\u0098';

std::wstring WideFromCp1251(std::string_view cp1251) {
  std::wstring out;
  while (true) {
    const std::size_t cut = cp1251.find(kUnassigned);
    out += WideFromUtf16le(Utf8ToUtf16le(Cp1251ToUtf8(cp1251.substr(0, cut))).value_or(std::string()));
    if (cut == std::string_view::npos) return out;
    out += kUnassignedWide;
    cp1251.remove_prefix(cut + 1);
  }
}

std::string Cp1251FromWide(std::wstring_view wide) {
  // A lone surrogate becomes '?', like any character the code page lacks.
  std::string out;
  while (true) {
    const std::size_t cut = wide.find(kUnassignedWide);
    out += Utf8ToCp1251(Utf16ToUtf8(Utf16leFromWide(wide.substr(0, cut)), false));
    if (cut == std::wstring_view::npos) return out;
    out += kUnassigned;
    wide.remove_prefix(cut + 1);
  }
}

std::wstring WidePath(std::string_view path) {
  if (IsValidUtf8(path)) return WideFromUtf16le(Utf8ToUtf16le(path).value_or(std::string()));
  const int n = ::MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), out.data(), n);
  return out;
}

std::string Utf8FromWide(std::wstring_view wide) { return Utf16ToUtf8(Utf16leFromWide(wide), false); }

}  // namespace zv::platform
