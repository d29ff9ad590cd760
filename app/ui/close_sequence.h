// CloseSequence: the end of the protocol client when the program exits,
// run from the event loop so that the window (already hidden) and the rest
// of the program never freeze while it waits:
//
//   1. when asked, RequestDisconnect, then wait for Idle (polled every 10 ms)
//      at most the handshake wait, so the server learns of the end now
//      rather than by its keep-alive timeout;
//   2. StopWorker;
//   3. 100 ms later (the worker has left its loop): purge the message store
//      to its newest messages, Close the client and drop it;
//   4. call `finished`.
#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

#include "protocol/auth_client.h"

class QTimer;

namespace zv::app {

class CloseSequence : public QObject {
  Q_OBJECT

 public:
  explicit CloseSequence(QObject* parent = nullptr);
  // A sequence cut short (the program ends otherwise): the worker is
  // stopped and the client closed here.
  ~CloseSequence() override;

  void Start(std::unique_ptr<protocol::AuthClient> client, bool disconnect, std::chrono::milliseconds handshakeWait,
             std::function<void()> finished);
  bool Running() const { return client_ != nullptr; }

  static constexpr std::chrono::milliseconds kPollInterval{10};
  static constexpr std::chrono::milliseconds kWorkerSettle{100};

 private:
  void Poll();
  void StopWorker();
  void Finish();

  std::unique_ptr<protocol::AuthClient> client_;
  std::function<void()> finished_;
  std::chrono::steady_clock::time_point deadline_{};
  QTimer* poll_ = nullptr;
  QTimer* settle_ = nullptr;
};

}  // namespace zv::app
