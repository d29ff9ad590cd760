// Fake clock and fake datagram transport for driving AuthClient turn by turn.
// Both are safe to use from the worker thread and the test thread at once.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "protocol/auth_client.h"

namespace zv::protocol::test {

// A tick that moves only when the engine sleeps or the test advances it.
// `realSleepUs` > 0 also yields the thread for that long per sleep, which lets
// a real worker thread run at a bounded pace.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::uint32_t start = 1000000, unsigned realSleepUs = 0)
      : tick_(start), realSleepUs_(realSleepUs) {}
  std::uint32_t TickMs() override { return tick_.load(); }
  void SleepMs(std::uint32_t ms) override {
    tick_.fetch_add(ms);
    std::function<void()> hook;
    {
      std::lock_guard lock(hookMu_);
      hook.swap(onNextSleep_);
    }
    if (hook) hook();
    if (realSleepUs_ > 0) std::this_thread::sleep_for(std::chrono::microseconds(realSleepUs_));
  }
  std::int32_t NowSeconds() override { return now_.load(); }

  void Advance(std::uint32_t ms) { tick_.fetch_add(ms); }
  // Runs `f` once, inside the engine's next pause: lets a test act exactly
  // between two steps of a turn (the owner thread's calls land there too).
  void OnNextSleep(std::function<void()> f) {
    std::lock_guard lock(hookMu_);
    onNextSleep_ = std::move(f);
  }
  void SetNow(std::int32_t s) { now_.store(s); }

 private:
  std::atomic<std::uint32_t> tick_;
  std::atomic<std::int32_t> now_{1700000000};
  unsigned realSleepUs_;
  std::mutex hookMu_;
  std::function<void()> onNextSleep_;
};

// The network as the client sees it: datagrams waiting for the client, and the
// datagrams it sent. Opening a socket while another is still open fails, like
// binding a port that is in use.
class FakeNet {
 public:
  using Bytes = std::vector<std::uint8_t>;

  void Push(Bytes d) {
    std::lock_guard lock(mu_);
    inbox_.push_back(std::move(d));
  }
  std::vector<Bytes> TakeSent() {
    std::lock_guard lock(mu_);
    std::vector<Bytes> out;
    out.swap(sent_);
    return out;
  }
  std::size_t Waiting() {
    std::lock_guard lock(mu_);
    return inbox_.size();
  }
  void FailNextBinds(bool fail) { failBinds_.store(fail); }
  int OpenSockets() const { return open_.load(); }
  int Binds() const { return binds_.load(); }
  int OverlappingBinds() const { return overlapping_.load(); }
  std::uint32_t LastPeer() const { return lastPeer_.load(); }
  std::uint16_t LastPort() const { return lastPort_.load(); }

  SocketFactory Factory() {
    return [this](std::uint32_t peer, std::uint16_t port) -> std::unique_ptr<DatagramSocket> {
      lastPeer_.store(peer);
      lastPort_.store(port);
      if (open_.load() > 0) {
        overlapping_.fetch_add(1);
        return nullptr;
      }
      if (failBinds_.load()) return nullptr;
      binds_.fetch_add(1);
      return std::make_unique<Socket>(*this);
    };
  }

 private:
  class Socket final : public DatagramSocket {
   public:
    explicit Socket(FakeNet& net) : net_(net) { net_.open_.fetch_add(1); }
    ~Socket() override { net_.open_.fetch_sub(1); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    long Receive(std::span<std::uint8_t> buf) override {
      std::lock_guard lock(net_.mu_);
      if (net_.inbox_.empty()) return -1;
      Bytes d = std::move(net_.inbox_.front());
      net_.inbox_.pop_front();
      const std::size_t n = d.size() < buf.size() ? d.size() : buf.size();
      std::copy_n(d.begin(), n, buf.begin());
      return static_cast<long>(d.size());
    }
    void Send(std::span<const std::uint8_t> datagram) override {
      std::lock_guard lock(net_.mu_);
      net_.sent_.emplace_back(datagram.begin(), datagram.end());
    }

   private:
    FakeNet& net_;
  };

  std::mutex mu_;
  std::deque<Bytes> inbox_;
  std::vector<Bytes> sent_;
  std::atomic<bool> failBinds_{false};
  std::atomic<int> open_{0};
  std::atomic<int> binds_{0};
  std::atomic<int> overlapping_{0};
  std::atomic<std::uint32_t> lastPeer_{0};
  std::atomic<std::uint16_t> lastPort_{0};
};

}  // namespace zv::protocol::test
