// Dotted IPv4 text with the classic inet_addr rules: one to four parts, each
// decimal, octal (leading 0) or hexadecimal (leading 0x).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zv::platform {

// The address in network byte order, or nullopt when the text is rejected or
// gives the all-ones value (255.255.255.255 counts as invalid, as it does for
// inet_addr, whose error value it is).
std::optional<std::uint32_t> InetAddr(std::string_view text);

inline bool IsValidIPv4(std::string_view text) { return InetAddr(text).has_value(); }

}  // namespace zv::platform
