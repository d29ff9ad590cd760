// The Windows-1251 <-> UTF-8 conversion every displayed and stored text goes
// through.
#include <gtest/gtest.h>
#include <iconv.h>

#include <optional>
#include <string>
#include <utility>

#include "platform/cp1251.h"

using namespace zv::platform;

TEST(Cp1251, KnownLettersBothWays) {
  struct Row {
    std::string cp1251, utf8;
  };
  const Row rows[] = {
      {"", ""},
      {"abc 123", "abc 123"},
      {"\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
      {"\xA8\xB8", "Ёё"},
      {"\xA5\xB4\xAA\xBA\xB2\xB3\xAF\xBF", "ҐґЄєІіЇї"},
      {"\xB9 \x80 \x88", "№ Ђ €"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(Cp1251ToUtf8(r.cp1251), r.utf8) << r.utf8;
    EXPECT_EQ(Utf8ToCp1251(r.utf8), r.cp1251) << r.utf8;
  }
}

TEST(Cp1251, EveryByteSurvivesTheRoundTripExceptTheUnassignedOne) {
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    const std::string utf8 = Cp1251ToUtf8(one);
    EXPECT_TRUE(IsValidUtf8(utf8)) << b;
    if (b == 0x98) {
      EXPECT_EQ(utf8, "\xEF\xBF\xBD");  // U+FFFD: nothing is dropped
      EXPECT_EQ(Utf8ToCp1251(utf8), "?");
    } else {
      EXPECT_EQ(Utf8ToCp1251(utf8), one) << b;
    }
  }
}

TEST(Cp1251, UnmappableAndMalformedInputBecomesQuestionMarks) {
  struct Row {
    std::string utf8, cp1251;
  };
  const Row rows[] = {
      {"日本", "??"},                  // not in the code page
      {"\xC3\xA9", "?"},               // é is not in Windows-1251
      {"\xFF", "?"},                   // not UTF-8 at all
      {"\xC0\xAF", "??"},              // overlong '/'
      {"\xED\xA0\x80x", "???x"},       // surrogate
      {"\xD0", "?"},                   // cut sequence
      {"\xF0\x9F\x98\x80!", "?!"},     // four-byte sequence
  };
  for (const auto& r : rows) EXPECT_EQ(Utf8ToCp1251(r.utf8), r.cp1251);
}

TEST(Cp1251, Utf8Validity) {
  EXPECT_TRUE(IsValidUtf8(""));
  EXPECT_TRUE(IsValidUtf8("Напр. 1"));
  EXPECT_FALSE(IsValidUtf8("\xCD\xE0\xEF\xF0"));  // Windows-1251 bytes
  EXPECT_FALSE(IsValidUtf8("\xC0\x80"));          // overlong NUL
  EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));  // above U+10FFFF
}

// The built-in copy of the code page (what static builds use) is the C
// library's table, byte for byte.
TEST(Cp1251, BuiltInTableIsTheCLibrarysTable) {
  iconv_t cd = iconv_open("UTF-32LE", "CP1251");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "iconv cannot open CP1251 here (a static build)";
  const auto& builtin = BuiltinCp1251UpperHalf();
  for (unsigned b = 0x80; b < 0x100; ++b) {
    char in = static_cast<char>(b);
    unsigned char out[4] = {};
    char* ip = &in;
    char* op = reinterpret_cast<char*>(out);
    std::size_t il = 1, ol = sizeof out;
    char32_t cp = 0xFFFD;
    if (iconv(cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1) && ol == 0)
      cp = char32_t{out[0]} | (char32_t{out[1]} << 8) | (char32_t{out[2]} << 16) | (char32_t{out[3]} << 24);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(builtin[b - 0x80], cp) << b;
  }
  iconv_close(cd);
}

// UTF-8 <-> UTF-16LE (the settings store's hexadecimal text form): the
// built-in transform against known bytes, and against iconv where iconv can.
TEST(Utf16le, BuiltInTransformAgainstKnownBytesAndIconv) {
  using Opt = std::optional<std::string>;
  struct Row {
    const char* what;
    std::string utf8;
    Opt utf16le;  // nullopt: the UTF-8 is invalid
  };
  const Row rows[] = {
      {"empty", "", std::string()},
      {"ASCII", "aZ", std::string("a\0Z\0", 4)},
      {"Cyrillic", "Ёя", std::string("\x01\x04\x4F\x04", 4)},
      {"NUL inside", std::string("a\0b", 3), std::string("a\0\0\0b\0", 6)},
      {"euro sign", "€", std::string("\xAC\x20", 2)},
      {"beyond the BMP", "\xF0\x9F\x98\x80", std::string("\x3D\xD8\x00\xDE", 4)},
      {"invalid UTF-8", "\xCF\xF0", std::nullopt},
      {"encoded surrogate", "\xED\xA0\x80", std::nullopt},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(BuiltinUtf8ToUtf16le(r.utf8), r.utf16le) << r.what;
    EXPECT_EQ(Utf8ToUtf16le(r.utf8), r.utf16le) << r.what << " (iconv when available)";
    if (r.utf16le) {
      EXPECT_EQ(BuiltinUtf16leToUtf8(*r.utf16le), Opt(r.utf8)) << r.what;
      EXPECT_EQ(Utf16leToUtf8(*r.utf16le), Opt(r.utf8)) << r.what << " (iconv when available)";
    }
  }
  const std::pair<const char*, std::string> invalid[] = {
      {"odd byte count", std::string("a\0b", 3)},
      {"high half at the end", std::string("\x3D\xD8", 2)},
      {"high half before a letter", std::string("\x3D\xD8" "a\0", 4)},
      {"low half alone", std::string("\x00\xDE", 2)},
  };
  for (const auto& [what, bytes] : invalid) {
    EXPECT_EQ(BuiltinUtf16leToUtf8(bytes), std::nullopt) << what;
    EXPECT_EQ(Utf16leToUtf8(bytes), std::nullopt) << what << " (iconv when available)";
  }
}
