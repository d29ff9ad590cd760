// The usage database: schema and migration, damaged files, several writers,
// a writer killed mid-session, and the recorder's choice of samples.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <limits>
#include <thread>

#include "tests/platform/temp_dir.h"
#include "usage/recorder.h"
#include "usage/report.h"
#include "usage/usage_db.h"

namespace zv::usage {
namespace {

using zv::testing::TempDir;
namespace fs = std::filesystem;

std::unique_ptr<UsageDb> OpenRw(const std::string& path, std::string* noticeOut = nullptr) {
  std::string notice, error;
  auto db = UsageDb::Open(path, UsageDb::Mode::ReadWrite, notice, error);
  EXPECT_NE(db, nullptr) << error;
  if (noticeOut != nullptr) *noticeOut = notice;
  return db;
}

Reading R(std::int64_t t, std::int64_t cash, std::int64_t down0) {
  Reading r;
  r.time = t;
  r.cash = cash;
  r.monthDown[0] = down0;
  r.sessionDown[0] = down0 / 2;
  r.monthUp[2] = 7;
  r.prepaid = "100";
  return r;
}

std::vector<std::string> Aside(const TempDir& dir, const std::string& marker) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (name.find(marker) != std::string::npos && name.find("-wal") == std::string::npos &&
        name.find("-shm") == std::string::npos)
      out.push_back(e.path().string());
  }
  return out;
}

TEST(UsageCounters, EncodeDecodeRoundTrip) {
  const Counters cases[] = {
      Counters{},
      Counters{1, 2, 3},
      Counters{0, 0, 0, 0, 0, 0, 0, 0, 0, INT64_MAX},
      Counters{INT64_MIN, -1, 127, 128, 16383, 16384, 0, 5, 0, 0},
  };
  std::string all;
  for (const Counters& c : cases) EncodeCounters(c, all);
  std::size_t pos = 0;
  for (const Counters& c : cases) {
    Counters back{};
    ASSERT_TRUE(DecodeCounters(all, pos, back));
    EXPECT_EQ(back, c);
  }
  EXPECT_EQ(pos, all.size());
  // Trailing zero directions take no room; malformed bytes are refused.
  std::string small;
  EncodeCounters(Counters{5}, small);
  EXPECT_EQ(small.size(), 2u);
  Counters c{};
  std::size_t p = 0;
  EXPECT_FALSE(DecodeCounters(std::string("\x0b", 1), p, c));
  p = 0;
  EXPECT_FALSE(DecodeCounters(std::string("\x02\x80", 2), p, c));
}

TEST(UsageDb, MigratesAnEmptyFile) {
  TempDir dir;
  const std::string path = dir / "usage.sqlite";
  zv::testing::WriteFile(path, "");
  std::string notice;
  auto db = OpenRw(path, &notice);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(notice, "");
  EXPECT_EQ(db->UserVersion(), kSchemaVersion);
  EXPECT_TRUE(Aside(dir, "corrupt").empty());
  // Opened again, the schema stays and nothing is migrated twice.
  const auto id = db->BeginSession("198.18.0.2:5555", "alice", 1000);
  ASSERT_TRUE(id);
  db.reset();
  db = OpenRw(path);
  EXPECT_EQ(db->UserVersion(), kSchemaVersion);
  EXPECT_EQ(db->Accounts().size(), 1u);
}

TEST(UsageDb, FolderIsCreatedAndReaderNeedsAFile) {
  TempDir dir;
  const std::string path = dir / "a/b/usage.sqlite";
  std::string notice, error;
  EXPECT_EQ(UsageDb::Open(path, UsageDb::Mode::ReadOnly, notice, error), nullptr);
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_NE(OpenRw(path), nullptr);
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_NE(UsageDb::Open(path, UsageDb::Mode::ReadOnly, notice, error), nullptr) << error;
}

