#include "protocol/auth_client.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/tick_count.h"
#include "protocol/koi.h"

namespace zv::protocol {

const char* SessionStateName(SessionState s) {
  switch (s) {
    case SessionState::Idle: return "Idle";
    case SessionState::SynSent: return "SynSent";
    case SessionState::Connected: return "Connected";
    case SessionState::DisconnSynSent: return "DisconnSynSent";
    case SessionState::DisconnAckSent: return "DisconnAckSent";
  }
  return "?";
}

// ---- Production clock and socket ---------------------------------------------

namespace {

// The tick runs on while the machine sleeps, so the first turn after a resume
// sees the whole gap and a session that died meanwhile times out at once.
class SystemTickClock final : public Clock {
 public:
  std::uint32_t TickMs() override { return platform::TickCountMs(); }
  void SleepMs(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  std::int32_t NowSeconds() override { return static_cast<std::int32_t>(std::time(nullptr)); }
};

#ifdef _WIN32
// UDP socket bound to 0.0.0.0:port, non-blocking, sending to one peer, on
// Windows Sockets. Each socket holds one start of the socket library
// (version 2.0) and releases it when it closes. SO_EXCLUSIVEADDRUSE: no other
// program may take the port over, and a second client fails to bind.
class UdpSocket final : public DatagramSocket {
 public:
  static std::unique_ptr<UdpSocket> Open(std::uint32_t peerAddressNetworkOrder, std::uint16_t port) {
    WSADATA wsa{};
    if (::WSAStartup(MAKEWORD(2, 0), &wsa) != 0) return nullptr;
    const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
      ::WSACleanup();
      return nullptr;
    }
    BOOL exclusive = TRUE;
    (void)::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                       sizeof exclusive);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port);
    u_long nonBlocking = 1;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::ioctlsocket(s, static_cast<long>(FIONBIO), &nonBlocking) != 0) {
      ::closesocket(s);
      ::WSACleanup();
      return nullptr;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = peerAddressNetworkOrder;
    peer.sin_port = htons(port);
    return std::unique_ptr<UdpSocket>(new UdpSocket(s, peer));
  }
  ~UdpSocket() override {
    ::closesocket(s_);
    ::WSACleanup();
  }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  long Receive(std::span<std::uint8_t> buf) override {
    const int n = ::recv(s_, reinterpret_cast<char*>(buf.data()), static_cast<int>(buf.size()), 0);
    if (n >= 0) return n;
    // A datagram longer than the buffer: Windows keeps its first part and
    // reports WSAEMSGSIZE without its length; one more than the buffer marks
    // it as oversize. Everything else (nothing queued, an ICMP error reported
    // as WSAECONNRESET) counts as no datagram.
    if (::WSAGetLastError() == WSAEMSGSIZE) return static_cast<long>(buf.size()) + 1;
    return -1;
  }
  void Send(std::span<const std::uint8_t> datagram) override {
    (void)::sendto(s_, reinterpret_cast<const char*>(datagram.data()), static_cast<int>(datagram.size()), 0,
                   reinterpret_cast<const sockaddr*>(&peer_), sizeof peer_);
  }

 private:
  UdpSocket(SOCKET s, const sockaddr_in& peer) : s_(s), peer_(peer) {}
  SOCKET s_;
  sockaddr_in peer_;
};

#else
// UDP socket bound to 0.0.0.0:port, non-blocking, sending to one peer.
// SO_REUSEADDR is deliberately not set: a second client on the same port must
// fail to bind.
class UdpSocket final : public DatagramSocket {
 public:
  static std::unique_ptr<UdpSocket> Open(std::uint32_t peerAddressNetworkOrder, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
      ::close(fd);
      return nullptr;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = peerAddressNetworkOrder;
    peer.sin_port = htons(port);
    return std::unique_ptr<UdpSocket>(new UdpSocket(fd, peer));
  }
  ~UdpSocket() override { ::close(fd_); }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  long Receive(std::span<std::uint8_t> buf) override {
    // MSG_TRUNC makes recv report the datagram's full length, so an oversize
    // datagram is recognised even though only buf.size() bytes are kept.
    const ssize_t n = ::recv(fd_, buf.data(), buf.size(), MSG_TRUNC | MSG_DONTWAIT);
    return n < 0 ? -1 : static_cast<long>(n);
  }
  void Send(std::span<const std::uint8_t> datagram) override {
    (void)::sendto(fd_, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                   reinterpret_cast<const sockaddr*>(&peer_), sizeof peer_);
  }

