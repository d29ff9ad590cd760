// zv-saved-password: prints a password in the form the settings store and the
// settings file keep it (the `Password` key), so that a settings file with a
// saved password can be written by a script (the demo) or checked by a test.
//
//   zv-saved-password [--disk-serial N]  < password
//
// The password is the first line of standard input, UTF-8; it is stored as
// its Windows-1251 bytes, at most 32 of them. Without --disk-serial the form
// is the one with the fixed key (BindPassHDD 0); with it, the form bound to a
// volume with serial number N (BindPassHDD 1).
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "platform/cp1251.h"
#include "settings/saved_password.h"

int main(int argc, char** argv) {
  bool diskBound = false;
  std::uint32_t serial = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg == "--disk-serial" && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long v = std::strtoul(argv[++i], &end, 0);
      if (end == nullptr || *end != '\0' || v > 0xFFFFFFFFul) {
        std::cerr << "zv-saved-password: --disk-serial needs a 32-bit number\n";
        return 2;
      }
      serial = static_cast<std::uint32_t>(v);
      diskBound = true;
    } else {
      std::cerr << "usage: zv-saved-password [--disk-serial N] < password\n";
      return 2;
    }
  }
  std::string line;
  std::getline(std::cin, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::string password = zv::platform::Utf8ToCp1251(line);
  if (password.size() > zv::settings::kPasswordMax) password.resize(zv::settings::kPasswordMax);
  std::cout << zv::settings::EncodeSavedPassword(password, serial, diskBound) << '\n';
  return 0;
}
