// zelvaro-access-server: a UDP access server for testing clients. See README.md.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tools/access-server/config.h"
#include "tools/access-server/server.h"

namespace {

using zv::tools::AccessServer;
using zv::tools::Endpoint;

constexpr const char* kUsage =
    "usage: zelvaro-access-server --config FILE [--bind ADDR] [--port N] [--control PATH|-] [-v]\n"
    "       zelvaro-access-server --ctl PATH COMMAND [ARGS...]\n"
    "\n"
    "A UDP access server for trying clients: accounts and behaviour come from\n"
    "the config file (see tools/access-server/README.md and demo.conf).\n"
    "\n"
    "  --config FILE    accounts and behaviour (required)\n"
    "  --bind ADDR      IPv4 address to listen on (default 0.0.0.0)\n"
    "  --port N         UDP port (default 5555)\n"
    "  --control PATH   accept control commands on a Unix socket at PATH;\n"
    "                   '-' reads them from standard input instead\n"
    "  -v               log every datagram in and out, decoded, one line each\n"
    "  --ctl PATH CMD   send one control command to a running server, print the\n"
    "                   reply; exit status 0 when it starts with OK\n"
    "\n"
    "Exit status: 0 after quit or SIGINT/SIGTERM, 1 on a start-up failure, 2 on\n"
    "a usage error.\n";

// Set by the signal handler and read by the main loop; sig_atomic_t makes the handler's write a
// single indivisible store.
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

// Milliseconds on the steady clock, the time base of every call into the server; it does not jump
// when the wall clock is set.
std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Client side of the control socket: sends one command line and reads until the reply holds a
// newline or the server closes. It prints the reply with a final newline ensured and returns 0
// only when the reply starts with OK.
int SendControl(const std::string& path, const std::string& command) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  // sun_path must hold the path and its terminating NUL.
  if (path.size() >= sizeof sa.sun_path) {
    std::fprintf(stderr, "control socket path too long\n");
    return 1;
  }
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    std::fprintf(stderr, "cannot connect to %s: %s\n", path.c_str(), std::strerror(errno));
    if (fd >= 0) close(fd);
    return 1;
  }
  std::string line = command + "\n";
  if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    close(fd);
    return 1;
  }
  std::string reply;
  char buf[4096];
  while (reply.find('\n') == std::string::npos) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  std::fputs(reply.c_str(), stdout);
  if (!reply.empty() && reply.back() != '\n') std::fputc('\n', stdout);
  return reply.rfind("OK", 0) == 0 ? 0 : 1;
}

// One control connection. Replies wait in `out` and go out as the peer
// reads them, so a peer that sends commands and never reads the answers
// cannot hold up the datagrams: once `out` is full, its further commands
// wait unread in the socket.
struct ControlConn {
  int fd = -1;
  std::string in, out;
  bool eof = false;  // the peer has shut down its writing side
};
constexpr std::size_t kMaxControlLine = 65536;     // a longer line ends the connection
constexpr std::size_t kControlOutHigh = 256 * 1024;  // no more commands run while this much waits
constexpr std::size_t kMaxControlConns = 32;       // further peers wait in the listen queue

