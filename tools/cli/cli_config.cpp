#include "tools/cli/cli_config.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/cp1251.h"
#include "platform/ini_file.h"
#include "platform/ipv4.h"
#include "platform/safe_file.h"
#include "platform/volume_serial.h"
#include "settings/client_settings.h"
#include "tools/cli/events.h"

namespace zv::tools::cli {
namespace {


std::string ToCp1251(const std::string& s) {
  return platform::IsValidUtf8(s) ? platform::Utf8ToCp1251(s) : s;
}

std::string Octal(mode_t mode) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(mode & 07777));
  return buf;
}

#ifdef _WIN32
// Windows files have no group or others bits: who may read them is the ACL's
// business, which is not looked at here.
bool OthersMayRead(mode_t) { return false; }
#else
bool OthersMayRead(mode_t mode) { return (mode & (S_IRGRP | S_IROTH)) != 0; }
#endif

// Dotted-quad IPv4 text (inet_pton's strict form) to an address in network order.
std::optional<std::uint32_t> StrictIPv4(const std::string& text) {
  in_addr addr{};
#ifdef _WIN32
  WSADATA wsa{};
  const bool started = ::WSAStartup(MAKEWORD(2, 0), &wsa) == 0;
  const int rc = inet_pton(AF_INET, text.c_str(), &addr);
  if (started) ::WSACleanup();
#else
  const int rc = inet_pton(AF_INET, text.c_str(), &addr);
#endif
  if (rc != 1) return std::nullopt;
  return static_cast<std::uint32_t>(addr.s_addr);
}

ConfigRefusal Usage(std::string message) { return {kExitUsage, "zelvaro-cli: " + std::move(message)}; }

// The window half of the settings load: only the login and the password
// matter to a client without a window.
class Credentials final : public settings::SettingsWindow {
 public:
  void SetWindowWidth(int) override {}
  void SetWindowHeight(int) override {}
  int WindowWidth() const override { return 0; }
  int WindowHeight() const override { return 0; }
  void SetLoginText(const std::string& cp1251) override { login = cp1251; }
  std::string LoginText() const override { return login; }
  void SetPasswordText(const std::string&) override {}
  void SetRememberedPassword(const std::string& cp1251) override { password = cp1251; }
  std::string RememberedPassword() const override { return password; }
  void SetStatColumnWidths(int) override {}

  std::string login, password;
};

