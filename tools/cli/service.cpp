#include "tools/cli/service.h"

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "messaging/msg_db.h"
#include "platform/atomic_file.h"
#include "platform/cp1251.h"

namespace zv::tools::cli {
namespace {

using protocol::ClientEvent;
using protocol::SessionState;

// A fall back to Idle is explained after this long: the refusal event and the
// engine's StateCallback(0) come within the same engine turn.
constexpr std::int64_t kDropSettleMs = 300;
constexpr std::int64_t kCloseWaitMs = 5000;

// One journal line per event: line ends and other control characters of
// server texts would start new lines without a priority.
std::string OneLine(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') continue;
    else if (static_cast<unsigned char>(c) < 0x20) out += ' ';
    else out += c;
  }
  return out;
}

std::string Utf8(std::string_view cp1251) { return platform::Cp1251ToUtf8(cp1251); }

}  // namespace

bool RetryRules::ShouldConnect(std::int64_t now, SessionState state) {
  if (state != SessionState::Idle) {
    idleSince_.reset();
    return false;
  }
  if (!idleSince_) idleSince_ = now;
  if (now < *NextAttempt()) return false;
  idleSince_.reset();
  holdUntil_.reset();
  return true;
}

std::optional<std::int64_t> RetryRules::NextAttempt() const {
  if (!idleSince_ && !holdUntil_) return std::nullopt;
  std::int64_t at = idleSince_ ? *idleSince_ + kSessionEndWaitMs : 0;
  if (holdUntil_ && *holdUntil_ > at) at = *holdUntil_;
  return at;
}

Service::Service(ServiceOptions options, ServiceHooks hooks) : options_(std::move(options)), hooks_(std::move(hooks)) {
  if (!hooks_.clock) hooks_.clock = protocol::SystemClock();
  if (!hooks_.log) {
    hooks_.log = [](const std::string& line) {
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fputc('\n', stderr);
      std::fflush(stderr);
    };
  }
  lastTick_ = hooks_.clock->TickMs();
  if (hooks_.notifier) {
    if (auto every = hooks_.notifier->WatchdogInterval()) {
      // Ping at half the interval, at least every 10 ms of the clock.
      watchdogEveryMs_ = std::max<std::int64_t>(10, every->count() / 2000);
    }
  }
  const auto& s = options_.session;
  status_.server = s.serverText + ":" + std::to_string(s.port);
  status_.login = Utf8(s.login);
  status_.since = hooks_.clock->NowSeconds();
  Log(5, "starting: server " + status_.server + ", login " + status_.login + ", messages kept in ./messages");
  messaging::MsgDb().PurgeMsgs();
#ifdef ZV_HAVE_USAGE
  if (!options_.usageDb.empty()) {
    usage_ = std::make_unique<usage::Recorder>(options_.usageDb, [this](const std::string& line) {
      hooks_.log("<4>usage record: " + OneLine(line));
    });
  }
#endif
  TryBind();
  Publish();
}

void Service::UsageEnded([[maybe_unused]] int how) {
#ifdef ZV_HAVE_USAGE
  if (usage_) usage_->SessionEnded(static_cast<usage::SessionEnd>(how), hooks_.clock->NowSeconds());
#endif
}

Service::~Service() {
  if (engine_) engine_->Close();  // joins the worker before the queue it pushes into goes
}

std::int64_t Service::NowMs() {
  const std::uint32_t tick = hooks_.clock->TickMs();
  monoMs_ += static_cast<std::uint32_t>(tick - lastTick_);
  lastTick_ = tick;
  return monoMs_;
}

void Service::Log(int priority, const std::string& text) {
  hooks_.log("<" + std::to_string(priority) + ">" + OneLine(text));
}

void Service::Notify(const std::string& text) {
  if (hooks_.notifier) hooks_.notifier->Notify(text);
}

