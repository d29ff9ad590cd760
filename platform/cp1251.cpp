#include "platform/cp1251.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zv::platform {
namespace {

// One table for the upper half of Windows-1251, made once from iconv so that
// the conversion itself is a plain lookup (it runs for every label refresh).
struct Cp1251Table {
  std::array<char32_t, 128> upper{};
  Cp1251Table() {
    iconv_t cd = iconv_open("UTF-32LE", "CP1251");
    for (unsigned b = 0; b < 128; ++b) {
      char32_t cp = 0xFFFD;
      if (cd != reinterpret_cast<iconv_t>(-1)) {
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
      }
      upper[b] = cp;
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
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

}  // namespace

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

std::optional<std::string> ConvertStrict(const char* to, const char* from, std::string_view in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(in.size() * 4 + 8, '\0');
  std::vector<char> src(in.begin(), in.end());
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

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  iconv_t cd = iconv_open("UTF-8", bigEndian ? "UTF-16BE" : "UTF-16LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(bytes.size() / 2, '?');
  // Two bytes give at most three UTF-8 bytes, four (a pair) at most four.
  std::string out(bytes.size() * 2 + 8, '\0');
  std::vector<char> src(bytes.begin(), bytes.end());
  char* inp = src.data();
  std::size_t inleft = src.size();
  char* outp = out.data();
  std::size_t outleft = out.size();
  while (inleft > 0) {
    if (iconv(cd, &inp, &inleft, &outp, &outleft) != static_cast<std::size_t>(-1)) break;
    if (errno != EILSEQ && errno != EINVAL) break;  // E2BIG cannot happen with the size above
    // A bad unit, or an incomplete one at the end: '?' in its place.
    *outp++ = '?';
    --outleft;
    const std::size_t skip = inleft < 2 ? inleft : 2;
    inp += skip;
    inleft -= skip;
  }
  iconv_close(cd);
  out.resize(out.size() - outleft);
  return out;
}

}  // namespace zv::platform
