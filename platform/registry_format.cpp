// The registry export text form, shared by every platform: the Linux store
// keeps its key in it, and the Windows build reads exports of the real key.
#include "platform/registry.h"

#include <cstdio>
#include <unordered_map>

#include "platform/ascii.h"
#include "platform/cp1251.h"

namespace zv::platform {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

// A value name as the store matches it: ASCII letters folded to lower case.
std::string Folded(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

// Where each value name stands in a list, by its folded name: lookups by name
// stay constant-time however many values the store holds.
using NameIndex = std::unordered_map<std::string, std::size_t>;

// The UTF-16LE form of a text the writer produced from Windows-1251.
std::string Utf16leOf(std::string_view utf8) { return Utf8ToUtf16le(utf8).value_or(std::string()); }

// `column`: how much of the line the value's name already takes.
std::string HexList(std::string_view prefix, std::string_view bytes, std::size_t column) {
  // Wrapped like an export: lines end in "\" within 80 columns, continuation
  // lines start with two blanks.
  static const char* digits = "0123456789abcdef";
  std::string out(prefix);
  std::size_t lineLen = column + out.size();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    std::string item{digits[b >> 4], digits[b & 15]};
    if (i + 1 < bytes.size()) item += ',';
    if (lineLen + item.size() > 77) {
      out += "\\\n  ";
      lineLen = 2;
    }
    out += item;
    lineLen += item.size();
  }
  return out;
}

std::string Quote(std::string_view utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string FormatValue(const RegValue& v, std::size_t column) {
  if (v.type == kRegSz) {
    const std::string utf8 = Cp1251ToUtf8(v.data);
    if (utf8.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos) return Quote(utf8);
    // Texts that cannot sit inside one quoted line take the hexadecimal form.
    return HexList("hex(1):", Utf16leOf(utf8) + std::string(2, '\0'), column);
  }
  if (v.type == kRegExpandSz)
    return HexList("hex(2):", Utf16leOf(Cp1251ToUtf8(v.data)) + std::string(2, '\0'), column);
  if (v.type == kRegDword && v.data.size() == 4) {
    std::uint32_t x = 0;
    for (int i = 3; i >= 0; --i) x = (x << 8) | static_cast<unsigned char>(v.data[static_cast<std::size_t>(i)]);
    char buf[32];
    std::snprintf(buf, sizeof buf, "dword:%08x", x);
    return buf;
  }
  if (v.type == kRegBinary) return HexList("hex:", v.data, column);
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "hex(%x):", v.type);
  return HexList(prefix, v.data, column);
}

// ---- parsing -------------------------------------------------------------

struct Parser {
  std::string_view fileName;
  std::size_t lineNo = 0;

  [[noreturn]] void Fail(const std::string& what) const {
    throw RegistryFormatError(std::string(fileName) + ", line " + std::to_string(lineNo) + ": " + what);
  }

  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = LowerAscii(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  }

  // A quoted string starting at s[pos] == '"'; advances pos past the closing quote.
  std::string QuotedAt(std::string_view s, std::size_t& pos) const {
    std::string out;
    ++pos;
    while (pos < s.size()) {
      const char c = s[pos++];
      if (c == '"') return out;
      if (c == '\\') {
        if (pos >= s.size() || (s[pos] != '\\' && s[pos] != '"')) Fail("unknown escape in a quoted text");
        out += s[pos++];
      } else {
        out += c;
      }
    }
    Fail("quoted text without its closing quote");
  }

  std::string ToCp1251Checked(std::string_view utf8) const {
    if (!IsValidUtf8(utf8)) Fail("text is not valid UTF-8");
    return Utf8ToCp1251(utf8);
  }

  std::string HexBytes(std::string_view s) const {
    std::string out;
    std::size_t i = 0;
    auto skipBlanks = [&] {
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    };
    skipBlanks();
    if (i == s.size()) return out;
    while (true) {
      skipBlanks();
      const int hi = i < s.size() ? HexDigit(s[i]) : -1;
      const int lo = i + 1 < s.size() ? HexDigit(s[i + 1]) : -1;
      if (hi < 0 || lo < 0) Fail("bad byte in a hexadecimal list");
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
      skipBlanks();
      if (i == s.size()) return out;
      if (s[i] != ',') Fail("bytes of a hexadecimal list must be separated by commas");
      ++i;
    }
  }

  std::string Utf16Text(const std::string& bytes) const {
    if (bytes.size() % 2 != 0) Fail("text in hexadecimal form has an odd number of bytes");
    std::optional<std::string> utf8 = Utf16leToUtf8(bytes);
    if (!utf8) Fail("text in hexadecimal form is not valid UTF-16");
    // The data ends with the text's terminator; a NUL inside the text is part
    // of the value (the writer uses this form for such texts) and is kept, so
    // what was written reads back the same.
    if (!utf8->empty() && utf8->back() == '\0') utf8->pop_back();
    return Utf8ToCp1251(*utf8);
  }

