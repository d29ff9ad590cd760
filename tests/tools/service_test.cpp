// zelvaro-cli --service driven pass by pass: the real session engine on a
// fake clock and a fake network (no worker thread), so that the retry rules
// are checked in fake minutes: the rhythm after timeouts, the minute after a
// refusal, the 10 s bind retries, the once-a-minute statistics, the close
// handshake on a stop signal, the message store and the notifications.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <map>

#include "messaging/msg_db.h"
#include "platform/cp1251.h"
#include "protocol/koi.h"
#include "protocol/wire.h"
#include "tests/platform/temp_dir.h"
#include "tests/protocol/fake_net.h"
#include "tools/cli/service.h"

namespace zv::tools::cli {
namespace {

using protocol::PacketKind;
using protocol::SessionState;
using Bytes = std::vector<std::uint8_t>;

// Built from "pw", the password Start() gives the session. Replies built with it can be read by
// the service, and the client packets can be decoded with it in Turn().
const protocol::CredentialField kPw = protocol::MakeCredentialField("pw");

// ---- the server's side ----------------------------------------------------

Bytes Sized(const protocol::ServerBuffer& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); }

// Direction 0 is named "Internet", the name the log and metrics checks expect. The alive timeout
// defaults to 60 s, and tests pass 3 to force a quick loss.
Bytes SynAck(std::int32_t alive = 60) {
  protocol::ConnSynAckRecord r;
  r.sequence = 100;
  r.aliveTimeout = alive;
  r.handshakeTimeout = 5;
  std::memcpy(r.names[0].data(), "Internet", 8);
  protocol::ServerBuffer b;
  return Sized(b, protocol::BuildConnSynAck(r, kPw, b));
}
// Cash 5000 renders as "5.000". The 4096 bytes down on direction 0 show up as "Internet session
// 0/4096" in the stat log line.
Bytes Alive(std::int64_t cash = 5000) {
  protocol::AliveSynRecord r;
  r.sequence = 200;
  r.stat.cash = cash;
  r.stat.sessionDown[0] = 4096;
  std::memcpy(r.stat.freeMb.data(), "100", 3);
  protocol::ServerBuffer b;
  return Sized(b, protocol::BuildAliveSyn(r, kPw, b));
}
// The text goes from UTF-8 to CP1251 and then to KOI before it is packed. The service is expected
// to decode it back, so tests compare UTF-8 text in logs and status.
Bytes Err(const std::string& utf8) {
  const std::string cp = platform::Utf8ToCp1251(utf8);
  std::string koi(cp.size(), '\0');
  protocol::WinToKoi(koi.data(), cp.c_str(), cp.size());
  protocol::ServerBuffer b;
  return Sized(b, protocol::BuildErr(koi, kPw, b));
}
// An empty record sealed with "other", which the client's "pw" cannot open.
Bytes Undecipherable() {  // a reply under another password: a wrong password
  protocol::AliveSynRecord r;
  protocol::ServerBuffer b;
  return Sized(b, protocol::BuildAliveSyn(r, protocol::MakeCredentialField("other"), b));
}
// The INFO text is CP1251 and is cut to the record's text field if longer.
Bytes Info(const std::string& utf8) {
  protocol::InfoRecord r;
  r.kind = 3;
  const std::string cp = platform::Utf8ToCp1251(utf8);
  std::memcpy(r.text.data(), cp.data(), std::min(cp.size(), r.text.size()));
  protocol::ServerBuffer b;
  return Sized(b, protocol::BuildInfo(r, kPw, b));
}
// The server's answer to the client's DISCONN_SYN in the close handshake.
Bytes DisconnAck() {
  protocol::ServerBuffer b;
  return Sized(b, protocol::BuildDisconnSynAck({300}, kPw, b));
}
Bytes Fin() {
  protocol::ServerBuffer b;
  return Sized(b, protocol::BuildFin(kPw, b));
}

// Records each notification in order. An empty watchdog means no watchdog interval is reported to
// the service.
class FakeNotifier final : public Notifier {
 public:
  void Notify(std::string_view a) override { sent.emplace_back(a); }
  std::optional<std::chrono::microseconds> WatchdogInterval() override { return watchdog; }
  // Matches by prefix, so a combined "READY=1\nSTATUS=..." notification counts as one READY=1.
  int Count(std::string_view prefix) const {
    return static_cast<int>(std::count_if(sent.begin(), sent.end(), [&](const std::string& s) {
      return s.compare(0, prefix.size(), prefix) == 0;
    }));
  }
  std::vector<std::string> sent;
  std::optional<std::chrono::microseconds> watchdog;
};

class ServiceRules : public ::testing::Test {
 protected:
  // Switches into the temporary directory, since the message store is a relative path.
  void SetUp() override {
    char buf[PATH_MAX];
    ASSERT_NE(::getcwd(buf, sizeof buf), nullptr);
    oldCwd_ = buf;
    ASSERT_EQ(::chdir(dir_.path().c_str()), 0);  // the message store lives in ./messages
  }
  void TearDown() override {
    // The service is destroyed before the directory is restored, so anything it writes on the way
    // out still lands in the temporary directory.
    svc_.reset();
    ASSERT_EQ(::chdir(oldCwd_.c_str()), 0);
  }

