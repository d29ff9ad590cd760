// Replacing a file so that readers (and a crash) see either the whole old
// content or the whole new content, never a half-written or empty file.
#pragma once

#include <string>
#include <string_view>

namespace zv::platform {

// Writes `content` to a temporary file beside `path` (created with `mode`),
// flushes and fsyncs it, renames it over `path` and fsyncs the directory.
// On failure the temporary file is removed, `path` is left as it was, and
// false is returned with errno describing the failure.
bool AtomicWriteFile(const std::string& path, std::string_view content, unsigned mode = 0600);

// Creates `dir` and any missing parents (new ones with `mode`). A `dir` made
// here gets exactly `mode`; an existing one only loses the group and other
// permissions that `mode` lacks (its owner permissions stay as they are, so a
// read-only directory stays read-only). False with errno on failure.
bool MakeDirs(const std::string& dir, unsigned mode = 0700);

}  // namespace zv::platform
