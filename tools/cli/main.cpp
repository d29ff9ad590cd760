// zelvaro-cli: the headless client. It runs the same AuthClient as the
// desktop program and prints what happens, for machines without a desktop
// (routers, servers, scripts) and for end-to-end tests.
//
// The engine calls back on its worker thread; the callbacks only put items
// on a queue, and the main thread prints everything, so output lines never
// interleave.
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/stat.h>
#endif
#include <getopt.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>

#include "messaging/msg_db.h"
#include "platform/cp1251.h"
#include "protocol/auth_client.h"
#include "tools/cli/cli_config.h"
#ifdef _WIN32
#include "tools/cli/console_stop.h"
#endif
#include "tools/cli/events.h"
#ifndef _WIN32
#include "tools/cli/service.h"
#endif
#ifdef ZV_HAVE_USAGE
#include "tools/cli/usage_report.h"
#include "usage/recorder.h"
#endif

namespace {

using namespace zv::tools::cli;
using zv::protocol::AuthClient;
using zv::protocol::ClientEvent;
using zv::protocol::SessionState;

constexpr const char* kHelp =
    "usage: zelvaro-cli --server ADDR --login LOGIN --password-file FILE|- [options]\n"
    "       zelvaro-cli --config FILE [--service] [options]\n"
    "\n"
    "Opens an Internet access session with the provider's access server and keeps\n"
    "it up, printing every state change, statistics update, server message and\n"
    "error. SIGINT, SIGTERM or SIGHUP (on Windows Ctrl+C, Ctrl+Break or closing\n"
    "the console) closes the session (DISCONN handshake), waits at most 5 seconds\n"
    "for it to end, and exits.\n"
    "\n"
    "  --server ADDR          IPv4 address of the access server\n"
    "  --port N               UDP port of the server, also the local port (default 5555)\n"
    "  --login LOGIN          account login\n"
    "  --password-file FILE   read the password from the first line of FILE; '-'\n"
    "                         reads it from standard input. The password is never\n"
    "                         given on the command line.\n"
    "  --reconnect            after a timeout, or when the server ends the session,\n"
    "                         connect again by itself instead of exiting\n"
    "  --config FILE          read ServerIP, ServerPort, login, Password (the saved\n"
    "                         form, with BindPassHDD), reconnect and PasswordFile\n"
    "                         (a file holding the password on its first line) from\n"
    "                         the [main] section of FILE, with the desktop program's\n"
    "                         rules; the options above override it. A password file,\n"
    "                         or a FILE holding Password=, must not be readable by\n"
    "                         group or others\n"
    "  --service              run as a service that never gives up (see README):\n"
    "                         log lines with syslog priorities on standard error,\n"
    "                         messages kept in ./messages, sd_notify (not on Windows)\n"
    "  --status-file PATH     (--service) keep a JSON status document at PATH\n"
    "  --metrics-file PATH    (--service) keep Prometheus metrics at PATH\n"
    "  --keep-messages        keep every server message in the message store\n"
    "                         (./messages), as the desktop program does\n"
    "  --json                 one JSON object per line with an \"event\" member:\n"
    "                         state, stat, dirnames, message, error, update-needed,\n"
    "                         bind-failed, note; stat carries runway_days when the\n"
    "                         usage record gives a forecast\n"
    "  --usage-db PATH        the usage record (default\n"
    "                         $XDG_DATA_HOME/Halvinor/usage.sqlite; with --service,\n"
    "                         usage.sqlite in the working directory)\n"
    "  --usage                print the last 30 days of the usage record (traffic\n"
    "                         per direction, money spent, top-ups) and the runway,\n"
    "                         for --server/--port and --login, else for the account\n"
    "                         used last; with --json as one JSON document\n"
    "  --help                 this text\n"
    "\n"
    "Login and password are sent in Windows-1251: text that is valid UTF-8 is\n"
    "converted, anything else is sent as the bytes given.\n"
    "\n"
    "Exit status:\n"
    "  0  the session was closed on request (SIGINT, SIGTERM or SIGHUP) and\n"
    "     ended cleanly\n"
    "  1  other failure (unreadable password file, ...)\n"
    "  2  usage error, or a refused configuration (readable password file, no\n"
    "     login, invalid address)\n"
    "  3  the local UDP port could not be bound (another client runs here)\n"
    "  4  the server refused the connection\n"
    "  5  wrong login or password\n"
    "  6  the server asks for a newer client version\n"
    "  7  no answer from the server, or the session was lost, without --reconnect\n"
    "  8  asked to close, but the session had not ended within 5 seconds (or a\n"
    "     second request to close came first)\n";

// Everything the worker thread hands over.
struct Item {
  enum class Type { StateCallback, Message, DirNames } type = Type::StateCallback;
  int connected = 0;
  std::string text;
  int kind = 0;
  int delay = 0;
  std::int32_t time = 0;
  zv::protocol::DirNames names{};
  std::chrono::steady_clock::time_point when = std::chrono::steady_clock::now();  // on the worker, at the call
};

class Queue {
 public:
  void Push(Item item) {
    {
      std::lock_guard lock(mu_);
      items_.push_back(std::move(item));
    }
    cv_.notify_one();
  }
  // Waits up to `ms` for at least one item, then takes all of them.
  std::deque<Item> Take(int ms) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return !items_.empty(); });
    std::deque<Item> out;
    out.swap(items_);
    return out;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Item> items_;
};