 private:
  UdpSocket(int fd, const sockaddr_in& peer) : fd_(fd), peer_(peer) {}
  int fd_;
  sockaddr_in peer_;
};

#endif

enum class UserRequest : int { None = 0, Connect = 1, Disconnect = 2 };

// What the receive step of a turn took from the socket.
enum class Received { Nothing, ConnSynAck, AliveSyn, DisconnSynAck, Fin, Err, WrongPassword, Info, Info7 };

constexpr std::uint32_t kPauseMs = 20;
constexpr std::int32_t kDefaultAliveTimeout = 60;
constexpr std::int32_t kDefaultHandshakeTimeout = 5;

// Copies a text field up to its first NUL (at most N bytes) into a buffer
// that always ends in a NUL.
template <std::size_t M, std::size_t N>
void CopyText(std::array<char, M>& out, const std::array<char, N>& field) {
  static_assert(M > N);
  std::size_t i = 0;
  for (; i < N && field[i] != '\0'; ++i) out[i] = field[i];
  out[i] = '\0';
}

}  // namespace

std::shared_ptr<Clock> SystemClock() { return std::make_shared<SystemTickClock>(); }

SocketFactory UdpSocketFactory() {
  return [](std::uint32_t peer, std::uint16_t port) -> std::unique_ptr<DatagramSocket> {
    return UdpSocket::Open(peer, port);
  };
}

// ---- Engine -------------------------------------------------------------------

struct AuthClient::Impl {
  std::shared_ptr<Clock> clock;
  SocketFactory factory;

  // Shared between the owner thread and the worker. Single values are atomics;
  // the rest is guarded by `mu`. Callbacks are copied out under `mu` and run
  // with no lock held, so a callback may call any getter.
  std::atomic<int> state{static_cast<int>(SessionState::Idle)};
  std::atomic<int> event{static_cast<int>(ClientEvent::None)};
  std::atomic<int> request{static_cast<int>(UserRequest::None)};
  std::atomic<bool> reconnect{false};
  std::atomic<bool> running{false};
  // Set by Close: from then on no callback is called, also in the rest of a
  // turn that a callback closed (or destroyed) the client from.
  std::atomic<bool> closed{false};

  mutable std::mutex mu;
  StatRecord stat;                                  // mu
  std::array<char, kTextFieldSize + 1> errorText{};  // mu; Windows-1251, always NUL-terminated
  CredentialField login{};                          // mu
  CredentialField password{};                       // mu
  std::uint32_t serverAddress = 0;                  // mu
  std::uint16_t serverPort = 0;                     // mu
  std::shared_ptr<const StateCallback> stateCb;      // mu
  std::shared_ptr<const MessageCallback> messageCb;  // mu
  std::shared_ptr<const DirNamesCallback> dirNamesCb;  // mu

  // The socket is used by the worker and replaced by Rebind / dropped by
  // Close; every use holds socketMu, so the old socket is closed before a new
  // one binds the same port.
  std::mutex socketMu;
  std::unique_ptr<DatagramSocket> socket;  // socketMu

  std::thread worker;
  std::atomic<bool> inTurn{false};

  // Worker-only session data (touched only inside RunTurn).
  std::uint32_t stateSince = 0;
  std::int32_t aliveTimeout = kDefaultAliveTimeout;
  std::int32_t handshakeTimeout = kDefaultHandshakeTimeout;
  std::int32_t sequence = 0;
  ErrRecord lastErr;
  InfoRecord lastInfo;
  Info7Record lastInfo7;
  std::array<char, kTextFieldSize + 1> messageText{};
  CredentialField cipherPassword{};
  std::optional<Blowfish> passwordCipher;  // key schedule of cipherPassword

