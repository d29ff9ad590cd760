// The message store: names, listing, reading, purging and failure texts.
// Every test runs in a fresh temporary current directory.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "messaging/msg_db.h"
#include "temp_cwd.h"
#ifndef _WIN32
#include "tests/platform/hostile_files.h"
#endif

namespace zv::messaging {
namespace {

namespace fs = std::filesystem;
using test::CountingTick;
using test::DirNames;
using test::ReadRaw;
using test::TempCwd;
using test::WriteRaw;

class MsgDbTest : public ::testing::Test {
 protected:
  TempCwd cwd_;
};

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// ---- Writing ------------------------------------------------------------

TEST_F(MsgDbTest, FirstMessageCreatesDirectoryAndOneFileWithRawBytes) {
  ASSERT_FALSE(fs::exists("messages"));
  MsgDb db([] { return 5230078u; });
  MsgRecord rec{"A\r\nB \xcf\xf0\xe8\xe2\xe5\xf2", 1165000000};
  ASSERT_EQ(db.AddMsg(rec), 0) << db.LastError();
  EXPECT_TRUE(fs::is_directory("messages"));
  EXPECT_EQ(DirNames(), std::vector<std::string>{"msg_1165000000_5230078"});
  // Stored byte for byte: no header, no change of line ends.
  EXPECT_EQ(ReadRaw("messages/msg_1165000000_5230078"), rec.Text);
  EXPECT_EQ(db.LastError(), "");
}

struct NameCase {
  std::int32_t sendTime;
  std::uint32_t tick;
  const char* name;
  std::int32_t readBack;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class MsgDbNameTest : public MsgDbTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(MsgDbNameTest, NameIsListedAndReadBack) {
  const NameCase& c = GetParam();
  MsgDb db([&] { return c.tick; });
  ASSERT_EQ(db.AddMsg({"text", c.sendTime}), 0);
  EXPECT_EQ(DirNames(), std::vector<std::string>{c.name});
  std::vector<std::string> names;
  ASSERT_EQ(db.ListMsgs(names, 10), 0) << db.LastError();
  ASSERT_EQ(names, std::vector<std::string>{c.name});
  MsgRecord back;
  ASSERT_EQ(db.ReadMsg(names[0], back), 0);
  EXPECT_EQ(back.SendTime, c.readBack);
  EXPECT_EQ(back.Text, "text");
}

INSTANTIATE_TEST_SUITE_P(
    Names, MsgDbNameTest,
    ::testing::Values(
        NameCase{1165000000, 5230078u, "msg_1165000000_5230078", 1165000000},
        // Times that do not print as ten characters are padded to ten.
        NameCase{0, 5230078u, "msg_0000000000_5230078", 0},
        NameCase{-5, 1u, "msg_-000000005_1", -5},
        NameCase{999999999, 2u, "msg_0999999999_2", 999999999},
        NameCase{-999999999, 2u, "msg_-999999999_2", -999999999},
        // Below -999999999 nothing fits ten characters: the earliest one that does.
        NameCase{INT32_MIN, 3u, "msg_-999999999_3", -999999999},
        // The tick count is printed as a signed 32-bit number.
        NameCase{INT32_MAX, 0xFFFFFFFFu, "msg_2147483647_-1", INT32_MAX},
        NameCase{1165000000, 0x80000000u, "msg_1165000000_-2147483648", 1165000000},
        NameCase{1165000000, 0u, "msg_1165000000_0", 1165000000}));

TEST_F(MsgDbTest, PaddedTimesSortBeforeEveryTenDigitTime) {
  MsgDb db(CountingTick(1));
  ASSERT_EQ(db.AddMsg({"late", 1165000000}), 0);
  ASSERT_EQ(db.AddMsg({"zero", 0}), 0);
  ASSERT_EQ(db.AddMsg({"early", 1000000000}), 0);
  std::vector<std::string> names;
  ASSERT_EQ(db.ListMsgs(names, 10), 0);
  std::sort(names.begin(), names.end(), &MsgDb::NameLess);
  EXPECT_EQ(names, (std::vector<std::string>{"msg_0000000000_2", "msg_1000000000_3", "msg_1165000000_1"}));
}

TEST_F(MsgDbTest, DefaultTickSourceGivesSignedDecimalTick) {
  MsgDb db;
  ASSERT_EQ(db.AddMsg({"x", 1165000000}), 0);
  const auto names = DirNames();
  ASSERT_EQ(names.size(), 1u);
  const std::string tick = names[0].substr(15);
  ASSERT_FALSE(tick.empty());
  std::size_t used = 0;
  const long long v = std::stoll(tick, &used);
  EXPECT_EQ(used, tick.size());
  EXPECT_GE(v, INT32_MIN);
  EXPECT_LE(v, INT32_MAX);
}

TEST_F(MsgDbTest, SameTimeAndTickReplacesTheFile) {
  MsgDb db([] { return 7u; });
  ASSERT_EQ(db.AddMsg({"first", 1165000000}), 0);
  ASSERT_EQ(db.AddMsg({"second", 1165000000}), 0);
  EXPECT_EQ(DirNames(), std::vector<std::string>{"msg_1165000000_7"});
  EXPECT_EQ(ReadRaw("messages/msg_1165000000_7"), "second");
}

TEST_F(MsgDbTest, TextIsStoredUpToItsFirstNul) {
  MsgDb db([] { return 1u; });
  ASSERT_EQ(db.AddMsg({std::string("ab\0cd", 5), 1165000000}), 0);
  EXPECT_EQ(ReadRaw("messages/msg_1165000000_1"), "ab");
}

// ---- Reading ------------------------------------------------------------

struct ReadCase {
  const char* what;
  std::string fileBytes;
  std::string text;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }

class MsgDbReadTest : public MsgDbTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(MsgDbReadTest, TextModeRead) {
  const ReadCase& c = GetParam();
  fs::create_directory("messages");
  WriteRaw("messages/msg_1165000000_1", c.fileBytes);
  MsgDb db;
  MsgRecord rec{"stale", 0};
  ASSERT_EQ(db.ReadMsg("msg_1165000000_1", rec), 0) << db.LastError();
  EXPECT_EQ(rec.Text, c.text);
  EXPECT_EQ(rec.SendTime, 1165000000);
}

std::string Repeat(char ch, std::size_t n) { return std::string(n, ch); }

INSTANTIATE_TEST_SUITE_P(
    Reads, MsgDbReadTest,
    ::testing::Values(
        ReadCase{"CrLf", "A\r\nB", "A\nB"},
        ReadCase{"TrailingLf", "line\n", "line\n"},
        ReadCase{"Empty", "", ""},
        ReadCase{"LoneCr", "a\rb\r", "ab"},
        ReadCase{"CrCrLf", "\r\r\n", "\n"},
        ReadCase{"EofByte", std::string("ab\x1A" "cd\r\nef"), "ab"},
        ReadCase{"EofFirst", std::string("\x1A" "abc"), ""},
        ReadCase{"Cp1251", "\xcf\xf0\xe8\xe2\xe5\xf2", "\xcf\xf0\xe8\xe2\xe5\xf2"},
        // CR LF split across two 1023-byte pieces.
        ReadCase{"CrLfAcrossPieces", Repeat('x', 1022) + "\r\n" + Repeat('y', 2000),
                 Repeat('x', 1022) + "\n" + Repeat('y', 2000)},
        ReadCase{"EofBytePastFirstPiece", Repeat('x', 1500) + "\x1A" + "tail", Repeat('x', 1500)},
        ReadCase{"LongExactMultiple", Repeat('z', 3 * 1023), Repeat('z', 3 * 1023)}),
    [](const ::testing::TestParamInfo<ReadCase>& p) { return std::string(p.param.what); });

TEST_F(MsgDbTest, CrLfMessageStoredAsFourBytesAndReadBackWithLf) {
  MsgDb db([] { return 9u; });
  ASSERT_EQ(db.AddMsg({"A\r\nB", 1165000000}), 0);
  EXPECT_EQ(ReadRaw("messages/msg_1165000000_9"), "A\r\nB");
  MsgRecord rec;
  ASSERT_EQ(db.ReadMsg("msg_1165000000_9", rec), 0);
  EXPECT_EQ(rec.Text, "A\nB");
}

// ---- Time field ---------------------------------------------------------

struct ParseCase {
  const char* name;
  int result;
  std::int32_t value;
};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseMsgTimeTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseMsgTimeTest, ReadsTenCharactersAfterPrefix) {
  const ParseCase& c = GetParam();
  std::int32_t v = 4242;
  EXPECT_EQ(MsgDb::ParseMsgTime(c.name, v), c.result) << c.name;
  EXPECT_EQ(v, c.result == 0 ? c.value : 4242) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, ParseMsgTimeTest,
    ::testing::Values(ParseCase{"msg_1165000000_5230078", 0, 1165000000},
                      ParseCase{"msg_0000000000_1", 0, 0},
                      ParseCase{"msg_-000000005_1", 0, -5},
                      ParseCase{"msg_2147483647_1", 0, INT32_MAX},
                      ParseCase{"msg_-999999999_1", 0, -999999999},
                      ParseCase{"msg_12345abcde_1", -1, 0},
                      ParseCase{"msg_2147483648_1", -1, 0},   // out of range
                      ParseCase{"msg_ 123456789_1", -1, 0},   // blank is no digit
                      ParseCase{"msg_+123456789_1", -1, 0},
                      ParseCase{"msg_----------_1", -1, 0},
                      ParseCase{"msg_123", 0, 123},           // fewer characters when shorter
                      ParseCase{"msg_", -1, 0},
                      ParseCase{"", -1, 0}));

TEST(MsgDbNameOrder, BytesCompareUnsignedAndPrefixFirst) {
  // Same second: the tick text compares as text, so _10 comes before _9.
  EXPECT_TRUE(MsgDb::NameLess("msg_1165000000_10", "msg_1165000000_9"));
  EXPECT_FALSE(MsgDb::NameLess("msg_1165000000_9", "msg_1165000000_10"));
  EXPECT_TRUE(MsgDb::NameLess("msg_1165000000_1", "msg_1165000000_10"));  // proper prefix first
  EXPECT_FALSE(MsgDb::NameLess("msg_1165000000_1", "msg_1165000000_1"));
  EXPECT_TRUE(MsgDb::NameLess("msg_1165000000_a", "msg_1165000000_\xe0"));  // 0xE0 is above 'a'
  EXPECT_TRUE(MsgDb::NameLess("msg_-000000005_1", "msg_0000000000_1"));
}

// ---- Listing ------------------------------------------------------------

TEST_F(MsgDbTest, ListingFollowsTheNameRule) {
  fs::create_directory("messages");
  const std::string longValid = "msg_1165000000_" + std::string(76, 'x');  // 91 characters
  const std::string longestValid = "msg_1165000000_" + std::string(75, 'x');  // 90: fits the path buffer
  for (const std::string& n :
       {std::string("msg_1165000000_1"), std::string("msg_0000000000_2"), std::string("msg_1165000001_"),
        std::string("msg_12345abcde_1"), std::string("msg_123456789_1"), std::string("msg_1165000000"),
        std::string("MSG_1165000000_1"), std::string("xmsg_1165000000_1"), std::string("other.txt"),
        longValid, longestValid}) {
    WriteRaw("messages/" + n, "m");
  }
  MsgDb db;
  std::vector<std::string> names;
  ASSERT_EQ(db.ListMsgs(names, 100), 0);
  EXPECT_EQ(Sorted(names), Sorted({"msg_1165000000_1", "msg_0000000000_2", "msg_1165000001_", longestValid}));
}

TEST_F(MsgDbTest, ListingStopsAtTheLimit) {
  MsgDb db(CountingTick(1));
  for (int i = 0; i < 5; ++i) ASSERT_EQ(db.AddMsg({"m", 1165000000 + i}), 0);
  std::vector<std::string> names{"left over"};
  ASSERT_EQ(db.ListMsgs(names, 3), 0);
  EXPECT_EQ(names.size(), 3u);
  ASSERT_EQ(db.ListMsgs(names, 0), 0);
  EXPECT_TRUE(names.empty());
  ASSERT_EQ(db.ListMsgs(names, 5), 0);
  EXPECT_EQ(names.size(), 5u);
}

struct ListFailCase {
  const char* what;
  std::vector<std::string> files;  // empty: directory missing unless makeDir
  bool makeDir;
  int result;
};
void PrintTo(const ListFailCase& c, std::ostream* os) { *os << c.what; }

class MsgDbListFailTest : public MsgDbTest, public ::testing::WithParamInterface<ListFailCase> {};

TEST_P(MsgDbListFailTest, Listing) {
  const ListFailCase& c = GetParam();
  if (c.makeDir) fs::create_directory("messages");
  for (const auto& f : c.files) WriteRaw("messages/" + f, "m");
  MsgDb db;
  std::vector<std::string> names{"left over"};
  EXPECT_EQ(db.ListMsgs(names, 100), c.result);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(db.LastError(), c.result == 0 ? "" : "FindFirstFile error.");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MsgDbListFailTest,
    ::testing::Values(ListFailCase{"MissingDirectory", {}, false, -1},
                      ListFailCase{"EmptyDirectory", {}, true, -1},
                      ListFailCase{"NoMatchingName", {"notes.txt", "msg_1_2"}, true, -1},
                      // A name of the right shape starts the listing even if its time is no number.
                      ListFailCase{"OnlyBadTimeField", {"msg_12345abcde_1"}, true, 0}),
    [](const ::testing::TestParamInfo<ListFailCase>& p) { return std::string(p.param.what); });

TEST_F(MsgDbTest, MessagesAsAFileFailsListing) {
  WriteRaw("messages", "not a directory");
  MsgDb db;
  std::vector<std::string> names;
  EXPECT_EQ(db.ListMsgs(names, 10), -1);
  EXPECT_EQ(db.LastError(), "FindFirstFile error.");
}

// ---- Purging ------------------------------------------------------------

struct PurgeCase {
  int messages;
  std::size_t remaining;
};
void PrintTo(const PurgeCase& c, std::ostream* os) { *os << c.messages << " files keep " << c.remaining; }

class MsgDbPurgeTest : public MsgDbTest, public ::testing::WithParamInterface<PurgeCase> {};

TEST_P(MsgDbPurgeTest, KeepsThe200Newest) {
  const PurgeCase& c = GetParam();
  MsgDb db(CountingTick(100));
  // Shuffled send times so the directory order says nothing about age.
  std::vector<std::int32_t> times;
  for (int i = 0; i < c.messages; ++i) times.push_back(1165000000 + (i * 7919) % c.messages);
  for (std::int32_t t : times) ASSERT_EQ(db.AddMsg({"m", t}), 0);
  // Files that are no messages are never touched.
  WriteRaw("messages/msg_12345abcde_1", "x");
  WriteRaw("messages/readme.txt", "x");

  std::vector<std::string> before;
  ASSERT_EQ(db.ListMsgs(before, 10000), 0);
  std::sort(before.begin(), before.end(), &MsgDb::NameLess);
  ASSERT_EQ(before.size(), static_cast<std::size_t>(c.messages));

  ASSERT_EQ(db.PurgeMsgs(), 0);
  std::vector<std::string> after;
  ASSERT_EQ(db.ListMsgs(after, 10000), 0);
  std::sort(after.begin(), after.end(), &MsgDb::NameLess);
  ASSERT_EQ(after.size(), c.remaining);
  EXPECT_TRUE(std::equal(after.begin(), after.end(), before.end() - static_cast<std::ptrdiff_t>(c.remaining)));
  EXPECT_TRUE(fs::exists("messages/msg_12345abcde_1"));
  EXPECT_TRUE(fs::exists("messages/readme.txt"));
}

INSTANTIATE_TEST_SUITE_P(Counts, MsgDbPurgeTest,
                         ::testing::Values(PurgeCase{1, 1}, PurgeCase{199, 199}, PurgeCase{200, 200},
                                           PurgeCase{201, 200}, PurgeCase{250, 200}));

TEST_F(MsgDbTest, PurgeOrdersTheSameSecondByTickText) {
  fs::create_directory("messages");
  for (int i = 0; i < 199; ++i) WriteRaw("messages/msg_" + std::to_string(1200000000 + i) + "_1", "m");
  WriteRaw("messages/msg_1165000000_9", "m");
  WriteRaw("messages/msg_1165000000_10", "m");
  MsgDb db;
  ASSERT_EQ(db.PurgeMsgs(), 0);
  // "_10" is the smaller name, so it is the oldest and goes.
  EXPECT_FALSE(fs::exists("messages/msg_1165000000_10"));
  EXPECT_TRUE(fs::exists("messages/msg_1165000000_9"));
}

TEST_F(MsgDbTest, PurgeRemovesPaddedOldTimesFirst) {
  MsgDb db(CountingTick(1));
  ASSERT_EQ(db.AddMsg({"zero", 0}), 0);
  ASSERT_EQ(db.AddMsg({"negative", -5}), 0);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(db.AddMsg({"m", 1165000000 + i}), 0);
  ASSERT_EQ(db.PurgeMsgs(), 0);
  const auto names = DirNames();
  EXPECT_EQ(names.size(), 200u);
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& n) { return n.rfind("msg_1165", 0) == 0; }),
            200);
}

