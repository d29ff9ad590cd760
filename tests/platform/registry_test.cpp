#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/atomic_file.h"
#include "platform/cp1251.h"
#include "platform/safe_file.h"
#include "tests/platform/fsize_limit.h"
#include "tests/platform/hostile_files.h"
#include "tests/platform/temp_dir.h"
#include "tests/platform/unprivileged.h"

namespace zv::platform {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

const std::string kKey = "HKEY_CURRENT_USER\\Software\\Halvinor\\zv";

std::string Cp(const char* utf8) { return Utf8ToCp1251(utf8); }

TEST(RegFileFormat, WritesTheExportFormExactly) {
  const RegValueList values = {
      {"ServerIP", RegValue::Text("192.168.1.1")},
      {"ServerPort", RegValue::Dword(5555)},
      {"Path", RegValue::Text("C:\\a \"b\"")},
      {"DirName0", RegValue::Text(Cp("Напр. 1"))},
      {"LowCash", RegValue::Binary(std::string("\x00\x00\x00\x00\x00\x00\xf0\x3f", 8))},
      {"Exp", RegValue{kRegExpandSz, "%A%"}},
      {"Neg", RegValue::Dword(0xFFFFFFFFu)},
  };
  EXPECT_EQ(FormatRegFile(kKey, values),
            "Windows Registry Editor Version 5.00\n"
            "\n"
            "[HKEY_CURRENT_USER\\Software\\Halvinor\\zv]\n"
            "\"ServerIP\"=\"192.168.1.1\"\n"
            "\"ServerPort\"=dword:000015b3\n"
            "\"Path\"=\"C:\\\\a \\\"b\\\"\"\n"
            "\"DirName0\"=\"Напр. 1\"\n"
            "\"LowCash\"=hex:00,00,00,00,00,00,f0,3f\n"
            "\"Exp\"=hex(2):25,00,41,00,25,00,00,00\n"
            "\"Neg\"=dword:ffffffff\n"
            "\n");
}

TEST(RegFileFormat, EveryValueSurvivesFormatAndParse) {
  std::string allBytes;
  for (int b = 0; b < 256; ++b) allBytes += static_cast<char>(b);
  std::string cpAll;  // every Windows-1251 character with a meaning
  for (int b = 1; b < 256; ++b)
    if (b != 0x98 && b != '\r' && b != '\n') cpAll += static_cast<char>(b);
  const RegValueList values = {
      {"empty", RegValue::Text("")},
      {"quotes", RegValue::Text("\\\"\\\\\"")},
      {"cyr", RegValue::Text(Cp("Предупреждение ёЁ №"))},
      {"cpAll", RegValue::Text(cpAll)},
      {"lines", RegValue::Text("two\r\nlines")},  // only fits the hexadecimal form
      {"inner nul", RegValue::Text(std::string("19\x01\x00" "18.0.2", 10))},  // hexadecimal form too
      {"exp", RegValue{kRegExpandSz, Cp("%PATH%\\Привет")}},
      {"dw0", RegValue::Dword(0)},
      {"bin0", RegValue::Binary("")},
      {"bin", RegValue::Binary(allBytes)},  // long: wrapped over lines
      {"qword", RegValue{0xb, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)}},
      {"short dword", RegValue{kRegDword, std::string("\x07", 1)}},
      {Cp("имя"), RegValue::Dword(7)},
  };
  const std::string text = FormatRegFile(kKey, values);
  // Hexadecimal lists are wrapped within 80 columns, as an export does.
  for (std::size_t pos = 0, nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1) {
    const std::string line = text.substr(pos, nl - pos);
    if (line.find("=hex") != std::string::npos || line.rfind("  ", 0) == 0) {
      EXPECT_LE(line.size(), 80u) << "line not wrapped: " << line;
    }
  }
  EXPECT_TRUE(IsValidUtf8(text));
  EXPECT_EQ(ParseRegFile(text, kKey, "f.reg"), values);
}

