#include "messaging/msg_db.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>
#include <utility>

#include "platform/tick_count.h"
#include "platform/safe_file.h"
#ifdef _WIN32
#include "platform/win32_text.h"
#endif

namespace zv::messaging {
namespace {

constexpr char kDir[] = "messages";
constexpr char kPrefix[] = "msg_";
constexpr std::size_t kPrefixLength = 4;
constexpr std::size_t kTimeFieldLength = 10;

constexpr char kErrCreateDir[] = "AddMsg error: cannot create directory messages";
constexpr char kErrOpenWrite[] = "AddMsg error: cannot open file";
constexpr char kErrWrite[] = "AddMsg error: cannot write file";
constexpr char kErrOpenRead[] = "ReadMsg error: cannot open file";
constexpr char kErrRead[] = "ReadMsg error: cannot read file";
constexpr char kErrList[] = "FindFirstFile error.";

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// "messages" + the separator + name: the path a message is written and read by.
std::string PathOf(const std::string& name) {
  std::string path(kDir);
  path += kSeparator;
  path += name;
  return path;
}

#ifdef _WIN32
// The message directory and files through the Win32 calls; names and paths
// are UTF-8 on this side and UTF-16 at the calls.

bool EnsureDir() {
  if (::GetFileAttributesW(L"messages") != INVALID_FILE_ATTRIBUTES) return true;
  return ::CreateDirectoryW(L"messages", nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS;
}

// Creates (or truncates) `path` and writes `size` bytes; the file is removed
// again when that fails. 1: written, 0: cannot open, -1: cannot write.
int WriteFileAt(const std::string& path, const char* data, std::size_t size) {
  const std::wstring wide = platform::WidePath(path);
  const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  bool ok = true;
  while (ok && size > 0) {
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    ok = ::WriteFile(h, data, want, &n, nullptr) && n > 0;
    data += n;
    size -= n;
  }
  ok = ::CloseHandle(h) && ok;
  if (!ok) ::DeleteFileW(wide.c_str());
  return ok ? 1 : -1;
}

void RemoveFile(const std::string& path) { ::DeleteFileW(platform::WidePath(path).c_str()); }

// Calls `each` with every name the enumeration of
// ".\messages\msg_??????????_*" yields until it returns false; false when
// the enumeration cannot start (no directory, or no file matches).
template <typename F>
bool ForEachCandidate(F each) {
  WIN32_FIND_DATAW found{};
  const HANDLE h = ::FindFirstFileW(L".\\messages\\msg_??????????_*", &found);
  if (h == INVALID_HANDLE_VALUE) return false;
  do {
    if (!each(platform::Utf8FromWide(found.cFileName))) break;
  } while (::FindNextFileW(h, &found));
  ::FindClose(h);
  return true;
}
#else
bool EnsureDir() {
  struct stat st{};
  if (::stat(kDir, &st) == 0) return true;
  return ::mkdir(kDir, 0777) == 0 || errno == EEXIST;
}

// Writes all of [data, data+size) to fd; false on any failure.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

int WriteFileAt(const std::string& path, const char* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return 0;
  const bool written = WriteAll(fd, data, size);
  const bool closed = ::close(fd) == 0;
  if (written && closed) return 1;
  ::unlink(path.c_str());
  return -1;
}

void RemoveFile(const std::string& path) { ::unlink(path.c_str()); }

template <typename F>
bool ForEachCandidate(F each) {
  DIR* dir = ::opendir(kDir);
  if (dir == nullptr) return false;
  while (const dirent* entry = ::readdir(dir))
    if (!each(std::string(entry->d_name))) break;
  ::closedir(dir);
  return true;
}
#endif

}  // namespace

MsgDb::MsgDb() : tick_(&MsgDb::SystemTick) {}

MsgDb::MsgDb(TickSource tick) : tick_(tick ? std::move(tick) : TickSource(&MsgDb::SystemTick)) {}

std::uint32_t MsgDb::SystemTick() { return platform::TickCountMs(); }

std::string MsgDb::TimeField(std::int32_t sendTime) {
  // Ten characters is the width every reader expects; a shorter form is
  // padded so the message can be listed, shown and purged like any other.
  if (sendTime < -999999999) sendTime = -999999999;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%010d", sendTime);
  return buf;
}

bool MsgDb::MatchesNamePattern(const std::string& name) {
  // "msg_" + exactly ten characters + "_" + anything (possibly nothing).
  return name.size() >= kPrefixLength + kTimeFieldLength + 1 &&
         name.compare(0, kPrefixLength, kPrefix) == 0 &&
         name[kPrefixLength + kTimeFieldLength] == '_';
}

bool MsgDb::NameLess(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c < 0;
  return a.size() < b.size();
}

int MsgDb::ParseMsgTime(const std::string& name, std::int32_t& value) {
  if (name.size() <= kPrefixLength) return -1;
  const std::size_t len = std::min(kTimeFieldLength, name.size() - kPrefixLength);
  const char* first = name.data() + kPrefixLength;
  const char* last = first + len;
  std::int32_t v = 0;
  const auto [ptr, ec] = std::from_chars(first, last, v, 10);
  if (ec != std::errc() || ptr != last) return -1;
  value = v;
  return 0;
}

int MsgDb::AddMsg(const MsgRecord& record) {
  if (!EnsureDir()) {
    lastError_ = kErrCreateDir;
    return -1;
  }

  const auto tick = static_cast<std::int32_t>(tick_());
  std::string name(kPrefix);
  name += TimeField(record.SendTime);
  name += '_';
  name += std::to_string(tick);
  const std::string path = PathOf(name);

  const std::size_t nul = record.Text.find('\0');
  const std::size_t size = nul == std::string::npos ? record.Text.size() : nul;
  // A half-written message is removed: it must not be listed as if it were whole.
  const int written = WriteFileAt(path, record.Text.data(), size);
  if (written == 0) {
    lastError_ = kErrOpenWrite;
    return -1;
  }
  if (written < 0) {
    lastError_ = kErrWrite;
    return -1;
  }
  return 0;
}

int MsgDb::ReadMsg(const std::string& name, MsgRecord& record) {
  // The time comes from the name and is stored first, whatever the file
  // then gives.
  if (ParseMsgTime(name, record.SendTime) != 0) return -1;

  const std::string path = PathOf(name);
  // Only bare names from this directory, and only paths that fit the buffer.
  if (path.size() > kMaxPathLength || name.find_first_of("/\\") != std::string::npos) {
    lastError_ = kErrOpenRead;
    return -1;
  }
  // A FIFO, a device or a link to one is refused without blocking; a file
  // longer than any message is read up to the cap.
  const platform::FileBytes file = platform::ReadRegularFile(path, platform::kMessageFileCap, platform::OverCap::Cut);
  if (!file.ok()) {
    lastError_ = file.status == platform::ReadStatus::ReadFailed ? kErrRead : kErrOpenRead;
    return -1;
  }

  // Text-mode read: carriage returns are dropped, a 0x1A byte ends the text.
  const std::string_view bytes = std::string_view(file.bytes).substr(0, file.bytes.find('\x1A'));
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes)
    if (c != '\r') text += c;
  record.Text = std::move(text);
  return 0;
}

int MsgDb::ListMsgs(std::vector<std::string>& names, unsigned limit) {
  names.clear();
  bool anyMatch = false;
  // The pattern is checked here too: Windows also matches a pattern against
  // a file's short (8.3) name, and ignores case.
  const bool started = ForEachCandidate([&](const std::string& name) {
    if (!MatchesNamePattern(name)) return true;
    anyMatch = true;
    if (names.size() >= limit) return false;
    // A name too long for the path buffer is never one of ours: skip it.
    if (PathOf(name).size() > kMaxPathLength) return true;
    std::int32_t t = 0;
    if (ParseMsgTime(name, t) == 0) names.push_back(name);
    return true;
  });
  if (!started || !anyMatch) {
    names.clear();
    lastError_ = kErrList;
    return -1;
  }
  return 0;
}

int MsgDb::PurgeMsgs() {
  std::vector<std::string> names;
  if (ListMsgs(names, kPurgeListLimit) != 0) return -1;
  if (names.size() <= kKeepMessages) return 0;
  std::sort(names.begin(), names.end(), &MsgDb::NameLess);
  const std::size_t drop = names.size() - kKeepMessages;
  for (std::size_t i = 0; i < drop; ++i) {
    RemoveFile(std::string(kDir) + "/" + names[i]);  // a failed deletion is passed over
  }
  return 0;
}

}  // namespace zv::messaging
