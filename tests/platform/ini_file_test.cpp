/*
 * Checks the settings reader, built by IniFile::FromText from raw bytes or by IniFile::Load from a
 * file. The tests cover how sections and keys are matched and how values are trimmed, cut,
 * unquoted and turned into Windows-1251. They also cover how ParseIniInt and ParseDecimal read
 * numbers. Each test compares Find, GetString or GetInt against fixed expectations. The Load tests
 * add missing paths, directories, empty files and the hostile entries made by hostile_files.h.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include "platform/cp1251.h"
#include "platform/safe_file.h"
#include "tests/platform/hostile_files.h"
#include "tests/platform/temp_dir.h"
#include "tests/platform/text_forms.h"

namespace zv::platform {
namespace {

// The text holds several traps: a key before any section, a commented key, a line without '=',
// padded section and key names, a repeated key and a second [main] header. The cases show that
// lookup ignores case and padding, keeps the first match and reads only the first section of a
// name.
TEST(IniFile, PrivateProfileLookupRules) {
  const std::string text =
      "ServerIP=outside any section\n"
      "; comment=1\n"
      "[other]\n"
      "ServerIP=other section\n"
      "[ MAIN ]\n"
      "  serverip  =   10.0.0.1   \n"
      "ServerIP=second one loses\n"
      "Empty=\n"
      "NoEquals\n"
      "Eq=a=b\r\n"
      "Tabs=\tx y\t\n"
      "[main]\n"
      "Late=from a later main section\n";
  const IniFile ini = IniFile::FromText(text);
  struct Case {
    const char* section;
    const char* key;
    std::optional<std::string> value;
  } cases[] = {
      {"main", "ServerIP", "10.0.0.1"},
      {"Main", "SERVERIP", "10.0.0.1"},
      {"main", "Empty", ""},
      {"main", "NoEquals", std::nullopt},
      {"main", "Eq", "a=b"},
      {"main", "Tabs", "x y"},
      {"main", "Late", std::nullopt},  // a later section of the same name is not read
      {"main", "comment", std::nullopt},
      {"other", "serverip", "other section"},
      {"missing", "ServerIP", std::nullopt},
  };
  // Find returns nullopt for a missing key but "" for Empty=, so callers can tell an absent key
  // from an empty value.
  for (const Case& c : cases) EXPECT_EQ(ini.Find(c.section, c.key), c.value) << c.section << "/" << c.key;
  EXPECT_EQ(ini.GetString("main", "absent", "dflt"), "dflt");
}

TEST(IniFile, ValuesAreCutAt2047Characters) {
  const std::string longValue(3000, 'x');
  const IniFile ini = IniFile::FromText("[main]\nA=" + longValue + "\nB=" + std::string(2047, 'y') + "\n");
  // A 3000-character value comes back as its first 2047 characters, while B, exactly 2047 long,
  // comes back whole, so the cut falls after character 2047.
  EXPECT_EQ(ini.GetString("main", "A", ""), std::string(2047, 'x'));
  EXPECT_EQ(ini.GetString("main", "B", ""), std::string(2047, 'y'));
}

TEST(IniFile, TextsComeOutAsWindows1251WhateverTheFileEncoding) {
  const std::string cp = Utf8ToCp1251("Напр. 1");
  const std::string utf8 = "[main]\nDirName0=Напр. 1\n";
  const std::string asCp1251 = Utf8ToCp1251(utf8);
  // Plain UTF-8, UTF-8 after the EF BB BF mark and Windows-1251 bytes must all give the same
  // Windows-1251 value, so callers never see UTF-8.
  const std::string variants[] = {utf8, "\xEF\xBB\xBF" + utf8, asCp1251};
  for (const std::string& v : variants) EXPECT_EQ(IniFile::FromText(v).GetString("main", "DirName0", ""), cp);
  // Section and key names in Cyrillic match too.
  EXPECT_EQ(IniFile::FromText(asCp1251 + Utf8ToCp1251("[секция]\nключ=1\n")).Find(Utf8ToCp1251("секция"), Utf8ToCp1251("ключ")),
            "1");
}

TEST(IniFile, IntegersAndDefaults) {
  // GetInt accepts 0x and $ hexadecimal: 0x15B3 is 5555 and $ff is 255. Trailing junk (12abc),
  // letters and an empty value all fall back to the default, just as a missing key does.
  const IniFile ini = IniFile::FromText("[main]\nA=0x15B3\nB=$ff\nC=abc\nD=12abc\nE=-7\nF=\n");
  EXPECT_EQ(ini.GetInt("main", "A", 1), 5555);
  EXPECT_EQ(ini.GetInt("main", "B", 1), 255);
  EXPECT_EQ(ini.GetInt("main", "C", 1), 1);
  EXPECT_EQ(ini.GetInt("main", "D", 1), 1);
  EXPECT_EQ(ini.GetInt("main", "E", 1), -7);
  EXPECT_EQ(ini.GetInt("main", "F", 1), 1);
  EXPECT_EQ(ini.GetInt("main", "G", 9), 9);
}

// Hexadecimal takes up to 32 bits as two's complement, so 0xFFFFFFFF is -1 and 0x100000000 fails.
// Decimal must fit int32: 2147483648 fails but -2147483648 passes. Any leftover character, even a
// trailing space, rejects the whole text.
TEST(IniFile, ParseIniInt) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"0", 0},           {"5555", 5555},          {"+12", 12},           {"-12", -12},
      {"0x10", 16},       {"0X1f", 31},            {"$1F", 31},           {"-$10", -16},
      {"0xFFFFFFFF", -1}, {"0x100000000", {}},     {"2147483647", INT32_MAX},
      {"2147483648", {}}, {"-2147483648", INT32_MIN}, {"-2147483649", {}},
      {"", {}},           {"-", {}},               {"0x", {}},            {"$", {}},
      {"12 ", {}},        {"1.5", {}},             {"--1", {}},           {"0x-1", {}},
      {"70000", 70000},   {"abc", {}},             {"99999999999999999999", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseIniInt(c.text), c.value) << c.text;
}

// Either '.' or ',' may mark the decimal point, but only once and never both. Exponents work,
// while inf, nan and the out-of-range 1e999 give nullopt, so only finite numbers come back.
TEST(IniFile, ParseDecimal) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"12.5", 12.5}, {"12,5", 12.5}, {"-3", -3.0},  {"+0.25", 0.25}, {".5", 0.5},  {"1e3", 1000.0},
      {"0", 0.0},     {"", {}},       {"abc", {}},   {"1.2.3", {}},   {"1,2,3", {}}, {"1,2.3", {}},
      {"12.5 ", {}},  {"inf", {}},    {"nan", {}},   {"1e999", {}},   {"--1", {}},   {"+-1", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.value) << c.text;
}

TEST(IniFile, LoadNeedsAReadableRegularFile) {
  testing::TempDir tmp;
  EXPECT_FALSE(IniFile::Load(tmp / "missing.ini").has_value());
  EXPECT_FALSE(IniFile::Load(tmp.path()).has_value());  // a directory
  testing::WriteFile(tmp / "a.ini", "[main]\nx=1\n");
  auto ini = IniFile::Load(tmp / "a.ini");
  ASSERT_TRUE(ini.has_value());
  EXPECT_EQ(ini->GetInt("main", "x", 0), 1);
  // An empty regular file still loads, as an IniFile with no sections, unlike a missing path or a
  // directory.
  testing::WriteFile(tmp / "empty.ini", "");
  EXPECT_TRUE(IniFile::Load(tmp / "empty.ini").has_value());
}

// The same file as Windows editors save it: UTF-16 in either byte order with
// its mark, UTF-8 with or without a mark, Windows-1251, each with CR LF, LF or
// lone CR line ends. Every form reads the same.
TEST(IniFile, EveryEncodingAndLineEndReadsTheSame) {
  // DirName0 and login need Cyrillic mapped to Windows-1251, and the spaces around login's '=' and
  // after its value must be trimmed. The [other] header checks that a section ends at the next
  // header.
  const std::string lf = "[main]\nServerIP=10.2.3.4\nDirName0=Интернет\nlogin = Вася \n[other]\nx=1\n";
  for (const char* eol : {"\n", "\r\n", "\r"}) {
    const std::string text = testing::WithLineEnds(lf, eol);
    const std::pair<const char*, std::string> forms[] = {
        {"UTF-8", text},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + text},
        {"Windows-1251", Utf8ToCp1251(text)},
        {"UTF-16LE", testing::Utf16WithBom(text, false)},
        {"UTF-16BE", testing::Utf16WithBom(text, true)},
    };
    for (const auto& [form, bytes] : forms) {
      const IniFile ini = IniFile::FromText(bytes);
      const std::string where = std::string(form) + " with line end " + testing::LineEndName(eol);
      EXPECT_EQ(ini.Find("main", "ServerIP"), "10.2.3.4") << where;
      EXPECT_EQ(ini.Find("main", "DirName0"), Utf8ToCp1251("Интернет")) << where;
      EXPECT_EQ(ini.Find("main", "login"), Utf8ToCp1251("Вася")) << where;
      EXPECT_EQ(ini.Find("main", "x"), std::nullopt) << where;  // the next section began
      EXPECT_EQ(ini.Find("other", "x"), "1") << where;
    }
  }
}

TEST(IniFile, DamagedUtf16ReadsAsFarAsItIsWhole) {
  // A lone surrogate and an odd last byte become '?'; the rest reads.
  std::string bytes = testing::Utf16WithBom("[main]\nA=x", false);
  bytes += std::string("\x00\xD8", 2);  // U+D800 alone
  // substr(2) drops the second byte order mark, so the appended bytes continue the same UTF-16
  // stream.
  bytes += testing::Utf16WithBom("y\nB=2\n", false).substr(2);
  // This odd final byte is half a code unit. It falls after the last newline, so B still reads 2.
  bytes += "\x41";
  const IniFile ini = IniFile::FromText(bytes);
  EXPECT_EQ(ini.Find("main", "A"), "x?y");
  EXPECT_EQ(ini.Find("main", "B"), "2");
}

TEST(IniFile, OnePairOfMatchingQuotesIsStripped) {
  struct Case {
    const char* line;
    const char* value;
  } cases[] = {
      {"v=\"10.2.3.4\"", "10.2.3.4"}, {"v='10.2.3.4'", "10.2.3.4"}, {"v =  \" a b \"  ", " a b "},
      {"v=\"\"", ""},                 {"v=''", ""},                 {"v=\"'x'\"", "'x'"},
      {"v=\"\"x\"\"", "\"x\""},   {"v=\"x'", "\"x'"},         {"v=\"", "\""},
      {"v='", "'"},                     {"v=\"x", "\"x"},           {"v=x\"", "x\""},
      {"v=a\"b\"", "a\"b\""},       {"v=\"a\"b\"", "a\"b"},
  };
  // Stripping needs the same quote at both ends and at least two characters, and only the outer
  // pair goes: "a"b" gives a"b, while a lone quote, mismatched quotes or a quote at one end stay
  // as written.
  for (const Case& c : cases)
    EXPECT_EQ(IniFile::FromText(std::string("[main]\n") + c.line + "\n").Find("main", "v"), c.value) << c.line;
  // Quotes do not count towards the 2047 characters.
  const IniFile ini = IniFile::FromText("[main]\nA=\"" + std::string(2047, 'x') + "\"\n");
  // The quoted text is 2049 characters, yet all 2047 inside come back, so the limit counts the
  // value without its quotes.
  EXPECT_EQ(ini.GetString("main", "A", ""), std::string(2047, 'x'));
  // The integer and decimal readers see the value without its quotes.
  EXPECT_EQ(IniFile::FromText("[main]\nPort=\"5556\"\n").GetInt("main", "Port", 1), 5556);
}

TEST(IniFile, ValueEndsAtANulByte) {
  // As GetPrivateProfileString reads it: the value is a C string.
  const IniFile ini = IniFile::FromText(std::string("[main]\nServerIP=10.0.0.3\0junk\nq=\"ab\0c\"\nn=\0\nafter=1\n", 51));
  EXPECT_EQ(ini.Find("main", "ServerIP"), "10.0.0.3");
  // Quote stripping sees only "ab, the text before the NUL, which has no closing quote, so the
  // opening quote stays.
  EXPECT_EQ(ini.Find("main", "q"), "\"ab");
  EXPECT_EQ(ini.Find("main", "n"), "");
  // A NUL ends only the value: the next line still parses.
  EXPECT_EQ(ini.Find("main", "after"), "1");
}

TEST(IniFile, LoadRefusesFifosDevicesAndOversizeFiles) {
  testing::TempDir tmp;
  // Valid settings, but longer than the cap.
  const std::string big = "[main]\nServerIP=10.1.1.1\n;" + std::string(kSettingsFileCap, 'x') + "\n";
  for (testing::Hostile h : testing::kAllHostile) {
    const std::string path = tmp / testing::HostileFileName(h);
    if (testing::SkipIfOutOfReach(h, testing::MakeHostile(h, path, big))) continue;
    // If Load blocks on the FIFO or keeps reading the zero device, the alarm ends the process
    // after ten seconds instead of hanging the run.
    testing::ScopedAlarm alarm(10);
    EXPECT_FALSE(IniFile::Load(path).has_value()) << testing::HostileName(h);
  }
  // Up to the cap the file is read.
  testing::WriteFile(tmp / "fits.ini", big.substr(0, kSettingsFileCap));
  // A file of exactly kSettingsFileCap bytes loads, so the cap itself is allowed.
  auto ini = IniFile::Load(tmp / "fits.ini");
  ASSERT_TRUE(ini.has_value());
  EXPECT_EQ(ini->Find("main", "ServerIP"), "10.1.1.1");
}

}  // namespace
}  // namespace zv::platform