TEST(RegFileFormat, ReadsWhatTheRegistryEditorWrites) {
  // UTF-16LE with BOM and CRLF, a key name in other case, a comment, a
  // deletion entry, a default value and a wrapped list.
  const std::string utf8 =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\Halvinor\\ZV]\r\n"
      "; exported\r\n"
      "@=\"default\"\r\n"
      "\"Gone\"=\"x\"\r\n"
      "\"Gone\"=-\r\n"
      "\"LowCash\"=hex:00,00,00,00,\\\r\n"
      "  00,00,f0,3f\r\n"
      "\"login\"=\"Вася\"\r\n"
      "\"X\"=hex(1):41,00,0a,00,42,00,00,00\r\n";
  // The same text as UTF-16LE (ASCII and two-byte UTF-8 sequences only).
  std::u16string u;
  {
    const std::string plain = utf8;
    std::size_t i = 0;
    while (i < plain.size()) {
      const auto c = static_cast<unsigned char>(plain[i]);
      if (c < 0x80) {
        u += static_cast<char16_t>(c);
        ++i;
      } else {
        u += static_cast<char16_t>(((c & 0x1F) << 6) | (static_cast<unsigned char>(plain[i + 1]) & 0x3F));
        i += 2;
      }
    }
  }
  std::string utf16 = "\xFF\xFE";
  for (char16_t c : u) {
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
  }
  const RegValueList expected = {
      {"", RegValue::Text("default")},
      {"LowCash", RegValue::Binary(std::string("\x00\x00\x00\x00\x00\x00\xf0\x3f", 8))},
      {"login", RegValue::Text(Cp("Вася"))},
      {"X", RegValue::Text("A\nB")},
  };
  EXPECT_EQ(ParseRegFile(utf16, kKey, "f.reg"), expected);
  EXPECT_EQ(ParseRegFile("\xEF\xBB\xBF" + utf8, kKey, "f.reg"), expected);  // UTF-8 with BOM
  EXPECT_TRUE(ParseRegFile("", kKey, "f.reg").empty());                    // nothing: an empty key
}

TEST(RegFileFormat, RejectsMalformedFilesNamingFileAndLine) {
  const std::string head = "Windows Registry Editor Version 5.00\n\n[" + kKey + "]\n";
  struct Case {
    std::string text;
    std::string where;
  } cases[] = {
      {"REGEDIT4\n", "f.reg, line 1: "},
      {"Windows Registry Editor Version 5.00\n\n\"a\"=\"b\"\n", "f.reg, line 3: "},
      {"Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Other]\n", "f.reg, line 3: "},
      {head + "[" + kKey + "]\n", "f.reg, line 4: "},
      {head + "\"a\"=\"b\n", "f.reg, line 4: "},
      {head + "\"a\"=\"b\" junk\n", "f.reg, line 4: "},
      {head + "\"a\"=\"b\\n\"\n", "f.reg, line 4: "},
      {head + "\"ok\"=dword:1\n\"a\"=dword:123456789\n", "f.reg, line 5: "},
      {head + "\"a\"=dword:xyz\n", "f.reg, line 4: "},
      {head + "\"a\"=hex:0g\n", "f.reg, line 4: "},
      {head + "\"a\"=hex:00,\n", "f.reg, line 4: "},
      {head + "\"a\"=hex:00 01\n", "f.reg, line 4: "},
      {head + "\"a\"=hex(2):41,00,41\n", "f.reg, line 4: "},
      {head + "\"a\"=hex(zz):00\n", "f.reg, line 4: "},
      {head + "\"a\"=sz:1\n", "f.reg, line 4: "},
      {head + "a=1\n", "f.reg, line 4: "},
      {head + "\"a\"\n", "f.reg, line 4: "},
      {head + "\"a\"=\"\xC0\xC1\"\n", "f.reg, line 4: "},  // not UTF-8
      {head + "\"a\"=hex:00,\\\n", "f.reg, line 4: "},
      {"Windows Registry Editor Version 5.00\n\n", "f.reg, line 2: "},
  };
  for (const Case& c : cases) {
    try {
      ParseRegFile(c.text, kKey, "f.reg");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const RegistryFormatError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.where.size()), c.where) << c.text << " -> " << e.what();
    }
  }
}

class FileStoreTest : public ::testing::Test {
 protected:
  TempDir tmp;
  std::string dir = tmp / "cfg/Halvinor";
  std::string file = dir + "/zv.reg";
  FileRegistryStore store{file, kKey};
};

