// The settings store in the real registry and the settings file through
// GetPrivateProfileStringW: LoadSettings and SaveSettings of the Windows build.
#include <bit>
#include <cstring>
#include <vector>

#include "platform/cp1251.h"
#include "platform/registry_win32.h"
#include "platform/win32_text.h"
#include "settings/client_settings.h"
#include "tests/win32/probe_record.h"
#include "tests/win32/win32_fixture.h"

namespace zv::settings {
namespace {

using probe::Cp;
using probe::ProbeWindow;
using win32test::RegistryKeyTest;

// Each test gets a registry key from RegistryKeyTest (subKey, with Raw, RawText, PutText, PutDword
// and PutRaw reading and writing it directly) and a temporary directory of its own. ctx starts
// with an empty settings-file path, so only the tests that assign ctx.iniPath bring a settings
// file into the load.
class WinSettingsTest : public RegistryKeyTest {
 protected:
  win32test::TempDir tmp;
  // Members are initialised in declaration order, so tmp must stay declared above iniPath, which
  // is built from it.
  std::string iniPath = tmp / "zv.ini";
  // The base class, and so subKey, is set up before this member. FixedSerial gives every
  // disk-bound password the serial kProbeSerial whatever volume the test runs on.
  SettingsContext ctx{"", std::make_shared<platform::Win32RegistryStore>(subKey),
                      std::make_shared<probe::FixedSerial>()};

