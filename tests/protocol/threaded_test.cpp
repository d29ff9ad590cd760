// The real worker thread against the owner's thread: requests, events,
// statistics, callbacks, Rebind and Close all at once. Run under
// ThreadSanitizer in CI; the assertions also catch torn statistics copies,
// overlapping sockets and callbacks after Close.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#endif

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "protocol/auth_client.h"
#include "protocol/wire.h"
#include "tests/protocol/fake_net.h"

namespace zv::protocol {
namespace {

using test::FakeClock;
using test::FakeNet;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

const char kPassword[] = "pw";

// Every number of the statistics equals `k`, so a torn copy shows.
StatRecord Uniform(std::int64_t k) {
  StatRecord s;
  for (std::size_t i = 0; i < kDirCount; ++i) {
    s.monthUp[i] = s.monthDown[i] = s.sessionUp[i] = s.sessionDown[i] = k;
  }
  s.cash = k;
  return s;
}

bool IsUniform(const StatRecord& s) {
  for (std::size_t i = 0; i < kDirCount; ++i) {
    if (s.monthUp[i] != s.cash || s.monthDown[i] != s.cash || s.sessionUp[i] != s.cash ||
        s.sessionDown[i] != s.cash)
      return false;
  }
  return true;
}

// Answers the client's datagrams like a cooperative access server.
void Serve(FakeNet& net, const std::atomic<bool>& stop) {
  const auto pw = MakeCredentialField(kPassword);
  std::int32_t seq = 0;
  while (!stop.load()) {
    for (const auto& d : net.TakeSent()) {
      const auto body = ReadClientBody(d, pw);
      if (!body.kind) continue;
      ServerBuffer b{};
      std::size_t n = 0;
      switch (*body.kind) {
        case PacketKind::ConnSyn:
          n = BuildConnSynAck({++seq, 60, 5, {}}, pw, b);
          break;
        case PacketKind::ConnAck:
        case PacketKind::AliveAck:
          ++seq;
          n = BuildAliveSyn({seq, Uniform(seq)}, pw, b);
          break;
        case PacketKind::DisconnSyn:
          n = BuildDisconnSynAck({++seq}, pw, b);
          break;
        case PacketKind::DisconnAck:
          n = BuildFin(pw, b);
          break;
        default:
          break;
      }
      if (n > 0) net.Push(Bytes(b.begin(), b.begin() + static_cast<long>(n)));
    }
    std::this_thread::sleep_for(200us);
  }
}

AuthClient::Options WorkerOptions(FakeNet& net) {
  AuthClient::Options o;
  o.clock = std::make_shared<FakeClock>(1000000, 100);
  o.socketFactory = net.Factory();
  o.startWorker = true;
  return o;
}

TEST(Threaded, OwnerAndWorkerTogether) {
  FakeNet net;
  std::atomic<bool> stopServer{false};
  std::thread server(Serve, std::ref(net), std::cref(stopServer));

  auto client = std::make_unique<AuthClient>(htonl(INADDR_LOOPBACK), 5000, WorkerOptions(net));
  std::atomic<int> connectedCalls{0}, droppedCalls{0}, dirCalls{0}, callsAfterClose{0};
  std::atomic<bool> closed{false};
  std::atomic<bool> tornInCallback{false};
  AuthClient* c = client.get();
  const auto stateCb = [&, c](int connected) {
    if (closed.load()) callsAfterClose.fetch_add(1);
    (connected ? connectedCalls : droppedCalls).fetch_add(1);
    (void)c->GetState();  // callbacks may read the client
    if (!IsUniform(c->GetStat())) tornInCallback.store(true);
  };
  client->SetStateCallback(stateCb);
  client->SetDirNamesCallback([&](const DirNames&, int) { dirCalls.fetch_add(1); });
  client->SetMessageCallback([](const char*, int, int, std::int32_t) {});
  client->SetLogin("user");
  client->SetPassword(kPassword);

  bool torn = false;
  int events = 0;
  const auto until = std::chrono::steady_clock::now() + 1500ms;
  for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
    if (i % 40 == 0) client->RequestConnect();
    if (i % 40 == 25) client->RequestDisconnect();
    if (i % 97 == 0) {
      client->SetServer(htonl(INADDR_LOOPBACK), 5000);
      EXPECT_TRUE(client->Rebind());
    }
    if (i % 13 == 0) client->SetReconnect(i % 26 == 0);
    if (i % 31 == 0) client->SetStateCallback(stateCb);
    if (i % 17 == 0) {
      client->SetLogin("user");
      client->SetPassword(kPassword);
    }
    if (client->TakeEvent() != ClientEvent::None) ++events;
    torn = torn || !IsUniform(client->GetStat());
    char text[255];
    client->GetErrorText(text, sizeof text);
    (void)client->GetState();
    std::this_thread::sleep_for(1ms);
  }

  client->Close();
  closed.store(true);
  const int connectedAtClose = connectedCalls.load();
  std::this_thread::sleep_for(50ms);
  stopServer.store(true);
  server.join();

