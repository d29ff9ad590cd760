/*
 * Converts whole strings between Windows-1251 and KOI8-U one byte at a time through the protocol
 * library's byte conversion, leaving the length unchanged.
 */
#include "tools/access-server/koi.h"

#include "protocol/koi.h"

namespace zv::tools {

std::string WinToKoiString(std::string_view cp1251) {
  std::string out(cp1251);
  for (char& c : out) c = static_cast<char>(protocol::WinToKoiByte(static_cast<std::uint8_t>(c)));
  return out;
}

std::string KoiToWinString(std::string_view koi) {
  std::string out(koi);
  for (char& c : out) c = static_cast<char>(protocol::KoiToWinByte(static_cast<std::uint8_t>(c)));
  return out;
}

}  // namespace zv::tools
