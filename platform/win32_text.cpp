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

std::wstring WideFromCp1251(std::string_view cp1251) {
  return WideFromUtf16le(Utf8ToUtf16le(Cp1251ToUtf8(cp1251)).value_or(std::string()));
}

std::string Cp1251FromWide(std::wstring_view wide) {
  // A lone surrogate becomes '?', like any character the code page lacks.
  return Utf8ToCp1251(Utf16ToUtf8(Utf16leFromWide(wide), false));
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
