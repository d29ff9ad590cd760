/*
 * Plays the server side of the access protocol: OnDatagram parses and deciphers each client
 * datagram, records it in a bounded per-address history, and moves a per-endpoint session through
 * handshake, keepalives and disconnect, answering with datagrams built by the protocol helpers.
 * Each session's traffic and spending are computed on demand from elapsed time by StatFor and
 * folded into accountState_, the per-login running totals, only when EndSession removes it. Every
 * outgoing datagram passes through Emit, which applies silence, loss, duplication and delay before
 * SendNow hands it to the sink. The owner must call OnTick, at the latest at NextDeadline, to
 * release delayed datagrams, expire quiet sessions and send keepalives; Control applies one text
 * command line.
 */
#include "tools/access-server/server.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <limits>

#include "platform/cp1251.h"
#include "tools/common/json.h"

namespace zv::tools {
namespace {

using protocol::PacketKind;

constexpr std::size_t kHistoryLength = 64;    // kinds kept per client address
constexpr std::size_t kHistoryClients = 1024;  // client addresses kept

// Stops at the first NUL or at size, whichever comes first, so a field with no NUL is taken whole:
// {'a','b','\0','c'} with size 4 gives "ab".
std::string FieldText(const char* data, std::size_t size) {
  std::size_t n = 0;
  while (n < size && data[n] != '\0') ++n;
  return std::string(data, n);
}

std::string LoginText(const protocol::CredentialField& f) {
  return FieldText(reinterpret_cast<const char*>(f.data()), f.size());
}

// Formats a value kept in thousandths with exactly three fraction digits, putting the sign in
// front because the remainder is taken of the magnitude: -1500 gives "-1.500", 42 gives "0.042".
std::string Amount(std::int64_t thousandths) {
  std::int64_t a = thousandths < 0 ? -thousandths : thousandths;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%lld.%03lld", thousandths < 0 ? "-" : "",
                static_cast<long long>(a / 1000), static_cast<long long>(a % 1000));
  return buf;
}

// Skips leading spaces, returns up to the next space and leaves rest just past that one space; a
// run of spaces is absorbed by the next call. On an empty rest both token and rest come back
// empty.
std::string_view NextToken(std::string_view& rest) {
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  std::size_t sp = rest.find(' ');
  std::string_view tok = rest.substr(0, sp);
  rest = sp == std::string_view::npos ? std::string_view{} : rest.substr(sp + 1);
  return tok;
}

// Accepts only when every character was consumed, so "12x", "" and, for an unsigned T, "-1" all
// fail; from_chars also rejects leading spaces and '+', and values outside T's range fail rather
// than wrap.
template <typename T>
std::optional<T> ToInt(std::string_view s) {
  T v{};
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// Any value other than 0 or 1 is reported as "closing".
const char* PhaseName(int phase) {
  switch (phase) {
    case 0: return "await-conn-ack";
    case 1: return "established";
    default: return "closing";
  }
}

// Empty names are skipped so the commas never double up: "a", "", "b" gives "a,b".
std::string DirNamesText(const protocol::DirNames& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string n = FieldText(names[i].data(), names[i].size());
    if (n.empty()) continue;
    if (!out.empty()) out += ",";
    out += KoiToUtf8(n);
  }
  return out;
}

// Arithmetic of the statistics, held at the int64 limits instead of
// overflowing: the config allows any rate, and a session may live long.
__extension__ using Wide = __int128;
std::int64_t Saturate(Wide v) {
  constexpr Wide kMax = std::numeric_limits<std::int64_t>::max();
  constexpr Wide kMin = std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v > kMax ? kMax : v < kMin ? kMin : v);
}
// Scales a per-second rate by elapsed milliseconds in 128-bit arithmetic, truncating: rate 3 over
// 2500 ms gives 7500 / 1000 = 7.
std::int64_t PerSecond(std::int64_t rate, std::int64_t elapsedMs) {
  return Saturate(static_cast<Wide>(rate) * elapsedMs / 1000);
}

// Ties on due time fall back to the queueing order, so datagrams due together leave in the order
// they were queued.
bool BeforeDue(const auto& a, const auto& b) {
  // std::push_heap keeps the largest on top: the latest is "less".
  return a.dueMs != b.dueMs ? a.dueMs > b.dueMs : a.order > b.order;
}

}  // namespace

