// The derivations of the usage record, as tables of cases.
#include <gtest/gtest.h>

#include <limits>
#include <numeric>

#include "usage/derive.h"

namespace zv::usage {
namespace {

// Builds a reading with only the day, the money and three counters set; every other field of Point
// keeps its default, and the second download direction defaults to 0.
Point P(Day day, std::optional<std::int64_t> cash, std::int64_t up0, std::int64_t down0, std::int64_t down1 = 0) {
  Point p;
  p.day = day;
  p.cash = cash;
  p.monthUp[0] = up0;
  p.monthDown[0] = down0;
  p.monthDown[1] = down1;
  return p;
}

TEST(UsageDates, CivilDaysRoundTrip) {
  EXPECT_EQ(DayFromDate(1970, 1, 1), 0);
  // Days are counted from 1970-01-01 as day 0, so the first case pins the epoch and the second a
  // fixed later date.
  EXPECT_EQ(DayFromDate(2000, 3, 1), 11017);
  // November has 30 days, so the same day-of-month one month apart differs by 30.
  EXPECT_EQ(DayFromDate(2026, 12, 13) - DayFromDate(2026, 11, 13), 30);
  // The set includes -1 so the round trip is checked before the epoch as well as after it.
  for (Day d : {-1, 0, 59, 10956, 11016, 11017, 20800, 21000}) {
    int y = 0, m = 0, dd = 0;
    DateFromDay(d, y, m, dd);
    EXPECT_EQ(DayFromDate(y, m, dd), d) << d;
  }
}

// The extreme values drive the cases where a difference or a sum would overflow 64 bits.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// prevCash is the last money known before cur and is passed apart from prev, since prev's own
// money may be unknown while an older reading's is not.
struct StepCase {
  const char* name;
  Point prev;
  std::optional<std::int64_t> prevCash;
  Point cur;
  std::int64_t up0, down0, down1, spent, topups;
};

TEST(UsageDerive, StepBetweenTwoReadings) {
  // Traced for "growth": download 3000-1000 gives 2000, upload 150-100 gives 50, the second
  // direction 70-50 gives 20, and money 5000→4000 gives 1000 spent. When a counter falls, as in
  // the month restart, the new value itself (300) is the step; a negative counter counts as 0.
  const StepCase cases[] = {
      {"growth", P(1, 5000, 100, 1000, 50), 5000, P(1, 4000, 150, 3000, 70), 50, 2000, 20, 1000, 0},
      {"month restart is not negative traffic", P(30, 5000, 900, 90000), 5000, P(31, 4990, 10, 300), 10, 300, 0, 10, 0},
      {"top-up is not negative spending", P(1, 1000, 0, 0), 1000, P(1, 6000, 0, 0), 0, 0, 0, 0, 5000},
      {"money unknown now", P(1, 1000, 0, 0), 1000, P(1, std::nullopt, 0, 5), 0, 5, 0, 0, 0},
      {"money unknown before", P(1, std::nullopt, 0, 0), std::nullopt, P(1, 800, 0, 0), 0, 0, 0, 0, 0},
      {"last known money across an unknown one", P(1, std::nullopt, 0, 0), 1000, P(1, 700, 0, 0), 0, 0, 0, 300, 0},
      {"negative counter from the server counts nothing", P(1, 0, 5, 5), 0, P(1, 0, -7, 9), 0, 4, 0, 0, 0},
      {"a negative previous counter counts as nothing so far", P(1, 0, -7, kMin), 0, P(1, 0, 9, 5), 9, 5, 0, 0, 0},
      {"money beyond any sum: spending saturates", P(1, kMax, 0, 0), kMax, P(1, -1, 0, 0), 0, 0, 0, kMax, 0},
      {"debt beyond any sum: a top-up saturates", P(1, kMin, 0, 0), kMin, P(1, 1, 0, 0), 0, 0, 0, 0, kMax},
      {"counter from the lowest to the highest", P(1, 0, 0, 0), 0, P(1, 0, kMax, kMax), kMax, kMax, 0, 0, 0},
  };
  for (const StepCase& c : cases) {
    // Between sees only the two readings and the carried money, so each case stands alone.
    const Step s = Between(c.prev, c.prevCash, c.cur);
    EXPECT_EQ(s.up[0], c.up0) << c.name;
    EXPECT_EQ(s.down[0], c.down0) << c.name;
    EXPECT_EQ(s.down[1], c.down1) << c.name;
    EXPECT_EQ(s.spent, c.spent) << c.name;
    EXPECT_EQ(s.topups, c.topups) << c.name;
  }
}

struct DaysCase {
  const char* name;
  std::vector<Point> points;
  // Expected per day: day, down0, spent, topups, cash, samples.
  struct Want {
    Day day;
    std::int64_t down0, spent, topups;
    std::optional<std::int64_t> cash;
    int samples;
  };
  std::vector<Want> want;
};

TEST(UsageDerive, DailyTotals) {
  // In "one day" the first reading yields no step: 100→600→700 gives 600 down, 1000+500 gives 1500
  // spent, and the day keeps the last money, 8500, with 3 samples. In "clock set back" the step
  // 900→800 lands on day 7 and 800→700 on day 8, whose two samples are the first and third
  // readings.
  const DaysCase cases[] = {
      {"one day, money falls",
       {P(10, 10000, 0, 100), P(10, 9000, 0, 600), P(10, 8500, 0, 700)},
       {{10, 600, 1500, 0, 8500, 3}}},
      {"month restart at midnight",
       {P(30, 5000, 0, 1000000), P(30, 4900, 0, 1000500), P(31, 4800, 0, 200)},
       {{30, 500, 100, 0, 4900, 2}, {31, 200, 100, 0, 4800, 1}}},
      {"top-up between spending",
       {P(5, 1000, 0, 0), P(5, 500, 0, 0), P(5, 10500, 0, 0), P(5, 10000, 0, 0)},
       {{5, 0, 1000, 10000, 10000, 4}}},
      {"gap of days: the step lands on the later day",
       {P(1, 9000, 0, 100), P(4, 6000, 0, 400)},
       {{1, 0, 0, 0, 9000, 1}, {4, 300, 3000, 0, 6000, 1}}},
      {"clock set back: every step counts once, on its reading's day",
       {P(8, 900, 0, 100), P(7, 800, 0, 150), P(8, 700, 0, 170)},
       {{7, 50, 100, 0, 800, 1}, {8, 20, 100, 0, 700, 2}}},
      {"money unknown in between",
       {P(2, 1000, 0, 0), P(2, std::nullopt, 0, 10), P(3, 600, 0, 20)},
       {{2, 10, 0, 0, 1000, 2}, {3, 10, 400, 0, 600, 1}}},
  };
  for (const DaysCase& c : cases) {
    // The result is ordered by day, not by reading order, as the clock-set-back case shows with
    // day 7 first.
    const std::vector<DayTotals> days = DailyTotals(c.points);
    ASSERT_EQ(days.size(), c.want.size()) << c.name;
    for (std::size_t i = 0; i < days.size(); ++i) {
      EXPECT_EQ(days[i].day, c.want[i].day) << c.name;
      EXPECT_EQ(days[i].down[0], c.want[i].down0) << c.name << " day " << days[i].day;
      EXPECT_EQ(days[i].spent, c.want[i].spent) << c.name << " day " << days[i].day;
      EXPECT_EQ(days[i].topups, c.want[i].topups) << c.name << " day " << days[i].day;
      EXPECT_EQ(days[i].cash, c.want[i].cash) << c.name << " day " << days[i].day;
      EXPECT_EQ(days[i].samples, c.want[i].samples) << c.name << " day " << days[i].day;
    }
  }
}

// Figures from the server may be anything a 64-bit field holds: a day's sums
// stop at the largest value instead of wrapping into negative ones, and so
// does the runway's mean.
TEST(UsageDerive, HugeFiguresSaturateInsteadOfWrapping) {
  // On day 1 the money falls from the largest value to 0 twice, so the two spendings of kMax each
  // would sum past 64 bits. On day 2 the step from the day-1 reading adds 1 by the counter
  // restart, and the last step adds kMax-1, so the day's download reaches exactly kMax.
  const std::vector<DayTotals> days =
      DailyTotals({P(1, kMax, 0, 0), P(1, 0, 0, kMax), P(1, kMax, 0, 0), P(1, 0, 0, kMax), P(2, kMax, 0, 1),
                   P(2, 0, 0, kMax)});
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].spent, kMax);
  EXPECT_EQ(days[0].topups, kMax);
  EXPECT_EQ(days[0].down[0], kMax);
  EXPECT_EQ(days[1].spent, kMax);
  EXPECT_EQ(days[1].down[0], kMax);
  // Averaging two days of kMax spending would overflow if summed first; the mean must still come
  // out positive.
  const auto r = ComputeRunway(days, 2, kMax);
  ASSERT_TRUE(r);
  EXPECT_GT(r->meanDailySpending, 0);
  EXPECT_GE(r->wholeDays, 0);
}

