// The session engine driven one turn at a time with a fake clock and a fake
// transport. The state table is a table of scenarios: every step asserts the
// datagrams sent, the callbacks made (in order), the event and the state.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#endif

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "protocol/auth_client.h"
#include "protocol/koi.h"
#include "protocol/wire.h"
#include "tests/protocol/fake_net.h"

namespace zv::protocol {
namespace {

using test::FakeClock;
using test::FakeNet;
using Bytes = std::vector<std::uint8_t>;

// The login every sent datagram must carry; Sent() also compares its first four bytes with the
// trailing int of each CONN_SYN and DISCONN_SYN, so it needs at least four characters.
const char kLogin[] = "user";
const char kPassword[] = "pw";
const std::uint16_t kPort = 5000;

// Every server datagram built below is keyed with this credential field unless a caller passes
// another password, as Foreign() and the password-change test do.
CredentialField Pw(const char* p = kPassword) { return MakeCredentialField(p); }
// The builders fill a fixed ServerBuffer and return the length they used; Take copies just that
// prefix so each datagram has its real size. n must not exceed the buffer size.
Bytes Take(const ServerBuffer& b, std::size_t n) { return Bytes(b.begin(), b.begin() + static_cast<long>(n)); }

// ---- Server datagrams ---------------------------------------------------------

Bytes ConnSynAck(std::int32_t seq, std::int32_t alive = 60, std::int32_t handshake = 5,
                 const char* password = kPassword) {
  // Only the first two name fields are filled, and the harness's names callback skips empty ones,
  // so every ConnSynAck() yields exactly kDirNamesCall. The sequence given comes back plus one in
  // the CONN_ACK, e.g. 41 gives "CONN_ACK 42".
  ConnSynAckRecord r;
  r.sequence = seq;
  r.aliveTimeout = alive;
  r.handshakeTimeout = handshake;
  // Eight bytes with no terminator; the names callback reads each field with strnlen bounded by
  // kDirNameSize.
  std::memcpy(r.names[0].data(), "Internet", 8);
  std::memcpy(r.names[1].data(), "\xE7\xCF\xD2\xCF\xC4", 5);  // KOI8-U "Город"
  ServerBuffer b;
  return Take(b, BuildConnSynAck(r, Pw(password), b));
}
// The sequence drives the ALIVE_ACK number (seq + 1), and cash is what GetStat().cash reports once
// the engine has stored the statistics, which Step::cash checks.
Bytes AliveSyn(std::int32_t seq, std::int64_t cash = 5000, const char* password = kPassword) {
  AliveSynRecord r;
  r.sequence = seq;
  r.stat.cash = cash;
  r.stat.monthUp[3] = 77;
  ServerBuffer b;
  return Take(b, BuildAliveSyn(r, Pw(password), b));
}
Bytes DisconnSynAck(std::int32_t seq) {
  ServerBuffer b;
  return Take(b, BuildDisconnSynAck({seq}, Pw(), b));
}
Bytes Fin() {
  ServerBuffer b;
  return Take(b, BuildFin(Pw(), b));
}
const char kKoiErr[] = "\xEF\xDB\xC9\xC2\xCB\xC1 1";       // KOI8-U "Ошибка 1"
const char kWinErr[] = "\xCE\xF8\xE8\xE1\xEA\xE0 1";       // the same in Windows-1251
// Err enciphers the text under the password and PlainErr sends it in the clear. Both carry KOI8-U
// text, and the scenarios expect GetErrorText to return kWinErr, the Windows-1251 form.
Bytes Err(const char* text = kKoiErr) {
  ServerBuffer b;
  return Take(b, BuildErr(text, Pw(), b));
}
Bytes PlainErr(const char* text = kKoiErr) {
  ServerBuffer b;
  return Take(b, BuildPlainErr(text, b));
}
// In SynSent the engine takes a plain UPDATE as the wrong-password outcome; in Connected and the
// closing states it is ignored, as the scenarios below expect.
Bytes Update() {
  ServerBuffer b;
  return Take(b, BuildPlainUpdate(b));
}
// A datagram that does not decipher under the password.
Bytes Foreign() { return AliveSyn(1, 1, "someone else"); }
// The client's own kind coming back, enciphered under the password.
Bytes OwnKind() {
  // 24 zero bytes with the kind name at offset 4. Twenty-four bytes is three 8-byte Blowfish
  // blocks, so the whole vector is enciphered.
  Bytes r(24, 0);
  std::memcpy(r.data() + 4, "CONN_SYN", 8);
  Blowfish(Pw()).EncipherWireBlocks(r);
  return r;
}
// The text is copied without its terminator into the fixed field and must not be longer than that
// field. A 235-character text fills it, as LongTextsAreCutAndTerminated shows.
Bytes Info(std::int8_t kind, const char* text) {
  InfoRecord r;
  r.kind = kind;
  std::memcpy(r.text.data(), text, std::strlen(text));
  ServerBuffer b;
  return Take(b, BuildInfo(r, Pw(), b));
}
// INFO_7 carries its own send time and delay. The message callback reports both as given, e.g.
// kind 2, time 1690000000 and delay -4 appear as "news|2|-4|1690000000".
Bytes Info7(std::int8_t kind, std::int32_t sendTime, std::int8_t delay, const char* text) {
  Info7Record r;
  r.kind = kind;
  r.sendTime = sendTime;
  r.delay = delay;
  std::memcpy(r.text.data(), text, std::strlen(text));
  ServerBuffer b;
  return Take(b, BuildInfo7(r, Pw(), b));
}

// ---- Harness ------------------------------------------------------------------

struct Harness {
  // startTick seeds the fake clock. When withCallbacks is false every callback stays unset, so a
  // test can install its own or check that unset callbacks are skipped.
  explicit Harness(std::uint32_t startTick = 1000000, bool withCallbacks = true)
      : clock(std::make_shared<FakeClock>(startTick)) {
    AuthClient::Options o;
    o.clock = clock;
    o.socketFactory = net.Factory();
    // No background thread: a turn happens only when a test calls RunTurn, which makes each step
    // deterministic.
    o.startWorker = false;
    // Construction binds a socket through the fake network at once, which is why OpenSockets() is
    // 1 on a fresh harness.
    client = std::make_unique<AuthClient>(htonl(INADDR_LOOPBACK), kPort, o);
    client->SetLogin(kLogin);
    client->SetPassword(kPassword);
    if (!withCallbacks) return;
    // Each callback appends one line to calls in the order the engine makes them, and steps
    // compare the whole list. The number after "state:" is the callback's argument, 1 on a
    // keep-alive and 0 on a drop.
    client->SetStateCallback([this](int c) { calls.push_back("state:" + std::to_string(c)); });
    client->SetMessageCallback([this](const char* text, int kind, int delay, std::int32_t time) {
      calls.push_back("message:" + std::string(text) + "|" + std::to_string(kind) + "|" +
                      std::to_string(delay) + "|" + std::to_string(time));
    });
    // Names arrive in KOI8-U. Each filled one is converted to Windows-1251 and followed by a
    // comma, and the convert flag is printed as passed, which gives the shape of kDirNamesCall.
    client->SetDirNamesCallback([this](const DirNames& names, int convert) {
      std::string s = "dirnames(" + std::to_string(convert) + "):";
      for (const auto& n : names) {
        // Empty fields are skipped, so only filled names appear in the line.
        if (n[0] == '\0') continue;
        std::array<char, kDirNameSize> win{};
        KoiToWin(win.data(), n.data(), kDirNameSize);
        // strnlen bounds the read because a name that fills its field has no terminator.
        s += std::string(win.data(), strnlen(win.data(), kDirNameSize)) + ",";
      }
      calls.push_back(s);
    });
  }

