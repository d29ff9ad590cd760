// The file-backed store of the Linux build: one key in one export file.
#include "platform/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include "platform/atomic_file.h"
#include "platform/ascii.h"
#include "platform/safe_file.h"

namespace zv::platform {
namespace {

// A value name as the store matches it: ASCII letters folded to lower case.
std::string Folded(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

using NameIndex = std::unordered_map<std::string, std::size_t>;

// ---- the file-backed key ---------------------------------------------------

class FileRegistryKey final : public RegistryKey {
 public:
  FileRegistryKey(std::string file, std::string keyPath, RegAccess access, RegValueList values)
      : file_(std::move(file)), keyPath_(std::move(keyPath)), access_(access), values_(std::move(values)),
        pending_(values_) {
    Reindex();
  }

  std::optional<RegValue> Query(std::string_view name) const override {
    const auto it = index_.find(Folded(name));
    if (it == index_.end()) return std::nullopt;
    return pending_[it->second].second;
  }

  bool Set(std::string_view name, const RegValue& value) override {
    if (access_ != RegAccess::Write) return false;
    const auto [it, added] = index_.try_emplace(Folded(name), pending_.size());
    if (added) {
      pending_.emplace_back(std::string(name), value);
    } else {
      RegValue& v = pending_[it->second].second;
      if (v == value) return true;
      v = value;
    }
    Changed(name);
    return true;
  }

  std::optional<std::string> Commit() override {
    if (!firstChanged_) return std::nullopt;
    const std::string first = *firstChanged_;
    firstChanged_.reset();
    if (pending_ != values_) {
      const auto slash = file_.find_last_of('/');
      const bool dirOk = slash == std::string::npos || slash == 0 || MakeDirs(file_.substr(0, slash), 0700);
      if (!dirOk || !AtomicWriteFile(file_, FormatRegFile(keyPath_, pending_), 0600)) {
        pending_ = values_;
        Reindex();
        return first;
      }
    }
    values_ = pending_;
    return std::nullopt;
  }

 private:
  std::string file_;
  std::string keyPath_;
  RegAccess access_;
  RegValueList values_;   // what the file holds
  RegValueList pending_;  // with the values set since the last commit
  NameIndex index_;       // of pending_
  std::optional<std::string> firstChanged_;

  void Reindex() {
    index_.clear();
    index_.reserve(pending_.size());
    for (std::size_t i = 0; i < pending_.size(); ++i) index_.try_emplace(Folded(pending_[i].first), i);
  }

  void Changed(std::string_view name) {
    if (!firstChanged_) firstChanged_ = std::string(name);
  }
};

}  // namespace

FileRegistryStore::FileRegistryStore(std::string file, std::string keyPath)
    : file_(std::move(file)), keyPath_(std::move(keyPath)) {}

std::unique_ptr<FileRegistryStore> FileRegistryStore::ForProgram(const std::string& programFileName) {
  std::string dir = UserConfigDir();
  if (!dir.empty()) dir += '/';
  return std::make_unique<FileRegistryStore>(dir + "Halvinor/" + programFileName + ".reg",
                                             "HKEY_CURRENT_USER\\Software\\Halvinor\\" + programFileName);
}

std::unique_ptr<RegistryKey> FileRegistryStore::Open(RegAccess access) {
  const FileBytes file = ReadRegularFile(file_, kStoreFileCap, OverCap::Refuse);
  if (!file.ok()) {
    // A key that does not exist yet is created empty; its file appears with
    // the first value written. Anything else that is no readable store (a
    // FIFO, a device, a file over the cap) cannot be opened.
    if (file.status == ReadStatus::OpenFailed && file.error == ENOENT)
      return std::make_unique<FileRegistryKey>(file_, keyPath_, access, RegValueList{});
    return nullptr;
  }
  RegValueList values = ParseRegFile(file.bytes, keyPath_, file_);
  return std::make_unique<FileRegistryKey>(file_, keyPath_, access, std::move(values));
}

std::optional<std::string> FileRegistryStore::MoveAside() {
  std::string target = file_;
  if (!FollowLinks(target)) return std::nullopt;
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  char stamp[32] = "";
  if (::gmtime_r(&now, &tm) != nullptr) std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
  const std::string base = target + ".unparsable-" + stamp;
  for (int n = 1; n <= 1000; ++n) {
    const std::string aside = n == 1 ? base : base + "-" + std::to_string(n);
    // Never over an existing file: renameat2 refuses a taken name; where the
    // file system lacks that, a hard link does the same.
    bool moved = ::renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0;
    if (!moved && (errno == EINVAL || errno == ENOSYS)) {
      moved = ::link(target.c_str(), aside.c_str()) == 0;
      if (moved && ::unlink(target.c_str()) != 0) {
        ::unlink(aside.c_str());
        return std::nullopt;
      }
    }
    if (moved) {
      ::chmod(aside.c_str(), 0600);
      return aside;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

std::string UserConfigDir() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config";
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
    return std::string(pw->pw_dir) + "/.config";
  return ".config";
}

}  // namespace zv::platform
