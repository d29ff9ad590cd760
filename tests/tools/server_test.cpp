// The access server's logic driven directly: client datagrams are built and
// server replies read with the protocol library's client-side code, so each
// test checks what a real client would see on the wire.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/cp1251.h"
#include "protocol/wire.h"
#include "tools/access-server/config.h"
#include "tools/access-server/koi.h"
#include "tools/access-server/server.h"

namespace zv::tools {
namespace {

using protocol::PacketKind;
using protocol::ServerReading;

// The demo account drives the worked numbers below. sequence-start 41 is the first ConnSynAck
// number, and keepalive-interval 2 means an ALIVE_SYN every 2000 ms. cash 100 is 100000
// thousandths, and cash-rate 0.5 takes 500 of them per second. rate-up 1000, 10 and rate-down 2000
// are added per second to directions #0 and #1. month-up 5000 is the month figure at the start,
// and session-expiry 30 forgets a quiet client after 30 s.
constexpr const char* kConfig = R"(
[server]
sequence-start = 41
session-expiry = 30

[account demo]
password = secret
directions = Город, Мир
alive-timeout = 20
handshake-timeout = 7
keepalive-interval = 2
cash = 100
cash-rate = 0.5
prepaid = 512
rate-up = 1000, 10
rate-down = 2000
month-up = 5000

[account blocked]
password = b
refuse = Доступ закрыт

[account plainblocked]
password = p
refuse = Нет
refuse-plain = yes

[account old]
password = o
update-needed = Новая версия
)";

// One datagram the server handed to its send callback, with its destination.
struct Sent {
  Endpoint to;
  std::vector<std::uint8_t> bytes;
};

// Cuts a NUL-padded wire text at its first NUL; a full field keeps all its bytes.
std::string Text(const char* p, std::size_t n) {
  std::string s(p, n);
  return s.substr(0, s.find('\0'));
}

class AccessServerTest : public ::testing::Test {
 protected:
  // Builds a fresh server from kConfig with extra appended, so a test can add accounts or server
  // settings. The send callback records each outgoing datagram in sent_ instead of sending it, and
  // Make does not clear sent_.
  void Make(const std::string& extra = {}) {
    ConfigError err;
    auto cfg = ParseConfig(std::string(kConfig) + extra, err);
    ASSERT_TRUE(cfg) << err.line << ": " << err.message;
    server_ = std::make_unique<AccessServer>(
        *cfg, [this](const Endpoint& to, std::span<const std::uint8_t> b) { sent_.push_back({to, {b.begin(), b.end()}}); },
        nullptr, 7);
  }
  void SetUp() override { Make(); }

  // Builds the datagram the client library would build for this kind, login, password and
  // sequence. It hands it to the server as arriving from `from` at now_.
  void Send(PacketKind kind, std::int32_t seq = 0, std::string_view login = "demo", std::string_view pw = "secret",
            Endpoint from = kClient) {
    auto d = protocol::BuildClientDatagram(kind, protocol::MakeCredentialField(login), protocol::MakeCredentialField(pw), seq);
    server_->OnDatagram(from, d, now_);
  }
  // Takes the only datagram sent since the last call and reads it as the client would.
  ServerReading Reply(std::string_view pw = "secret") {
    // More or fewer than one datagram fails the test; with none, an empty reading comes back.
    EXPECT_EQ(sent_.size(), 1u);
    if (sent_.empty()) return {};
    ServerReading r = protocol::ReadServerDatagram(sent_.back().bytes, protocol::MakeCredentialField(pw));
    EXPECT_EQ(sent_.back().to, kClient);
    sent_.clear();
    return r;
  }
  // Opens a session: CONN_SYN, then CONN_ACK with the offered sequence plus one. The server
  // answers with the first ALIVE_SYN at once, which stays in sent_ for the caller's Reply().
  std::int32_t Connect() {
    Send(PacketKind::ConnSyn);
    ServerReading r = Reply();
    EXPECT_EQ(r.outcome, ServerReading::Outcome::Record);
    EXPECT_EQ(r.kind, PacketKind::ConnSynAck);
    std::int32_t seq = protocol::ReadConnSynAck(r.buffer).sequence;
    Send(PacketKind::ConnAck, seq + 1);
    return seq;
  }
  // The "status" control command answers with a JSON document of counters and clients, which the
  // tests search as text.
  std::string Status() { return server_->Control("status", now_); }

