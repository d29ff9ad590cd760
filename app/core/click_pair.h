// Two clicks of one button within the desktop's double-click interval make a
// double-click. Used for the tray icon's middle button, for which the
// notification area reports single clicks only.
#pragma once

#include <cstdint>
#include <optional>

namespace zv::app {

class ClickPair {
 public:
  // A click at `nowMs` (any steady millisecond count). True when it is the
  // second click within `intervalMs` of the first; the pair is then used up,
  // so a third quick click starts a new pair.
  bool Click(std::int64_t nowMs, int intervalMs);

 private:
  std::optional<std::int64_t> first_;
};

}  // namespace zv::app
