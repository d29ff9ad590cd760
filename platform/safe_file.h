// The one way the program and zelvaro-cli read a file. Files come from places
// other people can write to (the message directory, the folder beside the
// program, the user's configuration), so a name may stand for a FIFO that
// blocks every open, a device that never ends, or a huge file. The reader
// opens without blocking and close-on-exec, accepts only a regular file (a
// symbolic link to one is fine), and reads no more than the caller's cap.
#pragma once

#include <cstddef>
#include <string>

namespace zv::platform {

// Caps of the program's files.
inline constexpr std::size_t kMessageFileCap = 64 * 1024;   // a longer message file is read up to here
inline constexpr std::size_t kSettingsFileCap = 1024 * 1024;
inline constexpr std::size_t kStoreFileCap = 1024 * 1024;

enum class ReadStatus {
  Ok,
  OpenFailed,  // the file could not be opened (`error` is the errno; ENOENT: no such file)
  NotRegular,  // a FIFO, device, socket or directory: not opened or not read
  TooLarge,    // longer than the cap, with OverCap::Refuse
  ReadFailed,  // opened, but a read failed (`error` is the errno)
};

// What a file longer than the cap gives: its first `cap` bytes, or TooLarge.
enum class OverCap { Cut, Refuse };

struct FileBytes {
  ReadStatus status = ReadStatus::Ok;
  int error = 0;
  std::string bytes;  // the content when status is Ok
  unsigned mode = 0;  // st_mode of the very file read, when status is Ok

  bool ok() const { return status == ReadStatus::Ok; }
  // Why the read failed, for messages: "not a regular file", "too large" or
  // the errno's text; empty when it did not fail.
  std::string Why() const;
};

FileBytes ReadRegularFile(const std::string& path, std::size_t cap, OverCap over);

}  // namespace zv::platform