std::string Endpoint::ToString() const {
  char buf[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = address;
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return std::string(buf) + ":" + std::to_string(port);
}

// Splits at the last colon; the host must be a dotted IPv4 address and the port a decimal
// 0..65535, so "host:80" or text with no colon yields nothing, which lets Targets treat such text
// as a login.
std::optional<Endpoint> Endpoint::Parse(std::string_view text) {
  std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string host(text.substr(0, colon));
  auto port = ToInt<std::uint16_t>(text.substr(colon + 1));
  in_addr a{};
  if (!port || inet_pton(AF_INET, host.c_str(), &a) != 1) return std::nullopt;
  return Endpoint{a.s_addr, *port};
}

// Produces the one-line log description of a client datagram, deciphering the body with the
// password of the login named in the header; sequence numbers are shown only for the three
// acknowledgement kinds.
std::string DescribeClientDatagram(std::span<const std::uint8_t> datagram, const ServerConfig& config) {
  protocol::ClientHeader h = protocol::ReadClientHeader(datagram);
  if (!h.wellFormed) return "MALFORMED " + std::to_string(datagram.size()) + " bytes";
  std::string login = LoginText(h.login);
  const Account* account = config.FindAccount(login);
  std::string who = "login=" + platform::Cp1251ToUtf8(login);
  if (account == nullptr) return "? " + who + " (unknown login)";
  protocol::ClientBody b = protocol::ReadClientBody(datagram, protocol::MakeCredentialField(account->password));
  if (!b.kind) return "? " + who + " (body does not decipher: wrong password)";
  std::string line = std::string(protocol::KindName(*b.kind)) + " " + who + " len=" + std::to_string(b.length) +
                     " v" + std::to_string(h.version);
  switch (*b.kind) {
    case PacketKind::ConnAck:
    case PacketKind::AliveAck:
    case PacketKind::DisconnAck:
      line += " seq=" + std::to_string(b.sequence);
      break;
    default:
      break;
  }
  return line;
}

// Seeds the running per-login totals from each configured account; with two accounts of the same
// login the later one overwrites the earlier.
AccessServer::AccessServer(ServerConfig config, Sink sink, Logger log, std::uint64_t randomStart)
    : config_(std::move(config)), sink_(std::move(sink)), log_(std::move(log)), rng_(randomStart),
      sequence_(config_.sequenceStart) {
  for (const auto& a : config_.accounts) {
    AccountState st;
    st.cash = a.cash;
    st.monthUp = a.monthUp;
    st.monthDown = a.monthDown;
    accountState_[a.login] = st;
  }
}

void AccessServer::Log(const std::string& line) const {
  if (log_) log_(line);
}

// Keeps for each client address the last kHistoryLength kinds received, with times, plus a count
// per kind; the oldest entry falls off the front once the deque passes the bound.
void AccessServer::Note(const Endpoint& who, const std::string& kind, std::int64_t nowMs) {
  // Eviction runs only for a new address when the map is full, so a known client never loses its
  // history this way; every stored entry has a non-empty recent list because an entry is always
  // pushed right after creation.
  if (history_.size() >= kHistoryClients && history_.find(who) == history_.end()) {
    // Bounded: the client heard from longest ago makes room.
    auto oldest = std::min_element(history_.begin(), history_.end(), [](const auto& a, const auto& b) {
      return a.second.recent.back().tMs < b.second.recent.back().tMs;
    });
    history_.erase(oldest);
  }
  History& h = history_[who];
  h.recent.push_back({kind, nowMs});
  while (h.recent.size() > kHistoryLength) h.recent.pop_front();
  ++h.counts[kind];
}

// The accumulator is changed in place, so each Impairment keeps its own phase; Control resets it
// to zero whenever the setting is replaced.
bool AccessServer::Hit(Impairment& imp) {
  if (imp.percent <= 0) return false;
  if (imp.percent >= 100) return true;
  if (imp.random) return std::uniform_int_distribution<int>(0, 99)(rng_) < imp.percent;
  // Deterministic: exactly `percent` of every hundred, evenly spread.
  imp.accumulator += imp.percent;
  if (imp.accumulator >= 100) {
    imp.accumulator -= 100;
    return true;
  }
  return false;
}

// datagramsOut_ counts only what actually reaches this point, so silenced, dropped or
// still-delayed datagrams are not included.
void AccessServer::SendNow(const Endpoint& to, std::span<const std::uint8_t> bytes, const std::string& description) {
  ++datagramsOut_;
  Log("OUT " + to.ToString() + " " + description);
  if (sink_) sink_(to, bytes);
}

// Applies the impairments in a fixed order: silence first, then outbound loss, then duplication,
// then delay; a datagram can therefore be duplicated and both copies delayed, but a dropped one is
// never duplicated.
void AccessServer::Emit(const Endpoint& to, std::span<const std::uint8_t> bytes, const std::string& description,
                        std::int64_t nowMs) {
  if (silent_) {
    Log("SILENCED " + to.ToString() + " " + description);
    return;
  }
  if (Hit(dropOut_)) {
    Log("DROPPED OUT " + to.ToString() + " " + description);
    return;
  }
  int copies = Hit(duplicate_) ? 2 : 1;
  for (int i = 0; i < copies; ++i) {
    std::string desc = i == 0 ? description : description + " (duplicate)";
    // Both copies of a duplicate get the same due time and consecutive order numbers, so OnTick
    // releases them together; the first can be queued while the second is refused for space.
    if (delayMs_ > 0) {
      // A flood under a long delay must not take all memory: past the
      // bound, datagrams are lost as on a full link.
      if (delayedBytes_ + bytes.size() > kMaxDelayedBytes) {
        Log("DROPPED OUT (delay queue full) " + to.ToString() + " " + desc);
        continue;
      }
      delayedBytes_ += bytes.size();
      // The bytes are copied into the queue entry because the span usually points into a caller's
      // stack buffer.
      delayed_.push_back({nowMs + delayMs_, delayedOrder_++, to, {bytes.begin(), bytes.end()}, desc});
      std::push_heap(delayed_.begin(), delayed_.end(), [](const Delayed& a, const Delayed& b) { return BeforeDue(a, b); });
    } else {
      SendNow(to, bytes, desc);
    }
  }
}

// Computes the figures afresh on each call rather than accumulating: session counters are rate
// times elapsed time since CONN_ACK, month counters are the stored totals plus these, and cash is
// the stored cash minus the spending. With rateUp[0] 1000, elapsed 5000 ms and stored monthUp[0]
// 20000, sessionUp[0] is 5000 and monthUp[0] 25000. A session with no account or no running totals
// gets a default-constructed record.
protocol::StatRecord AccessServer::StatFor(const Session& s, std::int64_t nowMs) const {
  protocol::StatRecord st;
  const Account* a = AccountOf(s);
  auto it = accountState_.find(s.login);
  if (a == nullptr || it == accountState_.end()) return st;
  // Nothing is charged before the handshake completes, and a clock that moved backwards is clamped
  // to zero.
  std::int64_t elapsed = s.phase == Phase::AwaitConnAck ? 0 : std::max<std::int64_t>(0, nowMs - s.startMs);
  for (std::size_t i = 0; i < protocol::kDirCount; ++i) {
    st.sessionUp[i] = PerSecond(a->rateUp[i], elapsed);
    st.sessionDown[i] = PerSecond(a->rateDown[i], elapsed);
    st.monthUp[i] = Saturate(static_cast<Wide>(it->second.monthUp[i]) + st.sessionUp[i]);
    st.monthDown[i] = Saturate(static_cast<Wide>(it->second.monthDown[i]) + st.sessionDown[i]);
  }
  st.cash = Saturate(static_cast<Wide>(it->second.cash) - PerSecond(a->cashRate, elapsed));
  // The prepaid text is copied byte for byte, truncated to the size of freeMb.
  std::copy_n(a->prepaid.begin(), std::min(a->prepaid.size(), st.freeMb.size()), st.freeMb.begin());
  return st;
}

// Outside the established phase (handshake or closing) a session lives twice the handshake
// timeout, at least 5 seconds, so 10000 ms with no account. Established sessions use the
// configured override if positive; otherwise twice the alive timeout in seconds plus one keepalive
// interval: alive 30 and interval 10000 give 70000 ms, and no account gives 120000.
std::int64_t AccessServer::ExpiryMs(const Session& s) const {
  const Account* a = AccountOf(s);
  if (s.phase != Phase::Established) {
    std::int64_t hs = a ? std::max<std::int64_t>(a->handshakeTimeout, 5) : 5;
    return 2 * hs * 1000;
  }
  if (config_.sessionExpiryMs > 0) return config_.sessionExpiryMs;
  std::int64_t alive = a ? std::max<std::int64_t>(a->aliveTimeout, 1) : 60;
  return 2 * alive * 1000 + (a ? a->keepaliveIntervalMs : 0);
}

// The iterator is invalidated by the erase, so callers must step past it beforehand or restart
// from begin().
void AccessServer::EndSession(std::map<Endpoint, Session>::iterator it, std::int64_t nowMs, const char* why) {
  const Session& s = it->second;
  if (s.phase != Phase::AwaitConnAck) {
    // Fold the session's traffic and spending into the account's figures.
    protocol::StatRecord st = StatFor(s, nowMs);
    auto acc = accountState_.find(s.login);
    if (acc != accountState_.end()) {
      acc->second.monthUp = st.monthUp;
      acc->second.monthDown = st.monthDown;
      acc->second.cash = st.cash;
    }
  }
  Log("SESSION " + it->first.ToString() + " ended: " + why);
  sessions_.erase(it);
}

// A sequence number is consumed and alivesSent counted even when Emit then silences, drops or
// delays the datagram; expectAck is what the matching ALIVE_ACK is checked against.
void AccessServer::SendAlive(const Endpoint& to, Session& s, std::int64_t nowMs) {
  const Account* a = AccountOf(s);
  if (a == nullptr) return;
  protocol::AliveSynRecord r;
  r.sequence = NextSequence();
  r.stat = StatFor(s, nowMs);
  s.expectAck = After(r.sequence);
  ++s.alivesSent;
  protocol::ServerBuffer buf{};
  std::size_t n = protocol::BuildAliveSyn(r, protocol::MakeCredentialField(a->password), buf);
  std::string desc = "ALIVE_SYN seq=" + std::to_string(r.sequence) + " cash=" + Amount(r.stat.cash) +
                     " session0=" + std::to_string(r.stat.sessionUp[0]) + "/" + std::to_string(r.stat.sessionDown[0]) +
                     " month0=" + std::to_string(r.stat.monthUp[0]) + "/" + std::to_string(r.stat.monthDown[0]) +
                     " prepaid=" + platform::Cp1251ToUtf8(a->prepaid);
  Emit(to, std::span(buf.data(), n), desc, nowMs);
}

// Inbound loss is decided after the description is built, so dropped datagrams are still logged
// with their content, but they reach neither the history nor the session logic.
void AccessServer::OnDatagram(const Endpoint& from, std::span<const std::uint8_t> datagram, std::int64_t nowMs) {
  ++datagramsIn_;
  std::string desc = DescribeClientDatagram(datagram, config_);
  if (Hit(dropIn_)) {
    Log("DROPPED IN " + from.ToString() + " " + desc);
    return;
  }
  Log("IN  " + from.ToString() + " " + desc);

  protocol::ClientHeader h = protocol::ReadClientHeader(datagram);
  if (!h.wellFormed) {
    // Malformed, unknown-login and undecipherable datagrams are noted before any silence check, so
    // the history keeps recording while the server stays mute.
    Note(from, "MALFORMED", nowMs);
    return;
  }
  std::string login = LoginText(h.login);
  const Account* account = config_.FindAccount(login);
  if (account == nullptr) {
    Note(from, "UNKNOWN_LOGIN", nowMs);
    if (silent_) return;
    protocol::ServerBuffer buf{};
    switch (config_.unknownLogin) {
      case UnknownLoginReply::PlainErr: {
        std::size_t n = protocol::BuildPlainErr(config_.unknownLoginText, buf);
        Emit(from, std::span(buf.data(), n), "ERR plain text=" + KoiToUtf8(config_.unknownLoginText), nowMs);
        break;
      }
      case UnknownLoginReply::Update: {
        static constexpr char kUpdate[] = "UPDATE";
        // buf starts zeroed, so everything after the copied text within the 24 bytes sent is zero.
        std::copy_n(kUpdate, sizeof kUpdate, buf.begin() + 4);
        Emit(from, std::span(buf.data(), 24), "UPDATE plain", nowMs);
        break;
      }
      case UnknownLoginReply::Silent:
        break;
    }
    return;
  }
  protocol::CredentialField password = protocol::MakeCredentialField(account->password);
  protocol::ClientBody body = protocol::ReadClientBody(datagram, password);
  Note(from, body.kind ? protocol::KindName(*body.kind) : "UNDECIPHERABLE", nowMs);
  if (silent_) return;
  if (!body.kind) {
    // The client enciphered under another password. The answer goes out
    // enciphered under the account's true password, so that client cannot
    // read it: that is how it learns its password is wrong.
    protocol::ServerBuffer buf{};
    std::size_t n = protocol::BuildErr(config_.wrongPasswordText, password, buf);
    Emit(from, std::span(buf.data(), n), "ERR under the true password text=" + KoiToUtf8(config_.wrongPasswordText),
         nowMs);
    return;
  }
  // Only datagrams that decipher get here, so body.kind is always set for CheckBytes and
  // HandleClient.
  CheckBytes(from, datagram, h, password, body);
  HandleClient(from, *account, body, nowMs);
}

// Rebuilds the datagram the protocol encoder would make for the same kind, login, password and
// sequence and compares it byte for byte, length included, counting exact or inexact matches per
// address. The reported offset is the first differing byte; a received datagram that merely runs
// longer than the expected one reports the expected length.
void AccessServer::CheckBytes(const Endpoint& from, std::span<const std::uint8_t> datagram,
                              const protocol::ClientHeader& h, const protocol::CredentialField& password,
                              const protocol::ClientBody& body) {
  const protocol::ClientDatagram expected = protocol::BuildClientDatagram(*body.kind, h.login, password, body.sequence);
  History& hist = history_[from];
  const auto differs = std::mismatch(expected.begin(), expected.end(), datagram.begin(), datagram.end());
  if (differs.first == expected.end() && differs.second == datagram.end()) {
    ++hist.exact;
    return;
  }
  ++hist.inexact;
  Log("NOTE " + from.ToString() + " " + protocol::KindName(*body.kind) + " differs from the expected datagram at byte " +
      std::to_string(differs.first - expected.begin()));
}

// Drives the per-endpoint session state machine; a session is kept alive by lastHeardMs only when
// the datagram comes from the same login, so another login at that address cannot extend it.
void AccessServer::HandleClient(const Endpoint& from, const Account& account, const protocol::ClientBody& body,
                                std::int64_t nowMs) {
  protocol::CredentialField password = protocol::MakeCredentialField(account.password);
  protocol::ServerBuffer buf{};
  auto it = sessions_.find(from);
  if (it != sessions_.end() && it->second.login == account.login) it->second.lastHeardMs = nowMs;

  switch (*body.kind) {
    case PacketKind::ConnSyn: {
      // A new CONN_SYN always ends whatever session the endpoint had, even one of another login,
      // before refusal or update checks; a refused client is therefore left with no session at
      // all.
      if (it != sessions_.end()) EndSession(it, nowMs, "a new CONN_SYN");
      if (account.refuse) {
        std::size_t n = account.refusePlain ? protocol::BuildPlainErr(*account.refuse, buf)
                                            : protocol::BuildErr(*account.refuse, password, buf);
        Emit(from, std::span(buf.data(), n),
             std::string("ERR ") + (account.refusePlain ? "plain" : "enciphered") + " text=" + KoiToUtf8(*account.refuse),
             nowMs);
        return;
      }
      if (account.updateNeeded) {
        std::string text = "UPD_NEED " + *account.updateNeeded;
        std::size_t n = protocol::BuildErr(text, password, buf);
        Emit(from, std::span(buf.data(), n), "ERR enciphered text=" + KoiToUtf8(text), nowMs);
        return;
      }
      Session s;
      s.login = account.login;
      s.createdMs = s.lastHeardMs = nowMs;
      protocol::ConnSynAckRecord r;
      r.sequence = NextSequence();
      r.aliveTimeout = account.aliveTimeout;
      r.handshakeTimeout = account.handshakeTimeout;
      r.names = account.dirNames;
      s.expectAck = After(r.sequence);
      // Assigning replaces any entry, so the endpoint holds just this fresh session waiting for
      // CONN_ACK.
      sessions_[from] = s;
      std::size_t n = protocol::BuildConnSynAck(r, password, buf);
      Emit(from, std::span(buf.data(), n),
           "CONN_SYN_ACK seq=" + std::to_string(r.sequence) + " alive=" + std::to_string(r.aliveTimeout) +
               " handshake=" + std::to_string(r.handshakeTimeout) + " dirs=" + DirNamesText(r.names),
           nowMs);
      return;
    }
    case PacketKind::ConnAck: {
      if (it == sessions_.end() || it->second.phase != Phase::AwaitConnAck) {
        Log("NOTE " + from.ToString() + " CONN_ACK without a handshake in progress: ignored");
        return;
      }
      Session& s = it->second;
      // A wrong sequence is only counted: the handshake still completes.
      if (body.sequence != s.expectAck) ++s.ackErrors;
      s.phase = Phase::Established;
      s.startMs = nowMs;
      // Elapsed time for charging starts here; with no first-alive delay the first ALIVE_SYN goes
      // at once and the next after a full interval, otherwise the first waits firstAliveDelayMs.
      s.nextAliveMs = nowMs + account.firstAliveDelayMs;
      if (account.firstAliveDelayMs == 0) {
        if (keepalives_) SendAlive(from, s, nowMs);
        s.nextAliveMs = nowMs + account.keepaliveIntervalMs;
      }
      return;
    }
    case PacketKind::AliveAck: {
      if (it == sessions_.end() || it->second.phase != Phase::Established) {
        Log("NOTE " + from.ToString() + " ALIVE_ACK without a session: ignored");
        return;
      }
      ++it->second.acks;
      if (body.sequence != it->second.expectAck) ++it->second.ackErrors;
      return;
    }
    case PacketKind::DisconnSyn: {
      // The reply goes out even when no session exists; a session marked closing then expires
      // under the handshake rule of ExpiryMs if DISCONN_ACK never arrives.
      protocol::DisconnSynAckRecord r;
      r.sequence = NextSequence();
      if (it != sessions_.end()) {
        it->second.phase = Phase::Closing;
        it->second.expectAck = After(r.sequence);
      }
      std::size_t n = protocol::BuildDisconnSynAck(r, password, buf);
      Emit(from, std::span(buf.data(), n), "DISCONN_SYN_ACK seq=" + std::to_string(r.sequence), nowMs);
      return;
    }
    case PacketKind::DisconnAck: {
      if (it != sessions_.end()) {
        // The sequence is checked only for a session that went through DISCONN_SYN, but any
        // session at the endpoint is ended and FIN is sent whether or not one existed.
        if (it->second.phase == Phase::Closing && body.sequence != it->second.expectAck) ++it->second.ackErrors;
        EndSession(it, nowMs, "closed by the client");
      }
      std::size_t n = protocol::BuildFin(password, buf);
      Emit(from, std::span(buf.data(), n), "FIN", nowMs);
      return;
    }
    default:
      Log("NOTE " + from.ToString() + " a server kind from a client: ignored");
      return;
  }
}

// Delayed datagrams leave first, in due-time order, then each session is either expired (quiet for
// strictly longer than ExpiryMs) or given its keepalive if due.
void AccessServer::OnTick(std::int64_t nowMs) {
  auto later = [](const Delayed& a, const Delayed& b) { return BeforeDue(a, b); };
  while (!delayed_.empty() && delayed_.front().dueMs <= nowMs) {
    std::pop_heap(delayed_.begin(), delayed_.end(), later);
    Delayed d = std::move(delayed_.back());
    delayed_.pop_back();
    delayedBytes_ -= d.bytes.size();
    SendNow(d.to, d.bytes, d.description + " (delayed)");
  }
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    Session& s = it->second;
    if (nowMs - s.lastHeardMs > ExpiryMs(s)) {
      // The next iterator is taken before EndSession erases the current one.
      auto next = std::next(it);
      EndSession(it, nowMs, "the client went quiet");
      it = next;
      continue;
    }
    if (s.phase == Phase::Established && s.nextAliveMs <= nowMs) {
      const Account* a = AccountOf(s);
      std::int64_t interval = a ? a->keepaliveIntervalMs : 10000;
      if (keepalives_ && !silent_) SendAlive(it->first, s, nowMs);
      // The schedule advances from the previous due time to keep a steady cadence, but after a
      // late tick it is re-anchored so no burst follows: due 10000, interval 10000, tick at 35000
      // gives 20000, still past, so 45000. It also advances while keepalives are off or silenced.
      s.nextAliveMs += interval;
      if (s.nextAliveMs <= nowMs) s.nextAliveMs = nowMs + interval;
    }
    ++it;
  }
}