  // Returns the SettingsError message, or "" when the load succeeds, so the tests compare exact
  // error texts. Any other exception type passes through and fails the test.
  std::string LoadError(ClientSettings& s, ProbeWindow& w) {
    try {
      LoadSettings(s, w, ctx);
    } catch (const SettingsError& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(WinSettingsTest, SaveWritesEveryValueWithItsRegistryType) {
  ClientSettings s;
  ProbeWindow w;
  probe::FillProbe(s, w);
  SaveSettings(s, w, ctx);

  // Raw gives the value's registry type and its raw bytes. StatType is a number in ClientSettings
  // but is saved as text, as RawText(L"StatType") == L"Mb" below shows.
  for (const wchar_t* text : {L"ServerIP", L"Password", L"login", L"StatType", L"DirName0", L"DirName9", L"Currency"})
    EXPECT_EQ(Raw(text).first, static_cast<DWORD>(REG_SZ)) << platform::Utf8FromWide(text);
  for (const wchar_t* dw : {L"ServerPort", L"autoconn", L"reconnect", L"savepassword", L"NeverSavePassword",
                            L"BindPassHDD", L"GridRowCount", L"LowCashWarning", L"Width", L"Height", L"updown",
                            L"outHintCash", L"outHintTraffic", L"outHintTrafficDir", L"MinimizeOnClose"}) {
    const auto [type, data] = Raw(dw);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD)) << platform::Utf8FromWide(dw);
    EXPECT_EQ(data.size(), 4u);
  }
  DWORD port = 0;
  // 70000 is above 16 bits, so reading all four bytes shows the port was not cut to a short.
  std::memcpy(&port, Raw(L"ServerPort").second.data(), 4);
  EXPECT_EQ(port, 70000u);

  // LowCash: REG_BINARY of exactly 8 bytes, the double in little-endian order.
  const auto [cashType, cash] = Raw(L"LowCash");
  EXPECT_EQ(cashType, static_cast<DWORD>(REG_BINARY));
  ASSERT_EQ(cash.size(), 8u);
  std::uint64_t bits = 0;
  // Walks the bytes from cash[7] down to cash[0], shifting each one in, so cash[0] ends up as the
  // lowest byte; the result does not depend on the host's byte order.
  for (std::size_t i = 8; i-- > 0;) bits = (bits << 8) | static_cast<std::uint8_t>(cash[i]);
  EXPECT_EQ(std::bit_cast<double>(bits), 12.75);

  // Texts arrive as UTF-16: Cyrillic letters are the letters, not code-page bytes.
  EXPECT_EQ(RawText(L"DirName0"), L"\u0413\u043e\u0440\u043e\u0434");  // Город
  EXPECT_EQ(RawText(L"Currency"), L"\u0433\u0440\u043d");               // грн
  EXPECT_EQ(RawText(L"DirName3"), L"a\"b\\c");
  EXPECT_EQ(RawText(L"StatType"), L"Mb");
  EXPECT_EQ(RawText(L"DirName2"), L"");
}

TEST_F(WinSettingsTest, SavedRecordLoadsBackTheSame) {
  ClientSettings s;
  ProbeWindow w;
  probe::FillProbe(s, w);
  SaveSettings(s, w, ctx);
  ClientSettings loaded;
  ProbeWindow lw;
  ASSERT_EQ(LoadError(loaded, lw), "");
  // Dump turns both records into text, one value per line, so a mismatch shows which value
  // differs.
  EXPECT_EQ(probe::Dump(loaded, lw), probe::Dump(s, w));
}

// These registry defaults differ from those for an empty settings file, where ServerIP is
// 192.168.1.1.
TEST_F(WinSettingsTest, EmptyKeyGivesTheRegistryDefaults) {
  ClientSettings s;
  ProbeWindow w;
  ASSERT_EQ(LoadError(s, w), "");
  EXPECT_EQ(s.ServerIP, "192.168.73.253");
  EXPECT_EQ(s.ServerPort, 5555);
  EXPECT_EQ(s.autoconn, 1);
  EXPECT_EQ(s.savepassword, 1);
  EXPECT_EQ(s.reconnect, 1);
  for (const std::string& dir : s.DirName) EXPECT_EQ(dir, "");
  EXPECT_EQ(w.width, 392);
  EXPECT_EQ(w.height, 250);
  // Opening for reading creates the key, and writes nothing into it.
  EXPECT_EQ(Raw(L"ServerIP").first, 0u);
}

TEST_F(WinSettingsTest, ExpandSzIsReadAsTextUnexpanded) {
  // A REG_EXPAND_SZ value is taken as plain text: %USERNAME% stays literal, and the Cyrillic
  // letter becomes its Windows-1251 byte.
  PutText(L"login", L"%USERNAME%-\u0430", REG_EXPAND_SZ);
  PutText(L"DirName0", L"\u041d\u0435\u0442", REG_EXPAND_SZ);  // Нет
  ClientSettings s;
  ProbeWindow w;
  ASSERT_EQ(LoadError(s, w), "");
  EXPECT_EQ(w.login, "%USERNAME%-" + Cp("а"));
  EXPECT_EQ(s.DirName[0], Cp("Нет"));
}

struct TypeCase {
  const char* what;
  const wchar_t* value;
  DWORD type;
  std::string bytes;
  const char* error;
};

class WinSettingsTypeTest : public WinSettingsTest, public ::testing::WithParamInterface<TypeCase> {};

// Each case writes one value with the wrong type or size and expects LoadSettings to throw. A
// wrong type, or REG_BINARY shorter than the value needs (7 bytes for LowCash), gives "Invalid
// data type". Data longer than that (9 bytes for LowCash, 6 for ServerPort) gives "Failed to get
// data".
TEST_P(WinSettingsTypeTest, WrongTypeOrSizeStopsTheLoad) {
  const TypeCase& c = GetParam();
  PutRaw(c.value, c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size()));
  ClientSettings s;
  ProbeWindow w;
  EXPECT_EQ(LoadError(s, w), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WinSettingsTypeTest,
    ::testing::Values(
        TypeCase{"LowCashAsDword", L"LowCash", REG_DWORD, std::string(4, '\0'), "Invalid data type for 'LowCash'"},
        TypeCase{"LowCashSevenBytes", L"LowCash", REG_BINARY, std::string(7, '\0'), "Invalid data type for 'LowCash'"},
        TypeCase{"LowCashNineBytes", L"LowCash", REG_BINARY, std::string(9, '\0'), "Failed to get data for 'LowCash'"},
        TypeCase{"PortAsText", L"ServerPort", REG_SZ, std::string("5\0\0\0", 4), "Invalid data type for 'ServerPort'"},
        TypeCase{"PortSixBytes", L"ServerPort", REG_BINARY, std::string(6, '\0'), "Failed to get data for 'ServerPort'"},
        TypeCase{"LoginAsDword", L"login", REG_DWORD, std::string(4, '\0'), "Invalid data type for 'login'"}),
    [](const ::testing::TestParamInfo<TypeCase>& p) { return std::string(p.param.what); });

TEST_F(WinSettingsTest, SettingsFileWinsAndOverwritesTheRegistry) {
  PutText(L"ServerIP", L"10.0.0.9");
  PutDword(L"ServerPort", 1234);
  // Windows-1251 without a byte order mark: read in the ANSI code page.
  win32test::WriteBytes(iniPath, "[Main]\r\nSERVERIP = 10.1.2.3 \r\nServerPort=0x1F90\r\nDirName0=\"" + Cp("Город") +
                                     "\"\r\nLowCash=2,5\r\nIPEditable=0\r\n");
  ctx.iniPath = iniPath;
  ClientSettings s;
  ProbeWindow w;
  ASSERT_EQ(LoadError(s, w), "");
  EXPECT_EQ(s.ServerIP, "10.1.2.3");
  EXPECT_EQ(s.ServerPort, 0x1F90);
  EXPECT_EQ(s.IPEditable, 0);
  EXPECT_EQ(s.DirName[0], Cp("Город"));
  EXPECT_EQ(s.DirName[1], Cp("Напр. 2"));
  EXPECT_EQ(s.LowCash, 2.5);
  EXPECT_EQ(RawText(L"ServerIP"), L"10.1.2.3");
  DWORD port = 0;
  std::memcpy(&port, Raw(L"ServerPort").second.data(), 4);
  EXPECT_EQ(port, 0x1F90u);
  EXPECT_EQ(RawText(L"DirName1"), L"\u041d\u0430\u043f\u0440. 2");  // Напр. 2
  // Never written anywhere.
  EXPECT_EQ(Raw(L"IPEditable").first, 0u);
}

// An empty file lacks every key, so each value takes its file default, for example DirName i as
// that text followed by the number i+1. ServerIP is also copied into the registry.
TEST_F(WinSettingsTest, EmptySettingsFileGivesTheFileDefaults) {
  win32test::WriteBytes(iniPath, "");
  ctx.iniPath = iniPath;
  ClientSettings s;
  ProbeWindow w;
  ASSERT_EQ(LoadError(s, w), "");
  EXPECT_EQ(s.ServerIP, "192.168.1.1");
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(s.DirName[static_cast<std::size_t>(i)], Cp("Напр. ") + std::to_string(i + 1));
  EXPECT_EQ(RawText(L"ServerIP"), L"192.168.1.1");
}

TEST_F(WinSettingsTest, MissingSettingsFileTakesTheRegistry) {
  PutText(L"ServerIP", L"10.0.0.9");
  ctx.iniPath = tmp / "absent.ini";
  ClientSettings s;
  ProbeWindow w;
  ASSERT_EQ(LoadError(s, w), "");
  EXPECT_EQ(s.ServerIP, "10.0.0.9");
}

// 19 is the length of "\\zv_win32_tests.ini". The registry subkey keeps the ".exe" of the program
// name, while the settings file swaps it for ".ini".
TEST_F(WinSettingsTest, ProgramContextUsesTheRegistryKeyOfTheProgramName) {
  const auto ctxProgram = ContextForThisProgram();
  const auto* store = dynamic_cast<const platform::Win32RegistryStore*>(ctxProgram->store.get());
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->SubKey(), "Software\\Halvinor\\zv_win32_tests.exe");
  EXPECT_EQ(ctxProgram->iniPath.substr(ctxProgram->iniPath.size() - 19), "\\zv_win32_tests.ini");
}

}  // namespace
}  // namespace zv::settings