// The record names the account and its money: a new one, and the files
// SQLite keeps beside it, are readable by their owner only, whatever the
// umask; also when the record's path is a link to a file still to be made
// (SQLite follows it and keeps its files beside the link's target).
TEST(UsageDb, ANewRecordIsTheOwnersOnly) {
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "a link to a file still to be made" : "a plain path");
    TempDir dir;
    const std::string path = dir / "usage.sqlite";
    std::string file = path;
    if (linked) {
      ASSERT_EQ(::mkdir((dir / "elsewhere").c_str(), 0700), 0);
      file = dir / "elsewhere/record.sqlite";
      ASSERT_EQ(::symlink(file.c_str(), path.c_str()), 0);
    }
    const mode_t old = ::umask(022);
    auto db = OpenRw(path);
    ::umask(old);
    ASSERT_NE(db, nullptr);
    ASSERT_TRUE(db->BeginSession("198.18.0.2:5555", "alice", 1'700'000'000));
    for (const std::string& f : {file, file + "-wal", file + "-shm"}) {
      struct stat st {};
      ASSERT_EQ(::stat(f.c_str(), &st), 0) << f;
      EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    }
  }
}

// A write that fails tells why it failed: SQLite may have ended the
// transaction itself, and the rollback that then finds none does not take
// the place of the reason.
TEST(UsageDb, AFailedWriteKeepsItsReason) {
  TempDir dir;
  const std::string path = dir / "usage.sqlite";
  OpenRw(path).reset();
  // The journal cannot be written: a FIFO stands in its place.
  ::unlink((path + "-wal").c_str());
  ASSERT_EQ(::mkfifo((path + "-wal").c_str(), 0600), 0);
  std::string notice, error;
  auto db = UsageDb::Open(path, UsageDb::Mode::ReadWrite, notice, error);
  if (db == nullptr) GTEST_SKIP() << "refused at opening: " << error;
  EXPECT_FALSE(db->BeginSession("198.18.0.2:5555", "alice", 1000).has_value());
  EXPECT_EQ(db->LastError().find("rollback"), std::string::npos) << db->LastError();
  EXPECT_NE(db->LastError().find("I/O"), std::string::npos) << db->LastError();
}

TEST(UsageDb, NewerSchemaIsLeftAlone) {
  TempDir dir;
  const std::string path = dir / "usage.sqlite";
  {
    auto db = OpenRw(path);
    ASSERT_NE(db, nullptr);
  }
  ASSERT_EQ(std::system(("sqlite3 '" + path + "' 'PRAGMA user_version=99'").c_str()), 0);
  std::string notice, error;
  EXPECT_EQ(UsageDb::Open(path, UsageDb::Mode::ReadWrite, notice, error), nullptr);
  EXPECT_NE(error.find("newer"), std::string::npos) << error;
  EXPECT_TRUE(fs::exists(path));
  EXPECT_TRUE(Aside(dir, "corrupt").empty());
}

struct Damage {
  const char* name;
  const char* marker;
  std::function<void(const std::string&)> make;
};

