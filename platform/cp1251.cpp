#include "platform/cp1251.h"

#ifndef ZV_BUILTIN_CODEPAGES
#include <iconv.h>
#endif

#include <array>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <utility>

namespace zv::platform {
namespace {

#include "platform/cp1251_table.inc"

// Statically linked builds (the router builds define ZV_BUILTIN_CODEPAGES)
// never open iconv: its code-page modules would be loaded with dlopen from
// the machine's own C library, which need not be the version linked in (the
// C library warns that this needs the very same version). The built-in
// copies give the same text.
#ifdef ZV_BUILTIN_CODEPAGES
constexpr bool kUseIconv = false;
// Windows has no iconv at all: the calls below are never reached, and these
// stand-ins only let the shared code compile.
using iconv_t = void*;
inline iconv_t iconv_open(const char*, const char*) { return reinterpret_cast<iconv_t>(-1); }
inline std::size_t iconv(iconv_t, char**, std::size_t*, char**, std::size_t*) { return static_cast<std::size_t>(-1); }
inline int iconv_close(iconv_t) { return 0; }
#else
constexpr bool kUseIconv = true;
#endif
const auto kNoConversion = reinterpret_cast<iconv_t>(-1);

iconv_t OpenConversion(const char* to, const char* from) {
  return kUseIconv ? iconv_open(to, from) : kNoConversion;
}

// One table for the upper half of Windows-1251, made once from iconv so that
// the conversion itself is a plain lookup (it runs for every label refresh).
// Where iconv cannot open the code page (a static build), the built-in copy.
struct Cp1251Table {
  std::array<char32_t, 128> upper{};
  Cp1251Table() {
    iconv_t cd = OpenConversion("UTF-32LE", "CP1251");
    if (cd == kNoConversion) {
      upper = BuiltinCp1251UpperHalf();
      return;
    }
    for (unsigned b = 0; b < 128; ++b) {
      char32_t cp = 0xFFFD;
      char in = static_cast<char>(0x80 + b);
      std::uint8_t out[4] = {};
      char* inp = &in;
      std::size_t inleft = 1;
      char* outp = reinterpret_cast<char*>(out);
      std::size_t outleft = sizeof out;
      if (iconv(cd, &inp, &inleft, &outp, &outleft) != static_cast<std::size_t>(-1) && outleft == 0) {
        cp = static_cast<char32_t>(std::uint32_t{out[0]} | (std::uint32_t{out[1]} << 8) |
                                   (std::uint32_t{out[2]} << 16) | (std::uint32_t{out[3]} << 24));
      }
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      upper[b] = cp;
    }
    iconv_close(cd);
  }
};

const Cp1251Table& Table() {
  static const Cp1251Table table;
  return table;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one UTF-8 sequence at s[i]; returns the code point and advances i,
// or returns -1 (and advances by one byte) for a malformed sequence.
long DecodeUtf8(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1Fu; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0Fu; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07u; min = 0x10000; }
  else { ++i; return -1; }
  if (i + static_cast<std::size_t>(len) > s.size()) { ++i; return -1; }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<std::uint8_t>(s[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) { ++i; return -1; }
    cp = (cp << 6) | (b & 0x3Fu);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++i; return -1; }
  i += static_cast<std::size_t>(len);
  return static_cast<long>(cp);
}

// iconv over the whole input; nullopt when iconv cannot open the pair
// (`opened` false) or the input is not valid in `from`.
std::optional<std::string> IconvWhole(const char* to, const char* from, std::string_view in, bool& opened) {
  iconv_t cd = OpenConversion(to, from);
  opened = cd != kNoConversion;
  if (!opened) return std::nullopt;
  std::string out(in.size() * 4 + 8, '\0');
  std::string src(in);
  char* inp = src.data();
  std::size_t inleft = src.size();
  char* outp = out.data();
  std::size_t outleft = out.size();
  const std::size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1) || inleft != 0) return std::nullopt;
  out.resize(out.size() - outleft);
  return out;
}

void AppendUtf16le(std::string& out, unsigned unit) {
  out.push_back(static_cast<char>(unit & 0xFFu));
  out.push_back(static_cast<char>(unit >> 8));
}

