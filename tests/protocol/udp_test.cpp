// The production UDP socket on loopback: a port in use gives BindFailed, no
// SO_REUSEADDR, full-length receive for oversize datagrams.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "protocol/auth_client.h"
#include "protocol/wire.h"

namespace zv::protocol {
namespace {

#ifdef _WIN32
using Fd = SOCKET;
constexpr Fd kNoFd = INVALID_SOCKET;
void CloseFd(Fd fd) { ::closesocket(fd); }
// The socket library stays started for the whole test program.
const bool kWinsockStarted = [] {
  WSADATA wsa{};
  return ::WSAStartup(MAKEWORD(2, 0), &wsa) == 0;
}();
#else
using Fd = int;
constexpr Fd kNoFd = -1;
void CloseFd(Fd fd) { ::close(fd); }
#endif

// A UDP socket bound to 0.0.0.0 on a random free high port, closed on scope exit.
class PortHolder {
 public:
  PortHolder() {
    std::random_device rd;
    std::mt19937 rng(rd());
    for (int attempt = 0; attempt < 200 && fd_ == kNoFd; ++attempt) {
      const auto port = static_cast<std::uint16_t>(40000 + rng() % 20000);
      const Fd fd = ::socket(AF_INET, SOCK_DGRAM, 0);
      if (fd == kNoFd) continue;
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_ANY);
      a.sin_port = htons(port);
      if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
        fd_ = fd;
        port_ = port;
      } else {
        CloseFd(fd);
      }
    }
  }
  ~PortHolder() { Release(); }
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;
  void Release() {
    if (fd_ != kNoFd) CloseFd(fd_);
    fd_ = kNoFd;
  }
  bool ok() const { return port_ != 0; }
  std::uint16_t port() const { return port_; }

 private:
  Fd fd_ = kNoFd;
  std::uint16_t port_ = 0;
};

AuthClient::Options NoWorker() {
  AuthClient::Options o;
  o.startWorker = false;
  return o;
}

TEST(UdpSocket, PortInUseGivesBindFailed) {
  PortHolder holder;
  ASSERT_TRUE(holder.ok());
  {
    // The production constructor: the bind fails, so no worker starts and
    // nothing is sent.
    AuthClient client(htonl(INADDR_LOOPBACK), holder.port());
    EXPECT_EQ(client.TakeEvent(), ClientEvent::BindFailed);
    EXPECT_EQ(client.GetState(), SessionState::Idle);
  }
  holder.Release();

  AuthClient first(htonl(INADDR_LOOPBACK), holder.port(), NoWorker());
  EXPECT_EQ(first.TakeEvent(), ClientEvent::None);
  // No SO_REUSEADDR: a second copy on the same port must fail.
  AuthClient second(htonl(INADDR_LOOPBACK), holder.port(), NoWorker());
  EXPECT_EQ(second.TakeEvent(), ClientEvent::BindFailed);
  // Rebind closes before it binds, so the same port binds again.
  EXPECT_TRUE(first.Rebind());
  EXPECT_EQ(first.TakeEvent(), ClientEvent::None);
}

long ReceiveWithin(DatagramSocket& s, std::span<std::uint8_t> buf) {
  for (int i = 0; i < 200; ++i) {
    std::fill(buf.begin(), buf.end(), 0);
    const long n = s.Receive(buf);
    if (n >= 0) return n;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

TEST(UdpSocket, LoopbackSendAndFullLengthReceive) {
  PortHolder holder;
  ASSERT_TRUE(holder.ok());
  holder.Release();
  // Bound to 0.0.0.0:port and aimed at 127.0.0.1:port, i.e. at itself.
  auto s = UdpSocketFactory()(htonl(INADDR_LOOPBACK), holder.port());
  ASSERT_NE(s, nullptr);
  ServerBuffer buf{};
  EXPECT_EQ(s->Receive(buf), -1);  // non-blocking, nothing waiting

  std::vector<std::uint8_t> d(64);
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(i + 1);
  s->Send(d);
  ASSERT_EQ(ReceiveWithin(*s, buf), 64);
  EXPECT_TRUE(std::equal(d.begin(), d.end(), buf.begin()));

  std::vector<std::uint8_t> big(600, 0xAB);
  s->Send(big);
#ifdef _WIN32
  // Windows does not tell an oversize datagram's length, only that it did
  // not fit: reported as longer than the buffer all the same.
  EXPECT_GT(ReceiveWithin(*s, buf), static_cast<long>(buf.size()));
#else
  EXPECT_EQ(ReceiveWithin(*s, buf), 600);  // reported whole: the caller sees it is oversize
#endif

  s->Send(std::span<const std::uint8_t>());
  EXPECT_EQ(ReceiveWithin(*s, buf), 0);
}

// A client aimed at its own port hears its CONN_SYN come back: the client's
// own kind is the wrong-password outcome, a refusal in SynSent.
TEST(UdpSocket, OwnDatagramComesBackAsRefusal) {
  PortHolder holder;
  ASSERT_TRUE(holder.ok());
  holder.Release();
  AuthClient client(htonl(INADDR_LOOPBACK), holder.port(), NoWorker());
  ASSERT_EQ(client.TakeEvent(), ClientEvent::None);
  client.SetLogin("loop");
  client.SetPassword("back");
  client.RequestConnect();
  client.RunTurn();
  ASSERT_EQ(client.GetState(), SessionState::SynSent);
  for (int i = 0; i < 50 && client.GetState() == SessionState::SynSent; ++i) client.RunTurn();
  EXPECT_EQ(client.GetState(), SessionState::Idle);
  EXPECT_EQ(client.TakeEvent(), ClientEvent::ServerError);
  char text[255];
  client.GetErrorText(text, sizeof text);
  EXPECT_STREQ(text, kWrongPasswordText);
}

}  // namespace
}  // namespace zv::protocol
