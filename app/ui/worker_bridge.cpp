/*
 * Wires the client's state, message and direction-name callbacks so that each copies its arguments
 * and queues the matching handler on the receiver's thread. The handlers sit in one shared_ptr
 * that every queued lambda holds, so they outlive InstallWorkerBridge.
 */
#include "app/ui/worker_bridge.h"

#include <QMetaObject>
#include <QObject>

#include <cstring>
#include <memory>

namespace zv::app {

void InstallWorkerBridge(protocol::AuthClient& client, QObject* receiver, WorkerHandlers handlers) {
  auto h = std::make_shared<const WorkerHandlers>(std::move(handlers));
  client.SetStateCallback([receiver, h](int connected) {
    QMetaObject::invokeMethod(receiver, [h, connected] { h->state(connected != 0); }, Qt::QueuedConnection);
  });
  client.SetMessageCallback([receiver, h](const char* text, int kind, int delay, std::int32_t time) {
    // Reads at most kTextFieldSize bytes, so a field without a terminator is not read past; a null
    // text becomes empty.
    std::string copy(text, text != nullptr ? ::strnlen(text, protocol::kTextFieldSize) : 0);
    QMetaObject::invokeMethod(
        receiver, [h, copy = std::move(copy), kind, delay, time]() mutable { h->message(std::move(copy), kind, delay, time); },
        Qt::QueuedConnection);
  });
  client.SetDirNamesCallback([receiver, h](const protocol::DirNames& names, int convert) {
    QMetaObject::invokeMethod(receiver, [h, names, convert] { h->dirNames(names, convert); }, Qt::QueuedConnection);
  });
}

}  // namespace zv::app
