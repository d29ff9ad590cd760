/*
 * Finds the X11 window owning the system tray selection of the display's screen. It returns 0 on
 * any platform other than X11, and when a lookup fails.
 */
#include "app/ui/tray_host.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace zv::app {

int ScreenOfDisplayName(std::string_view display) {
  const auto colon = display.rfind(':');
  // No colon, or no dot after it, means screen 0: "host:1" gives 0, "host:1.2" gives 2.
  if (colon == std::string_view::npos) return 0;
  const auto dot = display.find('.', colon);
  if (dot == std::string_view::npos) return 0;
  int screen = 0;
  for (std::size_t i = dot + 1; i < display.size(); ++i) {
    const char c = display[i];
    // A non-digit after the dot, or a number above 1000, also falls back to screen 0: ":0.x" gives
    // 0.
    if (c < '0' || c > '9') return 0;
    screen = screen * 10 + (c - '0');
    if (screen > 1000) return 0;
  }
  return screen;
}

std::uint32_t CurrentTrayHost() {
  auto* app = qGuiApp;
  if (app == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) return 0;
  auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr) return 0;
  xcb_connection_t* c = x11->connection();
  if (c == nullptr) return 0;

  // The selection's atom is looked up once per process.
  static xcb_atom_t atom = XCB_ATOM_NONE;
  if (atom == XCB_ATOM_NONE) {
    const char* display = std::getenv("DISPLAY");
    const std::string name =
        "_NET_SYSTEM_TRAY_S" + std::to_string(ScreenOfDisplayName(display != nullptr ? display : ""));
    auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    // A failed lookup leaves the atom unset, so the next call tries again.
    if (reply == nullptr) return 0;
    atom = reply->atom;
    // xcb replies are allocated with malloc and freed by the caller.
    std::free(reply);
  }
  auto cookie = xcb_get_selection_owner(c, atom);
  xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(c, cookie, nullptr);
  // No reply gives 0, as does a selection with no owner (XCB_NONE).
  if (reply == nullptr) return 0;
  const std::uint32_t owner = reply->owner;
  std::free(reply);
  return owner;
}

}  // namespace zv::app