// The requests to stop: SIGINT, SIGTERM and SIGHUP, on Windows the
// console's Ctrl+C, Ctrl+Break and close events. Take() tells whether one
// came since the last call.
#ifdef _WIN32
class StopRequests {
 public:
  StopRequests() { InstallConsoleStopHandler(); }
  bool Take() { return TakeConsoleStopRequest(); }
};
#else
// The stop signals are blocked in every thread (the worker inherits the
// mask) and collected by the main loop.
class StopRequests {
 public:
  StopRequests() : set_(BlockStopSignals()) {}
  bool Take() {
    timespec zero{0, 0};
    return sigtimedwait(&set_, nullptr, &zero) > 0;
  }

 private:
  sigset_t set_{};
};
#endif

using Clock = std::chrono::steady_clock;
Clock::time_point g_connectRequested = Clock::now();
const EventPrinter* g_printer = nullptr;

// Prints one line, with its time since the connect request in JSON mode.
void Print(const std::string& line, Clock::time_point when = Clock::now()) {
  std::string out = g_printer ? g_printer->Timed(line, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          when - g_connectRequested).count())
                              : line;
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

#ifdef ZV_HAVE_USAGE
// --usage: the report of the account given by --server/--port and --login,
// else of the one used last.
int PrintUsage(const std::string& path, const CommandLine& cl, bool json) {
  std::string notice, error;
  zv::usage::Report report;
  const zv::usage::Day today = zv::usage::LocalDay(static_cast<std::int64_t>(std::time(nullptr)));
  auto db = zv::usage::UsageDb::Open(path, zv::usage::UsageDb::Mode::ReadOnly, notice, error);
  if (db) {
    std::string server, login;
    if (cl.server) server = *cl.server + ":" + std::to_string(cl.port.value_or(5555));
    if (cl.login) login = zv::platform::IsValidUtf8(*cl.login) ? zv::platform::Utf8ToCp1251(*cl.login) : *cl.login;
    report = zv::usage::MakeReport(*db, zv::usage::ChooseAccount(*db, server, login), today, kUsageReportDays);
  } else {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      std::fprintf(stderr, "zelvaro-cli: %s\n", error.c_str());
      return kExitFailure;
    }
    report = zv::usage::EmptyReport(today, kUsageReportDays);
  }
  const std::string out = json ? UsageJson(report) + "\n" : UsageTable(report);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return kExitClean;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // Under a file-size limit a write past it fails with EFBIG through the
  // message store's and the status files' error paths, instead of SIGXFSZ
  // ending the process (and leaving an empty message file behind).