  // The address is given in network byte order.
  static inline const Endpoint kClient{htonl(0xC6120002u), 5555};
  std::unique_ptr<AccessServer> server_;
  std::vector<Sent> sent_;
  // Milliseconds; every deadline and tick in these tests counts on from here.
  std::int64_t now_ = 100000;
};

TEST_F(AccessServerTest, WholeSessionOnTheWire) {
  Send(PacketKind::ConnSyn);
  ServerReading r = Reply();
  ASSERT_EQ(r.outcome, ServerReading::Outcome::Record);
  ASSERT_EQ(r.kind, PacketKind::ConnSynAck);
  auto ack = protocol::ReadConnSynAck(r.buffer);
  // The first number comes from sequence-start.
  EXPECT_EQ(ack.sequence, 41);
  EXPECT_EQ(ack.aliveTimeout, 20);
  EXPECT_EQ(ack.handshakeTimeout, 7);
  // Direction names arrive in KOI8-U, in 16-byte NUL-padded fields.
  EXPECT_EQ(KoiToUtf8(Text(ack.names[0].data(), 16)), "Город");
  EXPECT_EQ(KoiToUtf8(Text(ack.names[1].data(), 16)), "Мир");
  EXPECT_EQ(ack.names[2][0], '\0');

  // CONN_ACK with sequence + 1: the first ALIVE_SYN goes out at once.
  Send(PacketKind::ConnAck, 42);
  r = Reply();
  ASSERT_EQ(r.kind, PacketKind::AliveSyn);
  auto alive = protocol::ReadAliveSyn(r.buffer);
  // The ALIVE_SYN carries the number the client just acknowledged, 42, and the client answers with
  // 43; the same step repeats with 43 and 44 below.
  EXPECT_EQ(alive.sequence, 42);
  // cash 100 in thousandths.
  EXPECT_EQ(alive.stat.cash, 100000);
  EXPECT_EQ(alive.stat.monthUp[0], 5000);
  EXPECT_EQ(alive.stat.sessionUp[0], 0);
  // The prepaid text goes into the freeMb field as written.
  EXPECT_EQ(Text(alive.stat.freeMb.data(), 16), "512");
  Send(PacketKind::AliveAck, 43);

  // Nothing is due before the interval; at the interval the figures moved.
  EXPECT_EQ(server_->NextDeadline(), now_ + 2000);
  // One millisecond early nothing goes out; exactly at the deadline it does.
  now_ += 1999;
  server_->OnTick(now_);
  EXPECT_TRUE(sent_.empty());
  now_ += 1;
  server_->OnTick(now_);
  r = Reply();
  ASSERT_EQ(r.kind, PacketKind::AliveSyn);
  alive = protocol::ReadAliveSyn(r.buffer);
  EXPECT_EQ(alive.sequence, 43);
  // Two seconds at the configured rates give 1000 * 2 = 2000 and 10 * 2 = 20 up, and 2000 * 2 =
  // 4000 down. The month figure becomes 5000 + 2000 = 7000, and cash becomes 100000 - 500 * 2 =
  // 99000.
  EXPECT_EQ(alive.stat.sessionUp[0], 2000);
  EXPECT_EQ(alive.stat.sessionUp[1], 20);
  EXPECT_EQ(alive.stat.sessionDown[0], 4000);
  EXPECT_EQ(alive.stat.monthUp[0], 7000);
  EXPECT_EQ(alive.stat.cash, 99000);
  Send(PacketKind::AliveAck, 44);
  // Both acknowledgements carried the right numbers.
  EXPECT_NE(Status().find("\"acks\":2,\"ack_errors\":0"), std::string::npos) << Status();

  // The closing handshake.
  Send(PacketKind::DisconnSyn);
  r = Reply();
  ASSERT_EQ(r.kind, PacketKind::DisconnSynAck);
  // The DISCONN_SYN_ACK repeats the last acknowledged number, 44.
  EXPECT_EQ(protocol::ReadDisconnSynAck(r.buffer).sequence, 44);
  Send(PacketKind::DisconnAck, 45);
  r = Reply();
  // FIN ends the closing handshake, and the session is removed.
  ASSERT_EQ(r.kind, PacketKind::Fin);
  EXPECT_EQ(server_->SessionCount(), 0u);
  std::string st = Status();
  // Counts are keyed by packet kind name, in sorted order.
  EXPECT_NE(st.find("\"counts\":{\"ALIVE_ACK\":2,\"CONN_ACK\":1,\"CONN_SYN\":1,\"DISCONN_ACK\":1,\"DISCONN_SYN\":1}"),
            std::string::npos)
      << st;

  // The month figures and the money carry over to the next session.
  Connect();
  // Reads the ALIVE_SYN that Connect left unread.
  alive = protocol::ReadAliveSyn(Reply().buffer);
  EXPECT_EQ(alive.stat.monthUp[0], 7000);
  EXPECT_EQ(alive.stat.sessionUp[0], 0);
  EXPECT_EQ(alive.stat.cash, 99000);
}

TEST_F(AccessServerTest, WrongAcknowledgementNumbersAreCounted) {
  std::int32_t seq = Connect();
  // Takes the first ALIVE_SYN, numbered seq + 1.
  Reply();
  Send(PacketKind::AliveAck, seq + 1);  // should be the ALIVE_SYN's sequence + 1 = seq + 2
  EXPECT_NE(Status().find("\"ack_errors\":1"), std::string::npos) << Status();
}

// Every deciphered datagram is compared byte for byte with the one the
// client library builds: a field in the other byte order is caught even where
// the server reads past it (the length field).
TEST_F(AccessServerTest, DatagramsAreComparedByteForByte) {
  const auto pw = protocol::MakeCredentialField("secret");
  // Deciphers the 24 bytes from offset 40 of a well-built datagram. It then reverses the four
  // bytes at offset, turning that int32 into big-endian, and enciphers again, so only that field
  // differs from what the library builds.
  auto bigEndianField = [&](PacketKind kind, std::int32_t seq, std::size_t offset) {
    auto d = protocol::BuildClientDatagram(kind, protocol::MakeCredentialField("demo"), pw, seq);
    const auto body = std::span(d).subspan(40, 24);
    protocol::PasswordCipher(pw).DecipherWireBlocks(body);
    std::reverse(d.begin() + static_cast<std::ptrdiff_t>(offset), d.begin() + static_cast<std::ptrdiff_t>(offset + 4));
    protocol::PasswordCipher(pw).EncipherWireBlocks(body);
    return d;
  };
  // Reads the integer after "name": in the status document, or -1 when the key is missing.
  auto counter = [&](const char* name) {
    const std::string st = Status();
    const std::string key = std::string("\"") + name + "\":";
    const auto at = st.find(key);
    return at == std::string::npos ? -1 : std::stoi(st.substr(at + key.size()));
  };
  const std::int32_t seq = Connect();  // CONN_SYN and CONN_ACK, both exact
  Reply();
  // Both handshake datagrams match, byte for byte, the datagrams the library builds.
  EXPECT_EQ(counter("exact"), 2);
  EXPECT_EQ(counter("inexact"), 0);

  // The length 64 as a big-endian int32: the kind and sequence still read.
  server_->OnDatagram(kClient, bigEndianField(PacketKind::AliveAck, seq + 2, 40), now_);
  // Offset 40 holds the length: the kind and sequence still read, so the acknowledgement counts as
  // right, but the datagram counts as inexact.
  EXPECT_EQ(counter("inexact"), 1);
  EXPECT_EQ(counter("ack_errors"), 0) << "the sequence itself was right";
  // The same acknowledgement as the client library lays it out.
  Send(PacketKind::AliveAck, seq + 2);
  EXPECT_EQ(counter("exact"), 3);
  // The sequence in the other byte order is a well-laid-out datagram with a
  // wrong number: the acknowledgement check catches that one.
  server_->OnDatagram(kClient, bigEndianField(PacketKind::AliveAck, seq + 2, 60), now_);
  // Offset 60 holds the sequence: inexact stays at 1 while ack_errors rises.
  EXPECT_EQ(counter("inexact"), 1);
  EXPECT_EQ(counter("ack_errors"), 1);
}

TEST_F(AccessServerTest, WrongPasswordGetsAReplyOnlyTheTruePasswordReads) {
  Send(PacketKind::ConnSyn, 0, "demo", "guess");
  ASSERT_EQ(sent_.size(), 1u);
  // The reply is enciphered with the account's true password, so a client holding the guess gets
  // WrongPassword.
  ServerReading asClient = protocol::ReadServerDatagram(sent_[0].bytes, protocol::MakeCredentialField("guess"));
  EXPECT_EQ(asClient.outcome, ServerReading::Outcome::WrongPassword);
  ServerReading r = Reply("secret");
  ASSERT_EQ(r.outcome, ServerReading::Outcome::Record);
  ASSERT_EQ(r.kind, PacketKind::Err);
  // The default wrong-password text.
  EXPECT_EQ(KoiToUtf8(Text(protocol::ReadErr(r.buffer).text.data(), protocol::kTextFieldSize)), "Неверный пароль");
  // No session is opened.
  EXPECT_EQ(server_->SessionCount(), 0u);
  // The request, enciphered with the guessed password, is counted as UNDECIPHERABLE.
  EXPECT_NE(Status().find("\"UNDECIPHERABLE\":1"), std::string::npos);
}

// readWith is the password the test reads the reply with; with refuse-plain it differs from the
// account's, and the ERR still reads.
struct RefusalCase {
  const char* login;
  const char* password;
  const char* readWith;  // a client with another password still reads a plain ERR
  const char* text;
};

// Listings show the case in words, not as bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << "login " << c.login << ", read with password " << c.readWith;
}

