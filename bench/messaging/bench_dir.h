// A temporary current directory for a benchmark run, removed afterwards.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace zv::messaging::bench {

class BenchDir {
 public:
  BenchDir() {
    old_ = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "zv_msgbench_XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = buf.data();
    std::filesystem::current_path(dir_);
    std::filesystem::create_directory("messages");
  }
  ~BenchDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  BenchDir(const BenchDir&) = delete;
  BenchDir& operator=(const BenchDir&) = delete;

 private:
  std::filesystem::path old_;
  std::filesystem::path dir_;
};

// Name of the i-th message of a benchmark store: one second apart.
inline std::string BenchName(int i) { return "msg_" + std::to_string(1165000000 + i) + "_" + std::to_string(5230078 + i); }

// Writes messages/<name> with `text`, creating or replacing it.
inline void WriteMessage(const std::string& name, const std::string& text) {
  const std::string path = "messages/" + name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  const ssize_t n = ::write(fd, text.data(), text.size());
  ::close(fd);
  if (n != static_cast<ssize_t>(text.size())) throw std::runtime_error("cannot write " + path);
}

}  // namespace zv::messaging::bench
