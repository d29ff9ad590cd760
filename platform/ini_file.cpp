#include "platform/ini_file.h"

#include <charconv>
#include <cmath>

#include "platform/ascii.h"
#include "platform/cp1251.h"
#include "platform/safe_file.h"

namespace zv::platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The file's text as Windows-1251: UTF-16 in either byte order when it starts
// with that byte order mark, else UTF-8 (with or without its mark) when the
// whole file is valid UTF-8, else the bytes as they are.
std::string DecodeText(std::string_view bytes) {
  const bool le = bytes.substr(0, 2) == "\xFF\xFE";
  if (le || bytes.substr(0, 2) == "\xFE\xFF") return Utf8ToCp1251(Utf16ToUtf8(bytes.substr(2), !le));
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (IsValidUtf8(bytes)) return Utf8ToCp1251(bytes);
  return std::string(bytes);
}

// One pair of matching quotes around a whole value is not part of it.
std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

IniFile IniFile::FromText(std::string_view bytes) {
  const std::string text = DecodeText(bytes);
  IniFile ini;
  bool inSection = false;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    // A line ends at CR LF, LF or a lone CR (empty lines are skipped anyway).
    auto nl = text.find_first_of("\r\n", pos);
    if (nl == std::string::npos) nl = text.size();
    const std::string_view line = Trim(std::string_view(text).substr(pos, nl - pos));
    pos = nl + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const auto close = line.find(']');
      if (close == std::string_view::npos) {
        inSection = false;
        continue;
      }
      ini.sections_.emplace_back(Trim(line.substr(1, close - 1)));
      inSection = true;
      continue;
    }
    if (!inSection) continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // The value is a C string to the system's reader: it ends at a NUL byte.
    std::string_view value = Trim(line.substr(eq + 1));
    value = Unquote(value.substr(0, value.find('\0')));
    if (value.size() > kIniMaxValue) value = value.substr(0, kIniMaxValue);
    ini.entries_.push_back({ini.sections_.size() - 1, std::string(Trim(line.substr(0, eq))), std::string(value)});
  }
  return ini;
}

std::optional<IniFile> IniFile::Load(const std::string& path) {
  const FileBytes file = ReadRegularFile(path, kSettingsFileCap, OverCap::Refuse);
  if (!file.ok()) return std::nullopt;
#ifdef _WIN32
  // The safe reader has found a regular file within the cap; the values come
  // from the system's own reader.
  IniFile ini;
  ini.profilePath_ = path;
  return ini;
#else
  return FromText(file.bytes);
#endif
}

std::optional<std::string> IniFile::Find(std::string_view section, std::string_view key) const {
#ifdef _WIN32
  if (!profilePath_.empty()) return ReadProfileString(profilePath_, section, key);
#endif
  // Only the first section of that name counts.
  std::size_t first = 0;
  while (first < sections_.size() && !EqualNoCase(sections_[first], section)) ++first;
  if (first == sections_.size()) return std::nullopt;
  for (const Entry& e : entries_)
    if (e.section == first && EqualNoCase(e.key, key)) return e.value;
  return std::nullopt;
}

std::string IniFile::GetString(std::string_view section, std::string_view key, std::string_view def) const {
  if (auto v = Find(section, key)) return *v;
  return std::string(def.substr(0, kIniMaxValue));
}

std::int32_t IniFile::GetInt(std::string_view section, std::string_view key, std::int32_t def) const {
  if (auto v = Find(section, key))
    if (auto n = ParseIniInt(*v)) return *n;
  return def;
}

std::optional<std::int32_t> ParseIniInt(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text[0] == '$') {
    base = 16;
    text.remove_prefix(1);
  } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t mag = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), mag, base);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  std::int64_t value = 0;
  if (base == 16) {
    if (mag > 0xFFFFFFFFu) return std::nullopt;
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(mag));
  } else {
    if (mag > 2147483648u) return std::nullopt;
    value = static_cast<std::int64_t>(mag);
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::optional<double> ParseDecimal(std::string_view text) {
  std::string s(text);
  bool negative = false;
  std::size_t start = 0;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    start = 1;
  }
  if (start < s.size() && (s[start] == '+' || s[start] == '-')) return std::nullopt;
  const auto comma = s.find(',');
  if (comma != std::string::npos) {
    if (s.find('.') != std::string::npos || s.find(',', comma + 1) != std::string::npos) return std::nullopt;
    s[comma] = '.';
  }
  double v = 0.0;
  const char* b = s.data() + start;
  const char* e = s.data() + s.size();
  if (b == e || !((*b >= '0' && *b <= '9') || *b == '.')) return std::nullopt;  // no inf / nan
  const auto [end, ec] = std::from_chars(b, e, v, std::chars_format::general);
  if (ec != std::errc() || end != e || !std::isfinite(v)) return std::nullopt;
  return negative ? -v : v;
}

}  // namespace zv::platform
