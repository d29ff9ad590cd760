// The settings store in the real registry (Windows build): the key
// HKEY_CURRENT_USER\Software\Halvinor\<program file name>, read and written
// with RegCreateKeyExW / RegQueryValueExW / RegSetValueExW. Texts cross the
// calls as UTF-16 (REG_SZ; REG_EXPAND_SZ is read as text, unexpanded) and are
// Windows-1251 bytes on this side; REG_DWORD and REG_BINARY pass as bytes.
#pragma once

#include <memory>
#include <string>

#include "platform/registry.h"

namespace zv::platform {

class Win32RegistryStore final : public RegistryStore {
 public:
  // subKey: below HKEY_CURRENT_USER, e.g. "Software\Halvinor\zelvaro.exe"
  // (UTF-8).
  explicit Win32RegistryStore(std::string subKey);
  static std::unique_ptr<Win32RegistryStore> ForProgram(const std::string& programFileName);

  // Opens, creating it when missing, with KEY_READ (Read) or KEY_READ |
  // KEY_WRITE (Write); nullptr when the key can be neither opened nor created.
  //
  // The registry has no way to store several values at once: Commit writes
  // the changed values one by one and, when one fails, puts back the values
  // written before it (deleting those that did not exist), so that the key
  // again holds what it held, as far as the registry lets it: the very type
  // and bytes, also of texts that Windows-1251 cannot hold.
  std::unique_ptr<RegistryKey> Open(RegAccess access) override;

  const std::string& SubKey() const { return subKey_; }

 private:
  std::string subKey_;
};

}  // namespace zv::platform