TEST_F(FileStoreTest, MissingKeyIsEmptyAndAppearsWithTheFirstCommit) {
  auto key = store.Open(RegAccess::Write);
  ASSERT_NE(key, nullptr);
  EXPECT_FALSE(key->Query("ServerIP").has_value());
  EXPECT_EQ(key->Commit(), std::nullopt);  // nothing set: nothing written
  EXPECT_FALSE(std::filesystem::exists(file));

  ASSERT_TRUE(key->Set("ServerIP", RegValue::Text("10.0.0.1")));
  ASSERT_TRUE(key->Set("serverport", RegValue::Dword(70000)));
  ASSERT_TRUE(key->Set("SERVERIP", RegValue::Text("10.0.0.2")));  // names ignore case
  EXPECT_EQ(key->Query("ServerIP"), RegValue::Text("10.0.0.2"));  // set values are seen at once
  EXPECT_FALSE(std::filesystem::exists(file));                   // and stored by the commit
  EXPECT_EQ(key->Commit(), std::nullopt);
  EXPECT_EQ(ReadFile(file), FormatRegFile(kKey, {{"ServerIP", RegValue::Text("10.0.0.2")},
                                                 {"serverport", RegValue::Dword(70000)}}));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto again = store.Open(RegAccess::Read);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Query("ServerPort"), RegValue::Dword(70000));
  EXPECT_EQ(again->Query("serverip"), RegValue::Text("10.0.0.2"));
  EXPECT_FALSE(again->Set("ServerIP", RegValue::Text("1.1.1.1")));  // opened for reading
  EXPECT_EQ(again->Commit(), std::nullopt);
  EXPECT_EQ(store.Open(RegAccess::Read)->Query("ServerIP"), RegValue::Text("10.0.0.2"));

  // Values set and never committed are dropped.
  store.Open(RegAccess::Write)->Set("ServerIP", RegValue::Text("9.9.9.9"));
  EXPECT_EQ(store.Open(RegAccess::Read)->Query("ServerIP"), RegValue::Text("10.0.0.2"));

  // Only the store file is left: no temporary files beside it.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(FileStoreTest, ACommitThatChangesNothingDoesNotRewriteTheFile) {
  auto key = store.Open(RegAccess::Write);
  ASSERT_TRUE(key->Set("A", RegValue::Dword(1)));
  ASSERT_EQ(key->Commit(), std::nullopt);
  struct stat before {}, after {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  ASSERT_TRUE(key->Set("a", RegValue::Dword(1)));
  ASSERT_TRUE(key->Set("B", RegValue::Dword(1)));
  ASSERT_TRUE(key->Set("B", RegValue::Dword(1)));
  auto other = store.Open(RegAccess::Write);  // set and set back
  ASSERT_TRUE(other->Set("A", RegValue::Dword(5)));
  ASSERT_TRUE(other->Set("A", RegValue::Dword(1)));
  ASSERT_EQ(other->Commit(), std::nullopt);
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  ASSERT_EQ(key->Commit(), std::nullopt);  // B is new: a new file renamed over the old
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);
}

TEST_F(FileStoreTest, FailedCommitKeepsTheOldFileAndNamesTheFirstChange) {
  auto key = store.Open(RegAccess::Write);
  ASSERT_TRUE(key->Set("Old", RegValue::Text("kept")));
  ASSERT_TRUE(key->Set("Same", RegValue::Dword(3)));
  ASSERT_EQ(key->Commit(), std::nullopt);
  const std::string old = ReadFile(file);
  {
    // A full disk: writing more than 16 bytes into any file fails.
    testing::ScopedFileSizeLimit limit(16);
    ASSERT_TRUE(key->Set("Same", RegValue::Dword(3)));  // unchanged: not the one named
    ASSERT_TRUE(key->Set("New", RegValue::Text("value")));
    ASSERT_TRUE(key->Set("Old", RegValue::Text("changed")));
    EXPECT_EQ(key->Commit(), "New");
  }
  EXPECT_EQ(ReadFile(file), old);
  EXPECT_FALSE(key->Query("New").has_value());  // the key holds what it held
  EXPECT_EQ(key->Query("Old"), RegValue::Text("kept"));
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    EXPECT_EQ(e.path().filename(), "zv.reg");
    ++entries;
  }
  EXPECT_EQ(entries, 1);
  ASSERT_TRUE(key->Set("New", RegValue::Text("value")));  // space again: it works
  EXPECT_EQ(key->Commit(), std::nullopt);
  EXPECT_EQ(store.Open(RegAccess::Read)->Query("New"), RegValue::Text("value"));
}

