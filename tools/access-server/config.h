// Configuration of the access server: the accounts it knows and how it
// behaves towards them. The file is UTF-8 text in an INI-like form:
//
//   # comment                      (also ';')
//   [server]                       settings of the whole server
//   key = value
//   [account LOGIN]                one section per account
//   key = value
//
// Values are trimmed; a value in double quotes keeps its spaces and may use
// \" and \\ inside. Texts are converted to the code pages of the wire when the
// file is read: login, password and message texts to Windows-1251, direction
// names and error texts to KOI8-U (via Windows-1251). Every key is described
// in tools/access-server/README.md.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/wire.h"

namespace zv::tools {

// What the server answers to a CONN_SYN whose login it does not know.
enum class UnknownLoginReply { PlainErr, Update, Silent };

struct Account {
  std::string login;     // Windows-1251, at most 32 bytes
  std::string password;  // Windows-1251, at most 32 bytes
  protocol::DirNames dirNames{};  // KOI8-U, ready for the wire
  std::int32_t aliveTimeout = 60;      // seconds, sent in CONN_SYN_ACK
  std::int32_t handshakeTimeout = 5;   // seconds, sent in CONN_SYN_ACK
  std::int64_t keepaliveIntervalMs = 10000;
  std::int64_t firstAliveDelayMs = 0;  // after CONN_ACK
  std::int64_t cash = 0;               // thousandths of the currency unit
  std::int64_t cashRate = 0;           // thousandths per second taken while a session lives
  std::string prepaid;                 // freeMb text, at most 16 bytes
  std::optional<std::string> refuse;   // KOI8-U ERR text sent instead of CONN_SYN_ACK
  bool refusePlain = false;            // send that ERR unenciphered
  std::optional<std::string> updateNeeded;  // KOI8-U text after "UPD_NEED "
  std::array<std::int64_t, protocol::kDirCount> rateUp{};    // bytes per second
  std::array<std::int64_t, protocol::kDirCount> rateDown{};
  std::array<std::int64_t, protocol::kDirCount> monthUp{};   // month figures at start
  std::array<std::int64_t, protocol::kDirCount> monthDown{};
};

struct ServerConfig {
  std::int32_t sequenceStart = 1000;
  UnknownLoginReply unknownLogin = UnknownLoginReply::PlainErr;
  std::string unknownLoginText;   // KOI8-U
  std::string wrongPasswordText;  // KOI8-U, enciphered under the account's true password
  std::int64_t sessionExpiryMs = 0;  // 0: twice the account's alive timeout plus its interval
  std::vector<Account> accounts;

  const Account* FindAccount(std::string_view login) const;
  Account* FindAccount(std::string_view login);
};

struct ConfigError {
  int line = 0;  // 0 when not tied to a line
  std::string message;
};

// Parses the text of a configuration file. On failure returns nullopt and
// fills `error` (the first fault found).
std::optional<ServerConfig> ParseConfig(std::string_view text, ConfigError& error);

// Reads and parses a file.
std::optional<ServerConfig> LoadConfig(const std::string& path, ConfigError& error);

// Sets one account key as the file would (used by the control channel too).
// Returns an empty string on success, else the reason.
std::string SetAccountKey(Account& account, std::string_view key, std::string_view value);

// Text helpers shared with the control channel.
std::string Utf8ToKoi(std::string_view utf8);   // UTF-8 -> Windows-1251 -> KOI8-U
std::string KoiToUtf8(std::string_view koi);    // KOI8-U -> Windows-1251 -> UTF-8

// Decimal amount such as "125.5" or "-3" to thousandths; nullopt when invalid.
std::optional<std::int64_t> ParseThousandths(std::string_view text);

}  // namespace zv::tools
