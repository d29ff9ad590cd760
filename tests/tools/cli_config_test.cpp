// zelvaro-cli --config: every key, the command line over the file, and every
// refusal with its exit status and message, as one table. Each case writes
// its files (with their modes) into a fresh temporary directory; "{dir}" in
// texts stands for that directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/cp1251.h"
#include "platform/volume_serial.h"
#include "settings/saved_password.h"
#include "tests/platform/temp_dir.h"
#include "tools/cli/cli_config.h"

namespace zv::tools::cli {
namespace {

// A name ending in '/' is made as a directory and its content and mode are ignored; any other file
// is written and then set to mode with chmod.
struct File {
  std::string name, content;
  mode_t mode = 0600;
};

// An unset optional leaves the matching CommandLine field unset; passwordFile may contain "{dir}",
// which is replaced before use.
struct Flags {
  std::optional<std::string> server;
  std::optional<long> port;
  std::optional<std::string> login, passwordFile;
  bool reconnect = false;
};

struct Expect {
  // A non-zero exitCode makes the test check only exitCode and message; the remaining fields are
  // compared only for a resolved config.
  int exitCode = 0;       // 0: resolved
  std::string message;    // the refusal's whole text
  std::string server = "";     // serverText
  std::string address = "";    // dotted form of serverAddress
  int port = 0;
  std::string login = "";      // UTF-8; compared after conversion from Windows-1251
  std::string password = "";   // UTF-8, likewise
  bool reconnect = false;
};

struct Case {
  const char* name;
  std::vector<File> files;   // the config file is "c.ini" when listed
  Flags flags;
  Expect expect;
};

// Cases print as their names in test listings.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Gives the text a Password= key would hold: the UTF-8 input is converted to Windows-1251, then
// encoded with the current directory's volume serial, read while the case table is built, and with
// the disk flag.
std::string Saved(const char* utf8, bool disk = false) {
  return settings::EncodeSavedPassword(platform::Utf8ToCp1251(utf8), platform::CurrentDirVolumeSerial(), disk);
}

std::string Dotted(std::uint32_t networkOrder) {
  const auto* b = reinterpret_cast<const unsigned char*>(&networkOrder);
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

std::string Subst(std::string s, const std::string& dir) {
  // Replaces every "{dir}" in turn, searching again from the start after each replacement.
  for (std::size_t p; (p = s.find("{dir}")) != std::string::npos;) s.replace(p, 5, dir);
  return s;
}

const std::string kPw = "pw";  // a password file, mode 0600, holding "Секрет 1"
// The second line is there to show that only the first line of the file becomes the password.
File PwFile(mode_t mode = 0600) { return {kPw, "Секрет 1\nsecond line\n", mode}; }

std::vector<Case> Cases() {
  // ok gives PasswordFile=pw without a directory, so it is found beside c.ini in the case's
  // directory; several cases add one key to it.
  const std::string ok = "[main]\nServerIP=198.18.0.2\nlogin=alice\nPasswordFile=pw\n";
  return {
      // ---- every key ----
      {"AllKeys",
       {{"c.ini", "[main]\nServerIP=198.18.0.2\nServerPort=6000\nlogin=alice\nPasswordFile=pw\nreconnect=0\n"},
        PwFile()},
       {},
       {0, "", "198.18.0.2", "198.18.0.2", 6000, "alice", "Секрет 1", false}},
      {"DesktopDefaults",  // no ServerIP, ServerPort, reconnect: the settings file's defaults
       {{"c.ini", "[main]\nlogin=alice\nPasswordFile=pw\n"}, PwFile()},
       {},
       {0, "", "192.168.1.1", "192.168.1.1", 5555, "alice", "Секрет 1", true}},
      {"NamesIgnoreCaseHexPort",
       {{"c.ini", "[MAIN]\nserverip = 198.18.0.2\nSERVERPORT=0x1770\nLOGIN=alice\npasswordfile=pw\nReconnect=$0\n"},
        PwFile()},
       {},
       {0, "", "198.18.0.2", "198.18.0.2", 6000, "alice", "Секрет 1", false}},
      {"ClassicAddressForms",  // the program's inet_addr rules: two parts, octal
       {{"c.ini", "[main]\nServerIP=10.01\nlogin=alice\nPasswordFile=pw\n"}, PwFile()},
       {},
       {0, "", "10.01", "10.0.0.1", 5555, "alice", "Секрет 1", true}},
      {"SavedPassword",
       {{"c.ini", "[main]\nServerIP=198.18.0.2\nlogin=Иван\nPassword=" + Saved("Пароль") + "\n"}},
       {},
       {0, "", "198.18.0.2", "198.18.0.2", 5555, "Иван", "Пароль", true}},
      {"SavedPasswordBoundToDisk",
       {{"c.ini", "[main]\nServerIP=198.18.0.2\nlogin=alice\nBindPassHDD=1\nPassword=" + Saved("disk pw", true) +
                      "\n"}},
       {},
       {0, "", "198.18.0.2", "198.18.0.2", 5555, "alice", "disk pw", true}},
      {"PasswordFileWinsOverPassword",
       {{"c.ini", ok + "Password=" + Saved("stored") + "\n"}, PwFile()},
       {},
       {0, "", "198.18.0.2", "198.18.0.2", 5555, "alice", "Секрет 1", true}},
      {"EmptyPasswordKeyIsAnEmptyPassword",  // readable by others, but it holds no password
       {{"c.ini", "[main]\nServerIP=198.18.0.2\nlogin=alice\nPassword=\n", 0644}},
       {},
       {0, "", "198.18.0.2", "198.18.0.2", 5555, "alice", "", true}},
      {"PasswordFileWithACyrillicName",  // the settings reader gives Windows-1251; the file system is UTF-8
       {{"c.ini", "[main]\nServerIP=198.18.0.2\nlogin=alice\nPasswordFile=пароль\n", 0644},
        {"пароль", "Секрет 1\n", 0600}},
       {},
       {0, "", "198.18.0.2", "198.18.0.2", 5555, "alice", "Секрет 1", true}},
      {"MissingCyrillicPasswordFileNamedReadably",
       {{"c.ini", "[main]\nServerIP=198.18.0.2\nlogin=alice\nPasswordFile=нет\n", 0644}},
       {},
       {1, "zelvaro-cli: cannot read the password from {dir}/нет: No such file or directory"}},
      {"AbsolutePasswordFileAndCrLf",
       {{"c.ini", "[main]\nServerIP=198.18.0.2\nlogin=alice\nPasswordFile={dir}/sub.pw\n", 0644},
        {"sub.pw", "crlf\r\n", 0400}},
       {},
       {0, "", "198.18.0.2", "198.18.0.2", 5555, "alice", "crlf", true}},
      {"ConfigWithoutPasswordMayBeReadable",
       {{"c.ini", ok, 0644}, PwFile()},
       {},
       {0, "", "198.18.0.2", "198.18.0.2", 5555, "alice", "Секрет 1", true}},
      // ---- the command line over the file ----
      {"FlagsOverrideEveryKey",
       {{"c.ini", "[main]\nServerIP=198.18.0.2\nServerPort=6000\nlogin=alice\nPasswordFile=pw\nreconnect=0\n"},
        PwFile(), {"other", "другой\n"}},
       {"198.18.0.9", 7000, "боб", "{dir}/other", true},
       {0, "", "198.18.0.9", "198.18.0.9", 7000, "боб", "другой", true}},
      {"FlagsOverrideInvalidFileValues",  // the file's bad address and port are never used
       {{"c.ini", "[main]\nServerIP=999.1.1.1\nServerPort=0\nlogin=alice\nPasswordFile=pw\n"}, PwFile()},
       {"198.18.0.9", 7000, std::nullopt, std::nullopt, false},
       {0, "", "198.18.0.9", "198.18.0.9", 7000, "alice", "Секрет 1", true}},
      {"NoConfigAsToday",
       {PwFile()},
       {"198.18.0.9", std::nullopt, "alice", "{dir}/pw", false},
       {0, "", "198.18.0.9", "198.18.0.9", 5555, "alice", "Секрет 1", false}},
      // ---- refusals ----
      {"ConfigWithPasswordReadableByOthers",
       {{"c.ini", ok + "Password=" + Saved("x") + "\n", 0604}},
       {},
       {2, "zelvaro-cli: {dir}/c.ini holds a password (Password=) and can be read by group or others (mode 0604); "
           "make it private (chmod 600 {dir}/c.ini) or keep the password in a file named by PasswordFile="}},
      {"ConfigWithPasswordReadableByGroup",
       {{"c.ini", ok + "Password=" + Saved("x") + "\n", 0640}},
       {},
       {2, "zelvaro-cli: {dir}/c.ini holds a password (Password=) and can be read by group or others (mode 0640); "
           "make it private (chmod 600 {dir}/c.ini) or keep the password in a file named by PasswordFile="}},
      {"PasswordFileReadableByOthers",
       {{"c.ini", ok}, PwFile(0644)},
       {},
       {2, "zelvaro-cli: the password file {dir}/pw can be read by group or others (mode 0644); "
           "make it private: chmod 600 {dir}/pw"}},
      {"PasswordFileFlagReadableByGroup",
       {PwFile(0640)},
       {"198.18.0.9", std::nullopt, "alice", "{dir}/pw", false},
       {2, "zelvaro-cli: the password file {dir}/pw can be read by group or others (mode 0640); "
           "make it private: chmod 600 {dir}/pw"}},
      {"MissingLogin",
       {{"c.ini", "[main]\nServerIP=198.18.0.2\nPasswordFile=pw\n"}, PwFile()},
       {},
       {2, "zelvaro-cli: no login: give --login, or login= in the [main] section of {dir}/c.ini"}},
      {"EmptyLogin",
       {{"c.ini", "[main]\nServerIP=198.18.0.2\nlogin=\nPasswordFile=pw\n"}, PwFile()},
       {},
       {2, "zelvaro-cli: no login: give --login, or login= in the [main] section of {dir}/c.ini"}},
      {"LoginInAnotherSection",
       {{"c.ini", "[other]\nlogin=alice\n[main]\nServerIP=198.18.0.2\nPasswordFile=pw\n"}, PwFile()},
       {},
       {2, "zelvaro-cli: no login: give --login, or login= in the [main] section of {dir}/c.ini"}},
      {"InvalidAddress",
       {{"c.ini", "[main]\nServerIP=198.18.0.256\nlogin=alice\nPasswordFile=pw\n"}, PwFile()},
       {},
       {2, "zelvaro-cli: ServerIP=198.18.0.256 in {dir}/c.ini is not an IPv4 address"}},
      {"BroadcastAddress",  // the all-ones value is inet_addr's error value
       {{"c.ini", "[main]\nServerIP=255.255.255.255\nlogin=alice\nPasswordFile=pw\n"}, PwFile()},
       {},
       {2, "zelvaro-cli: ServerIP=255.255.255.255 in {dir}/c.ini is not an IPv4 address"}},
      {"EmptyAddress",
       {{"c.ini", "[main]\nServerIP=\nlogin=alice\nPasswordFile=pw\n"}, PwFile()},
       {},
       {2, "zelvaro-cli: ServerIP= in {dir}/c.ini is not an IPv4 address"}},
      {"PortZero",
       {{"c.ini", ok + "ServerPort=0\n"}, PwFile()},
       {},
       {2, "zelvaro-cli: ServerPort=0 in {dir}/c.ini is not a port number (1 to 65535)"}},
      {"PortTooLarge",
       {{"c.ini", ok + "ServerPort=65536\n"}, PwFile()},
       {},
       {2, "zelvaro-cli: ServerPort=65536 in {dir}/c.ini is not a port number (1 to 65535)"}},
      {"PortNotANumber",
       {{"c.ini", ok + "ServerPort=55x\n"}, PwFile()},
       {},
       {2, "zelvaro-cli: ServerPort=55x in {dir}/c.ini is not a port number (1 to 65535)"}},
      {"InvalidAddressFlag",
       {{"c.ini", ok}, PwFile()},
       {"10.1", std::nullopt, std::nullopt, std::nullopt, false},
       {2, "zelvaro-cli: --server: '10.1' is not an IPv4 address"}},
      {"NoPasswordAnywhere",
       {{"c.ini", "[main]\nServerIP=198.18.0.2\nlogin=alice\n"}},
       {},
       {2, "zelvaro-cli: no password: give --password-file, or PasswordFile= or Password= in the [main] section "
           "of {dir}/c.ini"}},
      {"MissingConfig",
       {},
       {},
       {2, "zelvaro-cli: cannot read the config file {dir}/c.ini: No such file or directory"}},
      {"ConfigIsADirectory",
       {{"c.ini/", ""}},
       {},
       {2, "zelvaro-cli: cannot read the config file {dir}/c.ini: not a regular file"}},
      {"MissingPasswordFile",
       {{"c.ini", ok}},
       {},
       {1, "zelvaro-cli: cannot read the password from {dir}/pw: No such file or directory"}},
  };
}

class ConfigTable : public ::testing::TestWithParam<Case> {};

// Builds the case's files in a fresh directory, fills a CommandLine from its flags, resolves it,
// and then checks either the refusal or every field of the resolved config.
TEST_P(ConfigTable, Resolves) {
  const Case& c = GetParam();
  zv::testing::TempDir dir;
  bool haveConfig = false;
  for (const File& f : c.files) {
    if (f.name.back() == '/') {
      // A directory is created with mode 0755 and is not passed to chmod.
      ASSERT_EQ(::mkdir((dir / f.name).c_str(), 0755), 0);
    } else {
      zv::testing::WriteFile(dir / f.name, Subst(f.content, dir.path()));
      ASSERT_EQ(::chmod((dir / f.name).c_str(), f.mode), 0);
    }
    // A "c.ini/" directory also counts, so ConfigIsADirectory still passes the path as the config
    // file.
    haveConfig |= f.name.rfind("c.ini", 0) == 0;
  }
  CommandLine cl;
  cl.server = c.flags.server;
  cl.port = c.flags.port;
  cl.login = c.flags.login;
  if (c.flags.passwordFile) cl.passwordFile = Subst(*c.flags.passwordFile, dir.path());
  cl.reconnect = c.flags.reconnect;
  // A case also counts as having a config when its expected message names c.ini: MissingConfig
  // lists no files but must still pass the path and hit the read failure, while NoConfigAsToday
  // lists only pw and so resolves without any config file.
  const bool configCase = haveConfig || c.expect.message.find("c.ini") != std::string::npos;
  if (configCase) cl.configFile = dir / "c.ini";

  const auto got = ResolveConfig(cl);
  if (c.expect.exitCode != 0) {
    // ResolveConfig returns a variant holding either a SessionConfig or a ConfigRefusal; a refusal
    // case fails if it resolves.
    const auto* refusal = std::get_if<ConfigRefusal>(&got);
    ASSERT_NE(refusal, nullptr) << "resolved, expected: " << c.expect.message;
    EXPECT_EQ(refusal->exitCode, c.expect.exitCode);
    EXPECT_EQ(refusal->message, Subst(c.expect.message, dir.path()));
    return;
  }
  const auto* cfg = std::get_if<SessionConfig>(&got);
  // If resolution was refused instead, the failure shows the refusal's message.
  ASSERT_NE(cfg, nullptr) << std::get<ConfigRefusal>(got).message;
  EXPECT_EQ(cfg->serverText, c.expect.server);
  EXPECT_EQ(Dotted(cfg->serverAddress), c.expect.address);
  EXPECT_EQ(cfg->port, c.expect.port);
  // The config holds login and password as Windows-1251, so they are converted back to UTF-8
  // before being compared with the table.
  EXPECT_EQ(platform::Cp1251ToUtf8(cfg->login), c.expect.login);
  EXPECT_EQ(platform::Cp1251ToUtf8(cfg->password), c.expect.password);
  EXPECT_EQ(cfg->reconnect, c.expect.reconnect);
}

// Each instance is named after its case, so every name must be unique and usable as a test name.
INSTANTIATE_TEST_SUITE_P(Cases, ConfigTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// A config named without a directory: its PasswordFile is found beside it,
// in the current directory.
TEST(CliConfig, BareConfigNameFindsThePasswordFileBesideIt) {
  zv::testing::TempDir dir;
  zv::testing::WriteFile(dir / "c.ini", "[main]\nServerIP=198.18.0.2\nlogin=alice\nPasswordFile=pw\n");
  zv::testing::WriteFile(dir / "pw", "secret\n");
  ASSERT_EQ(::chmod((dir / "pw").c_str(), 0600), 0);
  // The config is given without a directory, so the test moves into dir to make the bare name
  // resolve there.
  const std::string old = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.path());
  CommandLine cl;
  cl.configFile = "c.ini";
  const auto got = ResolveConfig(cl);
  // The old directory is restored before any assertion, because a failing ASSERT returns at once
  // and would leave later tests in dir.
  std::filesystem::current_path(old);
  const auto* cfg = std::get_if<SessionConfig>(&got);
  ASSERT_NE(cfg, nullptr) << std::get<ConfigRefusal>(got).message;
  EXPECT_EQ(cfg->password, "secret");
}

TEST(CliConfig, FirstLineOfAFile) {
  // The text is cut at the first '\n', with a '\r' just before it also removed; empty input and a
  // leading newline both give "".
  EXPECT_EQ(FirstLine("pw"), "pw");
  EXPECT_EQ(FirstLine("pw\nmore"), "pw");
  EXPECT_EQ(FirstLine("pw\r\nmore"), "pw");
  EXPECT_EQ(FirstLine("\nmore"), "");
  EXPECT_EQ(FirstLine(""), "");
}

TEST(CliConfig, ReadSmallFileRefusesDevicesAndLargeFiles) {
  std::string error;
  // /dev/zero is a device, so it is refused by its file type before any reading.
  EXPECT_FALSE(ReadSmallFile("/dev/zero", error));
  EXPECT_EQ(error, "not a regular file");
  zv::testing::TempDir dir;
  // One byte over 1 << 20 (1048577 bytes) is refused as too large.
  zv::testing::WriteFile(dir / "big", std::string((1 << 20) + 1, 'x'));
  error.clear();
  EXPECT_FALSE(ReadSmallFile(dir / "big", error));
  EXPECT_EQ(error, "too large");
  zv::testing::WriteFile(dir / "ok", "abc");
  ::chmod((dir / "ok").c_str(), 0640);
  error.clear();
  // A readable file comes back with its bytes and its mode; the permission bits set by chmod are
  // returned unchanged.
  const auto f = ReadSmallFile(dir / "ok", error);
  ASSERT_TRUE(f) << error;
  EXPECT_EQ(f->bytes, "abc");
  EXPECT_EQ(f->mode & 0777, 0640u);
}

}  // namespace
}  // namespace zv::tools::cli
