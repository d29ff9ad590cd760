#include "platform/ipv4.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <string>

namespace zv::platform {

std::optional<std::uint32_t> InetAddr(std::string_view text) {
  // inet_addr reads a C string: a text with a NUL byte in it is not an address.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string s(text);
#ifdef _WIN32
  // The socket library is started around the call, as every Windows
  // Sockets call asks (the start is counted, so this nests in a running one).
  WSADATA wsa{};
  const bool started = ::WSAStartup(MAKEWORD(2, 0), &wsa) == 0;
  const unsigned long a = ::inet_addr(s.c_str());
  if (started) ::WSACleanup();
#else
  const in_addr_t a = ::inet_addr(s.c_str());
#endif
  if (a == INADDR_NONE) return std::nullopt;
  return static_cast<std::uint32_t>(a);
}

}  // namespace zv::platform
