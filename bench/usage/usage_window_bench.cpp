// The window "Расход" opened over a year of recorded days, offscreen: read
// the record, build both charts for 365 days and paint them once.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>

#include <cstdlib>
#include <ctime>

#include "app/ui/usage_form.h"
#include "bench_tmp.h"
#include "usage/usage_db.h"

namespace zv::usage::bench {
namespace {

void BM_OpenWindowYear(benchmark::State& state) {
  TmpDir dir;
  const std::string path = dir / "usage.sqlite";
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  {
    std::string notice, error;
    auto db = UsageDb::Open(path, UsageDb::Mode::ReadWrite, notice, error);
    if (!db) {
      state.SkipWithError(error.c_str());
      return;
    }
    // A session every day of the year; the days are what the window reads.
    std::int64_t cash = 900000;
    Counters down{};
    for (int day = -364; day <= 0; ++day) {
      const std::int64_t start = now + day * 86400 - 4 * 3600;
      const auto s = db->BeginSession("198.18.0.2:5555", "alice", start);
      for (int k = 0; k < 3; ++k) {
        Reading r;
        r.time = start + k * 600;
        cash -= 700;
        r.cash = cash;
        for (std::size_t d = 0; d < 3; ++d) down[d] += 40'000'000;
        r.monthDown = down;
        db->AddSample(*s, r);
      }
      db->EndSession(*s, start + 1300, SessionEnd::Closed);
    }
  }
  app::UsageView view;
  view.dbPath = path;
  view.server = "198.18.0.2:5555";
  view.login = "alice";
  view.dirNames[0] = "City";
  view.dirNames[1] = "Internet";
  view.dirNames[2] = "World";
  for (auto _ : state) {
    app::TUsageForm form(view);
    form.PeriodComboBox()->setCurrentIndex(2);  // 365 days
    form.show();
    form.grab();  // one full paint of both charts
    QApplication::processEvents();
    benchmark::DoNotOptimize(form.TrafficSeries());
  }
}
BENCHMARK(BM_OpenWindowYear)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace zv::usage::bench

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