TEST_F(FileStoreTest, UnparseableFileIsNeverOverwritten) {
  ASSERT_TRUE(MakeDirs(dir));
  const std::string junk = "Windows Registry Editor Version 5.00\n\n[" + kKey + "]\n\"a\"=dword:1\nnot a value\n";
  WriteFile(file, junk);
  for (RegAccess access : {RegAccess::Read, RegAccess::Write}) {
    try {
      store.Open(access);
      ADD_FAILURE() << "opened";
    } catch (const RegistryFormatError& e) {
      EXPECT_EQ(std::string(e.what()), file + ", line 5: a value line must start with a quoted name");
    }
  }
  EXPECT_EQ(ReadFile(file), junk);
}

TEST_F(FileStoreTest, DirectoryThatCannotBeMadeFailsTheWrite) {
  // The configuration directory is a plain file: nothing can be created below it.
  WriteFile(tmp / "cfg", "x");
  // The key can be neither opened nor created.
  EXPECT_EQ(store.Open(RegAccess::Write), nullptr);
  EXPECT_EQ(store.Open(RegAccess::Read), nullptr);
  EXPECT_EQ(ReadFile(tmp / "cfg"), "x");
}

TEST_F(FileStoreTest, StoreFileThatCannotBeReadGivesNoKey) {
  ASSERT_TRUE(MakeDirs(file));  // a directory where the file should be
  EXPECT_EQ(store.Open(RegAccess::Read), nullptr);
}

// Two processes of the program saving at the same time: every commit
// replaces the whole file, so a reader sees one writer's complete save,
// never a torn or mixed file, and the last file is well-formed.
TEST_F(FileStoreTest, TwoProcessesCommittingAtOnceLeaveAWellFormedFile) {
  constexpr int kCommits = 60;
  constexpr int kValues = 12;
  auto writer = [&](int id) {
    for (int i = 0; i < kCommits; ++i) {
      try {
        auto key = store.Open(RegAccess::Write);
        if (!key) return 3;
        const std::string stamp = std::to_string(id) + ":" + std::to_string(i);
        for (int v = 0; v < kValues; ++v) key->Set("V" + std::to_string(v), RegValue::Text(stamp));
        // Sizes differ from save to save, so a torn file would show.
        key->Set("Pad", RegValue::Binary(std::string(static_cast<std::size_t>((i * 37 + id * 11) % 300), 'x')));
        if (key->Commit()) return 1;
      } catch (const RegistryFormatError&) {
        return 2;
      }
    }
    return 0;
  };
  pid_t pids[2] = {};
  for (int id = 0; id < 2; ++id) {
    pids[id] = ::fork();
    if (pids[id] == 0) ::_exit(writer(id + 1));
  }
  // Read while they write: each snapshot is one save, whole.
  int snapshots = 0, mixed = 0;
  std::string torn;
  int statuses[2] = {-1, -1};
  int running = 0;
  for (pid_t pid : pids) running += pid > 0 ? 1 : 0;
  ASSERT_EQ(running, 2) << "fork failed";
  while (running > 0) {
    for (int id = 0; id < 2; ++id) {
      if (pids[id] != 0 && ::waitpid(pids[id], &statuses[id], WNOHANG) == pids[id]) {
        pids[id] = 0;
        --running;
      }
    }
    try {
      auto key = store.Open(RegAccess::Read);
      if (!key || !key->Query("V0")) continue;
      ++snapshots;
      const auto first = key->Query("V0");
      for (int v = 1; v < kValues; ++v)
        if (key->Query("V" + std::to_string(v)) != first) ++mixed;
    } catch (const RegistryFormatError& e) {
      if (torn.empty()) torn = e.what();
    }
  }
  EXPECT_EQ(torn, "") << "a reader saw a torn file";
  EXPECT_EQ(mixed, 0) << "a reader saw values of two saves";
  EXPECT_GT(snapshots, 0);
  for (int status : statuses) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
  const RegValueList kept = ParseRegFile(ReadFile(file), kKey, file);
  ASSERT_EQ(kept.size(), static_cast<std::size_t>(kValues + 1));
  const std::string last = kept[0].second.data;
  EXPECT_TRUE(last == "1:" + std::to_string(kCommits - 1) || last == "2:" + std::to_string(kCommits - 1)) << last;
  for (int v = 1; v < kValues; ++v) EXPECT_EQ(kept[static_cast<std::size_t>(v)].second.data, last);
  // No temporary files are left beside the store.
  for (const auto& e : std::filesystem::directory_iterator(dir)) EXPECT_EQ(e.path().filename(), "zv.reg");
  RecordProperty("snapshots", snapshots);
}

