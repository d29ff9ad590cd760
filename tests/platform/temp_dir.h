// A unique temporary directory, removed with everything in it when the test
// ends (also when it fails).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

namespace zv::testing {

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the trailing six X characters with a unique suffix and creates the
    // directory.
    std::string tmpl = (std::filesystem::temp_directory_path() / "zv-test-XXXXXX").string();
    // mkdtemp edits its argument in place, so the template is copied into a writable buffer that
    // is NUL-terminated by hand.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload is used so the destructor never throws, even when removal fails.
    std::filesystem::remove_all(path_, ec);
  }
  // Copying is deleted so that two objects can never both remove the same directory.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Joins with a plain "/" and returns a std::string, not a filesystem path, so the result passes
  // straight to C calls via c_str().
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  // trunc replaces any earlier content, so rewriting a file never leaves old bytes behind.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied out before setenv or unsetenv runs, because the pointer from getenv
    // may not stay valid after the environment changes.
    if (const char* old = std::getenv(name)) old_ = std::string(old);
    if (value != nullptr)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    // A variable that was unset before the scope is unset again, not left set to an empty value.
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace zv::testing