TEST_F(MsgDbTest, PurgeWithoutDirectoryFails) {
  MsgDb db;
  EXPECT_EQ(db.PurgeMsgs(), -1);
  EXPECT_EQ(db.LastError(), "FindFirstFile error.");
  EXPECT_FALSE(fs::exists("messages"));
}

// ---- Failures -----------------------------------------------------------

// POSIX only: Windows cannot remove a process's current directory, and has
// no file size limit per process.
#ifndef _WIN32
TEST_F(MsgDbTest, AddMsgCannotCreateDirectory) {
  // The current directory has gone: nothing can be created below it.
  fs::create_directory("gone");
  fs::current_path("gone");
  fs::remove(cwd_.Dir() / "gone");
  MsgDb db;
  EXPECT_EQ(db.AddMsg({"x", 1165000000}), -1);
  EXPECT_EQ(db.LastError(), "AddMsg error: cannot create directory messages");
}

#endif

TEST_F(MsgDbTest, AddMsgCannotOpenFileWhenMessagesIsAFile) {
  WriteRaw("messages", "not a directory");
  MsgDb db;
  EXPECT_EQ(db.AddMsg({"x", 1165000000}), -1);
  EXPECT_EQ(db.LastError(), "AddMsg error: cannot open file");
}

#ifndef _WIN32
TEST_F(MsgDbTest, AddMsgReportsAShortWriteAndLeavesNoFile) {
  // Files may grow to 8 bytes only; the write past that fails (EFBIG).
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 8;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  MsgDb db([] { return 1u; });
  const int result = db.AddMsg({std::string(100, 'x'), 1165000000});
  const int shortResult = db.AddMsg({"1234", 1165000001});
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(result, -1);
  EXPECT_FALSE(fs::exists("messages/msg_1165000000_1"));
  // A message that fits is still stored, and the last failure text stays.
  EXPECT_EQ(shortResult, 0);
  EXPECT_EQ(db.LastError(), "AddMsg error: cannot write file");
  EXPECT_EQ(ReadRaw("messages/msg_1165000001_1"), "1234");
}
#endif

