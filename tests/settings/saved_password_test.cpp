#include "settings/saved_password.h"

#include <gtest/gtest.h>

namespace zv::settings {
namespace {

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s += static_cast<char>(x);
  return s;
}

// Worked by hand from the rule: byte XOR key, then 0x32 + low half,
// 0x32 + (signed byte >> 4).
TEST(SavedPassword, KnownStoredForms) {
  struct Case {
    std::string password;
    std::uint32_t serial;
    bool diskBound;
    std::string stored;
  } cases[] = {
      {"", 0, false, ""},
      {"a", 0, false, "=5"},                 // 0x61^0x5A = 0x3B
      {"Z", 0, false, "22"},                 // equal to the key byte: 0 -> two digit-2 characters
      {"ZZ", 0, false, "2222"},
      {Bytes({0x80}), 0, false, "</"},       // 0xDA: high half -3 -> '/'
      {Bytes({0xFF}), 0, false, "7,"},       // 0xA5: high half -6 -> ','
      {Bytes({0x5A ^ 0x80}), 0, false, "2*"},  // 0x80: high half -8 -> '*'
      {Bytes({0x5A ^ 0xFF}), 0, false, "A1"},  // 0xFF: low 15 -> 'A', high -1 -> '1'
      {"abcd", 0x00FF0000u, true, "3848>+68"},  // key bytes 00,00,FF,00: zero bytes leave 'a','b','d' as they are
      {"abcde", 0x04030201u, true, "2828282868"},  // each byte XOR its key byte is 0x60; the key index wraps for 'e'
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeSavedPassword(c.password, c.serial, c.diskBound), c.stored) << c.stored;
    EXPECT_EQ(DecodeSavedPassword(c.stored, c.serial, c.diskBound), c.password) << c.stored;
  }
}

TEST(SavedPassword, DecodingOddAndForeignTexts) {
  struct Case {
    std::string stored;
    std::uint32_t serial;
    bool diskBound;
    std::string password;
  } cases[] = {
      {"=5=", 0, false, "a"},            // odd length: the last character is dropped
      {"=", 0, false, ""},
      {"=5<7=5", 0, false, "a"},         // "<7" gives 0x5A ^ 0x5A = 0: the password ends there
      {"22", 0x0000005Au, true, "Z"},     // key byte 0x5A at index 0
      {"22", 0x00000000u, true, ""},      // zero key byte: the byte stays 0 and ends the text
      {"=5", 0x5A5A5A5Au, true, "a"},     // a serial of 0x5A bytes decodes like the fixed key
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeSavedPassword(c.stored, c.serial, c.diskBound), c.password) << c.stored;
  // Another key gives other bytes, without an error.
  const std::string stored = EncodeSavedPassword("secret", 0xCAFEBABEu, true);
  EXPECT_NE(DecodeSavedPassword(stored, 0xCAFEBABFu, true), "secret");
  EXPECT_NE(DecodeSavedPassword(stored, 0xCAFEBABEu, false), "secret");
}

TEST(SavedPassword, EveryByteAndLengthUpTo32RoundTrips) {
  const std::uint32_t serials[] = {0u, 0x12345678u, 0xFF00FF00u, 0x00000001u, 0xFFFFFFFFu};
  for (bool diskBound : {false, true}) {
    for (std::uint32_t serial : serials) {
      for (int b = 1; b < 256; ++b) {
        // A byte equal to the key at its position becomes 0 and must still come back.
        const std::string p(5, static_cast<char>(b));
        EXPECT_EQ(DecodeSavedPassword(EncodeSavedPassword(p, serial, diskBound), serial, diskBound), p)
            << b << " " << serial << " " << diskBound;
      }
      for (std::size_t n = 0; n <= kPasswordMax; ++n) {
        std::string p;
        for (std::size_t i = 0; i < n; ++i) p += static_cast<char>(0x80 + (i * 37) % 0x7F);
        const std::string stored = EncodeSavedPassword(p, serial, diskBound);
        EXPECT_EQ(stored.size(), 2 * n);
        for (char c : stored) EXPECT_TRUE(c >= 0x2A && c <= 0x41) << static_cast<int>(c);
        EXPECT_EQ(DecodeSavedPassword(stored, serial, diskBound), p) << n;
      }
    }
  }
}

}  // namespace
}  // namespace zv::settings