class AccessServerRefusal : public AccessServerTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(AccessServerRefusal, ErrCarriesTheConfiguredText) {
  const RefusalCase& c = GetParam();
  Send(PacketKind::ConnSyn, 0, c.login, c.password);
  ServerReading r = Reply(c.readWith);
  ASSERT_EQ(r.outcome, ServerReading::Outcome::Record);
  ASSERT_EQ(r.kind, PacketKind::Err);
  EXPECT_EQ(KoiToUtf8(Text(protocol::ReadErr(r.buffer).text.data(), protocol::kTextFieldSize)), c.text);
  EXPECT_EQ(server_->SessionCount(), 0u);
}

// The "old" account's update-needed text arrives with "UPD_NEED " in front. Each test is named
// after its login.
INSTANTIATE_TEST_SUITE_P(Table, AccessServerRefusal,
                         ::testing::Values(RefusalCase{"blocked", "b", "b", "Доступ закрыт"},
                                           RefusalCase{"plainblocked", "p", "anything", "Нет"},
                                           RefusalCase{"old", "o", "o", "UPD_NEED Новая версия"}),
                         [](const ::testing::TestParamInfo<RefusalCase>& p) { return std::string(p.param.login); });

TEST_F(AccessServerTest, UnknownLoginReplies) {
  struct Case {
    const char* setting;
    std::size_t datagrams;
    ServerReading::Outcome outcome;
  };
  // plain-err sends an ERR that the client reads with its own password "x"; update sends one that
  // password cannot read; silent sends nothing.
  const Case cases[] = {{"plain-err", 1, ServerReading::Outcome::Record},
                        {"update", 1, ServerReading::Outcome::WrongPassword},
                        {"silent", 0, ServerReading::Outcome::Nothing}};
  for (const Case& c : cases) {
    sent_.clear();
    // A fresh server for each setting; the extra text is appended as a second [server] section.
    Make(std::string("[server]\nunknown-login = ") + c.setting + "\n");
    Send(PacketKind::ConnSyn, 0, "nobody", "x");
    ASSERT_EQ(sent_.size(), c.datagrams) << c.setting;
    if (c.datagrams == 0) continue;
    ServerReading r = Reply("x");
    EXPECT_EQ(r.outcome, c.outcome) << c.setting;
    if (r.outcome == ServerReading::Outcome::Record) {
      EXPECT_EQ(r.kind, PacketKind::Err);
      // 235 is the size of the ERR text field.
      EXPECT_EQ(KoiToUtf8(Text(protocol::ReadErr(r.buffer).text.data(), 235)), "Неизвестный логин");
    }
  }
}

