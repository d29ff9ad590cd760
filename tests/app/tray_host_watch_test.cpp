// The taskbar watch of a StatusNotifier tray, on a private session bus
// (dbus-daemon) with stand-in trays: each one owns the watcher's name on a
// connection of its own and exports the watcher's host property and signal.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/prctl.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/ui/tray_host_watch.h"

namespace zv::app {

// The watcher part of a tray, as a bar such as waybar exports it.
class StandInWatcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ IsStatusNotifierHostRegistered)

 public:
  bool IsStatusNotifierHostRegistered() const { return hosts_ > 0; }
  void RegisterHost() {
    ++hosts_;
    emit StatusNotifierHostRegistered();
  }

 signals:
  void StatusNotifierHostRegistered();

 private:
  int hosts_ = 0;
};

namespace {

// One tray: a bus connection of its own that owns the watcher's name. Its
// watcher answers on a thread of its own, as another program would: the
// watch asks it while the test's thread waits.
class StandInTray {
 public:
  StandInTray(const QString& address, bool withHost)
      : name_(QStringLiteral("tray-%1").arg(++count_)), bus_(QDBusConnection::connectToBus(address, name_)) {
    if (withHost) watcher_->RegisterHost();
    bus_.registerObject(QStringLiteral("/StatusNotifierWatcher"), watcher_,
                        QDBusConnection::ExportAllProperties | QDBusConnection::ExportAllSignals);
    watcher_->moveToThread(&thread_);
    thread_.start();
    owns_ = bus_.registerService(QLatin1String(kStatusNotifierWatcher));
  }
  ~StandInTray() {
    bus_.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    QDBusConnection::disconnectFromBus(name_);
    // The watcher goes in its own thread.
    QMetaObject::invokeMethod(watcher_, [w = watcher_] { delete w; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  StandInTray(const StandInTray&) = delete;
  StandInTray& operator=(const StandInTray&) = delete;

  bool OwnsName() const { return owns_; }
  QString UniqueName() const { return bus_.baseService(); }
  void RegisterHost() {
    QMetaObject::invokeMethod(watcher_, [this] { watcher_->RegisterHost(); }, Qt::BlockingQueuedConnection);
  }

 private:
  static inline int count_ = 0;
  QString name_;
  QDBusConnection bus_;
  StandInWatcher* watcher_ = new StandInWatcher;  // deleted in its thread
  QThread thread_;
  bool owns_ = false;
};

class TrayHostWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) GTEST_SKIP() << "dbus-daemon is missing";
    ASSERT_TRUE(dir_.isValid());
    daemon_.setProgram(daemon);
    daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                          QStringLiteral("--print-address"),
                          QStringLiteral("--address=unix:dir=") + dir_.path()});
    // The bus ends with the test, also when the test itself dies.
    daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    daemon_.start();
    ASSERT_TRUE(daemon_.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([this] { return daemon_.canReadLine(); }, 5000)) << "the bus gave no address";
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address_, QStringLiteral("watch")));
    ASSERT_TRUE(bus_->isConnected()) << address_.toStdString();
  }

  void TearDown() override {
    watch_.reset();
    if (bus_) QDBusConnection::disconnectFromBus(QStringLiteral("watch"));
    if (daemon_.state() != QProcess::NotRunning) {
      daemon_.kill();
      daemon_.waitForFinished(5000);
    }
  }

  std::unique_ptr<StandInTray> Tray(bool withHost) {
    auto tray = std::make_unique<StandInTray>(address_, withHost);
    EXPECT_TRUE(tray->OwnsName());
    return tray;
  }
  StatusNotifierHostWatch& Watch() {
    if (!watch_) watch_ = std::make_unique<StatusNotifierHostWatch>(*bus_);
    return *watch_;
  }
  // Lets the watch take in what the bus has sent until `done` holds.
  bool Until(const std::function<bool()>& done) { return QTest::qWaitFor(done, 5000); }

  QTemporaryDir dir_;
  QProcess daemon_;
  QString address_;
  std::unique_ptr<QDBusConnection> bus_;
  std::unique_ptr<StatusNotifierHostWatch> watch_;
};

