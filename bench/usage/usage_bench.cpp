// The usage record's costs: one sample written (WAL, synchronous=NORMAL),
// one keep-alive handed to the recorder while its thread writes, and the
// size of the file after a simulated year of 8 hours a day connected.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench_tmp.h"
#include "usage/recorder.h"
#include "usage/usage_db.h"

namespace zv::usage::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t kStart = 1'767'225'600;  // 1.1.2026 UTC

Reading Sample(std::int64_t t, std::int64_t i) {
  Reading r;
  r.time = t;
  r.cash = 500000 - i;
  r.prepaid = "512";
  for (std::size_t d = 0; d < 3; ++d) {
    r.sessionUp[d] = i * 1500 * static_cast<std::int64_t>(d + 1);
    r.sessionDown[d] = i * 25000 * static_cast<std::int64_t>(d + 1);
    r.monthUp[d] = 10'000'000 + r.sessionUp[d];
    r.monthDown[d] = 700'000'000 + r.sessionDown[d];
  }
  return r;
}

void Percentiles(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[us.size() * 99 / 100];
  state.counters["max_us"] = us.back();
}

// One sample with its day summary and running point, one transaction.
void BM_RecordSample(benchmark::State& state) {
  TmpDir dir;
  std::string notice, error;
  auto db = UsageDb::Open(dir / "usage.sqlite", UsageDb::Mode::ReadWrite, notice, error);
  if (!db) {
    state.SkipWithError(error.c_str());
    return;
  }
  const auto session = db->BeginSession("198.18.0.2:5555", "alice", kStart);
  std::int64_t i = 0;
  std::vector<double> us;
  us.reserve(1 << 16);
  for (auto _ : state) {
    const Reading r = Sample(kStart + i * 60, i);
    const auto t0 = Clock::now();
    const bool ok = db->AddSample(*session, r);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    benchmark::DoNotOptimize(ok);
    ++i;
  }
  Percentiles(state, us);
}
BENCHMARK(BM_RecordSample)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// What the GUI thread's pump (or zelvaro-cli's loop) pays per keep-alive:
// the hand-over to the recorder, while the recorder's thread writes.
void BM_KeepAliveHandOver(benchmark::State& state) {
  TmpDir dir;
  Recorder recorder(dir / "usage.sqlite");
  protocol::StatRecord st{};
  st.cash = 500000;
  std::int64_t i = 0;
  std::vector<double> us;
  us.reserve(1 << 16);
  // Calls over 1 ms: those during which this thread gave the processor up
  // (it waited for something: a lock, memory) and those during which the
  // scheduler took it away (preempted on a busy machine).
  int over = 0, overWaited = 0, overPreempted = 0;
  for (auto _ : state) {
    st.cash -= 1;
    st.monthDown[0] += 250000;
    rusage before{}, after{};
    ::getrusage(RUSAGE_THREAD, &before);
    const auto t0 = Clock::now();
    // 10 s apart: every sixth is written.
    recorder.KeepAlive("198.18.0.2:5555", "alice", st, kStart + i * 10);
    const double took = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    ::getrusage(RUSAGE_THREAD, &after);
    us.push_back(took);
    if (took > 1000) {
      ++over;
      if (after.ru_nvcsw != before.ru_nvcsw) ++overWaited;
      else if (after.ru_nivcsw != before.ru_nivcsw) ++overPreempted;
    }
    ++i;
  }
  Percentiles(state, us);
  state.counters["over_1ms"] = over;
  state.counters["over_1ms_waited"] = overWaited;
  state.counters["over_1ms_preempted"] = overPreempted;
  recorder.Flush();
}
BENCHMARK(BM_KeepAliveHandOver)->Unit(benchmark::kMicrosecond)->Iterations(20000);

// The same timing around a copy of the statistics record only: the spikes
// that the scheduler of a busy machine adds to any measurement, for
// comparison with the maximum above.
void BM_TimingBaseline(benchmark::State& state) {
  protocol::StatRecord st{};
  std::vector<double> us;
  us.reserve(1 << 16);
  for (auto _ : state) {
    st.cash -= 1;
    const auto t0 = Clock::now();
    protocol::StatRecord copy = st;
    benchmark::DoNotOptimize(copy);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  Percentiles(state, us);
}
BENCHMARK(BM_TimingBaseline)->Unit(benchmark::kMicrosecond)->Iterations(20000);

// A year, 8 hours a day, keep-alives every 10 s through the sample gate,
// money falling with a monthly top-up, old samples pruned daily.
void BM_SimulatedYear(benchmark::State& state) {
  for (auto _ : state) {
    TmpDir dir;
    const std::string path = dir / "usage.sqlite";
    std::int64_t samples = 0;
    {
      std::string notice, error;
      auto db = UsageDb::Open(path, UsageDb::Mode::ReadWrite, notice, error);
      if (!db) {
        state.SkipWithError(error.c_str());
        return;
      }
      std::int64_t cash = 300000;
      Counters up{}, down{};
      for (int day = 0; day < 365; ++day) {
        const std::int64_t start = kStart + day * 86400 + 9 * 3600;
        if (day % 30 == 0) {
          up = {};
          down = {};
          cash += 250000;
        }
        db->PruneSamples(start);
        const auto session = db->BeginSession("198.18.0.2:5555", "alice", start);
        SampleGate gate;
        Reading last;
        for (std::int64_t s = 0; s <= 8 * 3600; s += 10) {
          Reading r;
          r.time = start + s;
          cash -= 1 + (s % 70 == 0 ? 5 : 0);
          r.cash = cash;
          r.prepaid = "0";
          for (std::size_t d = 0; d < 3; ++d) {
            up[d] += 1500 * static_cast<std::int64_t>(d + 1) * 10;
            down[d] += 25000 * static_cast<std::int64_t>(d + 1) * 10;
          }
          r.monthUp = up;
          r.monthDown = down;
          for (std::size_t d = 0; d < 3; ++d) {
            r.sessionUp[d] = s * 1500;
            r.sessionDown[d] = s * 25000;
          }
          if (gate.Take(r)) {
            db->AddSample(*session, r);
            ++samples;
          }
          last = r;
        }
        db->AddSample(*session, last);
        db->EndSession(*session, last.time, SessionEnd::Closed);
      }
    }
    struct stat st {};
    double bytes = 0;
    for (const char* suffix : {"", "-wal", "-shm"}) {
      if (::stat((path + suffix).c_str(), &st) == 0) bytes += static_cast<double>(st.st_size);
    }
    state.counters["size_mb"] = bytes / 1048576.0;
    state.counters["samples_written"] = static_cast<double>(samples);
  }
}
BENCHMARK(BM_SimulatedYear)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace zv::usage::bench

BENCHMARK_MAIN();
