// Conversion between Windows-1251 bytes (the code page of every text the
// client keeps: login, password, settings, messages) and UTF-8 (what the
// desktop, the settings store file and the terminal speak). Built on glibc's
// iconv; no Qt here.
//
// Where iconv cannot open a conversion, and always in the statically linked
// router builds (ZV_BUILTIN_CODEPAGES), which cannot load iconv's modules
// safely, the built-in copy of the code page and of the UTF-16 transform take
// over, so the text comes out the same.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zv::platform {

// Windows-1251 -> UTF-8. Every byte has a meaning except 0x98, which is shown
// as U+FFFD; nothing is ever dropped.
std::string Cp1251ToUtf8(std::string_view cp1251);

// UTF-8 -> Windows-1251. Characters the code page cannot hold become '?'.
// Invalid UTF-8 sequences become '?' too.
std::string Utf8ToCp1251(std::string_view utf8);

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool IsValidUtf8(std::string_view bytes);

// UTF-8 -> UTF-16 (no byte order mark) in the given byte order; nullopt when
// the input is not valid UTF-8.
std::optional<std::string> Utf8ToUtf16(std::string_view utf8, bool bigEndian);

// UTF-16 (without its byte order mark) -> UTF-8, in the given byte order. A
// unit that is no valid UTF-16 (a lone surrogate, an odd last byte) becomes
// '?', so a damaged file still reads as far as it is whole.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian);

// Bytes 0x80..0xFF of Windows-1251 as code points (U+FFFD for the unassigned
// 0x98): the built-in copy used when iconv cannot open the code page.
const std::array<char32_t, 128>& BuiltinCp1251UpperHalf();

// UTF-8 <-> UTF-16LE, through iconv and, when iconv cannot open UTF-16
// (static builds), by the built-in transform. nullopt when the input is not
// valid UTF-8 / UTF-16LE (unpaired surrogates, an odd byte count).
std::optional<std::string> Utf8ToUtf16le(std::string_view utf8);
std::optional<std::string> Utf16leToUtf8(std::string_view utf16le);
// The built-in transform alone (for tests, which compare it with iconv).
std::optional<std::string> BuiltinUtf8ToUtf16le(std::string_view utf8);
std::optional<std::string> BuiltinUtf16leToUtf8(std::string_view utf16le);

}  // namespace zv::platform