// Later lines for a name replace its value in place; a deletion entry takes it
// out, and a value set again after that comes last. Names ignore case.
TEST(RegFileFormat, RepeatedAndDeletedNamesKeepTheirOrder) {
  const std::string text = "Windows Registry Editor Version 5.00\n\n[" + kKey +
                           "]\n\"A\"=dword:1\n\"B\"=dword:2\n\"C\"=dword:3\n\"a\"=dword:4\n"
                           "\"b\"=-\n\"D\"=dword:5\n\"B\"=dword:6\n\"Gone\"=-\n\"C\"=-\n";
  const RegValueList expected = {{"A", RegValue::Dword(4)}, {"D", RegValue::Dword(5)}, {"B", RegValue::Dword(6)}};
  EXPECT_EQ(ParseRegFile(text, kKey, "f.reg"), expected);
}

// A store of many values: every one is found by name, in any case.
TEST_F(FileStoreTest, ManyValuesAreAllFoundByName) {
  RegValueList values;
  for (int i = 0; i < 5000; ++i) values.emplace_back("Name" + std::to_string(i), RegValue::Dword(static_cast<std::uint32_t>(i)));
  ASSERT_TRUE(MakeDirs(dir));
  WriteFile(file, FormatRegFile(kKey, values));
  auto key = store.Open(RegAccess::Write);
  ASSERT_NE(key, nullptr);
  for (int i = 0; i < 5000; i += 7) EXPECT_EQ(key->Query("NAME" + std::to_string(i)), RegValue::Dword(static_cast<std::uint32_t>(i)));
  ASSERT_TRUE(key->Set("name4999", RegValue::Dword(1)));
  ASSERT_TRUE(key->Set("Extra", RegValue::Dword(2)));
  ASSERT_EQ(key->Commit(), std::nullopt);
  values.back().second = RegValue::Dword(1);
  values.emplace_back("Extra", RegValue::Dword(2));
  EXPECT_EQ(ReadFile(file), FormatRegFile(kKey, values));
}

// A store that is a FIFO, a device, a link to one, or longer than the cap
// cannot be opened: no hang, no endless read.
TEST_F(FileStoreTest, HostileStoreCannotBeOpened) {
  ASSERT_TRUE(MakeDirs(dir));
  const std::string big = FormatRegFile(kKey, {{"Pad", RegValue::Binary(std::string(kStoreFileCap / 2, 'x'))}});
  ASSERT_GT(big.size(), kStoreFileCap);
  for (testing::Hostile h : testing::kAllHostile) {
    std::filesystem::remove(file);
    if (testing::SkipIfOutOfReach(h, testing::MakeHostile(h, file, big))) continue;
    testing::ScopedAlarm alarm(10);
    EXPECT_EQ(store.Open(RegAccess::Read), nullptr) << testing::HostileName(h);
    EXPECT_EQ(store.Open(RegAccess::Write), nullptr) << testing::HostileName(h);
  }
}

