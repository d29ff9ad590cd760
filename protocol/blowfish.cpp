/*
 * Implements the Blowfish cipher over one context: an 18-word P-array and four 256-word S-boxes
 * stored back to back. The constructors and SetKey load the initial tables from the included table
 * file, and SetKey then mixes a key in. The encrypt and decrypt methods only read that context.
 * They differ only in how 8 bytes become two 32-bit words (big-endian for textbook order,
 * little-endian for wire order) before the shared Encrypt or Decrypt rounds run.
 */
#include "protocol/blowfish.h"

#include <cstring>

namespace zv::protocol {
namespace {

#include "protocol/blowfish_tables.inc"

// Bytes 01 02 03 04 load as 0x01020304; StoreBe writes them back in the same order.
inline std::uint32_t LoadBe(const std::uint8_t* b) noexcept {
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
         std::uint32_t{b[3]};
}
inline void StoreBe(std::uint8_t* b, std::uint32_t v) noexcept {
  b[0] = static_cast<std::uint8_t>(v >> 24);
  b[1] = static_cast<std::uint8_t>(v >> 16);
  b[2] = static_cast<std::uint8_t>(v >> 8);
  b[3] = static_cast<std::uint8_t>(v);
}
// Wire order: bytes 01 02 03 04 load as 0x04030201, and StoreLe is its exact inverse.
inline std::uint32_t LoadLe(const std::uint8_t* b) noexcept {
  return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
         (std::uint32_t{b[3]} << 24);
}
inline void StoreLe(std::uint8_t* b, std::uint32_t v) noexcept {
  b[0] = static_cast<std::uint8_t>(v);
  b[1] = static_cast<std::uint8_t>(v >> 8);
  b[2] = static_cast<std::uint8_t>(v >> 16);
  b[3] = static_cast<std::uint8_t>(v >> 24);
}

// The round function: ((S0[a] + S1[b]) ^ S2[c]) + S3[d], a..d the bytes of x
// from most to least significant.
inline std::uint32_t F(const std::uint32_t* s, std::uint32_t x) noexcept {
  // Offsets 256, 512 and 768 pick S-boxes 1 to 3 inside the flat table. The additions wrap modulo
  // 2^32 because the operands are unsigned.
  return ((s[x >> 24] + s[256 + ((x >> 16) & 0xFFu)]) ^ s[512 + ((x >> 8) & 0xFFu)]) +
         s[768 + (x & 0xFFu)];
}

// Sixteen rounds without the usual half swaps: the halves trade roles from
// round to round instead, and the final swap is folded into the output. The
// rounds are written out so that the P-array offsets are constants.
inline void Encrypt(const std::uint32_t* p, const std::uint32_t* s, std::uint32_t& left,
                    std::uint32_t& right) noexcept {
  // Whitening with p[0] feeds the first round; from then on, rounds using odd P entries update b
  // and rounds using even entries update a.
  std::uint32_t a = left ^ p[0];
  std::uint32_t b = right;
  b ^= F(s, a) ^ p[1];
  a ^= F(s, b) ^ p[2];
  b ^= F(s, a) ^ p[3];
  a ^= F(s, b) ^ p[4];
  b ^= F(s, a) ^ p[5];
  a ^= F(s, b) ^ p[6];
  b ^= F(s, a) ^ p[7];
  a ^= F(s, b) ^ p[8];
  b ^= F(s, a) ^ p[9];
  a ^= F(s, b) ^ p[10];
  b ^= F(s, a) ^ p[11];
  a ^= F(s, b) ^ p[12];
  b ^= F(s, a) ^ p[13];
  a ^= F(s, b) ^ p[14];
  b ^= F(s, a) ^ p[15];
  a ^= F(s, b) ^ p[16];
  left = b ^ p[17];
  right = a;
}

inline void Decrypt(const std::uint32_t* p, const std::uint32_t* s, std::uint32_t& left,
                    std::uint32_t& right) noexcept {
  // Decrypt runs the same rounds with P read from p[17] down to p[0]. Each round only XORs one
  // half with a value computed from the other, so replaying them in reverse order undoes Encrypt.
  std::uint32_t a = left ^ p[17];
  std::uint32_t b = right;
  b ^= F(s, a) ^ p[16];
  a ^= F(s, b) ^ p[15];
  b ^= F(s, a) ^ p[14];
  a ^= F(s, b) ^ p[13];
  b ^= F(s, a) ^ p[12];
  a ^= F(s, b) ^ p[11];
  b ^= F(s, a) ^ p[10];
  a ^= F(s, b) ^ p[9];
  b ^= F(s, a) ^ p[8];
  a ^= F(s, b) ^ p[7];
  b ^= F(s, a) ^ p[6];
  a ^= F(s, b) ^ p[5];
  b ^= F(s, a) ^ p[4];
  a ^= F(s, b) ^ p[3];
  b ^= F(s, a) ^ p[2];
  a ^= F(s, b) ^ p[1];
  left = b ^ p[0];
  right = a;
}

}  // namespace

Blowfish::Blowfish() noexcept {
  // Unkeyed tables only; until SetKey succeeds, blocks are enciphered with no key mixed in.
  std::memcpy(p_.data(), kInitP, sizeof kInitP);
  std::memcpy(s_.data(), kInitS0, sizeof kInitS0);
  std::memcpy(s_.data() + 256, kInitS1, sizeof kInitS1);
  std::memcpy(s_.data() + 512, kInitS2, sizeof kInitS2);
  std::memcpy(s_.data() + 768, kInitS3, sizeof kInitS3);
}

Blowfish::Blowfish(std::span<const std::uint8_t> key) noexcept : Blowfish() { SetKey(key); }

bool Blowfish::SetKey(std::span<const std::uint8_t> key) noexcept {
  const std::size_t len = key.size();
  // The length is checked before anything is written, so a rejected key keeps the previous key in
  // place.
  if (len < kMinKeySize || len > kMaxKeySize) return false;

  std::uint32_t* p = p_.data();
  std::uint32_t* s = s_.data();
  // Reloading the initial tables makes the schedule depend only on this key and not on any key set
  // before.
  std::memcpy(p, kInitP, sizeof kInitP);
  std::memcpy(s, kInitS0, sizeof kInitS0);
  std::memcpy(s + 256, kInitS1, sizeof kInitS1);
  std::memcpy(s + 512, kInitS2, sizeof kInitS2);
  std::memcpy(s + 768, kInitS3, sizeof kInitS3);

  const std::uint8_t* k = key.data();
  std::size_t j = 0;
  // For a 3-byte key k0 k1 k2, p[0] is XORed with k0k1k2k0 and p[1] with k1k2k0k1, first byte most
  // significant; j wraps to 0 at len.
  for (int i = 0; i < 18; ++i) {
    std::uint32_t w = 0;
    for (int n = 0; n < 4; ++n) {
      w = (w << 8) | k[j];
      if (++j == len) j = 0;
    }
    p[i] ^= w;
  }

  // l and r start at zero and carry over from one encryption to the next. Each output both
  // replaces the next pair of entries and becomes the next input, so later entries depend on the
  // already replaced ones. That takes 9 encryptions for P and 512 for the S-boxes.
  std::uint32_t l = 0;
  std::uint32_t r = 0;
  for (int i = 0; i < 18; i += 2) {
    Encrypt(p, s, l, r);
    p[i] = l;
    p[i + 1] = r;
  }
  // The S-boxes are filled as one 1024-word run, using the P-array already replaced above.
  for (int i = 0; i < 4 * 256; i += 2) {
    Encrypt(p, s, l, r);
    s[i] = l;
    s[i + 1] = r;
  }
  return true;
}

void Blowfish::EncryptWords(std::uint32_t& left, std::uint32_t& right) const noexcept {
  Encrypt(p_.data(), s_.data(), left, right);
}

void Blowfish::DecryptWords(std::uint32_t& left, std::uint32_t& right) const noexcept {
  Decrypt(p_.data(), s_.data(), left, right);
}

void Blowfish::EncryptBlock(std::span<std::uint8_t, kBlockSize> block) const noexcept {
  std::uint32_t l = LoadBe(block.data());
  std::uint32_t r = LoadBe(block.data() + 4);
  Encrypt(p_.data(), s_.data(), l, r);
  StoreBe(block.data(), l);
  StoreBe(block.data() + 4, r);
}

void Blowfish::DecryptBlock(std::span<std::uint8_t, kBlockSize> block) const noexcept {
  std::uint32_t l = LoadBe(block.data());
  std::uint32_t r = LoadBe(block.data() + 4);
  Decrypt(p_.data(), s_.data(), l, r);
  StoreBe(block.data(), l);
  StoreBe(block.data() + 4, r);
}

void Blowfish::EncipherWire(std::span<std::uint8_t, kBlockSize> block) const noexcept {
  std::uint32_t l = LoadLe(block.data());
  std::uint32_t r = LoadLe(block.data() + 4);
  Encrypt(p_.data(), s_.data(), l, r);
  StoreLe(block.data(), l);
  StoreLe(block.data() + 4, r);
}

void Blowfish::DecipherWire(std::span<std::uint8_t, kBlockSize> block) const noexcept {
  std::uint32_t l = LoadLe(block.data());
  std::uint32_t r = LoadLe(block.data() + 4);
  Decrypt(p_.data(), s_.data(), l, r);
  StoreLe(block.data(), l);
  StoreLe(block.data() + 4, r);
}

void Blowfish::EncipherWireBlocks(std::span<std::uint8_t> data) const noexcept {
  // This rounds down to a multiple of 8: 20 bytes gives 16, leaving the last 4 bytes as they are.
  // Fewer than 8 bytes, including an empty span, changes nothing.
  const std::size_t whole = data.size() / kBlockSize * kBlockSize;
  for (std::size_t off = 0; off < whole; off += kBlockSize) {
    std::uint8_t* b = data.data() + off;
    std::uint32_t l = LoadLe(b);
    std::uint32_t r = LoadLe(b + 4);
    Encrypt(p_.data(), s_.data(), l, r);
    StoreLe(b, l);
    StoreLe(b + 4, r);
  }
}

void Blowfish::DecipherWireBlocks(std::span<std::uint8_t> data) const noexcept {
  // The rounding matches EncipherWireBlocks, so deciphering a span restores exactly the bytes that
  // enciphering changed.
  const std::size_t whole = data.size() / kBlockSize * kBlockSize;
  for (std::size_t off = 0; off < whole; off += kBlockSize) {
    std::uint8_t* b = data.data() + off;
    std::uint32_t l = LoadLe(b);
    std::uint32_t r = LoadLe(b + 4);
    Decrypt(p_.data(), s_.data(), l, r);
    StoreLe(b, l);
    StoreLe(b + 4, r);
  }
}

}  // namespace zv::protocol