TEST_F(AccessServerTest, MalformedDatagramsGetNoReply) {
  // One byte short of a 64-byte client datagram.
  std::vector<std::uint8_t> shortOne(63, 0);
  server_->OnDatagram(kClient, shortOne, now_);
  auto d = protocol::BuildClientDatagram(PacketKind::ConnSyn, protocol::MakeCredentialField("demo"),
                                         protocol::MakeCredentialField("secret"), 0);
  // A well-built datagram with its first byte replaced.
  d[0] = '1';
  server_->OnDatagram(kClient, d, now_);
  EXPECT_TRUE(sent_.empty());
  // Both count as MALFORMED and get no reply.
  EXPECT_NE(Status().find("\"MALFORMED\":2"), std::string::npos);
}

TEST_F(AccessServerTest, MessagesTravelAsWindows1251) {
  Connect();
  Reply();
  // The target is a login, then kind 5, then the text; "sent 1" counts the datagrams sent.
  EXPECT_EQ(server_->Control("info demo 5 Привет, мир", now_), "OK sent 1");
  ServerReading r = Reply();
  ASSERT_EQ(r.kind, PacketKind::Info);
  auto info = protocol::ReadInfo(r.buffer);
  EXPECT_EQ(info.kind, 5);
  // ERR texts travel in KOI8-U, while INFO texts travel in Windows-1251.
  EXPECT_EQ(Text(info.text.data(), info.text.size()), platform::Utf8ToCp1251("Привет, мир"));

  // "*" as the target, then kind -3, delay 12 and the send time before the text.
  EXPECT_EQ(server_->Control("info7 * -3 12 1700000000 Счёт пополнен", now_), "OK sent 1");
  r = Reply();
  ASSERT_EQ(r.kind, PacketKind::Info7);
  auto info7 = protocol::ReadInfo7(r.buffer);
  EXPECT_EQ(info7.kind, -3);
  EXPECT_EQ(info7.delay, 12);
  EXPECT_EQ(info7.sendTime, 1700000000);
  EXPECT_EQ(Text(info7.text.data(), info7.text.size()), platform::Utf8ToCp1251("Счёт пополнен"));

  // A text longer than the field fills it, with no NUL.
  EXPECT_EQ(server_->Control("info 198.18.0.2:5555 0 " + std::string(300, 'x'), now_), "OK sent 1");
  info = protocol::ReadInfo(Reply().buffer);
  EXPECT_EQ(std::string(info.text.data(), info.text.size()), std::string(235, 'x'));
}

