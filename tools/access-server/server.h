// The access server's protocol logic, free of sockets and clocks: datagrams
// and the time go in, datagrams come out through a sink. The program around
// it (main.cpp) does the I/O; tests drive it directly.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/wire.h"
#include "tools/access-server/config.h"

namespace zv::tools {

struct Endpoint {
  std::uint32_t address = 0;  // IPv4, network byte order
  std::uint16_t port = 0;     // host byte order
  auto operator<=>(const Endpoint&) const = default;
  std::string ToString() const;                               // "198.18.0.2:5555"
  static std::optional<Endpoint> Parse(std::string_view text);  // the same form
};

class AccessServer {
 public:
  using Sink = std::function<void(const Endpoint& to, std::span<const std::uint8_t> datagram)>;
  using Logger = std::function<void(const std::string& line)>;

  // `log` receives one decoded line per datagram in and out (and a few
  // notes); it may be empty. `randomStart` starts the random choices of loss and garbage.
  AccessServer(ServerConfig config, Sink sink, Logger log, std::uint64_t randomStart);

  void OnDatagram(const Endpoint& from, std::span<const std::uint8_t> datagram, std::int64_t nowMs);
  // Sends the keep-alives and delayed datagrams that are due and ends
  // sessions whose client has gone quiet.
  void OnTick(std::int64_t nowMs);
  // The next time OnTick has something to do; INT64_MAX when nothing waits.
  std::int64_t NextDeadline() const;

  // Runs one control command (see README.md) and returns the one-line reply,
  // which starts with "OK" or "ERROR".
  std::string Control(std::string_view line, std::int64_t nowMs);
  bool QuitRequested() const { return quit_; }

  std::size_t SessionCount() const { return sessions_.size(); }

 private:
  enum class Phase { AwaitConnAck, Established, Closing };
  struct Session {
    std::string login;
    Phase phase = Phase::AwaitConnAck;
    std::int32_t expectAck = 0;  // sequence + 1 of the last sequenced packet sent
    std::int64_t createdMs = 0;
    std::int64_t startMs = 0;    // traffic counts from CONN_ACK on
    std::int64_t lastHeardMs = 0;
    std::int64_t nextAliveMs = 0;
    int alivesSent = 0;
    int acks = 0;
    int ackErrors = 0;
  };
  struct AccountState {
    std::int64_t cash = 0;
    std::array<std::int64_t, protocol::kDirCount> monthUp{};
    std::array<std::int64_t, protocol::kDirCount> monthDown{};
  };
  struct Received {
    std::string kind;
    std::int64_t tMs = 0;
  };
  struct History {
    std::deque<Received> recent;  // newest last, bounded
    std::map<std::string, int> counts;
    // Datagrams of a known kind that are / are not byte for byte the
    // datagram this project's client builds for that kind, login, password
    // and sequence (a field in the wrong byte order shows up here).
    int exact = 0;
    int inexact = 0;
  };
  struct Delayed {
    std::int64_t dueMs = 0;
    std::uint64_t order = 0;
    Endpoint to;
    std::vector<std::uint8_t> bytes;
    std::string description;
  };
  struct Impairment {
    int percent = 0;
    bool random = false;
    int accumulator = 0;
  };

  void Note(const Endpoint& who, const std::string& kind, std::int64_t nowMs);
  void Log(const std::string& line) const;
  // Sends (subject to silence, loss, duplication and delay).
  void Emit(const Endpoint& to, std::span<const std::uint8_t> bytes, const std::string& description,
            std::int64_t nowMs);
  void SendNow(const Endpoint& to, std::span<const std::uint8_t> bytes, const std::string& description);
  bool Hit(Impairment& imp);

  void CheckBytes(const Endpoint& from, std::span<const std::uint8_t> datagram, const protocol::ClientHeader& h,
                  const protocol::CredentialField& password, const protocol::ClientBody& body);
  void HandleClient(const Endpoint& from, const Account& account, const protocol::ClientBody& body,
                    std::int64_t nowMs);
  void SendAlive(const Endpoint& to, Session& s, std::int64_t nowMs);
  void EndSession(std::map<Endpoint, Session>::iterator it, std::int64_t nowMs, const char* why);
  protocol::StatRecord StatFor(const Session& s, std::int64_t nowMs) const;
  std::int64_t ExpiryMs(const Session& s) const;
  // Packet numbers wrap round from INT32_MAX to INT32_MIN, as a client's
  // int32 arithmetic does, without signed overflow here.
  static std::int32_t After(std::int32_t seq) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(seq) + 1u);
  }
  std::int32_t NextSequence() {
    std::int32_t seq = sequence_;
    sequence_ = After(seq);
    return seq;
  }
  const Account* AccountOf(const Session& s) const { return config_.FindAccount(s.login); }

  std::vector<Endpoint> Targets(std::string_view target) const;
  std::string StatusJson(std::int64_t nowMs) const;

  ServerConfig config_;
  Sink sink_;
  Logger log_;
  std::mt19937_64 rng_;
  std::int32_t sequence_;
  std::map<Endpoint, Session> sessions_;
  std::map<std::string, AccountState> accountState_;
  std::map<Endpoint, History> history_;
  std::vector<Delayed> delayed_;  // a heap ordered by due time, then order
  std::uint64_t delayedOrder_ = 0;
  std::size_t delayedBytes_ = 0;  // bytes held in delayed_, bounded by kMaxDelayedBytes
  static constexpr std::size_t kMaxDelayedBytes = 16u << 20;
  bool silent_ = false;
  bool keepalives_ = true;
  Impairment dropIn_, dropOut_, duplicate_;
  std::int64_t delayMs_ = 0;
  bool quit_ = false;
  std::int64_t datagramsIn_ = 0, datagramsOut_ = 0;
};

// One line describing a client datagram as the server decodes it; `account`
// may be null when the login is unknown.
std::string DescribeClientDatagram(std::span<const std::uint8_t> datagram, const ServerConfig& config);

}  // namespace zv::tools
