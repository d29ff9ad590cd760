// The service's status renderings: the JSON status file, the Prometheus
// metrics file and the service manager's STATUS= line.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <regex>
#include <set>
#include <sstream>

#include "tools/cli/events.h"
#include "tools/cli/service_status.h"

namespace zv::tools::cli {
namespace {

// Builds a connected status with figures for the rendering tests. Cash 49750 is expected as money
// "49.750". Only directions 0 and 4 carry traffic, and only 0 and 1 have names. The name of
// direction 0 holds a quote and a backslash, so every renderer's escaping is exercised.
ServiceStatus Connected() {
  ServiceStatus s;
  s.state = "Connected";
  s.since = 1700000000;
  s.server = "198.18.0.2:5555";
  s.login = "alice";
  s.haveStat = true;
  s.statTime = 1700000100;
  s.stat.cash = 49750;
  std::memcpy(s.stat.freeMb.data(), "100", 3);
  s.stat.sessionUp[0] = 1;
  s.stat.sessionDown[0] = 2;
  s.stat.monthUp[0] = 3;
  s.stat.monthDown[0] = 4;
  s.stat.monthDown[4] = 9;  // a direction without a name, but with traffic
  s.names[0] = "Город \"центр\"\\";
  s.names[1] = "Мир";
  s.connects = 1;
  return s;
}

// Before any keep-alive, each figure field is rendered as null and directions as an empty array.
// retry_at carries the set retryAt. The whole document is one line ending in a newline.
TEST(ServiceStatusJson, BeforeAnyKeepAlive) {
  ServiceStatus s;
  s.state = "Unbound";
  s.since = 5;
  s.server = "198.18.0.2:5555";
  s.login = "alice";
  s.retryAt = 15;
  EXPECT_EQ(StatusJson(s),
            R"({"state":"Unbound","since":5,"server":"198.18.0.2:5555","login":"alice","retry_at":15,)"
            R"("cash":null,"money":null,"prepaid":null,"stat_time":null,"directions":[],)"
            R"("last_message":null,"last_error":null,"messages":0,"connects":0,"refusals":0})"
            "\n");
}

// Direction 1 is listed though it has no traffic, because it has a name. Direction 4 is listed
// with an empty name, because its month_down is 9. Directions 2 and 3 have neither, so they are
// left out. The line break, quote and backslash are escaped as \n, \" and \\, while Cyrillic
// passes through as is. The last_error object carries only text and time, whereas last_message
// also has kind -2 and delay 15.
TEST(ServiceStatusJson, ConnectedWithMessageAndError) {
  ServiceStatus s = Connected();
  s.lastMessage = ServiceStatus::Note{"Привет\nвсем", 1700000050, -2, 15};
  s.lastError = ServiceStatus::Note{"Доступ закрыт", 1699999999, 0, 0};
  s.messages = 3;
  s.refusals = 2;
  EXPECT_EQ(StatusJson(s),
            R"({"state":"Connected","since":1700000000,"server":"198.18.0.2:5555","login":"alice","retry_at":null,)"
            R"("cash":49750,"money":"49.750","prepaid":"100","stat_time":1700000100,"directions":[)"
            R"({"index":0,"name":"Город \"центр\"\\","session_up":1,"session_down":2,"month_up":3,"month_down":4},)"
            R"({"index":1,"name":"Мир","session_up":0,"session_down":0,"month_up":0,"month_down":0},)"
            R"({"index":4,"name":"","session_up":0,"session_down":0,"month_up":0,"month_down":9}],)"
            R"("last_message":{"text":"Привет\nвсем","time":1700000050,"kind":-2,"delay":15},)"
            R"("last_error":{"text":"Доступ закрыт","time":1699999999},"messages":3,"connects":1,"refusals":2})"
            "\n");
}

