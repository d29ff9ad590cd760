/*
 * Turns the UTF-8 text of an access-server configuration into a ServerConfig and reports the first
 * fault with its line. ParseConfig walks the text line by line and tracks the current section. It
 * hands each key to SetServerKey or SetAccountKey, which convert the value with the small parsers
 * above them and store it. Both return an empty string on success or the reason, and ParseConfig
 * prefixes that reason with the key. Texts pass through CheckedCp1251 and, when they go on the
 * wire in KOI8-U, through WinToKoiString, while LoadConfig only reads the file and calls
 * ParseConfig.
 */
#include "tools/access-server/config.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/cp1251.h"
#include "platform/safe_file.h"
#include "tools/access-server/koi.h"

namespace zv::tools {
namespace {

// A configuration is a few accounts; anything larger is no configuration.
constexpr std::size_t kConfigFileCap = 1024 * 1024;

// Strips spaces, tabs and carriage returns from both ends, so a file with CRLF line ends parses
// like one with LF; other whitespace is kept.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A value as written after '=': trimmed, or the contents of double quotes.
bool Unquote(std::string_view raw, std::string& out, std::string& why) {
  // Returns true with out filled; on false, why names the fault and out holds only what was read
  // so far.
  raw = Trim(raw);
  out.clear();
  // An unquoted value is taken as it stands after trimming, including any '#' or ';' in it, since
  // comments are recognized only at the start of a line.
  if (raw.empty() || raw.front() != '"') {
    out.assign(raw);
    return true;
  }
  for (std::size_t i = 1; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '\\' && i + 1 < raw.size() && (raw[i + 1] == '"' || raw[i + 1] == '\\')) {
      out.push_back(raw[++i]);
    } else if (c == '"') {
      // Only whitespace may follow the closing quote.
      if (!Trim(raw.substr(i + 1)).empty()) {
        why = "text after the closing quote";
        return false;
      }
      return true;
    } else {
      out.push_back(c);
    }
  }
  why = "missing closing quote";
  return false;
}

// Splits on every comma and trims each piece; empty pieces are kept, so "1,,2" gives three items
// and "1," gives two, while a blank string gives none.
std::vector<std::string_view> SplitList(std::string_view s) {
  std::vector<std::string_view> items;
  if (Trim(s).empty()) return items;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = s.find(',', start);
    items.push_back(Trim(s.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return items;
}

// Accepts one leading '+' (from_chars takes only '-') and rejects trailing characters, an empty
// string and values outside T: " +7 " gives 7, "7x" gives nullopt.
template <typename T>
std::optional<T> ParseInt(std::string_view s) {
  s = Trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  T v{};
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

std::optional<bool> ParseBool(std::string_view s) {
  s = Trim(s);
  if (s == "yes" || s == "true" || s == "on" || s == "1") return true;
  if (s == "no" || s == "false" || s == "off" || s == "0") return false;
  return std::nullopt;
}

// Seconds with up to three decimals, to milliseconds; must not be negative
// and at most a year, so that the clock plus any such interval stays far
// inside 64 bits (an overflowing deadline would fire on every turn).
constexpr std::int64_t kMaxIntervalMs = 366LL * 24 * 3600 * 1000;
// Example: "1.5" gives 1500, while "-1" is refused here although ParseThousandths accepts it.
std::optional<std::int64_t> ParseSecondsMs(std::string_view s) {
  auto v = ParseThousandths(s);
  if (!v || *v < 0 || *v > kMaxIntervalMs) return std::nullopt;
  return v;
}

// Converts into out and checks the length in Windows-1251 rather than in UTF-8, where a Cyrillic
// letter takes two bytes instead of one; returns an empty string on success, else a message
// starting with what.
std::string CheckedCp1251(std::string_view utf8, std::size_t maxBytes, const char* what, std::string& out) {
  out = platform::Utf8ToCp1251(utf8);
  if (out.size() > maxBytes) {
    return std::string(what) + " is longer than " + std::to_string(maxBytes) + " bytes in Windows-1251";
  }
  if (out.find('\0') != std::string::npos) return std::string(what) + " contains a NUL byte";
  return {};
}

// Zeroes every slot first, so a list shorter than kDirCount leaves the remaining slots at 0; an
// empty item or a negative number is refused.
std::string ParseCounts(std::string_view value, std::array<std::int64_t, protocol::kDirCount>& out) {
  auto items = SplitList(value);
  if (items.size() > protocol::kDirCount) return "at most 10 values";
  out.fill(0);
  for (std::size_t i = 0; i < items.size(); ++i) {
    auto v = ParseInt<std::int64_t>(items[i]);
    if (!v || *v < 0) return "'" + std::string(items[i]) + "' is not a whole number of bytes";
    out[i] = *v;
  }
  return {};
}

// Returns an empty string once the key is stored, else the reason; an unknown key is an error, not
// ignored.
std::string SetServerKey(ServerConfig& cfg, std::string_view key, std::string_view value) {
  if (key == "sequence-start") {
    auto v = ParseInt<std::int32_t>(value);
    if (!v) return "not a 32-bit number";
    cfg.sequenceStart = *v;
  } else if (key == "unknown-login") {
    if (value == "plain-err") cfg.unknownLogin = UnknownLoginReply::PlainErr;
    else if (value == "update") cfg.unknownLogin = UnknownLoginReply::Update;
    else if (value == "silent") cfg.unknownLogin = UnknownLoginReply::Silent;
    else return "expected plain-err, update or silent";
  } else if (key == "unknown-login-text" || key == "wrong-password-text") {
    std::string cp;
    // The text must fit kTextFieldSize bytes in Windows-1251 and is stored in KOI8-U.
    if (auto why = CheckedCp1251(value, protocol::kTextFieldSize, "the text", cp); !why.empty()) return why;
    (key == "unknown-login-text" ? cfg.unknownLoginText : cfg.wrongPasswordText) = WinToKoiString(cp);
  } else if (key == "session-expiry") {
    auto v = ParseSecondsMs(value);
    if (!v) return "not a number of seconds (at most a year)";
    cfg.sessionExpiryMs = *v;
  } else {
    return "unknown key '" + std::string(key) + "' in [server]";
  }
  return {};
}

}  // namespace

std::string Utf8ToKoi(std::string_view utf8) { return WinToKoiString(platform::Utf8ToCp1251(utf8)); }
std::string KoiToUtf8(std::string_view koi) { return platform::Cp1251ToUtf8(KoiToWinString(koi)); }

// Parses the sign, the whole digits and up to three fraction digits by hand, so no floating-point
// rounding enters: "125.5" gives 125500, "-3" gives -3000, ".25" gives 250, while "1.", ".",
// "1.2345" and "1e3" give nullopt.
std::optional<std::int64_t> ParseThousandths(std::string_view text) {
  std::string_view s = Trim(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  std::size_t dot = s.find('.');
  std::string_view whole = s.substr(0, dot);
  std::string_view frac = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
  if (whole.empty() && frac.empty()) return std::nullopt;
  if (frac.size() > 3) return std::nullopt;
  for (char c : whole) if (c < '0' || c > '9') return std::nullopt;
  for (char c : frac) if (c < '0' || c > '9') return std::nullopt;
  if (dot != std::string_view::npos && frac.empty()) return std::nullopt;
  std::int64_t w = 0;
  if (!whole.empty()) {
    auto [p, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), w);
    if (ec != std::errc() || p != whole.data() + whole.size()) return std::nullopt;
  }
  // Keeps w * 1000 + 999 inside int64, so neither the sum nor its negation can overflow.
  if (w > std::numeric_limits<std::int64_t>::max() / 1000 - 1) return std::nullopt;
  std::int64_t f = 0;
  // Pads the fraction to three digits: "5" counts as 500, "05" as 50.
  for (std::size_t i = 0; i < 3; ++i) f = f * 10 + (i < frac.size() ? frac[i] - '0' : 0);
  std::int64_t v = w * 1000 + f;
  return negative ? -v : v;
}

// Returns an empty string once the key is stored, else the reason; ParseConfig relies on the empty
// result for "password" to mark the account as having one.
std::string SetAccountKey(Account& a, std::string_view key, std::string_view value) {
  if (key == "password") {
    return CheckedCp1251(value, protocol::kCredentialSize, "the password", a.password);
  } else if (key == "directions") {
    // Every name is checked into a zeroed local array before the account is touched, so one bad
    // name leaves the account's names as they were; unused bytes of each slot stay zero.
    auto items = SplitList(value);
    if (items.size() > protocol::kDirCount) return "at most 10 direction names";
    protocol::DirNames names{};
    for (std::size_t i = 0; i < items.size(); ++i) {
      std::string cp;
      if (auto why = CheckedCp1251(items[i], protocol::kDirNameSize, "a direction name", cp); !why.empty()) return why;
      std::string koi = WinToKoiString(cp);
      std::copy(koi.begin(), koi.end(), names[i].begin());
    }
    a.dirNames = names;
  } else if (key == "alive-timeout" || key == "handshake-timeout") {
    // Negative values are allowed: a client must treat them as never expiring.
    auto v = ParseInt<std::int32_t>(value);
    if (!v) return "not a 32-bit whole number of seconds";
    (key == "alive-timeout" ? a.aliveTimeout : a.handshakeTimeout) = *v;
  } else if (key == "keepalive-interval") {
    auto v = ParseSecondsMs(value);
    // The lower bound is 50 ms, so "0.05" is the smallest interval accepted.
    if (!v || *v < 50) return "not a number of seconds of at least 0.05 and at most a year";
    a.keepaliveIntervalMs = *v;
  } else if (key == "first-alive-delay") {
    auto v = ParseSecondsMs(value);
    if (!v) return "not a number of seconds (at most a year)";
    a.firstAliveDelayMs = *v;
  } else if (key == "cash" || key == "cash-rate") {
    auto v = ParseThousandths(value);
    if (!v) return "not an amount with at most three decimals";
    (key == "cash" ? a.cash : a.cashRate) = *v;
  } else if (key == "prepaid") {
    std::string cp = platform::Utf8ToCp1251(value);
    // The prepaid text stays in Windows-1251, limited to 16 bytes, and is not converted to KOI8-U.
    if (cp.size() > 16) return "the prepaid text is longer than 16 bytes";
    a.prepaid = cp;
  } else if (key == "refuse" || key == "update-needed") {
    // An empty value, quoted or not, clears the text, so an earlier refuse or update-needed can be
    // undone.
    if (value.empty()) {
      (key == "refuse" ? a.refuse : a.updateNeeded).reset();
      return {};
    }
    std::string cp;
    // The update text shares its field with the 9-byte prefix "UPD_NEED ", so it gets 9 bytes less
    // room.
    std::size_t room = protocol::kTextFieldSize - (key == "update-needed" ? 9 : 0);  // "UPD_NEED "
    if (auto why = CheckedCp1251(value, room, "the text", cp); !why.empty()) return why;
    (key == "refuse" ? a.refuse : a.updateNeeded) = WinToKoiString(cp);
  } else if (key == "refuse-plain") {
    auto v = ParseBool(value);
    if (!v) return "expected yes or no";
    a.refusePlain = *v;
  } else if (key == "rate-up") {
    return ParseCounts(value, a.rateUp);
  } else if (key == "rate-down") {
    return ParseCounts(value, a.rateDown);
  } else if (key == "month-up") {
    return ParseCounts(value, a.monthUp);
  } else if (key == "month-down") {
    return ParseCounts(value, a.monthDown);
  } else {
    return "unknown account key '" + std::string(key) + "'";
  }
  return {};
}

// Linear search comparing the Windows-1251 login bytes; returns the first match or nullptr.
const Account* ServerConfig::FindAccount(std::string_view login) const {
  for (const auto& a : accounts) if (a.login == login) return &a;
  return nullptr;
}
Account* ServerConfig::FindAccount(std::string_view login) {
  for (auto& a : accounts) if (a.login == login) return &a;
  return nullptr;
}

// The default texts are set before parsing so that [server] keys can replace them; hasPassword
// runs parallel to accounts, one flag per account section.
std::optional<ServerConfig> ParseConfig(std::string_view text, ConfigError& error) {
  ServerConfig cfg;
  cfg.unknownLoginText = Utf8ToKoi("Неизвестный логин");
  cfg.wrongPasswordText = Utf8ToKoi("Неверный пароль");
  enum class Section { None, Server, Account } section = Section::None;
  std::vector<bool> hasPassword;
  int lineNo = 0;
  auto fail = [&](std::string msg) {
    error.line = lineNo;
    error.message = std::move(msg);
    return std::nullopt;
  };
  // The whole text is validated first, so the converters only ever see valid UTF-8; this error has
  // no line number.
  if (!platform::IsValidUtf8(text)) {
    error.line = 0;
    error.message = "the file is not valid UTF-8";
    return std::nullopt;
  }
  std::size_t pos = 0;
  // The <= makes a last line without a newline count too, and pos becomes size + 1 to end the
  // loop: "a\nb" yields "a" and "b", and empty text one empty line.
  while (pos <= text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    ++lineNo;
    line = Trim(line);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      if (line.back() != ']') return fail("a section header must end with ']'");
      std::string_view name = Trim(line.substr(1, line.size() - 2));
      if (name == "server") {
        section = Section::Server;
      } else if (name.substr(0, 8) == "account " || name.substr(0, 8) == "account\t") {
        std::string login, why;
        // The login may be quoted to keep spaces.
        if (!Unquote(name.substr(8), login, why)) return fail(why);
        std::string cp;
        if (auto w = CheckedCp1251(login, protocol::kCredentialSize, "the login", cp); !w.empty()) return fail(w);
        if (cp.empty()) return fail("an account needs a login");
        // Duplicates are found by the converted Windows-1251 bytes, the form FindAccount compares.
        if (cfg.FindAccount(cp)) return fail("account '" + login + "' is defined twice");
        Account a;
        a.login = cp;
        cfg.accounts.push_back(std::move(a));
        hasPassword.push_back(false);
        section = Section::Account;
      } else {
        return fail("unknown section [" + std::string(name) + "]; expected [server] or [account LOGIN]");
      }
      continue;
    }
    // Only the first '=' splits, so a value may itself contain '='.
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return fail("expected 'key = value'");
    std::string_view key = Trim(line.substr(0, eq));
    std::string value, why;
    if (!Unquote(line.substr(eq + 1), value, why)) return fail(why);
    // A quoting fault is reported before an empty key on the same line.
    if (key.empty()) return fail("empty key");
    std::string problem;
    switch (section) {
      case Section::None:
        return fail("'" + std::string(key) + "' comes before any section");
      case Section::Server:
        problem = SetServerKey(cfg, key, value);
        break;
      case Section::Account:
        // Keys always go to the account section opened last.
        problem = SetAccountKey(cfg.accounts.back(), key, value);
        if (problem.empty() && key == "password") hasPassword.back() = true;
        break;
    }
    if (!problem.empty()) return fail(std::string(key) + ": " + problem);
  }
  for (std::size_t i = 0; i < cfg.accounts.size(); ++i) {
    if (!hasPassword[i]) {
      error.line = 0;
      error.message = "account '" + platform::Cp1251ToUtf8(cfg.accounts[i].login) +
                      "' has no password (write password = \"\" for an empty one)";
      return std::nullopt;
    }
  }
  // A file without any account section is refused even when everything else is valid.
  if (cfg.accounts.empty()) {
    error.line = 0;
    error.message = "no [account LOGIN] section";
    return std::nullopt;
  }
  return cfg;
}

std::optional<ServerConfig> LoadConfig(const std::string& path, ConfigError& error) {
  const platform::FileBytes file = platform::ReadRegularFile(path, kConfigFileCap, platform::OverCap::Refuse);
  if (!file.ok()) {
    error.line = 0;
    error.message = "cannot open " + path + ": " + file.Why();
    return std::nullopt;
  }
  return ParseConfig(file.bytes, error);
}

}  // namespace zv::tools