TEST(UsageDb, DamagedFileIsMovedAsideAndANewOneStarted) {
  const Damage cases[] = {
      {"garbage", "corrupt", [](const std::string& p) { zv::testing::WriteFile(p, std::string(8192, 'x')); }},
      {"header of a database, pages of garbage", "corrupt",
       [](const std::string& p) {
         {
           std::string notice, error;
           auto db = UsageDb::Open(p, UsageDb::Mode::ReadWrite, notice, error);
           for (int i = 0; i < 200; ++i) db->BeginSession("s" + std::to_string(i), "l", i);
         }
         std::string bytes = zv::testing::ReadFile(p);
         for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
         zv::testing::WriteFile(p, bytes);
         ::unlink((p + "-wal").c_str());
         ::unlink((p + "-shm").c_str());
       }},
      {"a directory in its place", "unopenable", [](const std::string& p) { fs::create_directories(p + "/x"); }},
      {"a FIFO in its place", "unopenable", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
  };
  for (const Damage& c : cases) {
    TempDir dir;
    const std::string path = dir / "usage.sqlite";
    c.make(path);
    std::string notice;
    auto db = OpenRw(path, &notice);
    ASSERT_NE(db, nullptr) << c.name;
    EXPECT_NE(notice.find("moved to"), std::string::npos) << c.name << ": " << notice;
    const auto aside = Aside(dir, std::string("usage.sqlite.") + c.marker + "-");
    ASSERT_EQ(aside.size(), 1u) << c.name;
    EXPECT_NE(notice.find(aside[0]), std::string::npos) << c.name;
    EXPECT_TRUE(fs::is_regular_file(path)) << c.name;
    EXPECT_EQ(db->UserVersion(), kSchemaVersion) << c.name;
    EXPECT_TRUE(db->BeginSession("a", "b", 1).has_value()) << c.name;
  }
}

TEST(UsageDb, SamplesMakeDaysAndOldSamplesGoWhileDaysStay) {
  TempDir dir;
  auto db = OpenRw(dir / "usage.sqlite");
  ASSERT_NE(db, nullptr);
  const std::int64_t t0 = 1'700'000'000;
  const auto s1 = db->BeginSession("198.18.0.2:5555", "alice", t0);
  ASSERT_TRUE(s1);
  ASSERT_TRUE(db->AddSample(*s1, R(t0, 10000, 1000)));
  ASSERT_TRUE(db->AddSample(*s1, R(t0 + 60, 9000, 5000)));
  ASSERT_TRUE(db->EndSession(*s1, t0 + 61, SessionEnd::Timeout));
  // A later session of the same account continues from its last sample;
  // another account keeps its own days.
  const auto s2 = db->BeginSession("198.18.0.2:5555", "alice", t0 + 40 * 86400);
  ASSERT_TRUE(db->AddSample(*s2, R(t0 + 40 * 86400, 12000, 200)));  // a new month, a top-up
  const auto other = db->BeginSession("198.18.9.9:5555", "bob", t0);
  ASSERT_TRUE(db->AddSample(*other, R(t0, 1, 1)));

  const auto acc = db->FindAccount("198.18.0.2:5555", "alice");
  ASSERT_TRUE(acc);
  const Day d0 = LocalDay(t0), d1 = LocalDay(t0 + 40 * 86400);
  auto days = db->Days(acc->id, d0 - 1, d1 + 1);
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ(days[0].day, LocalDay(t0 + 60));
  EXPECT_EQ(days[0].down[0], 4000);
  EXPECT_EQ(days[0].spent, 1000);
  EXPECT_EQ(days[0].samples, 2);
  EXPECT_EQ(days[1].down[0], 200);
  EXPECT_EQ(days[1].topups, 3000);
  EXPECT_EQ(days[1].cash, 12000);
  const auto samples = db->Samples(acc->id, 0);
  ASSERT_EQ(samples.size(), 3u);
  EXPECT_EQ(samples[1].reading.monthDown, R(0, 0, 5000).monthDown);
  EXPECT_EQ(samples[1].reading.sessionDown[0], 2500);
  EXPECT_EQ(samples[1].reading.monthUp[2], 7);
  EXPECT_EQ(samples[1].reading.prepaid, "100");
  const auto sessions = db->Sessions(acc->id, 0);
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].how, SessionEnd::Timeout);
  EXPECT_EQ(sessions[1].how, SessionEnd::Open);
  EXPECT_FALSE(sessions[1].end.has_value());

  EXPECT_EQ(db->PruneSamples(t0 + 40 * 86400), 3);  // alice's first two and bob's
  EXPECT_EQ(db->Samples(acc->id, 0).size(), 1u);
  EXPECT_EQ(db->Days(acc->id, d0 - 1, d1 + 1).size(), 2u);
  EXPECT_EQ(db->LastCash(acc->id)->second, 12000);
  EXPECT_EQ(db->Accounts().front().login, "alice");
}