  SessionState State() const { return static_cast<SessionState>(state.load()); }

  void SetState(SessionState s) {
    stateSince = clock->TickMs();
    state.store(static_cast<int>(s));
  }

  // The slot keeps the most important event until the owner takes it: a
  // BindFailed (no socket any more) is never hidden by a refusal, and neither
  // by the PacketProcessed of a later datagram. The owner thread (Rebind) and
  // the worker both write here, hence the compare-and-swap.
  static int Rank(int e) {
    switch (static_cast<ClientEvent>(e)) {
      case ClientEvent::BindFailed: return 3;
      case ClientEvent::ServerError: return 2;
      case ClientEvent::PacketProcessed: return 1;
      case ClientEvent::None: break;
    }
    return 0;
  }
  void SetEvent(ClientEvent e) {
    const int next = static_cast<int>(e);
    int current = event.load();
    while (Rank(current) <= Rank(next) && !event.compare_exchange_weak(current, next)) {
    }
  }

  bool TakeRequest(UserRequest r) {
    int expected = static_cast<int>(r);
    return request.compare_exchange_strong(expected, static_cast<int>(UserRequest::None));
  }

  // Unsigned 32-bit test: whole seconds since the last change greater than the
  // timeout taken as unsigned (a negative timeout never expires).
  bool Expired(std::int32_t timeoutSeconds) const {
    const std::uint32_t elapsed = (clock->TickMs() - stateSince) / 1000u;
    return elapsed > static_cast<std::uint32_t>(timeoutSeconds);
  }

  const Blowfish& Cipher() {
    CredentialField pw;
    {
      std::lock_guard lock(mu);
      pw = password;
    }
    if (!passwordCipher || pw != cipherPassword) {
      passwordCipher.emplace(pw);
      cipherPassword = pw;
    }
    return *passwordCipher;
  }

  void Send(PacketKind kind, std::int32_t seq = 0) {
    CredentialField lg;
    {
      std::lock_guard lock(mu);
      lg = login;
    }
    const Blowfish& cipher = Cipher();
    const ClientDatagram d = BuildClientDatagram(kind, lg, cipher, seq);
    std::lock_guard lock(socketMu);
    if (socket) socket->Send(d);
  }

