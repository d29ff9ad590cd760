/*
 * Holds the main window's widget-free rules: the tray hint's text and its gate, the low-money
 * blinking, the version and link texts, the start-up connection check and the server-error popup.
 * HintGate and LowMoneyWarning are the only parts that keep state between calls.
 */
#include "app/core/window_logic.h"

#include "app/core/stat_display.h"
#include "platform/cp1251.h"

namespace zv::app {

std::string ComposeHint(std::int32_t outHintTraffic, std::int32_t outHintCash, const std::string& trafficLine,
                        const std::string& moneyLine) {
  if (outHintTraffic == 0 && outHintCash == 0) return kWindowCaption;
  std::string hint;
  if (outHintTraffic != 0) hint += trafficLine;
  if (outHintCash != 0) {
    if (outHintTraffic != 0) hint += '\n';
    hint += moneyLine;
  }
  return hint;
}

std::size_t CharCount(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8) {
    // Count every byte that does not continue a sequence.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}

bool HintGate::Offer(const std::string& text) {
  if (text == current_) return false;
  // The limit counts code points, so a hint of 63 Cyrillic letters (126 bytes) passes.
  if (CharCount(text) > kMaxChars) return false;
  current_ = text;
  return true;
}

int LowMoneyWarning::Tick(double lowCash, std::int64_t cash, int currentIndex) {
  const double money = MoneyLeft(cash);
  // Only the first tick stores an image; later values of `currentIndex` do not replace it.
  if (!saved_) saved_ = currentIndex;
  // Each tick alternates: yellow goes back to the saved image, and any other image turns yellow.
  if (lowCash > money) return currentIndex == kIconYellow ? *saved_ : kIconYellow;
  return *saved_;
}

std::string VersionText(int major, int minor, int protocolVersion) {
  return " Ver. " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(protocolVersion);
}

std::string WebLinkUrl(std::string_view labelText) {
  std::string url = "http://";
  url += labelText;
  // `resize` counts bytes, the 7-byte prefix included, so at most 192 bytes of the label remain.
  if (url.size() > 199) url.resize(199);
  return url;
}

bool ShouldAutoConnect(const settings::ClientSettings& s, std::string_view login, std::string_view password) {
  return s.autoconn == 1 && s.savepassword == 1 && !login.empty() && !password.empty();
}

std::string ServerErrorPopupText(std::string_view cp1251Error) {
  // The prefix is converted to Windows-1251 once, so its bytes match the error text's encoding.
  static const std::string prefix = platform::Utf8ToCp1251("Сервер сообщает об ошибке:\n");
  std::string text = prefix;
  text += cp1251Error;
  return text;
}

}  // namespace zv::app
