/*
 * Turns session events into one output line each, plain text or a JSON object. Server texts arrive
 * in fixed-size fields, in Windows-1251 (direction names in KOI); each is cut at its first NUL and
 * converted to UTF-8 before printing. EventPrinter keeps the names from its last DirNames call,
 * and Stat uses them to label directions, so a Stat before any DirNames shows numbered directions.
 * Timed stamps only JSON lines.
 */
#include "tools/cli/events.h"

#include <cstdio>
#include <ctime>

#include "platform/cp1251.h"
#include "protocol/koi.h"
#include "tools/common/json.h"

namespace zv::tools::cli {
namespace {

// Keeps at most `max` bytes, then cuts at the first NUL; with no NUL, find gives npos and substr
// keeps the whole span, so a field filled to its end comes out intact.
std::string UpToNul(std::string_view s, std::size_t max) {
  s = s.substr(0, max);
  std::size_t nul = s.find('\0');
  return std::string(s.substr(0, nul));
}

// Writes `key` and then the per-direction values as a JSON array, in index order.
void Array(JsonWriter& w, std::string_view key, const std::array<std::int64_t, protocol::kDirCount>& v) {
  w.Key(key).BeginArray();
  for (auto x : v) w.Int(x);
  w.EndArray();
}

}  // namespace

// Division truncates toward zero, so -1500 splits into whole -1 and part -500, printed as
// "-1.500"; for -500 whole is 0, which is why the sign is taken from `thousandths` itself, giving
// "-0.500".
std::string FormatAmount(std::int64_t thousandths) {
  // Split before taking the magnitude: -INT64_MIN does not exist, while
  // INT64_MIN / 1000 and the remainder can both be negated.
  const std::int64_t whole = thousandths / 1000, part = thousandths % 1000;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%lld.%03lld", thousandths < 0 ? "-" : "",
                static_cast<long long>(whole < 0 ? -whole : whole), static_cast<long long>(part < 0 ? -part : part));
  return buf;
}

std::string PrepaidText(const protocol::StatRecord& st) {
  return platform::Cp1251ToUtf8(UpToNul(std::string_view(st.freeMb.data(), st.freeMb.size()), 16));
}

std::string WrongPasswordTextCp1251() { return platform::Utf8ToCp1251("Неверный логин или пароль"); }

ErrorKind ClassifyError(std::string_view text) {
  // substr clamps to the text's length, so a text shorter than eight bytes simply compares unequal
  // instead of throwing.
  if (text.substr(0, 8) == "UPD_NEED") return ErrorKind::UpdateNeeded;
  // The whole text must equal the Windows-1251 form of the fixed message; any other text counts as
  // a plain refusal.
  if (text == WrongPasswordTextCp1251()) return ErrorKind::WrongPassword;
  return ErrorKind::Refused;
}

std::string UpdateNoticeText(std::string_view text) {
  // Drops the marker and any spaces after it: "UPD_NEED  get it" becomes "get it"; a text without
  // the marker only loses its leading spaces.
  if (text.substr(0, 8) == "UPD_NEED") text.remove_prefix(8);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return std::string(text);
}

std::string EventPrinter::State(protocol::SessionState s) const {
  if (json_) return JsonWriter().BeginObject().Member("event", "state").Member("state", protocol::SessionStateName(s)).EndObject().str();
  return std::string("state: ") + protocol::SessionStateName(s);
}

std::string EventPrinter::Stat(const protocol::StatRecord& st, std::optional<std::int32_t> runwayDays) const {
  std::string freeMb = PrepaidText(st);
  if (json_) {
    JsonWriter w;
    w.BeginObject().Member("event", "stat");
    Array(w, "monthUp", st.monthUp);
    Array(w, "monthDown", st.monthDown);
    Array(w, "sessionUp", st.sessionUp);
    Array(w, "sessionDown", st.sessionDown);
    w.Member("cash", st.cash).Member("freeMb", freeMb);
    if (runwayDays) w.Member("runway_days", std::int64_t{*runwayDays});
    return w.EndObject().str();
  }
  std::string out = "stat: cash " + FormatAmount(st.cash);
  if (!freeMb.empty()) out += ", prepaid " + freeMb;
  for (std::size_t i = 0; i < protocol::kDirCount; ++i) {
    // A direction is listed when it has any traffic or a name; one with traffic but no name is
    // shown as "#" and its index, e.g. "#3".
    bool any = st.sessionUp[i] || st.sessionDown[i] || st.monthUp[i] || st.monthDown[i];
    if (!any && names_[i].empty()) continue;
    out += "; " + (names_[i].empty() ? "#" + std::to_string(i) : names_[i]) + " session " +
           std::to_string(st.sessionUp[i]) + "/" + std::to_string(st.sessionDown[i]) + " month " +
           std::to_string(st.monthUp[i]) + "/" + std::to_string(st.monthDown[i]);
  }
  return out;
}

