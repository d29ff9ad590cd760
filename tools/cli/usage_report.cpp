/*
 * Formats a usage::Report either as a fixed-width text table or as a JSON object. The table has
 * columns only for directions that carried traffic in the period, while the JSON gives the full up
 * and down arrays for every day. Both forms convert the Windows-1251 login to UTF-8 and write days
 * as ISO dates through IsoDate.
 */
#include "tools/cli/usage_report.h"

#include <cstdio>

#include "platform/cp1251.h"
#include "tools/cli/events.h"
#include "tools/common/json.h"

namespace zv::tools::cli {
namespace {

// Turns the report's day number into year, month and day through usage::DateFromDay, then
// zero-pads them to YYYY-MM-DD.
std::string IsoDate(usage::Day day) {
  int y = 0, m = 0, d = 0;
  usage::DateFromDay(day, y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

// Directions with any traffic in the period, in index order.
std::vector<std::size_t> UsedDirections(const usage::Report& r) {
  // A direction is added once, at its first day with traffic, and the break skips its remaining
  // days; for example, traffic only in direction 1 yields {1}.
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < usage::kDirections; ++i) {
    for (const usage::DayTotals& d : r.days) {
      if (d.up[i] != 0 || d.down[i] != 0) {
        out.push_back(i);
        break;
      }
    }
  }
  return out;
}

}  // namespace

std::string UsageTable(const usage::Report& r) {
  std::string out;
  // Without an account the report is the single notice line, with no table.
  if (!r.account) return "no usage recorded yet\n";
  out += "account " + r.account->server + " " + platform::Cp1251ToUtf8(r.account->login) + "\n";
  const std::vector<std::size_t> dirs = UsedDirections(r);
  char buf[128];
  out += "day       ";
  for (std::size_t i : dirs) {
    // The header is 28 characters wide, matching the data cell below: a space, two 13-wide numbers
    // and a slash (1 + 13 + 1 + 13).
    std::snprintf(buf, sizeof buf, " %27s", (std::string("#") + std::to_string(i) + " up/down").c_str());
    out += buf;
  }
  out += "        spent      top-ups\n";
  for (const usage::DayTotals& d : r.days) {
    out += IsoDate(d.day);
    for (std::size_t i : dirs) {
      std::snprintf(buf, sizeof buf, " %13lld/%13lld", static_cast<long long>(d.up[i]), static_cast<long long>(d.down[i]));
      out += buf;
    }
    std::snprintf(buf, sizeof buf, " %12s %12s", FormatAmount(d.spent).c_str(), FormatAmount(d.topups).c_str());
    out += buf;
    // A day with zero samples still gets a row, marked "(no data)", which sets it apart from a day
    // that was sampled and showed no traffic.
    if (d.samples == 0) out += "  (no data)";
    out += "\n";
  }
  if (r.moneyLeft) out += "money left: " + FormatAmount(*r.moneyLeft) + "\n";
  // Without a forecast the text still says so, while the JSON writes runway as null.
  if (r.runway) {
    out += std::string("runway: about ") + std::to_string(r.runway->wholeDays) + " days (until " +
           usage::FormatDate(r.runway->until) + ")\n";
  } else {
    out += "runway: not enough data for a forecast\n";
  }
  return out;
}

std::string UsageJson(const usage::Report& r) {
  JsonWriter w;
  w.BeginObject();
  w.Key("account");
  if (r.account) {
    w.BeginObject().Member("server", r.account->server).Member("login", platform::Cp1251ToUtf8(r.account->login)).EndObject();
  } else {
    w.Null();
  }
  w.Member("from", IsoDate(r.from)).Member("to", IsoDate(r.today));
  w.Key("days").BeginArray();
  for (const usage::DayTotals& d : r.days) {
    w.BeginObject().Member("day", IsoDate(d.day));
    w.Key("up").BeginArray();
    for (auto v : d.up) w.Int(v);
    w.EndArray().Key("down").BeginArray();
    for (auto v : d.down) w.Int(v);
    w.EndArray();
    w.Member("spent", d.spent).Member("topups", d.topups);
    w.Key("cash");
    if (d.cash) w.Int(*d.cash);
    else w.Null();
    w.Member("samples", std::int64_t{d.samples});
    w.EndObject();
  }
  w.EndArray();
  w.Key("money");
  if (r.moneyLeft) w.Int(*r.moneyLeft);
  else w.Null();
  w.Key("runway");
  if (r.runway) {
    w.BeginObject()
        .Member("days", std::int64_t{r.runway->wholeDays})
        .Member("until", IsoDate(r.runway->until))
        .Member("mean_daily_spending", static_cast<std::int64_t>(r.runway->meanDailySpending + 0.5))
        .Member("days_of_data", std::int64_t{r.runway->daysUsed})
        .EndObject();
  } else {
    w.Null();
  }
  w.Member("samples", r.samples);
  w.EndObject();
  // Unlike StatusJson, no trailing newline is appended here.
  return w.str();
}

}  // namespace zv::tools::cli
