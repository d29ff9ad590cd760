// What the Windows tests share: a registry key of their own below
// HKEY_CURRENT_USER\Software\Halvinor (deleted with everything below it
// afterwards, also when a test fails), and a temporary directory.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace zv::win32test {

// UTF-8 paths to and from std::filesystem (whose narrow strings are the ANSI
// code page on Windows).
inline std::filesystem::path Path8(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string Utf8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

inline std::string UniqueName(const std::string& prefix) {
  std::random_device rd;
  return prefix + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(rd());
}

class TempDir {
 public:
  TempDir() {
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      const auto d = std::filesystem::temp_directory_path() / UniqueName("zv_win32_");
      if (std::filesystem::create_directory(d)) dir_ = d;
    }
    if (dir_.empty()) throw std::runtime_error("no temporary directory");
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // An absolute path below the directory, in UTF-8.
  std::string operator/(const std::string& name) const { return Utf8(dir_ / Path8(name)); }
  const std::filesystem::path& Path() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(Path8(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

class RegistryKeyTest : public ::testing::Test {
 protected:
  std::string name = UniqueName("zv-test-") + ".exe";
  std::string subKey = "Software\\Halvinor\\" + name;
  std::wstring wSubKey = std::wstring(subKey.begin(), subKey.end());

  ~RegistryKeyTest() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, wSubKey.c_str()); }

  // Raw access to the key, past the store under test.
  HKEY Open() {
    HKEY k = nullptr;
    EXPECT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, wSubKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                                nullptr),
              ERROR_SUCCESS);
    return k;
  }
  void PutRaw(const wchar_t* value, DWORD type, const void* data, DWORD size) {
    HKEY k = Open();
    ASSERT_EQ(::RegSetValueExW(k, value, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    ::RegCloseKey(k);
  }
  void PutText(const wchar_t* value, const std::wstring& text, DWORD type = REG_SZ) {
    PutRaw(value, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  void PutDword(const wchar_t* value, DWORD v) { PutRaw(value, REG_DWORD, &v, sizeof v); }
  // The type and bytes of a value as the registry holds them; type 0 and no
  // bytes when it is missing.
  std::pair<DWORD, std::string> Raw(const wchar_t* value) {
    HKEY k = Open();
    DWORD type = 0, size = 0;
    std::string data;
    if (::RegQueryValueExW(k, value, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
      data.resize(size);
      ::RegQueryValueExW(k, value, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
      data.resize(size);
    } else {
      type = 0;
    }
    ::RegCloseKey(k);
    return {type, data};
  }
  std::wstring RawText(const wchar_t* value) {
    const auto [type, data] = Raw(value);
    std::wstring w(data.size() / 2, L'\0');
    std::memcpy(w.data(), data.data(), w.size() * 2);
    if (!w.empty() && w.back() == L'\0') w.pop_back();
    return w;
  }
};

}  // namespace zv::win32test
