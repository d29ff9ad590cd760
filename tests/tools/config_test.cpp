/*
 * Tests the access server's config reader. ParseConfig turns text into a ServerConfig, or returns
 * nothing and fills ConfigError with a line and a message; LoadConfig reads a file first. The
 * tests cover every account key and how its value is converted: seconds to milliseconds, money to
 * thousandths, logins and passwords to Windows-1251, and direction names and texts to KOI8-U. They
 * also cover the defaults, the byte limits of wire fields, a table of rejected inputs, the amount
 * parser on its own, the demo config and files that must be refused before reading.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/cp1251.h"
#include "tools/access-server/config.h"
#include "tools/access-server/koi.h"
#include "tests/platform/hostile_files.h"
#include "tests/platform/temp_dir.h"

namespace zv::tools {
namespace {

// On a parse failure the test is marked failed with the reported line and message. A default
// ServerConfig comes back, so the caller's assertions fail instead of reading an empty optional.
ServerConfig MustParse(const std::string& text) {
  ConfigError err;
  auto cfg = ParseConfig(text, err);
  EXPECT_TRUE(cfg.has_value()) << "line " << err.line << ": " << err.message;
  return cfg ? *cfg : ServerConfig{};
}

// The wire field has a fixed size and is NUL-padded only when the name is shorter; a full field
// has no NUL, find returns npos and substr keeps all of it.
std::string Field(const protocol::DirNameField& f) {
  std::string s(f.data(), f.size());
  return s.substr(0, s.find('\0'));
}

TEST(AccessServerConfig, ReadsEveryAccountKey) {
  auto cfg = MustParse(
      "# comment\n"
      "[server]\n"
      "sequence-start = 41\n"
      "unknown-login = update\n"
      "session-expiry = 7.5\n"
      "\n"
      "[account Вася]\n"
      "password = \"  пароль \\\" \"\n"
      "directions = Город, Мир\n"
      "alive-timeout = -1\n"
      "handshake-timeout = 10\n"
      "keepalive-interval = 0.25\n"
      "first-alive-delay = 1\n"
      "cash = -12.5\n"
      "cash-rate = 0.001\n"
      "prepaid = C12.50\n"
      "refuse = Отказ\n"
      "refuse-plain = yes\n"
      "update-needed = Обновите\n"
      "rate-up = 1, 2\n"
      "rate-down = 3\n"
      "month-up = 4,5,6\n"
      "month-down = 7\n");
  EXPECT_EQ(cfg.sequenceStart, 41);
  EXPECT_EQ(cfg.unknownLogin, UnknownLoginReply::Update);
  // 7.5 seconds is 7500 ms.
  EXPECT_EQ(cfg.sessionExpiryMs, 7500);
  ASSERT_EQ(cfg.accounts.size(), 1u);
  const Account& a = cfg.accounts[0];
  EXPECT_EQ(a.login, platform::Utf8ToCp1251("Вася"));
  // Quotes keep the leading and trailing spaces, and \" inside them yields a quote character.
  EXPECT_EQ(a.password, platform::Utf8ToCp1251("  пароль \" "));
  // Names travel in KOI8-U: "Город" is E7 CF D2 CF C4 there.
  EXPECT_EQ(Field(a.dirNames[0]), "\xE7\xCF\xD2\xCF\xC4");
  EXPECT_EQ(KoiToUtf8(Field(a.dirNames[1])), "Мир");
  // Slots past the listed directions stay empty.
  EXPECT_EQ(Field(a.dirNames[2]), "");
  EXPECT_EQ(a.aliveTimeout, -1);
  EXPECT_EQ(a.handshakeTimeout, 10);
  // Seconds with fractions become milliseconds: 0.25 gives 250, and first-alive-delay 1 gives
  // 1000.
  EXPECT_EQ(a.keepaliveIntervalMs, 250);
  EXPECT_EQ(a.firstAliveDelayMs, 1000);
  // Amounts are kept in thousandths: -12.5 is -12500, and the rate 0.001 is 1.
  EXPECT_EQ(a.cash, -12500);
  EXPECT_EQ(a.cashRate, 1);
  // Prepaid is kept as the written text, not as a number.
  EXPECT_EQ(a.prepaid, "C12.50");
  ASSERT_TRUE(a.refuse.has_value());
  EXPECT_EQ(KoiToUtf8(*a.refuse), "Отказ");
  EXPECT_TRUE(a.refusePlain);
  ASSERT_TRUE(a.updateNeeded.has_value());
  EXPECT_EQ(KoiToUtf8(*a.updateNeeded), "Обновите");
  EXPECT_EQ(a.rateUp[0], 1);
  EXPECT_EQ(a.rateUp[1], 2);
  // A list shorter than ten leaves the remaining slots at zero.
  EXPECT_EQ(a.rateUp[2], 0);
  EXPECT_EQ(a.rateDown[0], 3);
  EXPECT_EQ(a.monthUp[2], 6);
  EXPECT_EQ(a.monthDown[0], 7);
}

TEST(AccessServerConfig, DefaultsAndEmptyPassword) {
  // An empty quoted password is accepted, unlike a missing password key, which the error table
  // rejects.
  auto cfg = MustParse("[account x]\npassword = \"\"\n");
  ASSERT_EQ(cfg.accounts.size(), 1u);
  const Account& a = cfg.accounts[0];
  EXPECT_EQ(a.password, "");
  EXPECT_EQ(a.aliveTimeout, 60);
  EXPECT_EQ(a.handshakeTimeout, 5);
  EXPECT_FALSE(a.refuse.has_value());
  EXPECT_FALSE(a.updateNeeded.has_value());
  // When no [server] key sets it, the wrong-password text has this default.
  EXPECT_EQ(KoiToUtf8(cfg.wrongPasswordText), "Неверный пароль");
}

TEST(AccessServerConfig, LongestFieldsFitExactly) {
  // 32-byte login and password, a 16-byte direction name (no NUL on the wire).
  std::string login(32, 'l'), pw(32, 'p'), dir = "абвгдеёжзийклмно";  // 16 letters
  auto cfg = MustParse("[account " + login + "]\npassword = " + pw + "\ndirections = " + dir + "\n");
  ASSERT_EQ(cfg.accounts.size(), 1u);
  EXPECT_EQ(cfg.accounts[0].login, login);
  EXPECT_EQ(cfg.accounts[0].password, pw);
  // The 16 Cyrillic letters take 32 bytes in UTF-8 but 16 after conversion to a single-byte
  // encoding. The limit counts converted bytes, so this name fills the field exactly, with no NUL.
  EXPECT_EQ(std::string(cfg.accounts[0].dirNames[0].data(), 16), WinToKoiString(platform::Utf8ToCp1251(dir)));
}

// name becomes the test's name; line is the expected error line, where 0 marks errors not tied to
// one line (a missing password, no accounts, text that is not UTF-8); fragment must appear in the
// message.
struct BadCase {
  const char* name;
  std::string text;
  int line;
  const char* fragment;
};

// Listings show the expected error, not the case's bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << "error at line " << c.line << ": " << c.fragment; }

class AccessServerConfigErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(AccessServerConfigErrors, ReportsLineAndReason) {
  const BadCase& c = GetParam();
  ConfigError err;
  EXPECT_FALSE(ParseConfig(c.text, err).has_value());
  EXPECT_EQ(err.line, c.line);
  EXPECT_NE(err.message.find(c.fragment), std::string::npos) << err.message;
}

// The length cases go one past each limit: 33-byte logins and passwords, 17-byte direction names,
// and eleven entries against ten. The 226-byte limit on update-needed leaves room for the 9-byte
// "UPD_NEED " prefix, which the server tests show in front of that text within the 235-byte ERR
// text field.
INSTANTIATE_TEST_SUITE_P(
    Table, AccessServerConfigErrors,
    ::testing::Values(
        BadCase{"KeyBeforeSection", "password = x\n", 1, "before any section"},
        BadCase{"UnknownSection", "[acount x]\n", 1, "unknown section"},
        BadCase{"UnknownKey", "[account x]\npassword=x\npasword = y\n", 3, "unknown account key"},
        BadCase{"UnknownServerKey", "[server]\nport = 1\n", 2, "unknown key"},
        BadCase{"NoEquals", "[account x]\npassword\n", 2, "key = value"},
        BadCase{"UnclosedHeader", "[account x\n", 1, "must end"},
        BadCase{"UnclosedQuote", "[account x]\npassword = \"abc\n", 2, "closing quote"},
        BadCase{"DuplicateAccount", "[account x]\npassword=a\n[account x]\n", 3, "twice"},
        BadCase{"MissingPassword", "[account x]\ncash = 1\n", 0, "no password"},
        BadCase{"NoAccounts", "[server]\n", 0, "no [account"},
        BadCase{"LoginTooLong", "[account " + std::string(33, 'a') + "]\n", 1, "longer than 32"},
        BadCase{"PasswordTooLong", "[account x]\npassword = " + std::string(33, 'a') + "\n", 2, "longer than 32"},
        BadCase{"DirNameTooLong", "[account x]\npassword=a\ndirections = " + std::string(17, 'd') + "\n", 3,
                "longer than 16"},
        BadCase{"ElevenDirections", "[account x]\npassword=a\ndirections = a,b,c,d,e,f,g,h,i,j,k\n", 3, "at most 10"},
        BadCase{"ElevenRates", "[account x]\npassword=a\nrate-up = 1,1,1,1,1,1,1,1,1,1,1\n", 3, "at most 10"},
        BadCase{"NegativeRate", "[account x]\npassword=a\nrate-down = -5\n", 3, "whole number"},
        BadCase{"CashFourDecimals", "[account x]\npassword=a\ncash = 1.0001\n", 3, "three decimals"},
        BadCase{"TimeoutNotNumber", "[account x]\npassword=a\nalive-timeout = 1s\n", 3, "32-bit"},
        BadCase{"IntervalTooSmall", "[account x]\npassword=a\nkeepalive-interval = 0\n", 3, "at least"},
        // Beyond a year the clock plus the interval could leave 64 bits.
        BadCase{"IntervalTooLarge", "[account x]\npassword=a\nkeepalive-interval = 9223372036854774\n", 3,
                "at most a year"},
        BadCase{"FirstAliveTooLate", "[account x]\npassword=a\nfirst-alive-delay = 31708800.001\n", 3,
                "at most a year"},
        BadCase{"ExpiryTooLong", "[server]\nsession-expiry = 9000000000000000\n", 2, "at most a year"},
        BadCase{"PrepaidTooLong", "[account x]\npassword=a\nprepaid = 12345678901234567\n", 3, "16 bytes"},
        BadCase{"RefuseTooLong", "[account x]\npassword=a\nrefuse = " + std::string(236, 'r') + "\n", 3,
                "longer than 235"},
        BadCase{"UpdateTextTooLong", "[account x]\npassword=a\nupdate-needed = " + std::string(227, 'u') + "\n", 3,
                "longer than 226"},
        BadCase{"BadBool", "[account x]\npassword=a\nrefuse-plain = maybe\n", 3, "yes or no"},
        BadCase{"BadUnknownLogin", "[server]\nunknown-login = shout\n", 2, "plain-err"},
        BadCase{"NotUtf8", "[account x]\npassword = \xFF\n", 0, "UTF-8"}),
    [](const auto& p) { return std::string(p.param.name); });

// A value of nullopt means ParseThousandths rejects the text.
struct AmountCase {
  const char* text;
  std::optional<std::int64_t> value;
};

TEST(AccessServerConfig, ParsesAmountsToThousandths) {
  // "125.5" is 125 * 1000 + 500 and "+3" is 3000; surrounding spaces are ignored; ".5" parses but
  // "1." does not; at most three decimals are allowed. The largest int64 written as whole units
  // overflows once multiplied by 1000. The largest int64 written in thousandths is rejected too,
  // while 9223372036854774.999 still parses.
  const AmountCase cases[] = {
      {"0", 0},          {"125.5", 125500}, {"-0.001", -1}, {"+3", 3000},   {" 7.25 ", 7250},
      {".5", 500},       {"1.", std::nullopt}, {"", std::nullopt}, {"1e3", std::nullopt},
      {"1.2345", std::nullopt}, {"--1", std::nullopt}, {"9223372036854775807", std::nullopt},
      {"9223372036854775.807", std::nullopt}, {"9223372036854774.999", 9223372036854774999LL},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseThousandths(c.text), c.value) << "'" << c.text << "'";
}

TEST(AccessServerConfig, DemoConfigLoads) {
  ConfigError err;
  // ZV_DEMO_CONF names the demo config, which must load and define these accounts.
  auto cfg = LoadConfig(ZV_DEMO_CONF, err);
  ASSERT_TRUE(cfg.has_value()) << err.line << ": " << err.message;
  EXPECT_NE(cfg->FindAccount("demo"), nullptr);
  EXPECT_NE(cfg->FindAccount("blocked"), nullptr);
  EXPECT_NE(cfg->FindAccount("oldclient"), nullptr);
}

// A config path that names a FIFO, a device or a link to one, or a file over
// 1 MiB: a clear error, no hang.
TEST(AccessServerConfig, HostileConfigFileIsRefused) {
  zv::testing::TempDir tmp;
  // A valid config padded past 1 MiB by one comment line, so the oversize case fails on size alone
  // and never on syntax.
  const std::string big = "[account x]\npassword = x\n#" + std::string(1024 * 1024, 'x') + "\n";
  for (zv::testing::Hostile h : zv::testing::kAllHostile) {
    const std::string path = tmp / zv::testing::HostileFileName(h);
    // Kinds that MakeHostile could not create in this environment are skipped.
    if (zv::testing::SkipIfOutOfReach(h, zv::testing::MakeHostile(h, path, big))) continue;
    // Limits each attempt to ten seconds, so a read that blocks fails the test instead of hanging
    // it.
    zv::testing::ScopedAlarm alarm(10);
    ConfigError err;
    EXPECT_FALSE(LoadConfig(path, err).has_value()) << zv::testing::HostileName(h);
    const bool oversize = h == zv::testing::Hostile::Oversize;
    // Each refusal is reported as "cannot open", the path and a reason.
    EXPECT_EQ(err.message, "cannot open " + path + (oversize ? ": too large" : ": not a regular file"));
  }
  ConfigError err;
  EXPECT_FALSE(LoadConfig(tmp / "missing", err).has_value());
  // A missing file reports the system's error text.
  EXPECT_EQ(err.message, "cannot open " + (tmp / "missing") + ": No such file or directory");
}

}  // namespace
}  // namespace zv::tools