TEST(UsageDerive, FillGapsCarriesMoneyAndLeavesEmptyDays) {
  DayTotals a;
  a.day = 3;
  a.cash = 700;
  a.samples = 2;
  a.spent = 50;
  DayTotals b;
  b.day = 6;
  b.samples = 1;  // money unknown on the day
  // The period runs from day 2 to day 7 inclusive, giving six entries. Day 2 precedes any data so
  // its money is unknown, days 4, 5 and 7 are made empty with 700 carried, and day 6 keeps its one
  // sample but takes the carried 700.
  const std::vector<DayTotals> filled = FillGaps({a, b}, 2, 7);
  ASSERT_EQ(filled.size(), 6u);
  const std::optional<std::int64_t> wantCash[] = {std::nullopt, 700, 700, 700, 700, 700};
  const int wantSamples[] = {0, 2, 0, 0, 1, 0};
  for (std::size_t i = 0; i < filled.size(); ++i) {
    EXPECT_EQ(filled[i].day, static_cast<Day>(2 + i));
    EXPECT_EQ(filled[i].cash, wantCash[i]) << i;
    EXPECT_EQ(filled[i].samples, wantSamples[i]) << i;
  }
  EXPECT_EQ(filled[1].spent, 50);
  // Money from before the period carries into it; an empty history fills
  // with empty days; a reversed period is empty.
  const std::vector<DayTotals> later = FillGaps({a}, 5, 6);
  ASSERT_EQ(later.size(), 2u);
  EXPECT_EQ(later[0].cash, 700);
  EXPECT_EQ(FillGaps({}, 1, 30).size(), 30u);
  EXPECT_TRUE(FillGaps({a}, 7, 6).empty());
}