TEST_F(AccessServerTest, ControlErrorsSendNothing) {
  Connect();
  Reply();
  // Each command here has a bad value, target or name, and the ERROR reply must leave sent_ empty.
  // Among them, garbage of 513 bytes and oversize of 512 are refused, while the next test accepts
  // garbage of 100 and oversize of 700.
  const char* bad[] = {"info demo 200 x",     "info7 demo 1 x now t", "info7 demo 1 1 later t", "garbage demo 513",
                       "oversize demo 512",   "raw demo abc",         "raw demo zz",            "drop sideways 5",
                       "drop out 101",        "silent maybe",         "info nobody 1 x",        "frobnicate",
                       "set nobody cash 1",   "set demo cash lots",   "delay -1"};
  for (const char* cmd : bad) {
    std::string reply = server_->Control(cmd, now_);
    EXPECT_EQ(reply.rfind("ERROR", 0), 0u) << cmd << " -> " << reply;
  }
  EXPECT_TRUE(sent_.empty());
}

TEST_F(AccessServerTest, GarbageOversizeAndRaw) {
  Connect();
  Reply();
  // garbage sends exactly the given number of bytes.
  EXPECT_EQ(server_->Control("garbage demo 100", now_), "OK sent 1");
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].bytes.size(), 100u);
  sent_.clear();
  EXPECT_EQ(server_->Control("oversize demo 700", now_), "OK sent 1");
  ASSERT_EQ(sent_.size(), 1u);
  ASSERT_EQ(sent_[0].bytes.size(), 700u);
  // Its first 512 bytes are a readable ERR: only the length makes it nothing.
  std::vector<std::uint8_t> head(sent_[0].bytes.begin(), sent_[0].bytes.begin() + 512);
  ServerReading r = protocol::ReadServerDatagram(head, protocol::MakeCredentialField("secret"));
  EXPECT_EQ(r.kind, PacketKind::Err);
  // Read whole, the 700 bytes give nothing at all.
  EXPECT_EQ(protocol::ReadServerDatagram(sent_[0].bytes, protocol::MakeCredentialField("secret")).outcome,
            ServerReading::Outcome::Nothing);
  sent_.clear();
  // raw sends the hex bytes as given, here to an endpoint with no session.
  EXPECT_EQ(server_->Control("raw 198.18.0.9:1 00ff10", now_), "OK sent 1");
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].bytes, (std::vector<std::uint8_t>{0x00, 0xff, 0x10}));
}

