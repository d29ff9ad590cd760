// The settings file through GetPrivateProfileStringW (Windows build).
#include <windows.h>

#include <vector>

#include "platform/ascii.h"
#include "platform/ini_file.h"
#include "platform/win32_text.h"

namespace zv::platform {
namespace {

// A NUL-separated list of names as GetPrivateProfileStringW gives it when the
// key (or section) name is null; the buffer grows until the list fits.
std::vector<std::wstring> NameList(const std::wstring& path, const wchar_t* section) {
  std::vector<wchar_t> buf(4096);
  DWORD n = 0;
  while (true) {
    n = ::GetPrivateProfileStringW(section, nullptr, L"", buf.data(), static_cast<DWORD>(buf.size()), path.c_str());
    // A list that did not fit comes back cut, with size - 2 as its length.
    if (n + 2 < buf.size() || buf.size() >= (1u << 24)) break;
    buf.resize(buf.size() * 4);
  }
  std::vector<std::wstring> names;
  std::size_t start = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (buf[i] == L'\0') {
      names.emplace_back(buf.data() + start, i - start);
      start = i + 1;
    }
  if (start < n) names.emplace_back(buf.data() + start, n - start);
  return names;
}

}  // namespace

std::optional<std::string> ReadProfileString(const std::string& path, std::string_view section,
                                             std::string_view key) {
  const std::wstring wpath = WidePath(path);
  const std::wstring wsection = WideFromCp1251(section);
  // Missing and empty are told apart by the key list of the section; the
  // keys are matched as Windows matches them, ignoring case.
  bool present = false;
  for (const std::wstring& name : NameList(wpath, wsection.c_str()))
    if (EqualNoCase(Cp1251FromWide(name), key)) {
      present = true;
      break;
    }
  if (!present) return std::nullopt;
  const std::wstring wkey = WideFromCp1251(key);
  std::vector<wchar_t> buf(kIniMaxValue + 1);
  const DWORD n = ::GetPrivateProfileStringW(wsection.c_str(), wkey.c_str(), L"", buf.data(),
                                             static_cast<DWORD>(buf.size()), wpath.c_str());
  return Cp1251FromWide(std::wstring_view(buf.data(), n));
}

}  // namespace zv::platform
