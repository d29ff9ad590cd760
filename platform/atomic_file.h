// Replacing a file so that readers (and a crash) see either the whole old
// content or the whole new content, never a half-written or empty file.
#pragma once

#include <string>
#include <string_view>

namespace zv::platform {

// Writes `content` to a temporary file beside `path` (created with `mode`),
// flushes and fsyncs it, renames it over `path` and fsyncs the directory.
// On failure the temporary file is removed, `path` is left as it was, and
// false is returned with errno describing the failure. When `path` is a
// symbolic link (or a chain of them) the link stays and the file it points to
// is replaced, with the temporary file in that file's folder. As the kernel
// does for open(), a link in a shared sticky folder (/tmp) is followed only
// when it belongs to this user or to the folder's owner (else EACCES).
bool AtomicWriteFile(const std::string& path, std::string_view content, unsigned mode = 0600);

// Follows `path` to the end of its chain of symbolic links (relative links
// count from the link's own folder); `path` is left as it is when it is no
// link, and a missing end is kept as the place the chain points to. False
// with errno for a link that cannot be read or a loop of links.
bool FollowLinks(std::string& path);

// Creates `dir` and any missing parents (new ones with `mode`). A `dir` made
// here gets exactly `mode`; an existing one only loses the group and other
// permissions that `mode` lacks (its owner permissions stay as they are, so a
// read-only directory stays read-only). False with errno on failure.
bool MakeDirs(const std::string& dir, unsigned mode = 0700);

}  // namespace zv::platform
