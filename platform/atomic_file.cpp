#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace zv::platform {
namespace {

std::string DirOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool WriteAll(int fd, std::string_view content) {
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool FollowLinks(std::string& path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    // The kernel's rule for links in shared sticky folders such as /tmp: a
    // link there is followed only when it is ours or the folder owner's.
    // Resolving by hand must not let another user's link redirect a write.
    struct stat dir {};
    if (::stat(DirOf(path).c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH) &&
        st.st_uid != ::geteuid() && st.st_uid != dir.st_uid) {
      errno = EACCES;
      return false;
    }
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(path, ec).string();
    if (ec || target.empty()) {
      errno = ec ? ec.value() : ENOENT;
      return false;
    }
    path = target.front() == '/' ? target : DirOf(path) + "/" + target;
  }
  errno = ELOOP;
  return false;
}

bool AtomicWriteFile(const std::string& linkOrPath, std::string_view content, unsigned mode) {
  // Replacing a link would leave the file it points to stale: the file at
  // the end of the link is replaced instead, from its own folder.
  std::string path = linkOrPath;
  if (!FollowLinks(path)) return false;
  std::string tmpl = path + ".tmp.XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  const std::string tmp(name.data());
  int saved = 0;
  bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0 && WriteAll(fd, content) && ::fsync(fd) == 0;
  if (!ok) saved = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    errno = saved;
    return false;
  }
  // Make the rename itself durable. A failure here leaves the new content in
  // place already, so it is not reported as a failed write.
  const int dfd = ::open(DirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

bool MakeDirs(const std::string& dir, unsigned mode) {
  if (dir.empty()) {
    errno = ENOENT;
    return false;
  }
  std::size_t pos = 0;
  bool created = false;  // whether `dir` itself was made here
  while (true) {
    pos = dir.find('/', pos + 1);
    const std::string part = dir.substr(0, pos);
    if (!part.empty()) {
      if (::mkdir(part.c_str(), static_cast<mode_t>(mode)) == 0)
        created = pos == std::string::npos;
      else if (errno != EEXIST)
        return false;
    }
    if (pos == std::string::npos) break;
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  // A new directory gets `mode` whatever the umask. An existing one only
  // loses the group and other permissions that `mode` does not grant: the
  // owner's own permissions are theirs to choose (a directory made read-only
  // keeps refusing writes).
  const mode_t current = st.st_mode & 07777;
  const mode_t wanted = created ? static_cast<mode_t>(mode) : static_cast<mode_t>(current & ~(077u & ~mode));
  if (current != wanted && ::chmod(dir.c_str(), wanted) != 0) return false;
  return true;
}

}  // namespace zv::platform