TEST_F(AccessServerTest, ImpairmentsShapeTheKeepAlives) {
  Connect();
  Reply();
  // Each step moves one keep-alive interval ahead, sends an ALIVE_ACK numbered 0, ticks, and
  // returns how many datagrams went out in all.
  auto keepalives = [&](int n) {
    sent_.clear();
    for (int i = 0; i < n; ++i) {
      now_ += 2000;
      Send(PacketKind::AliveAck, 0);  // keeps the session from expiring
      server_->OnTick(now_);
    }
    return sent_.size();
  };
  EXPECT_EQ(keepalives(10), 10u);
  ASSERT_EQ(server_->Control("drop out 50", now_), "OK");
  // With half the outgoing datagrams dropped, 5 of 10 keep-alives arrive.
  EXPECT_EQ(keepalives(10), 5u);
  ASSERT_EQ(server_->Control("drop out 0", now_), "OK");
  ASSERT_EQ(server_->Control("keepalive off", now_), "OK");
  // keepalive off stops them without ending the session.
  EXPECT_EQ(keepalives(3), 0u);
  EXPECT_EQ(server_->SessionCount(), 1u);
  ASSERT_EQ(server_->Control("keepalive on", now_), "OK");
  ASSERT_EQ(server_->Control("duplicate 100", now_), "OK");
  // duplicate 100 sends each datagram twice, so 2 keep-alives become 4.
  EXPECT_EQ(keepalives(2), 4u);
  ASSERT_EQ(server_->Control("clear", now_), "OK");
  ASSERT_EQ(server_->Control("silent on", now_), "OK");
  // After clear, silent on sends nothing, not even a reply to CONN_SYN.
  EXPECT_EQ(keepalives(2), 0u);
  Send(PacketKind::ConnSyn);
  EXPECT_TRUE(sent_.empty());
  ASSERT_EQ(server_->Control("silent off", now_), "OK");

  // Delay: held back until due, and the deadline says when.
  ASSERT_EQ(server_->Control("delay 300", now_), "OK");
  sent_.clear();
  Send(PacketKind::ConnSyn);
  EXPECT_TRUE(sent_.empty());
  // The deadline reports the held reply, 300 ms ahead.
  EXPECT_EQ(server_->NextDeadline(), now_ + 300);
  now_ += 300;
  server_->OnTick(now_);
  EXPECT_EQ(Reply().kind, PacketKind::ConnSynAck);
}

