// Where the running program lives, and the settings file beside it.
#pragma once

#include <string>

namespace zv::platform {

// The running executable's real path (/proc/self/exe, symbolic links
// resolved; on Windows GetModuleFileNameW, as UTF-8); empty when it cannot be
// found.
std::string ProgramPath();

// The last component of a path ("/opt/zv/zelvaro" -> "zelvaro"; on Windows
// a backslash separates too: "C:\\zv\\zelvaro.exe" -> "zelvaro.exe").
std::string FileNameOf(const std::string& path);

// The program's own path with its extension replaced by ".ini"; a name
// without an extension gets ".ini" appended. Only the last component is
// looked at, and a leading dot does not start an extension
// ("/a.b/zelvaro" -> "/a.b/zelvaro.ini", "zv.bin" -> "zv.ini", ".zv" -> ".zv.ini").
std::string IniPathFor(const std::string& programPath);

}  // namespace zv::platform
