// Blowfish against published ECB vectors (textbook byte order), the wire
// convention (little-endian halves), key-length limits and key wrapping.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "protocol/blowfish.h"
#include "tests/protocol/hand_layout.h"

namespace zv::protocol {
namespace {

std::vector<std::uint8_t> Hex(const std::string& s) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
  return out;
}

std::array<std::uint8_t, 8> Block(const std::string& hex) {
  const auto v = Hex(hex);
  std::array<std::uint8_t, 8> b{};
  std::copy(v.begin(), v.end(), b.begin());
  return b;
}

struct Vector {
  const char* key;
  const char* plain;
  const char* cipher;
};

// Published 8-byte-key vectors (textbook order).
const Vector kVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
};

// Variable key length: the first n bytes of one long key, one plaintext.
const char kLongKey[] = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677";
const char kVarPlain[] = "FEDCBA9876543210";
const std::pair<std::size_t, const char*> kVarKey[] = {
    {1, "F9AD597C49DB005E"},  {2, "E91D21C1D961A6D6"},  {3, "E9C2B70A1BC65CF3"},
    {8, "E87A244E2CC85E82"},  {16, "93142887EE3BE15C"}, {24, "05044B62FA52D080"},
};

TEST(Blowfish, PublishedVectorsEncryptAndDecrypt) {
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.key);
    Blowfish bf;
    ASSERT_TRUE(bf.SetKey(Hex(v.key)));
    auto b = Block(v.plain);
    bf.EncryptBlock(b);
    EXPECT_EQ(b, Block(v.cipher));
    bf.DecryptBlock(b);
    EXPECT_EQ(b, Block(v.plain));
  }
}

TEST(Blowfish, VariableKeyLengthVectors) {
  const auto longKey = Hex(kLongKey);
  for (const auto& [n, cipher] : kVarKey) {
    SCOPED_TRACE(n);
    Blowfish bf(std::span(longKey.data(), n));
    auto b = Block(kVarPlain);
    bf.EncryptBlock(b);
    EXPECT_EQ(b, Block(cipher));
    bf.DecryptBlock(b);
    EXPECT_EQ(b, Block(kVarPlain));
  }
}

TEST(Blowfish, WordInterfaceMatchesTextbookBlocks) {
  Blowfish bf(Hex("0123456789ABCDEF"));
  std::uint32_t l = 0x11111111u, r = 0x11111111u;
  bf.EncryptWords(l, r);
  EXPECT_EQ(l, 0x61F9C380u);
  EXPECT_EQ(r, 0x2281B096u);
  bf.DecryptWords(l, r);
  EXPECT_EQ(l, 0x11111111u);
  EXPECT_EQ(r, 0x11111111u);
}

// The all-zero block under the 32-byte all-zero key (an empty password's key)
// travels as 45 97 F9 4E 78 DD 98 61.
TEST(Blowfish, WireOrderZeroVector) {
  const std::vector<std::uint8_t> key(32, 0);
  Blowfish bf(key);
  std::array<std::uint8_t, 8> b{};
  bf.EncipherWire(b);
  const std::array<std::uint8_t, 8> expected{0x45, 0x97, 0xF9, 0x4E, 0x78, 0xDD, 0x98, 0x61};
  EXPECT_EQ(b, expected);
  bf.DecipherWire(b);
  EXPECT_EQ(b, (std::array<std::uint8_t, 8>{}));
}

// Wire order equals textbook order with each 4-byte half reversed, for any
// key and block; the multi-block forms handle each whole block alone and leave
// a partial tail untouched.
TEST(Blowfish, WireOrderIsTextbookWithSwappedHalves) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 50; ++round) {
    std::vector<std::uint8_t> key(1 + rng() % 56);
    for (auto& k : key) k = static_cast<std::uint8_t>(rng());
    Blowfish bf(key);
    std::array<std::uint8_t, 8> wire{};
    for (auto& x : wire) x = static_cast<std::uint8_t>(rng());
    auto textbook = wire;
    bf.EncipherWire(wire);
    test::SwapHalves(textbook.data());
    bf.EncryptBlock(textbook);
    test::SwapHalves(textbook.data());
    EXPECT_EQ(wire, textbook);
  }

  Blowfish bf(test::KeyBytes("secret"));
  std::vector<std::uint8_t> data(8 * 3 + 5);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const auto original = data;
  bf.EncipherWireBlocks(data);
  for (std::size_t blk = 0; blk < 3; ++blk) {
    std::array<std::uint8_t, 8> one{};
    std::copy_n(original.begin() + static_cast<long>(8 * blk), 8, one.begin());
    bf.EncipherWire(one);
    EXPECT_TRUE(std::equal(one.begin(), one.end(), data.begin() + static_cast<long>(8 * blk)));
  }
  EXPECT_TRUE(std::equal(original.end() - 5, original.end(), data.end() - 5));
  bf.DecipherWireBlocks(data);
  EXPECT_EQ(data, original);
}

TEST(Blowfish, KeyLengthLimits) {
  Blowfish bf(test::KeyBytes("x", 1));
  std::array<std::uint8_t, 8> ref{1, 2, 3, 4, 5, 6, 7, 8};
  bf.EncryptBlock(ref);

  // Out-of-range lengths are refused and leave the context as it was.
  EXPECT_FALSE(bf.SetKey(std::span<const std::uint8_t>()));
  EXPECT_FALSE(bf.SetKey(std::vector<std::uint8_t>(57, 0x55)));
  std::array<std::uint8_t, 8> b{1, 2, 3, 4, 5, 6, 7, 8};
  bf.EncryptBlock(b);
  EXPECT_EQ(b, ref);

  // 56 bytes is accepted, and every one of them counts.
  std::vector<std::uint8_t> k56(56, 0x5A);
  Blowfish a;
  ASSERT_TRUE(a.SetKey(k56));
  k56[55] = 0x5B;
  Blowfish c;
  ASSERT_TRUE(c.SetKey(k56));
  std::array<std::uint8_t, 8> x{}, y{};
  a.EncryptBlock(x);
  c.EncryptBlock(y);
  EXPECT_NE(x, y);
}

// The key is read round and round: "ABCD" and "ABCDABCD" give the same cipher,
// while trailing NUL bytes are part of the key ("kq4Tmaw" of 7 bytes differs
// from the same text padded to 32).
TEST(Blowfish, KeyWrapsAndTrailingNulsCount) {
  Blowfish four(test::KeyBytes("ABCD", 4));
  Blowfish eight(test::KeyBytes("ABCDABCD", 8));
  std::array<std::uint8_t, 8> a{9, 8, 7, 6, 5, 4, 3, 2}, b = a;
  four.EncryptBlock(a);
  eight.EncryptBlock(b);
  EXPECT_EQ(a, b);

  Blowfish seven(test::KeyBytes("kq4Tmaw", 7));
  Blowfish padded(test::KeyBytes("kq4Tmaw", 32));
  std::array<std::uint8_t, 8> c{}, d{};
  seven.EncryptBlock(c);
  padded.EncryptBlock(d);
  EXPECT_NE(c, d);
}

}  // namespace
}  // namespace zv::protocol