  // The acknowledgement carries the server's sequence plus one (wrapping).
  std::int32_t NextSequence() const {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(sequence) + 1u);
  }

  void CallState(int connected) {
    if (closed.load()) return;
    std::shared_ptr<const StateCallback> cb;
    {
      std::lock_guard lock(mu);
      cb = stateCb;
    }
    if (cb && *cb) (*cb)(connected);
  }

  void CallMessage(const char* text, int kind, int delay, std::int32_t time) {
    if (closed.load()) return;
    std::shared_ptr<const MessageCallback> cb;
    {
      std::lock_guard lock(mu);
      cb = messageCb;
    }
    if (cb && *cb) (*cb)(text, kind, delay, time);
  }

  void CallDirNames(const DirNames& names) {
    if (closed.load()) return;
    std::shared_ptr<const DirNamesCallback> cb;
    {
      std::lock_guard lock(mu);
      cb = dirNamesCb;
    }
    if (cb && *cb) (*cb)(names, 1);
  }

  // Drop to Idle, then tell the window. `rest` is the engine's own remainder
  // of the step (a refusal's text and event, the reconnect request). It is
  // done even when the callback throws, so a failing callback costs no
  // refusal and no reconnect; the exception then ends the turn as usual.
  template <class Rest>
  void DropToIdle(Rest rest) {
    SetState(SessionState::Idle);
    try {
      CallState(0);
    } catch (...) {
      rest();
      throw;
    }
    rest();
  }
  void DropToIdle() { DropToIdle([] {}); }

  void ReconnectRule() {
    if (!reconnect.load()) return;
    clock->SleepMs(kPauseMs);
    request.store(static_cast<int>(UserRequest::Connect));
  }

  Received ReceiveStep() {
    ServerBuffer buf{};
    long n = -1;
    {
      std::lock_guard lock(socketMu);
      if (socket) n = socket->Receive(buf);
    }
    clock->SleepMs(kPauseMs);
    if (n < 0 || n > static_cast<long>(kServerBufferSize)) return Received::Nothing;

    const ServerReading r =
        ReadServerDatagram(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)), Cipher());
    switch (r.outcome) {
      case ServerReading::Outcome::Nothing:
        return Received::Nothing;
      case ServerReading::Outcome::WrongPassword:
        lastErr = WrongPasswordRecord();
        return Received::WrongPassword;
      case ServerReading::Outcome::Record:
        break;
    }
    switch (r.kind) {
      case PacketKind::ConnSynAck: {
        const ConnSynAckRecord rec = ReadConnSynAck(r.buffer);
        SetEvent(ClientEvent::PacketProcessed);
        sequence = rec.sequence;
        aliveTimeout = rec.aliveTimeout;
        handshakeTimeout = rec.handshakeTimeout;
        CallDirNames(rec.names);
        return Received::ConnSynAck;
      }
      case PacketKind::AliveSyn: {
        const AliveSynRecord rec = ReadAliveSyn(r.buffer);
        sequence = rec.sequence;
        {
          std::lock_guard lock(mu);
          stat = rec.stat;
        }
        SetEvent(ClientEvent::PacketProcessed);
        return Received::AliveSyn;
      }
      case PacketKind::DisconnSynAck:
        sequence = ReadDisconnSynAck(r.buffer).sequence;
        SetEvent(ClientEvent::PacketProcessed);
        return Received::DisconnSynAck;
      case PacketKind::Fin:
        SetEvent(ClientEvent::PacketProcessed);
        return Received::Fin;
      case PacketKind::Err:
        lastErr = ReadErr(r.buffer);
        SetEvent(ClientEvent::PacketProcessed);
        return Received::Err;
      case PacketKind::Info:
        lastInfo = ReadInfo(r.buffer);
        return Received::Info;
      case PacketKind::Info7:
        lastInfo7 = ReadInfo7(r.buffer);
        return Received::Info7;
      default:
        return Received::Nothing;  // the reader never gives the client's own kinds
    }
  }

  // The server refused the connection: keep its text for the window.
  void StoreErrorText() {
    std::array<char, kTextFieldSize + 1> text{};
    KoiToWin(text.data(), lastErr.text.data(), kTextFieldSize);
    std::lock_guard lock(mu);
    errorText = text;
  }

  // Runs every check of the state the turn started in, in table order; a
  // check that changes the state does not stop the later ones.
  void StateStep(SessionState started, Received got) {
    switch (started) {
      case SessionState::Idle:
        if (TakeRequest(UserRequest::Connect)) {
          Send(PacketKind::ConnSyn);
          SetState(SessionState::SynSent);
        }
        break;

      case SessionState::SynSent:
        if (Expired(handshakeTimeout)) DropToIdle([this] { ReconnectRule(); });
        if (TakeRequest(UserRequest::Disconnect)) {
          Send(PacketKind::DisconnSyn);
          SetState(SessionState::DisconnSynSent);
        }
        if (got == Received::ConnSynAck) {
          Send(PacketKind::ConnAck, NextSequence());
          SetState(SessionState::Connected);
        }
        // Only here does a reply that does not decipher mean a wrong password.
        if (got == Received::Err || got == Received::WrongPassword) {
          DropToIdle([this] {
            StoreErrorText();
            SetEvent(ClientEvent::ServerError);
          });
        }
        break;

      case SessionState::Connected:
        if (Expired(aliveTimeout)) DropToIdle([this] { ReconnectRule(); });
        if (TakeRequest(UserRequest::Disconnect)) {
          Send(PacketKind::DisconnSyn);
          SetState(SessionState::DisconnSynSent);
        }
        if (got == Received::AliveSyn) {
          CallState(1);
          Send(PacketKind::AliveAck, NextSequence());
          stateSince = clock->TickMs();
        }
        // A real ERR ends the session, and the window is told so; a stray
        // datagram that does not decipher is ignored.
        if (got == Received::Err) DropToIdle();
        if (got == Received::Info) {
          CopyText(messageText, lastInfo.text);
          CallMessage(messageText.data(), lastInfo.kind, 0, clock->NowSeconds());
        }
        if (got == Received::Info7) {
          std::array<char, sizeof(Info7Record::text) + 1> text{};
          CopyText(text, lastInfo7.text);
          CallMessage(text.data(), lastInfo7.kind, lastInfo7.delay, lastInfo7.sendTime);
        }
        break;

      case SessionState::DisconnSynSent:
        if (Expired(handshakeTimeout)) DropToIdle();
        if (TakeRequest(UserRequest::Connect)) {
          Send(PacketKind::ConnSyn);
          SetState(SessionState::SynSent);
        }
        if (got == Received::DisconnSynAck) {
          Send(PacketKind::DisconnAck, NextSequence());
          SetState(SessionState::DisconnAckSent);
        }
        if (got == Received::Err) DropToIdle();
        break;

      case SessionState::DisconnAckSent:
        if (Expired(handshakeTimeout)) DropToIdle();
        if (TakeRequest(UserRequest::Connect)) {
          Send(PacketKind::ConnSyn);
          SetState(SessionState::SynSent);
        }
        if (got == Received::Fin) DropToIdle();
        if (got == Received::Err) DropToIdle();
        break;
    }
  }

  // A callback that throws ends the turn it was called from; the session
  // goes on with the next turn. The first such failure is written to stderr,
  // later ones are not, so a callback that fails on every keep-alive does not
  // flood the log.
  std::atomic<bool> failureReported{false};

  void ReportFailure(const char* what) {
    if (failureReported.exchange(true)) return;
    std::fprintf(stderr, "zelvaro: session worker: a callback failed (%s); the turn was ended, the session goes on\n",
                 what);
  }

  void RunTurn() {
    // One turn at a time: a second caller while a turn runs returns at once.
    if (inTurn.exchange(true)) return;
    try {
      const SessionState started = State();
      const Received got = ReceiveStep();
      StateStep(started, got);
    } catch (const std::exception& e) {
      ReportFailure(e.what());
    } catch (...) {
      ReportFailure("unknown exception");
    }
    clock->SleepMs(kPauseMs);
    inTurn.store(false);
  }
};

