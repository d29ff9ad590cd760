#include "app/core/process_setup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>

namespace zv::app {
namespace {

volatile sig_atomic_t g_stopWriteEnd = -1;

extern "C" void OnStopSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already says a stop is waiting.
  [[maybe_unused]] const ssize_t n = ::write(g_stopWriteEnd, &byte, 1);
  errno = saved;
}

}  // namespace

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

int InstallStopSignalPipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  g_stopWriteEnd = fds[1];
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  // A signal the program was started ignoring stays ignored: nohup ignores
  // SIGHUP so that the program outlives its terminal.
  for (const int sig : {SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &sa, nullptr);
  }
  return fds[0];
}

bool TakeStopSignals(int fd) {
  bool any = false;
  char buf[64];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) any = true;
  return any;
}

}  // namespace zv::app
