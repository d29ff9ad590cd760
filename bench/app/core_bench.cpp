// The pump's statistics step without widgets: ten named directions, "up/down"
// mode (40 numbers formatted per tick), the hint lines and the tray hint.
#include <benchmark/benchmark.h>

#include "app/core/stat_display.h"
#include "app/core/window_logic.h"

namespace {

using namespace zv::app;

// Ten named directions and updown 2, the mode the header comment describes as up/down. The hint is
// set to show both traffic and cash.
zv::settings::ClientSettings TenDirections() {
  zv::settings::ClientSettings s;
  for (int i = 0; i < 10; ++i) s.DirName[static_cast<std::size_t>(i)] = "Dir " + std::to_string(i);
  s.updown = 2;
  s.StatType = 0;
  s.outHintTraffic = 1;
  s.outHintCash = 1;
  s.outHintTrafficDir = 4;
  s.Currency = "UAH";
  return s;
}

// The grid and record are built once, outside the timed loop. `changing` decides whether each pass
// formats new values or repeats the same texts.
void Run(benchmark::State& state, bool changing) {
  const auto s = TenDirections();
  StatGridModel grid;
  FillGridHeadings(grid);
  FillDirRows(grid, s.DirName);
  zv::protocol::StatRecord st;
  for (std::size_t i = 0; i < 10; ++i) {
    st.sessionUp[i] = 123456789 + static_cast<std::int64_t>(i);
    st.sessionDown[i] = 2123456789;
    st.monthUp[i] = 5123456789;
    st.monthDown[i] = 91234567890;
  }
  st.cash = 123456;
  bool cashUnknown = true;
  HintGate gate;
  for (auto _ : state) {
    if (changing) {
      for (std::size_t i = 0; i < 10; ++i) st.sessionDown[i] += 700000;  // every value text changes
    }
    const StatTexts t = StatisticsStep(grid, st, s, true, cashUnknown, ".");
    gate.Offer(ComposeHint(s.outHintTraffic, s.outHintCash, t.hintTrafficLine, t.hintMoneyLine));
    // The changes are taken every pass, and DoNotOptimize keeps them from being optimised away.
    auto changes = grid.TakeChanges();
    benchmark::DoNotOptimize(changes);
  }
}

void BM_StatisticsStepUpDownTenDirs_Steady(benchmark::State& state) { Run(state, false); }
void BM_StatisticsStepUpDownTenDirs_Changing(benchmark::State& state) { Run(state, true); }
BENCHMARK(BM_StatisticsStepUpDownTenDirs_Steady);
BENCHMARK(BM_StatisticsStepUpDownTenDirs_Changing);

void BM_FormatTraffic(benchmark::State& state) {
  // The value rises by one each pass, so every call formats a different number.
  std::int64_t v = 3221225472;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatTraffic(v++, 0));
  }
}
BENCHMARK(BM_FormatTraffic);

}  // namespace

BENCHMARK_MAIN();
