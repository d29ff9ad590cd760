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

#include <time.h>

#include <cstdint>

namespace zv::platform {

inline std::uint32_t TickCountMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<std::uint32_t>(ms);
}

}  // namespace zv::platform
