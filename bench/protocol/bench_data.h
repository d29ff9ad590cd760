// Inputs shared by the benchmarks: the same key and block for both ciphers.
#pragma once

#include <array>
#include <cstdint>

namespace zv::bench {

// A 32-byte key as the protocol uses (a password padded with NULs).
inline const std::array<std::uint8_t, 32> kKey32 = {'b', 'e', 'n', 'c', 'h', '-', 'p', 'a', 's', 's', 'w',
                                                    'o', 'r', 'd', '!', 0};
inline constexpr std::uint32_t kLeft = 0x01234567u;
inline constexpr std::uint32_t kRight = 0x89ABCDEFu;

}  // namespace zv::bench
