// Telling the service manager how the service is: READY=1, STATUS=...,
// WATCHDOG=1, STOPPING=1. Through libsystemd's sd_notify when the build has
// it; builds without it (static builds for routers) send the same datagram to
// $NOTIFY_SOCKET themselves. Nothing happens when NOTIFY_SOCKET is not set.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

namespace zv::tools::cli {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // One notification: newline-separated VAR=VALUE assignments.
  virtual void Notify(std::string_view assignments) = 0;
  // The watchdog interval the manager expects pings within, when it asked
  // for them (WATCHDOG_USEC, for this process when WATCHDOG_PID is set).
  virtual std::optional<std::chrono::microseconds> WatchdogInterval() = 0;
};

// The notification protocol spoken directly: one datagram on the AF_UNIX
// socket named by $NOTIFY_SOCKET (a leading '@' names an abstract socket).
class DatagramNotifier final : public Notifier {
 public:
  void Notify(std::string_view assignments) override;
  std::optional<std::chrono::microseconds> WatchdogInterval() override;
};

// libsystemd's notifier when the build has libsystemd, else DatagramNotifier.
std::unique_ptr<Notifier> ServiceManagerNotifier();
// Whether this build talks to the manager through libsystemd.
bool NotifierUsesLibsystemd();

}  // namespace zv::tools::cli
