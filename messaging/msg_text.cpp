/*
 * Two text helpers for the message windows: a local date-time string built from a seconds count,
 * and a splitter that cuts text at each line feed.
 */
#include "messaging/msg_text.h"

#include <cstdio>
#include <ctime>

namespace zv::messaging {

std::string FormatMsgTime(std::int32_t seconds) {
  const std::time_t t = seconds;
  std::tm tm{};
#ifdef _WIN32
  // A time the C library cannot convert gives an empty string.
  if (::localtime_s(&tm, &t) != 0) return std::string();
#else
  if (::localtime_r(&t, &tm) == nullptr) return std::string();
#endif
  char buf[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
  std::snprintf(buf, sizeof buf, "%d.%02d.%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
}

}  // namespace zv::messaging