#ifndef _WIN32
  signal(SIGXFSZ, SIG_IGN);
#endif
  CommandLine cl;
  bool json = false, service = false, keepMessages = false, usageReport = false;
  std::string statusFile, metricsFile, usageDb;
  static const option kOptions[] = {
      {"server", required_argument, nullptr, 's'},   {"port", required_argument, nullptr, 'p'},
      {"login", required_argument, nullptr, 'l'},    {"password-file", required_argument, nullptr, 'f'},
      {"reconnect", no_argument, nullptr, 'r'},      {"json", no_argument, nullptr, 'j'},
      {"config", required_argument, nullptr, 'c'},   {"service", no_argument, nullptr, 'S'},
      {"status-file", required_argument, nullptr, 'T'}, {"metrics-file", required_argument, nullptr, 'M'},
      {"keep-messages", no_argument, nullptr, 'K'},
      {"usage-db", required_argument, nullptr, 'U'}, {"usage", no_argument, nullptr, 'u'},
      {"help", no_argument, nullptr, 'h'},           {nullptr, 0, nullptr, 0}};
  int opt;
  opterr = 0;
  while ((opt = getopt_long(argc, argv, "h", kOptions, nullptr)) != -1) {
    switch (opt) {
      case 's': cl.server = optarg; break;
      case 'p': {
        char* end = nullptr;
        const long port = std::strtol(optarg, &end, 10);
        if (*end != '\0' || port < 1 || port > 65535) {
          std::fprintf(stderr, "zelvaro-cli: --port: '%s' is not a port number\n", optarg);
          return kExitUsage;
        }
        cl.port = port;
        break;
      }
      case 'l': cl.login = optarg; break;
      case 'f': cl.passwordFile = optarg; break;
      case 'r': cl.reconnect = true; break;
      case 'c': cl.configFile = optarg; break;
      case 'S': service = true; break;
      case 'T': statusFile = optarg; break;
      case 'M': metricsFile = optarg; break;
      case 'j': json = true; break;
      case 'K': keepMessages = true; break;
      case 'U': usageDb = optarg; break;
      case 'u': usageReport = true; break;
      case 'h': std::fputs(kHelp, stdout); return kExitClean;
      default:
        std::fprintf(stderr, "zelvaro-cli: unknown option or missing value: %s\n%s", argv[optind - 1], kHelp);
        return kExitUsage;
    }
  }
  if (optind < argc) {
    std::fprintf(stderr, "zelvaro-cli: unexpected argument '%s' (the password is read from --password-file)\n",
                 argv[optind]);
    return kExitUsage;
  }
  if (!service && (!statusFile.empty() || !metricsFile.empty())) {
    std::fprintf(stderr, "zelvaro-cli: --status-file and --metrics-file go with --service\n");
    return kExitUsage;
  }
#ifdef _WIN32
  if (service) {
    std::fprintf(stderr, "zelvaro-cli: --service is not available on Windows\n");
    return kExitUsage;
  }
#endif
  if (service && keepMessages) {
    std::fprintf(stderr, "zelvaro-cli: --service keeps the messages anyway; --keep-messages is not needed\n");
    return kExitUsage;
  }
  if (service && json) {
    std::fprintf(stderr, "zelvaro-cli: --service logs plain lines; --json does not go with it\n");
    return kExitUsage;
  }
  if (usageReport) {
#ifdef ZV_HAVE_USAGE
    if (service) {
      std::fprintf(stderr, "zelvaro-cli: --usage does not go with --service\n");
      return kExitUsage;
    }
    return PrintUsage(usageDb.empty() ? zv::usage::DefaultPath() : usageDb, cl, json);
#else
    std::fprintf(stderr, "zelvaro-cli: this build has no usage record\n");
    return kExitFailure;
#endif
  }
  const auto resolved = ResolveConfig(cl);
  if (const auto* refusal = std::get_if<ConfigRefusal>(&resolved)) {
    // A service's log is read by priority (journald): a refused
    // configuration is an error there, as every other failure it logs.
    std::fprintf(stderr, "%s%s\n", service ? "<3>" : "", refusal->message.c_str());
    return refusal->exitCode;
  }
  const SessionConfig& cfg = std::get<SessionConfig>(resolved);
