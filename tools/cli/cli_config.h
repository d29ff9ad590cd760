// What zelvaro-cli connects with: the command line's values over those of a
// settings file given with --config (the program's own [main] keys, read by
// the program's own settings code), plus the password from a file.
//
// Refusals (exit status 2, a message naming the file and the fix): a password
// file, or a config file holding a password, that group or others may read;
// no login; a server address or port that is not valid; a config file that
// cannot be read.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace zv::tools::cli {

// The command line's share; members left unset were not given.
struct CommandLine {
  std::optional<std::string> server;        // dotted IPv4 text
  std::optional<long> port;                 // already checked to be 1..65535
  std::optional<std::string> login;         // as typed (UTF-8 is converted)
  std::optional<std::string> passwordFile;  // "-" is standard input
  bool reconnect = false;                   // --reconnect
  std::string configFile;                   // --config; empty when not given
};

// Everything the session needs, resolved.
struct SessionConfig {
  std::string serverText;            // for messages and the status file
  std::uint32_t serverAddress = 0;   // network byte order
  std::uint16_t port = 5555;
  std::string login;                 // Windows-1251, as sent
  std::string password;              // Windows-1251, as sent
  bool reconnect = false;
};

struct ConfigRefusal {
  int exitCode;         // kExitUsage (2) or kExitFailure (1)
  std::string message;  // one or more lines, without the trailing newline
};

std::variant<SessionConfig, ConfigRefusal> ResolveConfig(const CommandLine& cl);

// A small file read whole, with the permission bits of the very file read.
struct FileContent {
  std::string bytes;
  mode_t mode = 0;
};
// A password file holds one line; anything this long is not one.
inline constexpr std::size_t kPasswordFileCap = 64 * 1024;
// Reads a regular file of at most `cap` bytes through the program's safe
// reader; nullopt with the reason in `error` otherwise (a FIFO or a device is
// refused without blocking). Every file zelvaro-cli reads itself (config,
// password) goes through here.
std::optional<FileContent> ReadSmallFile(const std::string& path, std::string& error,
                                         std::size_t cap = 1024 * 1024);

// The first line of `bytes` without its line end ("\n" or "\r\n").
std::string FirstLine(const std::string& bytes);

}  // namespace zv::tools::cli
