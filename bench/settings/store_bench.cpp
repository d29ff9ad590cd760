// Loading the settings store: parsing its file for 1,000 to 100,000 values
// (names the program does not know, kept as they are), and the whole
// LoadSettings of the store branch for a store file of just under 1 MiB, the
// largest the program reads. Parsing must grow linearly with the values.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "settings/client_settings.h"

namespace zv::settings::bench {
namespace {

const std::string kKey = "HKEY_CURRENT_USER\\Software\\Halvinor\\zelvaro";

class NullWindow final : public SettingsWindow {
 public:
  void SetWindowWidth(int) override {}
  void SetWindowHeight(int) override {}
  int WindowWidth() const override { return 392; }
  int WindowHeight() const override { return 250; }
  void SetLoginText(const std::string&) override {}
  std::string LoginText() const override { return {}; }
  void SetPasswordText(const std::string&) override {}
  void SetRememberedPassword(const std::string&) override {}
  std::string RememberedPassword() const override { return {}; }
  void SetStatColumnWidths(int) override {}
};

// The store text with `count` extra values; the program's own values last,
// so each of them is looked up past all the others.
std::string StoreText(int count) {
  platform::RegValueList values;
  values.reserve(static_cast<std::size_t>(count) + 2);
  char name[32];
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "Extra%06d", i);
    values.emplace_back(name, platform::RegValue::Dword(static_cast<std::uint32_t>(i)));
  }
  values.emplace_back("ServerIP", platform::RegValue::Text("10.0.0.1"));
  values.emplace_back("login", platform::RegValue::Text("user"));
  return platform::FormatRegFile(kKey, values);
}

// How many extra values make a store file of just under 1 MiB.
int CountForOneMiB() {
  const std::size_t perValue = StoreText(1000).size() / 1000;
  return static_cast<int>((1u << 20) / perValue) - 50;
}

void BM_ParseStore(benchmark::State& state) {
  const std::string text = StoreText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto values = platform::ParseRegFile(text, kKey, "bench.reg");
    benchmark::DoNotOptimize(values.data());
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_LoadSettingsFromStore(benchmark::State& state) {
  const std::string text = StoreText(static_cast<int>(state.range(0)));
  char dirTemplate[] = "/tmp/zv-store-bench-XXXXXX";
  if (::mkdtemp(dirTemplate) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const std::string dir = dirTemplate;
  const std::string file = dir + "/zelvaro.reg";
  std::ofstream(file, std::ios::binary) << text;
  SettingsContext ctx{"", std::make_shared<platform::FileRegistryStore>(file, kKey), nullptr};
  for (auto _ : state) {
    ClientSettings s;
    NullWindow w;
    LoadSettings(s, w, ctx);
    benchmark::DoNotOptimize(s.ServerIP.data());
  }
  state.counters["bytes"] = static_cast<double>(text.size());
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_ParseStore)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSettingsFromStore)->Arg(CountForOneMiB())->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zv::settings::bench

BENCHMARK_MAIN();