bool Service::TryBind() {
  const std::int64_t now = NowMs();
  const auto& s = options_.session;
  protocol::AuthClient::Options o;
  o.clock = hooks_.clock;
  o.socketFactory = hooks_.socketFactory;
  o.startWorker = hooks_.startWorker;
  auto engine = std::make_unique<protocol::AuthClient>(s.serverAddress, s.port, std::move(o));
  if (engine->TakeEvent() == ClientEvent::BindFailed) {
    rules_.OnBindFailed(now);
    bindFailing_ = true;
    SetState("Unbound");
    Log(3, "cannot bind UDP port " + std::to_string(s.port) +
               " on 0.0.0.0 (is another client running on this machine?); next try in 10 s");
    // Still starting: keep the manager's start timeout from running out.
    if (!ready_) Notify("EXTEND_TIMEOUT_USEC=" + std::to_string((RetryRules::kBindRetryMs + 10000) * 1000));
    return false;
  }
  auto push = [this](Item item) {
    {
      std::lock_guard lock(mu_);
      items_.push_back(std::move(item));
    }
    cv_.notify_one();
  };
  engine->SetStateCallback([push](int connected) {
    Item it;
    it.connected = connected;
    push(std::move(it));
  });
  engine->SetMessageCallback([push](const char* text, int kind, int delay, std::int32_t time) {
    Item it;
    it.type = Item::Type::Message;
    it.text.assign(text, strnlen(text, protocol::kTextFieldSize));
    it.kind = kind;
    it.delay = delay;
    it.time = time;
    push(std::move(it));
  });
  engine->SetDirNamesCallback([push](const protocol::DirNames& names, int) {
    Item it;
    it.type = Item::Type::DirNames;
    it.names = names;
    push(std::move(it));
  });
  engine->SetLogin(s.login);
  engine->SetPassword(s.password);
  engine->SetReconnect(true);  // a service never gives up
  engine_ = std::move(engine);
  if (bindFailing_) Log(5, "UDP port " + std::to_string(s.port) + " bound");
  bindFailing_ = false;
  engineState_ = SessionState::Idle;
  SetState("Idle");
  Connect();
  return true;
}

void Service::Connect() {
  Log(5, "connecting to " + status_.server);
  engine_->RequestConnect();
}

void Service::SetState(const std::string& state) {
  if (status_.state == state) return;
  status_.state = state;
  status_.since = hooks_.clock->NowSeconds();
}

void Service::WaitForWork(int ms) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !items_.empty(); });
}

void Service::TakeItems() {
  std::vector<Item> items;
  {
    std::lock_guard lock(mu_);
    items.swap(items_);
  }
  const std::int64_t now = NowMs();
  for (Item& it : items) {
    switch (it.type) {
      case Item::Type::State:
        if (it.connected == 1) {
          status_.stat = engine_->GetStat();
          status_.haveStat = true;
          status_.statTime = hooks_.clock->NowSeconds();
          if (!announced_) {
            announced_ = true;
            ++status_.connects;
            Log(5, "connected to " + status_.server + " as " + status_.login);
          }
          if (statThrottle_.Take(now)) Log(6, printer_.Stat(status_.stat));
#ifdef ZV_HAVE_USAGE
          if (usage_) usage_->KeepAlive(status_.server, options_.session.login, status_.stat, status_.statTime);
#endif
        } else if (!closing_) {
          // The engine fell back to Idle with notice: a timeout or a refusal.
          if (!drop_) drop_ = Drop{engineState_ == SessionState::Idle ? SessionState::SynSent : engineState_, now};
          announced_ = false;
        }
        break;
      case Item::Type::Message: {
        const std::string text = Utf8(it.text);
        Log(5, printer_.Message(it.text, it.kind, it.delay, it.time));
        status_.lastMessage = ServiceStatus::Note{text, it.time, it.kind, it.delay};
        ++status_.messages;
        // The store names a file by send time and tick, and a file of the
        // same name is replaced: messages taken in one pass are written
        // within a millisecond, often with the same second (an INFO gets its
        // arrival time). Each gets a tick of its own, never one used before.
        messaging::MsgDb db([this] {
          std::uint32_t tick = messaging::MsgDb::SystemTick();
          if (msgTickUsed_ && static_cast<std::int32_t>(tick - lastMsgTick_) <= 0) tick = lastMsgTick_ + 1;
          msgTickUsed_ = true;
          lastMsgTick_ = tick;
          return tick;
        });
        if (db.AddMsg({it.text, it.time}) != 0) Log(4, "cannot keep the message in the message store: " + db.LastError());
        // A service runs for months: keep the store bounded during the run too.
        if (++storedSincePurge_ >= static_cast<int>(messaging::MsgDb::kKeepMessages)) {
          db.PurgeMsgs();
          storedSincePurge_ = 0;
        }
        break;
      }
      case Item::Type::DirNames:
        printer_.DirNames(it.names);
        for (std::size_t i = 0; i < protocol::kDirCount; ++i) status_.names[i] = printer_.Name(i);
        break;
    }
  }
}