// Every sample line belongs to a family announced by HELP and TYPE before it,
// names are zelvaro_..., values are numbers, and no series repeats.
void CheckExposition(const std::string& text) {
  // A sample is a zelvaro_ name with an optional label set. Label values may hold escapes but no
  // raw quote, backslash or line break. The value follows one space and is an integer or decimal
  // with an optional minus, so "12,5" or "+7" as a value would fail the match.
  static const std::regex sample(R"(^(zelvaro_[a-z_]+)(\{([a-z_]+="([^"\\\n]|\\.)*",?)+\})? (-?[0-9]+(\.[0-9]+)?)$)");
  static const std::regex help(R"(^# HELP (zelvaro_[a-z_]+) .+$)");
  static const std::regex type(R"(^# TYPE (zelvaro_[a-z_]+) (gauge|counter)$)");
  std::istringstream in(text);
  std::string line, helped, typed;
  std::set<std::string> series, families;
  ASSERT_FALSE(text.empty());
  ASSERT_EQ(text.back(), '\n');
  // Every line must be a HELP, a TYPE or a sample. A TYPE must name the family of the HELP before
  // it. A sample must belong to the last TYPE. A second HELP for a family already seen fails.
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_match(line, m, help)) {
      helped = m[1];
      EXPECT_TRUE(families.insert(helped).second) << "family twice: " << line;
    } else if (std::regex_match(line, m, type)) {
      typed = m[1];
      EXPECT_EQ(typed, helped) << line;
    } else if (std::regex_match(line, m, sample)) {
      EXPECT_EQ(m[1], typed) << "sample outside its family: " << line;
      // The series key is everything before the last space, that is, the name plus labels. Two
      // samples of one series with different values therefore still count as a repeat.
      const auto space = line.rfind(' ');
      EXPECT_TRUE(series.insert(line.substr(0, space)).second) << "series twice: " << line;
    } else {
      ADD_FAILURE() << "not exposition format: " << line;
    }
  }
}

TEST(ServiceStatusMetrics, ConnectedFigures) {
  ServiceStatus s = Connected();
  s.lastMessage = ServiceStatus::Note{"x", 1700000050, 0, 0};
  s.messages = 1;
  const std::string m = StatusMetrics(s);
  CheckExposition(m);
  // The state family gives one line per state, with 1 only for the current one. next_attempt is 0
  // while retryAt is unset. Direction 1 ("Мир") appears with 0 because it is named. Label values
  // escape the quote and backslash of direction 0's name.
  for (const char* line : {
           "zelvaro_connected 1\n",
           "zelvaro_state{state=\"Connected\"} 1\n",
           "zelvaro_state{state=\"Idle\"} 0\n",
           "zelvaro_state_since_seconds 1700000000\n",
           "zelvaro_next_attempt_seconds 0\n",
           "zelvaro_money 49.750\n",
           "zelvaro_prepaid_megabytes 100\n",
           "zelvaro_prepaid_info{text=\"100\"} 1\n",
           "zelvaro_last_keepalive_seconds 1700000100\n",
           "zelvaro_session_bytes{direction=\"0\",name=\"Город \\\"центр\\\"\\\\\",flow=\"up\"} 1\n",
           "zelvaro_session_bytes{direction=\"0\",name=\"Город \\\"центр\\\"\\\\\",flow=\"down\"} 2\n",
           "zelvaro_month_bytes{direction=\"0\",name=\"Город \\\"центр\\\"\\\\\",flow=\"up\"} 3\n",
           "zelvaro_month_bytes{direction=\"4\",name=\"\",flow=\"down\"} 9\n",
           "zelvaro_month_bytes{direction=\"1\",name=\"Мир\",flow=\"up\"} 0\n",
           "zelvaro_messages_total 1\n",
           "zelvaro_last_message_seconds 1700000050\n",
           "zelvaro_connects_total 1\n",
           "zelvaro_refusals_total 0\n",
       }) {
    // Each expected line includes its newline, so a longer value such as "zelvaro_connected 10"
    // would not satisfy "zelvaro_connected 1".
    EXPECT_NE(m.find(line), std::string::npos) << "missing: " << line << "in:\n" << m;
  }
  // Directions with neither a name nor traffic are left out.
  EXPECT_EQ(m.find("direction=\"2\""), std::string::npos);
}

// The prepaid text "C12.5", with a line break and a quote, is not a number, so no
// prepaid_megabytes sample is written. The info label keeps the text with \n and \" escaped. The
// idle part has no figures: connected is 0, the next attempt is retryAt, and money and traffic
// families are absent.
TEST(ServiceStatusMetrics, PrepaidTextThatIsNotANumberAndNoFiguresYet) {
  ServiceStatus s = Connected();
  std::memcpy(s.stat.freeMb.data(), "C12.5\n\"", 7);
  std::string m = StatusMetrics(s);
  CheckExposition(m);
  EXPECT_EQ(m.find("zelvaro_prepaid_megabytes"), std::string::npos);
  EXPECT_NE(m.find("zelvaro_prepaid_info{text=\"C12.5\\n\\\"\"} 1\n"), std::string::npos) << m;

  ServiceStatus idle;
  idle.state = "Idle";
  idle.retryAt = 1700000060;
  m = StatusMetrics(idle);
  CheckExposition(m);
  EXPECT_NE(m.find("zelvaro_connected 0\n"), std::string::npos);
  EXPECT_NE(m.find("zelvaro_next_attempt_seconds 1700000060\n"), std::string::npos);
  EXPECT_EQ(m.find("zelvaro_money"), std::string::npos);
  EXPECT_EQ(m.find("zelvaro_session_bytes"), std::string::npos);
}

