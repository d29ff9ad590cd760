// The platform layer's Win32 side: the safe reader, the volume serial number
// of the current directory, the program path, the tick, the address parser.
#include <cerrno>

#include "platform/ipv4.h"
#include "platform/program_path.h"
#include "platform/safe_file.h"
#include "platform/tick_count.h"
#include "platform/volume_serial.h"
#include "platform/win32_text.h"
#include "tests/win32/win32_fixture.h"

namespace zv::platform {
namespace {

TEST(Win32SafeFile, ReadsRegularFilesUpToTheCap) {
  win32test::TempDir tmp;
  const std::string path = tmp / "f.bin";
  win32test::WriteBytes(path, std::string("a\r\nb\x1A\0c", 7));
  FileBytes f = ReadRegularFile(path, 64, OverCap::Refuse);
  ASSERT_TRUE(f.ok()) << f.Why();
  EXPECT_EQ(f.bytes, std::string("a\r\nb\x1A\0c", 7));  // untranslated
  f = ReadRegularFile(path, 3, OverCap::Cut);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f.bytes, "a\r\n");
  f = ReadRegularFile(path, 3, OverCap::Refuse);
  EXPECT_EQ(f.status, ReadStatus::TooLarge);
  EXPECT_TRUE(f.bytes.empty());
  // A name with Cyrillic letters reaches the file system as UTF-16.
  const std::string cyr = tmp / "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.ini";  // файл.ini
  win32test::WriteBytes(cyr, "x");
  f = ReadRegularFile(cyr, 64, OverCap::Refuse);
  ASSERT_TRUE(f.ok()) << f.Why();
  EXPECT_EQ(f.bytes, "x");
}

TEST(Win32SafeFile, RefusesWhatIsNoFileOnDisk) {
  win32test::TempDir tmp;
  struct Case {
    std::string path;
    ReadStatus status;
  };
  // The console may not open at all (no console): refused either way.
  const FileBytes con = ReadRegularFile("CON", 1024, OverCap::Refuse);
  EXPECT_TRUE(con.status == ReadStatus::NotRegular || con.status == ReadStatus::OpenFailed) << con.Why();
  for (const Case& c : {Case{"NUL", ReadStatus::NotRegular}, Case{"nul.ini", ReadStatus::NotRegular},
                        Case{win32test::Utf8(tmp.Path()), ReadStatus::NotRegular},
                        Case{"\\\\.\\pipe\\zv-no-such-pipe", ReadStatus::OpenFailed},
                        Case{tmp / "missing.ini", ReadStatus::OpenFailed}}) {
    const FileBytes f = ReadRegularFile(c.path, 1024, OverCap::Refuse);
    EXPECT_EQ(f.status, c.status) << c.path;
    EXPECT_TRUE(f.bytes.empty()) << c.path;
  }
  EXPECT_EQ(ReadRegularFile(tmp / "missing.ini", 1024, OverCap::Refuse).error, ENOENT);
}

TEST(Win32Platform, VolumeSerialIsThatOfTheCurrentDirectorysVolume) {
  // C: in a Wine prefix is a directory of the host; Wine gives its volumes a
  // serial number of their own, as Windows does.
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path("C:\\");
  DWORD expected = 0;
  const bool known = ::GetVolumeInformationW(L"C:\\", nullptr, 0, &expected, nullptr, nullptr, nullptr, 0);
  const std::uint32_t serial = CurrentDirVolumeSerial();
  const std::uint32_t viaSource = CurrentDirVolumeSerialSource().Serial();
  std::filesystem::current_path(old);
  if (!known) GTEST_SKIP() << "the system gives no serial number for C:";
  EXPECT_NE(serial, 0u);
  EXPECT_EQ(serial, expected);
  EXPECT_EQ(viaSource, expected);
}

TEST(Win32Platform, ProgramPathAndItsSettingsFile) {
  const std::string path = ProgramPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(FileNameOf(path), "zv_win32_tests.exe");
  EXPECT_EQ(path[1], ':');  // a full path
  EXPECT_EQ(IniPathFor(path), path.substr(0, path.size() - 4) + ".ini");
  EXPECT_EQ(FileNameOf("C:\\a.b\\zv"), "zv");
  EXPECT_EQ(IniPathFor("C:\\a.b\\zv"), "C:\\a.b\\zv.ini");
  EXPECT_EQ(IniPathFor("C:/zv/zelvaro.exe"), "C:/zv/zelvaro.ini");
}

TEST(Win32Platform, TickIsTheSystemTick) {
  const std::uint32_t before = static_cast<std::uint32_t>(::GetTickCount64());
  const std::uint32_t tick = TickCountMs();
  const std::uint32_t after = static_cast<std::uint32_t>(::GetTickCount64());
  EXPECT_LE(tick - before, after - before + 16u);  // GetTickCount's resolution
}

TEST(Win32Platform, AddressParserIsInetAddr) {
  EXPECT_EQ(InetAddr("10.20.30.40"), std::optional<std::uint32_t>(0x281E140Au));
  EXPECT_EQ(InetAddr("0x7f.1"), std::optional<std::uint32_t>(0x0100007Fu));
  EXPECT_EQ(InetAddr("255.255.255.255"), std::nullopt);
  EXPECT_EQ(InetAddr("10.20.30.400"), std::nullopt);
  EXPECT_TRUE(IsValidIPv4("192.168.1.1"));
  EXPECT_FALSE(IsValidIPv4("host.example"));
}

TEST(Win32Text, Cp1251AndUtf16) {
  const std::string cp = "\xcf\xf0\xe8\xe2\xe5\xf2 \xb8\xa8 \x98";  // Привет ёЁ and the unassigned 0x98
  const std::wstring w = WideFromCp1251(cp);
  EXPECT_EQ(w, L"\u041f\u0440\u0438\u0432\u0435\u0442 \u0451\u0401 \u0098");  // as Windows converts 0x98
  EXPECT_EQ(Cp1251FromWide(w), cp);
  EXPECT_EQ(Cp1251FromWide(L"\u041f\u0440\u0438\u0432\u0435\u0442 \u0451\u0401"), "\xcf\xf0\xe8\xe2\xe5\xf2 \xb8\xa8");
  EXPECT_EQ(Cp1251FromWide(L"\u4e2d\xd800x"), "??x");  // not in the code page; a lone surrogate
  EXPECT_EQ(WidePath("C:\\\xd1\x84"), L"C:\\\u0444");
}

}  // namespace
}  // namespace zv::platform