void Service::TakeEvent() {
  if (engine_->TakeEvent() != ClientEvent::ServerError) return;
  const std::int64_t now = NowMs();
  char text[256] = {};
  engine_->GetErrorText(text, 255);
  const std::string t(text);
  rules_.OnRefused(now);
  ++status_.refusals;
  announced_ = false;
  if (!drop_) drop_ = Drop{SessionState::SynSent, now};
  drop_->refused = true;
  std::string what, shown;
  switch (ClassifyError(t)) {
    case ErrorKind::UpdateNeeded:
      shown = Utf8(UpdateNoticeText(t));
      what = "the server asks for a newer client version: " + shown;
      break;
    case ErrorKind::WrongPassword:
      shown = Utf8(t);
      what = "wrong login or password (" + shown + ")";
      break;
    case ErrorKind::Refused:
      shown = Utf8(t);
      what = "refused by the server: " + shown;
      break;
  }
  status_.lastError = ServiceStatus::Note{shown, hooks_.clock->NowSeconds(), 0, 0};
  Log(3, what + "; next try in 60 s");
}

void Service::ExplainDrop(SessionState now) {
  if (!drop_ || NowMs() - drop_->at < kDropSettleMs) return;
  // After a timeout the engine connects again by itself within a turn or
  // two; after the server's ERR it stays idle.
  // The session (if one had begun) ended by a timeout when the engine is
  // connecting again by itself, else by the server's error.
  UsageEnded(static_cast<int>(!drop_->refused && now != SessionState::Idle ? 2 : 3));
  if (!drop_->refused && now != SessionState::Idle) {
    if (drop_->from == SessionState::Connected)
      Log(4, "no keep-alive from the server within its timeout; connecting again");
    else
      Log(4, "no answer from " + status_.server + "; trying again");
  } else if (!drop_->refused) {
    Log(4, "the server ended the session; connecting again in 6 s");
  }
  drop_.reset();
}

void Service::Step() {
  if (Done()) return;
  const std::int64_t now = NowMs();
  if (watchdogEveryMs_ && now - lastWatchdog_ >= *watchdogEveryMs_) {
    lastWatchdog_ = now;
    Notify("WATCHDOG=1");
  }
  if (!engine_) {
    if (closing_) exitCode_ = kExitClean;
    else if (rules_.ShouldBind(now)) TryBind();
    Publish();
    return;
  }
  TakeItems();
  TakeEvent();
  const SessionState state = engine_->GetState();
  if (!closing_) {
    const bool wasInSession = engineState_ == SessionState::SynSent || engineState_ == SessionState::Connected;
    if (state == SessionState::Idle && wasInSession && !drop_) drop_ = Drop{engineState_, now};
    if (state != SessionState::Connected) announced_ = false;
  }
  engineState_ = state;
  SetState(protocol::SessionStateName(state));

  if (closing_) {
    if (state == SessionState::Idle) {
      UsageEnded(1);
      Log(5, "session closed");
      exitCode_ = kExitClean;
    } else if (now > closeDeadline_) {
      Log(4, "the session had not ended within 5 seconds");
      exitCode_ = kExitCloseUnfinished;
    }
  } else {
    ExplainDrop(state);
    // The engine reconnects by itself after a timeout; a refusal or the
    // server ending the session leave it idle until asked.
    if ((!drop_ || drop_->refused) && rules_.ShouldConnect(now, state)) Connect();
  }
  Publish();
}