  // The status file path can be overridden, which lets a test point it into a missing directory.
  // startWorker is false, so nothing runs on its own: only Turn() moves the clock and the service.
  // The fake clock and net are shared through the hooks.
  void Start(const std::string& statusFile = "") {
    ServiceOptions o;
    o.session.serverText = "198.18.0.2";
    o.session.serverAddress = 0x020012C6;
    o.session.port = 5000;
    o.session.login = "user";
    o.session.password = "pw";
    o.statusFile = statusFile.empty() ? dir_ / "status.json" : statusFile;
    o.metricsFile = dir_ / "zelvaro.prom";
    ServiceHooks h;
    h.clock = clock_;
    h.socketFactory = net_.Factory();
    h.startWorker = false;
    h.log = [this](const std::string& line) { log_.push_back(line); };
    h.notifier = &notifier_;
    svc_ = std::make_unique<Service>(o, std::move(h));
  }

  // Milliseconds since the fake clock's starting tick kStart, so the first turn is near 0.
  std::int64_t Now() const { return static_cast<std::int64_t>(clock_->TickMs()) - kStart; }

  // One engine turn (40 ms of the fake clock) and one pass of the service.
  // Without a bound engine only the service's pass, 200 ms apart.
  void Turn() {
    // With a bound engine, RunTurn advances the clock. Without one, as while the port is unbound,
    // the test advances it itself.
    if (auto* e = svc_->Engine()) e->RunTurn();
    else clock_->Advance(200);
    svc_->Step();
    // Every packet the service sent this turn is decoded with kPw. One that cannot be read fails
    // the test. Each is stamped with the time of the turn it left in.
    for (const Bytes& d : net_.TakeSent()) {
      const auto body = protocol::ReadClientBody(d, kPw);
      ASSERT_TRUE(body.kind.has_value());
      sent_.push_back({Now(), *body.kind});
    }
  }
  // Stops at the first turn at or past the target, so it can overshoot by one turn (40 or 200 ms).
  // That is why the timing checks allow a margin of 200 ms or more.
  void RunFor(std::int64_t ms) {
    const std::int64_t end = Now() + ms;
    while (Now() < end) Turn();
  }
  // Runs until the engine sent `kind`, at most `ms`.
  std::int64_t RunUntilSent(PacketKind kind, std::int64_t ms) {
    // Only packets sent during this call count, so an earlier packet of the same kind is not taken
    // for a new one. Returns -1 with a recorded failure on timeout.
    const std::size_t seen = sent_.size();
    const std::int64_t end = Now() + ms;
    while (Now() < end) {
      Turn();
      for (std::size_t i = seen; i < sent_.size(); ++i)
        if (sent_[i].second == kind) return sent_[i].first;
    }
    ADD_FAILURE() << protocol::KindName(kind) << " not sent within " << ms << " ms";
    return -1;
  }
  // Queues a datagram on the fake net for the engine to receive on a following turn.
  void Reply(Bytes d) { net_.Push(std::move(d)); }
  // Drives the full handshake: CONN_SYN, the server's SYN_ACK, CONN_ACK, then a keep-alive and its
  // ALIVE_ACK.
  void ConnectAndAlive(std::int32_t alive = 60) {
    RunUntilSent(PacketKind::ConnSyn, 1000);
    Reply(SynAck(alive));
    RunUntilSent(PacketKind::ConnAck, 1000);
    Reply(Alive());
    RunUntilSent(PacketKind::AliveAck, 1000);
  }
  std::vector<std::int64_t> TimesOf(PacketKind kind, std::int64_t after = 0) const {
    std::vector<std::int64_t> out;
    for (const auto& [t, k] : sent_)
      if (k == kind && t >= after) out.push_back(t);
    return out;
  }
  int LogCount(const std::string& part) const {
    return static_cast<int>(std::count_if(log_.begin(), log_.end(),
                                          [&](const std::string& l) { return l.find(part) != std::string::npos; }));
  }
  std::string Log() const {
    std::string all;
    for (const auto& l : log_) all += l + "\n";
    return all;
  }