TEST_F(MsgDbTest, ReadMsgFailures) {
  fs::create_directory("messages");
  fs::create_directory("messages/msg_1165000000_2");
#ifndef _WIN32
  fs::create_symlink("does-not-exist", "messages/msg_1165000000_3");
#endif
  MsgDb db;
  MsgRecord rec{"stale", 7};

  EXPECT_EQ(db.ReadMsg("msg_1165000000_1", rec), -1);  // no such file
  EXPECT_EQ(db.LastError(), "ReadMsg error: cannot open file");
  // The time is read from the name before the file is opened; the text stays.
  EXPECT_EQ(rec.SendTime, 1165000000);
  EXPECT_EQ(rec.Text, "stale");

  std::vector<std::string> names;
  ASSERT_EQ(db.ListMsgs(names, 1), 0);  // success leaves the text alone
  EXPECT_EQ(db.LastError(), "ReadMsg error: cannot open file");

  // A directory is no regular file: refused at the open, as on the desktop.
  db = MsgDb();
  EXPECT_EQ(db.ReadMsg("msg_1165000000_2", rec), -1);
  EXPECT_EQ(db.LastError(), "ReadMsg error: cannot open file");

  // No valid time field: fails and leaves the last text and the record unchanged.
  rec = {"stale", 7};
  EXPECT_EQ(db.ReadMsg("msg_12345abcde_1", rec), -1);
  EXPECT_EQ(db.LastError(), "ReadMsg error: cannot open file");
  EXPECT_EQ(rec.SendTime, 7);
  EXPECT_EQ(rec.Text, "stale");

#ifndef _WIN32
  EXPECT_EQ(db.ReadMsg("msg_1165000000_3", rec), -1);  // a dangling link
  EXPECT_EQ(db.LastError(), "ReadMsg error: cannot open file");
#endif

  // Only bare names of this directory are read.
  WriteRaw("secret_1165000000", "s");
  EXPECT_EQ(db.ReadMsg("msg_1165000000_/../../secret_1165000000", rec), -1);
  EXPECT_EQ(db.LastError(), "ReadMsg error: cannot open file");
  EXPECT_EQ(db.ReadMsg("msg_1165000000_\\..\\..\\secret_1165000000", rec), -1);
  EXPECT_EQ(db.LastError(), "ReadMsg error: cannot open file");
  // A name too long for the 100-byte path buffer.
  EXPECT_EQ(db.ReadMsg("msg_1165000000_" + std::string(76, 'x'), rec), -1);
  EXPECT_EQ(db.LastError(), "ReadMsg error: cannot open file");
}

