/*
 * Keeps the time of an unpaired first click and reports true when the next click comes within the
 * interval.
 */
#include "app/core/click_pair.h"

namespace zv::app {

bool ClickPair::Click(std::int64_t nowMs, int intervalMs) {
  if (first_ && nowMs - *first_ <= intervalMs) {
    first_.reset();
    return true;
  }
  first_ = nowMs;
  return false;
}

}  // namespace zv::app
