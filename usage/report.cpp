/*
 * Assembles what a usage view shows for one account. ChooseAccount picks the row, and MakeReport
 * reads the stored day totals over a window wider than the period, so that the money carry-over
 * and the runway see older days, then fills gaps over the period. EmptyReport gives the same shape
 * of period with no account. FormatDate renders a day number as day.month.year.
 */
#include "usage/report.h"

#include <cstdio>

namespace zv::usage {

std::optional<AccountRow> ChooseAccount(UsageDb& db, const std::string& server, const std::string& login) {
  std::vector<AccountRow> all = db.Accounts();
  for (AccountRow& a : all) {
    // An exact server and login match wins; otherwise the first row that Accounts() returns is
    // used.
    if (a.server == server && a.login == login) return std::move(a);
  }
  if (all.empty()) return std::nullopt;
  return std::move(all.front());
}

Report EmptyReport(Day today, int dayCount) {
  Report r;
  r.today = today;
  // A dayCount of zero or less is treated as 1, so from equals today; for example, 30 days up to
  // day 20000 start at 19971.
  r.from = today - (dayCount > 0 ? dayCount - 1 : 0);
  r.days = FillGaps({}, r.from, today);
  return r;
}

Report MakeReport(UsageDb& db, const std::optional<AccountRow>& account, Day today, int dayCount) {
  if (!account) return EmptyReport(today, dayCount);
  Report r;
  r.account = account;
  r.today = today;
  r.from = today - (dayCount > 0 ? dayCount - 1 : 0);
  // The runway may need days from before the period (its last 7 days with
  // data); the money carries over from before it too.
  const Day lookBack = std::min(r.from, static_cast<Day>(today - 400));
  const std::vector<DayTotals> stored = db.Days(account->id, lookBack, today);
  r.days = FillGaps(stored, r.from, today);
  // The money left comes from LastCash, separately from the day totals.
  if (const auto cash = db.LastCash(account->id)) {
    r.moneyTime = cash->first;
    r.moneyLeft = cash->second;
  }
  // The runway uses the unfilled stored days, so days with data from before `from` can count.
  r.runway = ComputeRunway(stored, today, r.moneyLeft);
  for (const DayTotals& d : r.days) r.samples += d.samples;
  return r;
}

std::string FormatDate(Day day) {
  int y = 0, m = 0, d = 0;
  DateFromDay(day, y, m, d);
  char buf[32];
  // For example, day 0 gives "01.01.1970".
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d, m, y);
  return buf;
}

}  // namespace zv::usage