TEST_F(TrayHostWatchTest, NoTrayIsNoHost) {
  EXPECT_EQ(Watch().Current(), 0u);
  EXPECT_TRUE(Watch().Owner().isEmpty());
  EXPECT_FALSE(StatusNotifierHostRegistered(*bus_));
}

TEST_F(TrayHostWatchTest, TrayRunningAtStartIsSeenAtTheFirstLook) {
  auto tray = Tray(true);
  // No event processing: the first look is made while the caller waits.
  EXPECT_NE(Watch().Current(), 0u);
  EXPECT_EQ(Watch().Owner(), tray->UniqueName());
  EXPECT_TRUE(StatusNotifierHostRegistered(*bus_));
}

TEST_F(TrayHostWatchTest, WatcherWithoutHostCountsOnceItsHostRegisters) {
  auto tray = Tray(false);
  EXPECT_EQ(Watch().Current(), 0u);
  EXPECT_FALSE(StatusNotifierHostRegistered(*bus_));
  tray->RegisterHost();
  ASSERT_TRUE(Until([&] { return Watch().Current() != 0; }));
  const std::uint32_t first = Watch().Current();
  // A further host of the same watcher is no new tray.
  tray->RegisterHost();
  QTest::qWait(200);
  EXPECT_EQ(Watch().Current(), first);
}

TEST_F(TrayHostWatchTest, TrayAppearingLaterWithItsHost) {
  EXPECT_EQ(Watch().Current(), 0u);
  auto tray = Tray(true);
  ASSERT_TRUE(Until([&] { return Watch().Current() != 0; }));
  EXPECT_EQ(Watch().Owner(), tray->UniqueName());
}

TEST_F(TrayHostWatchTest, RestartedTrayIsANewHost) {
  auto tray = Tray(true);
  const std::uint32_t first = Watch().Current();
  ASSERT_NE(first, 0u);

  tray.reset();  // the bar ends
  ASSERT_TRUE(Until([&] { return Watch().Current() == 0; }));
  EXPECT_TRUE(Watch().Owner().isEmpty());

  tray = Tray(true);  // and starts again
  ASSERT_TRUE(Until([&] { return Watch().Current() != 0; }));
  EXPECT_NE(Watch().Current(), first);
  EXPECT_EQ(Watch().Owner(), tray->UniqueName());
}

TEST_F(TrayHostWatchTest, TrayGoneAndBackBetweenTwoLooksStillReadsChanged) {
  auto tray = Tray(true);
  const std::uint32_t first = Watch().Current();
  ASSERT_NE(first, 0u);
  // No look in between: the bus's signals pile up and are taken in at once.
  tray.reset();
  tray = Tray(true);
  const QString second = tray->UniqueName();
  ASSERT_TRUE(Until([&] { return Watch().Owner() == second && Watch().Current() != 0; }));
  EXPECT_NE(Watch().Current(), first);
}

TEST_F(TrayHostWatchTest, NewWatcherWithoutHostIsNoTrayYet) {
  auto tray = Tray(true);
  ASSERT_NE(Watch().Current(), 0u);
  tray.reset();
  tray = Tray(false);  // the name is owned again, but nothing shows icons yet
  const QString owner = tray->UniqueName();
  ASSERT_TRUE(Until([&] { return Watch().Owner() == owner; }));
  QTest::qWait(200);  // the watch's question to the new watcher is answered
  EXPECT_EQ(Watch().Current(), 0u);
  tray->RegisterHost();
  EXPECT_TRUE(Until([&] { return Watch().Current() != 0; }));
}

TEST(TrayProtocol, FollowsQtsChoice) {
  struct Case {
    const char* platform;
    bool hostRegistered;
    bool statusNotifier;
  } const cases[] = {
      {"wayland", false, true}, {"wayland", true, true}, {"xcb", false, false},
      {"xcb", true, true},      {"offscreen", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IconSpeaksStatusNotifier(QString::fromLatin1(c.platform), c.hostRegistered), c.statusNotifier)
        << c.platform << " host " << c.hostRegistered;
  }
}

}  // namespace
}  // namespace zv::app

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}

#include "tray_host_watch_test.moc"
