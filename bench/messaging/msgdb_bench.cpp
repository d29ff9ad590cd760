// PurgeMsgs over a full store of 10,000 message files (9,800 deleted per
// run; the store is refilled outside the timed part), and the listing alone.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_dir.h"
#include "messaging/msg_db.h"

namespace zv::messaging::bench {
namespace {

constexpr int kFiles = 10000;
const std::string kText = "Server message text of a typical length, about eighty bytes long, no line ends.";

void BM_PurgeMsgs10000(benchmark::State& state) {
  BenchDir dir;
  for (int i = 0; i < kFiles; ++i) WriteMessage(BenchName(i), kText);
  for (auto _ : state) {
    MsgDb db;
    if (db.PurgeMsgs() != 0) state.SkipWithError("PurgeMsgs failed");
    state.PauseTiming();
    // The purge kept the 200 newest; put the 9,800 oldest back.
    for (int i = 0; i < kFiles - static_cast<int>(MsgDb::kKeepMessages); ++i) WriteMessage(BenchName(i), kText);
    state.ResumeTiming();
  }
  state.counters["files"] = kFiles;
}
BENCHMARK(BM_PurgeMsgs10000)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ListMsgs10000(benchmark::State& state) {
  BenchDir dir;
  for (int i = 0; i < kFiles; ++i) WriteMessage(BenchName(i), kText);
  std::vector<std::string> names;
  for (auto _ : state) {
    MsgDb db;
    if (db.ListMsgs(names, MsgDb::kPurgeListLimit) != 0) state.SkipWithError("ListMsgs failed");
    benchmark::DoNotOptimize(names.data());
  }
  state.counters["names"] = static_cast<double>(names.size());
}
BENCHMARK(BM_ListMsgs10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zv::messaging::bench

BENCHMARK_MAIN();