// Creates the listening control socket; refuses to take over a path where a
// live server answers, removes a stale socket file left by a killed one.
int ListenControl(const std::string& path) {
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  if (path.size() >= sizeof sa.sun_path) {
    std::fprintf(stderr, "control socket path too long: %s\n", path.c_str());
    return -1;
  }
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  struct stat st {};
  // lstat does not follow links, so a symbolic link at the path counts as not a socket and is
  // refused.
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      std::fprintf(stderr, "%s exists and is not a socket\n", path.c_str());
      return -1;
    }
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A connect that succeeds means a server still accepts there; a refused connect marks the file
    // as stale.
    bool live = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    if (probe >= 0) close(probe);
    if (live) {
      std::fprintf(stderr, "another server is listening on %s\n", path.c_str());
      return -1;
    }
    unlink(path.c_str());
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  // Under umask 0077 the socket file is created for its owner only; the previous mask is restored
  // whatever the outcome.
  mode_t old = umask(0077);
  bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && listen(fd, 8) == 0;
  umask(old);
  if (!ok) {
    std::fprintf(stderr, "cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  std::string configPath, controlPath, bindAddr = "0.0.0.0";
  int port = 5555;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument as the option's value, or exits with status 2 when none is left.
    auto value = [&](const char* what) -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs %s\n%s", a.c_str(), what, kUsage);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--ctl") {
      std::string path = value("a socket path");
      std::string cmd;
      // Everything after --ctl PATH forms the command, joined by single spaces; options after it
      // are not parsed as options.
      for (++i; i < argc; ++i) cmd += (cmd.empty() ? "" : " ") + std::string(argv[i]);
      if (cmd.empty()) {
        std::fprintf(stderr, "--ctl needs a command\n");
        return 2;
      }
      return SendControl(path, cmd);
    } else if (a == "--config") {
      configPath = value("a file");
    } else if (a == "--bind") {
      bindAddr = value("an address");
    } else if (a == "--port") {
      std::string p = value("a number");
      char* end = nullptr;
      // The whole argument must be a number in 1..65535: "" leaves v at 0, "80x" leaves end at
      // 'x', and both are refused.
      long v = std::strtol(p.c_str(), &end, 10);
      if (*end != '\0' || v < 1 || v > 65535) {
        std::fprintf(stderr, "--port: '%s' is not a port number\n", p.c_str());
        return 2;
      }
      port = static_cast<int>(v);
    } else if (a == "--control") {
      controlPath = value("a path or -");
    } else if (a == "-v" || a == "--verbose") {
      verbose = true;
    } else {
      std::fprintf(stderr, "unknown option '%s'\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  if (configPath.empty()) {
    std::fprintf(stderr, "--config is required\n%s", kUsage);
    return 2;
  }
  zv::tools::ConfigError err;
  // The configuration is read before any socket is opened, so a bad file exits with status 1
  // having bound nothing.
  auto config = zv::tools::LoadConfig(configPath, err);
  if (!config) {
    if (err.line > 0) std::fprintf(stderr, "%s:%d: %s\n", configPath.c_str(), err.line, err.message.c_str());
    else std::fprintf(stderr, "%s: %s\n", configPath.c_str(), err.message.c_str());
    return 1;
  }

  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, bindAddr.c_str(), &sin.sin_addr) != 1) {
    std::fprintf(stderr, "--bind: '%s' is not an IPv4 address\n", bindAddr.c_str());
    return 2;
  }
  // Non-blocking, so the drain loop below stops on the error from recvfrom once the queue is
  // empty.
  int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (udp < 0 || bind(udp, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0) {
    std::fprintf(stderr, "cannot bind UDP %s:%d: %s\n", bindAddr.c_str(), port, std::strerror(errno));
    return 1;
  }

  const bool stdinControl = controlPath == "-";
  int listenFd = -1;
  if (!controlPath.empty() && !stdinControl) {
    listenFd = ListenControl(controlPath);
    if (listenFd < 0) return 1;
  }

  // SIGINT/SIGTERM are blocked except inside ppoll, so none is lost between
  // the check of g_stop and the wait.
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // With SIGPIPE ignored, a write to a vanished reader fails with EPIPE instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);
  sigset_t blocked, waitMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGINT);
  sigaddset(&blocked, SIGTERM);
  // waitMask becomes the mask in force before this call, minus the two signals; ppoll installs it
  // only for the length of the wait.
  sigprocmask(SIG_BLOCK, &blocked, &waitMask);
  sigdelset(&waitMask, SIGINT);
  sigdelset(&waitMask, SIGTERM);

  // Log lines carry the time since start as seconds and milliseconds, so 12345 ms prints as
  // 12.345.
  const std::int64_t t0 = NowMs();
  auto logger = [&](const std::string& line) {
    std::int64_t t = NowMs() - t0;
    std::fprintf(stderr, "%6lld.%03lld %s\n", static_cast<long long>(t / 1000), static_cast<long long>(t % 1000),
                 line.c_str());
  };
  auto sink = [&](const Endpoint& to, std::span<const std::uint8_t> bytes) {
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    dst.sin_addr.s_addr = to.address;
    dst.sin_port = htons(to.port);
    // A full send queue or an unreachable peer loses the datagram, as the
    // network may; the protocol copes with loss by its timeouts.
    (void)sendto(udp, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&dst), sizeof dst);
  };
  // The wall-clock tick count passed last differs from run to run; without -v the Logger stays
  // empty.
  AccessServer server(std::move(*config), sink, verbose ? AccessServer::Logger(logger) : AccessServer::Logger(),
                      static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()));
  std::fprintf(stderr, "zelvaro-access-server: listening on %s:%d%s%s\n", bindAddr.c_str(), port,
               controlPath.empty() ? "" : ", control ", controlPath.empty() ? "" : controlPath.c_str());

  std::vector<ControlConn> conns;
  std::string stdinBuf;
  // Larger than any IPv4 UDP payload, so every datagram fits whole.
  std::vector<std::uint8_t> rx(65536);
  // Runs the complete lines of `in`, appending the replies to `out`, until
  // `out` holds kControlOutHigh bytes.
  auto runLines = [&](std::string& in, std::string& out) {
    std::size_t nl;
    while (out.size() < kControlOutHigh && (nl = in.find('\n')) != std::string::npos) {
      std::string line = in.substr(0, nl);
      in.erase(0, nl + 1);
      // Each reply is one line, ended here.
      out += server.Control(line, NowMs()) + "\n";
    }
  };
  // Writes what the socket takes now; false when the peer is gone.
  auto flush = [](ControlConn& c) {
    while (!c.out.empty()) {
      ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      // The socket takes no more for now: the rest stays in out, and POLLOUT brings the connection
      // back on a later turn.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n <= 0) return false;
      c.out.erase(0, static_cast<std::size_t>(n));
    }
    return true;
  };
  // Blocking write of the stdin replies to standard output; it stops silently on an error.
  auto writeAll = [](int fd, const std::string& text) {
    std::size_t off = 0;
    while (off < text.size()) {
      ssize_t n = write(fd, text.data() + off, text.size() - off);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      off += static_cast<std::size_t>(n);
    }
  };

  while (!g_stop && !server.QuitRequested()) {
    // The poll set is rebuilt every turn in a fixed order: UDP socket, listening socket, standard
    // input, then the connections in the order of conns, so fds[firstConn + k] belongs to
    // conns[k].
    std::vector<pollfd> fds;
    fds.push_back({udp, POLLIN, 0});
    // A full table leaves the listening socket unpolled (not busy-polled
    // with accept failing) until a connection ends.
    if (listenFd >= 0) fds.push_back({listenFd, static_cast<short>(conns.size() < kMaxControlConns ? POLLIN : 0), 0});
    if (stdinControl) fds.push_back({0, POLLIN, 0});
    const std::size_t firstConn = fds.size();
    for (const auto& c : conns) {
      short ev = 0;
      // A connection whose pending replies reach kControlOutHigh is not read, so its further
      // commands stay in the kernel buffer.
      if (!c.eof && c.out.size() < kControlOutHigh) ev |= POLLIN;
      if (!c.out.empty()) ev |= POLLOUT;
      fds.push_back({c.fd, ev, 0});
    }

    std::int64_t now = NowMs();
    std::int64_t deadline = server.NextDeadline();
    // No deadline gives a one-second wait and a past deadline gives 0; a deadline 250 ms ahead
    // waits 250 ms, one 5 s ahead still only 1000 ms.
    std::int64_t waitMs = deadline == std::numeric_limits<std::int64_t>::max() ? 1000 : deadline - now;
    waitMs = std::clamp<std::int64_t>(waitMs, 0, 1000);
    timespec ts{static_cast<time_t>(waitMs / 1000), static_cast<long>((waitMs % 1000) * 1000000)};
    // A signal that arrived before this call stays pending and ends the wait at once with EINTR,
    // after which the loop condition sees g_stop.
    int r = ppoll(fds.data(), fds.size(), &ts, &waitMask);
    if (r < 0 && errno != EINTR) {
      std::perror("ppoll");
      break;
    }
    if (r > 0) {
      if (fds[0].revents & POLLIN) {
        for (int k = 0; k < 64; ++k) {  // drain, but let timers run under a flood
          sockaddr_in from{};
          socklen_t fl = sizeof from;
          // With MSG_TRUNC the full datagram length comes back even when it exceeded the buffer,
          // hence the clamp to rx.size().
          ssize_t n = recvfrom(udp, rx.data(), rx.size(), MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fl);
          if (n < 0) break;
          std::size_t len = std::min(static_cast<std::size_t>(n), rx.size());
          server.OnDatagram(Endpoint{from.sin_addr.s_addr, ntohs(from.sin_port)}, std::span(rx.data(), len), NowMs());
        }
      }
      std::size_t idx = 1;
      if (listenFd >= 0) {
        if (fds[idx].revents & POLLIN) {
          // A failed accept is ignored; the listening socket is polled again on the next turn.
          int c = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
          if (c >= 0) conns.push_back({c, {}, {}, false});
        }
        ++idx;
      }
      if (stdinControl) {
        // POLLHUP is included so that the end of standard input is read as 0 and ends the loop.
        if (fds[idx].revents & (POLLIN | POLLHUP)) {
          char buf[4096];
          ssize_t n = read(0, buf, sizeof buf);
          if (n <= 0) break;  // end of standard input ends the server
          stdinBuf.append(buf, static_cast<std::size_t>(n));
          std::string replies;
          std::size_t nl;
          // Lines from standard input run without the kControlOutHigh limit, and their replies are
          // written before the loop goes on.
          while ((nl = stdinBuf.find('\n')) != std::string::npos) {
            replies += server.Control(std::string_view(stdinBuf).substr(0, nl), NowMs()) + "\n";
            stdinBuf.erase(0, nl + 1);
          }
          // A partial line longer than kMaxControlLine is dropped with an ERROR reply, and reading
          // continues.
          if (stdinBuf.size() > kMaxControlLine) {
            stdinBuf.clear();
            replies += "ERROR line longer than " + std::to_string(kMaxControlLine) + " bytes: ignored\n";
          }
          writeAll(1, replies);
        }
      }
      for (std::size_t k = firstConn; k < fds.size(); ++k) {
        ControlConn& c = conns[k - firstConn];
        const short rev = fds[k].revents;
        bool alive = true;
        if (rev & POLLIN) {
          char buf[4096];
          // One read of at most 4096 bytes per turn; anything left wakes the next ppoll. EINTR and
          // EAGAIN leave the connection unchanged.
          ssize_t n = read(c.fd, buf, sizeof buf);
          if (n == 0) c.eof = true;
          else if (n < 0 && errno != EINTR && errno != EAGAIN) alive = false;
          else if (n > 0) c.in.append(buf, static_cast<std::size_t>(n));
        } else if (rev & (POLLERR | POLLNVAL)) {
          alive = false;
        } else if ((rev & POLLHUP) && c.out.empty()) {
          // A hangup counts as end of input only when no replies wait; with replies pending, flush
          // finds out whether the peer is gone.
          c.eof = true;
        }
        if (alive) {
          // Lines run before the flush and again after it, because a flush that empties out makes
          // room for commands held back by kControlOutHigh.
          runLines(c.in, c.out);
          alive = flush(c);
          runLines(c.in, c.out);  // lines held back while the replies were full
          // More than kMaxControlLine bytes without a newline closes the connection.
          if (alive && c.in.find('\n') == std::string::npos && c.in.size() > kMaxControlLine) alive = false;
          // Once the peer has shut its writing side, the connection closes as soon as every reply
          // is sent and no complete line is left.
          if (c.eof && c.out.empty() && c.in.find('\n') == std::string::npos) alive = false;
        }
        if (!alive) {
          close(c.fd);
          // fd -1 marks the entry for the erase below, so indices stay in step with fds while this
          // loop runs.
          c.fd = -1;
        }
      }
      std::erase_if(conns, [](const ControlConn& c) { return c.fd < 0; });
    }
    // Timers run every turn, whether ppoll returned for I/O, for a signal or on its timeout.
    server.OnTick(NowMs());
  }
  for (auto& c : conns) close(c.fd);
  if (listenFd >= 0) {
    close(listenFd);
    // The socket file is removed on exit, so the next start finds no stale path.
    unlink(controlPath.c_str());
  }
  close(udp);
  std::fprintf(stderr, "zelvaro-access-server: stopped\n");
  return 0;
}
