// What the usage window and zelvaro-cli --usage show: one account's days
// over a period, the money left and the runway.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "usage/derive.h"
#include "usage/usage_db.h"

namespace zv::usage {

struct Report {
  std::optional<AccountRow> account;
  Day from = 0, today = 0;
  std::vector<DayTotals> days;             // every day from `from` to `today`, gaps filled
  std::optional<std::int64_t> moneyLeft;   // last known money
  std::int64_t moneyTime = 0;              // when it was seen
  std::optional<Runway> runway;
  std::int64_t samples = 0;                // samples taken in the period
};

// The account to show: the one with `server` and `login` when the record
// knows it, else the one used last; none when the record is empty.
std::optional<AccountRow> ChooseAccount(UsageDb& db, const std::string& server, const std::string& login);

// The report of `account` for the `dayCount` days up to `today`.
Report MakeReport(UsageDb& db, const std::optional<AccountRow>& account, Day today, int dayCount);

// The report of no account: the days of the period, all empty.
Report EmptyReport(Day today, int dayCount);

// "DD.MM.YYYY" of a day.
std::string FormatDate(Day day);

}  // namespace zv::usage
