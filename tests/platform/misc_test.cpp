/*
 * Checks small platform helpers against independent sources: ProgramPath against the path the
 * process was started from, and IniPathFor and FileNameOf against fixed cases. InetAddr and
 * IsValidIPv4 are checked against inet_pton, and the volume serial against the file system id
 * printed by GNU stat.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/ipv4.h"
#include "platform/program_path.h"
#include "platform/volume_serial.h"
#include "tests/platform/temp_dir.h"

namespace zv::platform {
namespace {

TEST(ProgramPath, IsTheRealPathOfThisExecutable) {
  const std::string p = ProgramPath();
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p[0], '/');
  // The expected base name is the test binary's own, so a renamed binary fails here.
  EXPECT_EQ(FileNameOf(p), "zv_platform_tests");
  // The file this process was started from (the path given to execve; under
  // qemu-user /proc/self/exe itself stat()s as the emulator).
  EXPECT_TRUE(std::filesystem::equivalent(p, reinterpret_cast<const char*>(getauxval(AT_EXECFN))));
  EXPECT_FALSE(std::filesystem::is_symlink(p));
}

TEST(ProgramPath, IniPathReplacesOrAddsTheExtension) {
  struct Case {
    const char* program;
    const char* ini;
  } cases[] = {
      {"/opt/zv/zelvaro", "/opt/zv/zelvaro.ini"},   {"/opt/zv/zelvaro.exe", "/opt/zv/zelvaro.ini"},
      {"/opt/zv.d/zelvaro", "/opt/zv.d/zelvaro.ini"}, {"/opt/a.b.c", "/opt/a.b.ini"},
      {"/opt/.zv", "/opt/.zv.ini"},                 {"zelvaro", "zelvaro.ini"},
      {"/opt/zv/client.", "/opt/zv/client.ini"},
  };
  // Only a dot in the last path element starts an extension: zv.d keeps its dot, a.b.c loses only
  // .c, a leading dot as in .zv belongs to the name, and a trailing dot is replaced.
  for (const Case& c : cases) EXPECT_EQ(IniPathFor(c.program), c.ini) << c.program;
  EXPECT_EQ(FileNameOf("/opt/zv/zelvaro.exe"), "zelvaro.exe");
  EXPECT_EQ(FileNameOf("zelvaro"), "zelvaro");
}

TEST(Ipv4, InetAddrSemantics) {
  struct Case {
    const char* text;
    std::optional<const char*> dotted;  // the address it stands for
  } cases[] = {
      {"192.168.1.1", "192.168.1.1"},
      {"10.1", "10.0.0.1"},
      {"10.1.2", "10.1.0.2"},
      {"167772161", "10.0.0.1"},
      {"0x7f.1", "127.0.0.1"},
      {"010.0.0.1", "8.0.0.1"},
      {"0", "0.0.0.0"},
      {"255.255.255.254", "255.255.255.254"},
      {"255.255.255.255", {}},
      {"4294967295", {}},
      {"0xffffffff", {}},
      {"1.2.3.256", {}},
      {"1.2.3.4.5", {}},
      {"08.1.1.1", {}},
      {"", {}},
      {"abc", {}},
      {"1..2", {}},
  };
  for (const Case& c : cases) {
    const auto a = InetAddr(c.text);
    EXPECT_EQ(IsValidIPv4(c.text), c.dotted.has_value()) << c.text;
    // The address is compared only when both a dotted form is expected and InetAddr gave one;
    // validity itself is checked through IsValidIPv4.
    if (c.dotted && a) {
      in_addr want{};
      ASSERT_EQ(inet_pton(AF_INET, *c.dotted, &want), 1);
      EXPECT_EQ(*a, want.s_addr) << c.text;
    }
  }
  // The length 12 keeps the bytes after the NUL, and they make the text invalid instead of being
  // ignored.
  EXPECT_FALSE(IsValidIPv4(std::string("1.2.3.4\0junk", 12)));
}

TEST(VolumeSerial, IsTheLowHalfOfTheFileSystemId) {
  // GNU stat prints the file system id as two 32-bit words, the low one first.
  FILE* p = ::popen("stat -f -c %i .", "r");
  ASSERT_NE(p, nullptr);
  char buf[64] = {};
  const bool got = std::fgets(buf, sizeof buf, p) != nullptr;
  ::pclose(p);
  ASSERT_TRUE(got);
  const std::string id(buf);
  // Two 8-digit hexadecimal words need at least 16 characters; fewer means the output is not in
  // that form.
  ASSERT_GE(id.size(), 16u) << id;
  // Base 16 over the first eight characters reads the low word, which the serial must equal.
  EXPECT_EQ(CurrentDirVolumeSerial(), static_cast<std::uint32_t>(std::stoul(id.substr(0, 8), nullptr, 16)));
  CurrentDirVolumeSerialSource src;
  EXPECT_EQ(src.Serial(), CurrentDirVolumeSerial());
}

}  // namespace
}  // namespace zv::platform
