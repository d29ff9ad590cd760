// A fake clock and a fake UDP transport for the window's protocol client,
// with the server's side written with the wire format's own builders. An
// optional responder answers each datagram the client sends (from the
// worker thread), so a real worker can run a whole exchange.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "protocol/auth_client.h"
#include "protocol/wire.h"

namespace zv::app::test {

using Bytes = std::vector<std::uint8_t>;

// Time moves only when the client sleeps: each SleepMs adds its milliseconds to the tick. The
// client's waits and timeouts therefore run without real delay. The counter is atomic because the
// worker thread and the test thread both use it.
class FakeClock final : public protocol::Clock {
 public:
  explicit FakeClock(unsigned realSleepUs = 0) : realSleepUs_(realSleepUs) {}
  std::uint32_t TickMs() override { return tick_.load(); }
  void SleepMs(std::uint32_t ms) override {
    tick_.fetch_add(ms);
    // An optional real pause of a few microseconds, so a real worker thread does not take the
    // whole CPU while the fake time races ahead.
    if (realSleepUs_ > 0) std::this_thread::sleep_for(std::chrono::microseconds(realSleepUs_));
  }
  // A fixed wall-clock time, which the tests compare with popup times.
  std::int32_t NowSeconds() override { return 1700000000; }

 private:
  std::atomic<std::uint32_t> tick_{5000000};
  unsigned realSleepUs_;
};

class FakeServer {
 public:
  // One password builds the server's datagrams and reads the client's. A client using another
  // password cannot read them.
  explicit FakeServer(std::string password) : password_(protocol::MakeCredentialField(password)) {}

  // ---- the transport -----------------------------------------------------
  void Push(Bytes d) {
    std::lock_guard lock(mu_);
    inbox_.push_back(std::move(d));
  }
  std::vector<std::optional<protocol::PacketKind>> TakeSentKinds() {
    std::lock_guard lock(mu_);
    std::vector<std::optional<protocol::PacketKind>> kinds;
    // A datagram that cannot be read under the server's password gives an empty entry and is not
    // dropped.
    for (const auto& d : sent_) kinds.push_back(protocol::ReadClientBody(d, password_).kind);
    sent_.clear();
    return kinds;
  }
  std::vector<Bytes> TakeSent() {
    std::lock_guard lock(mu_);
    std::vector<Bytes> out;
    // The swap leaves the record empty for the next exchange.
    out.swap(sent_);
    return out;
  }
  void FailBinds(bool fail) { failBinds_ = fail; }
  int Binds() const { return binds_.load(); }
  std::uint32_t LastPeer() const { return lastPeer_.load(); }
  std::uint16_t LastPort() const { return lastPort_.load(); }
  // Called for every datagram the client sends, with its kind; may Push.
  void SetResponder(std::function<void(protocol::PacketKind)> r) {
    std::lock_guard lock(mu_);
    responder_ = std::move(r);
  }

  protocol::SocketFactory Factory() {
    return [this](std::uint32_t peer, std::uint16_t port) -> std::unique_ptr<protocol::DatagramSocket> {
      // The peer and port are recorded even when the bind then fails, so tests can check what the
      // client asked for.
      lastPeer_ = peer;
      lastPort_ = port;
      if (failBinds_.load()) return nullptr;
      binds_.fetch_add(1);
      // The socket keeps a reference to this server, so the server must outlive every client made
      // with this factory.
      return std::make_unique<Socket>(*this);
    };
  }

