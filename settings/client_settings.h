// ClientSettings: the one settings record of the process, its load from the
// settings file (INI beside the program) or the per-user settings store, and
// its save to the store. No Qt here: the main window is reached through the
// narrow SettingsWindow interface.
//
// Every text in the record is Windows-1251 bytes, as the window and the wire use.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace zv::settings {

struct ClientSettings {
  std::string ServerIP;          // dotted IPv4 text, at most 19 characters
  std::int32_t ServerPort = 0;
  std::int32_t IPEditable = 0;
  std::int32_t PortEditable = 0;
  std::int32_t NeverSavePassword = 0;
  std::int32_t autoconn = 0;
  std::int32_t savepassword = 0;
  std::int32_t reconnect = 0;
  std::int32_t BindPassHDD = 0;
  std::int32_t GridRowCount = 0;
  std::int32_t LowCashWarning = 0;
  double LowCash = 0.0;
  std::array<std::string, 10> DirName;  // each at most 15 bytes
  std::int32_t StatType = 0;            // 0 floating, 1 b, 2 kb, 3 Mb
  std::int32_t updown = 0;              // 0 download, 1 up+down, 2 up/down
  std::int32_t outHintCash = 0;
  std::int32_t outHintTraffic = 0;
  std::int32_t outHintTrafficDir = 0;
  std::string Currency;
  std::int32_t MinimizeOnClose = 0;
};

// What LoadSettings / SaveSettings need of the main window.
class SettingsWindow {
 public:
  virtual ~SettingsWindow() = default;
  virtual void SetWindowWidth(int w) = 0;
  virtual void SetWindowHeight(int h) = 0;
  virtual int WindowWidth() const = 0;
  virtual int WindowHeight() const = 0;
  virtual void SetLoginText(const std::string& cp1251) = 0;
  virtual std::string LoginText() const = 0;
  virtual void SetPasswordText(const std::string& cp1251) = 0;
  virtual void SetRememberedPassword(const std::string& cp1251) = 0;
  virtual std::string RememberedPassword() const = 0;
  virtual void SetStatColumnWidths(int width) = 0;  // columns 1 and 2 of StatGrid
};

// A settings failure with the exact text the user is shown
// ("Invalid data type for 'LowCash'", "Failed to set data for 'Width'", ...).
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the settings live for this program: the settings file path, the store,
// the volume serial source. SettingsContext::ForThisProgram() builds the
// production one; tests build their own.
struct SettingsContext;
std::shared_ptr<SettingsContext> ContextForThisProgram();

void LoadSettings(ClientSettings& s, SettingsWindow& w, SettingsContext& ctx);  // throws SettingsError
void SaveSettings(const ClientSettings& s, const SettingsWindow& w, SettingsContext& ctx);  // throws SettingsError

}  // namespace zv::settings
