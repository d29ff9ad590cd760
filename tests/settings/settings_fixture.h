// A settings context on temporary files, a fake main window and a store that
// records or refuses writes: what the settings tests share.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

#include "platform/cp1251.h"
#include "platform/registry.h"
#include "settings/client_settings.h"
#include "tests/platform/temp_dir.h"

namespace zv::settings::testing {

using platform::RegValue;

// Lets tests write Cyrillic expectations as UTF-8 literals and compare them with the Windows-1251
// bytes the settings code stores and reads.
inline std::string Cp(const char* utf8) { return platform::Utf8ToCp1251(utf8); }

// Each setter stores its value and appends its own name to calls, so a test can check both the
// final window state and the order LoadSettings used; the getters return the last value set, or 0
// or empty if nothing was set.
class FakeWindow final : public SettingsWindow {
 public:
  int width = 0, height = 0;
  std::string login, passwordText, remembered;
  // -1 tells a test that SetStatColumnWidths was never called.
  int columnWidth = -1;
  std::vector<std::string> calls;  // the order in which LoadSettings reached the window

  void SetWindowWidth(int w) override { width = w; calls.push_back("width"); }
  void SetWindowHeight(int h) override { height = h; calls.push_back("height"); }
  int WindowWidth() const override { return width; }
  int WindowHeight() const override { return height; }
  void SetLoginText(const std::string& s) override { login = s; calls.push_back("login"); }
  std::string LoginText() const override { return login; }
  void SetPasswordText(const std::string& s) override { passwordText = s; calls.push_back("password"); }
  void SetRememberedPassword(const std::string& s) override { remembered = s; calls.push_back("remembered"); }
  std::string RememberedPassword() const override { return remembered; }
  void SetStatColumnWidths(int w) override { columnWidth = w; calls.push_back("columns"); }
};

// Returns the same serial on every call; the field is public, so a test holding the shared pointer
// can change it after ctx is built and later loads see the new value.
class FixedSerial final : public platform::VolumeSerialSource {
 public:
  explicit FixedSerial(std::uint32_t s) : serial(s) {}
  std::uint32_t Serial() override { return serial; }
  std::uint32_t serial;
};

// A store in memory that records every write and can refuse the n-th one.
class MemoryStore final : public platform::RegistryStore {
 public:
  platform::RegValueList values;
  std::vector<std::string> written;
  int failAt = -1;  // index of the write to refuse (-1: none)
  std::optional<std::string> commitFails;  // what a commit reports
  int commits = 0;
  bool cannotOpen = false;

  std::unique_ptr<platform::RegistryKey> Open(platform::RegAccess access) override {
    // With cannotOpen set, every Open fails, whatever access is asked for.
    if (cannotOpen) return nullptr;
    return std::make_unique<Key>(*this, access);
  }

 private:
  // Query reads whatever the access mode is, while Set succeeds only on a key opened for Write.
  class Key final : public platform::RegistryKey {
   public:
    Key(MemoryStore& s, platform::RegAccess a) : s_(s), a_(a) {}
    std::optional<RegValue> Query(std::string_view name) const override {
      for (const auto& [n, v] : s_.values)
        if (n == name) return v;
      return std::nullopt;
    }
    bool Set(std::string_view name, const RegValue& v) override {
      if (a_ != platform::RegAccess::Write) return false;
      // failAt is compared with the number of writes already accepted, and a refused write is not
      // recorded: with failAt 2, the first two Sets succeed, the third is refused, and every later
      // Set is refused too, because the count stays at 2.
      if (static_cast<int>(s_.written.size()) == s_.failAt) return false;
      s_.written.emplace_back(name);
      // An existing name is overwritten in place, so values keeps the order of first insertion;
      // only a new name is appended.
      for (auto& [n, old] : s_.values)
        if (n == name) {
          old = v;
          return true;
        }
      s_.values.emplace_back(std::string(name), v);
      return true;
    }

    std::optional<std::string> Commit() override {
      // Every commit is counted, even one that reports failure; the result is commitFails as it
      // stands, so a test sets it once to make every commit return that text.
      ++s_.commits;
      return s_.commitFails;
    }

   private:
    MemoryStore& s_;
    platform::RegAccess a_;
  };
};

// Settings file and file store in a temporary directory.
class SettingsFiles : public ::testing::Test {
 protected:
  zv::testing::TempDir tmp;
  // These paths are built from tmp, so tmp must stay declared above them: members initialise in
  // declaration order.
  std::string iniPath = tmp / "zv.ini";
  std::string storePath = tmp / "cfg/Halvinor/zv.reg";
  std::string keyPath = "HKEY_CURRENT_USER\\Software\\Halvinor\\zv";
  std::shared_ptr<FixedSerial> serial = std::make_shared<FixedSerial>(0x12345678u);
  // ctx must stay below iniPath, storePath, keyPath and serial, which it reads as it is built.
  SettingsContext ctx{iniPath, std::make_shared<platform::FileRegistryStore>(storePath, keyPath), serial};

  void WriteIni(const std::string& bytes) { zv::testing::WriteFile(iniPath, bytes); }

  void PutStore(const platform::RegValueList& values) {
    // storePath lies in a subdirectory of tmp, so that directory is created before the file is
    // written.
    std::filesystem::create_directories(tmp / "cfg/Halvinor");
    zv::testing::WriteFile(storePath, platform::FormatRegFile(keyPath, values));
  }

  bool StoreExists() const { return std::filesystem::exists(storePath); }

  // Parses the file back into a map so tests can look values up by name; if a name appears twice,
  // the later value wins.
  std::map<std::string, RegValue> Store() const {
    std::map<std::string, RegValue> m;
    for (auto& [n, v] : platform::ParseRegFile(zv::testing::ReadFile(storePath), keyPath, storePath)) m[n] = v;
    return m;
  }

  // Returns the SettingsError text, or empty if LoadSettings finishes; any other exception passes
  // through to the test.
  std::string LoadError(ClientSettings& s, FakeWindow& w) {
    try {
      LoadSettings(s, w, ctx);
    } catch (const SettingsError& e) {
      return e.what();
    }
    return "";
  }
};

inline RegValue Dw(std::uint32_t v) { return RegValue::Dword(v); }
inline RegValue Sz(const std::string& s) { return RegValue::Text(s); }
// Packs the bit pattern of d lowest byte first: 1.0 has bits 0x3FF0000000000000, which gives the
// bytes 00 00 00 00 00 00 F0 3F.
inline RegValue Double(double d) {
  std::string b(8, '\0');
  const auto bits = std::bit_cast<std::uint64_t>(d);
  for (std::size_t i = 0; i < 8; ++i) b[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  return RegValue::Binary(b);
}

}  // namespace zv::settings::testing