// Entries named like messages that are no message files: a FIFO (a blocking
// open would never return), a device and a link to one (endless), and a file
// far longer than any message. None hangs or exhausts memory: the first three
// are refused as files that cannot be opened, the long one is read up to
// 64 KiB.
#ifndef _WIN32
TEST_F(MsgDbTest, HostileEntriesAreRefusedOrCut) {
  fs::create_directory("messages");
  std::string longText;
  for (int i = 0; longText.size() < 64 * 1024 + 100; ++i) longText += "line " + std::to_string(i) + "\n";
  for (zv::testing::Hostile h : zv::testing::kAllHostile) {
    const std::string name = "msg_1165000000_" + zv::testing::HostileFileName(h);
    if (zv::testing::SkipIfOutOfReach(h, zv::testing::MakeHostile(h, "messages/" + name, longText))) continue;
    zv::testing::ScopedAlarm alarm(10);
    MsgDb db;
    MsgRecord rec{"stale", 7};
    if (h == zv::testing::Hostile::Oversize) {
      ASSERT_EQ(db.ReadMsg(name, rec), 0) << db.LastError();
      EXPECT_EQ(rec.Text, longText.substr(0, 64 * 1024));
      EXPECT_EQ(db.LastError(), "");
    } else {
      EXPECT_EQ(db.ReadMsg(name, rec), -1) << zv::testing::HostileName(h);
      EXPECT_EQ(db.LastError(), "ReadMsg error: cannot open file") << zv::testing::HostileName(h);
      EXPECT_EQ(rec.Text, "stale");
    }
    EXPECT_EQ(rec.SendTime, 1165000000);
  }
  // Listed like any message (the name decides), and purged like one.
  std::vector<std::string> names;
  MsgDb db;
  ASSERT_EQ(db.ListMsgs(names, 10), 0);
  EXPECT_GE(names.size(), 3u);
}
#endif

TEST_F(MsgDbTest, LastErrorStartsEmptyAndSurvivesSuccess) {
  MsgDb db([] { return 1u; });
  EXPECT_EQ(db.LastError(), "");
  std::vector<std::string> names;
  EXPECT_EQ(db.ListMsgs(names, 10), -1);
  ASSERT_EQ(db.AddMsg({"x", 1165000000}), 0);
  ASSERT_EQ(db.PurgeMsgs(), 0);
  EXPECT_EQ(db.LastError(), "FindFirstFile error.");
}

}  // namespace
}  // namespace zv::messaging
