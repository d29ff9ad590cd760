#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>

#include "platform/ascii.h"
#include "platform/cp1251.h"

namespace zv::platform {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

IniFile IniFile::FromText(std::string_view bytes) {
  std::string text;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (IsValidUtf8(bytes))
    text = Utf8ToCp1251(bytes);
  else
    text.assign(bytes);

  IniFile ini;
  std::string section;
  bool inSection = false;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    auto nl = text.find('\n', pos);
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
      section.assign(Trim(line.substr(1, close - 1)));
      inSection = true;
      continue;
    }
    if (!inSection) continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view value = Trim(line.substr(eq + 1));
    if (value.size() > kIniMaxValue) value = value.substr(0, kIniMaxValue);
    ini.entries_.push_back({section, std::string(Trim(line.substr(0, eq))), std::string(value)});
  }
  return ini;
}

std::optional<IniFile> IniFile::Load(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string bytes;
  char buf[8192];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return FromText(bytes);
}

std::optional<std::string> IniFile::Find(std::string_view section, std::string_view key) const {
  for (const Entry& e : entries_)
    if (EqualNoCase(e.section, section) && EqualNoCase(e.key, key)) return e.value;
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
