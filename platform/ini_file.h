// Reading the settings file (an INI file written by an administrator) with
// the private-profile rules: section and key names matched ignoring case, a
// value is the text after the first '=' without surrounding blanks and
// without one pair of matching double or single quotes around it, ending at
// a NUL byte, at most 2047 characters; the first matching section and key
// win, and a later section of the same name is not looked at (as Windows
// reads such a file).
// Lines end at CR LF, LF or a lone CR.
//
// The file may be UTF-16 (little- or big-endian, with its byte order mark, as
// Windows editors save "Unicode"), UTF-8 (with or without a BOM) or
// Windows-1251: without a UTF-16 mark it is read as UTF-8 when the whole file
// is valid UTF-8, else as Windows-1251. Texts are handed on as Windows-1251.
//
// On Windows, the settings file (IniFile::Load) is read by the system itself,
// with GetPrivateProfileStringW; FromText stays this reader on every platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv::platform {

inline constexpr std::size_t kIniMaxValue = 2047;

class IniFile {
 public:
  // nullopt when `path` cannot be read through ReadRegularFile (missing,
  // not a regular file, longer than kSettingsFileCap, unreadable). On
  // Windows the values are then asked of GetPrivateProfileStringW.
  static std::optional<IniFile> Load(const std::string& path);
  // From the file's bytes (tests, tools).
  static IniFile FromText(std::string_view bytes);

  // The value text, or nullopt when the section or key is missing.
  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  std::string GetString(std::string_view section, std::string_view key, std::string_view def) const;
  // The value as an integer (see ParseIniInt); `def` when missing or not an integer.
  std::int32_t GetInt(std::string_view section, std::string_view key, std::int32_t def) const;

 private:
  struct Entry {
    std::size_t section;     // index into sections_
    std::string key, value;  // Windows-1251
  };
  std::vector<std::string> sections_;  // every section header, in file order
  std::vector<Entry> entries_;
  std::string profilePath_;  // Windows: the file GetPrivateProfileStringW reads
};

#ifdef _WIN32
// GetPrivateProfileStringW on the file `path` (UTF-8, made absolute by the
// caller: a bare name would be looked for in the Windows directory): the
// value as Windows-1251, at most kIniMaxValue characters; nullopt when the
// section or the key is missing (matched ignoring case, by Windows).
std::optional<std::string> ReadProfileString(const std::string& path, std::string_view section,
                                             std::string_view key);
#endif

// An integer text: optional '+' or '-', then decimal digits, or hexadecimal
// digits after "0x", "0X" or "$". The whole text must be the number. Decimal
// values must fit a signed 32-bit integer; hexadecimal ones may use all 32
// bits (0xFFFFFFFF is -1). nullopt otherwise.
std::optional<std::int32_t> ParseIniInt(std::string_view text);

// A decimal number with '.' or ',' as its decimal separator (the desktop's
// regional separator may be either), optional sign and exponent; the whole
// text must be the number and it must be finite. nullopt otherwise.
std::optional<double> ParseDecimal(std::string_view text);

}  // namespace zv::platform
