// The bridge from the protocol client's worker thread to the GUI thread.
// The worker never touches a widget: each of its three callbacks copies its
// data and queues the handler on the receiver's (GUI) thread, and calls
// queued to one object run in the order they were made.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "protocol/auth_client.h"

class QObject;

namespace zv::app {

struct WorkerHandlers {
  // StateCallback: true for connected (keep-alive), false for disconnected.
  std::function<void(bool connected)> state;
  // MessageCallback: the text (at most one text field), kind, delay, time.
  std::function<void(std::string text, int kind, int delay, std::int32_t time)> message;
  // DirNamesCallback: the ten names and whether they are to be converted.
  std::function<void(const protocol::DirNames& names, int convert)> dirNames;
};

// Installs the client's three callbacks so that `handlers` run on the
// thread of `receiver`. Calls still queued when `receiver` is destroyed are
// dropped.
void InstallWorkerBridge(protocol::AuthClient& client, QObject* receiver, WorkerHandlers handlers);

}  // namespace zv::app
