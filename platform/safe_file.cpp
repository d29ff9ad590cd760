#include "platform/safe_file.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zv::platform {

std::string FileBytes::Why() const {
  switch (status) {
    case ReadStatus::Ok: return {};
    case ReadStatus::NotRegular: return "not a regular file";
    case ReadStatus::TooLarge: return "too large";
    case ReadStatus::OpenFailed:
    case ReadStatus::ReadFailed: break;
  }
  return std::strerror(error);
}

#ifndef _WIN32
// The Windows build has its own reader (safe_file_win32.cpp).
FileBytes ReadRegularFile(const std::string& path, std::size_t cap, OverCap over) {
  FileBytes out;
  auto fail = [&out](ReadStatus status, int error) {
    out.status = status;
    out.error = error;
    out.bytes.clear();
    return out;
  };
  // A look before opening spares devices the open itself (some act on it);
  // the check after opening is the one that counts, since the name may have
  // been replaced in between.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(ReadStatus::OpenFailed, errno);
  if (!S_ISREG(st.st_mode)) return fail(ReadStatus::NotRegular, 0);

  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(ReadStatus::OpenFailed, errno);
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return fail(ReadStatus::OpenFailed, e);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(ReadStatus::NotRegular, 0);
  }

  // One byte past the cap tells a file that is too long from one that fits.
  const std::size_t limit = over == OverCap::Refuse ? cap + 1 : cap;
  const std::size_t expected = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
  out.bytes.resize(std::min(limit, std::max<std::size_t>(expected + 1, 4096)));
  std::size_t have = 0;
  while (have < limit) {
    if (have == out.bytes.size()) out.bytes.resize(std::min(limit, out.bytes.size() * 2));
    const ssize_t n = ::read(fd, out.bytes.data() + have, out.bytes.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return fail(ReadStatus::ReadFailed, e);
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (have > cap) return fail(ReadStatus::TooLarge, 0);
  out.bytes.resize(have);
  out.mode = st.st_mode;
  return out;
}
#endif

}  // namespace zv::platform
