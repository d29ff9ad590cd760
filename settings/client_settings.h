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
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/ini_file.h"
#include "settings/settings_context.h"

namespace zv::settings {

// Field widths: longer texts are cut to these on load.
inline constexpr std::size_t kServerIPMax = 19;
inline constexpr std::size_t kLoginMax = 32;
inline constexpr std::size_t kDirNameMax = 15;
inline constexpr int kDirCount = 10;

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

// Where the settings live for this program (settings/settings_context.h):
// the ".ini" beside the running program, the store
// $XDG_CONFIG_HOME/Halvinor/<program file name>.reg (on Windows the registry
// key HKEY_CURRENT_USER\Software\Halvinor\<program file name>), the current
// directory's volume serial number. Tests build their own SettingsContext.
std::shared_ptr<SettingsContext> ContextForThisProgram();

// StatType <-> its stored text: "float" 0, "b" 1, "kb" 2, "mb" 3 (ignoring
// case; nullopt for any other text); saved as "b", "kb", "Mb", else "float".
std::optional<std::int32_t> StatTypeFromText(std::string_view text);
const char* StatTypeText(std::int32_t statType);

// Width of statistics columns 1 and 2 for an `updown` mode: 140 for 2, else 80.
int StatColumnWidth(std::int32_t updown);

// Fills `s` and the window's values from the settings file when it exists
// (and then saves them to the store), else from the store. Texts longer than
// their fields are cut on load: ServerIP 19, login 32, DirName 15 bytes, the
// stored Password text 64 characters (32 password bytes).
// Throws SettingsError with "Invalid data type for '%s'" / "Failed to get
// data for '%s'" for a stored value of the wrong type or size, with the save's
// error, or with a message naming the store file and line when the store file
// cannot be parsed (that file is then left untouched).
void LoadSettings(ClientSettings& s, SettingsWindow& w, SettingsContext& ctx);  // throws SettingsError
// The settings-file branch of LoadSettings on a file already read, without
// saving anything: the headless client's --config uses the same keys, order,
// defaults and rules as the program (the stored Password decoded with
// `volumeSerial` and BindPassHDD).
void LoadSettingsFromIni(ClientSettings& s, SettingsWindow& w, const platform::IniFile& ini,
                         std::uint32_t volumeSerial);
// Writes every value to the store in the fixed order and commits them together.
// A value that cannot be set stops the save with "Failed to set data for '%s'";
// a commit that fails leaves the previous store whole and names the first
// value that changed.
void SaveSettings(const ClientSettings& s, const SettingsWindow& w, SettingsContext& ctx);  // throws SettingsError

}  // namespace zv::settings
