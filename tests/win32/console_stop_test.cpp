// zelvaro-cli's console handler: every stop request reaches the main loop,
// and a closing console (after which Windows ends the process as soon as the
// handler returns) is held until the main loop has closed the session.
#include <future>
#include <thread>

#include "tools/cli/console_stop.h"
#include "tests/win32/win32_fixture.h"

namespace zv::tools::cli {
namespace {

// The handler on a thread of its own, as Windows calls it.
std::future<BOOL> Signal(DWORD type) { return std::async(std::launch::async, [type] { return OnConsoleEvent(type); }); }

TEST(Win32ConsoleStop, CtrlCAndCtrlBreakAreCountedAndHandledAtOnce) {
  while (TakeConsoleStopRequest()) {
  }
  for (DWORD type : {static_cast<DWORD>(CTRL_C_EVENT), static_cast<DWORD>(CTRL_BREAK_EVENT)}) {
    std::future<BOOL> handled = Signal(type);
    // A handler that waited here would hold the test until its own limit.
    ASSERT_EQ(handled.wait_for(std::chrono::milliseconds(kCloseWaitMs / 2)), std::future_status::ready) << type;
    EXPECT_TRUE(handled.get()) << type;
    EXPECT_TRUE(TakeConsoleStopRequest()) << type;
    EXPECT_FALSE(TakeConsoleStopRequest()) << type;  // one request each
  }
  EXPECT_FALSE(OnConsoleEvent(CTRL_LOGOFF_EVENT));  // left to the next handler
  EXPECT_FALSE(TakeConsoleStopRequest());
}

TEST(Win32ConsoleStop, ClosingConsoleWaitsUntilTheSessionIsClosed) {
  while (TakeConsoleStopRequest()) {
  }
  std::future<BOOL> handled = Signal(CTRL_CLOSE_EVENT);
  // The main loop sees the request while the handler still holds the process.
  while (!TakeConsoleStopRequest()) std::this_thread::yield();
  // Once the handler returns, Windows ends the process: it must not return
  // before the main loop says so. (A handler that does not wait has
  // returned long before this second is up.)
  EXPECT_EQ(handled.wait_for(std::chrono::seconds(1)), std::future_status::timeout);
  ConsoleStopFinished();
  ASSERT_EQ(handled.wait_for(std::chrono::milliseconds(kCloseWaitMs / 2)), std::future_status::ready);
  EXPECT_TRUE(handled.get());
  // Later close events find the main loop done and return at once.
  EXPECT_TRUE(Signal(CTRL_CLOSE_EVENT).get());
}

}  // namespace
}  // namespace zv::tools::cli
