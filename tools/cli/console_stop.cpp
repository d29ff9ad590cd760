#include "tools/cli/console_stop.h"

#include <atomic>

namespace zv::tools::cli {
namespace {

std::atomic<int> g_stopRequests{0};

// Manual reset, made on first use: set once the main loop is done.
HANDLE FinishedEvent() {
  static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

}  // namespace

BOOL WINAPI OnConsoleEvent(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      g_stopRequests.fetch_add(1);
      return TRUE;  // handled: the main loop closes the session
    case CTRL_CLOSE_EVENT: {
      // Windows ends the process when this returns: wait for the close
      // handshake the main loop now runs.
      const HANDLE finished = FinishedEvent();
      g_stopRequests.fetch_add(1);
      if (finished != nullptr) ::WaitForSingleObject(finished, kCloseWaitMs);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

void InstallConsoleStopHandler() {
  (void)FinishedEvent();  // made before any event can come
  ::SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}

bool TakeConsoleStopRequest() {
  int n = g_stopRequests.load();
  while (n > 0)
    if (g_stopRequests.compare_exchange_weak(n, n - 1)) return true;
  return false;
}

void ConsoleStopFinished() {
  if (const HANDLE finished = FinishedEvent()) ::SetEvent(finished);
}

}  // namespace zv::tools::cli