  // The datagrams sent since the last call, decoded as the server reads them:
  // "CONN_SYN", "CONN_ACK 42", ... Each must be a well-formed 64-byte datagram
  // from our login under the current password.
  std::vector<std::string> Sent(const char* password = kPassword) {
    std::vector<std::string> out;
    // TakeSent empties the fake's outbox, so each call sees only the datagrams since the previous
    // call. Tests call Sent() on its own to discard setup traffic.
    for (const auto& d : net.TakeSent()) {
      const auto h = ReadClientHeader(d);
      EXPECT_TRUE(h.wellFormed);
      EXPECT_EQ(h.version, 7);
      EXPECT_EQ(h.login, MakeCredentialField(kLogin));
      // The body is deciphered with the given password. If no kind can be read the datagram is
      // listed as "?", so a wrong key shows up as a mismatch in the comparison rather than a
      // crash.
      const auto body = ReadClientBody(d, Pw(password));
      if (!body.kind) {
        out.push_back("?");
        continue;
      }
      std::string s = KindName(*body.kind);
      // SYN kinds must report length 96 and carry no sequence; every other kind must report 64 and
      // gets its sequence appended, e.g. "ALIVE_ACK 101".
      const bool syn = *body.kind == PacketKind::ConnSyn || *body.kind == PacketKind::DisconnSyn;
      EXPECT_EQ(body.length, syn ? 96 : 64) << s;
      if (syn) {
        // The login's first four bytes at 60, read back as a little-endian int32.
        const auto tail = static_cast<std::uint32_t>(body.sequence);
        // Bytes are taken low first: "user" stored as a little-endian int32 is 0x72657375, whose
        // bytes in that order are 'u','s','e','r'.
        const char head[4] = {static_cast<char>(tail), static_cast<char>(tail >> 8),
                              static_cast<char>(tail >> 16), static_cast<char>(tail >> 24)};
        EXPECT_EQ(std::memcmp(head, kLogin, 4), 0) << s;
      } else {
        s += " " + std::to_string(body.sequence);
      }
      out.push_back(s);
    }
    return out;
  }

  // GetErrorText fills and terminates buf, so at most 254 characters come back, and an empty
  // stored text gives "".
  std::string ErrorText() {
    char buf[255];
    client->GetErrorText(buf, sizeof buf);
    return buf;
  }

