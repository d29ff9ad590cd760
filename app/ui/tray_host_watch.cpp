#include "app/ui/tray_host_watch.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#include <QGuiApplication>

#include "app/ui/tray_host.h"

namespace zv::app {

std::uint32_t X11TrayHostWatch::Current() { return CurrentTrayHost(); }

namespace {

// The watcher's IsStatusNotifierHostRegistered property, asked of `destination`.
QDBusMessage HostRegisteredQuery(const QString& destination) {
  QDBusMessage get = QDBusMessage::createMethodCall(destination, QStringLiteral("/StatusNotifierWatcher"),
                                                    QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  get << QLatin1String(kStatusNotifierWatcher) << QStringLiteral("IsStatusNotifierHostRegistered");
  return get;
}

bool HostRegisteredReply(const QDBusMessage& message) {
  const QDBusReply<QDBusVariant> reply = message;
  return reply.isValid() && reply.value().variant().toBool();
}

// Longest wait for a watcher's answer while the program waits: one that
// does not answer must not hold up the program for long.
constexpr int kAnswerWaitMs = 2000;

}  // namespace

StatusNotifierHostWatch::StatusNotifierHostWatch(const QDBusConnection& bus, QObject* parent)
    : QObject(parent),
      bus_(bus),
      watcher_(QLatin1String(kStatusNotifierWatcher), bus, QDBusServiceWatcher::WatchForOwnerChange) {
  connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString&, const QString&, const QString& newOwner) { OwnerIs(newOwner); });
  if (!bus_.isConnected() || bus_.interface() == nullptr) return;
  // A host registering with the program that owns the watcher's name.
  bus_.connect(QLatin1String(kStatusNotifierWatcher), QStringLiteral("/StatusNotifierWatcher"),
               QLatin1String(kStatusNotifierWatcher), QStringLiteral("StatusNotifierHostRegistered"), this,
               SLOT(HostRegistered()));
  // The tray now, asked while the caller waits, so that the first look
  // already tells it. The signals are connected first: a change after this
  // look arrives as a signal, and one telling the owner already seen is
  // ignored.
  const QDBusReply<QString> owner = bus_.interface()->serviceOwner(QLatin1String(kStatusNotifierWatcher));
  if (!owner.isValid() || owner.value().isEmpty()) return;
  owner_ = owner.value();
  serial_ = 1;
  hostRegistered_ = HostRegisteredReply(bus_.call(HostRegisteredQuery(owner_), QDBus::Block, kAnswerWaitMs));
}

void StatusNotifierHostWatch::OwnerIs(const QString& owner) {
  if (owner == owner_) return;
  owner_ = owner;
  hostRegistered_ = false;
  if (!owner_.isEmpty()) {
    if (++serial_ == 0) serial_ = 1;
    AskHostRegistered();
  }
}

void StatusNotifierHostWatch::AskHostRegistered() {
  // Asked of the owner's unique name, so that the answer is this watcher's;
  // an answer that comes after the owner has changed again is dropped.
  auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(HostRegisteredQuery(owner_)), this);
  connect(call, &QDBusPendingCallWatcher::finished, this, [this, serial = serial_](QDBusPendingCallWatcher* done) {
    done->deleteLater();
    if (serial == serial_ && !owner_.isEmpty() && HostRegisteredReply(done->reply())) hostRegistered_ = true;
  });
}

void StatusNotifierHostWatch::HostRegistered() {
  if (!owner_.isEmpty()) hostRegistered_ = true;
}

bool IconSpeaksStatusNotifier(const QString& platformName, bool statusNotifierHostRegistered) {
  return platformName != QLatin1String("xcb") || statusNotifierHostRegistered;
}

bool StatusNotifierHostRegistered(const QDBusConnection& bus) {
  if (!bus.isConnected()) return false;
  const QDBusMessage query = HostRegisteredQuery(QLatin1String(kStatusNotifierWatcher));
  return HostRegisteredReply(bus.call(query, QDBus::Block, kAnswerWaitMs));
}

bool TrayIconCanBeMade() {
  // X11 and the offscreen platform make no once-per-process choice of tray
  // protocol, so their icon can be made at once.
  const QString platform = QGuiApplication::platformName();
  return platform == QLatin1String("xcb") || platform == QLatin1String("offscreen") ||
         StatusNotifierHostRegistered(QDBusConnection::sessionBus());
}

std::unique_ptr<TrayHostWatch> MakeTrayHostWatch() {
  const QString platform = QGuiApplication::platformName();
  const QDBusConnection bus = QDBusConnection::sessionBus();
  // Only X11 asks the bus first; elsewhere the icon speaks StatusNotifier
  // whatever the bus says.
  const bool statusNotifier =
      IconSpeaksStatusNotifier(platform, platform == QLatin1String("xcb") && StatusNotifierHostRegistered(bus));
  if (statusNotifier) return std::make_unique<StatusNotifierHostWatch>(bus);
  return std::make_unique<X11TrayHostWatch>();
}

std::function<std::uint32_t()> TrayHostProbe() {
  std::shared_ptr<TrayHostWatch> watch = MakeTrayHostWatch();
  return [watch] { return watch->Current(); };
}

}  // namespace zv::app