  // A non-zero base for the fake clock, subtracted again by Now().
  static constexpr std::int64_t kStart = 1000000;
  zv::testing::TempDir dir_;
  std::string oldCwd_;
  std::shared_ptr<protocol::test::FakeClock> clock_ = std::make_shared<protocol::test::FakeClock>(kStart);
  protocol::test::FakeNet net_;
  FakeNotifier notifier_;
  std::vector<std::string> log_;
  std::vector<std::pair<std::int64_t, PacketKind>> sent_;
  std::unique_ptr<Service> svc_;
};

// READY=1 arrives at Start together with the first STATUS, and is never repeated after connecting.
// The leading <n> of each log line is its priority.
TEST_F(ServiceRules, ConnectsReportsReadyAndStatus) {
  Start();
  ASSERT_FALSE(notifier_.sent.empty());
  EXPECT_EQ(notifier_.sent[0].rfind("READY=1\nSTATUS=", 0), 0u) << notifier_.sent[0];
  ConnectAndAlive();
  RunFor(200);
  EXPECT_EQ(notifier_.Count("READY=1"), 1);
  EXPECT_EQ(notifier_.sent.back(), "STATUS=Connected to 198.18.0.2:5000; money 5.000, prepaid 100");
  EXPECT_EQ(LogCount("<5>connected to 198.18.0.2:5000 as user"), 1) << Log();
  EXPECT_EQ(LogCount("<6>stat: cash 5.000, prepaid 100; Internet session 0/4096 month 0/0"), 1) << Log();
  EXPECT_EQ(svc_->Status().state, "Connected");
  const std::string json = zv::testing::ReadFile(dir_ / "status.json");
  EXPECT_NE(json.find(R"("state":"Connected")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("money":"5.000")"), std::string::npos) << json;
  const std::string prom = zv::testing::ReadFile(dir_ / "zelvaro.prom");
  EXPECT_NE(prom.find("zelvaro_connected 1\n"), std::string::npos) << prom;
  EXPECT_NE(prom.find("zelvaro_session_bytes{direction=\"0\",name=\"Internet\",flow=\"down\"} 4096\n"),
            std::string::npos) << prom;
}

// An ERR before the session counts as a refusal. The state goes Idle with a retryAt, and no
// CONN_SYN is sent for 58 s. refusedAt is taken 500 ms after the reply, so the next try is checked
// between 59 and 60.5 s later.
TEST_F(ServiceRules, RefusalWaitsAMinuteThenTriesAgain) {
  Start();
  RunUntilSent(PacketKind::ConnSyn, 1000);
  Reply(Err("Доступ закрыт"));
  RunFor(500);
  const std::int64_t refusedAt = Now();
  EXPECT_EQ(LogCount("<3>refused by the server: Доступ закрыт; next try in 60 s"), 1) << Log();
  EXPECT_EQ(svc_->Status().state, "Idle");
  EXPECT_NE(svc_->Status().retryAt, 0);
  EXPECT_NE(notifier_.sent.back().find("next try in"), std::string::npos) << notifier_.sent.back();
  RunFor(58000);
  EXPECT_EQ(TimesOf(PacketKind::ConnSyn).size(), 1u) << "a CONN_SYN within the minute";
  const std::int64_t again = RunUntilSent(PacketKind::ConnSyn, 3000);
  EXPECT_GE(again - refusedAt, 59000);
  EXPECT_LE(again - refusedAt, 60500);
  EXPECT_EQ(LogCount("<5>connecting to 198.18.0.2:5000"), 2) << Log();
  EXPECT_EQ(svc_->Status().refusals, 1);
}

// A reply that cannot be decrypted is reported as a wrong password and held for a minute, like a
// refusal. Its Russian text becomes lastError.
TEST_F(ServiceRules, WrongPasswordWaitsAMinute) {
  Start();
  RunUntilSent(PacketKind::ConnSyn, 1000);
  Reply(Undecipherable());
  RunFor(500);
  EXPECT_EQ(LogCount("<3>wrong login or password (Неверный логин или пароль); next try in 60 s"), 1) << Log();
  RunFor(58000);
  EXPECT_EQ(TimesOf(PacketKind::ConnSyn).size(), 1u);
  RunUntilSent(PacketKind::ConnSyn, 3000);
  ASSERT_TRUE(svc_->Status().lastError);
  EXPECT_EQ(svc_->Status().lastError->text, "Неверный логин или пароль");
}

TEST_F(ServiceRules, SilentServerGetsACallEverySixSeconds) {
  Start();
  RunFor(31000);
  const auto syns = TimesOf(PacketKind::ConnSyn);
  // 31 s of silence gives tries near 0, 6, 12, 18, 24 and 30 s. That is five timeouts, each a
  // warning, not an error.
  ASSERT_EQ(syns.size(), 6u) << Log();  // at 0 and then after each 6 s handshake timeout
  for (std::size_t i = 1; i < syns.size(); ++i) {
    EXPECT_GE(syns[i] - syns[i - 1], 6000);
    EXPECT_LE(syns[i] - syns[i - 1], 6200);
  }
  EXPECT_EQ(LogCount("<4>no answer from 198.18.0.2:5000; trying again"), 5) << Log();
  EXPECT_EQ(LogCount("<3>"), 0) << Log();
}

// With a 3 s alive timeout, the new CONN_SYN follows the last keep-alive within 4 to 4.2 s. The
// state is SynSent at once, with no idle wait.
TEST_F(ServiceRules, LostKeepAlivesReconnectAtOnce) {
  Start();
  ConnectAndAlive(3);
  const std::int64_t lastAlive = Now();
  const std::int64_t syn = RunUntilSent(PacketKind::ConnSyn, 6000);
  EXPECT_GE(syn - lastAlive, 4000);  // more than the 3 s alive timeout
  EXPECT_LE(syn - lastAlive, 4200);
  RunFor(500);
  EXPECT_EQ(LogCount("<4>no keep-alive from the server within its timeout; connecting again"), 1) << Log();
  EXPECT_EQ(svc_->Status().state, "SynSent");
  // The figures of the lost session stay in the status file.
  EXPECT_NE(zv::testing::ReadFile(dir_ / "status.json").find(R"("money":"5.000")"), std::string::npos);
}

// An ERR once connected ends the session without a refusal. The next call comes after the 6 s idle
// wait, not the minute.
TEST_F(ServiceRules, ServerEndingTheSessionIsCalledAgainAfterSixSeconds) {
  Start();
  ConnectAndAlive();
  Reply(Err("Сессия завершена"));
  RunFor(100);
  const std::int64_t endedAt = Now();
  EXPECT_EQ(svc_->Status().state, "Idle");
  const std::int64_t syn = RunUntilSent(PacketKind::ConnSyn, 8000);
  EXPECT_GE(syn - endedAt, 6000);
  EXPECT_LE(syn - endedAt, 6600);
  EXPECT_EQ(LogCount("<4>the server ended the session; connecting again in 6 s"), 1) << Log();
  EXPECT_EQ(LogCount("<3>"), 0) << "an ERR during the session is not a refusal\n" << Log();
}

// While binding fails, the state is Unbound and READY is withheld. Each failed try, at 0, 10 and
// 20 s within 25 s, logs one error and extends the start timeout. Once binds work, the try at 30 s
// binds and sends READY.
TEST_F(ServiceRules, PortTakenIsTriedEveryTenSeconds) {
  net_.FailNextBinds(true);
  Start();
  EXPECT_EQ(svc_->Status().state, "Unbound");
  EXPECT_EQ(notifier_.Count("READY=1"), 0);
  EXPECT_EQ(notifier_.Count("EXTEND_TIMEOUT_USEC="), 1);
  RunFor(25000);
  EXPECT_EQ(LogCount("<3>cannot bind UDP port 5000 on 0.0.0.0 (is another client running on this machine?); "
                     "next try in 10 s"),
            3)
      << Log();
  EXPECT_EQ(notifier_.Count("EXTEND_TIMEOUT_USEC="), 3);
  const auto status = std::find_if(notifier_.sent.rbegin(), notifier_.sent.rend(),
                                   [](const std::string& s) { return s.rfind("STATUS=", 0) == 0; });
  ASSERT_NE(status, notifier_.sent.rend());
  EXPECT_EQ(status->rfind("STATUS=Unbound: the UDP port of 198.18.0.2:5000 is taken; next try in ", 0), 0u) << *status;
  net_.FailNextBinds(false);
  RunFor(5000);  // the try at 30 s
  EXPECT_EQ(LogCount("<5>UDP port 5000 bound"), 1) << Log();
  EXPECT_EQ(notifier_.Count("READY=1"), 1);
  RunUntilSent(PacketKind::ConnSyn, 1000);
  EXPECT_GE(Now(), 30000);
}

TEST_F(ServiceRules, StatisticsAtMostOnceAMinute) {
  Start();
  ConnectAndAlive();
  // 130 keep-alives one second apart, each with a lower cash figure.
  for (int i = 0; i < 130; ++i) {
    Reply(Alive(5000 - i));
    RunFor(1000);
  }
  // The stat line is logged at 0, 60 and 120 s only. The status still carries the latest cash,
  // 5000 - 129.
  EXPECT_EQ(LogCount("<6>stat: "), 3) << Log();  // at 0, 60 and 120 s
  EXPECT_EQ(LogCount("<5>connected to"), 1) << "one line for the session, not one per keep-alive";
  EXPECT_EQ(svc_->Status().stat.cash, 5000 - 129);
}

TEST_F(ServiceRules, MessagesAreLoggedKeptAndShown) {
  // An old store of 250 messages: purged to 200 at start and at exit.
  ASSERT_EQ(::mkdir("messages", 0700), 0);
  // 250 old files in the store. The start-up purge keeps 200, and the new message makes the 201
  // checked below.
  for (int i = 0; i < 250; ++i) zv::testing::WriteFile("messages/msg_1600000000_" + std::to_string(i), "old");
  Start();
  ConnectAndAlive();
  Reply(Info("Плановые работы\nв 23:00"));
  RunFor(200);
  EXPECT_EQ(LogCount("<5>message: ["), 1) << Log();
  // The message's line break is logged as the two characters \n, keeping one log line per message.
  EXPECT_EQ(LogCount("] Плановые работы\\nв 23:00"), 1) << "one line, its line end shown as \\n\n" << Log();
  ASSERT_TRUE(svc_->Status().lastMessage);
  EXPECT_EQ(svc_->Status().lastMessage->text, "Плановые работы\nв 23:00");
  EXPECT_EQ(svc_->Status().lastMessage->time, 1700000000);
  EXPECT_NE(zv::testing::ReadFile(dir_ / "status.json").find(R"("text":"Плановые работы\nв 23:00")"),
            std::string::npos);

  messaging::MsgDb db;
  std::vector<std::string> names;
  ASSERT_EQ(db.ListMsgs(names, 10000), 0);
  EXPECT_EQ(names.size(), 201u);
  svc_->RequestStop();
  // Answers every turn with both close replies until the service reports it is done. Finish then
  // purges the store back to the newest 200.
  while (!svc_->Done()) {
    Reply(DisconnAck());
    Reply(Fin());
    Turn();
  }
  EXPECT_EQ(svc_->Finish(), 0);
  ASSERT_EQ(db.ListMsgs(names, 10000), 0);
  EXPECT_EQ(names.size(), 200u);
  const bool kept = std::any_of(names.begin(), names.end(),
                                [](const std::string& n) { return n.rfind("msg_1700000000_", 0) == 0; });
  EXPECT_TRUE(kept) << "the new message is among the newest 200";
  messaging::MsgRecord rec;
  // Reads the new message, so rec holds it for the text check after the loop.
  for (const auto& n : names) {
    if (n.rfind("msg_1700000000_", 0) == 0) {
      ASSERT_EQ(db.ReadMsg(n, rec), 0);
    }
  }
  EXPECT_EQ(platform::Cp1251ToUtf8(rec.Text), "Плановые работы\nв 23:00");
}

// Messages that reach one pass together, with the same send time (an INFO
// carries none: it gets the arrival second), are each kept: the store names
// a file by send time and tick, and a pass writes them within a millisecond.
TEST_F(ServiceRules, MessagesOfOnePassAreAllKept) {
  Start();
  ConnectAndAlive();
  RunFor(200);
  const std::vector<std::string> texts = {"первое", "второе", "третье"};
  // Only the engine runs here, so all three INFOs are taken before a single service pass stores
  // them together.
  for (const std::string& t : texts) {
    Reply(Info(t));
    svc_->Engine()->RunTurn();  // the engine takes each; the service's pass comes after all of them
  }
  svc_->Step();
  EXPECT_EQ(LogCount("<5>message: ["), 3) << Log();
  messaging::MsgDb db;
  std::vector<std::string> names;
  ASSERT_EQ(db.ListMsgs(names, 100), 0);
  std::vector<std::string> kept;
  messaging::MsgRecord rec;
  for (const auto& n : names) {
    ASSERT_EQ(db.ReadMsg(n, rec), 0) << n;
    kept.push_back(platform::Cp1251ToUtf8(rec.Text));
  }
  // Both lists are sorted, since the store's listing order is not relied on.
  std::sort(kept.begin(), kept.end());
  std::vector<std::string> want = texts;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(kept, want);
}

// STOPPING=1 is sent at the request. DISCONN_SYN goes out, the reply gets a DISCONN_ACK, and FIN
// ends the session. Finish returns 0, and no reconnect happens while closing.
TEST_F(ServiceRules, StopRunsTheCloseHandshake) {
  Start();
  ConnectAndAlive();
  svc_->RequestStop();
  EXPECT_EQ(notifier_.Count("STOPPING=1"), 1);
  RunUntilSent(PacketKind::DisconnSyn, 1000);
  Reply(DisconnAck());
  RunUntilSent(PacketKind::DisconnAck, 1000);
  Reply(Fin());
  RunFor(200);
  ASSERT_TRUE(svc_->Done()) << Log();
  EXPECT_EQ(svc_->Finish(), 0);
  EXPECT_EQ(LogCount("<5>closing the session"), 1) << Log();
  EXPECT_EQ(LogCount("<5>session closed"), 1) << Log();
  EXPECT_EQ(TimesOf(PacketKind::ConnSyn).size(), 1u) << "no reconnect while closing";
}

// Without any server reply, the close gives up between 5 and 5.2 s after the request. Finish then
// reports kExitCloseUnfinished.
TEST_F(ServiceRules, StopWithoutAnAnswerEndsAfterFiveSeconds) {
  Start();
  ConnectAndAlive();
  const std::int64_t asked = Now();
  svc_->RequestStop();
  while (!svc_->Done() && Now() - asked < 10000) Turn();
  EXPECT_GE(Now() - asked, 5000);
  EXPECT_LE(Now() - asked, 5200);
  EXPECT_EQ(svc_->Finish(), kExitCloseUnfinished);
  EXPECT_EQ(LogCount("<4>the session had not ended within 5 seconds"), 1) << Log();
}

// A second RequestStop ends the wait at once, without another turn, and is reported as an
// unfinished close.
TEST_F(ServiceRules, SecondStopEndsTheWait) {
  Start();
  ConnectAndAlive();
  svc_->RequestStop();
  RunFor(200);
  EXPECT_FALSE(svc_->Done());
  svc_->RequestStop();
  EXPECT_TRUE(svc_->Done());
  EXPECT_EQ(svc_->Finish(), kExitCloseUnfinished);
}

// The status directory is missing, so five failing writes produce one warning. After mkdir, the
// next write logs the recovery once. The metrics file in the existing directory never logs
// anything.
TEST_F(ServiceRules, UnwritableStatusFileIsReportedOnceAndWhenItWorksAgain) {
  const std::string sub = dir_ / "run";
  Start(sub + "/status.json");  // the directory does not exist yet
  ConnectAndAlive();
  for (int i = 0; i < 5; ++i) {
    Reply(Alive(4000 - i));
    RunFor(1000);
  }
  EXPECT_EQ(LogCount("<4>cannot write the status file " + sub + "/status.json: No such file or directory"), 1)
      << Log();
  ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
  Reply(Alive(3000));
  RunFor(1000);
  EXPECT_EQ(LogCount("<5>the status file " + sub + "/status.json is written again"), 1) << Log();
  EXPECT_NE(zv::testing::ReadFile(sub + "/status.json").find(R"("cash":3000)"), std::string::npos);
  EXPECT_EQ(LogCount("metrics file"), 0) << "the metrics file was written all along";
}

// While waiting after a refusal there is no session to close. The stop completes at once with exit
// 0, and no DISCONN_SYN is sent.
TEST_F(ServiceRules, StopWhileWaitingAfterARefusalEndsAtOnce) {
  Start();
  RunUntilSent(PacketKind::ConnSyn, 1000);
  Reply(Err("Нет"));
  RunFor(500);
  svc_->RequestStop();
  EXPECT_TRUE(svc_->Done());
  EXPECT_EQ(svc_->Finish(), 0);
  EXPECT_EQ(TimesOf(PacketKind::DisconnSyn).size(), 0u);
}

// A 2 s watchdog interval gives a ping about every second, so 9 to 11 pings in 10 s.
TEST_F(ServiceRules, WatchdogPingsAtHalfTheInterval) {
  notifier_.watchdog = std::chrono::seconds(2);
  Start();
  RunFor(10000);
  const int pings = notifier_.Count("WATCHDOG=1");
  EXPECT_GE(pings, 9);
  EXPECT_LE(pings, 11);
}

TEST_F(ServiceRules, NoWatchdogPingsUnlessAsked) {
  Start();
  RunFor(5000);
  EXPECT_EQ(notifier_.Count("WATCHDOG=1"), 0);
}

// RetryRules without the engine. Idle first seen at 0 schedules an attempt at 6000. ShouldConnect
// is true exactly at 6000 and then restarts the count, so 6001 is false.
TEST(RetryRulesTest, IdleWaitsAndRefusalHolds) {
  RetryRules r;
  EXPECT_FALSE(r.ShouldConnect(0, SessionState::Idle));
  EXPECT_EQ(r.NextAttempt(), 6000);
  EXPECT_FALSE(r.ShouldConnect(5999, SessionState::Idle));
  EXPECT_TRUE(r.ShouldConnect(6000, SessionState::Idle));
  EXPECT_FALSE(r.ShouldConnect(6001, SessionState::Idle)) << "idle counts again from the request";

  // Leaving Idle forgets the idle time; a refusal holds for a minute.
  EXPECT_FALSE(r.ShouldConnect(7000, SessionState::SynSent));
  r.OnRefused(7000);
  EXPECT_EQ(r.NextAttempt(), 67000);
  EXPECT_FALSE(r.ShouldConnect(7040, SessionState::Idle));
  EXPECT_FALSE(r.ShouldConnect(66999, SessionState::Idle));
  EXPECT_TRUE(r.ShouldConnect(67000, SessionState::Idle));
  EXPECT_EQ(r.NextAttempt(), std::nullopt);

  EXPECT_TRUE(r.ShouldBind(0));
  r.OnBindFailed(100);
  EXPECT_FALSE(r.ShouldBind(10099));
  EXPECT_TRUE(r.ShouldBind(10100));
}

}  // namespace
}  // namespace zv::tools::cli