AuthClient::AuthClient(std::uint32_t serverAddressNetworkOrder, std::uint16_t serverPort)
    : AuthClient(serverAddressNetworkOrder, serverPort, Options{}) {}

AuthClient::AuthClient(std::uint32_t serverAddressNetworkOrder, std::uint16_t serverPort, Options options)
    : impl_(std::make_shared<Impl>()) {
  Impl& m = *impl_;
  m.clock = options.clock ? std::move(options.clock) : SystemClock();
  m.factory = options.socketFactory ? std::move(options.socketFactory) : UdpSocketFactory();
  m.serverAddress = serverAddressNetworkOrder;
  m.serverPort = serverPort;

  m.socket = m.factory(serverAddressNetworkOrder, serverPort);
  if (!m.socket) {
    m.SetEvent(ClientEvent::BindFailed);
    return;
  }
  m.running.store(true);
  if (options.startWorker) {
    // The worker shares the engine's state, so that a client destroyed from
    // inside one of its callbacks leaves the rest of that turn something to
    // run on; the state goes when the last of the two lets go.
    m.worker = std::thread([impl = impl_] {
      while (impl->running.load()) impl->RunTurn();
    });
  }
}

AuthClient::~AuthClient() {
  Close();
  // Destroyed on the worker itself: the thread cannot wait for its own end.
  // It finishes the current turn on the shared state and then stops.
  if (impl_->worker.joinable()) impl_->worker.detach();
}

