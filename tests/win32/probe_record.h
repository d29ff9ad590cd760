// One settings record with a value of every kind the store holds (Cyrillic
// texts, a quote and a backslash, a port above 16 bits, a fractional LowCash,
// the disk-bound password), the window values that go with it, and a text
// dump of what LoadSettings gives. Shared by the Windows tests and the
// registry export check (settings_probe.cpp), which saves the record on
// Windows and loads the exported key on Linux.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "platform/cp1251.h"
#include "platform/volume_serial.h"
#include "settings/client_settings.h"

namespace zv::settings::probe {

inline constexpr std::uint32_t kProbeSerial = 0x12345678u;

class ProbeWindow final : public SettingsWindow {
 public:
  int width = 0, height = 0, columns = 0;
  std::string login, passwordText, remembered;
  void SetWindowWidth(int w) override { width = w; }
  void SetWindowHeight(int h) override { height = h; }
  int WindowWidth() const override { return width; }
  int WindowHeight() const override { return height; }
  void SetLoginText(const std::string& s) override { login = s; }
  std::string LoginText() const override { return login; }
  void SetPasswordText(const std::string& s) override { passwordText = s; }
  void SetRememberedPassword(const std::string& s) override { remembered = s; }
  std::string RememberedPassword() const override { return remembered; }
  void SetStatColumnWidths(int w) override { columns = w; }
};

class FixedSerial final : public platform::VolumeSerialSource {
 public:
  std::uint32_t Serial() override { return kProbeSerial; }
};

inline std::string Cp(const char* utf8) { return platform::Utf8ToCp1251(utf8); }

inline void FillProbe(ClientSettings& s, ProbeWindow& w) {
  s.ServerIP = "10.20.30.40";
  s.ServerPort = 70000;
  s.IPEditable = 1;
  s.PortEditable = 1;
  s.NeverSavePassword = 0;
  s.autoconn = 1;
  s.savepassword = 1;
  s.reconnect = 0;
  s.BindPassHDD = 1;
  s.GridRowCount = 10;
  s.LowCashWarning = 1;
  s.LowCash = 12.75;
  s.DirName = {Cp("Город"), Cp("Интернет"), "", "a\"b\\c", "", "", "", "", "", Cp("Ё15 символов..")};
  s.StatType = 3;
  s.updown = 2;
  s.outHintCash = 1;
  s.outHintTraffic = 1;
  s.outHintTrafficDir = 7;
  s.Currency = Cp("грн");
  s.MinimizeOnClose = 1;
  w.width = 500;
  w.height = 300;
  w.login = Cp("абонент");
  w.remembered = Cp("Пароль1");
  w.passwordText = w.remembered;
  w.columns = StatColumnWidth(s.updown);
}

// Every loaded value, texts in UTF-8, one per line.
inline std::string Dump(const ClientSettings& s, const ProbeWindow& w) {
  std::string out;
  auto line = [&](const char* name, const std::string& v) { out += std::string(name) + "=" + v + "\n"; };
  auto num = [&](const char* name, long long v) { line(name, std::to_string(v)); };
  auto text = [&](const char* name, const std::string& cp1251) { line(name, platform::Cp1251ToUtf8(cp1251)); };
  text("ServerIP", s.ServerIP);
  num("ServerPort", s.ServerPort);
  num("IPEditable", s.IPEditable);
  num("PortEditable", s.PortEditable);
  num("NeverSavePassword", s.NeverSavePassword);
  num("autoconn", s.autoconn);
  num("savepassword", s.savepassword);
  num("reconnect", s.reconnect);
  num("BindPassHDD", s.BindPassHDD);
  num("GridRowCount", s.GridRowCount);
  num("LowCashWarning", s.LowCashWarning);
  char cash[64];
  std::snprintf(cash, sizeof cash, "%.17g", s.LowCash);
  line("LowCash", cash);
  for (std::size_t i = 0; i < s.DirName.size(); ++i) text(("DirName" + std::to_string(i)).c_str(), s.DirName[i]);
  num("StatType", s.StatType);
  num("updown", s.updown);
  num("outHintCash", s.outHintCash);
  num("outHintTraffic", s.outHintTraffic);
  num("outHintTrafficDir", s.outHintTrafficDir);
  text("Currency", s.Currency);
  num("MinimizeOnClose", s.MinimizeOnClose);
  num("Width", w.width);
  num("Height", w.height);
  num("columns", w.columns);
  text("login", w.login);
  text("password", w.passwordText);
  text("remembered", w.remembered);
  return out;
}

}  // namespace zv::settings::probe
