// zelvaro-cli --usage: the last 30 days of the usage record as a table or
// as one JSON document.
#pragma once

#include <string>

#include "usage/report.h"

namespace zv::tools::cli {

inline constexpr int kUsageReportDays = 30;

// One line per day (traffic per direction up/down in bytes, money spent,
// top-ups), then the runway.
std::string UsageTable(const usage::Report& report);
// {"account":{...}|null,"from":"YYYY-MM-DD","to":...,"days":[...],
//  "money":..., "runway":{...}|null,"samples":N}
std::string UsageJson(const usage::Report& report);

}  // namespace zv::tools::cli
