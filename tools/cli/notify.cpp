/*
 * Tells the service manager about the service, in one of two ways chosen when the program is
 * built. DatagramNotifier sends each notification as a single datagram to the socket named by
 * NOTIFY_SOCKET, and reads the watchdog interval from the environment. With libsystemd,
 * LibsystemdNotifier hands the same work to sd_notify and sd_watchdog_enabled.
 * ServiceManagerNotifier returns whichever of the two the build has.
 */
#include "tools/cli/notify.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef ZV_HAVE_LIBSYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace zv::tools::cli {

void DatagramNotifier::Notify(std::string_view assignments) {
  const char* path = std::getenv("NOTIFY_SOCKET");
  // Only an absolute path or a name starting with '@' is accepted; anything else sends nothing.
  if (path == nullptr || (path[0] != '/' && path[0] != '@')) return;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::size_t len = std::strlen(path);
  if (len >= sizeof addr.sun_path) return;
  std::memcpy(addr.sun_path, path, len);
  // An abstract socket name starts with a NUL byte. addrLen counts exactly len name bytes, so no
  // trailing NUL is sent.
  if (path[0] == '@') addr.sun_path[0] = '\0';
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  const auto addrLen = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + len);
  // The send is retried only when a signal interrupts it; any other failure is dropped silently.
  while (::sendto(fd, assignments.data(), assignments.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr),
                  addrLen) < 0 &&
         errno == EINTR) {
  }
  ::close(fd);
}

std::optional<std::chrono::microseconds> DatagramNotifier::WatchdogInterval() {
  const char* usec = std::getenv("WATCHDOG_USEC");
  if (usec == nullptr) return std::nullopt;
  if (const char* pid = std::getenv("WATCHDOG_PID")) {
    // When WATCHDOG_PID names another process, the pings are not meant for this one.
    if (std::strtol(pid, nullptr, 10) != static_cast<long>(::getpid())) return std::nullopt;
  }
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(usec, &end, 10);
  // This rejects an empty value, trailing characters, overflow and zero. It also rejects a leading
  // '-', which strtoull would accept and wrap to a huge value.
  if (end == usec || *end != '\0' || errno != 0 || v == 0 || usec[0] == '-') return std::nullopt;
  return std::chrono::microseconds(static_cast<std::int64_t>(v));
}

#ifdef ZV_HAVE_LIBSYSTEMD

namespace {

class LibsystemdNotifier final : public Notifier {
 public:
  void Notify(std::string_view assignments) override {
    // The copy gives sd_notify a NUL-terminated string, which a string_view need not be.
    const std::string text(assignments);
    sd_notify(0, text.c_str());
  }
  std::optional<std::chrono::microseconds> WatchdogInterval() override {
    std::uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) return std::nullopt;
    return std::chrono::microseconds(static_cast<std::int64_t>(usec));
  }
};

}  // namespace

std::unique_ptr<Notifier> ServiceManagerNotifier() { return std::make_unique<LibsystemdNotifier>(); }
bool NotifierUsesLibsystemd() { return true; }

#else

std::unique_ptr<Notifier> ServiceManagerNotifier() { return std::make_unique<DatagramNotifier>(); }
bool NotifierUsesLibsystemd() { return false; }

#endif

}  // namespace zv::tools::cli
