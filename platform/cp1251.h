// Conversion between Windows-1251 bytes (the code page of every text the
// client keeps: login, password, settings, messages) and UTF-8 (what the
// desktop, the settings store file and the terminal speak). Built on glibc's
// iconv; no Qt here.
#pragma once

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

// iconv from the encoding `from` to `to`; nullopt when `in` is not valid in
// `from` or the encodings are unknown.
std::optional<std::string> ConvertStrict(const char* to, const char* from, std::string_view in);

// UTF-16 (without its byte order mark) -> UTF-8, in the given byte order. A
// unit that is no valid UTF-16 (a lone surrogate, an odd last byte) becomes
// '?', so a damaged file still reads as far as it is whole.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian);

}  // namespace zv::platform
