// The main window's small rules that need no widget: the tray hint, the
// low-money blinking, the status bar's link area and version text, the web
// link, the automatic connection and the texts the pump shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/translatable.h"
#include "settings/client_settings.h"

namespace zv::app {

// Indicator images of the tray icon.
inline constexpr int kIconRed = 0;
inline constexpr int kIconGreen = 1;
inline constexpr int kIconYellow = 2;
inline constexpr int kIconGrey = 3;

// Window caption, also the tray hint when no hint line is chosen.
inline constexpr char kWindowCaption[] = ZV_TRANSLATE_NOOP("TMainForm", "Доступ в интернет");

// The tray hint from the two hint lines (UTF-8): the caption when neither
// line is wanted, else the traffic line and/or the money line, joined by a
// line feed when both are wanted.
std::string ComposeHint(std::int32_t outHintTraffic, std::int32_t outHintCash, const std::string& trafficLine,
                        const std::string& moneyLine);

// Number of characters (code points) of a UTF-8 text.
std::size_t CharCount(std::string_view utf8);

// The tray icon's hint: a text equal to the current one, or of 64
// characters or more, is refused and the icon keeps its hint.
class HintGate {
 public:
  static constexpr std::size_t kMaxChars = 63;
  explicit HintGate(std::string initial = kWindowCaption) : current_(std::move(initial)) {}
  // True when `text` becomes the hint (the caller then shows it).
  bool Offer(const std::string& text);
  const std::string& Current() const { return current_; }
  void Reset(std::string text) { current_ = std::move(text); }

 private:
  std::string current_;
};

// Low-money blinking: one tick a second while the warning timer runs.
class LowMoneyWarning {
 public:
  // Returns the image to show. The first tick of the process remembers
  // `currentIndex` as the image the blinking returns to; while the money
  // left is strictly below `lowCash` the icon alternates between yellow and
  // that image, otherwise it shows that image.
  int Tick(double lowCash, std::int64_t cash, int currentIndex);
  std::optional<int> SavedIconIndex() const { return saved_; }

 private:
  std::optional<int> saved_;
};

// Status bar: width of panel 0 and 1, the maker's address drawn in panel 0
// (short enough to stand whole in panel 0 in the bold design font).
inline constexpr int kStatusPanel0Width = 140;
inline constexpr int kStatusPanel1Width = 150;
inline constexpr int kStatusBarHeight = 19;
inline constexpr char kMakerUrl[] = "http://zv.example";

// The link area of the status bar (coordinates relative to the bar): all
// comparisons strict, 3 pixels in from each side of panel 0.
constexpr bool InLinkArea(int x, int y, int panel0Width, int barHeight) {
  return 3 < x && x < panel0Width - 3 && 3 < y && y < barHeight - 3;
}

// Left edge of a text centred in a panel (division rounding toward zero).
constexpr int CentredTextX(int left, int width, int textWidth) { return left + (width - textWidth) / 2; }

// " Ver. " + major.minor + "." + protocol version.
std::string VersionText(int major, int minor, int protocolVersion);

// "http://" + the web label's text, at most 199 characters.
std::string WebLinkUrl(std::string_view labelText);

// The start-up connection happens only when autoconn and savepassword are
// exactly 1 and both the login and the password are non-empty.
bool ShouldAutoConnect(const settings::ClientSettings& s, std::string_view login, std::string_view password);

// The popup text for a server error (Windows-1251 in and out):
// "Сервер сообщает об ошибке:\n" followed by the error text.
std::string ServerErrorPopupText(std::string_view cp1251Error);

// The bind failure box's text.
inline constexpr char kBindFailedText[] =
    ZV_TRANSLATE_NOOP("TMainForm", "Bind failed!\nВозможно уже запущена копия Zelvaro!");

}  // namespace zv::app