  EXPECT_FALSE(torn);
  EXPECT_FALSE(tornInCallback.load());
  EXPECT_GT(connectedCalls.load(), 0);  // sessions really ran while the owner worked
  EXPECT_GT(dirCalls.load(), 0);
  EXPECT_GT(events, 0);
  EXPECT_EQ(callsAfterClose.load(), 0);
  EXPECT_EQ(connectedCalls.load(), connectedAtClose);
  EXPECT_EQ(net.OverlappingBinds(), 0);
  EXPECT_EQ(net.OpenSockets(), 0);
  client.reset();
}

TEST(Threaded, StopWorkerEndsTheLoopAndCloseJoins) {
  FakeNet net;
  auto opts = WorkerOptions(net);
  auto clock = std::static_pointer_cast<FakeClock>(opts.clock);
  AuthClient client(htonl(INADDR_LOOPBACK), 5000, opts);
  std::this_thread::sleep_for(20ms);
  const auto before = clock->TickMs();
  EXPECT_NE(before, 1000000u);  // the worker is turning
  client.StopWorker();
  std::this_thread::sleep_for(50ms);
  const auto stopped = clock->TickMs();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(clock->TickMs(), stopped);  // no more turns
  EXPECT_EQ(net.OpenSockets(), 1);     // StopWorker only stops; Close releases
  client.Close();
  EXPECT_EQ(net.OpenSockets(), 0);
}

TEST(Threaded, DestructorStopsARunningWorker) {
  FakeNet net;
  std::atomic<int> calls{0};
  {
    AuthClient client(htonl(INADDR_LOOPBACK), 5000, WorkerOptions(net));
    client.SetDirNamesCallback([&](const DirNames&, int) { calls.fetch_add(1); });
    for (int i = 0; i < 20; ++i) {
      ServerBuffer b{};
      const auto n = BuildConnSynAck({i, 60, 5, {}}, MakeCredentialField(""), b);
      net.Push(Bytes(b.begin(), b.begin() + static_cast<long>(n)));
    }
    std::this_thread::sleep_for(5ms);
  }
  const int atExit = calls.load();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(calls.load(), atExit);
  EXPECT_EQ(net.OpenSockets(), 0);
}

// Waits up to five seconds of real time for `done`.
template <class F>
bool Eventually(F done) {
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A callback that throws on every keep-alive neither ends the worker nor
// floods stderr: the session times out (no ALIVE_ACK went out), reconnects
// and fails again, and one line tells of it.
TEST(Threaded, ThrowingCallbackLeavesTheWorkerRunning) {
  FakeNet net;
  std::atomic<bool> stopServer{false};
  std::thread server(Serve, std::ref(net), std::cref(stopServer));
  testing::internal::CaptureStderr();
  std::atomic<int> throws{0}, dirCalls{0};
  {
    AuthClient client(htonl(INADDR_LOOPBACK), 5000, WorkerOptions(net));
    client.SetStateCallback([&](int connected) {
      if (connected == 0) return;
      throws.fetch_add(1);
      throw std::runtime_error("state handler failed");
    });
    client.SetDirNamesCallback([&](const DirNames&, int) { dirCalls.fetch_add(1); });
    client.SetLogin("user");
    client.SetPassword(kPassword);
    client.SetReconnect(true);
    client.RequestConnect();
    EXPECT_TRUE(Eventually([&] { return throws.load() >= 3 && dirCalls.load() >= 3; }));
    client.Close();
  }
  stopServer.store(true);
  server.join();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("state handler failed"), std::string::npos) << err;
}

// Close from inside a callback stops the worker and closes the socket
// without waiting for itself; the owner's Close then joins the thread.
TEST(Threaded, CloseFromInsideACallback) {
  FakeNet net;
  std::atomic<bool> stopServer{false};
  std::thread server(Serve, std::ref(net), std::cref(stopServer));
  auto opts = WorkerOptions(net);
  auto clock = std::static_pointer_cast<FakeClock>(opts.clock);
  AuthClient client(htonl(INADDR_LOOPBACK), 5000, opts);
  std::atomic<int> calls{0};
  client.SetStateCallback([&](int) {
    calls.fetch_add(1);
    client.Close();
  });
  client.SetPassword(kPassword);
  client.RequestConnect();
  EXPECT_TRUE(Eventually([&] { return calls.load() > 0 && net.OpenSockets() == 0; }));
  std::this_thread::sleep_for(20ms);
  const auto stopped = clock->TickMs();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(clock->TickMs(), stopped);  // no more turns
  EXPECT_EQ(calls.load(), 1);
  client.Close();
  stopServer.store(true);
  server.join();
}

// Even destroying the client from inside its own callback is safe: the
// worker finishes the turn on the state it shares and then ends, releasing
// that state (and with it the clock) by itself.
TEST(Threaded, DestroyedFromInsideACallback) {
  FakeNet net;
  std::atomic<bool> stopServer{false};
  std::thread server(Serve, std::ref(net), std::cref(stopServer));
  std::weak_ptr<Clock> clock;
  std::atomic<bool> destroyed{false};
  {
    auto opts = WorkerOptions(net);
    clock = opts.clock;
    auto* client = new AuthClient(htonl(INADDR_LOOPBACK), 5000, std::move(opts));
    client->SetStateCallback([client, &destroyed](int) {
      if (!destroyed.exchange(true)) delete client;
    });
    client->SetPassword(kPassword);
    client->RequestConnect();
  }
  EXPECT_TRUE(Eventually([&] { return destroyed.load() && clock.expired(); }));
  EXPECT_EQ(net.OpenSockets(), 0);
  stopServer.store(true);
  server.join();
}

}  // namespace
}  // namespace zv::protocol
