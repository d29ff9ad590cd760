// What zelvaro-cli prints: one line per event, either for people or as one
// JSON object per line (--json). Kept apart from main.cpp so that tests can
// check the lines without a network.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/auth_client.h"
#include "protocol/wire.h"

namespace zv::tools::cli {

// Exit status of zelvaro-cli (documented in --help).
enum ExitCode : int {
  kExitClean = 0,          // closed on request (SIGINT/SIGTERM) and the session ended
  kExitFailure = 1,        // anything else: unreadable password file, bad address, ...
  kExitUsage = 2,          // wrong options
  kExitBindFailed = 3,     // the local UDP port is taken (another client runs here)
  kExitRefused = 4,        // the server refused the connection (ERR)
  kExitWrongPassword = 5,  // the server's reply did not decipher: wrong login or password
  kExitUpdateNeeded = 6,   // the server asks for a newer client ("UPD_NEED ...")
  kExitLost = 7,           // no answer, or the session was lost, and --reconnect was not given
  kExitCloseUnfinished = 8,  // asked to close, but the session had not ended in time
};

// The client's own text for an undecipherable reply, in Windows-1251.
std::string WrongPasswordTextCp1251();

// How a ServerError text is to be understood.
enum class ErrorKind { Refused, WrongPassword, UpdateNeeded };
ErrorKind ClassifyError(std::string_view cp1251Text);
// The text of an update notice without its "UPD_NEED" prefix and the spaces after it.
std::string UpdateNoticeText(std::string_view cp1251Text);

// Thousandths of the currency unit as text with three decimals: "-12.345".
std::string FormatAmount(std::int64_t thousandths);
// The prepaid traffic text of a keep-alive (freeMb, up to its first NUL), UTF-8.
std::string PrepaidText(const protocol::StatRecord& st);

class EventPrinter {
 public:
  explicit EventPrinter(bool json) : json_(json) {}

  std::string State(protocol::SessionState s) const;
  // With --json, `runwayDays` (whole days the money lasts at the recent
  // rate) is added when a forecast exists.
  std::string Stat(const protocol::StatRecord& st, std::optional<std::int32_t> runwayDays = std::nullopt) const;
  // Names as they arrive (KOI8-U fields).
  std::string DirNames(const protocol::DirNames& koiNames);
  // Text as Windows-1251 bytes, at most 235 of them, up to the first NUL.
  std::string Message(std::string_view cp1251Text, int kind, int delay, std::int32_t time) const;
  std::string Error(std::string_view cp1251Text) const;
  std::string UpdateNeeded(std::string_view cp1251Text) const;
  std::string BindFailed(std::string_view detail) const;
  std::string Note(std::string_view text) const;  // a remark of the client itself

  // Adds "ms": milliseconds since the connect request, to a JSON line
  // (people's lines are returned unchanged).
  std::string Timed(std::string line, std::int64_t ms) const;

  // The last direction names given to DirNames, UTF-8 (empty before).
  const std::string& Name(std::size_t i) const { return names_[i]; }

 private:
  bool json_;
  std::string names_[protocol::kDirCount];  // last direction names, UTF-8
};

}  // namespace zv::tools::cli