// Writes `n` samples of one session for `server` from a child process.
pid_t WriterProcess(const std::string& path, const std::string& server, int n, std::int64_t t0, int readyFd = -1) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  int code = 0;
  {
    std::string notice, error;
    auto db = UsageDb::Open(path, UsageDb::Mode::ReadWrite, notice, error);
    if (!db) ::_exit(10);
    const auto s = db->BeginSession(server, "user", t0);
    if (!s) ::_exit(11);
    for (int i = 0; i < n; ++i) {
      if (!db->AddSample(*s, R(t0 + i * 60, 100000 - i, i * 1000))) {
        code = 12;
        break;
      }
      if (readyFd >= 0 && i == 20) {
        const char c = 'r';
        if (::write(readyFd, &c, 1) != 1) code = 13;
      }
    }
    if (readyFd >= 0) ::pause();  // killed here
  }
  ::_exit(code);
}

TEST(UsageDb, TwoProcessesWriteAtOnce) {
  TempDir dir;
  const std::string path = dir / "usage.sqlite";
  const std::int64_t t0 = 1'700'000'000;
  constexpr int kEach = 300;
  const pid_t a = WriterProcess(path, "198.18.0.2:5555", kEach, t0);
  const pid_t b = WriterProcess(path, "198.18.0.6:5555", kEach, t0);
  for (pid_t p : {a, b}) {
    int status = 0;
    ASSERT_EQ(::waitpid(p, &status, 0), p);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  auto db = OpenRw(path);
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(db->Accounts().size(), 2u);
  for (const AccountRow& acc : db->Accounts()) {
    EXPECT_EQ(db->Samples(acc.id, 0).size(), static_cast<std::size_t>(kEach)) << acc.server;
    std::int64_t down = 0;
    int samples = 0;
    for (const DayTotals& d : db->Days(acc.id, LocalDay(t0) - 1, LocalDay(t0) + 2)) {
      down += d.down[0];
      samples += d.samples;
    }
    EXPECT_EQ(down, (kEach - 1) * 1000) << acc.server;
    EXPECT_EQ(samples, kEach) << acc.server;
  }
}

// The desktop program and zelvaro-cli may start together on a record not
// made yet: both get it, neither gives it up nor moves it aside. Many rounds,
// as the two meet in one moment only now and then.
TEST(UsageDb, TwoProcessesCreateTheRecordAtOnce) {
  TempDir dir;
  int failed = 0;
  std::string first;
  for (int round = 0; round < 60; ++round) {
    const std::string path = dir / ("usage" + std::to_string(round) + ".sqlite");
    pid_t kids[2];
    for (int k = 0; k < 2; ++k) {
      kids[k] = ::fork();
      ASSERT_GE(kids[k], 0);
      if (kids[k] == 0) {
        std::string notice, error;
        auto db = UsageDb::Open(path, UsageDb::Mode::ReadWrite, notice, error);
        if (!db) ::_exit(10);
        if (!notice.empty()) ::_exit(11);
        ::_exit(db->BeginSession("198.18.0." + std::to_string(k + 2) + ":5555", "user", 1000) ? 0 : 12);
      }
    }
    for (pid_t p : kids) {
      int status = 0;
      ASSERT_EQ(::waitpid(p, &status, 0), p);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (failed++ == 0) first = "round " + std::to_string(round) + ": status " + std::to_string(status);
      }
    }
  }
  EXPECT_EQ(failed, 0) << first;
}

