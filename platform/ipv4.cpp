#include "platform/ipv4.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

namespace zv::platform {

std::optional<std::uint32_t> InetAddr(std::string_view text) {
  // inet_addr reads a C string: a text with a NUL byte in it is not an address.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string s(text);
  const in_addr_t a = ::inet_addr(s.c_str());
  if (a == INADDR_NONE) return std::nullopt;
  return static_cast<std::uint32_t>(a);
}

}  // namespace zv::platform