// UTF-16 in either byte order -> UTF-8. Strict: nullopt at the first unit
// that is no valid UTF-16 (a lone surrogate, an odd last byte). Otherwise
// each such unit becomes '?' and the rest still converts.
std::optional<std::string> DecodeUtf16(std::string_view bytes, bool bigEndian, bool strict) {
  auto unitAt = [&](std::size_t i) {
    const auto first = static_cast<unsigned>(static_cast<std::uint8_t>(bytes[i]));
    const auto second = static_cast<unsigned>(static_cast<std::uint8_t>(bytes[i + 1]));
    return bigEndian ? (first << 8) | second : first | (second << 8);
  };
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    if (i + 1 >= bytes.size()) {  // an odd last byte
      if (strict) return std::nullopt;
      out.push_back('?');
      break;
    }
    const unsigned u = unitAt(i);
    if (u >= 0xD800 && u <= 0xDFFF) {
      const bool pair = u <= 0xDBFF && i + 3 < bytes.size() && unitAt(i + 2) >= 0xDC00 && unitAt(i + 2) <= 0xDFFF;
      if (!pair) {
        if (strict) return std::nullopt;
        out.push_back('?');
        continue;
      }
      AppendUtf8(out, static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (unitAt(i + 2) - 0xDC00)));
      i += 2;
      continue;
    }
    AppendUtf8(out, static_cast<char32_t>(u));
  }
  return out;
}

}  // namespace

const std::array<char32_t, 128>& BuiltinCp1251UpperHalf() {
  static const std::array<char32_t, 128> table = [] {
    std::array<char32_t, 128> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = kBuiltinCp1251Upper[i];
    return t;
  }();
  return table;
}

std::optional<std::string> BuiltinUtf8ToUtf16le(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  std::size_t i = 0;
  while (i < utf8.size()) {
    const long cp = DecodeUtf8(utf8, i);
    if (cp < 0) return std::nullopt;
    if (cp < 0x10000) {
      AppendUtf16le(out, static_cast<unsigned>(cp));
    } else {
      const auto v = static_cast<unsigned>(cp - 0x10000);
      AppendUtf16le(out, 0xD800u + (v >> 10));
      AppendUtf16le(out, 0xDC00u + (v & 0x3FFu));
    }
  }
  return out;
}

std::optional<std::string> BuiltinUtf16leToUtf8(std::string_view utf16le) {
  return DecodeUtf16(utf16le, /*bigEndian=*/false, /*strict=*/true);
}

std::optional<std::string> Utf8ToUtf16le(std::string_view utf8) {
  bool opened = false;
  auto out = IconvWhole("UTF-16LE", "UTF-8", utf8, opened);
  return opened ? out : BuiltinUtf8ToUtf16le(utf8);
}

std::optional<std::string> Utf16leToUtf8(std::string_view utf16le) {
  bool opened = false;
  auto out = IconvWhole("UTF-8", "UTF-16LE", utf16le, opened);
  return opened ? out : BuiltinUtf16leToUtf8(utf16le);
}

std::string Cp1251ToUtf8(std::string_view cp1251) {
  const auto& t = Table();
  std::string out;
  out.reserve(cp1251.size() * 2);
  for (char c : cp1251) {
    const auto b = static_cast<std::uint8_t>(c);
    AppendUtf8(out, b < 0x80 ? char32_t{b} : t.upper[b - 0x80u]);
  }
  return out;
}

std::string Utf8ToCp1251(std::string_view utf8) {
  const auto& t = Table();
  static std::once_flag once;
  static std::array<std::pair<char32_t, char>, 128> reverse{};
  std::call_once(once, [&] {
    for (unsigned b = 0; b < 128; ++b) reverse[b] = {t.upper[b], static_cast<char>(0x80 + b)};
  });
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const long cp = DecodeUtf8(utf8, i);
    if (cp < 0) { out.push_back('?'); continue; }
    if (cp < 0x80) { out.push_back(static_cast<char>(cp)); continue; }
    char mapped = '?';
    for (const auto& [u, b] : reverse) {
      if (u == static_cast<char32_t>(cp) && u != 0xFFFD) { mapped = b; break; }
    }
    out.push_back(mapped);
  }
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (DecodeUtf8(bytes, i) < 0) return false;
  }
  return true;
}

std::optional<std::string> Utf8ToUtf16(std::string_view utf8, bool bigEndian) {
  std::optional<std::string> out = Utf8ToUtf16le(utf8);
  if (out && bigEndian) {
    for (std::size_t i = 0; i + 1 < out->size(); i += 2) std::swap((*out)[i], (*out)[i + 1]);
  }
  return out;
}

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  return *DecodeUtf16(bytes, bigEndian, /*strict=*/false);
}

}  // namespace zv::platform