TEST(UsageDb, RecordsSurviveAKillMidSession) {
  TempDir dir;
  const std::string path = dir / "usage.sqlite";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The child says when 21 samples have been committed and goes on writing
  // until it is killed, without warning, somewhere in the middle of a write.
  const pid_t child = WriterProcess(path, "198.18.0.2:5555", 1'000'000, 1'700'000'000, fds[1]);
  ::close(fds[1]);
  char c = 0;
  ASSERT_EQ(::read(fds[0], &c, 1), 1);
  ::close(fds[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  std::string notice;
  auto db = OpenRw(path, &notice);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(notice, "");  // the file is whole: nothing moved aside
  const auto acc = db->FindAccount("198.18.0.2:5555", "user");
  ASSERT_TRUE(acc);
  const std::size_t samples = db->Samples(acc->id, 0).size();
  EXPECT_GE(samples, 21u);
  // Every sample went in with its day summary, or neither did.
  std::int64_t counted = 0;
  for (const DayTotals& d : db->Days(acc->id, 0, 100000)) counted += d.samples;
  EXPECT_EQ(counted, static_cast<std::int64_t>(samples));
  const auto sessions = db->Sessions(acc->id, 0);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].how, SessionEnd::Open);
  EXPECT_FALSE(sessions[0].end.has_value());
}

// A file that cannot be opened only because the process has run out of file
// descriptors is not the file's fault: it stays where it is, whole, and the
// record is simply not had this time.
TEST(UsageDb, RunningOutOfDescriptorsMovesNothingAside) {
  TempDir dir;
  const std::string path = dir / "usage.sqlite";
  {
    auto db = OpenRw(path);
    ASSERT_NE(db, nullptr);
    ASSERT_TRUE(db->BeginSession("198.18.0.2:5555", "alice", 1000));
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = 64;
    ::setrlimit(RLIMIT_NOFILE, &lim);
    while (::open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) {
    }
    std::string notice, error;
    auto db = UsageDb::Open(path, UsageDb::Mode::ReadWrite, notice, error);
    ::_exit(db == nullptr && notice.empty() && !error.empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(Aside(dir, "unopenable").empty());
  EXPECT_TRUE(Aside(dir, "corrupt").empty());
  auto db = OpenRw(path);
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(db->Accounts().size(), 1u);
}

struct GateCase {
  const char* name;
  std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> readings;  // time, cash
  std::vector<bool> kept;
};

TEST(UsageRecorder, SampleGate) {
  const GateCase cases[] = {
      {"first, then at most one a minute", {{0, 5000}, {10, 5000}, {59, 5000}, {60, 5000}, {100, 5000}, {121, 5000}},
       {true, false, false, true, false, true}},
      {"drift of money below a unit waits for the minute", {{0, 5000}, {10, 4990}, {20, 4100}, {30, 3990}},
       {true, false, false, true}},
      {"a top-up is kept at once", {{0, 5000}, {10, 5005}, {20, 9000}}, {true, false, true}},
      {"the clock set back is kept", {{100, 5000}, {50, 5000}, {60, 5000}}, {true, true, false}},
      {"money becoming known is kept", {{0, std::nullopt}, {10, 5000}, {20, 5000}}, {true, true, false}},
      {"a rise across the whole range is a top-up",
       {{0, std::numeric_limits<std::int64_t>::min()}, {10, std::numeric_limits<std::int64_t>::max()}},
       {true, true}},
      {"a fall across the whole range is spending",
       {{0, std::numeric_limits<std::int64_t>::max()}, {10, -2}},
       {true, true}},
  };
  for (const GateCase& c : cases) {
    SampleGate gate;
    for (std::size_t i = 0; i < c.readings.size(); ++i) {
      Reading r;
      r.time = c.readings[i].first;
      r.cash = c.readings[i].second;
      EXPECT_EQ(gate.Take(r), c.kept[i]) << c.name << " reading " << i;
    }
  }
}

protocol::StatRecord Stat(std::int64_t cash, std::int64_t down0) {
  protocol::StatRecord st{};
  st.cash = cash;
  st.monthDown[0] = down0;
  st.sessionDown[0] = down0;
  st.freeMb[0] = '5';
  return st;
}

TEST(UsageRecorder, SessionsSamplesAndEnds) {
  TempDir dir;
  const std::string path = dir / "usage.sqlite";
  const std::int64_t t0 = 1'700'000'000;
  {
    Recorder rec(path);
    for (int i = 0; i <= 130; i += 10) rec.KeepAlive("198.18.0.2:5555", "alice", Stat(50000 - i, i), t0 + i);
    rec.SessionEnded(SessionEnd::Timeout, t0 + 131);
    rec.AmendLastEnd(SessionEnd::ServerError);
    rec.KeepAlive("198.18.0.2:5555", "alice", Stat(49000, 200), t0 + 200);
    rec.KeepAlive("198.18.0.2:5555", "alice", Stat(48000, 210), t0 + 210);  // money fell by a unit
    rec.KeepAlive("198.18.0.2:5555", "alice", Stat(47990, 220), t0 + 220);
    rec.Flush();
    EXPECT_TRUE(rec.Available());
    // The recorder ends the open session as a program exit.
  }
  std::string notice, error;
  auto db = UsageDb::Open(path, UsageDb::Mode::ReadOnly, notice, error);
  ASSERT_NE(db, nullptr) << error;
  const auto acc = db->FindAccount("198.18.0.2:5555", "alice");
  ASSERT_TRUE(acc);
  const auto sessions = db->Sessions(acc->id, 0);
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].how, SessionEnd::ServerError);
  EXPECT_EQ(sessions[0].end, t0 + 131);
  EXPECT_EQ(sessions[1].how, SessionEnd::ProgramExit);
  std::vector<std::int64_t> times;
  for (const SampleRow& s : db->Samples(acc->id, 0)) times.push_back(s.reading.time - t0);
  // First, a minute later, two minutes later, the last of the session;
  // then the second session's first, the unit of money, and its last.
  EXPECT_EQ(times, (std::vector<std::int64_t>{0, 60, 120, 130, 200, 210, 220}));
}

// An attempt that ended before its first keep-alive (a refused reconnect)
// made no session; a reason given after it is that attempt's, and the
// session that ended before it keeps its own end.
TEST(UsageRecorder, AReasonAfterAnAttemptWithoutSessionChangesNoSession) {
  TempDir dir;
  const std::string path = dir / "usage.sqlite";
  const std::int64_t t0 = 1'700'000'000;
  {
    Recorder rec(path);
    rec.KeepAlive("198.18.0.2:5555", "alice", Stat(50000, 0), t0);
    rec.SessionEnded(SessionEnd::Timeout, t0 + 10);
    rec.SessionEnded(SessionEnd::Timeout, t0 + 11);  // the reconnect, refused
    rec.AmendLastEnd(SessionEnd::ServerError);
    rec.Flush();
  }
  std::string notice, error;
  auto db = UsageDb::Open(path, UsageDb::Mode::ReadOnly, notice, error);
  ASSERT_NE(db, nullptr) << error;
  const auto acc = db->FindAccount("198.18.0.2:5555", "alice");
  ASSERT_TRUE(acc);
  const auto sessions = db->Sessions(acc->id, 0);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].how, SessionEnd::Timeout);
  EXPECT_EQ(sessions[0].end, t0 + 10);
}

