// The Windows-1251 <-> UTF-8 conversion every displayed and stored text goes
// through.
#include <gtest/gtest.h>

#include <string>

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