// The prepaid figure is a sample value, which the exposition format writes
// with a decimal point: a server's "12,5" must not make the whole file
// unreadable to the collector. The text itself stays in the info label.
TEST(ServiceStatusMetrics, PrepaidFigureIsAValidSampleValue) {
  struct Case {
    const char* text;
    const char* sample;
  };
  // Traced cases: a comma becomes a point, "+7" loses its sign, ",5" gains a leading 0, and "3,"
  // loses its trailing point. The info label always keeps the raw text.
  for (const Case& c : {Case{"100", "100"}, Case{"12,5", "12.5"}, Case{"12.5", "12.5"}, Case{"-0,25", "-0.25"},
                        Case{"+7", "7"}, Case{",5", "0.5"}, Case{"3,", "3"}}) {
    ServiceStatus s = Connected();
    // The array is cleared first. Copying ",5" over "100" alone would leave ",50" behind.
    s.stat.freeMb = {};
    std::memcpy(s.stat.freeMb.data(), c.text, std::strlen(c.text));
    const std::string m = StatusMetrics(s);
    CheckExposition(m);
    // The leading newline makes the match a whole line rather than the tail of another.
    EXPECT_NE(m.find(std::string("\nzelvaro_prepaid_megabytes ") + c.sample + "\n"), std::string::npos)
        << c.text << " in:\n" << m;
    EXPECT_NE(m.find(std::string("zelvaro_prepaid_info{text=\"") + c.text + "\"} 1\n"), std::string::npos) << m;
  }
}

// The second argument is the current time on the retryAt scale. Idle with retryAt 160 at time 100
// gives "next try in 60 s"; at time 200 it gives 0 s, not a negative wait. Unbound at 155 gives 5
// s. The prepaid part is dropped when freeMb is empty, and money too once haveStat is false. A
// lastError is appended in parentheses.
TEST(ServiceStatusLine, PerState) {
  ServiceStatus s = Connected();
  EXPECT_EQ(StatusLine(s, 0), "Connected to 198.18.0.2:5555; money 49.750, prepaid 100");
  s.stat.freeMb = {};
  EXPECT_EQ(StatusLine(s, 0), "Connected to 198.18.0.2:5555; money 49.750");
  s.haveStat = false;
  EXPECT_EQ(StatusLine(s, 0), "Connected to 198.18.0.2:5555");
  s.state = "SynSent";
  EXPECT_EQ(StatusLine(s, 0), "SynSent: connecting to 198.18.0.2:5555");
  s.state = "Idle";
  s.retryAt = 160;
  s.lastError = ServiceStatus::Note{"Неверный логин или пароль", 100, 0, 0};
  EXPECT_EQ(StatusLine(s, 100), "Idle; next try in 60 s (Неверный логин или пароль)");
  EXPECT_EQ(StatusLine(s, 200), "Idle; next try in 0 s (Неверный логин или пароль)");
  s.state = "Unbound";
  s.lastError.reset();
  EXPECT_EQ(StatusLine(s, 155), "Unbound: the UDP port of 198.18.0.2:5555 is taken; next try in 5 s");
}

// Amounts are thousandths. -1 keeps its minus though the integer part is 0. The int64 minimum,
// whose negation would overflow, still renders fully as "-9223372036854775.808".
TEST(ServiceStatus, AmountsAtTheLimits) {
  EXPECT_EQ(FormatAmount(0), "0.000");
  EXPECT_EQ(FormatAmount(-1), "-0.001");
  EXPECT_EQ(FormatAmount(-12345), "-12.345");
  EXPECT_EQ(FormatAmount(std::numeric_limits<std::int64_t>::max()), "9223372036854775.807");
  EXPECT_EQ(FormatAmount(std::numeric_limits<std::int64_t>::min()), "-9223372036854775.808");
}

}  // namespace
}  // namespace zv::tools::cli
