// FillHistory over 2,000 message files with "Все записи" (the 200 newest
// read and laid out), offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>

#include <cstdlib>
#include <string>

#include "bench_dir.h"
#include "messaging/history_form.h"

namespace zv::messaging::bench {
namespace {

constexpr int kFiles = 2000;

// The 2,000 files are written once, before the loop, so each iteration reads the same store. Every
// third message (i = 0, 3, 6, …) gets a second line, which makes 667 two-line messages.
void BM_FillHistory2000All(benchmark::State& state) {
  BenchDir dir;
  for (int i = 0; i < kFiles; ++i) {
    // Mixed one- and two-line messages in Windows-1251.
    std::string text = "\xd1\xee\xee\xe1\xf9\xe5\xed\xe8\xe5 " + std::to_string(i);
    if (i % 3 == 0) text += "\r\nsecond line of the message";
    WriteMessage(BenchName(i), text);
  }
  THistoryForm form;
  // The combo box is found by its object name, so renaming it in the form means changing this
  // line.
  form.findChild<QComboBox*>(QStringLiteral("MaxMsgComboBox"))->setCurrentIndex(3);  // "Все записи"
  for (auto _ : state) {
    form.FillHistory();
    benchmark::DoNotOptimize(form.MsgList().data());
  }
  // The counters come from the last run: rows laid out and file names listed.
  state.counters["rows"] = static_cast<double>(form.MsgList().size());
  state.counters["names"] = static_cast<double>(form.MsgFileList().size());
}
BENCHMARK(BM_FillHistory2000All)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zv::messaging::bench

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
