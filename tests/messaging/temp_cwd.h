// A fresh, uniquely named temporary directory made the current directory for
// the lifetime of the object; the old current directory comes back and the
// temporary one is removed afterwards, also when a test fails.
#pragma once

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace zv::messaging::test {

class TempCwd {
 public:
  TempCwd() {
    oldCwd_ = std::filesystem::current_path();
#ifdef _WIN32
    // No mkdtemp: a random name, taken only when create_directory made it.
    std::random_device rd;
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      const auto d = std::filesystem::temp_directory_path() / ("zv_messaging_" + std::to_string(rd()));
      if (std::filesystem::create_directory(d)) dir_ = d;
    }
    if (dir_.empty()) throw std::runtime_error("no temporary directory");
#else
    std::string tmpl = (std::filesystem::temp_directory_path() / "zv_messaging_XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = buf.data();
#endif
    std::filesystem::current_path(dir_);
  }
  ~TempCwd() {
    std::error_code ec;
    std::filesystem::current_path(oldCwd_, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  TempCwd(const TempCwd&) = delete;
  TempCwd& operator=(const TempCwd&) = delete;

  const std::filesystem::path& Dir() const { return dir_; }

 private:
  std::filesystem::path oldCwd_;
  std::filesystem::path dir_;
};

// Writes a file of raw bytes below the current directory.
inline void WriteRaw(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline std::string ReadRaw(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::string();
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::ifstream in(path, std::ios::binary);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// Names in the "messages" directory, sorted.
inline std::vector<std::string> DirNames(const std::string& dir = "messages") {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A tick source counting up from `start`, one per call.
inline auto CountingTick(std::uint32_t start) {
  return [n = start]() mutable { return n++; };
}

}  // namespace zv::messaging::test