// Returns the earliest time at which OnTick has work, or the int64 maximum when there is none;
// expiry is given one millisecond after the limit because OnTick expires only strictly past it.
std::int64_t AccessServer::NextDeadline() const {
  std::int64_t next = std::numeric_limits<std::int64_t>::max();
  if (!delayed_.empty()) next = delayed_.front().dueMs;
  for (const auto& [ep, s] : sessions_) {
    next = std::min(next, s.lastHeardMs + ExpiryMs(s) + 1);
    if (s.phase == Phase::Established) next = std::min(next, s.nextAliveMs);
  }
  return next;
}

// "*" means every session; text that parses as ADDR:PORT is taken as that endpoint even with no
// session there; anything else is a login, converted to Windows-1251 and matched against the
// sessions, possibly several.
std::vector<Endpoint> AccessServer::Targets(std::string_view target) const {
  std::vector<Endpoint> out;
  if (target == "*") {
    for (const auto& [ep, s] : sessions_) out.push_back(ep);
    return out;
  }
  if (auto ep = Endpoint::Parse(target)) {
    out.push_back(*ep);
    return out;
  }
  std::string login = platform::Utf8ToCp1251(target);
  for (const auto& [ep, s] : sessions_) {
    if (s.login == login) out.push_back(ep);
  }
  return out;
}

