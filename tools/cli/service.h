// zelvaro-cli --service: the headless client as a long-running service that
// never gives up. It keeps one AuthClient, connects again after timeouts and
// after the server ends the session, waits a minute after a refusal, retries
// a port it cannot bind every 10 seconds, logs one line per event with a
// syslog priority prefix, keeps server messages in the message store,
// replaces the status and metrics files on every change and reports to the
// service manager.
//
// No Qt. The loop is split into passes (Step) on an injectable clock, so the
// rules run in tests with a fake clock and a fake network.
#pragma once

#include <signal.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "protocol/auth_client.h"
#include "tools/cli/cli_config.h"
#include "tools/cli/events.h"
#include "tools/cli/notify.h"
#include "tools/cli/service_status.h"
#ifdef ZV_HAVE_USAGE
#include "usage/recorder.h"
#endif

namespace zv::tools::cli {

// When to ask the engine for a connection, on a millisecond clock. The
// engine itself connects again right after a timeout (about every 6 s while
// the server is silent); these rules cover the cases it leaves idle.
class RetryRules {
 public:
  static constexpr std::int64_t kRefusalWaitMs = 60000;  // after a refusal or a wrong password
  static constexpr std::int64_t kSessionEndWaitMs = 6000;  // after the server ended the session: the engine's rhythm
  static constexpr std::int64_t kBindRetryMs = 10000;    // a port that could not be bound

  void OnRefused(std::int64_t now) { holdUntil_ = now + kRefusalWaitMs; }
  // Called on every pass with the engine's state; true when the service
  // should ask for a connection now (the engine has been idle long enough).
  bool ShouldConnect(std::int64_t now, protocol::SessionState state);
  // When ShouldConnect will say yes if the engine stays idle; nullopt while
  // the engine is not known to be idle and no refusal is pending.
  std::optional<std::int64_t> NextAttempt() const;

  void OnBindFailed(std::int64_t now) { nextBind_ = now + kBindRetryMs; }
  bool ShouldBind(std::int64_t now) const { return now >= nextBind_; }
  std::int64_t NextBind() const { return nextBind_; }

 private:
  std::optional<std::int64_t> idleSince_, holdUntil_;
  std::int64_t nextBind_ = 0;
};

// Statistics go to the log at most once a minute.
class StatThrottle {
 public:
  static constexpr std::int64_t kIntervalMs = 60000;
  bool Take(std::int64_t now) {
    if (last_ && now - *last_ < kIntervalMs) return false;
    last_ = now;
    return true;
  }

 private:
  std::optional<std::int64_t> last_;
};

struct ServiceOptions {
  SessionConfig session;
  std::string statusFile;   // empty: none
  std::string metricsFile;  // empty: none
  std::string usageDb;      // the usage record; empty: none
};

// What the tests replace.
struct ServiceHooks {
  std::shared_ptr<protocol::Clock> clock;        // default: protocol::SystemClock()
  protocol::SocketFactory socketFactory;         // default: UDP sockets
  bool startWorker = true;                       // false: the test calls Engine()->RunTurn()
  std::function<void(const std::string&)> log;   // one line with its "<N>" prefix; default: standard error
  Notifier* notifier = nullptr;                  // null: no service manager
};

class Service {
 public:
  // Makes the first attempt to bind the port and, bound, asks for a connection.
  Service(ServiceOptions options, ServiceHooks hooks);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // One pass: takes what the engine reported, applies the retry rules,
  // writes the files and notifies the manager when something changed.
  void Step();
  // Waits until the engine has reported something, at most `ms` milliseconds.
  void WaitForWork(int ms);
  // A stop signal: the first starts the close handshake (at most 5 s), a
  // second one ends the wait.
  void RequestStop();
  bool Done() const { return exitCode_ >= 0; }
  // Purges the message store to its newest messages, closes the engine and
  // returns the exit status (0, or 8 when the close handshake did not end).
  int Finish();

  protocol::AuthClient* Engine() { return engine_.get(); }
  const ServiceStatus& Status() const { return status_; }

 private:
  struct Item {
    enum class Type { State, Message, DirNames } type = Type::State;
    int connected = 0;
    std::string text;  // Windows-1251
    int kind = 0, delay = 0;
    std::int32_t time = 0;
    protocol::DirNames names{};
  };
  // A fall back to Idle (seen on a pass or told by StateCallback(0)),
  // explained a moment later: by the refusal event, by the engine connecting
  // again by itself (a timeout), or else by an ERR that ended the session.
  struct Drop {
    protocol::SessionState from;
    std::int64_t at;
    bool refused = false;
  };

  std::int64_t NowMs();
  void Log(int priority, const std::string& text);
  bool TryBind();
  void Connect();
  void TakeItems();
  void TakeEvent();
  void SetState(const std::string& state);
  void ExplainDrop(protocol::SessionState now);
  void Publish();
  void WriteFile(const std::string& path, const std::string& content, bool& failed, const char* what);
  void Notify(const std::string& text);

  ServiceOptions options_;
  ServiceHooks hooks_;
  std::unique_ptr<protocol::AuthClient> engine_;
  EventPrinter printer_{false};
  RetryRules rules_;
  StatThrottle statThrottle_;
  ServiceStatus status_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Item> items_;

  std::uint32_t lastTick_ = 0;
  std::int64_t monoMs_ = 0;
  protocol::SessionState engineState_ = protocol::SessionState::Idle;
  bool announced_ = false;  // the current session's first keep-alive was logged
  std::optional<Drop> drop_;
  bool bindFailing_ = false;
  bool ready_ = false;
  bool closing_ = false;
  std::int64_t closeDeadline_ = 0;
  int exitCode_ = -1;
  int storedSincePurge_ = 0;
  bool msgTickUsed_ = false;       // a message was stored in this run
  std::uint32_t lastMsgTick_ = 0;  // the tick in its file name
  std::string lastStatusJson_, lastMetrics_, lastNotified_;
  bool statusFailed_ = false, metricsFailed_ = false;
  std::optional<std::int64_t> retryPlannedMs_;
  std::int64_t retryAt_ = 0;
  std::optional<std::int64_t> watchdogEveryMs_;
  std::int64_t lastWatchdog_ = 0;
#ifdef ZV_HAVE_USAGE
  std::unique_ptr<usage::Recorder> usage_;
#endif
  void UsageEnded(int how);
};

// The requests to stop, blocked in every thread (threads made later inherit
// the mask) and taken with sigtimedwait: SIGINT, SIGTERM and SIGHUP (the
// terminal was closed). A SIGHUP the process was started ignoring (nohup)
// stays ignored: sigtimedwait would take a blocked signal even so. Returns
// the set.
sigset_t BlockStopSignals();

// The service's main loop with SIGINT/SIGTERM/SIGHUP handling; the exit status.
int RunService(const ServiceOptions& options);

}  // namespace zv::tools::cli
