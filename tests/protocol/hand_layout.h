// Helpers for laying out datagrams by hand in the tests: little-endian field
// writes at explicit offsets and block encipherment through the textbook-order
// cipher with the byte swapping done here, so the code under test's own
// builders and wire-order functions are not used to produce expected bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "protocol/blowfish.h"

namespace zv::protocol::test {

inline void PutLe32(std::uint8_t* p, std::uint32_t v) {
  const std::uint8_t b[4] = {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>((v >> 8) & 0xFF),
                             static_cast<std::uint8_t>((v >> 16) & 0xFF),
                             static_cast<std::uint8_t>((v >> 24) & 0xFF)};
  std::memcpy(p, b, 4);
}
inline void PutLe64(std::uint8_t* p, std::uint64_t v) {
  PutLe32(p, static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
  PutLe32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
inline void PutText(std::uint8_t* p, std::string_view s) { std::memcpy(p, s.data(), s.size()); }

// Reverses the byte order of each 4-byte half of an 8-byte block.
inline void SwapHalves(std::uint8_t* b) {
  std::uint8_t t[8];
  for (int i = 0; i < 4; ++i) {
    t[i] = b[3 - i];
    t[4 + i] = b[7 - i];
  }
  std::memcpy(b, t, 8);
}

// Key bytes: `text` followed by NUL bytes up to `len`.
inline std::vector<std::uint8_t> KeyBytes(std::string_view text, std::size_t len = 32) {
  std::vector<std::uint8_t> k(len, 0);
  std::memcpy(k.data(), text.data(), text.size() < len ? text.size() : len);
  return k;
}

// Enciphers / deciphers `len` bytes at `p` block by block in wire order
// (little-endian halves) via the textbook-order primitives.
inline void HandEncipher(const std::vector<std::uint8_t>& key, std::uint8_t* p, std::size_t len) {
  Blowfish bf;
  if (!bf.SetKey(key)) std::abort();
  for (std::size_t off = 0; off + 8 <= len; off += 8) {
    SwapHalves(p + off);
    bf.EncryptBlock(std::span<std::uint8_t, 8>(p + off, 8));
    SwapHalves(p + off);
  }
}
inline void HandDecipher(const std::vector<std::uint8_t>& key, std::uint8_t* p, std::size_t len) {
  Blowfish bf;
  if (!bf.SetKey(key)) std::abort();
  for (std::size_t off = 0; off + 8 <= len; off += 8) {
    SwapHalves(p + off);
    bf.DecryptBlock(std::span<std::uint8_t, 8>(p + off, 8));
    SwapHalves(p + off);
  }
}

}  // namespace zv::protocol::test
