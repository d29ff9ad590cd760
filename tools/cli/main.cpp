// zelvaro-cli: the headless client. It runs the same AuthClient as the
// desktop program and prints what happens, for machines without a desktop
// (routers, servers, scripts) and for end-to-end tests.
//
// The engine calls back on its worker thread; the callbacks only put items
// on a queue, and the main thread prints everything, so output lines never
// interleave.
#include <arpa/inet.h>
#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>

#include "platform/cp1251.h"
#include "protocol/auth_client.h"
#include "tools/cli/events.h"

namespace {

using namespace zv::tools::cli;
using zv::protocol::AuthClient;
using zv::protocol::ClientEvent;
using zv::protocol::SessionState;

constexpr const char* kHelp =
    "usage: zelvaro-cli --server ADDR --login LOGIN --password-file FILE|- [options]\n"
    "\n"
    "Opens an Internet access session with the provider's access server and keeps\n"
    "it up, printing every state change, statistics update, server message and\n"
    "error. SIGINT or SIGTERM closes the session (DISCONN handshake), waits at most\n"
    "5 seconds for it to end, and exits.\n"
    "\n"
    "  --server ADDR          IPv4 address of the access server\n"
    "  --port N               UDP port of the server, also the local port (default 5555)\n"
    "  --login LOGIN          account login\n"
    "  --password-file FILE   read the password from the first line of FILE; '-'\n"
    "                         reads it from standard input. The password is never\n"
    "                         given on the command line.\n"
    "  --reconnect            after a timeout, or when the server ends the session,\n"
    "                         connect again by itself instead of exiting\n"
    "  --json                 one JSON object per line with an \"event\" member:\n"
    "                         state, stat, dirnames, message, error, update-needed,\n"
    "                         bind-failed, note\n"
    "  --help                 this text\n"
    "\n"
    "Login and password are sent in Windows-1251: text that is valid UTF-8 is\n"
    "converted, anything else is sent as the bytes given.\n"
    "\n"
    "Exit status:\n"
    "  0  the session was closed on request (SIGINT/SIGTERM) and ended cleanly\n"
    "  1  other failure (unreadable password file, ...)\n"
    "  2  usage error\n"
    "  3  the local UDP port could not be bound (another client runs here)\n"
    "  4  the server refused the connection\n"
    "  5  wrong login or password\n"
    "  6  the server asks for a newer client version\n"
    "  7  no answer from the server, or the session was lost, without --reconnect\n"
    "  8  asked to close, but the session had not ended within 5 seconds (or a\n"
    "     second SIGINT/SIGTERM came first)\n";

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

std::string ToCp1251(const std::string& s) {
  return zv::platform::IsValidUtf8(s) ? zv::platform::Utf8ToCp1251(s) : s;
}

std::optional<std::string> ReadPassword(const std::string& path) {
  std::FILE* f = path == "-" ? stdin : std::fopen(path.c_str(), "rbe");
  if (f == nullptr) return std::nullopt;
  std::string data;
  int c;
  while ((c = std::getc(f)) != EOF && c != '\n') data.push_back(static_cast<char>(c));
  const bool failed = std::ferror(f) != 0;
  if (f != stdin) std::fclose(f);
  if (failed) return std::nullopt;
  if (!data.empty() && data.back() == '\r') data.pop_back();
  return data;
}

}  // namespace

int main(int argc, char** argv) {
  std::string server, login, passwordFile;
  long port = 5555;
  bool reconnect = false, json = false;
  static const option kOptions[] = {
      {"server", required_argument, nullptr, 's'},   {"port", required_argument, nullptr, 'p'},
      {"login", required_argument, nullptr, 'l'},    {"password-file", required_argument, nullptr, 'f'},
      {"reconnect", no_argument, nullptr, 'r'},      {"json", no_argument, nullptr, 'j'},
      {"help", no_argument, nullptr, 'h'},           {nullptr, 0, nullptr, 0}};
  int opt;
  opterr = 0;
  while ((opt = getopt_long(argc, argv, "h", kOptions, nullptr)) != -1) {
    switch (opt) {
      case 's': server = optarg; break;
      case 'p': {
        char* end = nullptr;
        port = std::strtol(optarg, &end, 10);
        if (*end != '\0' || port < 1 || port > 65535) {
          std::fprintf(stderr, "zelvaro-cli: --port: '%s' is not a port number\n", optarg);
          return kExitUsage;
        }
        break;
      }
      case 'l': login = optarg; break;
      case 'f': passwordFile = optarg; break;
      case 'r': reconnect = true; break;
      case 'j': json = true; break;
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
  if (server.empty() || login.empty() || passwordFile.empty()) {
    std::fprintf(stderr, "zelvaro-cli: --server, --login and --password-file are required\n%s", kHelp);
    return kExitUsage;
  }
  in_addr addr{};
  if (inet_pton(AF_INET, server.c_str(), &addr) != 1) {
    std::fprintf(stderr, "zelvaro-cli: --server: '%s' is not an IPv4 address\n", server.c_str());
    return kExitUsage;
  }
  auto password = ReadPassword(passwordFile);
  if (!password) {
    std::fprintf(stderr, "zelvaro-cli: cannot read the password from %s\n", passwordFile.c_str());
    return kExitFailure;
  }

  // SIGINT and SIGTERM are blocked in every thread (the worker inherits the
  // mask) and collected by the main loop with sigtimedwait.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  auto stopRequested = [&] {
    timespec zero{0, 0};
    return sigtimedwait(&stopSignals, nullptr, &zero) > 0;
  };

  EventPrinter printer(json);
  g_printer = &printer;
  Queue queue;  // outlives the client, whose worker pushes into it
  AuthClient client(addr.s_addr, static_cast<std::uint16_t>(port));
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
  client.SetLogin(ToCp1251(login));
  client.SetPassword(ToCp1251(*password));
  client.SetReconnect(reconnect);

  SessionState printed = SessionState::Idle;
  g_connectRequested = Clock::now();
  Print(printer.State(printed));
  client.RequestConnect();

  bool closing = false;
  bool begun = false;  // the engine has left Idle at least once
  Clock::time_point closeDeadline{}, idleSince{};
  bool idleNoted = false;
  int exitCode = -1;

  auto handleEvent = [&](ClientEvent ev) {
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
            Print(printer.Stat(client.GetStat()), it.when);
          } else if (printed != SessionState::Idle) {
            printed = SessionState::Idle;
            Print(printer.State(printed), it.when);
          }
          break;
        case Item::Type::Message:
          Print(printer.Message(it.text, it.kind, it.delay, it.time), it.when);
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
  return exitCode < 0 ? kExitClean : exitCode;
}