#ifndef _WIN32
  if (service) return RunService({cfg, statusFile, metricsFile, usageDb.empty() ? "usage.sqlite" : usageDb});
#endif
  const long port = cfg.port;
  const bool reconnect = cfg.reconnect;

  StopRequests stops;  // before the worker starts: it inherits the signal mask
  auto stopRequested = [&] { return stops.Take(); };

  EventPrinter printer(json);
  g_printer = &printer;
#ifdef ZV_HAVE_USAGE
  // Samples are written on the recorder's own thread.
  zv::usage::Recorder recorder(usageDb.empty() ? zv::usage::DefaultPath() : usageDb);
  const std::string usageServer = cfg.serverText + ":" + std::to_string(cfg.port);
#endif
  Queue queue;  // outlives the client, whose worker pushes into it
  AuthClient client(cfg.serverAddress, cfg.port);
  if (client.TakeEvent() == ClientEvent::BindFailed) {
    Print(printer.BindFailed("cannot bind UDP port " + std::to_string(port) +
                             " on 0.0.0.0; is another client running on this machine?"));
    return kExitBindFailed;
  }
  client.SetStateCallback([&queue](int connected) {
    Item it;
    it.type = Item::Type::StateCallback;
    it.connected = connected;
    queue.Push(std::move(it));
  });
  client.SetMessageCallback([&queue](const char* text, int kind, int delay, std::int32_t time) {
    Item it;
    it.type = Item::Type::Message;
    it.text.assign(text, strnlen(text, zv::protocol::kTextFieldSize));
    it.kind = kind;
    it.delay = delay;
    it.time = time;
    queue.Push(std::move(it));
  });
  client.SetDirNamesCallback([&queue](const zv::protocol::DirNames& names, int) {
    Item it;
    it.type = Item::Type::DirNames;
    it.names = names;
    queue.Push(std::move(it));
  });
  client.SetLogin(cfg.login);
  client.SetPassword(cfg.password);
  client.SetReconnect(reconnect);

  SessionState printed = SessionState::Idle;
  g_connectRequested = Clock::now();
  Print(printer.State(printed));
  client.RequestConnect();

  bool closing = false;
  bool begun = false;  // the engine has left Idle at least once
  Clock::time_point closeDeadline{}, idleSince{};
  // The engine reported the end of a session in this pass; it is recorded
  // when this pass's event has been taken.
  [[maybe_unused]] bool sessionDropped = false;
  bool idleNoted = false;
  int exitCode = -1;

  auto handleEvent = [&](ClientEvent ev) {
#ifdef ZV_HAVE_USAGE
    // The engine reports a refusal of a connection attempt only, never the
    // end of a session that had keep-alives: a refusal seen with a drop, or
    // just after one, is the next attempt's and leaves the session's end.
    if (sessionDropped) {
      sessionDropped = false;
      recorder.SessionEnded(closing ? zv::usage::SessionEnd::Closed : zv::usage::SessionEnd::Timeout,
                            static_cast<std::int64_t>(std::time(nullptr)));
    }
#endif
    if (ev == ClientEvent::ServerError) {
      char text[256] = {};
      client.GetErrorText(text, 255);
      std::string t(text);
      switch (ClassifyError(t)) {
        case ErrorKind::UpdateNeeded:
          Print(printer.UpdateNeeded(t));
          exitCode = kExitUpdateNeeded;
          break;
        case ErrorKind::WrongPassword:
          Print(printer.Error(t));
          exitCode = kExitWrongPassword;
          break;
        case ErrorKind::Refused:
          Print(printer.Error(t));
          exitCode = kExitRefused;
          break;
      }
    } else if (ev == ClientEvent::BindFailed) {
      Print(printer.BindFailed("the UDP socket could not be bound"));
      exitCode = kExitBindFailed;
    }
  };

  while (exitCode < 0) {
    for (Item& it : queue.Take(20)) {
      switch (it.type) {
        case Item::Type::StateCallback:
          if (it.connected == 1) {
            if (printed != SessionState::Connected) {
              printed = SessionState::Connected;
              Print(printer.State(printed), it.when);
            }
            const zv::protocol::StatRecord st = client.GetStat();
            std::optional<std::int32_t> runway;
#ifdef ZV_HAVE_USAGE
            recorder.KeepAlive(usageServer, cfg.login, st, static_cast<std::int64_t>(std::time(nullptr)));
            if (const auto r = recorder.LastRunway()) runway = r->wholeDays;
#endif
            Print(printer.Stat(st, runway), it.when);
          } else if (printed != SessionState::Idle) {
            printed = SessionState::Idle;
            Print(printer.State(printed), it.when);
            sessionDropped = true;
          }
          break;
        case Item::Type::Message:
          Print(printer.Message(it.text, it.kind, it.delay, it.time), it.when);
          if (keepMessages) {
            zv::messaging::MsgDb db;
            if (db.AddMsg({it.text, it.time}) != 0)
              Print(printer.Note("cannot keep the message in the message store: " + db.LastError()));
          }
          break;
        case Item::Type::DirNames:
          Print(printer.DirNames(it.names), it.when);
          break;
      }
    }
    handleEvent(client.TakeEvent());
    if (exitCode >= 0) break;

    SessionState now = client.GetState();
    if (now != printed) {
      if (now == SessionState::Idle) sessionDropped = true;
      printed = now;
      Print(printer.State(now));
    }
    if (now != SessionState::Idle) {
      begun = true;
      idleNoted = false;
    }

    if (!closing && stopRequested()) {
      closing = true;
      closeDeadline = Clock::now() + std::chrono::seconds(5);
      if (now == SessionState::Idle && !begun) break;
      if (now != SessionState::Idle) client.RequestDisconnect();
      else break;  // nothing to close
    }
    if (closing) {
      if (now == SessionState::Idle) {
        exitCode = kExitClean;
      } else if (Clock::now() > closeDeadline || stopRequested()) {
        Print(printer.Note("the session had not ended within 5 seconds"));
        exitCode = kExitCloseUnfinished;
      }
      continue;
    }

    // The engine fell back to Idle by itself: a timeout, a refusal (its
    // event may arrive a turn later) or the server ending the session.
    if (begun && now == SessionState::Idle) {
      if (!idleNoted) {
        idleNoted = true;
        idleSince = Clock::now();
      }
      auto idleFor = Clock::now() - idleSince;
      if (!reconnect && idleFor > std::chrono::milliseconds(250)) {
        Print(printer.Note("the session ended or the server did not answer"));
        exitCode = kExitLost;
      } else if (reconnect && idleFor > std::chrono::milliseconds(1500)) {
        // After a timeout the engine reconnects by itself within a turn or
        // two; an ERR during the session leaves it idle, so ask again here.
        Print(printer.Note("connecting again"));
        idleNoted = false;
        client.RequestConnect();
      }
    }
  }
  client.Close();
#ifdef _WIN32
  // A closing console's handler may let Windows end the process now.
  ConsoleStopFinished();
#endif
#ifdef ZV_HAVE_USAGE
  if (sessionDropped || client.GetState() == SessionState::Idle) {
    recorder.SessionEnded(closing ? zv::usage::SessionEnd::Closed : zv::usage::SessionEnd::Timeout,
                          static_cast<std::int64_t>(std::time(nullptr)));
  }
#endif
  return exitCode < 0 ? kExitClean : exitCode;
}
