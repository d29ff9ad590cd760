// The per-user settings store: a typed key-value key standing in for a key
// under HKEY_CURRENT_USER, with the value types the client uses.
//
// FileRegistryStore keeps one key in one file,
//   $XDG_CONFIG_HOME/Halvinor/<program file name>.reg   (~/.config when unset),
// in the text format of a registry export. Text values cross this interface as
// Windows-1251 bytes (as the ANSI registry calls hand them over); the file
// itself is UTF-8. The Windows build keeps the key in the registry itself
// (Win32RegistryStore, platform/registry_win32.h); the export text form below
// is shared by both.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zv::platform {

// Value types, with the registry's numbers.
inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegSz = 1;         // text
inline constexpr std::uint32_t kRegExpandSz = 2;   // text with %VARIABLES% (read as text)
inline constexpr std::uint32_t kRegBinary = 3;     // raw bytes
inline constexpr std::uint32_t kRegDword = 4;      // 32-bit little-endian integer

// One value. For kRegSz / kRegExpandSz `data` is the Windows-1251 text without
// a terminator; for kRegDword it is 4 little-endian bytes; otherwise raw bytes.
struct RegValue {
  std::uint32_t type = kRegNone;
  std::string data;

  static RegValue Text(std::string cp1251) { return {kRegSz, std::move(cp1251)}; }
  static RegValue Dword(std::uint32_t v);
  static RegValue Binary(std::string bytes) { return {kRegBinary, std::move(bytes)}; }
  friend bool operator==(const RegValue&, const RegValue&) = default;
};

enum class RegAccess { Read, Write };

// An open key. Value names are matched ignoring ASCII case, as in the registry.
// Values set on a key opened for writing are kept in the key and stored
// together by Commit(), so that a save replaces all of its values at once or
// none of them.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  // The value with its type and all of its data (including values set and not
  // yet committed); nullopt when there is none.
  virtual std::optional<RegValue> Query(std::string_view name) const = 0;
  // Sets one value, to be stored by the next Commit(). False when the key was
  // opened for reading (the value is then not set).
  virtual bool Set(std::string_view name, const RegValue& value) = 0;
  // Stores the values set since the last commit. nullopt when they are stored
  // (or nothing changed); otherwise the name of the first value that changed
  // and could not be stored. After a failure nothing of them is stored and the
  // key holds what it held before. Values set and never committed are dropped.
  virtual std::optional<std::string> Commit() = 0;
};

// The store file exists but is not in the format this layer writes. It is
// never overwritten; what() names the file and the line.
class RegistryFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Opens (creating when missing) the one key of this program.
class RegistryStore {
 public:
  virtual ~RegistryStore() = default;
  // nullptr when the key can be neither opened nor created.
  // Throws RegistryFormatError when its stored form cannot be parsed.
  virtual std::unique_ptr<RegistryKey> Open(RegAccess access) = 0;
  // Moves the stored form out of the way, so that the next commit starts a
  // new one and nothing of the old is lost. Returns where it went, or nullopt
  // when it could not be moved (or the store has no such form).
  virtual std::optional<std::string> MoveAside() { return std::nullopt; }
};

// The file-backed store. A key that does not exist yet is empty; its file and
// directory (mode 0700) are created by the first commit that stores a value.
// The file is read through ReadRegularFile: one that is not a regular file or
// is longer than kStoreFileCap cannot be opened (Open gives nullptr).
// A commit replaces the file atomically (temporary file in the same directory,
// fsync, rename; mode 0600); a store that is a symbolic link keeps its link
// and the file it points to is replaced. A commit that changes nothing does
// not touch the file.
class FileRegistryStore final : public RegistryStore {
 public:
  // file: path of the .reg file; keyPath: e.g. "HKEY_CURRENT_USER\Software\Halvinor\zelvaro".
  FileRegistryStore(std::string file, std::string keyPath);

  // The store of a program called `programFileName` (no directory), under
  // $XDG_CONFIG_HOME (or $HOME/.config) as described above.
  static std::unique_ptr<FileRegistryStore> ForProgram(const std::string& programFileName);

  std::unique_ptr<RegistryKey> Open(RegAccess access) override;
  // Renames the file (the end of its links, when it is one) in its own
  // folder to "<name>.unparsable-<UTC time>" (with "-2", "-3", ... when that
  // name is taken; an existing file is never replaced) and makes it mode 0600.
  std::optional<std::string> MoveAside() override;

  const std::string& FilePath() const { return file_; }
  const std::string& KeyPath() const { return keyPath_; }

 private:
  std::string file_;
  std::string keyPath_;
};

// The directory of per-user settings: $XDG_CONFIG_HOME when it is an absolute
// path, else $HOME/.config (the password database's home when HOME is unset).
std::string UserConfigDir();

// The export text form, exposed for tests and tools.
// Values are (name, value) in file order; names and texts are Windows-1251.
using RegValueList = std::vector<std::pair<std::string, RegValue>>;
std::string FormatRegFile(std::string_view keyPath, const RegValueList& values);
// Throws RegistryFormatError("<fileName>, line N: ...") when `text` is not a
// well-formed export of exactly the key `keyPath`.
RegValueList ParseRegFile(std::string_view text, std::string_view keyPath,
                          std::string_view fileName);

}  // namespace zv::platform
