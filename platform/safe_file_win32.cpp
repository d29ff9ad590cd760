// The safe reader on Windows: a name may stand for a console ("CON"), a
// named pipe, a mailslot or a device, which block or never end. The file is
// opened without sharing restrictions on others, and read only when Windows
// says it is a file on disk (FILE_TYPE_DISK); directories are refused before
// the open. At most the caller's cap is read.
#include <windows.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/safe_file.h"
#include "platform/win32_text.h"

namespace zv::platform {
namespace {

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

}  // namespace

FileBytes ReadRegularFile(const std::string& path, std::size_t cap, OverCap over) {
  FileBytes out;
  auto fail = [&out](ReadStatus status, int error) {
    out.status = status;
    out.error = error;
    out.bytes.clear();
    return out;
  };
  const std::wstring wide = WidePath(path);
  if (wide.empty() || wide.find(L'\0') != std::wstring::npos) return fail(ReadStatus::OpenFailed, ENOENT);
  const DWORD attrs = ::GetFileAttributesW(wide.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    const DWORD e = ::GetLastError();
    // Device names ("CON", "NUL") have no attributes on some systems: they
    // are refused by the type check below, not reported as missing.
    if (e != ERROR_INVALID_PARAMETER && e != ERROR_INVALID_FUNCTION) return fail(ReadStatus::OpenFailed, ErrnoOf(e));
  } else if ((attrs & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return fail(ReadStatus::NotRegular, 0);
  }

  const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail(ReadStatus::OpenFailed, ErrnoOf(::GetLastError()));
  // The check that counts: the handle itself is a file on disk.
  if (::GetFileType(h) != FILE_TYPE_DISK) {
    ::CloseHandle(h);
    return fail(ReadStatus::NotRegular, 0);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    ::CloseHandle(h);
    return fail(ReadStatus::NotRegular, 0);
  }

  const std::size_t limit = over == OverCap::Refuse ? cap + 1 : cap;
  LARGE_INTEGER size{};
  const std::size_t expected =
      ::GetFileSizeEx(h, &size) && size.QuadPart > 0 ? static_cast<std::size_t>(size.QuadPart) : 0;
  out.bytes.resize(std::min(limit, std::max<std::size_t>(expected + 1, 4096)));
  std::size_t have = 0;
  while (have < limit) {
    if (have == out.bytes.size()) out.bytes.resize(std::min(limit, out.bytes.size() * 2));
    const std::size_t want = std::min<std::size_t>(out.bytes.size() - have, 1u << 30);
    DWORD n = 0;
    if (!::ReadFile(h, out.bytes.data() + have, static_cast<DWORD>(want), &n, nullptr)) {
      const DWORD e = ::GetLastError();
      ::CloseHandle(h);
      return fail(ReadStatus::ReadFailed, ErrnoOf(e));
    }
    if (n == 0) break;
    have += n;
  }
  ::CloseHandle(h);
  if (have > cap) return fail(ReadStatus::TooLarge, 0);
  out.bytes.resize(have);
  // Windows files have no group or others permission bits (access is the
  // ACL's business): the mode says only "regular file, owner may read".
  out.mode = _S_IFREG | _S_IREAD | _S_IWRITE;
  return out;
}

}  // namespace zv::platform