// A store that is a symbolic link (kept with other configuration, say) is
// written through: the link stays, the file it points to gets the values,
// replaced atomically in its own folder.
TEST_F(FileStoreTest, SymlinkedStoreIsWrittenThroughTheLink) {
  ASSERT_TRUE(MakeDirs(dir));
  const std::string realDir = tmp / "dotfiles";
  ASSERT_TRUE(MakeDirs(realDir));
  const std::string target = realDir + "/zv.reg";
  WriteFile(target, FormatRegFile(kKey, {{"Old", RegValue::Text("kept")}}));
  for (const std::string& link : {target, std::string("../../dotfiles/zv.reg")}) {  // absolute, relative
    std::filesystem::remove(file);
    ASSERT_EQ(::symlink(link.c_str(), file.c_str()), 0);
    auto key = store.Open(RegAccess::Write);
    ASSERT_NE(key, nullptr) << link;
    EXPECT_EQ(key->Query("Old"), RegValue::Text("kept"));
    ASSERT_TRUE(key->Set("Via", RegValue::Text(link)));
    ASSERT_EQ(key->Commit(), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_symlink(file)) << link;
    EXPECT_EQ(std::filesystem::read_symlink(file), link);
    EXPECT_EQ(ParseRegFile(ReadFile(target), kKey, target),
              (RegValueList{{"Old", RegValue::Text("kept")}, {"Via", RegValue::Text(link)}}));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  // Nothing left over in either folder.
  for (const std::string& d : {dir, realDir})
    for (const auto& e : std::filesystem::directory_iterator(d)) EXPECT_EQ(e.path().filename(), "zv.reg") << d;
}

TEST(AtomicWrite, WritesThroughChainsOfLinks) {
  TempDir tmp;
  ASSERT_TRUE(MakeDirs(tmp / "a"));
  ASSERT_TRUE(MakeDirs(tmp / "b"));
  ASSERT_EQ(::symlink("../b/second", (tmp / "a/first").c_str()), 0);  // relative to its folder
  ASSERT_EQ(::symlink((tmp / "b/file").c_str(), (tmp / "b/second").c_str()), 0);
  ASSERT_TRUE(AtomicWriteFile(tmp / "a/first", "one"));  // the end of the chain is created
  EXPECT_EQ(ReadFile(tmp / "b/file"), "one");
  ASSERT_TRUE(AtomicWriteFile(tmp / "a/first", "two"));  // and then replaced
  EXPECT_EQ(ReadFile(tmp / "b/file"), "two");
  EXPECT_TRUE(std::filesystem::is_symlink(tmp / "a/first"));
  EXPECT_TRUE(std::filesystem::is_symlink(tmp / "b/second"));
  // A loop of links is refused and changes nothing.
  ASSERT_EQ(::symlink("loop2", (tmp / "loop1").c_str()), 0);
  ASSERT_EQ(::symlink("loop1", (tmp / "loop2").c_str()), 0);
  errno = 0;
  EXPECT_FALSE(AtomicWriteFile(tmp / "loop1", "x"));
  EXPECT_EQ(errno, ELOOP);
  EXPECT_TRUE(std::filesystem::is_symlink(tmp / "loop1"));
}

// In a sticky folder anyone may write to (/tmp), a link planted by another
// user is not followed, as the kernel refuses it to open(): else a file
// written by name there (a status file, say) would replace whatever the
// planter pointed it at, in a folder the planter cannot write to. A link of
// our own, or of the folder's owner, is followed as everywhere else.
TEST(AtomicWrite, RefusesAnotherUsersLinkInASharedStickyFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  TempDir tmp;
  const std::string shared = tmp / "shared", victim = tmp / "victim";
  ASSERT_TRUE(MakeDirs(shared));
  ASSERT_TRUE(MakeDirs(victim));
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  WriteFile(victim + "/precious", "keep me");
  const std::string planted = shared + "/status.json";
  ASSERT_EQ(::symlink((victim + "/precious").c_str(), planted.c_str()), 0);
  ASSERT_EQ(::lchown(planted.c_str(), testing::kNobody, testing::kNobody), 0);
  errno = 0;
  EXPECT_FALSE(AtomicWriteFile(planted, "{}"));
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(ReadFile(victim + "/precious"), "keep me");
  EXPECT_TRUE(std::filesystem::is_symlink(planted));

  // Our own link there is written through.
  const std::string own = shared + "/own.json";
  ASSERT_EQ(::symlink((victim + "/own").c_str(), own.c_str()), 0);
  ASSERT_TRUE(AtomicWriteFile(own, "mine"));
  EXPECT_EQ(ReadFile(victim + "/own"), "mine");
  // Another user's link in a folder that is not shared is followed too.
  ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);
  ASSERT_TRUE(AtomicWriteFile(planted, "{}"));
  EXPECT_EQ(ReadFile(victim + "/precious"), "{}");
}