// A session may last for weeks (the service on a router): old samples still
// go once a day while it lasts, and the days stay.
TEST(UsageRecorder, OldSamplesGoDuringALongSession) {
  TempDir dir;
  const std::string path = dir / "usage.sqlite";
  const std::int64_t t0 = 1'700'000'000;
  constexpr int kHours = 40 * 24;
  {
    Recorder rec(path);
    for (int h = 0; h <= kHours; ++h) rec.KeepAlive("198.18.0.2:5555", "alice", Stat(5'000'000 - h, h), t0 + h * 3600);
    rec.Flush();
    EXPECT_TRUE(rec.Available());
  }
  std::string notice, error;
  auto db = UsageDb::Open(path, UsageDb::Mode::ReadOnly, notice, error);
  ASSERT_NE(db, nullptr) << error;
  const std::int64_t count = db->SampleCount();
  // Pruned at least once during the last day: at most 36 days of hourly
  // samples are left (and the session's last one, kept at its end).
  EXPECT_LE(count, 36 * 24 + 2) << count;
  EXPECT_GE(count, 35 * 24) << count;
  const auto acc = db->FindAccount("198.18.0.2:5555", "alice");
  ASSERT_TRUE(acc);
  EXPECT_EQ(db->Days(acc->id, LocalDay(t0), LocalDay(t0 + kHours * 3600)).size(), 41u);
}

