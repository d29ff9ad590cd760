// Windows: the console's requests to stop zelvaro-cli (Ctrl+C, Ctrl+Break,
// closing the console window), handed to the main loop.
//
// Windows calls the console handler on a thread of its own. For Ctrl+C and
// Ctrl+Break the handler only counts the request and returns: the process
// goes on and the main loop closes the session. Closing the console is
// different: Windows ends the process as soon as the handler returns (and
// at the latest after a few seconds). So for that event the handler counts
// the request and then waits until the main loop reports that it has closed
// the session (ConsoleStopFinished), at most kCloseWaitMs; the program's own
// return usually ends the process first.
#pragma once

#ifdef _WIN32
#include <windows.h>

namespace zv::tools::cli {

inline constexpr DWORD kCloseWaitMs = 10000;

// Installs the handler (once, before the session starts).
void InstallConsoleStopHandler();
// Whether a request to stop came since the last call (one per call).
bool TakeConsoleStopRequest();
// The main loop has closed the session and printed everything: a handler
// waiting on a closing console may return now.
void ConsoleStopFinished();
// The handler itself, as Windows calls it.
BOOL WINAPI OnConsoleEvent(DWORD type);

}  // namespace zv::tools::cli
#endif
