#include "platform/program_path.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace zv::platform {

std::string ProgramPath() {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) return {};
  return p.string();
}

std::string FileNameOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string IniPathFor(const std::string& programPath) {
  const auto slash = programPath.find_last_of('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const auto dot = programPath.find_last_of('.');
  if (dot != std::string::npos && dot > nameStart) return programPath.substr(0, dot) + ".ini";
  return programPath + ".ini";
}

}  // namespace zv::platform
