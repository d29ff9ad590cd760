// The web label field in the built program and the weblabel tool that
// writes an address into a copy of it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/core/web_label_field.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes, with no newline translation; a file that cannot be opened
// gives an empty vector.
std::vector<char> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each search resumes one byte after the start of the previous match, so overlapping occurrences
// would each be counted. The tests require exactly one, so the tool has a single field to find.
int CountMarker(const std::vector<char>& image) {
  const std::string marker = zv::app::kWebLabelMarker;
  int n = 0;
  for (auto it = image.begin(); (it = std::search(it, image.end(), marker.begin(), marker.end())) != image.end(); ++it) ++n;
  return n;
}

// Runs cmd through /bin/sh and collects everything it writes to standard output. status receives
// the pclose result, which is zero only when the command exited with zero. If popen fails, the
// function returns an empty string without writing status, so callers set status beforehand.
std::string Shell(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[256];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = ::pclose(p);
  return out;
}

class WebLabelTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep concurrent runs and separate tests apart. TearDown
    // deletes the directory with everything in it.
    dir_ = fs::temp_directory_path() / ("zv-weblabel-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(WebLabelTool, ProbeHasOneEmptyFieldAndTheToolFillsACopy) {
  const auto original = ReadFile(ZV_PROBE);
  ASSERT_EQ(CountMarker(original), 1);
  int status = -1;
  // The untouched probe prints nothing, so its field starts out empty.
  EXPECT_EQ(Shell(std::string(ZV_PROBE), &status), "");
  EXPECT_EQ(status, 0);

  // The cases put the limit at 100 characters: 100 is accepted and 101 is refused. An empty
  // address is accepted and reads back as empty.
  struct Case {
    std::string address;
    bool ok;
  } cases[] = {
      {"www.example.org", true},
      {std::string(100, 'a'), true},
      {std::string(101, 'a'), false},
      {"", true},
  };
  for (const auto& c : cases) {
    const fs::path copy = dir_ / "probe-copy";
    // Removing the previous case's copy makes the exists check below mean that this run left no
    // file.
    fs::remove(copy);
    // Single quotes make the empty address reach the tool as an argument of its own. Standard
    // error is discarded.
    Shell(std::string(ZV_WEBLABEL) + " " + ZV_PROBE + " " + copy.string() + " '" + c.address + "' 2>/dev/null", &status);
    if (!c.ok) {
      EXPECT_NE(status, 0) << c.address.size();
      EXPECT_FALSE(fs::exists(copy));
      continue;
    }
    ASSERT_EQ(status, 0) << c.address;
    EXPECT_EQ(Shell(copy.string(), &status), c.address);
    EXPECT_EQ(status, 0);
  }
  // A second write over a longer address leaves nothing of the first behind.
  const fs::path a = dir_ / "a";
  const fs::path b = dir_ / "b";
  Shell(std::string(ZV_WEBLABEL) + " " + ZV_PROBE + " " + a.string() + " long.address.example.org", &status);
  ASSERT_EQ(status, 0);
  // This time the source is the copy a, whose field already holds the long address, rather than
  // the pristine probe.
  Shell(std::string(ZV_WEBLABEL) + " " + a.string() + " " + b.string() + " x.org", &status);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(Shell(b.string(), &status), "x.org");
  EXPECT_EQ(ReadFile(ZV_PROBE), original);  // the source file is never changed
}

TEST_F(WebLabelTool, RefusesAFileWithoutTheMarker) {
  const fs::path plain = dir_ / "plain";
  // The file is written without the marker, so the tool has no field to fill.
  std::ofstream(plain) << "no field here";
  int status = 0;
  Shell(std::string(ZV_WEBLABEL) + " " + plain.string() + " " + (dir_ / "out").string() + " x.org 2>/dev/null", &status);
  EXPECT_NE(status, 0);
}

#ifdef ZV_PROGRAM
TEST_F(WebLabelTool, TheProgramKeepsTheWholeField) {
  const auto image = ReadFile(ZV_PROGRAM);
  ASSERT_EQ(CountMarker(image), 1);
  const std::string marker = zv::app::kWebLabelMarker;
  const auto at = std::search(image.begin(), image.end(), marker.begin(), marker.end());
  ASSERT_LE(static_cast<std::size_t>(std::distance(at, image.end())), image.size());
  // From the marker to the end of the file there must be room for the whole field, marker
  // included, so the loop below stays inside the image.
  ASSERT_GE(std::distance(at, image.end()), static_cast<std::ptrdiff_t>(zv::app::kWebLabelFieldSize));
  // The 101 bytes after the marker are all zero: the empty default, whole.
  for (std::size_t i = zv::app::kWebLabelMarkerSize; i < zv::app::kWebLabelFieldSize; ++i) {
    EXPECT_EQ(at[static_cast<std::ptrdiff_t>(i)], '\0') << i;
  }
}
#endif

}  // namespace
