// Entries that stand where the program expects a file of its own but are no
// such file: a FIFO with no writer (a blocking open never returns), a
// character device and a link to one (/dev/zero never ends), and a regular
// file longer than the reader's cap. Shared by the platform, settings and
// message store tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace zv::testing {

enum class Hostile { Fifo, CharDevice, LinkToDevice, Oversize };

inline const char* HostileName(Hostile h) {
  switch (h) {
    case Hostile::Fifo: return "FIFO";
    case Hostile::CharDevice: return "character device";
    case Hostile::LinkToDevice: return "symlink to /dev/zero";
    case Hostile::Oversize: return "oversize file";
  }
  return "?";
}

inline constexpr Hostile kAllHostile[] = {Hostile::Fifo, Hostile::CharDevice, Hostile::LinkToDevice,
                                          Hostile::Oversize};

// A file name for `h` (no slashes).
inline std::string HostileFileName(Hostile h) { return "hostile" + std::to_string(static_cast<int>(h)); }

// Puts `h` at `path`. An oversize file is `oversize` (which the caller makes
// longer than its cap). Returns an empty text, or why this machine cannot
// make the entry. Only a device node can be out of reach (it needs
// CAP_MKNOD, which root in a restricted container may lack); callers then
// skip that one case, see SkipIfOutOfReach.
inline std::string MakeHostile(Hostile h, const std::string& path, const std::string& oversize = std::string()) {
  int rc = 0;
  switch (h) {
    case Hostile::Fifo: rc = ::mkfifo(path.c_str(), 0600); break;
    case Hostile::CharDevice: rc = ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 5)); break;  // as /dev/zero
    case Hostile::LinkToDevice: rc = ::symlink("/dev/zero", path.c_str()); break;
    case Hostile::Oversize: {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << oversize;
      rc = out ? 0 : -1;
      break;
    }
  }
  if (rc != 0) return std::string("cannot make a ") + HostileName(h) + ": " + std::strerror(errno);
  return {};
}

// True (after saying so on stderr) when `why` from MakeHostile only means
// the machine cannot make a device node; any other failure is the test's.
inline bool SkipIfOutOfReach(Hostile h, const std::string& why) {
  if (why.empty()) return false;
  if (h == Hostile::CharDevice && why.find(std::strerror(EPERM)) != std::string::npos) {
    std::fprintf(stderr, "case skipped: %s\n", why.c_str());
    return true;
  }
  ADD_FAILURE() << why;
  return true;
}

// Ends the test process after `seconds` (SIGALRM's default action), so that a
// read that blocks or never ends fails the test instead of hanging the run.
class ScopedAlarm {
 public:
  explicit ScopedAlarm(unsigned seconds) { ::alarm(seconds); }
  ~ScopedAlarm() { ::alarm(0); }
  ScopedAlarm(const ScopedAlarm&) = delete;
  ScopedAlarm& operator=(const ScopedAlarm&) = delete;
};

}  // namespace zv::testing
