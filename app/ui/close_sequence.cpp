/*
 * Shuts down the auth client when the window closes. It optionally asks for a disconnect and polls
 * until the session is Idle or the deadline passes. It then stops the worker and waits a settle
 * interval. Finally it purges the message store, closes the client and calls `finished`. The
 * destructor stops and closes a client still held.
 */
#include "app/ui/close_sequence.h"

#include <QTimer>

#include "messaging/msg_db.h"

namespace zv::app {

CloseSequence::CloseSequence(QObject* parent) : QObject(parent) {
  poll_ = new QTimer(this);
  poll_->setInterval(kPollInterval);
  connect(poll_, &QTimer::timeout, this, &CloseSequence::Poll);
  settle_ = new QTimer(this);
  settle_->setSingleShot(true);
  settle_->setInterval(kWorkerSettle);
  connect(settle_, &QTimer::timeout, this, &CloseSequence::Finish);
}

CloseSequence::~CloseSequence() {
  if (!client_) return;
  client_->StopWorker();
  client_->Close();
}

void CloseSequence::Start(std::unique_ptr<protocol::AuthClient> client, bool disconnect,
                          std::chrono::milliseconds handshakeWait, std::function<void()> finished) {
  client_ = std::move(client);
  finished_ = std::move(finished);
  // With no client, `finished` runs at once and no purge happens.
  if (!client_) {
    if (finished_) finished_();
    return;
  }
  if (!disconnect) {
    StopWorker();
    return;
  }
  client_->RequestDisconnect();
  deadline_ = std::chrono::steady_clock::now() + handshakeWait;
  // The first poll runs immediately. A running settle timer means polling already ended, so the
  // poll timer is not started.
  Poll();
  if (client_ && !settle_->isActive()) poll_->start();
}

void CloseSequence::Poll() {
  // Polling keeps going while the session is not Idle and the deadline is still ahead.
  if (client_->GetState() != protocol::SessionState::Idle && std::chrono::steady_clock::now() < deadline_) return;
  poll_->stop();
  StopWorker();
}

void CloseSequence::StopWorker() {
  client_->StopWorker();
  settle_->start();
}

void CloseSequence::Finish() {
  // The purge runs only after the worker was stopped and the settle interval elapsed.
  messaging::MsgDb db;
  db.PurgeMsgs();
  client_->Close();
  client_.reset();
  if (finished_) finished_();
}

}  // namespace zv::app
