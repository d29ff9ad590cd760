// zelvaro-cli --usage: the table and the JSON document of a report, and
// runway_days in the stat events.
#include <gtest/gtest.h>

#include "tools/cli/events.h"
#include "tools/cli/usage_report.h"

namespace zv::tools::cli {
namespace {

// Builds a three-day report ending today, with days[0] the oldest. days[0] has traffic on
// directions #0 and #2 only, some spending and a cash reading. days[1] has no samples. days[2] has
// a top-up and the last cash reading. withRunway decides whether a forecast is attached, so both
// runway branches can be checked.
usage::Report Sample(bool withRunway) {
  const usage::Day today = usage::DayFromDate(2026, 12, 13);
  usage::Report r = usage::EmptyReport(today, 3);
  r.account = usage::AccountRow{1, "198.18.0.2:5555", "\xe0\xe1\xe2", 0};  // "абв" in Windows-1251
  r.days[0].up[0] = 100;
  r.days[0].down[0] = 2000;
  r.days[0].down[2] = 5;
  // Money counts thousandths: the table prints 1500 as "1.500" and the JSON keeps it as 1500.
  r.days[0].spent = 1500;
  r.days[0].cash = 10000;
  r.days[0].samples = 4;
  // days[1]: no session
  r.days[2].down[0] = 7;
  r.days[2].topups = 20000;
  r.days[2].cash = 30000;
  r.days[2].samples = 2;
  r.moneyLeft = 30000;
  r.samples = 6;
  if (withRunway) {
    usage::Runway w;
    w.wholeDays = 5;
    // Five days after today; the table prints this day as day.month.year and the JSON as
    // year-month-day.
    w.until = today + 5;
    // The JSON writes this mean as the whole number 750.
    w.meanDailySpending = 750.4;
    w.daysUsed = 2;
    r.runway = w;
  }
  return r;
}

TEST(CliUsage, Table) {
  // A report with no samples gives this single line instead of a table.
  EXPECT_EQ(UsageTable(usage::EmptyReport(usage::DayFromDate(2026, 12, 13), 30)), "no usage recorded yet\n");

  const std::string t = UsageTable(Sample(true));
  // The login is stored as Windows-1251 bytes and the table shows it converted to UTF-8.
  EXPECT_NE(t.find("account 198.18.0.2:5555 абв\n"), std::string::npos) << t;
  // Only directions with traffic get a column: #0 and #2, not #1.
  EXPECT_NE(t.find("#0 up/down"), std::string::npos) << t;
  EXPECT_NE(t.find("#2 up/down"), std::string::npos) << t;
  EXPECT_EQ(t.find("#1 up/down"), std::string::npos) << t;
  const std::size_t d11 = t.find("2026-12-11"), d12 = t.find("2026-12-12"), d13 = t.find("2026-12-13");
  ASSERT_TRUE(d11 != std::string::npos && d12 != std::string::npos && d13 != std::string::npos) << t;
  EXPECT_LT(d11, d12);
  EXPECT_LT(d12, d13);
  // Each day's row is cut out up to its newline, so each figure is checked on its own row.
  const std::string day11 = t.substr(d11, t.find('\n', d11) - d11);
  EXPECT_NE(day11.find("1.500"), std::string::npos) << day11;
  EXPECT_NE(day11.find("100/"), std::string::npos) << day11;
  const std::string day12 = t.substr(d12, t.find('\n', d12) - d12);
  EXPECT_NE(day12.find("(no data)"), std::string::npos) << day12;
  const std::string day13 = t.substr(d13, t.find('\n', d13) - d13);
  EXPECT_NE(day13.find("20.000"), std::string::npos) << day13;
  EXPECT_NE(t.find("money left: 30.000\n"), std::string::npos) << t;
  EXPECT_NE(t.find("runway: about 5 days (until 18.12.2026)\n"), std::string::npos) << t;

  EXPECT_NE(UsageTable(Sample(false)).find("runway: not enough data for a forecast\n"), std::string::npos);
}

TEST(CliUsage, Json) {
  const std::string j = UsageJson(Sample(true));
  // rfind at position 0 checks that the document starts with this text. Here the up and down
  // arrays hold ten entries whatever directions had traffic, unlike the table's columns.
  EXPECT_EQ(j.rfind("{\"account\":{\"server\":\"198.18.0.2:5555\",\"login\":\"абв\"},\"from\":\"2026-12-11\","
                    "\"to\":\"2026-12-13\",\"days\":[{\"day\":\"2026-12-11\",\"up\":[100,0,0,0,0,0,0,0,0,0],"
                    "\"down\":[2000,0,5,0,0,0,0,0,0,0],\"spent\":1500,\"topups\":0,\"cash\":10000,\"samples\":4},",
                    0),
            0u)
      << j;
  // A day without samples has zero spent and zero top-ups, but its cash is null because no reading
  // was taken.
  EXPECT_NE(j.find("{\"day\":\"2026-12-12\",\"up\":[0,0,0,0,0,0,0,0,0,0],\"down\":[0,0,0,0,0,0,0,0,0,0],"
                   "\"spent\":0,\"topups\":0,\"cash\":null,\"samples\":0}"),
            std::string::npos)
      << j;
  EXPECT_NE(j.find("\"money\":30000,\"runway\":{\"days\":5,\"until\":\"2026-12-18\",\"mean_daily_spending\":750,"
                   "\"days_of_data\":2},\"samples\":6}"),
            std::string::npos)
      << j;
  EXPECT_NE(UsageJson(Sample(false)).find("\"runway\":null"), std::string::npos);
  const std::string none = UsageJson(usage::EmptyReport(usage::DayFromDate(2026, 12, 13), 30));
  // Thirty days ending today start 29 days earlier; with no account row the account is null.
  EXPECT_EQ(none.rfind("{\"account\":null,\"from\":\"2026-11-14\",\"to\":\"2026-12-13\",", 0), 0u) << none;
  EXPECT_NE(none.find("\"money\":null,\"runway\":null,\"samples\":0}"), std::string::npos) << none;
}

TEST(CliUsage, RunwayDaysInStatEvents) {
  protocol::StatRecord st{};
  st.cash = 1234;
  // In JSON mode (true), a runway passed to Stat is appended as the last member and is left out
  // when none is passed; the line for people never shows it.
  EXPECT_NE(EventPrinter(true).Stat(st, 12).find(",\"runway_days\":12}"), std::string::npos);
  EXPECT_EQ(EventPrinter(true).Stat(st).find("runway_days"), std::string::npos);
  EXPECT_EQ(EventPrinter(false).Stat(st, 12).find("12"), std::string::npos);  // people's line unchanged
}

}  // namespace
}  // namespace zv::tools::cli
