#include "settings/client_settings.h"

#include <bit>
#include <cstring>

#include "platform/ascii.h"
#include "platform/cp1251.h"
#include "platform/ini_file.h"
#include "platform/ipv4.h"
#include "platform/program_path.h"
#ifdef _WIN32
#include "platform/registry_win32.h"
#endif
#include "settings/saved_password.h"

namespace zv::settings {
namespace {

using platform::RegValue;

constexpr const char* kSection = "main";
constexpr const char* kFileServerIP = "192.168.1.1";
constexpr const char* kStoreServerIP = "192.168.73.253";

std::string Cut(std::string s, std::size_t max) {
  if (s.size() > max) s.resize(max);
  return s;
}

std::string DirKey(int i) { return "DirName" + std::to_string(i); }

// One place to read values from: the settings file or the store. Each getter
// returns the stored value or the given default.
class Source {
 public:
  virtual ~Source() = default;
  virtual std::int32_t Int(const std::string& name, std::int32_t def) = 0;
  virtual std::string Text(const std::string& name, const std::string& def) = 0;
  virtual double LowCash() = 0;
};

class IniSource final : public Source {
 public:
  explicit IniSource(platform::IniFile ini) : ini_(std::move(ini)) {}
  std::int32_t Int(const std::string& name, std::int32_t def) override { return ini_.GetInt(kSection, name, def); }
  std::string Text(const std::string& name, const std::string& def) override {
    return ini_.GetString(kSection, name, def);
  }
  double LowCash() override {
    // A missing key or a text that is not a number: 0.0.
    if (auto t = ini_.Find(kSection, "LowCash"))
      if (auto v = platform::ParseDecimal(*t)) return *v;
    return 0.0;
  }

 private:
  platform::IniFile ini_;
};

[[noreturn]] void InvalidType(const std::string& name) {
  throw SettingsError("Invalid data type for '" + name + "'");
}
[[noreturn]] void FailedGet(const std::string& name) {
  throw SettingsError("Failed to get data for '" + name + "'");
}

// The store's values, checked as the registry calls would check them: data
// longer than the reader's buffer fails to be read, another type is invalid.
class StoreSource final : public Source {
 public:
  explicit StoreSource(const platform::RegistryKey* key) : key_(key) {}

  std::int32_t Int(const std::string& name, std::int32_t def) override {
    const auto v = Query(name);
    if (!v) return def;
    if (StoredSize(*v) > 4) FailedGet(name);
    if (v->type != platform::kRegDword) InvalidType(name);
    std::uint32_t x = 0;
    for (std::size_t i = v->data.size(); i-- > 0;) x = (x << 8) | static_cast<std::uint8_t>(v->data[i]);
    return static_cast<std::int32_t>(x);
  }

  std::string Text(const std::string& name, const std::string& def) override {
    const auto v = Query(name);
    if (!v) return def;
    if (v->type != platform::kRegSz && v->type != platform::kRegExpandSz) InvalidType(name);
    return v->data.substr(0, v->data.find('\0'));
  }

  double LowCash() override {
    const auto v = Query("LowCash");
    if (!v) return 0.0;
    if (StoredSize(*v) > 8) FailedGet("LowCash");
    if (v->type != platform::kRegBinary || v->data.size() != 8) InvalidType("LowCash");
    std::uint64_t bits = 0;
    for (std::size_t i = 8; i-- > 0;) bits = (bits << 8) | static_cast<std::uint8_t>(v->data[i]);
    return std::bit_cast<double>(bits);
  }