TEST_F(AccessServerTest, HugeRatesHoldTheFiguresAtTheLimits) {
  // Rates the config accepts, over ten seconds, go beyond 64 bits: the
  // figures stay at the limits instead of wrapping round to nonsense.
  Make("[account rich]\npassword = r\nkeepalive-interval = 10\nrate-up = 9223372036854775807\n"
       "month-down = 9223372036854775000\nrate-down = 1000\ncash-rate = 9000000000000000\n");
  Send(PacketKind::ConnSyn, 0, "rich", "r");
  ServerReading r = Reply("r");
  ASSERT_EQ(r.kind, PacketKind::ConnSynAck);
  // Completes the handshake; the first ALIVE_SYN is then discarded.
  Send(PacketKind::ConnAck, protocol::ReadConnSynAck(r.buffer).sequence + 1, "rich", "r");
  sent_.clear();
  now_ += 10000;
  server_->OnTick(now_);
  r = Reply("r");
  ASSERT_EQ(r.kind, PacketKind::AliveSyn);
  const protocol::StatRecord st = protocol::ReadAliveSyn(r.buffer).stat;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // INT64_MAX per second for 10 s stays at INT64_MAX instead of wrapping.
  EXPECT_EQ(st.sessionUp[0], kMax);
  EXPECT_EQ(st.monthUp[0], kMax);
  // The ordinary rate is unaffected: 1000 * 10 = 10000.
  EXPECT_EQ(st.sessionDown[0], 10000);
  EXPECT_EQ(st.monthDown[0], kMax);
  // cash-rate 9000000000000000 is 9e18 thousandths per second; over 10 s that is far beyond 64
  // bits, and cash stops at -INT64_MAX.
  EXPECT_EQ(st.cash, -kMax);
}

TEST_F(AccessServerTest, SequenceWrapsRoundAtTheInt32Limit) {
  Make("[server]\nsequence-start = 2147483647\n");
  // Adds one through uint32, so INT32_MAX wraps to INT32_MIN; adding one to a signed int32 at its
  // limit would be undefined behaviour.
  auto plus1 = [](std::int32_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) + 1u); };
  Send(PacketKind::ConnSyn);
  ServerReading r = Reply();
  ASSERT_EQ(r.kind, PacketKind::ConnSynAck);
  const std::int32_t first = protocol::ReadConnSynAck(r.buffer).sequence;
  EXPECT_EQ(first, std::numeric_limits<std::int32_t>::max());
  Send(PacketKind::ConnAck, plus1(first));
  r = Reply();  // the first keep-alive goes out at once
  ASSERT_EQ(r.kind, PacketKind::AliveSyn);
  const std::int32_t second = protocol::ReadAliveSyn(r.buffer).sequence;
  // The ALIVE_SYN carries the wrapped number.
  EXPECT_EQ(second, std::numeric_limits<std::int32_t>::min());
  Send(PacketKind::AliveAck, plus1(second));
  // An acknowledgement of INT32_MIN + 1 counts as right.
  EXPECT_NE(Status().find("\"ack_errors\":0"), std::string::npos) << Status();
}

TEST_F(AccessServerTest, DelayQueueIsBounded) {
  // 300 datagrams of 64 KiB under a ten-minute delay: the queue keeps what
  // fits in 16 MiB and loses the rest, then sends what it kept.
  ASSERT_EQ(server_->Control("delay 600000", now_), "OK");
  // 256 * 65507 = 16769792 bytes fits in 16 MiB (16777216), while 257 would need 16835299. So 256
  // are kept and 44 are lost, yet each command still answers "OK sent 1".
  for (int i = 0; i < 300; ++i) ASSERT_EQ(server_->Control("oversize 198.18.0.9:5555 65507", now_), "OK sent 1");
  EXPECT_TRUE(sent_.empty());
  EXPECT_NE(Status().find("\"delayed_datagrams\":256,"), std::string::npos) << Status().substr(0, 200);
  now_ += 600000;
  server_->OnTick(now_);
  // After ten minutes, all 256 held datagrams go out.
  EXPECT_EQ(sent_.size(), 256u);
  EXPECT_NE(Status().find("\"delayed_datagrams\":0,"), std::string::npos);
  // The bytes sent free the room again.
  sent_.clear();
  ASSERT_EQ(server_->Control("oversize 198.18.0.9:5555 65507", now_), "OK sent 1");
  // Once sent, those bytes no longer count against the limit.
  EXPECT_NE(Status().find("\"delayed_datagrams\":1,"), std::string::npos);
}

