// The main window's timings offscreen: one pump tick (Timer1Timer) with ten
// named directions in "up/down" mode, and construction to the window shown.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QWindow>

#include "app/ui/main_form.h"
#include "resources/ui/design_font.h"
#include "tests/app/fake_server.h"

namespace {

using namespace zv::app;

// Each override is empty, so whatever the form routes through the seam does nothing during a run,
// including message boxes, popups, the settings dialog and program end.
class NullSeam : public UiSeam {
 public:
  void ErrorBox(QWidget*, const QString&) override {}
  void SimpleMessageBox(QWidget*, const QString&) override {}
  void MessagePopup(QWidget*, const std::string&, int, std::int32_t) override {}
  void UpdateNotice(QWidget*, const std::string&) override {}
  void History(QWidget*) override {}
  void Usage(QWidget*, const UsageView&) override {}
  void Settings(QWidget*, zv::settings::ClientSettings&, zv::settings::OptionsHost&) override {}
  void OpenUrl(const QString&) override {}
  void EndProgram(int) override {}
};

// Deps hands makeClient a lambda that captures this, so an Env must outlive every form built from
// its Deps.
struct Env {
  NullSeam seam;
  test::FakeServer server{"secret"};
  std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>();

  MainFormDeps Deps() {
    MainFormDeps d;
    d.loadSettings = [](zv::settings::ClientSettings& s, zv::settings::SettingsWindow& w) {
      s.ServerIP = "127.0.0.1";
      s.ServerPort = 5555;
      // Every one of the ten slots gets a distinct, non-empty name, from "Dir 0" to "Dir 9".
      for (int i = 0; i < 10; ++i) s.DirName[static_cast<std::size_t>(i)] = "Dir " + std::to_string(i);
      s.updown = 2;
      s.outHintTraffic = 1;
      s.outHintCash = 1;
      s.outHintTrafficDir = 2;
      s.Currency = "UAH";
      w.SetLoginText("user");
      w.SetPasswordText("secret");
      w.SetStatColumnWidths(140);
    };
    d.saveSettings = [](const zv::settings::ClientSettings&, const zv::settings::SettingsWindow&) {};
    // With startWorker false, the client does not work on its own; the benchmarks drive each turn
    // with RunTurn, over the fake clock and the fake server's sockets.
    d.makeClient = [this](std::uint32_t addr, std::uint16_t port) {
      zv::protocol::AuthClient::Options o;
      o.clock = clock;
      o.socketFactory = server.Factory();
      o.startWorker = false;
      return std::make_unique<zv::protocol::AuthClient>(addr, port, o);
    };
    d.seam = &seam;
    d.trayHost = [] { return 0u; };
    // With timers off, Timer1Timer runs only when a benchmark calls it.
    d.startTimers = false;
    return d;
  }
};

// All ten directions carry the same values, shifted by k so that each k gives a different record;
// for k = 1, sessionDown is 2123456789 + 7000 = 2123463789 and cash is 123455.
zv::protocol::StatRecord Stat(std::int64_t k) {
  zv::protocol::StatRecord st;
  for (std::size_t i = 0; i < 10; ++i) {
    st.sessionUp[i] = 123456789 + k;
    st.sessionDown[i] = 2123456789 + k * 7000;
    st.monthUp[i] = 5123456789 + k;
    st.monthDown[i] = 91234567890 + k * 9000000;
  }
  st.cash = 123456 - k;
  return st;
}

// Each pushed server reply is read on the RunTurn after it, first the ConnSynAck and then an
// AliveSyn with Stat(0); processEvents then lets the events the client posted reach the form.
void Connect(Env& env, TMainForm& form) {
  form.Connect1Click();
  form.Client()->RunTurn();
  env.server.Push(env.server.ConnSynAck({}));
  form.Client()->RunTurn();
  env.server.Push(env.server.AliveSyn(Stat(0)));
  form.Client()->RunTurn();
  QCoreApplication::processEvents();
}

void BM_PumpTick_TenDirsUpDown_Steady(benchmark::State& state) {
  Env env;
  TMainForm form(env.Deps());
  form.show();
  Connect(env, form);
  // This first tick, outside the loop, absorbs the one-time change of texts, so the timed ticks
  // see statistics that do not change.
  form.Timer1Timer();
  for (auto _ : state) form.Timer1Timer();
}
BENCHMARK(BM_PumpTick_TenDirsUpDown_Steady)->Unit(benchmark::kMicrosecond);

void BM_PumpTick_TenDirsUpDown_NewStatistics(benchmark::State& state) {
  Env env;
  TMainForm form(env.Deps());
  form.show();
  Connect(env, form);
  std::int64_t k = 1;
  for (auto _ : state) {
    // Pushing and reading the new keep-alive, delivering its events and clearing what the client
    // sent all stay untimed; only the tick is measured. k starts at 2, so no record equals
    // Stat(0).
    state.PauseTiming();
    ++k;
    env.server.Push(env.server.AliveSyn(Stat(k), static_cast<std::int32_t>(100 + k)));
    form.Client()->RunTurn();
    QCoreApplication::processEvents();
    env.server.TakeSent();
    state.ResumeTiming();
    form.Timer1Timer();  // every value cell and label gets a new text
  }
}
BENCHMARK(BM_PumpTick_TenDirsUpDown_NewStatistics)->Unit(benchmark::kMicrosecond);

void BM_ConstructionToWindowShown(benchmark::State& state) {
  Env env;
  for (auto _ : state) {
    auto form = std::make_unique<TMainForm>(env.Deps());
    form->FormCreate();
    form->show();
    // The loop waits until the window has a native handle and is exposed. The timing covers
    // construction, FormCreate, show and this event processing.
    while (form->windowHandle() == nullptr || !form->windowHandle()->isExposed()) {
      QCoreApplication::processEvents();
    }
    // Destroying the form and handling the events that follows stay outside the timing.
    state.PauseTiming();
    form.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ConstructionToWindowShown)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The caller's choice of platform is kept if one is set.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  zv::ui::ApplyDesignFont();  // as the program does at start
  QTemporaryDir dir;  // message store and ico lookups stay out of the caller's directory
  // The directory is removed when dir goes out of scope at the end of main, after Shutdown.
  QDir::setCurrent(dir.path());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