 private:
  std::optional<RegValue> Query(const std::string& name) const {
    if (key_ == nullptr) return std::nullopt;  // no store: every value takes its default
    return key_->Query(name);
  }
  // The size the registry reports: texts count their terminator.
  static std::size_t StoredSize(const RegValue& v) {
    const bool text = v.type == platform::kRegSz || v.type == platform::kRegExpandSz;
    return v.data.size() + (text ? 1 : 0);
  }
  const platform::RegistryKey* key_;
};

std::string StoreCannotBeRead(const platform::RegistryFormatError& e) {
  return std::string("The settings store cannot be read: ") + e.what();
}

std::unique_ptr<platform::RegistryKey> OpenStore(SettingsContext& ctx, platform::RegAccess access) {
  if (!ctx.store) return nullptr;
  try {
    return ctx.store->Open(access);
  } catch (const platform::RegistryFormatError& e) {
    throw SettingsError(StoreCannotBeRead(e) + ". The file was left as it is.");
  }
}

// In the settings-file branch the file wins and the store is overwritten, so
// a store that cannot be parsed does not stop the start: it is moved aside
// (nothing of it is lost) and the user is told where. When it cannot be moved
// the start stops as it does in the store branch. Returns the start of the
// notice ("... It was moved to <where>"), empty when nothing was moved.
std::string MoveUnparsableStoreAside(SettingsContext& ctx) {
  if (!ctx.store) return {};
  try {
    ctx.store->Open(platform::RegAccess::Read);
  } catch (const platform::RegistryFormatError& e) {
    const std::optional<std::string> aside = ctx.store->MoveAside();
    if (!aside) throw SettingsError(StoreCannotBeRead(e) + ". The file was left as it is.");
    return StoreCannotBeRead(e) + ". It was moved to " + *aside;
  }
  return {};
}

std::uint32_t Serial(SettingsContext& ctx) { return ctx.volume ? ctx.volume->Serial() : 0; }

// The shared load sequence of both branches, in the fixed key order.
void LoadFrom(Source& src, bool fromFile, ClientSettings& s, SettingsWindow& w, std::uint32_t serial) {
  const char* defaultIP = fromFile ? kFileServerIP : kStoreServerIP;
  s.ServerIP = Cut(src.Text("ServerIP", defaultIP), kServerIPMax);
  s.ServerPort = src.Int("ServerPort", 5555);
  if (fromFile) {
    s.IPEditable = src.Int("IPEditable", 1);
    s.PortEditable = src.Int("PortEditable", 1);
  } else {
    s.IPEditable = 1;
    s.PortEditable = 1;
  }
  s.NeverSavePassword = src.Int("NeverSavePassword", 0);
  if (s.NeverSavePassword != 0) {
    s.autoconn = 0;
    s.savepassword = 0;
  } else {
    s.autoconn = src.Int("autoconn", 1);
    s.savepassword = src.Int("savepassword", 1);
  }
  s.reconnect = src.Int("reconnect", 1);
  s.BindPassHDD = src.Int("BindPassHDD", 0);
  s.GridRowCount = src.Int("GridRowCount", 10);
  s.LowCashWarning = src.Int("LowCashWarning", 0);
  s.LowCash = src.LowCash();
  w.SetWindowWidth(src.Int("Width", 392));
  w.SetWindowHeight(src.Int("Height", 250));
  if (!platform::IsValidIPv4(s.ServerIP)) s.ServerIP = defaultIP;

  const std::string stored = Cut(src.Text("Password", ""), kStoredPasswordMax);
  const std::string password = DecodeSavedPassword(stored, serial, s.BindPassHDD != 0);
  w.SetRememberedPassword(password);
  w.SetPasswordText(password);
  w.SetLoginText(Cut(src.Text("login", ""), kLoginMax));

  const std::string napr = platform::Utf8ToCp1251("Напр. ");
  for (int i = 0; i < kDirCount; ++i) {
    const std::string def = fromFile ? napr + std::to_string(i + 1) : std::string();
    s.DirName[static_cast<std::size_t>(i)] = Cut(src.Text(DirKey(i), def), kDirNameMax);
  }
  if (auto t = StatTypeFromText(src.Text("StatType", "float"))) s.StatType = *t;
  s.updown = src.Int("updown", 1);
  w.SetStatColumnWidths(StatColumnWidth(s.updown));
  s.outHintCash = src.Int("outHintCash", 0);
  s.outHintTraffic = src.Int("outHintTraffic", 0);
  s.outHintTrafficDir = src.Int("outHintTrafficDir", 0);
  s.Currency = src.Text("Currency", "");
  s.MinimizeOnClose = src.Int("MinimizeOnClose", 0);
}

}  // namespace

std::optional<std::int32_t> StatTypeFromText(std::string_view text) {
  std::string t(text);
  for (char& c : t) c = platform::LowerAscii(c);
  if (t == "float") return 0;
  if (t == "b") return 1;
  if (t == "kb") return 2;
  if (t == "mb") return 3;
  return std::nullopt;
}

const char* StatTypeText(std::int32_t statType) {
  switch (statType) {
    case 1: return "b";
    case 2: return "kb";
    case 3: return "Mb";
    default: return "float";
  }
}

int StatColumnWidth(std::int32_t updown) { return updown == 2 ? 140 : 80; }

std::shared_ptr<SettingsContext> ContextForThisProgram() {
  auto ctx = std::make_shared<SettingsContext>();
  const std::string program = platform::ProgramPath();
  // Without a known program path there is no settings file; the store still
  // has a stable name.
  ctx->iniPath = program.empty() ? std::string() : platform::IniPathFor(program);
  const std::string name = program.empty() ? std::string("zelvaro") : platform::FileNameOf(program);
#ifdef _WIN32
  ctx->store = platform::Win32RegistryStore::ForProgram(name);
#else
  ctx->store = platform::FileRegistryStore::ForProgram(name);
#endif
  ctx->volume = std::make_shared<platform::CurrentDirVolumeSerialSource>();
  return ctx;
}

void LoadSettings(ClientSettings& s, SettingsWindow& w, SettingsContext& ctx) {
  const std::uint32_t serial = Serial(ctx);
  if (!ctx.iniPath.empty()) {
    if (std::optional<platform::IniFile> ini = platform::IniFile::Load(ctx.iniPath)) {
      IniSource src(std::move(*ini));
      LoadFrom(src, true, s, w, serial);
      const std::string moved = MoveUnparsableStoreAside(ctx);
      // The notice tells of the new store only once it has been written; a
      // failed write still says where the old one went.
      try {
        SaveSettings(s, w, ctx);
      } catch (...) {
        if (!moved.empty() && ctx.notify) ctx.notify(moved + ".");
        throw;
      }
      if (!moved.empty() && ctx.notify) ctx.notify(moved + " and a new store was written from the settings file.");
      return;
    }
  }
  // No settings file: the store. A store that can be neither opened nor
  // created gives every default.
  const std::unique_ptr<platform::RegistryKey> key = OpenStore(ctx, platform::RegAccess::Read);
  StoreSource src(key.get());
  LoadFrom(src, false, s, w, serial);
}

void LoadSettingsFromIni(ClientSettings& s, SettingsWindow& w, const platform::IniFile& ini,
                         std::uint32_t volumeSerial) {
  IniSource src(ini);
  LoadFrom(src, true, s, w, volumeSerial);
}

void SaveSettings(const ClientSettings& s, const SettingsWindow& w, SettingsContext& ctx) {
  const std::unique_ptr<platform::RegistryKey> key = OpenStore(ctx, platform::RegAccess::Write);
  const std::uint32_t serial = Serial(ctx);
  auto set = [&](const std::string& name, const RegValue& v) {
    if (!key || !key->Set(name, v)) throw SettingsError("Failed to set data for '" + name + "'");
  };
  auto setInt = [&](const std::string& name, std::int32_t v) { set(name, RegValue::Dword(static_cast<std::uint32_t>(v))); };
  auto setText = [&](const std::string& name, const std::string& v) { set(name, RegValue::Text(v)); };

  setText("ServerIP", s.ServerIP);
  setInt("ServerPort", s.ServerPort);
  const std::string remembered = Cut(w.RememberedPassword(), kPasswordMax);
  setText("Password", s.savepassword == 1 ? EncodeSavedPassword(remembered, serial, s.BindPassHDD != 0) : "");
  setText("login", w.LoginText());
  setInt("autoconn", s.autoconn);
  setInt("reconnect", s.reconnect);
  setInt("savepassword", s.savepassword);
  setInt("NeverSavePassword", s.NeverSavePassword);
  setInt("BindPassHDD", s.BindPassHDD);
  setInt("GridRowCount", s.GridRowCount);
  setInt("LowCashWarning", s.LowCashWarning);
  std::string cash(8, '\0');
  const auto bits = std::bit_cast<std::uint64_t>(s.LowCash);
  for (std::size_t i = 0; i < 8; ++i) cash[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  set("LowCash", RegValue::Binary(cash));
  setInt("Width", w.WindowWidth());
  setInt("Height", w.WindowHeight());
  setText("StatType", StatTypeText(s.StatType));
  setInt("updown", s.updown);
  setInt("outHintCash", s.outHintCash);
  setInt("outHintTraffic", s.outHintTraffic);
  setInt("outHintTrafficDir", s.outHintTrafficDir);
  for (int i = 0; i < kDirCount; ++i) setText(DirKey(i), s.DirName[static_cast<std::size_t>(i)]);
  setText("Currency", s.Currency);
  setInt("MinimizeOnClose", s.MinimizeOnClose);
  // All values reach the store together: a failure keeps the previous store
  // whole and names the first value that changed.
  if (std::optional<std::string> failed = key->Commit()) throw SettingsError("Failed to set data for '" + *failed + "'");
}

}  // namespace zv::settings