TEST_F(AccessServerTest, DroppedIncomingDatagramsAreNotAnswered) {
  // Every incoming datagram is dropped before it is handled, so no session starts.
  ASSERT_EQ(server_->Control("drop in 100", now_), "OK");
  Send(PacketKind::ConnSyn);
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(server_->SessionCount(), 0u);
}

TEST_F(AccessServerTest, RestartForgetsSessions) {
  std::int32_t first = Connect();
  Reply();
  // restart forgets the sessions and reports how many it forgot.
  EXPECT_EQ(server_->Control("restart", now_), "OK forgot 1 sessions");
  EXPECT_EQ(server_->SessionCount(), 0u);
  now_ += 5000;
  server_->OnTick(now_);
  // Without a session, neither a tick nor an acknowledgement brings a datagram.
  Send(PacketKind::AliveAck, 43);
  EXPECT_TRUE(sent_.empty());  // no session: no keep-alive, no answer
  EXPECT_EQ(Connect(), first);  // numbering starts over, as after a real restart
}

TEST_F(AccessServerTest, QuietClientsAreForgotten) {
  Connect();
  Reply();
  for (int i = 0; i < 15; ++i) {  // 30 s of keep-alives with no answer
    now_ += 2000;
    server_->OnTick(now_);
  }
  // 30 s without a client datagram, equal to session-expiry, still keeps the session.
  EXPECT_EQ(server_->SessionCount(), 1u);
  now_ += 2000;
  server_->OnTick(now_);
  // Two more seconds pass the limit, and the session is forgotten.
  EXPECT_EQ(server_->SessionCount(), 0u);
}

TEST_F(AccessServerTest, SetChangesAnAccountAtRunTime) {
  // set changes the account's refuse text while the server runs.
  EXPECT_EQ(server_->Control("set demo refuse Приходите завтра", now_), "OK");
  Send(PacketKind::ConnSyn);
  ServerReading r = Reply();
  ASSERT_EQ(r.kind, PacketKind::Err);
  EXPECT_EQ(KoiToUtf8(Text(protocol::ReadErr(r.buffer).text.data(), 235)), "Приходите завтра");
  // Without a text, set removes the refusal.
  EXPECT_EQ(server_->Control("set demo refuse", now_), "OK");
  Send(PacketKind::ConnSyn);
  EXPECT_EQ(Reply().kind, PacketKind::ConnSynAck);
}

TEST_F(AccessServerTest, HistoryOfClientsIsBounded) {
  // Datagrams from many addresses (spoofed ones, say) must not grow the
  // server without bound; the newest addresses are kept.
  for (std::uint32_t i = 0; i < 1500; ++i) {
    // Each datagram arrives one millisecond after the previous one.
    ++now_;
    // 1500 addresses that differ in their low bits, each sending a CONN_SYN for an unknown login.
    Send(PacketKind::ConnSyn, 0, "nobody", "x", Endpoint{htonl(0xC6130000u + i), 5555});
  }
  std::string st = Status();
  std::size_t clients = 0;
  // Each client in the status document has one "received" member.
  for (std::size_t pos = 0; (pos = st.find("\"received\":", pos)) != std::string::npos; ++pos) ++clients;
  // At most 1024 client histories are kept.
  EXPECT_EQ(clients, 1024u);
  EXPECT_NE(st.find("198.19.5.219:5555"), std::string::npos);   // the last one (1499)
  EXPECT_EQ(st.find("\"198.19.0.0:5555\""), std::string::npos);  // the first one went
}

TEST(Endpoint, ParsesAndPrints) {
  auto ep = Endpoint::Parse("198.18.0.2:5555");
  ASSERT_TRUE(ep);
  EXPECT_EQ(ep->ToString(), "198.18.0.2:5555");
  // A missing port, a port above 65535 and a host name instead of a dotted address are each
  // refused.
  EXPECT_FALSE(Endpoint::Parse("198.18.0.2"));
  EXPECT_FALSE(Endpoint::Parse("198.18.0.2:65536"));
  EXPECT_FALSE(Endpoint::Parse("demo:1"));
}

}  // namespace
}  // namespace zv::tools