// Five samples by default, so the day counts as one with a session unless 0 is given.
DayTotals D(Day day, std::int64_t spent, int samples = 5) {
  DayTotals d;
  d.day = day;
  d.spent = spent;
  d.samples = samples;
  return d;
}

struct RunwayCase {
  const char* name;
  std::vector<DayTotals> days;
  Day today;
  std::optional<std::int64_t> money;
  bool forecast;
  double mean;
  int whole;
  int used;
};

TEST(UsageDerive, Runway) {
  // "two days": (1000+3000)/2 = 2000 a day, and 10000/2000 gives 5 whole days. "only the last 7":
  // days 2, 3, 4, 6, 7, 8 and 10 have data, so day 1's 70000 is left out and 7000/700 gives 10.
  // Days with 0 samples or after today are skipped, and money below zero gives 0 whole days.
  const RunwayCase cases[] = {
      {"two days of spending", {D(9, 1000), D(10, 3000)}, 10, 10000, true, 2000, 5, 2},
      {"one day is not enough", {D(10, 3000)}, 10, 10000, false, 0, 0, 0},
      {"no spending", {D(8, 0), D(9, 0), D(10, 0)}, 10, 10000, false, 0, 0, 0},
      {"money unknown", {D(9, 1000), D(10, 3000)}, 10, std::nullopt, false, 0, 0, 0},
      {"a day with no session does not count",
       {D(7, 1000), D(8, 0, 0), D(9, 0, 0), D(10, 3000)}, 10, 4000, true, 2000, 2, 2},
      {"only the last 7 days with data",
       {D(1, 70000), D(2, 700), D(3, 700), D(4, 700), D(6, 700), D(7, 700), D(8, 700), D(10, 700)}, 10, 7000, true,
       700, 10, 7},
      {"days after today (clock set back) are left out", {D(9, 1000), D(10, 1000), D(12, 90000)}, 10, 5000, true,
       1000, 5, 2},
      {"money run out", {D(9, 1000), D(10, 1000)}, 10, -500, true, 1000, 0, 2},
      {"top-ups do not make spending", {D(9, 0), D(10, 0)}, 10, 5000, false, 0, 0, 0},
  };
  for (const RunwayCase& c : cases) {
    const auto r = ComputeRunway(c.days, c.today, c.money);
    ASSERT_EQ(r.has_value(), c.forecast) << c.name;
    if (!r) continue;
    EXPECT_DOUBLE_EQ(r->meanDailySpending, c.mean) << c.name;
    EXPECT_EQ(r->wholeDays, c.whole) << c.name;
    // The runway ends wholeDays after today, so until follows from the two.
    EXPECT_EQ(r->until, c.today + c.whole) << c.name;
    EXPECT_EQ(r->daysUsed, c.used) << c.name;
  }
}

}  // namespace
}  // namespace zv::usage
