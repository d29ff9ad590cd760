// Where the settings of this program live: the settings file path, the
// per-user store and the source of the volume serial number. The program
// uses ContextForThisProgram(); tests build their own with temporary files
// and fakes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/registry.h"
#include "platform/volume_serial.h"

namespace zv::settings {

struct SettingsContext {
  std::string iniPath;                                  // empty: no settings file
  std::shared_ptr<platform::RegistryStore> store;       // null: the store cannot be opened
  std::shared_ptr<platform::VolumeSerialSource> volume; // null: serial number 0
  // Shows the user a notice (UTF-8) from LoadSettings, at most one per load:
  // where an unparsable store was moved. Unset: the notice is not shown.
  std::function<void(const std::string&)> notify = nullptr;
};

}  // namespace zv::settings