  std::optional<RegValue> ValueFrom(std::string_view rhs) const {
    if (rhs == "-") return std::nullopt;  // a deletion entry: no value
    if (!rhs.empty() && rhs[0] == '"') {
      std::size_t pos = 0;
      const std::string text = QuotedAt(rhs, pos);
      if (rhs.find_first_not_of(" \t", pos) != std::string_view::npos) Fail("text after a quoted value");
      return RegValue{kRegSz, ToCp1251Checked(text)};
    }
    if (rhs.substr(0, 6) == "dword:") {
      const std::string_view digits = rhs.substr(6);
      if (digits.empty() || digits.size() > 8) Fail("a dword needs 1 to 8 hexadecimal digits");
      std::uint32_t x = 0;
      for (char c : digits) {
        const int d = HexDigit(c);
        if (d < 0) Fail("bad digit in a dword");
        x = (x << 4) | static_cast<std::uint32_t>(d);
      }
      return RegValue::Dword(x);
    }
    std::uint32_t type = kRegBinary;
    std::string_view list;
    if (rhs.substr(0, 4) == "hex:") {
      list = rhs.substr(4);
    } else if (rhs.substr(0, 4) == "hex(") {
      const auto close = rhs.find("):");
      if (close == std::string_view::npos || close == 4 || close > 12) Fail("bad type in hex(...)");
      type = 0;
      for (char c : rhs.substr(4, close - 4)) {
        const int d = HexDigit(c);
        if (d < 0) Fail("bad type in hex(...)");
        type = (type << 4) | static_cast<std::uint32_t>(d);
      }
      list = rhs.substr(close + 2);
    } else {
      Fail("unknown value form");
    }
    std::string bytes = HexBytes(list);
    if (type == kRegSz || type == kRegExpandSz) return RegValue{type, Utf16Text(bytes)};
    return RegValue{type, std::move(bytes)};
  }
};

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}
std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

}  // namespace

RegValue RegValue::Dword(std::uint32_t v) {
  std::string d(4, '\0');
  for (std::size_t i = 0; i < 4; ++i) d[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return {kRegDword, d};
}

std::string FormatRegFile(std::string_view keyPath, const RegValueList& values) {
  std::string out(kHeader);
  out += "\n\n[";
  out += keyPath;
  out += "]\n";
  for (const auto& [name, value] : values) {
    const std::string quoted = Quote(Cp1251ToUtf8(name)) + '=';
    out += quoted;
    out += FormatValue(value, quoted.size());
    out += '\n';
  }
  out += '\n';
  return out;
}

RegValueList ParseRegFile(std::string_view text, std::string_view keyPath, std::string_view fileName) {
  Parser p{fileName};
  std::string converted;
  if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF &&
      static_cast<unsigned char>(text[1]) == 0xFE) {
    // An export saved by the registry editor itself: UTF-16LE with a BOM.
    auto u = Utf16leToUtf8(text.substr(2));
    if (!u) p.Fail("the file is not valid UTF-16");
    converted = std::move(*u);
    text = converted;
  } else if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    text.remove_prefix(3);
  }

  RegValueList values;
  NameIndex index;
  std::vector<bool> removed;  // parallel to values: taken out by a deletion entry
  // A file with nothing in it holds no values: it is read as an empty key.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return values;
  bool sawHeader = false, sawKey = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = TrimRight(text.substr(pos, nl - pos));
    pos = nl + 1;
    ++p.lineNo;
    if (!sawHeader) {
      if (line.empty()) continue;
      if (line != kHeader) p.Fail("the first line must be \"" + std::string(kHeader) + "\"");
      sawHeader = true;
      continue;
    }
    if (TrimLeft(line).empty() || TrimLeft(line)[0] == ';') continue;
    if (line[0] == '[') {
      if (line.back() != ']') p.Fail("key line without its closing bracket");
      if (sawKey) p.Fail("a second key; the file holds one key only");
      if (!EqualNoCase(line.substr(1, line.size() - 2), keyPath))
        p.Fail("the key is not [" + std::string(keyPath) + "]");
      sawKey = true;
      continue;
    }
    if (!sawKey) p.Fail("a value before the key line");
    const std::size_t startLine = p.lineNo;
    // Join continuation lines ending in a backslash (long hexadecimal lists).
    std::string full(line);
    while (!full.empty() && full.back() == '\\') {
      full.pop_back();
      if (pos >= text.size()) p.Fail("continuation line missing at the end of the file");
      auto nl2 = text.find('\n', pos);
      if (nl2 == std::string_view::npos) nl2 = text.size();
      full += TrimLeft(TrimRight(text.substr(pos, nl2 - pos)));
      pos = nl2 + 1;
      ++p.lineNo;
    }
    const std::size_t endLine = p.lineNo;
    p.lineNo = startLine;
    std::string name;
    std::size_t i = 0;
    if (full[0] == '@') {
      i = 1;  // the key's default value: kept under the empty name
    } else if (full[0] == '"') {
      name = p.ToCp1251Checked(p.QuotedAt(full, i));
    } else {
      p.Fail("a value line must start with a quoted name");
    }
    if (i >= full.size() || full[i] != '=') p.Fail("'=' expected after the value name");
    std::optional<RegValue> v = p.ValueFrom(std::string_view(full).substr(i + 1));
    p.lineNo = endLine;
    // A later line for the same name replaces the value in its place; a
    // deletion entry removes it (a value set again after that comes last).
    std::string folded = Folded(name);
    const auto it = index.find(folded);
    if (!v) {
      if (it != index.end()) {
        removed[it->second] = true;
        index.erase(it);
      }
    } else if (it != index.end()) {
      values[it->second].second = std::move(*v);
    } else {
      index.emplace(std::move(folded), values.size());
      values.emplace_back(std::move(name), std::move(*v));
      removed.push_back(false);
    }
  }
  if (!sawHeader) {
    p.lineNo = 1;
    p.Fail("the first line must be \"" + std::string(kHeader) + "\"");
  }
  if (!sawKey) p.Fail("the key line [" + std::string(keyPath) + "] is missing");
  std::size_t kept = 0;
  for (std::size_t i = 0; i < values.size(); ++i)
    if (!removed[i]) {
      if (kept != i) values[kept] = std::move(values[i]);
      ++kept;
    }
  values.resize(kept);
  return values;
}

}  // namespace zv::platform
