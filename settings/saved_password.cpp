/*
 * Turns a password into its stored text and back. Both directions take the key for byte i from
 * KeyByte, so a decode gives the same bytes only when it gets the same serial and diskBound flag
 * as the encode.
 */
#include "settings/saved_password.h"

namespace zv::settings {
namespace {

// When the password is bound to the disk, byte i uses serial byte i mod 4, least significant
// first: serial 0x11223344 gives 0x44, 0x33, 0x22, 0x11, then 0x44 again.
std::uint8_t KeyByte(std::size_t i, std::uint32_t serial, bool diskBound) {
  if (!diskBound) return kSavedPasswordKey;
  return static_cast<std::uint8_t>((serial >> (8 * (i % 4))) & 0xFF);
}

}  // namespace

std::string EncodeSavedPassword(std::string_view password, std::uint32_t volumeSerial, bool diskBound) {
  const std::size_t n = password.size();  // counted before any byte changes
  std::string out;
  out.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<std::uint8_t>(static_cast<std::uint8_t>(password[i]) ^ KeyByte(i, volumeSerial, diskBound));
    // Example: b = 0xA5 is -91 as a signed byte, so high is -6; the two characters are 0x37 '7'
    // and 0x2C ','.
    const int high = static_cast<std::int8_t>(b) >> 4;  // arithmetic shift: -8 .. 7
    out += static_cast<char>(0x32 + (b & 0x0F));
    out += static_cast<char>(static_cast<std::uint8_t>(0x32 + high));
  }
  return out;
}

std::string DecodeSavedPassword(std::string_view stored, std::uint32_t volumeSerial, bool diskBound) {
  const std::size_t m = stored.size();
  std::string out;
  out.reserve(m / 2);
  // An odd last character would pair with the text's end; that byte is dropped.
  for (std::size_t i = 0; i < m / 2; ++i) {
    const int lo = static_cast<std::uint8_t>(stored[2 * i]) - 0x32;
    const int hi = static_cast<std::uint8_t>(stored[2 * i + 1]) - 0x32;
    // The mask restores the byte from the signed high half: lo 5 and hi -6 give 5 - 96 = -91,
    // which masks to 0xA5.
    const auto b = static_cast<std::uint8_t>((lo + 16 * hi) & 0xFF);
    const auto p = static_cast<std::uint8_t>(b ^ KeyByte(i, volumeSerial, diskBound));
    // A zero byte ends the password, so any bytes after it are dropped.
    if (p == 0) break;
    out += static_cast<char>(p);
  }
  return out;
}

}  // namespace zv::settings
