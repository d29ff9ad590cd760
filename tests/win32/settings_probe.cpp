// The registry export check of the Windows build (scripts/win64.sh):
//   zv_settings_probe save SUBKEY        (Windows) saves the probe record under
//                                        HKEY_CURRENT_USER\SUBKEY with SaveSettings
//   zv_settings_probe load FILE KEYPATH  (Linux) loads the record from an export
//                                        file through the file store
//   zv_settings_probe expected           the dump a load of the saved record gives
// Each prints the dump of probe_record.h; a save and a load must print the same.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "settings/client_settings.h"
#include "tests/win32/probe_record.h"
#ifdef _WIN32
#include "platform/registry_win32.h"
#endif

using namespace zv::settings;
using namespace zv::settings::probe;

namespace {

int Usage() {
  std::fprintf(stderr, "usage: zv_settings_probe save SUBKEY | load FILE KEYPATH | expected\n");
  return 2;
}

void Print(const std::string& dump) { std::fwrite(dump.data(), 1, dump.size(), stdout); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string cmd = argv[1];
  try {
    if (cmd == "expected" && argc == 2) {
      ClientSettings s;
      ProbeWindow w;
      FillProbe(s, w);
      Print(Dump(s, w));
      return 0;
    }
#ifdef _WIN32
    if (cmd == "save" && argc == 3) {
      ClientSettings s;
      ProbeWindow w;
      FillProbe(s, w);
      SettingsContext ctx{"", std::make_shared<zv::platform::Win32RegistryStore>(argv[2]),
                          std::make_shared<FixedSerial>()};
      SaveSettings(s, w, ctx);
      // What a load of the key gives back here, for the same comparison.
      ClientSettings loaded;
      ProbeWindow lw;
      LoadSettings(loaded, lw, ctx);
      Print(Dump(loaded, lw));
      return 0;
    }
#else
    if (cmd == "load" && argc == 4) {
      SettingsContext ctx{"", std::make_shared<zv::platform::FileRegistryStore>(argv[2], argv[3]),
                          std::make_shared<FixedSerial>()};
      ClientSettings s;
      ProbeWindow w;
      LoadSettings(s, w, ctx);
      Print(Dump(s, w));
      return 0;
    }
#endif
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zv_settings_probe: %s\n", e.what());
    return 1;
  }
  return Usage();
}