void AuthClient::SetServer(std::uint32_t addressNetworkOrder, std::uint16_t port) {
  std::lock_guard lock(impl_->mu);
  impl_->serverAddress = addressNetworkOrder;
  impl_->serverPort = port;
}

bool AuthClient::Rebind() {
  Impl& m = *impl_;
  std::uint32_t address;
  std::uint16_t port;
  {
    std::lock_guard lock(m.mu);
    address = m.serverAddress;
    port = m.serverPort;
  }
  std::lock_guard lock(m.socketMu);
  m.socket.reset();  // closed first: the new socket binds the same local port
  m.socket = m.factory(address, port);
  if (!m.socket) {
    m.SetEvent(ClientEvent::BindFailed);
    return false;
  }
  return true;
}

void AuthClient::SetLogin(std::string_view text) {
  const CredentialField f = MakeCredentialField(text);
  std::lock_guard lock(impl_->mu);
  impl_->login = f;
}

void AuthClient::SetPassword(std::string_view text) {
  const CredentialField f = MakeCredentialField(text);
  std::lock_guard lock(impl_->mu);
  impl_->password = f;
}

void AuthClient::RequestConnect() { impl_->request.store(static_cast<int>(UserRequest::Connect)); }

void AuthClient::RequestDisconnect() { impl_->request.store(static_cast<int>(UserRequest::Disconnect)); }

SessionState AuthClient::GetState() const { return impl_->State(); }

ClientEvent AuthClient::TakeEvent() {
  return static_cast<ClientEvent>(impl_->event.exchange(static_cast<int>(ClientEvent::None)));
}

void AuthClient::GetErrorText(char* buffer, std::size_t n) const {
  if (buffer == nullptr || n == 0) return;
  std::lock_guard lock(impl_->mu);
  const auto& text = impl_->errorText;
  std::size_t i = 0;
  for (; i + 1 < n && i < kTextFieldSize && text[i] != '\0'; ++i) buffer[i] = text[i];
  buffer[i] = '\0';
  buffer[n - 1] = '\0';
}

StatRecord AuthClient::GetStat() const {
  std::lock_guard lock(impl_->mu);
  return impl_->stat;
}

void AuthClient::SetReconnect(bool flag) { impl_->reconnect.store(flag); }

void AuthClient::StopWorker() { impl_->running.store(false); }

void AuthClient::Close() {
  Impl& m = *impl_;
  m.closed.store(true);
  m.running.store(false);
  // On the worker (from inside a callback) the thread cannot join itself: the
  // turn runs to its end with no socket, and the owner's later Close or the
  // destructor sees the thread out.
  if (m.worker.joinable() && m.worker.get_id() != std::this_thread::get_id()) m.worker.join();
  std::lock_guard lock(m.socketMu);
  m.socket.reset();
}

void AuthClient::SetStateCallback(StateCallback cb) {
  auto p = cb ? std::make_shared<const StateCallback>(std::move(cb)) : nullptr;
  std::lock_guard lock(impl_->mu);
  impl_->stateCb = std::move(p);
}

void AuthClient::SetMessageCallback(MessageCallback cb) {
  auto p = cb ? std::make_shared<const MessageCallback>(std::move(cb)) : nullptr;
  std::lock_guard lock(impl_->mu);
  impl_->messageCb = std::move(p);
}

void AuthClient::SetDirNamesCallback(DirNamesCallback cb) {
  auto p = cb ? std::make_shared<const DirNamesCallback>(std::move(cb)) : nullptr;
  std::lock_guard lock(impl_->mu);
  impl_->dirNamesCb = std::move(p);
}

void AuthClient::RunTurn() {
  // A callback may destroy the client; the turn ends on the state it began with.
  const std::shared_ptr<Impl> impl = impl_;
  impl->RunTurn();
}

}  // namespace zv::protocol