// Once the record has been given up, there is no runway to tell: the last
// one would stand still while the money goes on falling.
TEST(UsageRecorder, AGivenUpRecordTellsNoRunway) {
  TempDir dir;
  const std::string path = dir / "usage.sqlite";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const std::int64_t t0 = 1'700'000'000;
    Recorder rec(path, [](const std::string&) {});
    for (int h = 0; h <= 30; ++h) rec.KeepAlive("198.18.0.2:5555", "alice", Stat(500'000 - h * 2000, h), t0 + h * 3600);
    rec.Flush();
    if (!rec.LastRunway()) ::_exit(2);  // two days of spending make a forecast
    // No file may grow any more: the next sample cannot be written.
    rlimit lim{0, RLIM_INFINITY};
    ::getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = 0;
    ::setrlimit(RLIMIT_FSIZE, &lim);
    rec.KeepAlive("198.18.0.2:5555", "alice", Stat(400'000, 99), t0 + 31 * 3600);
    rec.Flush();
    if (rec.Available()) ::_exit(3);
    ::_exit(rec.LastRunway() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(UsageRecorder, UnusableRecordIsReportedOnceAndIgnored) {
  TempDir dir;
  // The database's folder cannot be made: a file stands where it would be.
  zv::testing::WriteFile(dir / "f", "x");
  std::vector<std::string> lines;
  std::mutex mu;
  {
    Recorder rec(dir / "f/usage.sqlite", [&](const std::string& l) {
      std::lock_guard lock(mu);
      lines.push_back(l);
    });
    for (int i = 0; i < 5; ++i) rec.KeepAlive("a:1", "b", Stat(1, 1), i * 100);
    rec.SessionEnded(SessionEnd::Closed, 600);
    rec.Flush();
    EXPECT_FALSE(rec.Available());
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("going on without it"), std::string::npos) << lines[0];
  EXPECT_EQ(zv::testing::ReadFile(dir / "f"), "x");
}

TEST(UsageReport, ChoosesTheAccountAndForecasts) {
  TempDir dir;
  auto db = OpenRw(dir / "usage.sqlite");
  ASSERT_NE(db, nullptr);
  const Day today = LocalDay(1'700'000'000);
  // Noon of three days in a row, spending 2 units a day, 10 left.
  const std::int64_t noon = 1'700'000'000 - 2 * 86400;
  const auto s = db->BeginSession("198.18.0.2:5555", "alice", noon);
  for (int d = 0; d < 3; ++d) {
    ASSERT_TRUE(db->AddSample(*s, R(noon + d * 86400, 14000 - d * 2000, d)));
    ASSERT_TRUE(db->AddSample(*s, R(noon + d * 86400 + 60, 14000 - d * 2000 - 1000, d)));
  }
  const auto other = db->BeginSession("198.18.0.6:5555", "bob", noon + 3 * 86400);
  ASSERT_TRUE(db->AddSample(*other, R(noon + 3 * 86400, 5, 5)));

  const auto alice = ChooseAccount(*db, "198.18.0.2:5555", "alice");
  ASSERT_TRUE(alice);
  EXPECT_EQ(alice->login, "alice");
  EXPECT_EQ(ChooseAccount(*db, "10.0.0.1:1", "nobody")->login, "bob");  // the last used

  const Report r = MakeReport(*db, alice, today, 30);
  ASSERT_EQ(r.days.size(), 30u);
  EXPECT_EQ(r.days.back().day, today);
  EXPECT_EQ(r.moneyLeft, 9000);
  ASSERT_TRUE(r.runway);
  EXPECT_EQ(r.runway->daysUsed, 3);
  // 1000 on the first day (within it), 2000 on the other two.
  EXPECT_NEAR(r.runway->meanDailySpending, 5000.0 / 3, 1e-9);
  EXPECT_EQ(r.runway->wholeDays, 5);
  EXPECT_EQ(r.samples, 6);
  EXPECT_EQ(FormatDate(DayFromDate(2027, 1, 5)), "05.01.2027");

  const Report empty = MakeReport(*db, std::nullopt, today, 7);
  EXPECT_EQ(empty.days.size(), 7u);
  EXPECT_FALSE(empty.runway);
}

}  // namespace
}  // namespace zv::usage
