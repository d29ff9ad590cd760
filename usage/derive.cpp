/*
 * Converts between calendar dates and day numbers, then folds an ordered series of readings into
 * per-day totals. DailyTotals walks the readings: Between turns each pair into a step, using the
 * last known money, and Accumulate adds that step into a day vector kept sorted. FillGaps widens
 * the totals into a contiguous range and carries money forward, and ComputeRunway divides the
 * money left by recent mean spending. All sums saturate rather than wrap.
 */
#include "usage/derive.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

namespace zv::usage {

// Howard Hinnant's civil-date algorithms (proleptic Gregorian calendar).
Day DayFromDate(int year, int month, int dayOfMonth) {
  // The year is counted from March, so the leap day falls at its end. For example, 1970-01-01
  // gives y=1969, era=4, yoe=369, mp=10, doy=306, doe=135080, and 584388+135080−719468 = 0.
  const int y = year - (month <= 2 ? 1 : 0);
  // Floor division, so that negative years fall into the right 400-year era.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int mp = (month + 9) % 12;
  const int doy = (153 * mp + 2) / 5 + dayOfMonth - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void DateFromDay(Day day, int& year, int& month, int& dayOfMonth) {
  // This shift makes 0000-03-01 the zero point.
  const int z = day + 719468;
  const int era = (z >= 0 ? z : z - 146096) / 146097;
  const int doe = z - era * 146097;
  // Removes the leap days from doe before dividing by 365, so the last day of a leap year stays in
  // its own year.
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153;
  dayOfMonth = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

Day LocalDay(std::int64_t unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  // If local conversion fails, it falls back to dividing the seconds by 86400, which is the UTC
  // day for times from 1970 on.
  if (::localtime_r(&t, &tm) == nullptr) return static_cast<Day>(unixSeconds / 86400);
  return DayFromDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

namespace {

constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();

// The server's figures may be anything a 64-bit field holds: differences and
// sums stop at the largest value instead of wrapping round.
std::int64_t SaturatingSub(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  // a−b can only overflow upward when b is negative; for example, a=max and b=−1 gives max.
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kMost : std::numeric_limits<std::int64_t>::min();
  return r;
}

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMost : std::numeric_limits<std::int64_t>::min();
  return r;
}

// For example, prev 200 and cur 500 give 300; prev 500 and cur 200 give 200.
std::int64_t Growth(std::int64_t prev, std::int64_t cur) {
  if (cur < 0) return 0;           // nonsense from the server counts nothing
  if (prev < 0) prev = 0;          // and counted nothing before either
  if (cur < prev) return cur;      // the month restarted
  return cur - prev;
}

}  // namespace

Step Between(const Point& prev, std::optional<std::int64_t> prevCash, const Point& cur) {
  Step s;
  for (std::size_t i = 0; i < kDirections; ++i) {
    s.up[i] = Growth(prev.monthUp[i], cur.monthUp[i]);
    s.down[i] = Growth(prev.monthDown[i], cur.monthDown[i]);
  }
  // Both sides must be known. Equal amounts leave spent and topups at 0.
  if (prevCash && cur.cash) {
    if (*cur.cash < *prevCash) s.spent = SaturatingSub(*prevCash, *cur.cash);
    else s.topups = SaturatingSub(*cur.cash, *prevCash);
  }
  return s;
}

void Accumulate(std::vector<DayTotals>& days, const Point& cur, const Step& step) {
  // Binary search plus an insert in place keeps the days sorted and unique, even when a clock set
  // back sends readings to an earlier day.
  auto it = std::lower_bound(days.begin(), days.end(), cur.day,
                             [](const DayTotals& d, Day day) { return d.day < day; });
  if (it == days.end() || it->day != cur.day) {
    DayTotals fresh;
    fresh.day = cur.day;
    it = days.insert(it, fresh);
  }
  for (std::size_t i = 0; i < kDirections; ++i) {
    it->up[i] = SaturatingAdd(it->up[i], step.up[i]);
    it->down[i] = SaturatingAdd(it->down[i], step.down[i]);
  }
  it->spent = SaturatingAdd(it->spent, step.spent);
  it->topups = SaturatingAdd(it->topups, step.topups);
  // Cash is only overwritten when it is known, so the day keeps the last known money among its
  // readings.
  if (cur.cash) it->cash = cur.cash;
  ++it->samples;
}

std::vector<DayTotals> DailyTotals(const std::vector<Point>& points) {
  std::vector<DayTotals> days;
  const Point* prev = nullptr;
  std::optional<std::int64_t> lastCash;
  for (const Point& p : points) {
    // The first reading gives an empty step but still counts as a sample on its day.
    const Step step = prev != nullptr ? Between(*prev, lastCash, p) : Step{};
    Accumulate(days, p, step);
    // Unknown money does not reset lastCash. For example, cash 5000, then unknown, then 4000
    // counts 1000 as spent at the third reading.
    if (p.cash) lastCash = p.cash;
    prev = &p;
  }
  return days;
}

std::vector<DayTotals> FillGaps(const std::vector<DayTotals>& days, Day from, Day to) {
  std::vector<DayTotals> out;
  if (to < from) return out;
  out.reserve(static_cast<std::size_t>(to - from + 1));
  std::optional<std::int64_t> cash;
  auto it = days.begin();
  // Days before `from` contribute only money to carry over; this relies on `days` being sorted
  // ascending with one entry per day.
  for (; it != days.end() && it->day < from; ++it) {
    if (it->cash) cash = it->cash;
  }
  // Entries after `to` are never reached.
  for (Day d = from; d <= to; ++d) {
    if (it != days.end() && it->day == d) {
      out.push_back(*it);
      if (it->cash) cash = it->cash;
      else out.back().cash = cash;
      ++it;
    } else {
      DayTotals empty;
      empty.day = d;
      empty.cash = cash;
      out.push_back(empty);
    }
  }
  return out;
}

std::optional<Runway> ComputeRunway(const std::vector<DayTotals>& days, Day today,
                                    std::optional<std::int64_t> moneyLeft) {
  if (!moneyLeft) return std::nullopt;
  std::int64_t spent = 0;
  int used = 0;
  // Walks from the newest day. Days after `today` and days without samples are skipped and do not
  // use up the window; a day that has samples but spent nothing still counts.
  for (auto it = days.rbegin(); it != days.rend() && used < kRunwayWindow; ++it) {
    if (it->day > today || it->samples == 0) continue;
    spent = SaturatingAdd(spent, it->spent);
    ++used;
  }
  if (used < kRunwayMinDays || spent <= 0) return std::nullopt;
  Runway r;
  r.daysUsed = used;
  // For example, 7000 spent over 7 days gives a mean of 1000; with 2500 left, days is 2.5,
  // wholeDays is 2 and until is today+2. Negative money gives wholeDays 0.
  r.meanDailySpending = static_cast<double>(spent) / used;
  r.days = static_cast<double>(*moneyLeft) / r.meanDailySpending;
  const double whole = std::floor(std::max(0.0, r.days));
  // The cap keeps the value inside int32 for very small spending rates.
  r.wholeDays = whole > 1e6 ? 1000000 : static_cast<std::int32_t>(whole);
  r.until = today + r.wholeDays;
  return r;
}

}  // namespace zv::usage
