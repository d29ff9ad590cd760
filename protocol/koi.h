// Conversion of the Cyrillic letters between KOI8-U (the server's texts) and
// Windows-1251 (the user interface's code page).
//
// Exactly 74 letters are converted: the 33 Russian capitals, the 33 Russian
// small letters and the Ukrainian letters Ґ ґ Є є І і Ї ї. Every other byte
// (ASCII, box drawing, punctuation, NUL) is copied unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zv::protocol {

// Copy at most `n` bytes from `source` to `destination`, converting each.
// The copy stops after it has copied a NUL byte; when the first `n` bytes
// hold no NUL, exactly `n` bytes are copied and no NUL is added.
// The two buffers must not overlap, except that they may be the same buffer.
void KoiToWin(char* destination, const char* source, std::size_t n) noexcept;
void WinToKoi(char* destination, const char* source, std::size_t n) noexcept;

// Single-byte forms of the same mapping.
std::uint8_t KoiToWinByte(std::uint8_t c) noexcept;
std::uint8_t WinToKoiByte(std::uint8_t c) noexcept;

}  // namespace zv::protocol
