/*
 * Exercises LoadSettings and SaveSettings against the SettingsFiles fixture, which provides an
 * optional settings file at iniPath, a store file at storePath, a volume serial and a FakeWindow
 * that records every call it receives in `calls`. A load takes one of two branches: a usable
 * settings file fills ClientSettings and the window, using the file's own defaults, and the whole
 * record is then saved to the store; otherwise values are read straight from the store in a fixed
 * order, with the store's defaults, and nothing is saved. The tests cover defaults, text and
 * number parsing, encodings and line ends, password encoding tied to the volume serial, and the
 * order and types of saved values. They also cover errors that name the failing value, and how
 * unparsable, hostile or unwritable files are left in place or moved aside. The SaveSettingsOrder
 * tests use a MemoryStore that records writes and commits and can be told to fail at a chosen
 * write or commit.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "platform/ini_file.h"
#include "platform/program_path.h"
#include "settings/client_settings.h"
#include "settings/saved_password.h"
#include "platform/safe_file.h"
#include "tests/platform/fsize_limit.h"
#include "tests/platform/hostile_files.h"
#include "tests/platform/text_forms.h"
#include "tests/platform/unprivileged.h"
#include "tests/settings/settings_fixture.h"

namespace zv::settings::testing {
namespace {

using zv::testing::ReadFile;

// File-branch default for a folder name, numbered from 1: DirName[i] gets Napr(i + 1), so DirName0
// defaults to Napr(1) and DirName9 to Napr(10).
std::string Napr(int n) { return Cp("Напр. ") + std::to_string(n); }

TEST_F(SettingsFiles, EmptySettingsFileGivesFileDefaultsAndOverwritesTheStore) {
  // The store starts with values that differ from the file defaults, so the test can see that the
  // file branch overwrites them. It also holds one name the program never writes.
  PutStore({{"ServerPort", Dw(1234)}, {"DirName0", Sz("old")}, {"Password", Sz("=5")}, {"Extra", Dw(9)}});
  // An empty settings file still counts as present, so the file branch runs: every field takes its
  // file default and the full record is saved.
  WriteIni("");
  ClientSettings s;
  FakeWindow w;
  LoadSettings(s, w, ctx);

  EXPECT_EQ(s.ServerIP, "192.168.1.1");
  EXPECT_EQ(s.ServerPort, 5555);
  EXPECT_EQ(s.IPEditable, 1);
  EXPECT_EQ(s.PortEditable, 1);
  EXPECT_EQ(s.NeverSavePassword, 0);
  EXPECT_EQ(s.autoconn, 1);
  EXPECT_EQ(s.savepassword, 1);
  EXPECT_EQ(s.reconnect, 1);
  EXPECT_EQ(s.BindPassHDD, 0);
  EXPECT_EQ(s.GridRowCount, 10);
  EXPECT_EQ(s.LowCashWarning, 0);
  EXPECT_EQ(s.LowCash, 0.0);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(s.DirName[static_cast<std::size_t>(i)], Napr(i + 1));
  EXPECT_EQ(s.StatType, 0);
  EXPECT_EQ(s.updown, 1);
  EXPECT_EQ(s.outHintCash, 0);
  EXPECT_EQ(s.outHintTraffic, 0);
  EXPECT_EQ(s.outHintTrafficDir, 0);
  EXPECT_EQ(s.Currency, "");
  EXPECT_EQ(s.MinimizeOnClose, 0);
  EXPECT_EQ(w.width, 392);
  EXPECT_EQ(w.height, 250);
  EXPECT_EQ(w.login, "");
  EXPECT_EQ(w.remembered, "");
  EXPECT_EQ(w.passwordText, "");
  EXPECT_EQ(w.columnWidth, 80);
  // The loader calls the window in this order, with the password giving two calls, remembered text
  // then the edit text.
  const std::vector<std::string> order = {"width", "height", "remembered", "password", "login", "columns"};
  EXPECT_EQ(w.calls, order);

  auto st = Store();
  EXPECT_EQ(st["ServerIP"], Sz("192.168.1.1"));
  EXPECT_EQ(st["ServerPort"], Dw(5555));
  EXPECT_EQ(st["DirName0"], Sz(Napr(1)));
  EXPECT_EQ(st["DirName9"], Sz(Napr(10)));
  // Nothing was remembered, so the saved password is an empty text rather than a missing value.
  EXPECT_EQ(st["Password"], Sz(""));
  // StatType 0 is saved as its text form, and LowCash is saved as the binary double checked in
  // SaveSettingsOrder.
  EXPECT_EQ(st["StatType"], Sz("float"));
  EXPECT_EQ(st["LowCash"], Double(0.0));
  EXPECT_EQ(st["Width"], Dw(392));
  EXPECT_EQ(st["Extra"], Dw(9));  // values the program does not know are kept
  // IPEditable and PortEditable are loaded but never written by a save, so the store still lacks
  // them.
  EXPECT_EQ(st.count("IPEditable"), 0u);
  EXPECT_EQ(st.count("PortEditable"), 0u);
}

// With neither file present, the store branch gives its own defaults. These differ from the file
// branch: another server address and empty folder names instead of Napr(n).
TEST_F(SettingsFiles, NoSettingsFileAndEmptyStoreGiveStoreDefaultsWithoutSaving) {
  ClientSettings s;
  FakeWindow w;
  LoadSettings(s, w, ctx);
  EXPECT_EQ(s.ServerIP, "192.168.73.253");
  EXPECT_EQ(s.ServerPort, 5555);
  EXPECT_EQ(s.IPEditable, 1);
  EXPECT_EQ(s.PortEditable, 1);
  EXPECT_EQ(s.autoconn, 1);
  EXPECT_EQ(s.savepassword, 1);
  EXPECT_EQ(s.reconnect, 1);
  EXPECT_EQ(s.GridRowCount, 10);
  EXPECT_EQ(s.updown, 1);
  for (const std::string& n : s.DirName) EXPECT_EQ(n, "");
  EXPECT_EQ(w.width, 392);
  EXPECT_EQ(w.height, 250);
  EXPECT_EQ(w.columnWidth, 80);
  // The store branch never saves, so no store file is created.
  EXPECT_FALSE(StoreExists());
}

// A store that cannot be opened is not a load error: every value keeps its store-branch default.
TEST_F(SettingsFiles, StoreThatCannotBeOpenedGivesDefaults) {
  auto mem = std::make_shared<MemoryStore>();
  mem->cannotOpen = true;
  ctx.store = mem;
  ClientSettings s;
  FakeWindow w;
  LoadSettings(s, w, ctx);
  EXPECT_EQ(s.ServerIP, "192.168.73.253");
  EXPECT_EQ(s.autoconn, 1);
  EXPECT_EQ(w.width, 392);
  // The save reports its failure against the first value it writes, ServerIP, because the store
  // cannot be opened for writing either.
  EXPECT_THROW(SaveSettings(s, w, ctx), SettingsError);
  try {
    SaveSettings(s, w, ctx);
  } catch (const SettingsError& e) {
    EXPECT_STREQ(e.what(), "Failed to set data for 'ServerIP'");
  }
}

// NeverSavePassword forces autoconn and savepassword to 0 without reading
// them, in both branches; after the file branch the save erases the password.
TEST_F(SettingsFiles, NeverSavePasswordLocksPasswordSaving) {
  // Both branches run in turn. Removing the settings file first makes the second pass use the
  // store alone.
  for (bool fromFile : {true, false}) {
    SCOPED_TRACE(fromFile ? "settings file" : "store");
    std::filesystem::remove(iniPath);
    // The password is encoded for the fixture's current serial and not bound to the disk, so
    // either branch can decode it.
    const std::string stored = EncodeSavedPassword("pw", serial->serial, false);
    PutStore({{"NeverSavePassword", Dw(1)}, {"autoconn", Dw(1)}, {"savepassword", Dw(1)}, {"Password", Sz(stored)},
              {"login", Sz("bob")}});
    if (fromFile) WriteIni("[main]\nNeverSavePassword=1\nautoconn=1\nsavepassword=1\nPassword=" + stored + "\n");
    ClientSettings s;
    FakeWindow w;
    LoadSettings(s, w, ctx);
    EXPECT_EQ(s.NeverSavePassword, 1);
    EXPECT_EQ(s.autoconn, 0);
    EXPECT_EQ(s.savepassword, 0);
    EXPECT_EQ(w.remembered, "pw");  // still decoded and shown
    EXPECT_EQ(w.passwordText, "pw");
    auto st = Store();
    // Only the file branch ends with a save, so only there does the store lose the password and
    // get the forced zeros.
    if (fromFile) {
      EXPECT_EQ(st["autoconn"], Dw(0));
      EXPECT_EQ(st["savepassword"], Dw(0));
      EXPECT_EQ(st["Password"], Sz(""));
      EXPECT_EQ(st["NeverSavePassword"], Dw(1));  // the lock outlives the settings file
    } else {
      EXPECT_EQ(st["Password"], Sz(stored));  // the store branch does not save
    }
  }
}

// NeverSavePassword is 2 here, which shows that any nonzero value locks. The autoconn and
// savepassword values are text and binary where integers are expected, and LoadError returning an
// empty text shows they were never read.
TEST_F(SettingsFiles, NeverSavePasswordSkipsReadingTheLockedValues) {
  // A wrongly typed autoconn would fail the load if it were read.
  PutStore({{"NeverSavePassword", Dw(2)}, {"autoconn", Sz("x")}, {"savepassword", Double(1.0)}});
  ClientSettings s;
  FakeWindow w;
  EXPECT_EQ(LoadError(s, w), "");
  EXPECT_EQ(s.autoconn, 0);
  EXPECT_EQ(s.savepassword, 0);
}

// Texts match without regard to case: MB or mb gives 3, Kb gives 2, B gives 1 and FLOAT gives 0.
// Any other text leaves the field unchanged. A save writes the fixed form of each number: 3 as Mb,
// 2 as kb, 1 as b and 0 as float.
TEST_F(SettingsFiles, StatTypeTexts) {
  struct Case {
    const char* text;
    std::int32_t loaded;
    const char* saved;
  } cases[] = {
      {"MB", 3, "Mb"}, {"mb", 3, "Mb"}, {"Kb", 2, "kb"},       {"B", 1, "b"},
      {"FLOAT", 0, "float"}, {"bytes", 0, "float"}, {"", 0, "float"}, {"m b", 0, "float"},
  };
  // Each case runs through both branches. Both files are removed first so that nothing from the
  // previous case remains.
  for (const Case& c : cases) {
    for (bool fromFile : {true, false}) {
      SCOPED_TRACE(std::string(c.text) + (fromFile ? " file" : " store"));
      std::filesystem::remove(iniPath);
      std::filesystem::remove(storePath);
      if (fromFile)
        WriteIni(std::string("[main]\nStatType=") + c.text + "\n");
      else
        PutStore({{"StatType", Sz(c.text)}});
      ClientSettings s;  // a fresh start: StatType is 0 before loading
      FakeWindow w;
      LoadSettings(s, w, ctx);
      EXPECT_EQ(s.StatType, c.loaded);
      SaveSettings(s, w, ctx);
      EXPECT_EQ(Store()["StatType"], Sz(c.saved));
    }
  }
  // An unknown text leaves the field as it was.
  PutStore({{"StatType", Sz("bytes")}});
  std::filesystem::remove(iniPath);
  ClientSettings s;
  // Starting from 2 shows that an unknown text keeps the prior value rather than resetting it to
  // 0.
  s.StatType = 2;
  FakeWindow w;
  LoadSettings(s, w, ctx);
  EXPECT_EQ(s.StatType, 2);
}

// An address that fails the check is replaced by the default of the branch it came from, so each
// rejected case expects two different results.
TEST_F(SettingsFiles, ServerAddressCheckUsesTheBranchDefault) {
  struct Case {
    const char* stored;
    const char* fileResult;
    const char* storeResult;
  } cases[] = {
      {"255.255.255.255", "192.168.1.1", "192.168.73.253"},
      {"", "192.168.1.1", "192.168.73.253"},
      {"1.2.3.256", "192.168.1.1", "192.168.73.253"},
      {"server.example", "192.168.1.1", "192.168.73.253"},
      {"10.20.30.40", "10.20.30.40", "10.20.30.40"},
      {"0x0a.1", "0x0a.1", "0x0a.1"},
      // 19 characters are kept: the cut text is then checked.
      {"010.000.000.0001xyz", "192.168.1.1", "192.168.73.253"},
      {"10.0.0.000000000001X", "10.0.0.000000000001", "10.0.0.000000000001"},
  };
  // Trace of the last two cases: "010.000.000.0001xyz" is exactly 19 characters, so it is kept
  // whole and fails the check. "10.0.0.000000000001X" is 20 characters, and the cut drops the X,
  // leaving text that passes.
  for (const Case& c : cases) {
    for (bool fromFile : {true, false}) {
      SCOPED_TRACE(std::string(c.stored) + (fromFile ? " file" : " store"));
      std::filesystem::remove(iniPath);
      std::filesystem::remove(storePath);
      if (fromFile)
        WriteIni(std::string("[main]\nServerIP=") + c.stored + "\n");
      else
        PutStore({{"ServerIP", Sz(c.stored)}});
      ClientSettings s;
      FakeWindow w;
      LoadSettings(s, w, ctx);
      EXPECT_EQ(s.ServerIP, fromFile ? c.fileResult : c.storeResult);
    }
  }
}

// Section and key names match without regard to case, and spaces around '=' are allowed. Hex is
// read with 0x or $ prefixes: 0x15B4 gives 5556 and $15b5 gives 5557. Text that does not parse
// whole, such as 12abc, gives the default 5555, and 70000 is kept without a range check.
TEST_F(SettingsFiles, IntegersFromTheSettingsFile) {
  struct Case {
    const char* text;
    std::int32_t port;
  } cases[] = {{"70000", 70000}, {"0x15B4", 5556}, {"$15b5", 5557}, {"-1", -1}, {"abc", 5555}, {"12abc", 5555}, {"", 5555}};
  for (const Case& c : cases) {
    // WriteIni replaces the file on each pass. The file branch saves every time, so the store
    // reflects the current case.
    WriteIni(std::string("[MAIN]\nserverport = ") + c.text + "\n");
    ClientSettings s;
    FakeWindow w;
    LoadSettings(s, w, ctx);
    EXPECT_EQ(s.ServerPort, c.port) << c.text;
    // The saved integer is the 32-bit pattern of the value, so -1 is stored as 0xFFFFFFFF.
    EXPECT_EQ(Store()["ServerPort"], Dw(static_cast<std::uint32_t>(c.port))) << c.text;
  }
}

TEST_F(SettingsFiles, PortIsNotRangeChecked) {
  PutStore({{"ServerPort", Dw(70000)}});
  ClientSettings s;
  FakeWindow w;
  LoadSettings(s, w, ctx);
  EXPECT_EQ(s.ServerPort, 70000);
  // Truncating to 16 bits keeps 70000 - 65536 = 4464.
  EXPECT_EQ(static_cast<std::uint16_t>(s.ServerPort), 4464);  // what the protocol client is given
}

// Only updown 2 gives 140-pixel columns. Every other value, including out-of-range ones, gives 80.
TEST_F(SettingsFiles, UpdownSetsTheColumnWidths) {
  struct Case {
    std::int32_t updown;
    int width;
  } cases[] = {{0, 80}, {1, 80}, {2, 140}, {3, 80}, {-1, 80}};
  for (const Case& c : cases) {
    for (bool fromFile : {true, false}) {
      std::filesystem::remove(iniPath);
      std::filesystem::remove(storePath);
      if (fromFile)
        WriteIni("[main]\nupdown=" + std::to_string(c.updown) + "\n");
      else
        PutStore({{"updown", Dw(static_cast<std::uint32_t>(c.updown))}});
      ClientSettings s;
      FakeWindow w;
      LoadSettings(s, w, ctx);
      EXPECT_EQ(s.updown, c.updown);
      EXPECT_EQ(w.columnWidth, c.width) << c.updown << (fromFile ? " file" : " store");
    }
  }
}

// Data larger than the field's buffer is reported as "Failed to get data", whatever its type.
// Examples: 9 bytes for LowCash, Sz("5555") with 5 bytes for an integer, an 8-byte double for
// Width. Data that fits but has the wrong type is "Invalid data type", and for LowCash that
// includes a 7-byte binary value.
TEST_F(SettingsFiles, StoredValuesOfTheWrongTypeOrSizeStopTheLoad) {
  struct Case {
    const char* name;
    RegValue value;
    const char* error;
  } cases[] = {
      {"LowCash", Dw(1), "Invalid data type for 'LowCash'"},
      {"LowCash", RegValue::Binary(std::string(7, '\0')), "Invalid data type for 'LowCash'"},
      {"LowCash", RegValue::Binary(std::string(9, '\0')), "Failed to get data for 'LowCash'"},
      {"LowCash", Sz("1.5"), "Invalid data type for 'LowCash'"},
      {"LowCash", Sz("12345678"), "Failed to get data for 'LowCash'"},  // 9 bytes with its terminator
      {"ServerPort", Sz("55"), "Invalid data type for 'ServerPort'"},
      {"ServerPort", Sz("5555"), "Failed to get data for 'ServerPort'"},
      {"ServerPort", RegValue{platform::kRegDword, std::string(5, '\1')}, "Failed to get data for 'ServerPort'"},
      {"ServerPort", RegValue::Binary("\x01\x02"), "Invalid data type for 'ServerPort'"},
      {"Width", Double(1.0), "Failed to get data for 'Width'"},
      {"ServerIP", Dw(1), "Invalid data type for 'ServerIP'"},
      {"DirName4", RegValue::Binary("abc"), "Invalid data type for 'DirName4'"},
      {"StatType", Dw(3), "Invalid data type for 'StatType'"},
      {"MinimizeOnClose", Sz(""), "Invalid data type for 'MinimizeOnClose'"},
  };
  for (const Case& c : cases) {
    // Each case stores only its own bad value, so the error always names it and no other value.
    PutStore({{c.name, c.value}});
    ClientSettings s;
    FakeWindow w;
    EXPECT_EQ(LoadError(s, w), c.error) << c.name;
  }
}

// The store branch reads the values in the fixed order and reaches the window
// as it goes: with every value of a wrong type, each load stops at the next
// value in that order. IPEditable and PortEditable are never read there.
TEST_F(SettingsFiles, StoreValuesAreReadInTheFixedOrder) {
  // The reading order of the store branch. The save order, checked in SaveSettingsOrder, is
  // different.
  std::vector<std::string> order = {"ServerIP", "ServerPort", "NeverSavePassword", "autoconn", "savepassword",
                                    "reconnect", "BindPassHDD", "GridRowCount", "LowCashWarning", "LowCash",
                                    "Width", "Height", "Password", "login"};
  for (int i = 0; i < 10; ++i) order.push_back("DirName" + std::to_string(i));
  for (const char* n : {"StatType", "updown", "outHintCash", "outHintTraffic", "outHintTrafficDir", "Currency",
                        "MinimizeOnClose"})
    order.push_back(n);
  // Two bytes of binary data: the wrong type for a text, an integer and LowCash.
  const RegValue wrong = RegValue::Binary("ab");
  // In the file in reverse order: the order of reading is the program's own.
  platform::RegValueList values;
  for (auto n = order.rbegin(); n != order.rend(); ++n) values.emplace_back(*n, wrong);
  values.emplace_back("IPEditable", wrong);
  values.emplace_back("PortEditable", wrong);
  // Position of a name in the reading order. For example, Width is 10, Height 11, Password 12,
  // login 13 and updown 25.
  auto at = [&](const char* n) { return static_cast<std::size_t>(std::find(order.begin(), order.end(), n) - order.begin()); };
  // What the window has been given when the load stops at order[k].
  auto callsBefore = [&](std::size_t k) {
    std::vector<std::string> calls;
    if (k > at("Width")) calls.push_back("width");
    if (k > at("Height")) calls.push_back("height");
    if (k > at("Password")) calls.insert(calls.end(), {"remembered", "password"});
    if (k > at("login")) calls.push_back("login");
    if (k > at("updown")) calls.push_back("columns");
    return calls;
  };
  // After each step the reported value is removed, so the next load gets one value further.
  // NeverSavePassword then reads as 0, and the autoconn and savepassword reads go ahead.
  for (std::size_t k = 0; k < order.size(); ++k) {
    PutStore(values);
    ClientSettings s;
    FakeWindow w;
    EXPECT_EQ(LoadError(s, w), "Invalid data type for '" + order[k] + "'");
    EXPECT_EQ(w.calls, callsBefore(k)) << order[k];
    // Drop the value just reported.
    values.erase(std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == order[k]; }));
  }
  // Only IPEditable and PortEditable are still wrongly typed, and the load succeeds with both at
  // 1. That shows the store branch never reads them.
  PutStore(values);
  ClientSettings s;
  FakeWindow w;
  EXPECT_EQ(LoadError(s, w), "");
  EXPECT_EQ(s.IPEditable, 1);
  EXPECT_EQ(s.PortEditable, 1);
}

TEST_F(SettingsFiles, StoredValuesThatAreAccepted) {
  // Accepted forms: an 8-byte binary double, an expandable string read as plain text, a 1-byte
  // DWORD whose value 0x10 gives 16, and 0xFFFFFFFF read as -1.
  PutStore({{"LowCash", Double(12.75)},
            {"ServerIP", RegValue{platform::kRegExpandSz, "10.0.0.9"}},
            {"ServerPort", RegValue{platform::kRegDword, std::string("\x10", 1)}},  // short data: zero-extended
            {"GridRowCount", Dw(0xFFFFFFFFu)}});
  ClientSettings s;
  FakeWindow w;
  LoadSettings(s, w, ctx);
  EXPECT_EQ(s.LowCash, 12.75);
  EXPECT_EQ(s.ServerIP, "10.0.0.9");
  EXPECT_EQ(s.ServerPort, 16);
  EXPECT_EQ(s.GridRowCount, -1);
}

TEST_F(SettingsFiles, LowCashTextInTheSettingsFile) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"12.5", 12.5}, {"12,5", 12.5}, {"-3", -3.0}, {"abc", 0.0}, {"", 0.0}, {"1.5x", 0.0}};
  for (const Case& c : cases) {
    WriteIni(std::string("[main]\nLowCash=") + c.text + "\n");
    ClientSettings s;
    s.LowCash = 99.0;
    FakeWindow w;
    LoadSettings(s, w, ctx);
    EXPECT_EQ(s.LowCash, c.value) << c.text;
    EXPECT_EQ(Store()["LowCash"], Double(c.value)) << c.text;
  }
}

TEST_F(SettingsFiles, SettingsFileInEitherEncoding) {
  const std::string utf8 = "\xEF\xBB\xBF[main]\nDirName0=Интернет\nCurrency=грн\nlogin=Вася\n";
  // The same text with a UTF-8 BOM and in Windows-1251 without one must load alike.
  for (const std::string& text : {utf8, platform::Utf8ToCp1251(utf8.substr(3))}) {
    WriteIni(text);
    ClientSettings s;
    FakeWindow w;
    LoadSettings(s, w, ctx);
    EXPECT_EQ(s.DirName[0], Cp("Интернет"));
    // DirName1 is absent from the file, so it takes the file default Napr(2).
    EXPECT_EQ(s.DirName[1], Napr(2));
    EXPECT_EQ(s.Currency, Cp("грн"));
    EXPECT_EQ(w.login, Cp("Вася"));
    EXPECT_EQ(Store()["DirName0"], Sz(Cp("Интернет")));
    // Fields hold the Cp form of each text, while the store file is written in UTF-8.
    EXPECT_NE(ReadFile(storePath).find("\"DirName0\"=\"Интернет\""), std::string::npos);  // UTF-8 in the file
  }
}

// One settings record saved by different editors: UTF-8 with or without a
// BOM, Windows-1251, UTF-16LE and UTF-16BE with a BOM ("Unicode" in Windows
// editors), each with CR LF, LF or lone CR line ends, values in quotes or
// not. Every form loads the same record, and the store gets it.
TEST_F(SettingsFiles, EveryEncodingAndLineEndLoadsTheSameRecord) {
  // The password is encoded with serial 0 and not bound to the disk, so it decodes under any
  // serial.
  const std::string fixture =
      "; saved by the administrator\n"
      "[main]\n"
      "ServerIP=\"10.2.3.4\"\n"
      "ServerPort=5556\n"
      "IPEditable='0'\n"
      "login=Вася\n"
      "Password=\"" + EncodeSavedPassword("secret", 0, false) + "\"\n"
      "DirName0='Интернет'\n"
      "DirName1=Город\n"
      "Currency= \"грн\" \n"
      "StatType=Mb\n"
      "LowCash=\"12,5\"\n";
  for (const char* eol : {"\n", "\r\n", "\r"}) {
    const std::string text = zv::testing::WithLineEnds(fixture, eol);
    const std::pair<const char*, std::string> forms[] = {
        {"UTF-8", text},
        {"UTF-8 with BOM", "\xEF\xBB\xBF" + text},
        {"Windows-1251", platform::Utf8ToCp1251(text)},
        {"UTF-16LE", zv::testing::Utf16WithBom(text, false)},
        {"UTF-16BE", zv::testing::Utf16WithBom(text, true)},
    };
    for (const auto& [form, bytes] : forms) {
      const std::string where = std::string(form) + ", " + zv::testing::LineEndName(eol);
      // Removing the whole configuration directory means each form starts with no store left from
      // the previous form.
      std::filesystem::remove_all(tmp / "cfg");
      WriteIni(bytes);
      ClientSettings s;
      FakeWindow w;
      LoadSettings(s, w, ctx);
      EXPECT_EQ(s.ServerIP, "10.2.3.4") << where;
      EXPECT_EQ(s.ServerPort, 5556) << where;
      EXPECT_EQ(s.IPEditable, 0) << where;
      // PortEditable is not in the fixture, so it takes its default of 1 even though IPEditable
      // was set to 0.
      EXPECT_EQ(s.PortEditable, 1) << where;
      EXPECT_EQ(w.login, Cp("Вася")) << where;
      EXPECT_EQ(w.remembered, "secret") << where;
      EXPECT_EQ(s.DirName[0], Cp("Интернет")) << where;
      EXPECT_EQ(s.DirName[1], Cp("Город")) << where;
      EXPECT_EQ(s.DirName[2], Napr(3)) << where;
      // Quotes are stripped and the spaces around Currency's quoted value are dropped.
      EXPECT_EQ(s.Currency, Cp("грн")) << where;
      EXPECT_EQ(s.StatType, 3) << where;
      EXPECT_EQ(s.LowCash, 12.5) << where;
      EXPECT_EQ(Store()["login"], Sz(Cp("Вася"))) << where;
      // The file branch saves the password re-encoded with the serial the fixture starts with,
      // 0x12345678, not with the serial 0 it was read under.
      EXPECT_EQ(Store()["Password"], Sz(EncodeSavedPassword("secret", 0x12345678u, false))) << where;
    }
  }
}

TEST_F(SettingsFiles, OverlongTextsAreCutToTheirFields) {
  const std::string longPw(40, 'p');
  // Forty bytes give 80 characters because the encoding writes two characters per byte, as the
  // next test checks.
  const std::string stored = EncodeSavedPassword(longPw, 0, false);  // 80 characters
  WriteIni("[main]\nlogin=" + std::string(40, 'l') + "\nDirName3=" + std::string(20, 'd') +
           "\nPassword=" + stored + "\nCurrency=" + std::string(100, 'c') + "\n");
  ClientSettings s;
  FakeWindow w;
  LoadSettings(s, w, ctx);
  // Widths as applied: login keeps 32 of 40 characters, a folder name keeps 15 of 20, and the
  // password keeps 32 of 40 bytes.
  EXPECT_EQ(w.login, std::string(32, 'l'));
  EXPECT_EQ(s.DirName[3], std::string(15, 'd'));
  EXPECT_EQ(w.remembered, std::string(32, 'p'));
  EXPECT_EQ(s.Currency, std::string(100, 'c'));  // Currency has no width
}

TEST_F(SettingsFiles, PasswordsUpTo32BytesAreStoredWhole) {
  // Lengths on both sides of 16 and 32 bytes, each saved both bound and unbound to the disk.
  for (std::size_t n : {15u, 16u, 31u, 32u}) {
    for (std::int32_t bind : {0, 1}) {
      std::string pw;
      // Even positions hold 'a' + i and odd positions hold byte 0xE9, so bytes above 0x7F are
      // covered.
      for (std::size_t i = 0; i < n; ++i) pw += static_cast<char>(i % 2 ? 0xE9 : 'a' + static_cast<int>(i));
      ClientSettings s;
      s.ServerIP = "10.0.0.1";
      s.savepassword = 1;
      s.BindPassHDD = bind;
      FakeWindow w;
      w.remembered = pw;
      SaveSettings(s, w, ctx);
      // Two characters are stored per password byte, for example 64 for a 32-byte password.
      EXPECT_EQ(Store()["Password"].data.size(), 2 * n);
      ClientSettings loaded;
      FakeWindow lw;
      LoadSettings(loaded, lw, ctx);
      EXPECT_EQ(lw.remembered, pw) << n << " " << bind;
      EXPECT_EQ(lw.passwordText, pw);
    }
  }
}

// A bound password decodes only under the serial it was saved with. Changing the serial by one
// gives other text, and restoring it gives the password back.
TEST_F(SettingsFiles, DiskBoundPasswordFollowsTheVolumeSerial) {
  ClientSettings s;
  s.ServerIP = "10.0.0.1";
  s.savepassword = 1;
  s.BindPassHDD = 1;
  FakeWindow w;
  w.remembered = "secret";
  SaveSettings(s, w, ctx);
  EXPECT_EQ(Store()["Password"], Sz(EncodeSavedPassword("secret", 0x12345678u, true)));
  serial->serial = 0x12345679u;  // started on another volume
  ClientSettings l;
  FakeWindow lw;
  LoadSettings(l, lw, ctx);
  EXPECT_NE(lw.remembered, "secret");
  serial->serial = 0x12345678u;
  LoadSettings(l, lw, ctx);
  EXPECT_EQ(lw.remembered, "secret");
}

// Values off the usual range, such as autoconn 5, BindPassHDD 7, GridRowCount -3, a port above
// 65535 and a Currency with a quote and a backslash, must all come back unchanged.
TEST_F(SettingsFiles, EveryValueSurvivesSaveAndLoad) {
  ClientSettings a;
  a.ServerIP = "10.11.12.13";
  a.ServerPort = 70000;
  a.IPEditable = 0;  // never saved: the store branch gives 1
  a.PortEditable = 0;
  a.NeverSavePassword = 0;
  a.autoconn = 5;
  a.savepassword = 1;
  a.reconnect = 0;
  a.BindPassHDD = 7;
  a.GridRowCount = -3;
  a.LowCashWarning = 1;
  a.LowCash = -12.345;
  for (int i = 0; i < 10; ++i) a.DirName[static_cast<std::size_t>(i)] = i % 3 ? Cp("Мир ") + std::to_string(i) : "";
  a.StatType = 3;
  a.updown = 2;
  a.outHintCash = 1;
  a.outHintTraffic = 2;
  a.outHintTrafficDir = 9;
  a.Currency = Cp("грн \"\\");
  a.MinimizeOnClose = 1;
  FakeWindow w;
  w.width = 640;
  w.height = 480;
  w.login = Cp("Логин \"x\"");
  w.remembered = Cp("пароль\x80\xFF");

  // Variant 0 keeps the password. Variants 1 and 3 have savepassword other than exactly 1. Variant
  // 2 sets the NeverSavePassword lock together with the zeros it forces.
  for (int variant = 0; variant < 4; ++variant) {
    ClientSettings in = a;
    if (variant == 1) in.savepassword = 0;        // the password is erased
    if (variant == 3) in.savepassword = 2;        // on, but not exactly 1: erased too
    if (variant == 2) {
      in.NeverSavePassword = 1;
      in.autoconn = 0;
      in.savepassword = 0;
    }
    SaveSettings(in, w, ctx);
    ClientSettings out;
    FakeWindow ow;
    LoadSettings(out, ow, ctx);
    SCOPED_TRACE(variant);
    EXPECT_EQ(out.ServerIP, in.ServerIP);
    EXPECT_EQ(out.ServerPort, in.ServerPort);
    // Both editable flags come back as 1 whatever was saved, because the save never writes them.
    EXPECT_EQ(out.IPEditable, 1);
    EXPECT_EQ(out.PortEditable, 1);
    EXPECT_EQ(out.NeverSavePassword, in.NeverSavePassword);
    EXPECT_EQ(out.autoconn, in.autoconn);
    EXPECT_EQ(out.savepassword, in.savepassword);
    EXPECT_EQ(out.reconnect, in.reconnect);
    EXPECT_EQ(out.BindPassHDD, in.BindPassHDD);
    EXPECT_EQ(out.GridRowCount, in.GridRowCount);
    EXPECT_EQ(out.LowCashWarning, in.LowCashWarning);
    EXPECT_EQ(out.LowCash, in.LowCash);
    EXPECT_EQ(out.DirName, in.DirName);
    EXPECT_EQ(out.StatType, in.StatType);
    EXPECT_EQ(out.updown, in.updown);
    EXPECT_EQ(out.outHintCash, in.outHintCash);
    EXPECT_EQ(out.outHintTraffic, in.outHintTraffic);
    EXPECT_EQ(out.outHintTrafficDir, in.outHintTrafficDir);
    EXPECT_EQ(out.Currency, in.Currency);
    EXPECT_EQ(out.MinimizeOnClose, in.MinimizeOnClose);
    EXPECT_EQ(ow.width, 640);
    EXPECT_EQ(ow.height, 480);
    EXPECT_EQ(ow.login, w.login);
    EXPECT_EQ(ow.remembered, variant == 0 ? w.remembered : "");
    // updown is 2, so the restored columns are 140 wide.
    EXPECT_EQ(ow.columnWidth, 140);
  }
}

TEST(SaveSettingsOrder, WritesEveryValueInOrderWithItsType) {
  auto mem = std::make_shared<MemoryStore>();
  // An empty iniPath and a fixed serial of 0 are used, and only the MemoryStore sees the writes.
  SettingsContext ctx{"", mem, std::make_shared<FixedSerial>(0)};
  ClientSettings s;
  s.ServerIP = "1.2.3.4";
  s.StatType = 2;
  s.LowCash = 1.0;
  FakeWindow w;
  SaveSettings(s, w, ctx);
  const std::vector<std::string> order = {
      "ServerIP", "ServerPort", "Password", "login", "autoconn", "reconnect", "savepassword", "NeverSavePassword",
      "BindPassHDD", "GridRowCount", "LowCashWarning", "LowCash", "Width", "Height", "StatType", "updown",
      "outHintCash", "outHintTraffic", "outHintTrafficDir", "DirName0", "DirName1", "DirName2", "DirName3",
      "DirName4", "DirName5", "DirName6", "DirName7", "DirName8", "DirName9", "Currency", "MinimizeOnClose"};
  // Exactly 31 writes in this order, then one commit. The order differs from the store branch's
  // reading order.
  EXPECT_EQ(mem->written, order);
  EXPECT_EQ(mem->commits, 1);
  for (const auto& [name, v] : mem->values) {
    // Every text value, including all ten folder names, is expected as kRegSz, LowCash as
    // kRegBinary, and everything else as kRegDword.
    const bool text = name == "ServerIP" || name == "Password" || name == "login" || name == "StatType" ||
                      name == "Currency" || name.rfind("DirName", 0) == 0;
    const std::uint32_t want = text ? platform::kRegSz : name == "LowCash" ? platform::kRegBinary : platform::kRegDword;
    EXPECT_EQ(v.type, want) << name;
  }
  // Positions follow the written order: index 14 is StatType, where 2 is saved as kb, and index 11
  // is LowCash.
  EXPECT_EQ(mem->values[14].second, Sz("kb"));
  EXPECT_EQ(mem->values[11].second, Double(1.0));
}

TEST(SaveSettingsOrder, AFailedWriteStopsTheSaveAtThatValue) {
  // Write positions tested: 0 is ServerIP, 2 is Password, 11 is LowCash and 30 is MinimizeOnClose,
  // the last of the 31 writes.
  for (int at : {0, 2, 11, 30}) {
    auto mem = std::make_shared<MemoryStore>();
    mem->failAt = at;
    SettingsContext ctx{"", mem, nullptr};
    ClientSettings s;
    FakeWindow w;
    std::string error;
    try {
      SaveSettings(s, w, ctx);
    } catch (const SettingsError& e) {
      error = e.what();
    }
    // Only the positions this loop uses have names. Position 30 is handled on the next line.
    const char* names[] = {"ServerIP", "", "Password", "", "", "", "", "", "", "", "", "LowCash"};
    const std::string name = at == 30 ? "MinimizeOnClose" : names[at];
    EXPECT_EQ(error, "Failed to set data for '" + name + "'");
    // The failing write is not recorded and nothing follows it, so exactly `at` writes exist and
    // there is no commit.
    EXPECT_EQ(mem->written.size(), static_cast<std::size_t>(at));  // nothing after it
    EXPECT_EQ(mem->commits, 0);
  }
}

// A commit failure is reported with the value name that the commit gives back, not with the last
// value written.
TEST(SaveSettingsOrder, AFailedCommitNamesTheValueItReports) {
  auto mem = std::make_shared<MemoryStore>();
  mem->commitFails = "Width";
  SettingsContext ctx{"", mem, nullptr};
  ClientSettings s;
  FakeWindow w;
  try {
    SaveSettings(s, w, ctx);
    ADD_FAILURE() << "saved";
  } catch (const SettingsError& e) {
    EXPECT_STREQ(e.what(), "Failed to set data for 'Width'");
  }
  EXPECT_EQ(mem->commits, 1);
}

// Without a settings file the store is all there is: an unparsable one stops
// the start and is never overwritten.
TEST_F(SettingsFiles, UnparseableStoreFileIsLeftUntouched) {
  // With no settings file present, the store is the only source of settings.
  std::filesystem::create_directories(tmp / "cfg/Halvinor");
  // The fourth line opens a quote and never closes it, which is what the parse error reports.
  const std::string junk = "Windows Registry Editor Version 5.00\n\n[" + keyPath + "]\n\"ServerIP\"=\"1.2.3.4\n";
  zv::testing::WriteFile(storePath, junk);
  int notices = 0;
  ctx.notify = [&](const std::string&) { ++notices; };
  ClientSettings s;
  FakeWindow w;
  const std::string error = LoadError(s, w);
  EXPECT_EQ(error, "The settings store cannot be read: " + storePath +
                       ", line 4: quoted text without its closing quote. The file was left as it is.");
  // A save also refuses to replace the unparsable store, so its bytes stay exactly as they were.
  EXPECT_THROW(SaveSettings(s, w, ctx), SettingsError);
  EXPECT_EQ(ReadFile(storePath), junk);
  EXPECT_EQ(notices, 0);
  // No temporary or moved-aside file is left next to the store.
  for (const auto& e : std::filesystem::directory_iterator(tmp / "cfg/Halvinor")) EXPECT_EQ(e.path().filename(), "zv.reg");
}

// With a settings file the file wins and the store is overwritten: an
// unparsable store no longer stops the start. It is moved aside beside
// itself, the new store is written from the file, and one notice says where.
TEST_F(SettingsFiles, UnparseableStoreIsMovedAsideWhenTheSettingsFileWins) {
  // Same broken store, but a settings file is now present, so the file branch runs and its save
  // must replace the store.
  std::filesystem::create_directories(tmp / "cfg/Halvinor");
  const std::string junk = "Windows Registry Editor Version 5.00\n\n[" + keyPath + "]\n\"login\"=\"vasya\n";
  zv::testing::WriteFile(storePath, junk);
  WriteIni("[main]\nServerIP=10.0.0.1\nlogin=petya\n");
  std::vector<std::string> notices;
  ctx.notify = [&](const std::string& text) { notices.push_back(text); };
  ClientSettings s;
  FakeWindow w;
  ASSERT_EQ(LoadError(s, w), "");
  EXPECT_EQ(s.ServerIP, "10.0.0.1");
  EXPECT_EQ(Store()["ServerIP"], Sz("10.0.0.1"));
  EXPECT_EQ(Store()["login"], Sz("petya"));

  std::vector<std::string> aside;
  for (const auto& e : std::filesystem::directory_iterator(tmp / "cfg/Halvinor"))
    if (e.path().filename() != "zv.reg") aside.push_back(e.path().string());
  ASSERT_EQ(aside.size(), 1u);
  // The moved-aside file keeps the store's path and adds the .unparsable- suffix and a tail.
  EXPECT_EQ(aside[0].rfind(storePath + ".unparsable-", 0), 0u) << aside[0];
  EXPECT_EQ(ReadFile(aside[0]), junk);  // nothing of the old store is lost
  struct stat st {};
  ASSERT_EQ(::stat(aside[0].c_str(), &st), 0);
  // The moved-aside copy is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "The settings store cannot be read: " + storePath +
                            ", line 4: quoted text without its closing quote. It was moved to " + aside[0] +
                            " and a new store was written from the settings file.");

  // The next start finds a good store: no notice, nothing more moved.
  ClientSettings again;
  // The load reuses the same window. The rewritten store parses, so there is no second notice.
  ASSERT_EQ(LoadError(again, w), "");
  EXPECT_EQ(notices.size(), 1u);
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(tmp / "cfg/Halvinor")) files += e.is_regular_file() ? 1 : 0;
  // Only the new store and the one moved-aside file are present.
  EXPECT_EQ(files, 2);
}

// The store was moved aside but the new one cannot be written (a full disk):
// the start stops with the save's error, and the one notice still says where
// the old store went but does not claim a new store was written.
TEST_F(SettingsFiles, MovedAsideStoreWhoseReplacementCannotBeWrittenIsNotReportedAsWritten) {
  std::filesystem::create_directories(tmp / "cfg/Halvinor");
  const std::string junk = "Windows Registry Editor Version 5.00\n\n[" + keyPath + "]\n\"login\"=\"vasya\n";
  zv::testing::WriteFile(storePath, junk);
  WriteIni("[main]\nServerIP=10.0.0.1\nlogin=petya\n");
  std::vector<std::string> notices;
  ctx.notify = [&](const std::string& text) { notices.push_back(text); };
  ClientSettings s;
  FakeWindow w;
  std::string error;
  {
    // The 64-byte size limit makes writing the new store fail after the old one has been moved
    // aside.
    zv::testing::ScopedFileSizeLimit limit(64);
    error = LoadError(s, w);
  }
  EXPECT_EQ(error, "Failed to set data for 'ServerIP'");
  // The old store has been moved aside and no replacement was written, so the store path is empty.
  EXPECT_FALSE(std::filesystem::exists(storePath));
  std::vector<std::string> aside;
  for (const auto& e : std::filesystem::directory_iterator(tmp / "cfg/Halvinor")) aside.push_back(e.path().string());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(ReadFile(aside[0]), junk);
  ASSERT_EQ(notices.size(), 1u);
  // The notice ends at the new location and drops the part about a new store being written.
  EXPECT_EQ(notices[0], "The settings store cannot be read: " + storePath +
                            ", line 4: quoted text without its closing quote. It was moved to " + aside[0] + ".");
}

// A store that can be parsed by nobody and moved by nobody: the start stops
// with the store branch's message, as before.
TEST_F(SettingsFiles, UnparseableStoreThatCannotBeMovedStopsTheStart) {
  // A store whose Open always throws a format error, so there is no file to move aside.
  struct JunkStore final : platform::RegistryStore {
    std::unique_ptr<platform::RegistryKey> Open(platform::RegAccess) override {
      throw platform::RegistryFormatError("junk.reg, line 1: bad");
    }
  };
  ctx.store = std::make_shared<JunkStore>();
  // Even with a settings file present, the store error ends the start.
  WriteIni("[main]\n");
  ClientSettings s;
  FakeWindow w;
  EXPECT_EQ(LoadError(s, w), "The settings store cannot be read: junk.reg, line 1: bad. The file was left as it is.");
}

// A settings file or a store that is a FIFO, a device, a link to a device or
// larger than 1 MiB: no hang, no endless read. Such a settings file is not
// used (the store gives the settings); such a store cannot be opened (every
// value takes its default, and a save fails without replacing it).
TEST_F(SettingsFiles, HostileSettingsFileIsNotUsed) {
  PutStore({{"ServerIP", Sz("10.9.9.9")}, {"login", Sz("vasya")}});
  const std::string stored = ReadFile(storePath);
  // The settings file is one comment line longer than kSettingsFileCap, so it is over the size
  // limit yet still well formed.
  const std::string big = "[main]\nServerIP=10.1.1.1\n;" + std::string(platform::kSettingsFileCap, 'x') + "\n";
  for (zv::testing::Hostile h : zv::testing::kAllHostile) {
    std::filesystem::remove(iniPath);
    // Kinds of hostile file that this environment cannot make are skipped.
    if (zv::testing::SkipIfOutOfReach(h, zv::testing::MakeHostile(h, iniPath, big))) continue;
    // The alarm ends a load that hangs on a FIFO or device after 10 seconds.
    zv::testing::ScopedAlarm alarm(10);
    ClientSettings s;
    FakeWindow w;
    ASSERT_EQ(LoadError(s, w), "") << zv::testing::HostileName(h);
    EXPECT_EQ(s.ServerIP, "10.9.9.9") << zv::testing::HostileName(h);
    EXPECT_EQ(w.login, "vasya") << zv::testing::HostileName(h);
    // The settings file is not used, so the store branch runs and does not save. The store is left
    // byte for byte.
    EXPECT_EQ(ReadFile(storePath), stored) << zv::testing::HostileName(h);
  }
}

TEST_F(SettingsFiles, HostileStoreCannotBeOpened) {
  std::filesystem::create_directories(tmp / "cfg/Halvinor");
  // Pad adds kStoreFileCap / 2 bytes of binary data to a store that would otherwise be valid.
  const std::string big = platform::FormatRegFile(
      keyPath, {{"ServerIP", Sz("10.1.1.1")}, {"Pad", RegValue::Binary(std::string(platform::kStoreFileCap / 2, 'x'))}});
  for (zv::testing::Hostile h : zv::testing::kAllHostile) {
    std::filesystem::remove(storePath);
    if (zv::testing::SkipIfOutOfReach(h, zv::testing::MakeHostile(h, storePath, big))) continue;
    zv::testing::ScopedAlarm alarm(10);
    struct stat before {};
    // lstat checks the path itself, so a link is compared by its own inode and not by its
    // target's.
    ASSERT_EQ(::lstat(storePath.c_str(), &before), 0);
    for (bool fromFile : {false, true}) {
      std::filesystem::remove(iniPath);
      if (fromFile) WriteIni("[main]\nServerIP=10.0.0.1\n");
      ClientSettings s;
      FakeWindow w;
      const std::string error = LoadError(s, w);
      if (fromFile) {
        // The save that ends the file branch cannot open the store.
        EXPECT_EQ(error, "Failed to set data for 'ServerIP'") << zv::testing::HostileName(h);
      } else {
        EXPECT_EQ(error, "") << zv::testing::HostileName(h);
        EXPECT_EQ(s.ServerIP, "192.168.73.253") << zv::testing::HostileName(h);
        EXPECT_EQ(s.autoconn, 1);
        try {
          SaveSettings(s, w, ctx);
          ADD_FAILURE() << "saved over a " << zv::testing::HostileName(h);
        } catch (const SettingsError& e) {
          EXPECT_STREQ(e.what(), "Failed to set data for 'ServerIP'");
        }
      }
      struct stat after {};
      ASSERT_EQ(::lstat(storePath.c_str(), &after), 0);
      // The same inode afterwards shows the hostile store was not replaced by a new file in either
      // branch.
      EXPECT_EQ(after.st_ino, before.st_ino) << "replaced: " << zv::testing::HostileName(h);
    }
  }
}

// A store kept elsewhere through a symbolic link: the save writes through
// the link and the link stays.
TEST_F(SettingsFiles, SymlinkedStoreIsWrittenThroughTheLink) {
  std::filesystem::create_directories(tmp / "cfg/Halvinor");
  std::filesystem::create_directories(tmp / "elsewhere");
  const std::string target = tmp / "elsewhere/zv.reg";
  zv::testing::WriteFile(target, platform::FormatRegFile(keyPath, {{"login", Sz("vasya")}}));
  // The store path is a symbolic link to a file elsewhere.
  ASSERT_EQ(::symlink(target.c_str(), storePath.c_str()), 0);
  ClientSettings s;
  FakeWindow w;
  LoadSettings(s, w, ctx);
  EXPECT_EQ(w.login, "vasya");
  w.login = "petya";
  SaveSettings(s, w, ctx);
  EXPECT_TRUE(std::filesystem::is_symlink(storePath));
  // The link is still in place after the save and still points at the same target.
  EXPECT_EQ(std::filesystem::read_symlink(storePath), target);
  EXPECT_EQ(Store()["login"], Sz("petya"));  // read through the link
  EXPECT_NE(ReadFile(target).find("\"login\"=\"petya\""), std::string::npos);
}

// Root ignores directory permissions, so the failing write is made with a
// file size limit (a full disk) and with a configuration "directory" that is
// a plain file.
TEST_F(SettingsFiles, FailedSaveReportsTheValueAndKeepsTheOldFile) {
  // A first save creates the store, so a later failed save has an old file to keep.
  ClientSettings s;
  s.ServerIP = "10.0.0.1";
  FakeWindow w;
  SaveSettings(s, w, ctx);
  const std::string old = ReadFile(storePath);
  // With the 64-byte limit, the error names LowCashWarning, the first value that differs from the
  // stored ones, rather than ServerIP.
  s.LowCashWarning = 1;  // the first value that changes
  s.Currency = "x";
  {
    zv::testing::ScopedFileSizeLimit limit(64);
    try {
      SaveSettings(s, w, ctx);
      ADD_FAILURE() << "saved";
    } catch (const SettingsError& e) {
      EXPECT_STREQ(e.what(), "Failed to set data for 'LowCashWarning'");
    }
  }
  // The old store is unchanged and no partial or temporary file remains beside it.
  EXPECT_EQ(ReadFile(storePath), old);
  for (const auto& e : std::filesystem::directory_iterator(tmp / "cfg/Halvinor")) EXPECT_EQ(e.path().filename(), "zv.reg");

  std::filesystem::remove_all(tmp / "cfg");
  // The configuration directory is now a plain file, so the store's directory cannot be created
  // and the error names the first value written, ServerIP.
  zv::testing::WriteFile(tmp / "cfg", "not a directory");
  try {
    SaveSettings(s, w, ctx);
    ADD_FAILURE() << "saved";
  } catch (const SettingsError& e) {
    EXPECT_STREQ(e.what(), "Failed to set data for 'ServerIP'");
  }
  EXPECT_EQ(ReadFile(tmp / "cfg"), "not a directory");
}

// The store's directory made read-only by its owner: the save fails naming
// the first value that changed, the old file stays and so does the mode.
TEST_F(SettingsFiles, ReadOnlyStoreDirectoryGivesTheSaveErrorAndKeepsTheOldFile) {
  ClientSettings s;
  s.ServerIP = "10.0.0.1";
  FakeWindow w;
  SaveSettings(s, w, ctx);
  const std::string old = ReadFile(storePath);
  const std::string dir = tmp / "cfg/Halvinor";
  // The store's directory becomes read-only for its owner. RunUnprivileged runs the save as a user
  // that this mode applies to.
  ASSERT_EQ(::chmod(dir.c_str(), 0500), 0);
  s.outHintCash = 1;  // the first value that changes
  const int result = zv::testing::RunUnprivileged(tmp.path(), [&] {
    try {
      SaveSettings(s, w, ctx);
    } catch (const SettingsError& e) {
      // Exit codes: 0 for the expected message, 2 for any other message, and 1 if the save went
      // through.
      if (std::string(e.what()) == "Failed to set data for 'outHintCash'") return 0;
      std::fprintf(stderr, "save error: %s\n", e.what());
      return 2;
    }
    return 1;
  });
  // When no unprivileged user can reach the directory, write access is restored before skipping.
  if (result == zv::testing::kDirUnreachable || result == zv::testing::kCannotDropRoot) {
    ::chmod(dir.c_str(), 0700);
    GTEST_SKIP() << "no unprivileged user can run the save here (" << result << ")";
  }
  EXPECT_EQ(result, 0) << "1: the save went through; 2: another message";
  EXPECT_EQ(ReadFile(storePath), old);
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  // The failed save leaves the directory mode at 0500.
  EXPECT_EQ(st.st_mode & 07777, 0500u);
  ::chmod(dir.c_str(), 0700);
}

TEST_F(SettingsFiles, FailedSaveAtTheEndOfTheFileBranchEndsTheLoad) {
  // The settings file lies outside the blocked configuration directory, so it loads. The save that
  // ends the file branch then fails, and that failure becomes the load's error.
  zv::testing::WriteFile(tmp / "cfg", "not a directory");
  WriteIni("[main]\n");
  ClientSettings s;
  FakeWindow w;
  EXPECT_EQ(LoadError(s, w), "Failed to set data for 'ServerIP'");
}

TEST_F(SettingsFiles, SettingsFileThatIsADirectoryIsNotUsed) {
  // A directory at the settings file's path is ignored, and the load falls back to the store
  // branch's defaults.
  std::filesystem::create_directories(iniPath);
  ClientSettings s;
  FakeWindow w;
  LoadSettings(s, w, ctx);
  EXPECT_EQ(s.ServerIP, "192.168.73.253");
}

TEST(SettingsContextForThisProgram, UsesTheProgramNameAndXdgConfigHome) {
  zv::testing::TempDir tmp;
  // XDG_CONFIG_HOME points at the temporary directory, so the store path must be built under it.
  zv::testing::ScopedEnv xdg("XDG_CONFIG_HOME", tmp.path().c_str());
  auto ctx = ContextForThisProgram();
  ASSERT_NE(ctx, nullptr);
  // The settings file and the store are both named after the running program, here the test
  // binary.
  EXPECT_EQ(platform::FileNameOf(ctx->iniPath), "zv_settings_tests.ini");
  auto* store = dynamic_cast<platform::FileRegistryStore*>(ctx->store.get());
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->FilePath(), tmp / "Halvinor/zv_settings_tests.reg");
  EXPECT_EQ(store->KeyPath(), "HKEY_CURRENT_USER\\Software\\Halvinor\\zv_settings_tests");
  ASSERT_NE(ctx->volume, nullptr);
  // The context reads the volume serial of the current directory.
  EXPECT_EQ(ctx->volume->Serial(), platform::CurrentDirVolumeSerial());
}

}  // namespace
}  // namespace zv::settings::testing