  // Shared with the client, so Advance moves the time the engine sees, and the engine's own 20 ms
  // pauses move it too.
  std::shared_ptr<FakeClock> clock;
  FakeNet net;
  // Declared after clock and net, so it is destroyed first, while the fake network that made its
  // socket still exists.
  std::unique_ptr<AuthClient> client;
  std::vector<std::string> calls;
};

// ---- Scenario table -----------------------------------------------------------

using Action = std::function<void(Harness&)>;
// Queues one datagram; the next turn receives at most one, so a step that queues one expects it to
// be gone afterwards.
Action In(Bytes d) {
  return [d = std::move(d)](Harness& h) { h.net.Push(d); };
}
Action Connect() {
  // Only posts the request; the engine acts on it during a turn when the state allows it, and
  // otherwise it stays pending.
  return [](Harness& h) { h.client->RequestConnect(); };
}
Action Disconnect() {
  return [](Harness& h) { h.client->RequestDisconnect(); };
}
// Moves the fake clock before the turn runs, so the turn's checks see the extra time.
Action Wait(std::uint32_t ms) {
  return [ms](Harness& h) { h.clock->Advance(ms); };
}
Action Reconnect(bool on) {
  return [on](Harness& h) { h.client->SetReconnect(on); };
}

using S = SessionState;
using E = ClientEvent;

// One turn: actions run in order, calls is cleared, RunTurn runs once, and then everything the
// turn produced is compared with these fields.
struct Step {
  Step(std::vector<Action> b, S a, std::vector<std::string> s, std::vector<std::string> c, E e,
       std::optional<std::string> text = std::nullopt, std::optional<std::int64_t> money = std::nullopt)
      : before(std::move(b)), after(a), sent(std::move(s)), calls(std::move(c)), event(e),
        errorText(std::move(text)), cash(money) {}
  // Run before calls is cleared, so any callback an action fires is not counted against the step.
  std::vector<Action> before;
  S after;
  // The datagrams sent during the turn, in Sent()'s decoded form.
  std::vector<std::string> sent;
  std::vector<std::string> calls;
  // Compared with TakeEvent(), which also empties the slot, so each step sees only what was left
  // since the previous step.
  E event;
  std::optional<std::string> errorText;  // checked when set
  std::optional<std::int64_t> cash;      // GetStat().cash, checked when set
};

struct Scenario {
  // startTick lets a scenario begin near the 32-bit wrap of the tick.
  Scenario(const char* n, std::vector<Step> s, std::uint32_t tick = 1000000)
      : name(n), steps(std::move(s)), startTick(tick) {}
  const char* name;
  std::vector<Step> steps;
  std::uint32_t startTick = 1000000;
};

// The names callback's line for every ConnSynAck(): convert flag 1, then both names in
// Windows-1251.
const std::string kDirNamesCall = "dirnames(1):Internet,\xC3\xEE\xF0\xEE\xE4,";
// The text stored for the wrong-password outcome is the engine's own constant, so the expectation
// follows any change to it.
const std::string kWrongPasswordWin = kWrongPasswordText;

// Steps that bring a fresh client to a state (turn boundaries as in a real run).
Step ToSynSent() { return {{Connect()}, S::SynSent, {"CONN_SYN"}, {}, E::None}; }
// Answers sequence 41, so the CONN_ACK carries 42. alive and handshake become the session's limits
// in seconds, and the only call is the names callback; state:1 comes only with a keep-alive.
Step ToConnected(std::int32_t alive = 60, std::int32_t handshake = 5) {
  return {{In(ConnSynAck(41, alive, handshake))}, S::Connected, {"CONN_ACK 42"}, {kDirNamesCall},
          E::PacketProcessed};
}
// From Connected: one DISCONN_SYN and no callback.
Step ToDisconnSynSent() { return {{Disconnect()}, S::DisconnSynSent, {"DISCONN_SYN"}, {}, E::None}; }
Step ToDisconnAckSent() {
  // DISCONN_SYN_ACK 7 is answered with DISCONN_ACK 8.
  return {{In(DisconnSynAck(7))}, S::DisconnAckSent, {"DISCONN_ACK 8"}, {}, E::PacketProcessed};
}
// A turn with no input that must change nothing, showing that no pending request or timer fires.
Step Quiet(S s) { return {{}, s, {}, {}, E::None}; }

// Wait so that the next turn's checks see exactly `elapsed` ms since the state
// changed in the previous turn: 20 ms were left of that turn and 20 ms pass in
// the receive step before the checks.
Action WaitUntilElapsed(std::uint32_t elapsed) { return Wait(elapsed - 40); }

std::vector<Scenario> Scenarios() {
  std::vector<Scenario> v;

  // state:1 first comes with the ALIVE_SYN, not with the CONN_SYN_ACK, and a FIN in DisconnAckSent
  // ends the session with state:0 and no further datagram.
  v.push_back({"a whole session",
               {ToSynSent(), ToConnected(),
                {{In(AliveSyn(100, 1234))}, S::Connected, {"ALIVE_ACK 101"}, {"state:1"}, E::PacketProcessed,
                 std::nullopt, 1234},
                Quiet(S::Connected), ToDisconnSynSent(), ToDisconnAckSent(),
                {{In(Fin())}, S::Idle, {}, {"state:0"}, E::PacketProcessed},
                Quiet(S::Idle)}});

  // Expiry comes at (limit + 1) × 1000 ms after the state change. The limit before any
  // CONN_SYN_ACK behaves as 5 s, so 5999 ms still waits, and the next empty turn, at 6039 ms,
  // drops.
  v.push_back({"handshake timeout: 5999 ms waits, 6000 ms gives up",
               {ToSynSent(),
                {{WaitUntilElapsed(5999)}, S::SynSent, {}, {}, E::None},
                {{}, S::Idle, {}, {"state:0"}, E::None},
                Quiet(S::Idle)}});

  // At 6000 ms exactly, the check in that very turn drops the handshake.
  v.push_back({"handshake timeout at exactly 6000 ms",
               {ToSynSent(), {{WaitUntilElapsed(6000)}, S::Idle, {}, {"state:0"}, E::None}, Quiet(S::Idle)}});

  // With reconnect on, the drop turn only posts a Connect; the CONN_SYN goes out on the following
  // turn, from Idle.
  v.push_back({"handshake timeout with reconnect sends a new CONN_SYN next turn",
               {{{Reconnect(true), Connect()}, S::SynSent, {"CONN_SYN"}, {}, E::None},
                {{WaitUntilElapsed(6000)}, S::Idle, {}, {"state:0"}, E::None},
                {{}, S::SynSent, {"CONN_SYN"}, {}, E::None}}});

  // Starts 3000 ms below the 32-bit wrap, so the tick passes zero during the wait; the expected
  // timing is the same as without the wrap.
  v.push_back({"the tick wraps round during the handshake",
               {ToSynSent(),
                {{WaitUntilElapsed(5999)}, S::SynSent, {}, {}, E::None},
                {{}, S::Idle, {}, {"state:0"}, E::None}},
               0xFFFFFFFFu - 3000u});

  // In one turn the names callback fires on receipt and the expired handshake then drops with
  // state:0. The received answer still completes the connection with CONN_ACK 42, and the Connect
  // posted by reconnect stays pending.
  v.push_back({"same turn: CONN_SYN_ACK and an expired handshake drop, then still connect",
               {{{Reconnect(true), Connect()}, S::SynSent, {"CONN_SYN"}, {}, E::None},
                {{WaitUntilElapsed(6000), In(ConnSynAck(41))}, S::Connected, {"CONN_ACK 42"},
                 {kDirNamesCall, "state:0"}, E::PacketProcessed},
                // The reconnect's Connect waits while connected; a Disconnect replaces it.
                Quiet(S::Connected),
                ToDisconnSynSent()}});

  // The alive limit of 30 s from CONN_SYN_ACK governs Connected: 30999 ms waits and the next turn
  // drops.
  v.push_back({"timeouts from CONN_SYN_ACK (30, 10) replace the defaults",
               {ToSynSent(), ToConnected(30, 10),
                {{WaitUntilElapsed(30999)}, S::Connected, {}, {}, E::None},
                {{}, S::Idle, {}, {"state:0"}, E::None}}});

  // The handshake limit of 10 s also times DisconnSynSent: 10999 ms waits and the next turn drops.
  v.push_back({"handshake timeout of 10 applies to the closing handshake",
               {ToSynSent(), ToConnected(30, 10), ToDisconnSynSent(),
                {{WaitUntilElapsed(10999)}, S::DisconnSynSent, {}, {}, E::None},
                {{}, S::Idle, {}, {"state:0"}, E::None}}});

  // The ALIVE_SYN at 25 s restarts the count, so the 30999 ms are measured from it; without the
  // restart the session would already have dropped.
  v.push_back({"each ALIVE_SYN restarts the keep-alive limit",
               {ToSynSent(), ToConnected(30, 10),
                {{Wait(25000), In(AliveSyn(1))}, S::Connected, {"ALIVE_ACK 2"}, {"state:1"}, E::PacketProcessed},
                {{WaitUntilElapsed(30999)}, S::Connected, {}, {}, E::None},
                {{}, S::Idle, {}, {"state:0"}, E::None}}});

  // 61000 ms is exactly (60 + 1) × 1000, so the drop comes in that turn and the reconnect's
  // CONN_SYN in the next.
  v.push_back({"alive timeout with reconnect",
               {{{Reconnect(true), Connect()}, S::SynSent, {"CONN_SYN"}, {}, E::None}, ToConnected(),
                {{WaitUntilElapsed(61000)}, S::Idle, {}, {"state:0"}, E::None},
                {{}, S::SynSent, {"CONN_SYN"}, {}, E::None}}});

  // Reconnect is on, yet a timeout in DisconnAckSent only drops to Idle; the Quiet step shows that
  // no CONN_SYN follows. 6000 ms matches the default handshake limit of 5 s.
  v.push_back({"DisconnAckSent times out without reconnect",
               {{{Reconnect(true), Connect()}, S::SynSent, {"CONN_SYN"}, {}, E::None}, ToConnected(),
                ToDisconnSynSent(), ToDisconnAckSent(),
                {{WaitUntilElapsed(6000)}, S::Idle, {}, {"state:0"}, E::None},
                Quiet(S::Idle)}});

  // A limit of 0 still allows (0 + 1) × 1000 ms: 999 ms waits and the next turn, at 1039 ms,
  // drops.
  v.push_back({"timeout 0 expires a whole second after the change",
               {ToSynSent(), ToConnected(60, 0), ToDisconnSynSent(),
                {{WaitUntilElapsed(999)}, S::DisconnSynSent, {}, {}, E::None},
                {{}, S::Idle, {}, {"state:0"}, E::None}}});

  // 4000000000 ms is close to the whole 32-bit tick range, and none of the three timed states
  // expires with negative limits.
  v.push_back({"negative timeouts never expire",
               {ToSynSent(), ToConnected(-1, -5),
                {{Wait(4000000000u)}, S::Connected, {}, {}, E::None},
                ToDisconnSynSent(),
                {{Wait(4000000000u)}, S::DisconnSynSent, {}, {}, E::None},
                ToDisconnAckSent(),
                {{Wait(4000000000u)}, S::DisconnAckSent, {}, {}, E::None}}});

  // sequence + 1 wraps as a 32-bit two's-complement int: 2147483647 gives -2147483648, -1 gives 0,
  // and -100 gives -99.
  v.push_back({"acknowledgements carry sequence + 1, wrapping at 32 bits",
               {ToSynSent(), ToConnected(),
                {{In(AliveSyn(2147483647))}, S::Connected, {"ALIVE_ACK -2147483648"}, {"state:1"}, E::PacketProcessed},
                {{In(AliveSyn(-1))}, S::Connected, {"ALIVE_ACK 0"}, {"state:1"}, E::PacketProcessed},
                ToDisconnSynSent(),
                {{In(DisconnSynAck(-100))}, S::DisconnAckSent, {"DISCONN_ACK -99"}, {}, E::PacketProcessed}}});

  // INFO and INFO_7 send nothing and leave event None rather than PacketProcessed; INFO_7's own
  // time and delay pass through unchanged.
  v.push_back({"INFO and INFO_7 in Connected reach the message callback",
               {ToSynSent(), ToConnected(),
                {{In(Info(-3, "hello"))}, S::Connected, {}, {"message:hello|-3|0|1700000000"}, E::None},
                {{In(Info7(2, 1690000000, -4, "news"))}, S::Connected, {}, {"message:news|2|-4|1690000000"}, E::None},
                {{In(Info7(0, 5, 30, "later"))}, S::Connected, {}, {"message:later|0|30|5"}, E::None}}});

  // In Idle, SynSent and DisconnSynSent an INFO makes no callback at all.
  v.push_back({"INFO outside Connected is never shown",
               {{{In(Info(1, "idle"))}, S::Idle, {}, {}, E::None},
                ToSynSent(),
                {{In(Info7(1, 1, 1, "syn"))}, S::SynSent, {}, {}, E::None},
                ToConnected(), ToDisconnSynSent(),
                {{In(Info(1, "closing"))}, S::DisconnSynSent, {}, {}, E::None}}});

  // The Disconnect in Idle stays pending (Quiet sends nothing) until the Connect posted next
  // replaces it, so ToSynSent sees only a CONN_SYN.
  v.push_back({"a Disconnect posted in Idle waits; a newer Connect replaces it",
               {{{Disconnect()}, S::Idle, {}, {}, E::None},
                Quiet(S::Idle),
                ToSynSent()}});

  // A Connect posted in SynSent survives the move to Connected. After the ERR drops the session
  // (an ERR in Connected gives PacketProcessed), the pending Connect sends CONN_SYN on the next
  // turn.
  v.push_back({"a Connect posted in SynSent or Connected waits for Idle",
               {ToSynSent(),
                {{Connect()}, S::SynSent, {}, {}, E::None},
                ToConnected(),
                Quiet(S::Connected),
                {{In(Err())}, S::Idle, {}, {"state:0"}, E::PacketProcessed},
                {{}, S::SynSent, {"CONN_SYN"}, {}, E::None}}});

  // A Disconnect in SynSent sends DISCONN_SYN at once. A Connect in DisconnSynSent or
  // DisconnAckSent sends CONN_SYN in that same turn instead of waiting for Idle.
  v.push_back({"Disconnect in SynSent, Connect in both closing states",
               {ToSynSent(), ToDisconnSynSent(),
                {{Connect()}, S::SynSent, {"CONN_SYN"}, {}, E::None},
                ToConnected(), ToDisconnSynSent(), ToDisconnAckSent(),
                {{Connect()}, S::SynSent, {"CONN_SYN"}, {}, E::None}}});

  // In Idle, CONN_SYN_ACK fires the names callback and stores its handshake limit of 10 s, which
  // then times the next SynSent: 10999 ms still waits.
  v.push_back({"CONN_SYN_ACK in Idle: names and timeouts stored, nothing answered",
               {{{In(ConnSynAck(5, 60, 10))}, S::Idle, {}, {kDirNamesCall}, E::PacketProcessed},
                ToSynSent(),
                {{WaitUntilElapsed(10999)}, S::SynSent, {}, {}, E::None},
                {{}, S::Idle, {}, {"state:0"}, E::None}}});

  // No ALIVE_ACK and no state callback, but the cash of -250 is stored and the event is
  // PacketProcessed.
  v.push_back({"ALIVE_SYN in Idle updates the statistics only",
               {{{In(AliveSyn(9, -250))}, S::Idle, {}, {}, E::PacketProcessed, std::nullopt, -250}}});

  // Each kind a state does not handle still gives PacketProcessed and may store data (cash 42,
  // names), but sends nothing and changes no state.
  v.push_back({"kinds a state does not list are stored and ignored",
               {ToSynSent(),
                {{In(AliveSyn(3, 42))}, S::SynSent, {}, {}, E::PacketProcessed, std::nullopt, 42},
                {{In(Fin())}, S::SynSent, {}, {}, E::PacketProcessed},
                ToConnected(),
                {{In(DisconnSynAck(1))}, S::Connected, {}, {}, E::PacketProcessed},
                {{In(Fin())}, S::Connected, {}, {}, E::PacketProcessed},
                ToDisconnSynSent(),
                {{In(AliveSyn(4))}, S::DisconnSynSent, {}, {}, E::PacketProcessed},
                ToDisconnAckSent(),
                {{In(ConnSynAck(1))}, S::DisconnAckSent, {}, {kDirNamesCall}, E::PacketProcessed}}});

  // 513 bytes exceed what the engine accepts, so there is no event and no change. The final
  // Waiting() check still shows the datagram was consumed.
  v.push_back({"an oversize datagram counts as nothing received",
               {ToSynSent(), {{In(Bytes(513, 0))}, S::SynSent, {}, {}, E::None}}});

  // ERR and the wrong-password outcome in every state.
  v.push_back({"ERR in Idle is stored only",
               {{{In(Err())}, S::Idle, {}, {}, E::PacketProcessed, ""},
                {{In(Foreign())}, S::Idle, {}, {}, E::None, ""}}});

  // A refusal in SynSent gives ServerError and the server's text in Windows-1251, and reconnect
  // does not post a Connect, as the Quiet step shows.
  v.push_back({"ERR in SynSent: refusal with the server's text, no reconnect",
               {{{Reconnect(true), Connect()}, S::SynSent, {"CONN_SYN"}, {}, E::None},
                {{In(Err())}, S::Idle, {}, {"state:0"}, E::ServerError, kWinErr},
                Quiet(S::Idle)}});

  // A clear-text ERR is treated like an enciphered one.
  v.push_back({"plain ERR in SynSent",
               {ToSynSent(), {{In(PlainErr())}, S::Idle, {}, {"state:0"}, E::ServerError, kWinErr}}});

  // Three forms of the wrong-password outcome in SynSent: a reply that does not decipher, a plain
  // UPDATE, and the client's own kind echoed. Each refuses with kWrongPasswordWin.
  for (const auto& [what, datagram] : {std::pair{"wrong password in SynSent: undecipherable reply", Foreign()},
                                       std::pair{"wrong password in SynSent: plain UPDATE", Update()},
                                       std::pair{"wrong password in SynSent: own kind back", OwnKind()}}) {
    v.push_back({what,
                 {ToSynSent(),
                  {{In(datagram)}, S::Idle, {}, {"state:0"}, E::ServerError, kWrongPasswordWin},
                  Quiet(S::Idle)}});
  }

  // In Connected an ERR drops with PacketProcessed, not ServerError, stores no text, and with
  // reconnect on still posts no Connect.
  v.push_back({"ERR in Connected ends the session with StateCallback(0), no text, no reconnect",
               {{{Reconnect(true), Connect()}, S::SynSent, {"CONN_SYN"}, {}, E::None}, ToConnected(),
                {{In(Err())}, S::Idle, {}, {"state:0"}, E::PacketProcessed, ""},
                Quiet(S::Idle)}});

  // In Connected the three wrong-password forms are dropped silently, and the later ALIVE_SYN is
  // still answered.
  v.push_back({"wrong-password outcome in Connected is ignored",
               {ToSynSent(), ToConnected(),
                {{In(Foreign())}, S::Connected, {}, {}, E::None, ""},
                {{In(Update())}, S::Connected, {}, {}, E::None, ""},
                {{In(OwnKind())}, S::Connected, {}, {}, E::None, ""},
                {{In(AliveSyn(50))}, S::Connected, {"ALIVE_ACK 51"}, {"state:1"}, E::PacketProcessed}}});

  // In DisconnSynSent the foreign datagram is ignored, while a clear-text ERR drops with
  // PacketProcessed and no text.
  v.push_back({"ERR in DisconnSynSent drops with StateCallback(0)",
               {ToSynSent(), ToConnected(), ToDisconnSynSent(),
                {{In(Foreign())}, S::DisconnSynSent, {}, {}, E::None, ""},
                {{In(PlainErr())}, S::Idle, {}, {"state:0"}, E::PacketProcessed, ""}}});

  // In DisconnAckSent a plain UPDATE is ignored, while an enciphered ERR drops the same way.
  v.push_back({"ERR in DisconnAckSent drops with StateCallback(0)",
               {ToSynSent(), ToConnected(), ToDisconnSynSent(), ToDisconnAckSent(),
                {{In(Update())}, S::DisconnAckSent, {}, {}, E::None, ""},
                {{In(Err())}, S::Idle, {}, {"state:0"}, E::PacketProcessed, ""}}});

  return v;
}

// Each scenario gets a fresh harness at its own start tick, and SCOPED_TRACE names the scenario
// and step in any failure.
TEST(SessionTable, Scenarios) {
  for (const auto& sc : Scenarios()) {
    SCOPED_TRACE(sc.name);
    Harness h(sc.startTick);
    // A freshly bound client has no pending event.
    ASSERT_EQ(h.client->TakeEvent(), E::None);
    int n = 0;
    for (const auto& step : sc.steps) {
      SCOPED_TRACE("step " + std::to_string(++n));
      for (const auto& a : step.before) a(h);
      // Cleared after the actions and before the turn, so only the turn's callbacks are compared.
      h.calls.clear();
      h.client->RunTurn();
      // Sent() also checks each datagram's header, version, login and length.
      EXPECT_EQ(h.Sent(), step.sent);
      EXPECT_EQ(h.calls, step.calls);
      EXPECT_EQ(h.client->TakeEvent(), step.event);
      // The state's name is printed on a mismatch to make the failure readable.
      EXPECT_EQ(h.client->GetState(), step.after) << SessionStateName(h.client->GetState());
      if (step.errorText) {
        EXPECT_EQ(h.ErrorText(), *step.errorText);
      }
      if (step.cash) {
        EXPECT_EQ(h.client->GetStat().cash, *step.cash);
      }
      EXPECT_EQ(h.net.Waiting(), 0u);  // at most one datagram per turn, and it was taken
    }
  }
}

// ---- Other engine behaviour -----------------------------------------------------

TEST(Session, TurnTakesOneDatagramAndPausesTwice) {
  // A turn receives at most one datagram and pauses 20 ms twice on the fake clock, so it advances
  // the clock by 40 ms and leaves the second datagram queued.
  Harness h;
  h.net.Push(Info(0, "a"));
  h.net.Push(Info(0, "b"));
  const auto t0 = h.clock->TickMs();
  h.client->RunTurn();
  EXPECT_EQ(h.clock->TickMs() - t0, 40u);
  EXPECT_EQ(h.net.Waiting(), 1u);
}

// The reconnect rule pauses 20 ms before it posts Connect, and only after a
// timeout in SynSent or Connected: such a turn lasts 60 ms instead of 40.
TEST(Session, ReconnectRulePausesOnlyAfterItsTimeouts) {
  // state is where the drop happens, turnMs is the expected length of the drop turn, and
  // connectPosted says whether a CONN_SYN follows.
  struct Case {
    const char* what;
    S state;
    bool reconnect;
    std::uint32_t turnMs;
    bool connectPosted;
  };
  // Only SynSent and Connected with reconnect on take 60 ms and post a Connect; the closing states
  // ignore reconnect.
  const Case cases[] = {
      {"SynSent, reconnect off", S::SynSent, false, 40, false},
      {"SynSent, reconnect on", S::SynSent, true, 60, true},
      {"Connected, reconnect off", S::Connected, false, 40, false},
      {"Connected, reconnect on", S::Connected, true, 60, true},
      {"DisconnSynSent, reconnect on", S::DisconnSynSent, true, 40, false},
      {"DisconnAckSent, reconnect on", S::DisconnAckSent, true, 40, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    h.client->SetReconnect(c.reconnect);
    h.client->RequestConnect();
    h.client->RunTurn();
    // Beyond SynSent a CONN_SYN_ACK brings the client to Connected; the closing states then need a
    // Disconnect and, for DisconnAckSent, a DISCONN_SYN_ACK.
    if (c.state != S::SynSent) {
      h.net.Push(ConnSynAck(1));
      h.client->RunTurn();
    }
    if (c.state == S::DisconnSynSent || c.state == S::DisconnAckSent) {
      h.client->RequestDisconnect();
      h.client->RunTurn();
    }
    if (c.state == S::DisconnAckSent) {
      h.net.Push(DisconnSynAck(3));
      h.client->RunTurn();
    }
    ASSERT_EQ(h.client->GetState(), c.state);
    // Discards the setup datagrams, so the final check sees only the reconnect's.
    h.Sent();
    h.clock->Advance(100000);  // past every timeout
    const auto t0 = h.clock->TickMs();
    h.client->RunTurn();
    EXPECT_EQ(h.client->GetState(), S::Idle);
    EXPECT_EQ(h.clock->TickMs() - t0, c.turnMs);
    // The posted Connect shows on the next turn in Idle.
    h.client->RunTurn();
    EXPECT_EQ(h.Sent(), c.connectPosted ? std::vector<std::string>{"CONN_SYN"} : std::vector<std::string>{});
  }
}

TEST(Session, LongTextsAreCutAndTerminated) {
  Harness h;
  h.client->RequestConnect();
  h.client->RunTurn();
  // 300 characters, longer than the 235 the engine stores.
  const std::string long300(300, 'k');
  h.net.Push(Err(long300.c_str()));
  h.client->RunTurn();
  ASSERT_EQ(h.client->TakeEvent(), E::ServerError);

  char buf[255];
  // The 'Z' fill shows that the terminator is really written after the cut text.
  std::memset(buf, 'Z', sizeof buf);
  h.client->GetErrorText(buf, sizeof buf);
  // The stored text is cut at 235 characters even though the buffer could hold 254.
  EXPECT_EQ(std::string(buf), std::string(235, 'k'));
  char small[10];
  // A 10-byte buffer gives 9 characters and the terminator.
  h.client->GetErrorText(small, sizeof small);
  EXPECT_EQ(std::string(small), std::string(9, 'k'));
  char one[1] = {'Z'};
  // A size of 1 leaves room only for the terminator.
  h.client->GetErrorText(one, 1);
  EXPECT_EQ(one[0], '\0');
  h.client->GetErrorText(nullptr, 0);  // no effect, no crash

  // An INFO text that fills its field arrives as 235 bytes, terminated.
  h.client->RequestConnect();
  h.client->RunTurn();
  // The refusal left the client in Idle, so the new Connect went out, and this answer brings it to
  // Connected before the INFO.
  h.net.Push(ConnSynAck(1));
  h.client->RunTurn();
  // A 235-character text fills the INFO field, so it arrives with no terminator of its own and
  // must be terminated by the engine.
  h.net.Push(Info(0, std::string(235, 'i').c_str()));
  h.calls.clear();
  h.client->RunTurn();
  ASSERT_EQ(h.calls.size(), 1u);
  EXPECT_EQ(h.calls[0], "message:" + std::string(235, 'i') + "|0|0|1700000000");
}

TEST(Session, CallbacksMayReadTheClient) {
  Harness h(1000000, false);
  std::vector<std::pair<SessionState, std::int64_t>> seen;
  // Reads the client from inside its own callback. The expected pairs show that the ALIVE_SYN's
  // cash is stored before state:1 and that the state already reads Idle when state:0 comes.
  h.client->SetStateCallback([&](int) { seen.emplace_back(h.client->GetState(), h.client->GetStat().cash); });
  h.client->RequestConnect();
  h.client->RunTurn();
  h.net.Push(ConnSynAck(1));
  h.client->RunTurn();
  h.net.Push(AliveSyn(2, 999));
  h.client->RunTurn();
  h.net.Push(Err());
  h.client->RunTurn();
  // Exactly two calls: state:1 for the ALIVE_SYN and state:0 for the ERR in Connected.
  // CONN_SYN_ACK makes none.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_pair(S::Connected, std::int64_t{999}));
  EXPECT_EQ(seen[1], std::make_pair(S::Idle, std::int64_t{999}));
}

TEST(Session, UnsetCallbacksAreNotCalled) {
  Harness h(1000000, false);
  h.client->RequestConnect();
  // Each pass runs a turn and then queues the next datagram, so the first turn sends CONN_SYN and
  // each datagram is handled one turn later; the final turn handles the ERR.
  for (const auto& d : {ConnSynAck(1), AliveSyn(2), Info(0, "x"), Info7(0, 1, 1, "y"), Err()}) {
    h.client->RunTurn();
    h.net.Push(d);
  }
  h.client->RunTurn();
  // The ERR in Connected drops to Idle even though no state callback exists.
  EXPECT_EQ(h.client->GetState(), S::Idle);
  h.client->SetStateCallback(nullptr);  // clearing is allowed too
}

TEST(Session, NewPasswordTakesEffectOnTheNextDatagram) {
  Harness h;
  h.client->RequestConnect();
  h.client->RunTurn();
  h.net.Push(ConnSynAck(1));
  h.client->RunTurn();
  h.Sent();
  // Takes effect between turns: the next datagram must be keyed with the new password, and the
  // ALIVE_ACK sent back is too, which Sent("changed") checks.
  h.client->SetPassword("changed");
  h.net.Push(AliveSyn(10, 1, "changed"));
  h.client->RunTurn();
  EXPECT_EQ(h.Sent("changed"), std::vector<std::string>{"ALIVE_ACK 11"});
}

TEST(Session, ConstructionBindFailure) {
  FakeNet net;
  net.FailNextBinds(true);
  AuthClient::Options o;
  o.clock = std::make_shared<FakeClock>();
  o.socketFactory = net.Factory();
  AuthClient client(htonl(INADDR_LOOPBACK), kPort, o);  // startWorker stays true: no worker may start
  // The failed bind in the constructor is reported once as BindFailed, and the slot is then empty.
  EXPECT_EQ(client.TakeEvent(), E::BindFailed);
  EXPECT_EQ(client.TakeEvent(), E::None);
  EXPECT_EQ(client.GetState(), S::Idle);
  // A Connect on a socketless client followed by Close leaves no socket open.
  client.RequestConnect();
  client.Close();
  EXPECT_EQ(net.OpenSockets(), 0);
}

TEST(Session, SetServerWaitsForRebind) {
  Harness h;
  EXPECT_EQ(h.net.LastPort(), kPort);
  h.client->RequestConnect();
  h.client->RunTurn();
  h.net.Push(ConnSynAck(1));
  h.client->RunTurn();
  h.Sent();

  const std::uint32_t other = htonl(0xC6120001u);  // 198.18.0.1
  // SetServer only records the new peer: Binds stays 1 until Rebind is called.
  h.client->SetServer(other, 6000);
  EXPECT_EQ(h.net.Binds(), 1);
  EXPECT_TRUE(h.client->Rebind());
  EXPECT_EQ(h.net.Binds(), 2);
  EXPECT_EQ(h.net.OverlappingBinds(), 0);  // the old socket was closed before the new bind
  EXPECT_EQ(h.net.LastPeer(), other);
  EXPECT_EQ(h.net.LastPort(), 6000);
  EXPECT_EQ(h.net.OpenSockets(), 1);
  // Rebinding does not touch the session, so the next ALIVE_SYN is answered as before.
  EXPECT_EQ(h.client->GetState(), S::Connected);  // the session goes on
  h.net.Push(AliveSyn(5));
  h.client->RunTurn();
  EXPECT_EQ(h.Sent(), std::vector<std::string>{"ALIVE_ACK 6"});

  h.net.FailNextBinds(true);
  // A failed Rebind returns false, raises BindFailed and leaves no socket, but the state does not
  // change.
  EXPECT_FALSE(h.client->Rebind());
  EXPECT_EQ(h.client->TakeEvent(), E::BindFailed);
  EXPECT_EQ(h.net.OpenSockets(), 0);
  EXPECT_EQ(h.client->GetState(), S::Connected);
  h.client->RequestDisconnect();
  h.client->RunTurn();  // no socket: nothing sent, no crash
  EXPECT_TRUE(h.Sent().empty());
  // The state still moves to DisconnSynSent even though the DISCONN_SYN could not be sent.
  EXPECT_EQ(h.client->GetState(), S::DisconnSynSent);
}

TEST(Session, CloseReleasesTheSocketAndIsRepeatable) {
  Harness h;
  EXPECT_EQ(h.net.OpenSockets(), 1);
  // Close releases the socket; a second Close and a later turn do nothing and leave the client in
  // Idle.
  h.client->Close();
  EXPECT_EQ(h.net.OpenSockets(), 0);
  h.client->Close();
  h.client->RunTurn();
  EXPECT_EQ(h.client->GetState(), S::Idle);
}

// The event slot has two writers, the worker and the owner's Rebind, and the
// owner takes it only every 200 ms. An event waits there until it is taken
// and is never replaced by a lesser one meanwhile: BindFailed over
// ServerError over PacketProcessed.
TEST(Session, EventSlotKeepsTheWeightiestEventUntilTaken) {
  struct Turn {
    // No datagram is pushed when in is empty; such a turn only runs the timers.
    std::optional<Bytes> in;
    bool rebindFailsMidTurn = false;  // between the receive and the handling of what it took
  };
  struct Case {
    const char* what;
    S start;
    std::vector<Turn> turns;
    // The event TakeEvent must return after all turns, which the lesser events of later turns must
    // not have replaced.
    E kept;
  };
  // A FIN in SynSent gives only PacketProcessed, so the last case shows ServerError replacing a
  // lesser event, while the others show a weightier one surviving.
  const Case cases[] = {
      {"a failed Rebind while the turn handles a keep-alive", S::Connected, {{AliveSyn(9), true}}, E::BindFailed},
      {"a failed Rebind while the turn handles a refusal", S::SynSent, {{Err(), true}}, E::BindFailed},
      {"a failed Rebind, then turns with no socket", S::Connected, {{AliveSyn(9), true}, {}, {}}, E::BindFailed},
      {"a refusal, then the next turn's datagram", S::SynSent, {{Err()}, {Err()}}, E::ServerError},
      {"an update notice, then more datagrams", S::SynSent,
       {{Err("UPD_NEED 2.0")}, {Fin()}, {AliveSyn(3)}}, E::ServerError},
      {"a wrong password, then the next turn's datagram", S::SynSent, {{Foreign()}, {Fin()}}, E::ServerError},
      {"a keep-alive, then a refusal", S::SynSent, {{Fin()}, {Err()}}, E::ServerError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    h.client->RequestConnect();
    h.client->RunTurn();
    if (c.start == S::Connected) {
      h.net.Push(ConnSynAck(1));
      h.client->RunTurn();
    }
    ASSERT_EQ(h.client->GetState(), c.start);
    // The setup's CONN_SYN_ACK leaves PacketProcessed, which is taken here so each case starts
    // with an empty slot.
    ASSERT_EQ(h.client->TakeEvent(), c.start == S::Connected ? E::PacketProcessed : E::None);
    for (const auto& t : c.turns) {
      if (t.in) h.net.Push(*t.in);
      if (t.rebindFailsMidTurn) {
        // The hook fires at the turn's next fake sleep, between the receive and the handling, so
        // Rebind runs in mid-turn as the owner's thread would.
        h.clock->OnNextSleep([&h] {
          h.net.FailNextBinds(true);
          EXPECT_FALSE(h.client->Rebind());
        });
      }
      h.client->RunTurn();
    }
    EXPECT_EQ(h.client->TakeEvent(), c.kept);
    EXPECT_EQ(h.client->TakeEvent(), E::None);
    // Once taken, the slot takes any event again.
    h.net.FailNextBinds(false);
    ASSERT_TRUE(h.client->Rebind());
    h.net.Push(Fin());
    h.client->RunTurn();
    EXPECT_EQ(h.client->TakeEvent(), E::PacketProcessed);
  }
}

// The tick counts time asleep, so after a resume the fake clock jumps as the
// real one does: the first turn finds the keep-alive long overdue.
TEST(Session, ClockJumpAfterSuspend) {
  struct Case {
    const char* what;
    std::uint32_t startTick;
    std::uint32_t jumpMs;
    bool reconnect;
    S after;
    std::vector<std::string> calls;
    std::vector<std::string> nextTurnSent;
  };
  // 3600000 ms is an hour. 50000 ms is below the 61000 ms that the default alive limit of 60 s
  // allows, so that nap keeps the session.
  const Case cases[] = {
      {"an hour asleep drops the session", 1000000, 3600000, false, S::Idle, {"state:0"}, {}},
      {"an hour asleep with reconnect connects again", 1000000, 3600000, true, S::Idle, {"state:0"}, {"CONN_SYN"}},
      {"the tick wraps while asleep", 0xFFFF0000u, 3600000, true, S::Idle, {"state:0"}, {"CONN_SYN"}},
      {"a nap shorter than the keep-alive limit", 1000000, 50000, true, S::Connected, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h(c.startTick);
    h.client->SetReconnect(c.reconnect);
    h.client->RequestConnect();
    h.client->RunTurn();
    h.net.Push(ConnSynAck(1));
    h.client->RunTurn();
    // The ALIVE_SYN restarts the keep-alive count just before the jump.
    h.net.Push(AliveSyn(2));
    h.client->RunTurn();
    ASSERT_EQ(h.client->GetState(), S::Connected);
    h.Sent();
    h.calls.clear();

    h.clock->Advance(c.jumpMs);
    h.client->RunTurn();
    EXPECT_EQ(h.client->GetState(), c.after);
    EXPECT_EQ(h.calls, c.calls);
    // The drop turn itself sends nothing; with reconnect on, the CONN_SYN goes out on the next
    // turn.
    EXPECT_TRUE(h.Sent().empty());
    h.client->RunTurn();
    EXPECT_EQ(h.Sent(), c.nextTurnSent);
  }
}

// A callback that throws ends its turn; the engine reports it once on stderr
// and goes on with the next turn.
TEST(Session, ThrowingCallbackEndsOnlyItsTurn) {
  Harness h;
  int throws = 0;
  // Throws a standard exception on every state callback.
  h.client->SetStateCallback([&](int) {
    ++throws;
    throw std::runtime_error("window gone");
  });
  // The names callback throws a non-standard value; the engine must survive that as well.
  h.client->SetDirNamesCallback([&](const DirNames&, int) {
    ++throws;
    throw 42;  // not even a std::exception
  });
  h.client->RequestConnect();
  h.client->RunTurn();
  h.Sent();

  testing::internal::CaptureStderr();
  // The names callback throws inside the receive step: no CONN_ACK this turn.
  h.net.Push(ConnSynAck(1));
  auto t0 = h.clock->TickMs();
  EXPECT_NO_THROW(h.client->RunTurn());
  EXPECT_EQ(h.clock->TickMs() - t0, 40u);  // the turn still keeps its pace
  EXPECT_TRUE(h.Sent().empty());
  // The throw in the names callback ends the turn before the answer is handled, so the client
  // stays in SynSent.
  EXPECT_EQ(h.client->GetState(), S::SynSent);

  // With the throwing names callback cleared, the same answer completes the handshake: CONN_ACK 2.
  h.client->SetDirNamesCallback(nullptr);
  h.net.Push(ConnSynAck(1));
  h.client->RunTurn();
  EXPECT_EQ(h.Sent(), std::vector<std::string>{"CONN_ACK 2"});
  // The state callback throws on each keep-alive: no ALIVE_ACK, and only the
  // first failure is written out.
  for (std::int32_t seq : {10, 20}) {
    h.net.Push(AliveSyn(seq));
    EXPECT_NO_THROW(h.client->RunTurn());
    EXPECT_TRUE(h.Sent().empty());
  }
  // Three throws in all (one from names, two from state) but a single stderr line, for the first
  // failure, the int, which is reported as an unknown exception.
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(throws, 3);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("unknown exception"), std::string::npos) << err;

  // With a callback that does not throw, keep-alives are answered again.
  h.client->SetStateCallback([&](int c) { h.calls.push_back("state:" + std::to_string(c)); });
  h.net.Push(AliveSyn(30));
  h.client->RunTurn();
  EXPECT_EQ(h.Sent(), std::vector<std::string>{"ALIVE_ACK 31"});
  EXPECT_EQ(h.calls, std::vector<std::string>{"state:1"});
}

// Close from inside a callback closes the socket at once; the rest of the
// turn sends nothing and later turns do no harm.
TEST(Session, CloseFromInsideACallback) {
  Harness h;
  // Closes from the state callback that the ALIVE_SYN fires.
  h.client->SetStateCallback([&](int) { h.client->Close(); });
  h.client->RequestConnect();
  h.client->RunTurn();
  h.net.Push(ConnSynAck(1));
  h.client->RunTurn();
  h.Sent();
  h.net.Push(AliveSyn(5));
  h.client->RunTurn();
  // Close shut the socket at once, so the ALIVE_ACK that comes after the callback had nothing to
  // go through.
  EXPECT_EQ(h.net.OpenSockets(), 0);
  EXPECT_TRUE(h.Sent().empty());  // the ALIVE_ACK after the callback had no socket
  h.client->RunTurn();
  // A later turn and a second Close do no harm.
  h.client->Close();
  EXPECT_EQ(h.net.OpenSockets(), 0);
}

// Closing or destroying the client from inside a callback ends what the
// client tells its owner: no further callback comes in the rest of that turn
// (the owner may be gone with the client), and the rest of the turn touches
// nothing freed, also when the owner's thread drives the turn itself.
TEST(Session, NoCallbackAfterCloseOrDestructionInsideOne) {
  enum class Act { Close, Destroy };
  enum class From { State, DirNames };
  struct Case {
    const char* what;
    S start;
    std::uint32_t wait;  // ms of silence before the turn
    Bytes in;
    From from;
    Act act;
    std::vector<std::string> calls;
  };
  // wait is chosen so the turn finds a limit already expired, except in the last case, which is a
  // plain keep-alive with no expiry.
  const Case cases[] = {
      {"handshake expired and a refusal, closed at the first drop", S::SynSent, 6001, Err(), From::State, Act::Close,
       {"state:0"}},
      {"handshake expired and a refusal, destroyed at the first drop", S::SynSent, 6001, Err(), From::State,
       Act::Destroy, {"state:0"}},
      {"keep-alive overdue and one arriving, destroyed at the drop", S::Connected, 61000, AliveSyn(7), From::State,
       Act::Destroy, {"state:0"}},
      {"handshake expired and its answer, destroyed by the names", S::SynSent, 6001, ConnSynAck(3), From::DirNames,
       Act::Destroy, {"dirnames"}},
      {"a keep-alive, destroyed before its answer is sent", S::Connected, 0, AliveSyn(7), From::State, Act::Destroy,
       {"state:1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    h.client->RequestConnect();
    h.client->RunTurn();
    if (c.start == S::Connected) {
      h.net.Push(ConnSynAck(1));
      h.client->RunTurn();
    }
    ASSERT_EQ(h.client->GetState(), c.start);
    h.Sent();
    h.calls.clear();
    // Kept so RunTurn can be called on the object even though a Destroy case resets h.client
    // during that same call.
    AuthClient* const client = h.client.get();
    auto act = [&h, &c] {
      if (c.act == Act::Close) {
        h.client->Close();
      } else {
        h.client.reset();
      }
    };
    // Each callback acts only on the first call of the turn, so a second entry in calls would show
    // a callback made after the close or the destruction.
    client->SetStateCallback([&h, &c, act](int connected) {
      h.calls.push_back("state:" + std::to_string(connected));
      if (c.from == From::State && h.calls.size() == 1) act();
    });
    client->SetDirNamesCallback([&h, &c, act](const DirNames&, int) {
      h.calls.push_back("dirnames");
      if (c.from == From::DirNames && h.calls.size() == 1) act();
    });
    h.clock->Advance(c.wait);
    h.net.Push(c.in);
    client->RunTurn();
    // Exactly the one call recorded before the action: no callback came for the rest of the turn.
    EXPECT_EQ(h.calls, c.calls);
    EXPECT_EQ(h.net.OpenSockets(), 0);
    // Nothing was sent after the close or the destruction, not even the ALIVE_ACK or CONN_ACK the
    // input would otherwise get.
    EXPECT_TRUE(h.net.TakeSent().empty());
    // Only the Close cases still have a client; a later turn with input must not call back either.
    if (h.client) {
      h.net.Push(AliveSyn(9));
      h.client->RunTurn();
      EXPECT_EQ(h.calls, c.calls);
    }
  }
}

// A state callback that throws when the client drops to Idle still lets the
// engine finish its own part of that step: a refusal keeps its text and its
// event for the window, and a timeout with reconnect set still connects again.
TEST(Session, ThrowingDropCallbackLosesNoRefusalAndNoReconnect) {
  struct Case {
    const char* what;
    S start;
    std::uint32_t wait;
    std::optional<Bytes> in;
    E event;
    std::string text;
    std::vector<std::string> nextTurnSent;
  };
  // Refusals keep ServerError and their text, and plain ASCII such as the update notice comes back
  // as sent. The timeouts have no event or text but still send CONN_SYN on the next turn, because
  // reconnect is on.
  const Case cases[] = {
      {"a refusal", S::SynSent, 0, Err(), E::ServerError, kWinErr, {}},
      {"an update notice", S::SynSent, 0, Err("UPD_NEED 2.0"), E::ServerError, "UPD_NEED 2.0", {}},
      {"a wrong password", S::SynSent, 0, Foreign(), E::ServerError, kWrongPasswordWin, {}},
      {"no answer to the handshake", S::SynSent, 6001, std::nullopt, E::None, "", {"CONN_SYN"}},
      {"keep-alives overdue", S::Connected, 61000, std::nullopt, E::None, "", {"CONN_SYN"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    h.client->SetReconnect(true);
    h.client->RequestConnect();
    h.client->RunTurn();
    if (c.start == S::Connected) {
      h.net.Push(ConnSynAck(1));
      h.client->RunTurn();
    }
    ASSERT_EQ(h.client->GetState(), c.start);
    // Clears the setup's event, so the check below sees only this turn's.
    h.client->TakeEvent();
    h.Sent();
    // Throws only on the drop, so the state:1 calls in Connected are unaffected.
    h.client->SetStateCallback([](int connected) {
      if (connected == 0) throw std::runtime_error("window gone");
    });
    testing::internal::CaptureStderr();
    h.clock->Advance(c.wait);
    if (c.in) h.net.Push(*c.in);
    h.client->RunTurn();
    const std::string err = testing::internal::GetCapturedStderr();
    // The failure must be reported on stderr with its message.
    EXPECT_NE(err.find("window gone"), std::string::npos) << err;
    EXPECT_EQ(h.client->GetState(), S::Idle);
    EXPECT_EQ(h.client->TakeEvent(), c.event);
    EXPECT_EQ(h.ErrorText(), c.text);
    // The drop turn sends nothing; any reconnect shows only on the following turn.
    EXPECT_TRUE(h.Sent().empty());
    h.client->RunTurn();
    EXPECT_EQ(h.Sent(), c.nextTurnSent);
  }
}

TEST(Session, NamesAndVersion) {
  EXPECT_EQ(AuthClient::ProtocolVersion(), 7);
  EXPECT_STREQ(SessionStateName(S::Idle), "Idle");
  EXPECT_STREQ(SessionStateName(S::SynSent), "SynSent");
  EXPECT_STREQ(SessionStateName(S::Connected), "Connected");
  EXPECT_STREQ(SessionStateName(S::DisconnSynSent), "DisconnSynSent");
  EXPECT_STREQ(SessionStateName(S::DisconnAckSent), "DisconnAckSent");
  // These are the enum values as ints; the 0 or 1 in "state:" lines is the callback's argument,
  // not one of these values.
  EXPECT_EQ(static_cast<int>(S::Idle), 1);
  EXPECT_EQ(static_cast<int>(S::DisconnAckSent), 5);
  EXPECT_EQ(static_cast<int>(E::PacketProcessed), 3);
}

}  // namespace
}  // namespace zv::protocol