void Service::RequestStop() {
  if (closing_) {
    Log(4, "stopped again before the session had ended");
    exitCode_ = kExitCloseUnfinished;
    return;
  }
  closing_ = true;
  Notify("STOPPING=1");
  if (!engine_ || engine_->GetState() == SessionState::Idle) {
    Log(5, "stopping");
    exitCode_ = kExitClean;
    return;
  }
  Log(5, "closing the session");
  closeDeadline_ = NowMs() + kCloseWaitMs;
  engine_->RequestDisconnect();
}

int Service::Finish() {
  if (engine_) engine_->Close();
#ifdef ZV_HAVE_USAGE
  usage_.reset();  // an open session ends as a program exit
#endif
  messaging::MsgDb().PurgeMsgs();
  if (engine_) {
    engineState_ = engine_->GetState();
    SetState(protocol::SessionStateName(engineState_));
  }
  Publish();
  Log(5, "stopped");
  return exitCode_ < 0 ? kExitClean : exitCode_;
}

void Service::WriteFile(const std::string& path, const std::string& content, bool& failed, const char* what) {
  // Readable by others: a metrics collector runs as a user of its own.
  if (platform::AtomicWriteFile(path, content, 0644)) {
    if (failed) Log(5, std::string("the ") + what + " " + path + " is written again");
    failed = false;
  } else if (!failed) {
    failed = true;
    Log(4, std::string("cannot write the ") + what + " " + path + ": " + std::strerror(errno));
  }
}

void Service::Publish() {
  const std::int64_t now = NowMs();
  const std::int64_t wall = hooks_.clock->NowSeconds();
  status_.retryAt = 0;
  if (!closing_) {
    std::optional<std::int64_t> next;
    if (!engine_) next = rules_.NextBind();
    else if (engineState_ == SessionState::Idle && (!drop_ || drop_->refused)) next = rules_.NextAttempt();
    // Converted once per planned attempt, so that the second boundaries of
    // the two clocks do not make the figure jitter.
    if (next && next != retryPlannedMs_) retryAt_ = wall + (*next - now + 999) / 1000;
    retryPlannedMs_ = next;
    if (next) status_.retryAt = retryAt_;
  }
  const std::string json = StatusJson(status_);
  if (!options_.statusFile.empty() && (json != lastStatusJson_ || statusFailed_)) {
    WriteFile(options_.statusFile, json, statusFailed_, "status file");
  }
  lastStatusJson_ = json;
  const std::string metrics = StatusMetrics(status_);
  if (!options_.metricsFile.empty() && (metrics != lastMetrics_ || metricsFailed_)) {
    WriteFile(options_.metricsFile, metrics, metricsFailed_, "metrics file");
  }
  lastMetrics_ = metrics;
  std::string note = "STATUS=" + OneLine(StatusLine(status_, wall));
  if (note != lastNotified_) {
    lastNotified_ = note;
    if (engine_ && !ready_) {
      ready_ = true;
      Notify("READY=1\n" + note);
    } else {
      Notify(note);
    }
  }
}

sigset_t BlockStopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  struct sigaction hangup {};
  if (sigaction(SIGHUP, nullptr, &hangup) != 0 || hangup.sa_handler != SIG_IGN) sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return set;
}

int RunService(const ServiceOptions& options) {
  // Collected here between passes; the worker inherits the mask.
  const sigset_t stop = BlockStopSignals();
  const std::unique_ptr<Notifier> notifier = ServiceManagerNotifier();
  ServiceHooks hooks;
  hooks.notifier = notifier.get();
  Service service(options, std::move(hooks));
  while (!service.Done()) {
    service.WaitForWork(200);
    timespec zero{0, 0};
    while (sigtimedwait(&stop, nullptr, &zero) > 0) service.RequestStop();
    service.Step();
  }
  return service.Finish();
}

}  // namespace zv::tools::cli
