// The taskbar watch's view of the notification area: which host holds it
// now. The icon speaks one of two protocols, and each has its own host:
//
// - the X11 system tray (XEmbed): the owner of the _NET_SYSTEM_TRAY_S<screen>
//   selection (CurrentTrayHost);
// - a StatusNotifier tray on D-Bus (Wayland desktops, KDE Plasma, waybar):
//   the owner of the org.kde.StatusNotifierWatcher name on the session bus.
//
// The main window asks for the host's identity once a second and re-creates
// its icon when the identity changes.
#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace zv::app {

// The well-known name of a StatusNotifier tray's watcher.
inline constexpr const char* kStatusNotifierWatcher = "org.kde.StatusNotifierWatcher";

class TrayHostWatch {
 public:
  virtual ~TrayHostWatch() = default;
  // Identity of the host holding the notification area now; 0 when there
  // is none. A new host (also the same program started again) gets an
  // identity different from the one before.
  virtual std::uint32_t Current() = 0;
};

// The X11 system tray: the selection owner's window.
class X11TrayHostWatch final : public TrayHostWatch {
 public:
  std::uint32_t Current() override;
};

// A StatusNotifier tray: follows the owner of the watcher's name through the
// bus's NameOwnerChanged signals, and whether a host (the bar that shows the
// icons) has registered with that watcher. The tray counts as there once
// both hold: an icon made before its host has registered would not be
// shown. Each new watcher gets the next number of a running count (never 0),
// so a tray that is gone and back within one look of the taskbar watch still
// reads as changed; further hosts of the same watcher change nothing.
class StatusNotifierHostWatch final : public QObject, public TrayHostWatch {
  Q_OBJECT

 public:
  explicit StatusNotifierHostWatch(const QDBusConnection& bus, QObject* parent = nullptr);
  std::uint32_t Current() override { return hostRegistered_ ? serial_ : 0; }
  // The unique bus name that owns the watcher's name now; empty for none.
  const QString& Owner() const { return owner_; }

 private slots:
  void HostRegistered();

 private:
  void OwnerIs(const QString& owner);
  void AskHostRegistered();

  QDBusConnection bus_;
  QDBusServiceWatcher watcher_;
  QString owner_;
  bool hostRegistered_ = false;
  std::uint32_t serial_ = 0;
};

// Which protocol the tray icon speaks, as Qt decides it: StatusNotifier on
// every platform but X11, and on X11 too when a StatusNotifier host is
// registered with the watcher when the first icon is made.
bool IconSpeaksStatusNotifier(const QString& platformName, bool statusNotifierHostRegistered);

// Whether a StatusNotifier host is registered on the session bus now
// (the watcher's IsStatusNotifierHostRegistered).
bool StatusNotifierHostRegistered(const QDBusConnection& bus);

// Whether a Qt tray icon may be made now. Qt decides once per process, at
// its first icon, whether the desktop has a StatusNotifier tray, and an icon
// made while there is none never shows, nor do later ones. So where the icon
// speaks StatusNotifier it is made only while a host is registered; on X11
// (Qt falls back to the X11 system tray there) and offscreen always.
bool TrayIconCanBeMade();

// The watch for this process's platform. Call with the application made and
// before the first tray icon: on X11 the choice follows the one Qt makes then.
// No X11 call is made on other platforms.
std::unique_ptr<TrayHostWatch> MakeTrayHostWatch();

// MakeTrayHostWatch() as the main window's trayHost function (it keeps the
// watch alive as long as the function exists).
std::function<std::uint32_t()> TrayHostProbe();

}  // namespace zv::app
