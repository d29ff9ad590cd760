/*
 * Finds the running executable's path and derives the settings-file path beside it. Windows asks
 * GetModuleFileNameW and returns UTF-8; other builds resolve /proc/self/exe. FileNameOf and
 * IniPathFor split on kSeparators, so a backslash separates only in Windows builds.
 */
#include "platform/program_path.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32_text.h"
#else
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#endif

namespace zv::platform {
namespace {

// Windows paths separate their components with either slash.
#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
#else
constexpr const char* kSeparators = "/";
#endif

}  // namespace

#ifdef _WIN32
std::string ProgramPath() {
  // The buffer grows until the whole path fits (long paths exceed MAX_PATH).
  std::wstring buf(MAX_PATH, L'\0');
  while (buf.size() <= 32768) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    // A result equal to the buffer size means the path was cut, so only a shorter result is taken
    // and otherwise the buffer doubles.
    if (n < buf.size()) return Utf8FromWide(std::wstring_view(buf.data(), n));
    buf.resize(buf.size() * 2);
  }
  return {};
}
#else
std::string ProgramPath() {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) return {};
  return p.string();
}
#endif

std::string FileNameOf(const std::string& path) {
  const auto slash = path.find_last_of(kSeparators);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string IniPathFor(const std::string& programPath) {
  const auto slash = programPath.find_last_of(kSeparators);
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const auto dot = programPath.find_last_of('.');
  // The dot must lie after the name's first character: "/a.b/zelvaro" (dot 2, name at 5) and ".zv"
  // (dot 0, name at 0) both get ".ini" appended.
  if (dot != std::string::npos && dot > nameStart) return programPath.substr(0, dot) + ".ini";
  return programPath + ".ini";
}

}  // namespace zv::platform
