// Blowfish block cipher (64-bit blocks, 16 rounds, keys of 1..56 bytes) with
// the standard initial tables and key schedule.
//
// Two byte orders are offered for a block of 8 bytes:
//  - textbook order: each 4-byte half is a big-endian word (published test
//    vectors use this order);
//  - wire order: each 4-byte half is a little-endian word. This is how every
//    block travels between the client and the access server.
// Blocks are processed one by one (ECB); there is no chaining or padding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zv::protocol {

class Blowfish {
 public:
  static constexpr std::size_t kBlockSize = 8;
  static constexpr std::size_t kMinKeySize = 1;
  static constexpr std::size_t kMaxKeySize = 56;

  // The initial tables with no key mixed in; call SetKey before use.
  Blowfish() noexcept;
  // Sets up `key` (1..56 bytes); see SetKey.
  explicit Blowfish(std::span<const std::uint8_t> key) noexcept;

  // Runs the key schedule for `key`. Key bytes are taken four at a time into
  // a word, first byte most significant, wrapping round the key. Returns
  // false and leaves the context unchanged when the length is not 1..56.
  bool SetKey(std::span<const std::uint8_t> key) noexcept;

  // One block as two 32-bit words (left, right), in place.
  void EncryptWords(std::uint32_t& left, std::uint32_t& right) const noexcept;
  void DecryptWords(std::uint32_t& left, std::uint32_t& right) const noexcept;

  // One 8-byte block in textbook byte order, in place.
  void EncryptBlock(std::span<std::uint8_t, kBlockSize> block) const noexcept;
  void DecryptBlock(std::span<std::uint8_t, kBlockSize> block) const noexcept;

  // One 8-byte block in wire byte order (little-endian halves), in place.
  void EncipherWire(std::span<std::uint8_t, kBlockSize> block) const noexcept;
  void DecipherWire(std::span<std::uint8_t, kBlockSize> block) const noexcept;

  // Every whole 8-byte block of `data` in wire order, in place; a trailing
  // partial block is left untouched.
  void EncipherWireBlocks(std::span<std::uint8_t> data) const noexcept;
  void DecipherWireBlocks(std::span<std::uint8_t> data) const noexcept;

 private:
  std::array<std::uint32_t, 18> p_;
  std::array<std::uint32_t, 4 * 256> s_;  // S-boxes 0..3, one after another
};

}  // namespace zv::protocol