namespace zv::platform {
namespace {

class WinStoreTest : public win32test::RegistryKeyTest {};

// Set only stages a value, and Query already sees it. Commit writes everything or nothing; when it
// fails, it returns the name it could not write and leaves the key as it was. Names match
// regardless of case: "KEPT" replaces "kept".
TEST_F(WinStoreTest, ValuesReachTheKeyAtCommitAndAFailedCommitPutsBackWhatWasThere) {
  PutText(L"kept", L"old");
  Win32RegistryStore store(subKey);
  const auto key = store.Open(RegAccess::Write);
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(key->Set("KEPT", RegValue::Text("new")));
  EXPECT_TRUE(key->Set("added", RegValue::Dword(7)));
  // A value name longer than the registry allows (16383 characters) cannot be written.
  const std::string tooLong(20000, 'n');
  // Set accepts the name; the failure appears only at Commit.
  EXPECT_TRUE(key->Set(tooLong, RegValue::Text("x")));
  EXPECT_EQ(key->Query("kept"), RegValue::Text("new"));  // set, not yet stored
  EXPECT_EQ(RawText(L"kept"), L"old");
  EXPECT_EQ(key->Commit(), std::optional<std::string>(tooLong));
  EXPECT_EQ(RawText(L"kept"), L"old");
  EXPECT_EQ(Raw(L"added").first, 0u);

  EXPECT_TRUE(key->Set("kept", RegValue::Text("new")));
  EXPECT_TRUE(key->Set("added", RegValue::Dword(7)));
  EXPECT_EQ(key->Commit(), std::nullopt);
  EXPECT_EQ(RawText(L"kept"), L"new");
  const auto reopened = store.Open(RegAccess::Read);
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->Query("ADDED"), RegValue::Dword(7));
  // A key opened with RegAccess::Read refuses Set.
  EXPECT_FALSE(reopened->Set("kept", RegValue::Text("no")));  // opened for reading
}

// Restoring these values through Windows-1251 text would lose the characters the code page lacks,
// the REG_EXPAND_SZ type and the missing terminator. The comparison is of raw bytes and type, so
// only a byte-exact restore passes.
TEST_F(WinStoreTest, AFailedCommitPutsBackTheVeryBytesThatWereThere) {
  // Texts the code page cannot hold (the hryvnia sign, a Chinese letter),
  // an expandable text, and a text stored without its terminator.
  PutText(L"Currency", L"\u20b4 \u4e2d");
  PutText(L"Path", L"%TEMP%\\\u20b4", REG_EXPAND_SZ);
  // 4 bytes hold two UTF-16 units and no terminating NUL.
  PutRaw(L"Bare", REG_SZ, L"\u20b4\u20b4", 4);
  const auto before = std::vector{Raw(L"Currency"), Raw(L"Path"), Raw(L"Bare")};
  Win32RegistryStore store(subKey);
  const auto key = store.Open(RegAccess::Write);
  ASSERT_NE(key, nullptr);
  EXPECT_TRUE(key->Set("Currency", RegValue::Text("x")));
  EXPECT_TRUE(key->Set("Path", RegValue::Dword(1)));
  EXPECT_TRUE(key->Set("Bare", RegValue::Text("y")));
  EXPECT_TRUE(key->Set(std::string(20000, 'n'), RegValue::Text("x")));  // cannot be written
  ASSERT_NE(key->Commit(), std::nullopt);
  EXPECT_EQ((std::vector{Raw(L"Currency"), Raw(L"Path"), Raw(L"Bare")}), before);
}

TEST_F(WinStoreTest, EveryWindows1251ByteGoesInAndComesBackTheSame) {
  std::string all;
  // The 255 bytes 1 through 255, including the unassigned 0x98.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  Win32RegistryStore store(subKey);
  const auto key = store.Open(RegAccess::Write);
  ASSERT_NE(key, nullptr);
  ASSERT_TRUE(key->Set("login", RegValue::Text(all)));
  ASSERT_EQ(key->Commit(), std::nullopt);
  // In the registry as Windows' own conversion of the code page gives it
  // (the unassigned 0x98 as U+0098).
  std::wstring expected(255, L'\0');
  // MB_ERR_INVALID_CHARS makes the conversion fail rather than substitute a character, so 255
  // means every byte mapped to one UTF-16 unit.
  ASSERT_EQ(::MultiByteToWideChar(1251, MB_ERR_INVALID_CHARS, all.data(), 255, expected.data(), 255), 255);
  EXPECT_EQ(RawText(L"login"), expected);
  // Reading back turns the UTF-16 text into the same 255 bytes, 0x98 included.
  EXPECT_EQ(store.Open(RegAccess::Read)->Query("login"), RegValue::Text(all));
}

}  // namespace
}  // namespace zv::platform