std::string EventPrinter::DirNames(const protocol::DirNames& koiNames) {
  for (std::size_t i = 0; i < protocol::kDirCount; ++i) {
    // One byte larger than the field and zeroed, so the converted name always has a terminating
    // NUL even when all kDirNameSize bytes are used.
    char win[protocol::kDirNameSize + 1] = {};
    protocol::KoiToWin(win, koiNames[i].data(), protocol::kDirNameSize);
    names_[i] = platform::Cp1251ToUtf8(UpToNul(std::string_view(win, protocol::kDirNameSize), protocol::kDirNameSize));
  }
  if (json_) {
    JsonWriter w;
    w.BeginObject().Member("event", "dirnames").Key("names").BeginArray();
    for (const auto& n : names_) w.String(n);
    return w.EndArray().EndObject().str();
  }
  std::string out = "dirnames:";
  for (std::size_t i = 0; i < protocol::kDirCount; ++i) {
    if (!names_[i].empty()) out += " " + std::to_string(i) + "=" + names_[i];
  }
  return out;
}

std::string EventPrinter::Message(std::string_view cp1251Text, int kind, int delay, std::int32_t time) const {
  std::string text = platform::Cp1251ToUtf8(UpToNul(cp1251Text, protocol::kTextFieldSize));
  if (json_) {
    return JsonWriter().BeginObject().Member("event", "message").Member("text", text).Member("kind", kind)
        .Member("delay", delay).Member("time", std::int64_t{time}).EndObject().str();
  }
  // The text form shows the time field as local calendar time; the JSON form above passes the raw
  // number through unchanged.
  std::time_t t = time;
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  char when[64];
  std::snprintf(when, sizeof when, "%d.%02d.%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return "message: [" + std::string(when) + ", kind " + std::to_string(kind) + ", delay " + std::to_string(delay) +
         "] " + text;
}

std::string EventPrinter::Error(std::string_view cp1251Text) const {
  std::string text = platform::Cp1251ToUtf8(UpToNul(cp1251Text, protocol::kTextFieldSize));
  if (json_) return JsonWriter().BeginObject().Member("event", "error").Member("text", text).EndObject().str();
  return "error: " + text;
}

std::string EventPrinter::UpdateNeeded(std::string_view cp1251Text) const {
  std::string text = platform::Cp1251ToUtf8(UpdateNoticeText(UpToNul(cp1251Text, protocol::kTextFieldSize)));
  if (json_) return JsonWriter().BeginObject().Member("event", "update-needed").Member("text", text).EndObject().str();
  return "update needed: " + text;
}

std::string EventPrinter::BindFailed(std::string_view detail) const {
  if (json_) return JsonWriter().BeginObject().Member("event", "bind-failed").Member("detail", detail).EndObject().str();
  return "bind failed: " + std::string(detail);
}

std::string EventPrinter::Note(std::string_view text) const {
  if (json_) return JsonWriter().BeginObject().Member("event", "note").Member("text", text).EndObject().str();
  return "note: " + std::string(text);
}

std::string EventPrinter::Timed(std::string line, std::int64_t ms) const {
  // Only JSON lines ending in '}' are touched: the closing brace is replaced, so
  // {"event":"note","text":"x"} with ms 12 becomes {"event":"note","text":"x","ms":12}. Every
  // object built here has an "event" member, so the added comma always follows one.
  if (!json_ || line.empty() || line.back() != '}') return line;
  line.pop_back();
  line += ",\"ms\":" + std::to_string(ms) + "}";
  return line;
}

}  // namespace zv::tools::cli
