// What the usage record derives from the statistics the server reports:
// traffic and money per calendar day, and how long the money will last.
// Pure functions over plain values; no database, no clock.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zv::usage {

inline constexpr std::size_t kDirections = 10;
using Counters = std::array<std::int64_t, kDirections>;

// A day is a local calendar date counted in days since 1970-01-01.
using Day = std::int32_t;

// Days since 1970-01-01 of a calendar date, and back.
Day DayFromDate(int year, int month, int dayOfMonth);
void DateFromDay(Day day, int& year, int& month, int& dayOfMonth);
// The local calendar day of a time in seconds since 1970 (UTC).
Day LocalDay(std::int64_t unixSeconds);

// One reading of the server's figures, as far as the days need it.
struct Point {
  Day day = 0;                        // local day of the reading
  std::optional<std::int64_t> cash;   // thousandths of the currency unit; unknown when empty
  Counters monthUp{};                 // the server's month counters per direction
  Counters monthDown{};
};

// What happened between two readings.
struct Step {
  Counters up{};
  Counters down{};
  std::int64_t spent = 0;   // fall of the money
  std::int64_t topups = 0;  // rise of the money
};

// The step from `prev` to `cur`. The month counters only grow within a
// month; a counter below its previous value has restarted (a new month), so
// the traffic since then is the new value itself. A rise of money is a
// top-up, a fall is spending; unknown money on either side counts neither.
// The previous money is the last known one: callers pass `prevCash`.
Step Between(const Point& prev, std::optional<std::int64_t> prevCash, const Point& cur);

// One day's totals.
struct DayTotals {
  Day day = 0;
  Counters up{};
  Counters down{};
  std::int64_t spent = 0;
  std::int64_t topups = 0;
  std::optional<std::int64_t> cash;  // last known money of the day
  std::int32_t samples = 0;          // readings that fell on the day (0: no data)
};

// Adds the step into `cur`'s day of `days` (kept sorted by day).
void Accumulate(std::vector<DayTotals>& days, const Point& cur, const Step& step);

// Totals per day of a sequence of readings in the order they were taken.
// The first reading only sets the starting point. A clock set back puts
// later readings on earlier days; each step still counts once, on its own
// reading's day.
std::vector<DayTotals> DailyTotals(const std::vector<Point>& points);

// Every day from `from` to `to` (inclusive), with the days of `days` in
// their place and empty days between them; money carries over from the last
// known day before (also from before `from`).
std::vector<DayTotals> FillGaps(const std::vector<DayTotals>& days, Day from, Day to);

// How long the money lasts at the recent rate of spending.
struct Runway {
  double meanDailySpending = 0;  // thousandths per day
  double days = 0;               // money left / mean
  std::int32_t wholeDays = 0;    // whole days, at least 0
  Day until = 0;                 // today + wholeDays
  std::int32_t daysUsed = 0;     // days with data that made the mean
};

inline constexpr int kRunwayWindow = 7;   // the last days with data that count
inline constexpr int kRunwayMinDays = 2;  // fewer days give no forecast

// The money left divided by the mean daily spending over the last 7 days
// with data up to `today` (days after `today`, which only a clock set back
// leaves, do not count). No forecast with fewer than 2 such days, with no
// spending over them, or with the money unknown.
std::optional<Runway> ComputeRunway(const std::vector<DayTotals>& days, Day today,
                                    std::optional<std::int64_t> moneyLeft);

}  // namespace zv::usage
