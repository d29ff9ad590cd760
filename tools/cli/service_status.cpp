/*
 * Renders one ServiceStatus record in three forms: a JSON object for the status file, Prometheus
 * text exposition for the metrics file, and a one-line summary for the service manager. The three
 * functions only read the record and keep no state between calls. Direction rows in the JSON and
 * in the metrics are both filtered by DirectionShown, so both files list the same directions. The
 * local Metrics builder collects the exposition text in one string, with each family's HELP and
 * TYPE lines written before its samples.
 */
#include "tools/cli/service_status.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/ini_file.h"
#include "tools/cli/events.h"
#include "tools/common/json.h"

namespace zv::tools::cli {
namespace {

// A direction is shown when it has a name or any nonzero session or month figure in either flow;
// for example, an unnamed direction whose monthDown is 5 still gets a row.
bool DirectionShown(const ServiceStatus& s, std::size_t i) {
  const auto& st = s.stat;
  return !s.names[i].empty() || st.sessionUp[i] || st.sessionDown[i] || st.monthUp[i] || st.monthDown[i];
}

// A missing note is written as the key followed by null. Only when `message` is set are kind and
// delay added, since only server messages carry them.
void NoteMember(JsonWriter& w, std::string_view key, const std::optional<ServiceStatus::Note>& n, bool message) {
  w.Key(key);
  if (!n) {
    w.Null();
    return;
  }
  w.BeginObject().Member("text", n->text).Member("time", n->time);
  if (message) w.Member("kind", n->kind).Member("delay", n->delay);
  w.EndObject();
}

// A label value of the exposition format: backslash, quote and newline escaped.
std::string Label(std::string_view v) {
  std::string out;
  for (char c : v) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// A sample value that reads back as `v`: 15 significant digits where they
// are enough (every figure a server sends as decimal text), else 17. printf
// rather than std::to_chars: the shortest-form tables of the latter would
// add a tenth to the static router builds. The program never sets LC_NUMERIC,
// so the decimal point is '.'.
std::string SampleValue(double v) {
  // NaN and the infinities get the exposition format's own spellings, because printf would write
  // "nan" or "inf" instead.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  // For example, 0.1 prints as "0.1" at 15 digits and parses back equal, so that text is kept. A
  // double whose 15-digit text parses to a neighbouring value is reprinted with 17 digits, which
  // is enough to round-trip any IEEE double.
  if (std::strtod(buf, nullptr) != v) std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// Accumulates exposition text in call order, so a caller must call Family once before that
// family's samples. Take moves the buffer out and is called once, at the end.
class Metrics {
 public:
  void Family(const char* name, const char* type, const char* help) {
    out_ += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
  }
  void Sample(const char* name, const std::string& labels, const std::string& value) {
    out_ += name;
    // A sample without labels is written bare, for example "zelvaro_connected 1".
    if (!labels.empty()) out_ += "{" + labels + "}";
    out_ += " " + value + "\n";
  }
  void Sample(const char* name, const std::string& labels, std::int64_t value) {
    Sample(name, labels, std::to_string(value));
  }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

}  // namespace

// retry_at is null rather than 0 when no attempt is planned. The money fields and stat_time are
// null until the first keep-alive, and cash is given both raw and formatted through FormatAmount.
std::string StatusJson(const ServiceStatus& s) {
  JsonWriter w;
  w.BeginObject().Member("state", s.state).Member("since", s.since).Member("server", s.server)
      .Member("login", s.login).Key("retry_at");
  if (s.retryAt != 0) w.Int(s.retryAt);
  else w.Null();
  if (s.haveStat) {
    w.Member("cash", s.stat.cash).Member("money", FormatAmount(s.stat.cash)).Member("prepaid", PrepaidText(s.stat))
        .Member("stat_time", s.statTime);
  } else {
    w.Key("cash").Null().Key("money").Null().Key("prepaid").Null().Key("stat_time").Null();
  }
  w.Key("directions").BeginArray();
  // Because haveStat is tested in the loop condition, the directions array is still written before
  // any keep-alive, just empty.
  for (std::size_t i = 0; s.haveStat && i < protocol::kDirCount; ++i) {
    if (!DirectionShown(s, i)) continue;
    w.BeginObject().Member("index", static_cast<std::int64_t>(i)).Member("name", s.names[i])
        .Member("session_up", s.stat.sessionUp[i]).Member("session_down", s.stat.sessionDown[i])
        .Member("month_up", s.stat.monthUp[i]).Member("month_down", s.stat.monthDown[i]).EndObject();
  }
  w.EndArray();
  NoteMember(w, "last_message", s.lastMessage, true);
  NoteMember(w, "last_error", s.lastError, false);
  w.Member("messages", s.messages).Member("connects", s.connects).Member("refusals", s.refusals);
  return w.EndObject().str() + "\n";
}

// Families that depend on data (money, prepaid, per-direction traffic, last message, last error)
// are left out entirely when the data is absent, rather than sampled as zero. The counters and the
// state families are written on every call.
std::string StatusMetrics(const ServiceStatus& s) {
  Metrics m;
  m.Family("zelvaro_connected", "gauge", "1 while the session is open (state Connected), else 0.");
  m.Sample("zelvaro_connected", "", s.state == "Connected" ? 1 : 0);
  m.Family("zelvaro_state", "gauge", "The client's state: 1 for the current one.");
  for (const char* name : kServiceStates)
    m.Sample("zelvaro_state", std::string("state=\"") + name + "\"", s.state == name ? 1 : 0);
  m.Family("zelvaro_state_since_seconds", "gauge", "Unix time of the last state change.");
  m.Sample("zelvaro_state_since_seconds", "", s.since);
  m.Family("zelvaro_next_attempt_seconds", "gauge",
           "Unix time of the next connection attempt the client waits for (0: none).");
  m.Sample("zelvaro_next_attempt_seconds", "", s.retryAt);
  if (s.haveStat) {
    m.Family("zelvaro_money", "gauge", "Money left on the account, in currency units, from the last keep-alive.");
    m.Sample("zelvaro_money", "", FormatAmount(s.stat.cash));
    const std::string prepaid = PrepaidText(s.stat);
    // The megabytes gauge appears only when the prepaid text parses as a decimal. The info sample
    // below is written whenever haveStat holds and carries the raw text as a label with value 1.
    if (const auto megabytes = platform::ParseDecimal(prepaid)) {
      // The value as the exposition format writes numbers (a decimal point,
      // no sign of plus): the text may carry a decimal comma, and one
      // unreadable sample makes the collector drop the whole file.
      m.Family("zelvaro_prepaid_megabytes", "gauge", "Prepaid traffic left, when the server sends it as megabytes.");
      m.Sample("zelvaro_prepaid_megabytes", "", SampleValue(*megabytes));
    }
    m.Family("zelvaro_prepaid_info", "gauge", "The prepaid traffic text as the server sends it.");
    m.Sample("zelvaro_prepaid_info", "text=\"" + Label(prepaid) + "\"", 1);
    m.Family("zelvaro_last_keepalive_seconds", "gauge", "Unix time of the last keep-alive with figures.");
    m.Sample("zelvaro_last_keepalive_seconds", "", s.statTime);
    // The fields are references into s.stat and stay valid only during this call. They let one
    // loop write the session and month families with identical labels.
    struct Figure {
      const char* metric;
      const char* help;
      const std::array<std::int64_t, protocol::kDirCount>& up;
      const std::array<std::int64_t, protocol::kDirCount>& down;
    };
    const Figure figures[] = {
        {"zelvaro_session_bytes", "Traffic of the current session per direction and flow, bytes.", s.stat.sessionUp,
         s.stat.sessionDown},
        {"zelvaro_month_bytes", "Traffic of the month per direction and flow, bytes.", s.stat.monthUp,
         s.stat.monthDown},
    };
    for (const Figure& f : figures) {
      m.Family(f.metric, "gauge", f.help);
      for (std::size_t i = 0; i < protocol::kDirCount; ++i) {
        if (!DirectionShown(s, i)) continue;
        // For example, direction 2 named "City" gives direction="2",name="City",flow="up",
        // followed by the same labels with flow="down".
        const std::string labels = "direction=\"" + std::to_string(i) + "\",name=\"" + Label(s.names[i]) + "\",flow=";
        m.Sample(f.metric, labels + "\"up\"", f.up[i]);
        m.Sample(f.metric, labels + "\"down\"", f.down[i]);
      }
    }
  }
  m.Family("zelvaro_messages_total", "counter", "Server messages received since the client started.");
  m.Sample("zelvaro_messages_total", "", s.messages);
  if (s.lastMessage) {
    m.Family("zelvaro_last_message_seconds", "gauge", "Send time of the last server message (Unix time).");
    m.Sample("zelvaro_last_message_seconds", "", s.lastMessage->time);
  }
  m.Family("zelvaro_connects_total", "counter", "Sessions opened since the client started.");
  m.Sample("zelvaro_connects_total", "", s.connects);
  m.Family("zelvaro_refusals_total", "counter", "Refusals by the server (error, wrong password, update needed).");
  m.Sample("zelvaro_refusals_total", "", s.refusals);
  if (s.lastError) {
    m.Family("zelvaro_last_error_seconds", "gauge", "Unix time of the last refusal.");
    m.Sample("zelvaro_last_error_seconds", "", s.lastError->time);
  }
  return m.Take();
}

// Starts from the state name and adds detail only for Connected, Unbound and SynSent; other states
// appear as the bare name. The countdown is clamped at 0: with retryAt 1000 and now 1010 it reads
// "next try in 0 s". The last error text is appended only while a retry is pending.
std::string StatusLine(const ServiceStatus& s, std::int64_t now) {
  std::string line = s.state;
  if (s.state == "Connected") {
    line += " to " + s.server;
    if (s.haveStat) {
      line += "; money " + FormatAmount(s.stat.cash);
      const std::string prepaid = PrepaidText(s.stat);
      if (!prepaid.empty()) line += ", prepaid " + prepaid;
    }
  } else if (s.state == "Unbound") {
    line += ": the UDP port of " + s.server + " is taken";
  } else if (s.state == "SynSent") {
    line += ": connecting to " + s.server;
  }
  if (s.retryAt != 0) {
    line += "; next try in " + std::to_string(s.retryAt > now ? s.retryAt - now : 0) + " s";
    if (s.lastError) line += " (" + s.lastError->text + ")";
  }
  return line;
}

}  // namespace zv::tools::cli
