/*
 * Checks ReadRegularFile, which reads a path into a FileBytes result holding a status, the bytes,
 * an errno value, ok() and a Why() text. The read is bounded by a byte cap, and an OverCap choice
 * decides what happens when the file is larger. Cut keeps the first cap bytes; Refuse reports
 * TooLarge and returns no bytes. Regular files, symlinks to them, missing targets, directories,
 * FIFOs and devices are each read, and each must end in the expected status without reading past
 * the cap.
 */
#include "platform/safe_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "tests/platform/hostile_files.h"
#include "tests/platform/temp_dir.h"

namespace zv::platform {
namespace {

using testing::Hostile;

// Every kind of entry the reader meets, with a cap of 10 bytes.
TEST(ReadRegularFile, AcceptsOnlyRegularFilesUpToTheCap) {
  testing::TempDir tmp;
  testing::WriteFile(tmp / "ten", "0123456789");
  testing::WriteFile(tmp / "eleven", "0123456789A");
  testing::WriteFile(tmp / "empty", "");
  // The link target is relative, so it resolves inside the temporary directory to the ten-byte
  // file.
  ASSERT_EQ(::symlink("ten", (tmp / "link").c_str()), 0);
  ASSERT_EQ(::symlink("missing", (tmp / "dangling").c_str()), 0);
  std::filesystem::create_directory(tmp / "dir");
  // One row per read: entry name, cap, over-cap policy, expected status, expected bytes and
  // expected errno (0 where no system call fails).
  struct Case {
    std::string name;
    std::size_t cap;
    OverCap over;
    ReadStatus status;
    std::string bytes;
    int error;
  } cases[] = {
      {"ten", 10, OverCap::Refuse, ReadStatus::Ok, "0123456789", 0},
      {"eleven", 10, OverCap::Refuse, ReadStatus::TooLarge, "", 0},
      {"eleven", 10, OverCap::Cut, ReadStatus::Ok, "0123456789", 0},
      {"ten", 3, OverCap::Cut, ReadStatus::Ok, "012", 0},
      {"ten", 0, OverCap::Refuse, ReadStatus::TooLarge, "", 0},
      {"empty", 0, OverCap::Refuse, ReadStatus::Ok, "", 0},
      {"link", 10, OverCap::Refuse, ReadStatus::Ok, "0123456789", 0},  // a link to a regular file is fine
      {"dangling", 10, OverCap::Refuse, ReadStatus::OpenFailed, "", ENOENT},
      {"missing", 10, OverCap::Refuse, ReadStatus::OpenFailed, "", ENOENT},
      {"dir", 10, OverCap::Cut, ReadStatus::NotRegular, "", 0},
  };
  for (const Case& c : cases) {
    const FileBytes got = ReadRegularFile(tmp / c.name, c.cap, c.over);
    EXPECT_EQ(got.status, c.status) << c.name << " cap " << c.cap;
    EXPECT_EQ(got.bytes, c.bytes) << c.name << " cap " << c.cap;
    EXPECT_EQ(got.error, c.error) << c.name;
    // ok() must be true exactly when the status is Ok, so a failed read can never look usable.
    EXPECT_EQ(got.ok(), c.status == ReadStatus::Ok);
  }
}

TEST(ReadRegularFile, RefusesFifosAndDevicesWithoutBlocking) {
  testing::TempDir tmp;
  for (Hostile h : {Hostile::Fifo, Hostile::CharDevice, Hostile::LinkToDevice}) {
    const std::string path = tmp / testing::HostileFileName(h);
    // Entries that cannot be created here, for example a device node without privileges, are
    // skipped instead of failing.
    if (testing::SkipIfOutOfReach(h, testing::MakeHostile(h, path))) continue;
    testing::ScopedAlarm alarm(10);
    for (OverCap over : {OverCap::Cut, OverCap::Refuse}) {
      // The 1 MiB cap is far above anything these entries could hold, so the NotRegular result
      // must come from the entry's type and not from its size.
      const FileBytes got = ReadRegularFile(path, 1 << 20, over);
      EXPECT_EQ(got.status, ReadStatus::NotRegular) << testing::HostileName(h);
      EXPECT_EQ(got.Why(), "not a regular file");
    }
  }
  // /dev/zero never ends, so even with Cut it has to be refused by type and not read up to the
  // cap.
  EXPECT_EQ(ReadRegularFile("/dev/zero", 16, OverCap::Cut).status, ReadStatus::NotRegular);
}

TEST(ReadRegularFile, SaysWhyItFailed) {
  testing::TempDir tmp;
  testing::WriteFile(tmp / "big", std::string(100, 'x'));
  // 100 bytes against a cap of 99 is one byte over, so Refuse gives TooLarge.
  EXPECT_EQ(ReadRegularFile(tmp / "big", 99, OverCap::Refuse).Why(), "too large");
  EXPECT_EQ(ReadRegularFile(tmp / "none", 99, OverCap::Refuse).Why(), "No such file or directory");
  // A cap equal to the size is accepted, and a successful read gives an empty Why().
  EXPECT_EQ(ReadRegularFile(tmp / "big", 100, OverCap::Refuse).Why(), "");
  // Files longer than the first guess at their size (here: a size the kernel
  // reports as 0) are read whole up to the cap.
  const FileBytes proc = ReadRegularFile("/proc/self/status", 1 << 20, OverCap::Refuse);
  ASSERT_TRUE(proc.ok()) << proc.Why();
  EXPECT_NE(proc.bytes.find("Name:"), std::string::npos);
}

}  // namespace
}  // namespace zv::platform