// Cash is computed live through StatFor, so it includes the spending of the session so far, not
// just the stored total.
std::string AccessServer::StatusJson(std::int64_t nowMs) const {
  JsonWriter w;
  w.BeginObject();
  w.Member("now_ms", nowMs).Member("silent", silent_).Member("keepalives", keepalives_);
  w.Member("drop_in", dropIn_.percent).Member("drop_out", dropOut_.percent);
  w.Member("duplicate", duplicate_.percent).Member("delay_ms", delayMs_);
  w.Member("delayed_datagrams", static_cast<std::int64_t>(delayed_.size()));
  w.Member("datagrams_in", datagramsIn_).Member("datagrams_out", datagramsOut_);
  w.Key("sessions").BeginArray();
  for (const auto& [ep, s] : sessions_) {
    w.BeginObject();
    w.Member("client", ep.ToString()).Member("login", platform::Cp1251ToUtf8(s.login));
    w.Member("phase", PhaseName(static_cast<int>(s.phase)));
    w.Member("alives_sent", s.alivesSent).Member("acks", s.acks).Member("ack_errors", s.ackErrors);
    w.Member("age_ms", nowMs - s.createdMs);
    protocol::StatRecord st = StatFor(s, nowMs);
    w.Member("cash", st.cash);
    w.EndObject();
  }
  w.EndArray();
  w.Key("clients").BeginArray();
  for (const auto& [ep, h] : history_) {
    w.BeginObject();
    w.Member("client", ep.ToString());
    w.Key("received").BeginArray();
    for (const auto& r : h.recent) w.BeginObject().Member("kind", r.kind).Member("t_ms", r.tMs).EndObject();
    w.EndArray();
    w.Key("counts").BeginObject();
    for (const auto& [kind, n] : h.counts) w.Member(kind, n);
    w.EndObject();
    w.Member("exact", h.exact).Member("inexact", h.inexact);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  return w.str();
}

// Applies one command line and returns a reply starting with "OK" or "ERROR"; trailing CR, LF and
// spaces are trimmed first.
std::string AccessServer::Control(std::string_view line, std::int64_t nowMs) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
  std::string_view rest = line;
  std::string_view cmd = NextToken(rest);
  auto onOff = [](std::string_view v) -> std::optional<bool> {
    if (v == "on") return true;
    if (v == "off") return false;
    return std::nullopt;
  };
  auto percent = [](std::string_view v) -> std::optional<int> {
    auto p = ToInt<int>(v);
    if (!p || *p < 0 || *p > 100) return std::nullopt;
    return p;
  };

  if (cmd.empty()) return "ERROR empty command";
  if (cmd == "ping") return "OK pong";
  if (cmd == "help") {
    return "OK commands: ping status info info7 err plain-err update garbage oversize raw silent keepalive "
           "drop duplicate delay clear restart set quit (see README.md)";
  }
  if (cmd == "status") return "OK " + StatusJson(nowMs);
  if (cmd == "quit") {
    quit_ = true;
    return "OK bye";
  }
  if (cmd == "restart") {
    // Ending each session folds its figures into the running totals; queued delayed datagrams are
    // discarded unsent, while impairments and the client history are kept.
    std::size_t n = sessions_.size();
    while (!sessions_.empty()) EndSession(sessions_.begin(), nowMs, "server restart");
    sequence_ = config_.sequenceStart;
    delayed_.clear();
    delayedBytes_ = 0;
    return "OK forgot " + std::to_string(n) + " sessions";
  }
  if (cmd == "silent" || cmd == "keepalive") {
    auto v = onOff(NextToken(rest));
    if (!v) return "ERROR expected on or off";
    (cmd == "silent" ? silent_ : keepalives_) = *v;
    return "OK";
  }
  if (cmd == "drop" || cmd == "duplicate") {
    // duplicate takes no direction token and always acts on outgoing datagrams; a new Impairment
    // starts with a zero accumulator, so "drop both 25" spreads hits afresh.
    std::string_view dir = cmd == "drop" ? NextToken(rest) : std::string_view("out");
    auto p = percent(NextToken(rest));
    std::string_view mode = NextToken(rest);
    if (!p || (!mode.empty() && mode != "random")) return "ERROR expected PERCENT (0-100) [random]";
    Impairment imp{*p, mode == "random", 0};
    if (cmd == "duplicate") duplicate_ = imp;
    else if (dir == "in") dropIn_ = imp;
    else if (dir == "out") dropOut_ = imp;
    else if (dir == "both") dropIn_ = dropOut_ = imp;
    else return "ERROR expected in, out or both";
    return "OK";
  }
  if (cmd == "delay") {
    auto ms = ToInt<std::int64_t>(NextToken(rest));
    if (!ms || *ms < 0 || *ms > 600000) return "ERROR expected milliseconds (0-600000)";
    // Only datagrams emitted from now on use the new delay; those already queued keep their due
    // times.
    delayMs_ = *ms;
    return "OK";
  }
  if (cmd == "clear") {
    silent_ = false;
    keepalives_ = true;
    // Queued delayed datagrams are left in place and still go out when due.
    dropIn_ = dropOut_ = duplicate_ = Impairment{};
    delayMs_ = 0;
    return "OK";
  }
  if (cmd == "set") {
    std::string login = platform::Utf8ToCp1251(NextToken(rest));
    std::string_view key = NextToken(rest);
    Account* a = config_.FindAccount(login);
    if (a == nullptr) return "ERROR no such account";
    // Changes the account in config_ itself; an empty reason means success.
    std::string why = SetAccountKey(*a, key, rest);
    if (!why.empty()) return "ERROR " + why;
    return "OK";
  }

  // Commands aimed at clients.
  static constexpr std::string_view kTargeted[] = {"info", "info7", "err", "plain-err", "update",
                                                   "garbage", "oversize", "raw"};
  if (std::find(std::begin(kTargeted), std::end(kTargeted), cmd) == std::end(kTargeted)) {
    return "ERROR unknown command '" + std::string(cmd) + "' (try help)";
  }
  std::string_view target = NextToken(rest);
  if (target.empty()) return "ERROR missing target (*, LOGIN or ADDR:PORT)";
  std::vector<Endpoint> targets = Targets(target);

  // Arguments first, so that a faulty command sends nothing.
  protocol::InfoRecord info;
  protocol::Info7Record info7;
  std::string text;
  std::size_t length = 0;
  std::vector<std::uint8_t> raw;
  if (cmd == "info" || cmd == "info7") {
    auto kind = ToInt<int>(NextToken(rest));
    // Every argument is checked before anything is sent, so a bad argument returns an error with
    // no datagram emitted.
    if (!kind || *kind < -128 || *kind > 127) return "ERROR expected KIND (-128..127)";
    if (cmd == "info") {
      info.kind = static_cast<std::int8_t>(*kind);
    } else {
      auto delay = ToInt<int>(NextToken(rest));
      if (!delay || *delay < -128 || *delay > 127) return "ERROR expected DELAY (-128..127)";
      std::string_view t = NextToken(rest);
      std::optional<std::int32_t> when = t == "now" ? std::optional<std::int32_t>(0) : ToInt<std::int32_t>(t);
      if (!when) return "ERROR expected TIME (seconds since 1970 or now)";
      info7.kind = static_cast<std::int8_t>(*kind);
      info7.delay = static_cast<std::int8_t>(*delay);
      // "now" is read from the clock once, at parse time, and truncated to 32 bits; any other
      // value is taken as given.
      info7.sendTime = t == "now" ? static_cast<std::int32_t>(std::time(nullptr)) : *when;
    }
    // Message texts travel as Windows-1251 bytes, not converted.
    text = platform::Utf8ToCp1251(rest);
    if (cmd == "info") std::copy_n(text.begin(), std::min(text.size(), info.text.size()), info.text.begin());
    else std::copy_n(text.begin(), std::min(text.size(), info7.text.size()), info7.text.begin());
  } else if (cmd == "err" || cmd == "plain-err") {
    text = Utf8ToKoi(rest);
    if (text.size() > protocol::kTextFieldSize) text.resize(protocol::kTextFieldSize);
  } else if (cmd == "garbage" || cmd == "oversize") {
    std::string_view len = NextToken(rest);
    // garbage defaults to 64 bytes and may not exceed the server buffer; oversize defaults to 600
    // and must be larger than it, up to the limit in the error text.
    auto n = len.empty() ? std::optional<std::size_t>(cmd == "garbage" ? 64 : 600) : ToInt<std::size_t>(len);
    if (cmd == "garbage" && (!n || *n > protocol::kServerBufferSize)) return "ERROR garbage LENGTH is 0..512";
    if (cmd == "oversize" && (!n || *n <= protocol::kServerBufferSize || *n > 65507)) {
      return "ERROR oversize LENGTH is 513..65507";
    }
    length = *n;
  } else if (cmd == "raw") {
    std::string_view hex = NextToken(rest);
    // An empty hex string passes and later sends a zero-length datagram; digits of either case are
    // accepted, so "0aFF" gives bytes 0x0a and 0xff.
    if (hex.size() % 2 != 0 || hex.size() / 2 > 65507) return "ERROR expected an even number of hex digits";
    for (std::size_t i = 0; i < hex.size(); i += 2) {
      std::uint8_t v = 0;
      auto [p, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, v, 16);
      if (ec != std::errc() || p != hex.data() + i + 2) return "ERROR expected hex digits";
      raw.push_back(v);
    }
  }

  int sent = 0;
  for (const Endpoint& ep : targets) {
    auto it = sessions_.find(ep);
    const Account* a = it == sessions_.end() ? nullptr : AccountOf(it->second);
    protocol::ServerBuffer buf{};
    std::size_t n = 0;
    std::string desc;
    std::vector<std::uint8_t> bytes;
    if (cmd == "info" || cmd == "info7" || cmd == "err") {
      // Plain kinds go to every target, including an ADDR:PORT with no session, while enciphered
      // ones silently skip such targets.
      if (a == nullptr) continue;  // enciphering needs the session's password
      protocol::CredentialField pw = protocol::MakeCredentialField(a->password);
      if (cmd == "info") {
        n = protocol::BuildInfo(info, pw, buf);
        desc = "INFO kind=" + std::to_string(info.kind) + " text=" + platform::Cp1251ToUtf8(text);
      } else if (cmd == "info7") {
        n = protocol::BuildInfo7(info7, pw, buf);
        desc = "INFO_7 kind=" + std::to_string(info7.kind) + " delay=" + std::to_string(info7.delay) +
               " time=" + std::to_string(info7.sendTime) + " text=" + platform::Cp1251ToUtf8(text);
      } else {
        n = protocol::BuildErr(text, pw, buf);
        desc = "ERR enciphered text=" + KoiToUtf8(text);
      }
      bytes.assign(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
    } else if (cmd == "plain-err") {
      n = protocol::BuildPlainErr(text, buf);
      bytes.assign(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
      desc = "ERR plain text=" + KoiToUtf8(text);
    } else if (cmd == "update") {
      static constexpr char kUpdate[] = "UPDATE";
      std::copy_n(kUpdate, sizeof kUpdate, buf.begin() + 4);
      bytes.assign(buf.begin(), buf.begin() + 24);
      desc = "UPDATE plain";
    } else if (cmd == "garbage") {
      bytes.resize(length);
      // Each byte is the low eight bits of one draw from rng_, which is seeded from randomStart.
      for (auto& b : bytes) b = static_cast<std::uint8_t>(rng_());
      desc = "GARBAGE " + std::to_string(length) + " bytes";
    } else if (cmd == "oversize") {
      // A well-formed enciphered ERR as the first bytes, so a client that
      // read the first 512 bytes of an oversize datagram would visibly react.
      bytes.resize(length);
      for (auto& b : bytes) b = static_cast<std::uint8_t>(rng_());
      // With no session at the endpoint the oversize datagram stays entirely random.
      if (a != nullptr) {
        n = protocol::BuildErr(Utf8ToKoi("oversize datagram"), protocol::MakeCredentialField(a->password), buf);
        std::copy_n(buf.begin(), n, bytes.begin());
      }
      desc = "OVERSIZE " + std::to_string(length) + " bytes";
    } else if (cmd == "raw") {
      bytes = raw;
      desc = "RAW " + std::to_string(raw.size()) + " bytes";
    }
    Emit(ep, bytes, desc, nowMs);
    // A datagram counts as sent once handed to Emit, even if it is then silenced, dropped or
    // delayed.
    ++sent;
  }
  // Also reached when targets exist but none has a session for an enciphered command.
  if (sent == 0) return "ERROR no session matches '" + std::string(target) + "'";
  return "OK sent " + std::to_string(sent);
}

}  // namespace zv::tools