// The password from a file (its first line), refused when others may read it.
std::variant<std::string, ConfigRefusal> PasswordFromFile(const std::string& path) {
  if (path == "-") {
    // Byte by byte up to the line end: what follows stays unread. (No
    // iostreams: they would double the size of a static build.)
    std::string line;
    char c;
    while (true) {
      const ssize_t n = ::read(STDIN_FILENO, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return ConfigRefusal{kExitFailure, "zelvaro-cli: cannot read the password from standard input"};
      if (n == 0 || c == '\n') break;
      line += c;
    }
    return ToCp1251(FirstLine(line));
  }
  std::string error;
  auto file = ReadSmallFile(path, error, kPasswordFileCap);
  if (!file) return ConfigRefusal{kExitFailure, "zelvaro-cli: cannot read the password from " + path + ": " + error};
  if (OthersMayRead(file->mode)) {
    return Usage("the password file " + path + " can be read by group or others (mode " + Octal(file->mode) +
                 "); make it private: chmod 600 " + path);
  }
  return ToCp1251(FirstLine(file->bytes));
}

// The directory part of `path` with its slash; empty for a bare file name.
std::string DirOf(const std::string& path) {
#ifdef _WIN32
  const auto slash = path.find_last_of("/\\");
#else
  const auto slash = path.find_last_of('/');
#endif
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// "/..." (and on Windows also "\\..." and "C:...").
bool IsAbsolutePath(const std::string& path) {
#ifdef _WIN32
  if (path.size() >= 2 && path[1] == ':') return true;
  if (!path.empty() && path[0] == '\\') return true;
#endif
  return !path.empty() && path[0] == '/';
}

}  // namespace

std::optional<FileContent> ReadSmallFile(const std::string& path, std::string& error, std::size_t cap) {
  const platform::FileBytes file = platform::ReadRegularFile(path, cap, platform::OverCap::Refuse);
  if (!file.ok()) {
    error = file.Why();
    return std::nullopt;
  }
  return FileContent{file.bytes, static_cast<mode_t>(file.mode)};
}

std::string FirstLine(const std::string& bytes) {
  std::string line = bytes.substr(0, bytes.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::variant<SessionConfig, ConfigRefusal> ResolveConfig(const CommandLine& cl) {
  SessionConfig out;
  std::optional<settings::ClientSettings> fileSettings;
  Credentials fromFile;
  std::optional<std::string> filePasswordFile;  // PasswordFile= (resolved path)
  bool fileHasPassword = false;                 // Password= present
  const std::string& cfg = cl.configFile;

  if (!cfg.empty()) {
    std::string error;
    auto file = ReadSmallFile(cfg, error);
    if (!file) return Usage("cannot read the config file " + cfg + ": " + error);
    const platform::IniFile ini = platform::IniFile::FromText(file->bytes);
    const auto storedPassword = ini.Find("main", "Password");
    fileHasPassword = storedPassword.has_value();
    if (storedPassword && !storedPassword->empty() && OthersMayRead(file->mode)) {
      return Usage(cfg + " holds a password (Password=) and can be read by group or others (mode " +
                   Octal(file->mode) + "); make it private (chmod 600 " + cfg +
                   ") or keep the password in a file named by PasswordFile=");
    }
    if (!cl.server) {
      const auto ip = ini.Find("main", "ServerIP");
      if (ip && !platform::IsValidIPv4(ip->substr(0, settings::kServerIPMax))) {
        return Usage("ServerIP=" + platform::Cp1251ToUtf8(*ip) + " in " + cfg + " is not an IPv4 address");
      }
    }
    if (!cl.port) {
      const auto port = ini.Find("main", "ServerPort");
      const auto value = port ? platform::ParseIniInt(*port) : std::nullopt;
      if (port && (!value || *value < 1 || *value > 65535)) {
        return Usage("ServerPort=" + platform::Cp1251ToUtf8(*port) + " in " + cfg +
                     " is not a port number (1 to 65535)");
      }
    }
    if (auto pf = ini.Find("main", "PasswordFile"); pf && !pf->empty()) {
      // The settings reader gives Windows-1251 text, the file system takes
      // UTF-8 names. A relative path is taken from the config file's directory.
      const std::string path = platform::Cp1251ToUtf8(*pf);
      filePasswordFile = IsAbsolutePath(path) ? path : DirOf(cfg) + path;
    }
    fileSettings.emplace();
    settings::LoadSettingsFromIni(*fileSettings, fromFile, ini, platform::CurrentDirVolumeSerial());
  }

  // Address and port: the command line, else the file (with the program's
  // default address when the file has none), else the defaults.
  if (cl.server) {
    const std::optional<std::uint32_t> addr = StrictIPv4(*cl.server);
    if (!addr) return Usage("--server: '" + *cl.server + "' is not an IPv4 address");
    out.serverText = *cl.server;
    out.serverAddress = *addr;
  } else if (fileSettings) {
    out.serverText = fileSettings->ServerIP;
    out.serverAddress = *platform::InetAddr(fileSettings->ServerIP);
  } else {
    return Usage("--server (or ServerIP= in a --config file) is required");
  }
  if (cl.port) out.port = static_cast<std::uint16_t>(*cl.port);
  else if (fileSettings) out.port = static_cast<std::uint16_t>(fileSettings->ServerPort);

  if (cl.login) out.login = ToCp1251(*cl.login);
  else if (fileSettings) out.login = fromFile.login;
  if (out.login.empty()) {
    return Usage(cfg.empty() ? std::string("--login is required")
                             : "no login: give --login, or login= in the [main] section of " + cfg);
  }

  // The password: --password-file, else PasswordFile=, else the stored Password=.
  const std::optional<std::string> passwordFile = cl.passwordFile ? cl.passwordFile : filePasswordFile;
  if (passwordFile) {
    auto pw = PasswordFromFile(*passwordFile);
    if (auto* refusal = std::get_if<ConfigRefusal>(&pw)) return *refusal;
    out.password = std::get<std::string>(pw);
  } else if (fileHasPassword) {
    out.password = fromFile.password;
  } else {
    return Usage(cfg.empty() ? std::string("--password-file is required")
                             : "no password: give --password-file, or PasswordFile= or Password= in the "
                               "[main] section of " + cfg);
  }
  out.reconnect = cl.reconnect || (fileSettings && fileSettings->reconnect != 0);
  return out;
}

}  // namespace zv::tools::cli
