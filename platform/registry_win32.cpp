#include "platform/registry_win32.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "platform/ascii.h"
#include "platform/cp1251.h"
#include "platform/win32_text.h"

namespace zv::platform {
namespace {

bool IsText(std::uint32_t type) { return type == kRegSz || type == kRegExpandSz; }

// The registry's data bytes of a value: texts as UTF-16LE with their
// terminator, everything else as it is.
std::string DataOf(const RegValue& v) {
  if (!IsText(v.type)) return v.data;
  const std::wstring w = WideFromCp1251(v.data);
  std::string out((w.size() + 1) * 2, '\0');
  std::memcpy(out.data(), w.data(), w.size() * 2);
  return out;
}

class Win32RegistryKey final : public RegistryKey {
 public:
  Win32RegistryKey(HKEY key, RegAccess access) : key_(key), access_(access) {}
  ~Win32RegistryKey() override { ::RegCloseKey(key_); }
  Win32RegistryKey(const Win32RegistryKey&) = delete;
  Win32RegistryKey& operator=(const Win32RegistryKey&) = delete;

  std::optional<RegValue> Query(std::string_view name) const override {
    for (const auto& [n, v] : pending_)
      if (EqualNoCase(n, name)) return v;
    return Stored(name);
  }

  bool Set(std::string_view name, const RegValue& value) override {
    if (access_ != RegAccess::Write) return false;
    for (auto& [n, v] : pending_)
      if (EqualNoCase(n, name)) {
        v = value;
        return true;
      }
    pending_.emplace_back(std::string(name), value);
    return true;
  }

  std::optional<std::string> Commit() override {
    // Each written value with the type and bytes it had before (none: it did
    // not exist), taken as the registry holds them: a text the code page
    // cannot hold is put back as it was, not as this side reads it.
    std::vector<std::pair<std::string, std::optional<RawValue>>> written;
    std::optional<std::string> failed;
    for (const auto& [name, value] : pending_) {
      if (Stored(name) == value) continue;  // a save that changes nothing writes nothing
      std::optional<RawValue> before = Raw(name);
      const std::string data = DataOf(value);
      const std::wstring wname = WideFromCp1251(name);
      if (::RegSetValueExW(key_, wname.c_str(), 0, value.type, reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size())) != ERROR_SUCCESS) {
        failed = name;
        break;
      }
      written.emplace_back(name, std::move(before));
    }
    pending_.clear();
    if (!failed) return std::nullopt;
    // Put back what the failed save had already changed, newest first.
    for (auto it = written.rbegin(); it != written.rend(); ++it) {
      const std::wstring wname = WideFromCp1251(it->first);
      if (!it->second) {
        ::RegDeleteValueW(key_, wname.c_str());
      } else {
        const RawValue& old = *it->second;
        ::RegSetValueExW(key_, wname.c_str(), 0, old.type, reinterpret_cast<const BYTE*>(old.data.data()),
                         static_cast<DWORD>(old.data.size()));
      }
    }
    return failed;
  }

 private:
  // A value's type and data bytes exactly as the registry holds them.
  struct RawValue {
    DWORD type = 0;
    std::string data;
  };
  std::optional<RawValue> Raw(std::string_view name) const {
    const std::wstring wname = WideFromCp1251(name);
    DWORD type = 0, size = 0;
    if (::RegQueryValueExW(key_, wname.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    std::string data;
    // The value may change between the two calls: ask again while it grows.
    for (int attempt = 0; attempt < 4; ++attempt) {
      data.assign(size, '\0');
      const LSTATUS rc = ::RegQueryValueExW(key_, wname.c_str(), nullptr, &type,
                                            reinterpret_cast<BYTE*>(data.data()), &size);
      if (rc == ERROR_MORE_DATA) continue;
      if (rc != ERROR_SUCCESS) return std::nullopt;
      data.resize(size);
      return RawValue{type, std::move(data)};
    }
    return std::nullopt;  // still growing: taken as unreadable
  }

  std::optional<RegValue> Stored(std::string_view name) const {
    std::optional<RawValue> raw = Raw(name);
    if (!raw) return std::nullopt;
    const DWORD type = raw->type;
    std::string& data = raw->data;
    if (!IsText(type)) return RegValue{type, std::move(data)};
    // UTF-16 text, normally with its terminator, which is not part of the
    // value; an odd last byte is dropped.
    std::wstring w(data.size() / 2, L'\0');
    std::memcpy(w.data(), data.data(), w.size() * 2);
    if (!w.empty() && w.back() == L'\0') w.pop_back();
    return RegValue{type, Cp1251FromWide(w)};
  }

  HKEY key_;
  RegAccess access_;
  RegValueList pending_;
};

}  // namespace

Win32RegistryStore::Win32RegistryStore(std::string subKey) : subKey_(std::move(subKey)) {}

std::unique_ptr<Win32RegistryStore> Win32RegistryStore::ForProgram(const std::string& programFileName) {
  return std::make_unique<Win32RegistryStore>("Software\\Halvinor\\" + programFileName);
}

std::unique_ptr<RegistryKey> Win32RegistryStore::Open(RegAccess access) {
  const std::wstring path = WidePath(subKey_);
  const REGSAM sam = access == RegAccess::Write ? KEY_READ | KEY_WRITE : KEY_READ;
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, sam, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
    return nullptr;
  return std::make_unique<Win32RegistryKey>(key, access);
}

}  // namespace zv::platform
