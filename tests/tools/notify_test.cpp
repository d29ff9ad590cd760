// The service manager notifications: the built-in datagram sender (what
// static builds use) and the build's own notifier (libsystemd when found)
// deliver the same datagram to a NOTIFY_SOCKET this test listens on, a path
// or an abstract name; the watchdog interval is read as sd_watchdog_enabled
// reads it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include "tests/platform/temp_dir.h"
#include "tools/cli/notify.h"

namespace zv::tools::cli {
namespace {

using zv::testing::ScopedEnv;

// A datagram socket bound to `name` ('@' first: abstract).
class Listener {
 public:
  // A name starting with '@' is made abstract by a NUL in its first byte. The address length is
  // counted from the name's size instead of sizeof(sockaddr_un), because an abstract name is
  // exactly that many bytes, with no terminator.
  explicit Listener(const std::string& name) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, name.data(), name.size());
    if (name[0] == '@') addr.sun_path[0] = '\0';
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0;
    // A one-second receive timeout makes Receive return "<nothing>" instead of blocking when no
    // datagram comes.
    timeval tv{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Listener() { ::close(fd_); }
  bool bound() const { return bound_; }
  std::string Receive() {
    char buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    return n < 0 ? std::string("<nothing>") : std::string(buf, static_cast<std::size_t>(n));
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

// Each test runs through the built-in DatagramNotifier and through whichever notifier
// ServiceManagerNotifier returns for this build. Each Notify sends one datagram, and the same
// listener reads them in turn.
std::vector<std::unique_ptr<Notifier>> BothNotifiers() {
  std::vector<std::unique_ptr<Notifier>> out;
  out.push_back(std::make_unique<DatagramNotifier>());
  out.push_back(ServiceManagerNotifier());
  return out;
}

TEST(Notify, DatagramReachesAPathSocket) {
  zv::testing::TempDir dir;
  const std::string path = dir / "notify.sock";
  Listener l(path);
  ASSERT_TRUE(l.bound());
  // ScopedEnv sets the variable for the lifetime of env, so both notifiers find the listener.
  ScopedEnv env("NOTIFY_SOCKET", path.c_str());
  for (auto& n : BothNotifiers()) {
    n->Notify("READY=1\nSTATUS=Connected to 198.18.0.2:5555; money 5.000");
    EXPECT_EQ(l.Receive(), "READY=1\nSTATUS=Connected to 198.18.0.2:5555; money 5.000");
  }
}

TEST(Notify, DatagramReachesAnAbstractSocket) {
  // The process id and a random number keep this abstract name apart from other runs, since an
  // abstract name is not a file that a temporary directory could separate.
  const std::string name = "@zv-notify-test-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}());
  Listener l(name);
  ASSERT_TRUE(l.bound());
  ScopedEnv env("NOTIFY_SOCKET", name.c_str());
  for (auto& n : BothNotifiers()) {
    n->Notify("WATCHDOG=1");
    EXPECT_EQ(l.Receive(), "WATCHDOG=1");
  }
}

// With NOTIFY_SOCKET unset or relative, Notify must return without sending. The listener's timeout
// turns the absence of a datagram into "<nothing>".
TEST(Notify, NothingWithoutAManager) {
  zv::testing::TempDir dir;
  Listener l(dir / "notify.sock");
  ASSERT_TRUE(l.bound());
  {
    ScopedEnv env("NOTIFY_SOCKET", nullptr);
    DatagramNotifier().Notify("READY=1");
  }
  {
    ScopedEnv env("NOTIFY_SOCKET", "relative/notify.sock");  // neither a path from / nor abstract
    DatagramNotifier().Notify("READY=1");
  }
  EXPECT_EQ(l.Receive(), "<nothing>");
}

TEST(Notify, WatchdogIntervalAsTheManagerSetsIt) {
  const std::string self = std::to_string(::getpid());
  struct Case {
    const char* usec;
    const char* pid;
    std::optional<std::int64_t> expect;
  } cases[] = {
      {nullptr, nullptr, std::nullopt},
      {"2000000", nullptr, 2000000},
      {"2000000", self.c_str(), 2000000},
      {"2000000", "1", std::nullopt},  // meant for another process
      {"0", nullptr, std::nullopt},
      {"abc", nullptr, std::nullopt},
      {"12x", nullptr, std::nullopt},
      {"-5", nullptr, std::nullopt},
  };
  // WATCHDOG_PID unset or equal to this process allows the interval, and any other pid denies it.
  // Zero, non-numbers, trailing text and negative values give no interval. got counts in the same
  // unit as WATCHDOG_USEC.
  for (const Case& c : cases) {
    ScopedEnv usec("WATCHDOG_USEC", c.usec);
    ScopedEnv pid("WATCHDOG_PID", c.pid);
    for (auto& n : BothNotifiers()) {
      const auto got = n->WatchdogInterval();
      // A failure message says whether the build uses libsystemd.
      EXPECT_EQ(got ? std::optional<std::int64_t>(got->count()) : std::nullopt, c.expect)
          << "WATCHDOG_USEC=" << (c.usec ? c.usec : "(unset)") << " WATCHDOG_PID=" << (c.pid ? c.pid : "(unset)")
          << (NotifierUsesLibsystemd() ? " (libsystemd build)" : "");
    }
  }
}

}  // namespace
}  // namespace zv::tools::cli
