// The free-running millisecond tick of the program: milliseconds since the
// machine started, time asleep included, cut to 32 bits (it wraps after about
// 49.7 days, and every user compares ticks by unsigned difference).
//
// CLOCK_BOOTTIME rather than CLOCK_MONOTONIC: the monotonic clock stops while
// the machine is suspended, so after a resume the session engine would think
// no time had passed and show a long-dead session as connected until the
// keep-alive timeout ran out once more. Header-only so the Qt-free protocol
// library can use it without linking anything.
#pragma once

#include <cstdint>

#ifdef _WIN32
// GetTickCount, declared as windows.h declares it, so that users of this
// header do not take in all of windows.h and its macros.
extern "C" __declspec(dllimport) unsigned long __stdcall GetTickCount(void);
#else
#include <time.h>
#endif

namespace zv::platform {

#ifdef _WIN32
// On Windows the system's own tick: it also runs on while the machine sleeps.
inline std::uint32_t TickCountMs() { return static_cast<std::uint32_t>(::GetTickCount()); }
#else
inline std::uint32_t TickCountMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(ms);
}
#endif

}  // namespace zv::platform
