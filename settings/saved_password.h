// The stored text form of the saved password. The password bytes
// (Windows-1251) are XORed with a key, then each byte becomes two printable
// characters: first 0x32 + its low four bits, then 0x32 + its high four bits
// taken with the sign (so bytes 0x80 and above give '*' to '1').
//
// The key is the fixed byte 0x5A, or, when the password is bound to the disk,
// the four bytes of the volume serial number, least significant first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zv::settings {

inline constexpr std::uint8_t kSavedPasswordKey = 0x5A;

// The password field holds 32 bytes, so at most 32 bytes are stored and the
// stored text is at most 64 characters.
inline constexpr std::size_t kPasswordMax = 32;
inline constexpr std::size_t kStoredPasswordMax = 2 * kPasswordMax;

std::string EncodeSavedPassword(std::string_view password, std::uint32_t volumeSerial, bool diskBound);

// Pairs of characters back to bytes, XORed with the same key. A text of odd
// length loses its last character; the result ends before the first zero byte.
// No check is made: a text from another key gives other bytes.
std::string DecodeSavedPassword(std::string_view stored, std::uint32_t volumeSerial, bool diskBound);

}  // namespace zv::settings
