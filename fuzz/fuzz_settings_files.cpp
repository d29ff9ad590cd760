// Fuzzes the readers of the files an administrator or the user may edit by
// hand: the settings store file and the settings file (in every encoding and
// line-end form it is read in), plus the number and code-page conversions
// under them. A malformed file must give a clear error
// (RegistryFormatError) or defaults, never a crash; a store file that reads
// must read back the same after it is written out again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/cp1251.h"
#include "platform/ini_file.h"
#include "platform/registry.h"

namespace {
void Check(bool ok) {
  if (!ok) std::abort();
}
constexpr std::string_view kKey = "HKEY_CURRENT_USER\\Software\\Halvinor\\zelvaro";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // Settings store file: parse, and when it parses, write and parse again.
  try {
    const auto values = zv::platform::ParseRegFile(bytes, kKey, "fuzz.reg");
    const std::string again = zv::platform::FormatRegFile(kKey, values);
    Check(zv::platform::ParseRegFile(again, kKey, "fuzz.reg") == values);
  } catch (const zv::platform::RegistryFormatError&) {
    // A clear error naming the file and line is the expected outcome.
  }

  // Settings file.
  const auto ini = zv::platform::IniFile::FromText(bytes);
  const std::string ip = ini.GetString("main", "ServerIP", "192.168.1.1");
  Check(ip.size() <= zv::platform::kIniMaxValue);
  (void)ini.GetInt("MAIN", "serverport", 5555);
  (void)ini.GetString("main", "DirName0", "");

  // The same bytes after a UTF-16 byte order mark: damaged UTF-16 still reads.
  for (const char* bom : {"\xFF\xFE", "\xFE\xFF"}) {
    const auto wide = zv::platform::IniFile::FromText(std::string(bom) + std::string(bytes));
    Check(wide.GetString("main", "ServerIP", "").size() <= zv::platform::kIniMaxValue);
  }
  // A text saved as UTF-16 (either byte order, with its mark), as Windows
  // editors save "Unicode", reads the same as the text in UTF-8.
  if (zv::platform::IsValidUtf8(bytes) && bytes.substr(0, 3) != "\xEF\xBB\xBF") {
    for (bool bigEndian : {false, true}) {
      const auto wide = zv::platform::Utf8ToUtf16(bytes, bigEndian);
      Check(wide.has_value());
      const auto again = zv::platform::IniFile::FromText((bigEndian ? "\xFE\xFF" : "\xFF\xFE") + *wide);
      for (const char* key : {"ServerIP", "login", "DirName0", "Currency"})
        Check(again.Find("main", key) == ini.Find("main", key));
    }
  }

  // Number readers and the code page over the raw bytes.
  (void)zv::platform::ParseIniInt(bytes);
  if (auto d = zv::platform::ParseDecimal(bytes)) Check(*d == *d);
  const std::string utf8 = zv::platform::Cp1251ToUtf8(bytes);
  Check(zv::platform::IsValidUtf8(utf8));
  const std::string back = zv::platform::Utf8ToCp1251(utf8);
  Check(back.size() == bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    Check(back[i] == bytes[i] || static_cast<unsigned char>(bytes[i]) == 0x98);
  }
  return 0;
}
