// The settings file read twice: by our own reader (IniFile::FromText, which
// every non-Windows build uses) and by Windows itself
// (GetPrivateProfileStringW), over one table of files. Where the two give
// different results, the row says what each gives and why the difference is
// kept; every other row must read the same in both.
#include <optional>
#include <string>
#include <vector>

#include "platform/cp1251.h"
#include "platform/ini_file.h"
#include "tests/win32/win32_fixture.h"

namespace zv::platform {
namespace {

using Value = std::optional<std::string>;  // nullopt: the key is missing

struct Query {
  Query(const char* s, const char* k, Value o) : section(s), key(k), ours(std::move(o)) {}
  Query(const char* s, const char* k, Value o, Value w, const char* reason)
      : section(s), key(k), ours(std::move(o)), windows(std::move(w)), why(reason) {}
  const char* section;
  const char* key;
  Value ours;            // Windows-1251
  Value windows;         // what GetPrivateProfileStringW gives, when it differs
  const char* why = "";  // set exactly when the two differ
};

struct Fixture {
  const char* what;
  std::string bytes;
  std::vector<Query> queries;
};

std::string Cp(const char* utf8) { return Utf8ToCp1251(utf8); }

std::string Utf16(const char* utf8, bool bigEndian) {
  return (bigEndian ? std::string("\xFE\xFF") : std::string("\xFF\xFE")) + *Utf8ToUtf16(utf8, bigEndian);
}

const std::string kCyrillicIni = "[main]\r\nDirName0=Город\r\nCurrency= грн \r\n";

// A differing row: what ours gives, what Windows gives, and why.
Query Differs(const char* section, const char* key, Value ours, Value windows, const char* why) {
  return Query(section, key, std::move(ours), std::move(windows), why);
}

// Windows reads a file without a byte order mark in the ANSI code page (1251
// on the Russian systems the program is made for, and in this test's Wine),
// so UTF-8 letters come out as two characters each. Our reader takes a file
// that is valid UTF-8 as UTF-8, because Linux editors save settings files so;
// a Windows-1251 text with Cyrillic letters is practically never valid UTF-8,
// so both read every Windows-1251 file alike (row Windows1251).
constexpr const char* kUtf8WithoutMark =
    "our reader takes a file without a byte order mark that is valid UTF-8 as UTF-8 (Linux editors write "
    "it), Windows takes it in the ANSI code page";

// Wine cuts a quoted value to the buffer first and then drops its last
// character as the closing quote, also when the cut took the quote away; our
// reader strips the quotes first, so a value of exactly 2047 characters in
// quotes keeps all of them.
constexpr const char* kQuotedFillsTheBuffer =
    "Wine's reader takes the closing quote off after cutting the value to the buffer, and so loses the last "
    "character of a quoted value of exactly 2047 characters";

std::vector<Fixture> Fixtures() {
  const std::string longValue(3000, 'x');
  return {
      {"Plain", "[main]\r\nServerIP=10.0.0.1\r\nServerPort=5555\r\n",
       {{"main", "ServerIP", "10.0.0.1"}, {"MAIN", "serverip", "10.0.0.1"}, {"main", "ServerPort", "5555"},
        {"main", "absent", std::nullopt}}},
      {"MissingSection", "[other]\r\nServerIP=10.0.0.1\r\n",
       {{"main", "ServerIP", std::nullopt}, {"other", "ServerIP", "10.0.0.1"}}},
      {"KeyBeforeAnySection", "ServerIP=10.0.0.1\r\n[main]\r\nlogin=a\r\n",
       {{"main", "ServerIP", std::nullopt}, {"main", "login", "a"}}},
      {"Blanks", "  [main]  \r\n  key one  =  a  b  \r\n\tk2\t=\tv\t\r\nempty=\r\nblank=   \r\n",
       {{"main", "key one", "a  b"}, {"main", "k2", "v"}, {"main", "empty", ""}, {"main", "blank", ""}}},
      {"Quotes",
       "[main]\r\nq1=\"double\"\r\nq2='single'\r\nq3=\"mixed'\r\nq4=\"\"twice\"\"\r\nq5=\" inside \"\r\n"
       "q6=\"a\"b\"\r\nq7=\"\r\nq8=x\"y\"\r\n",
       {{"main", "q1", "double"}, {"main", "q2", "single"}, {"main", "q3", "\"mixed'"}, {"main", "q4", "\"twice\""},
        {"main", "q5", " inside "}, {"main", "q6", "a\"b"}, {"main", "q7", "\""}, {"main", "q8", "x\"y\""}}},
      {"Comments", ";[main]\r\n[main]\r\n;k1=1\r\nk2=2 ; not a comment\r\n#k3=3\r\n k4=4\r\n",
       {{"main", "k1", std::nullopt}, {"main", "k2", "2 ; not a comment"}, {"main", "#k3", "3"},
        {"main", "k4", "4"}}},
      {"DuplicateKeys", "[main]\r\nk=1\r\nK=2\r\n",
       {{"main", "k", "1"}}},
      {"DuplicateSections", "[main]\r\nk=1\r\n[other]\r\nk=3\r\n[MAIN]\r\nk=4\r\nj=5\r\n",
       {{"main", "k", "1"}, {"main", "j", std::nullopt}, {"other", "k", "3"}}},
      {"EqualsAndNoEquals", "[main]\r\nk=a=b\r\n=novalue\r\njustkey\r\n",
       {{"main", "k", "a=b"}, {"main", "justkey", std::nullopt}}},
      {"LongLine", "[main]\r\nlong=" + longValue + "\r\nafter=1\r\n",
       {{"main", "long", longValue.substr(0, 2047)}, {"main", "after", "1"}}},
      {"LongQuotedLine", "[main]\r\nq1=\"" + longValue + "\"\r\nq2=\"" + longValue.substr(0, 2047) + "\"\r\n",
       {{"main", "q1", longValue.substr(0, 2047)},
        Differs("main", "q2", longValue.substr(0, 2047), longValue.substr(0, 2046), kQuotedFillsTheBuffer)}},
      {"LfLineEnds", "[main]\nServerIP=10.0.0.2\nlogin=b\n",
       {{"main", "ServerIP", "10.0.0.2"}, {"main", "login", "b"}}},
      {"NoFinalLineEnd", "[main]\r\nlogin=last",
       {{"main", "login", "last"}}},
      {"UnclosedSection", "[main\r\nk=1\r\n",
       {{"main", "k", std::nullopt}}},
      {"Windows1251", Cp(kCyrillicIni.c_str()),
       {{"main", "DirName0", Cp("Город")}, {"main", "Currency", Cp("грн")}}},
      // 0x98 is the one byte Windows-1251 leaves unassigned; Windows passes it
      // through as U+0098 and back, so it stays the byte it was.
      {"Windows1251Byte98", "[main]\r\nlogin=a\x98" + Cp("б") + "\r\n",
       {{"main", "login", "a\x98" + Cp("б")}}},
      // A value ends at a NUL byte, as a C string does.
      {"NulInValue", std::string("[main]\r\nServerIP=10.0.0.3\0junk\r\nq=\"ab\0c\"\r\nafter=1\r\n", 51),
       {{"main", "ServerIP", "10.0.0.3"}, {"main", "q", "\"ab"}, {"main", "after", "1"}}},
      {"Utf16LittleEndian", Utf16(kCyrillicIni.c_str(), false),
       {{"main", "DirName0", Cp("Город")}, {"main", "Currency", Cp("грн")}}},
      {"Utf16BigEndian", Utf16(kCyrillicIni.c_str(), true),
       {{"main", "DirName0", Cp("Город")}, {"main", "Currency", Cp("грн")}}},
      {"Utf8WithBom", "\xEF\xBB\xBF" + kCyrillicIni,
       {{"main", "DirName0", Cp("Город")}, {"main", "Currency", Cp("грн")}}},
      {"Utf8WithoutBom", kCyrillicIni,
       // Windows: each UTF-8 byte is one Windows-1251 character.
       {Differs("main", "DirName0", Cp("Город"), std::string("Город"), kUtf8WithoutMark),
        Differs("main", "Currency", Cp("грн"), std::string("грн"), kUtf8WithoutMark)}},
  };
}

class IniDiffTest : public ::testing::TestWithParam<Fixture> {};

TEST_P(IniDiffTest, OurReaderAndGetPrivateProfileString) {
  const Fixture& f = GetParam();
  win32test::TempDir tmp;
  const std::string path = tmp / "zv.ini";
  win32test::WriteBytes(path, f.bytes);
  const IniFile ours = IniFile::FromText(f.bytes);
  for (const Query& q : f.queries) {
    const std::string where = std::string(q.section) + "/" + q.key;
    EXPECT_EQ(ours.Find(q.section, q.key), q.ours) << where << " (our reader)";
    const Value windows = ReadProfileString(path, q.section, q.key);
    if (q.why[0] == '\0') {
      EXPECT_EQ(windows, q.ours) << where << ": GetPrivateProfileStringW differs from our reader";
    } else {
      EXPECT_EQ(windows, q.windows) << where << " (GetPrivateProfileStringW; kept apart because " << q.why << ")";
      EXPECT_NE(q.windows, q.ours) << where << ": listed as a difference, but both read the same";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, IniDiffTest, ::testing::ValuesIn(Fixtures()),
                         [](const ::testing::TestParamInfo<Fixture>& p) { return std::string(p.param.what); });

}  // namespace
}  // namespace zv::platform