// An unparsable store moved out of the way: in its own folder (the link's
// target's folder for a link), under a new name that says so, mode 0600,
// never over an existing file.
TEST_F(FileStoreTest, MoveAsideKeepsEveryUnparsableStore) {
  ASSERT_TRUE(MakeDirs(dir));
  EXPECT_EQ(store.MoveAside(), std::nullopt);  // nothing to move
  std::vector<std::string> asides;
  for (const char* junk : {"junk one\n", "junk two\n", "junk three\n"}) {
    WriteFile(file, junk);
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    const std::optional<std::string> aside = store.MoveAside();
    ASSERT_TRUE(aside.has_value());
    EXPECT_EQ(aside->rfind(file + ".unparsable-", 0), 0u) << *aside;
    EXPECT_EQ(ReadFile(*aside), junk);
    struct stat st {};
    ASSERT_EQ(::stat(aside->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(file));
    asides.push_back(*aside);
  }
  std::sort(asides.begin(), asides.end());
  EXPECT_EQ(std::unique(asides.begin(), asides.end()), asides.end());

  // Through a link: the target moves within its folder, the link stays.
  const std::string realDir = tmp / "real";
  ASSERT_TRUE(MakeDirs(realDir));
  WriteFile(realDir + "/zv.reg", "junk four\n");
  ASSERT_EQ(::symlink((realDir + "/zv.reg").c_str(), file.c_str()), 0);
  const std::optional<std::string> aside = store.MoveAside();
  ASSERT_TRUE(aside.has_value());
  EXPECT_EQ(aside->rfind(realDir + "/zv.reg.unparsable-", 0), 0u) << *aside;
  EXPECT_EQ(ReadFile(*aside), "junk four\n");
  EXPECT_TRUE(std::filesystem::is_symlink(file));
}

TEST(FileStoreLocation, FollowsXdgConfigHomeOrHome) {
  TempDir tmp;
  {
    testing::ScopedEnv xdg("XDG_CONFIG_HOME", (tmp / "xdg").c_str());
    auto s = FileRegistryStore::ForProgram("zelvaro");
    EXPECT_EQ(s->FilePath(), tmp / "xdg/Halvinor/zelvaro.reg");
    EXPECT_EQ(s->KeyPath(), "HKEY_CURRENT_USER\\Software\\Halvinor\\zelvaro");
  }
  for (const char* xdgValue : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
    testing::ScopedEnv xdg("XDG_CONFIG_HOME", xdgValue);
    testing::ScopedEnv home("HOME", tmp.path().c_str());
    EXPECT_EQ(FileRegistryStore::ForProgram("zv2")->FilePath(), tmp / ".config/Halvinor/zv2.reg");
  }
}

TEST(AtomicWrite, ReplacesContentAndMode) {
  TempDir tmp;
  const std::string f = tmp / "a";
  WriteFile(f, "old content that is longer");
  ASSERT_EQ(::chmod(f.c_str(), 0644), 0);
  ASSERT_TRUE(AtomicWriteFile(f, "new", 0600));
  EXPECT_EQ(ReadFile(f), "new");
  struct stat st {};
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(AtomicWriteFile(tmp / "missing/dir/a", "x"));
}

// The store's directory is kept private, but its owner's choice stays:
// a directory made read-only must keep refusing writes.
TEST(MakeDirs, NewDirectoriesGetTheModeExistingOnesOnlyLoseGroupAndOtherBits) {
  TempDir tmp;
  struct Case {
    mode_t before;  // 0: the directory does not exist yet
    mode_t after;
  } cases[] = {{0, 0700}, {0700, 0700}, {0755, 0700}, {0777, 0700}, {0500, 0500}, {0555, 0500}, {0300, 0300}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string dir = tmp / ("d" + std::to_string(n++)) + "/Halvinor";
    if (c.before != 0) {
      ASSERT_TRUE(std::filesystem::create_directories(dir));
      ASSERT_EQ(::chmod(dir.c_str(), c.before), 0);
    }
    EXPECT_TRUE(MakeDirs(dir, 0700)) << std::oct << c.before;
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << c.before;
    ::chmod(dir.c_str(), 0700);  // let the temporary directory be removed
  }
}

}  // namespace
}  // namespace zv::platform
