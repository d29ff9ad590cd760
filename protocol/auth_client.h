// AuthClient: the session engine. One object per process; it owns the UDP
// socket and a worker thread that runs the session in turns of at least
// 40 ms (receive attempt, 20 ms pause, state step, 20 ms pause).
//
// Thread model: every public operation is called from the owner's (GUI)
// thread, except that Close may also be called from inside a callback (see
// Close); the worker runs RunTurn and calls the callbacks synchronously from
// inside a turn. All fields shared between the two threads are synchronised.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "protocol/wire.h"

namespace zv::protocol {

enum class SessionState : int { Idle = 1, SynSent = 2, Connected = 3, DisconnSynSent = 4, DisconnAckSent = 5 };
enum class ClientEvent : int { None = 0, BindFailed = 1, ServerError = 2, PacketProcessed = 3 };

const char* SessionStateName(SessionState s);  // "Idle", "SynSent", ...

// Time source of the engine; tests replace it to run turns without waiting.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint32_t TickMs() = 0;           // free-running, wraps at 32 bits
  virtual void SleepMs(std::uint32_t ms) = 0;
  virtual std::int32_t NowSeconds() = 0;        // calendar time, seconds since 1970 UTC
};
std::shared_ptr<Clock> SystemClock();  // the program's tick (time asleep included), real sleeps

// One UDP endpoint: bound to 0.0.0.0:localPort, non-blocking, sending to one peer.
class DatagramSocket {
 public:
  virtual ~DatagramSocket() = default;
  // Receives one datagram into `buf` (zero-filled by the caller). Returns the
  // datagram's full length (may exceed buf.size(): oversize), or -1 for none.
  virtual long Receive(std::span<std::uint8_t> buf) = 0;
  virtual void Send(std::span<const std::uint8_t> datagram) = 0;
};
// Opens a socket bound to 0.0.0.0:localPort aimed at peer; nullptr when the
// bind (or socket creation) fails.
using SocketFactory = std::function<std::unique_ptr<DatagramSocket>(
    std::uint32_t peerAddressNetworkOrder, std::uint16_t port)>;
SocketFactory UdpSocketFactory();

class AuthClient {
 public:
  using StateCallback = std::function<void(int connected)>;
  using MessageCallback = std::function<void(const char* text, int kind, int delay, std::int32_t time)>;
  using DirNamesCallback = std::function<void(const DirNames& names, int convert)>;

  struct Options {
    std::shared_ptr<Clock> clock;   // default: SystemClock()
    SocketFactory socketFactory;    // default: UdpSocketFactory()
    bool startWorker = true;        // tests pass false and call RunTurn themselves
  };

  // Binds the socket and starts the worker; a failed bind sets BindFailed and
  // leaves the object idle with no worker.
  AuthClient(std::uint32_t serverAddressNetworkOrder, std::uint16_t serverPort);
  AuthClient(std::uint32_t serverAddressNetworkOrder, std::uint16_t serverPort, Options options);
  ~AuthClient();  // Close()
  AuthClient(const AuthClient&) = delete;
  AuthClient& operator=(const AuthClient&) = delete;

  void SetServer(std::uint32_t addressNetworkOrder, std::uint16_t port);
  bool Rebind();  // false (and event BindFailed) when the new bind fails
  void SetLogin(std::string_view text);
  void SetPassword(std::string_view text);
  void RequestConnect();
  void RequestDisconnect();
  SessionState GetState() const;
  // The one-slot event, cleared by taking it. Until it is taken an event is
  // replaced only by one of equal or higher rank: BindFailed over ServerError
  // over PacketProcessed, so a failed bind or a refusal is never lost to the
  // next datagram.
  ClientEvent TakeEvent();
  void GetErrorText(char* buffer, std::size_t n) const;  // always NUL-terminated for n > 0
  StatRecord GetStat() const;
  void SetReconnect(bool flag);
  static constexpr int ProtocolVersion() { return kProtocolVersion; }
  void StopWorker();  // only asks: the worker ends after its current turn
  // Stops and joins the worker, then closes the socket; repeatable.
  // Safe from the worker thread, that is from inside a callback: there it
  // cannot wait for its own thread, so it stops the worker and closes the
  // socket at once; the rest of the current turn runs with no socket (sends
  // are dropped, nothing is received) and the worker ends after it. The
  // owner's later Close, or the destructor, then joins the thread. Even
  // destroying the client from inside a callback is safe: the worker finishes
  // its turn on state it shares with the object and then ends by itself.
  // Once Close has begun no callback is called any more, not even in the
  // rest of the turn a callback closed or destroyed the client from.
  // A callback must not wait for the owner thread while the owner may be in
  // Close, which waits for the worker's turn to end.
  void Close();

  void SetStateCallback(StateCallback cb);
  void SetMessageCallback(MessageCallback cb);
  void SetDirNamesCallback(DirNamesCallback cb);

  // One turn of the worker loop; public so tests can drive the engine. A
  // call made while another turn is running returns at once. Never throws: a
  // callback that throws ends the turn, the first such failure is reported on
  // stderr, and the next turn goes on as usual. A StateCallback(0) that throws
  // still leaves a refusal's text and event, and the reconnect request after
  // a timeout, in place.
  void RunTurn();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;  // shared with the worker thread
};

}  // namespace zv::protocol