  // ---- server datagrams ---------------------------------------------------
  Bytes ConnSynAck(const protocol::DirNames& names, std::int32_t seq = 40) const {
    protocol::ConnSynAckRecord r;
    r.sequence = seq;
    r.aliveTimeout = 60;
    r.handshakeTimeout = 5;
    r.names = names;
    return Out([&](protocol::ServerBuffer& b) { return protocol::BuildConnSynAck(r, password_, b); });
  }
  Bytes AliveSyn(const protocol::StatRecord& stat, std::int32_t seq = 41) const {
    protocol::AliveSynRecord r;
    r.sequence = seq;
    r.stat = stat;
    return Out([&](protocol::ServerBuffer& b) { return protocol::BuildAliveSyn(r, password_, b); });
  }
  Bytes Err(std::string_view koiText) const {
    return Out([&](protocol::ServerBuffer& b) { return protocol::BuildErr(koiText, password_, b); });
  }
  Bytes Info(std::string_view text, std::int8_t kind = 1) const {
    protocol::InfoRecord r;
    r.kind = kind;
    // At most size - 1 bytes are copied, so the last byte stays zero and the text stays
    // terminated.
    std::copy_n(text.begin(), std::min(text.size(), r.text.size() - 1), r.text.begin());
    return Out([&](protocol::ServerBuffer& b) { return protocol::BuildInfo(r, password_, b); });
  }
  Bytes Info7(std::string_view text, std::int8_t delay, std::int32_t sendTime) const {
    protocol::Info7Record r;
    r.kind = 7;
    r.delay = delay;
    r.sendTime = sendTime;
    std::copy_n(text.begin(), std::min(text.size(), r.text.size() - 1), r.text.begin());
    return Out([&](protocol::ServerBuffer& b) { return protocol::BuildInfo7(r, password_, b); });
  }
  Bytes DisconnSynAck(std::int32_t seq = 50) const {
    protocol::DisconnSynAckRecord r;
    r.sequence = seq;
    return Out([&](protocol::ServerBuffer& b) { return protocol::BuildDisconnSynAck(r, password_, b); });
  }
  Bytes Fin() const {
    return Out([&](protocol::ServerBuffer& b) { return protocol::BuildFin(password_, b); });
  }

 private:
  template <typename F>
  Bytes Out(F build) const {
    protocol::ServerBuffer b{};
    // The builder returns the datagram's length, and only that many bytes of the buffer are kept.
    const std::size_t n = build(b);
    return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
  }

  class Socket final : public protocol::DatagramSocket {
   public:
    explicit Socket(FakeServer& s) : s_(s) {}
    long Receive(std::span<std::uint8_t> buf) override {
      std::lock_guard lock(s_.mu_);
      // -1 tells the client that nothing is waiting.
      if (s_.inbox_.empty()) return -1;
      Bytes d = std::move(s_.inbox_.front());
      s_.inbox_.pop_front();
      std::copy_n(d.begin(), std::min(d.size(), buf.size()), buf.begin());
      // A datagram longer than the buffer is cut, but its full length is returned.
      return static_cast<long>(d.size());
    }
    void Send(std::span<const std::uint8_t> datagram) override {
      std::function<void(protocol::PacketKind)> responder;
      std::optional<protocol::PacketKind> kind;
      {
        std::lock_guard lock(s_.mu_);
        s_.sent_.emplace_back(datagram.begin(), datagram.end());
        // The responder is copied under the lock and called after the lock is released. It may
        // then call Push, which takes the same mutex, without deadlocking.
        responder = s_.responder_;
        kind = protocol::ReadClientBody(datagram, s_.password_).kind;
      }
      // A datagram that cannot be read reaches no responder.
      if (responder && kind) responder(*kind);
    }

   private:
    FakeServer& s_;
  };

  protocol::CredentialField password_;
  // Guards inbox_, sent_ and responder_, which the worker and test threads share. The bind flag
  // and the counters below are atomics instead.
  std::mutex mu_;
  std::deque<Bytes> inbox_;
  std::vector<Bytes> sent_;
  std::function<void(protocol::PacketKind)> responder_;
  std::atomic<bool> failBinds_{false};
  std::atomic<int> binds_{0};
  std::atomic<std::uint32_t> lastPeer_{0};
  std::atomic<std::uint16_t> lastPort_{0};
};

}  // namespace zv::app::test
