// The Qt-free helpers of the message windows: the update notice test, the
// date-time text and the line split of the history grid.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "messaging/msg_text.h"
#include "messaging/update_notice.h"

namespace zv::messaging {
namespace {

// what names the case in test listings. notice is the expected return. after is the text expected
// once a notice is recognized.
struct NoticeCase {
  const char* what;
  std::string text;
  bool notice;
  std::string after;
};
void PrintTo(const NoticeCase& c, std::ostream* os) { *os << c.what; }

class IsUpdateNoticeTest : public ::testing::TestWithParam<NoticeCase> {};

TEST_P(IsUpdateNoticeTest, CutsTagAndSeparator) {
  const NoticeCase& c = GetParam();
  std::string text = c.text;
  EXPECT_EQ(IsUpdateNotice(text), c.notice);
  // The text is changed in place only when a notice is recognized; otherwise it must come back
  // untouched.
  EXPECT_EQ(text, c.notice ? c.after : c.text);
}

// The tag must be uppercase and at offset 0. It is removed together with exactly one following
// character, whatever that is. So "UPD_NEEDED update" loses "UPD_NEEDE" and leaves "D update", and
// a CR LF loses only its CR.
INSTANTIATE_TEST_SUITE_P(
    Texts, IsUpdateNoticeTest,
    ::testing::Values(
        NoticeCase{"TagAndSentence", "UPD_NEED Please update the client.", true, "Please update the client."},
        NoticeCase{"TagOnly", "UPD_NEED", true, ""},
        NoticeCase{"TagAndOneCharacter", "UPD_NEED:", true, ""},
        NoticeCase{"TagRunsOn", "UPD_NEEDED update", true, "D update"},
        NoticeCase{"LowerCase", "upd_need Please update", false, ""},
        NoticeCase{"MixedCase", "Upd_Need x", false, ""},
        NoticeCase{"TagNotAtStart", " UPD_NEED x", false, ""},
        NoticeCase{"ShortOfTag", "UPD_NEE", false, ""},
        NoticeCase{"Empty", "", false, ""},
        NoticeCase{"LineBreaks", "UPD_NEED\r\nline one\r\nline two", true, "\nline one\r\nline two"},
        NoticeCase{"Cp1251", "UPD_NEED \xce\xe1\xed\xee\xe2\xe8\xf2\xe5", true, "\xce\xe1\xed\xee\xe2\xe8\xf2\xe5"}),
    [](const ::testing::TestParamInfo<NoticeCase>& p) { return std::string(p.param.what); });

// Runs with a fixed time zone (POSIX rule, no zone database needed).
class ScopedTz {
 public:
  // The previous TZ, if any, is kept. tzset makes the local-time functions see the new zone at
  // once.
  explicit ScopedTz(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ScopedTz() {
    if (old_) ::setenv("TZ", old_->c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
  }
  // Copying is deleted so that the saved zone is restored exactly once.
  ScopedTz(const ScopedTz&) = delete;
  ScopedTz& operator=(const ScopedTz&) = delete;

 private:
  // Empty when TZ was unset, so the destructor unsets it rather than setting an empty value.
  std::optional<std::string> old_;
};

struct TimeCase {
  const char* tz;
  std::int32_t seconds;
  const char* text;
};
void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.tz << ' ' << c.seconds; }

class FormatMsgTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(FormatMsgTimeTest, LocalTime) {
  const TimeCase& c = GetParam();
  ScopedTz tz(c.tz);
  EXPECT_EQ(FormatMsgTime(c.seconds), c.text);
}

// POSIX rules count the offset west of UTC: EET-2 is two hours ahead and EST5 five hours behind,
// so time 0 reads as 19:00 the previous day. The cases include a negative time and the largest
// 32-bit value.
INSTANTIATE_TEST_SUITE_P(
    Times, FormatMsgTimeTest,
    ::testing::Values(
        // 2006-03-19 10:34:04 UTC is 12:34:04 two hours east of UTC.
        TimeCase{"EET-2", 1142764444, "2006.03.19 12:34:04"},
        TimeCase{"UTC0", 1142764444, "2006.03.19 10:34:04"},
        TimeCase{"UTC0", 1167966245, "2007.01.05 03:04:05"},  // January is month 01
        TimeCase{"UTC0", 0, "1970.01.01 00:00:00"},
        TimeCase{"UTC0", -5, "1969.12.31 23:59:55"},
        TimeCase{"UTC0", 2147483647, "2038.01.19 03:14:07"},
        TimeCase{"EST5", 0, "1969.12.31 19:00:00"}));

struct SplitCase {
  std::string text;
  std::vector<std::string> lines;
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.lines.size() << " lines"; }

class SplitLinesTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitLinesTest, EveryLineFeedEndsALine) {
  EXPECT_EQ(SplitLines(GetParam().text), GetParam().lines);
}

// Only a line feed splits: a trailing one adds a final empty line, empty input gives one empty
// line, and a lone CR stays inside its line.
INSTANTIATE_TEST_SUITE_P(Texts, SplitLinesTest,
                         ::testing::Values(SplitCase{"", {""}}, SplitCase{"a", {"a"}},
                                           SplitCase{"a\nb", {"a", "b"}}, SplitCase{"a\n", {"a", ""}},
                                           SplitCase{"\n", {"", ""}}, SplitCase{"a\n\nb", {"a", "", "b"}},
                                           SplitCase{"x\ry", {"x\ry"}}));

}  // namespace
}  // namespace zv::messaging
