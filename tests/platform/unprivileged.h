// Runs part of a test in a child process that file permissions apply to.
// Root ignores directory and file permissions, so when the tests run as root
// the child becomes the user nobody first, and the test's directory is given
// to that user.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace zv::testing {

inline constexpr uid_t kNobody = 65534;

inline constexpr int kCannotDropRoot = 100;
inline constexpr int kDirUnreachable = 101;  // e.g. a TMPDIR below a private directory

// fn's result (0 to 99), kCannotDropRoot, kDirUnreachable when the
// unprivileged user cannot reach `ownDir`, -1 when the child did not end
// normally. `ownDir` (and everything in it) is given to the
// unprivileged user before the child starts and back to root afterwards.
inline int RunUnprivileged(const std::string& ownDir, const std::function<int()>& fn) {
  const bool root = ::geteuid() == 0;
  auto chownAll = [&](uid_t u) {
    ::lchown(ownDir.c_str(), u, u);
    for (const auto& e : std::filesystem::recursive_directory_iterator(ownDir)) ::lchown(e.path().c_str(), u, u);
  };
  if (root) chownAll(kNobody);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (root && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
      ::_exit(kCannotDropRoot);
    if (::access(ownDir.c_str(), R_OK | W_OK | X_OK) != 0) ::_exit(kDirUnreachable);
    ::_exit(fn());
  }
  int status = 0;
  const bool waited = pid > 0 && ::waitpid(pid, &status, 0) == pid;
  if (root) chownAll(0);
  return waited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zv::testing
