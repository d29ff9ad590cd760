/*
 * Tests how EventPrinter turns session events into output lines: one JSON object per event when
 * built with true, a short readable line when built with false. Direction names are given as KOI
 * fixed-size slots and texts as Windows-1251 bytes, while the expected output is written in UTF-8,
 * so inputs go through the platform and protocol converters first. It also covers how
 * ClassifyError sorts server error texts into wrong password, update needed or refusal, and how
 * UpdateNoticeText trims an update notice.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/cp1251.h"
#include "protocol/koi.h"
#include "tools/cli/events.h"

namespace zv::tools::cli {
namespace {

// Fills slots from the first onward and leaves the rest zeroed; each copy takes cp.size() + 1
// bytes so the NUL comes too, but never more than kDirNameSize.
protocol::DirNames KoiNames(std::initializer_list<const char*> utf8) {
  protocol::DirNames names{};
  std::size_t i = 0;
  for (const char* n : utf8) {
    std::string cp = platform::Utf8ToCp1251(n);
    protocol::WinToKoi(names[i].data(), cp.c_str(), std::min(cp.size() + 1, protocol::kDirNameSize));
    ++i;
  }
  return names;
}

TEST(CliEvents, JsonLines) {
  EventPrinter p(true);
  EXPECT_EQ(p.State(protocol::SessionState::DisconnAckSent), R"({"event":"state","state":"DisconnAckSent"})");
  EXPECT_EQ(p.DirNames(KoiNames({"Город", "", "Мир"})),
            R"({"event":"dirnames","names":["Город","","Мир","","","","","","",""]})");
  protocol::StatRecord st;
  st.monthUp[0] = 1;
  st.monthDown[9] = -2;
  st.sessionUp[1] = 3;
  st.sessionDown[2] = 4;
  st.cash = -12345;
  std::memcpy(st.freeMb.data(), "C12.5", 5);
  EXPECT_EQ(p.Stat(st),
            R"({"event":"stat","monthUp":[1,0,0,0,0,0,0,0,0,0],"monthDown":[0,0,0,0,0,0,0,0,0,-2],)"
            R"("sessionUp":[0,3,0,0,0,0,0,0,0,0],"sessionDown":[0,0,4,0,0,0,0,0,0,0],"cash":-12345,"freeMb":"C12.5"})");
  // A freeMb that fills its 16 bytes has no NUL; it must not run over.
  std::memcpy(st.freeMb.data(), "1234567890123456", 16);
  // Only the tail is checked: the 16 bytes must be followed straight away by the closing quote and
  // brace.
  EXPECT_NE(p.Stat(st).find(R"("freeMb":"1234567890123456"})"), std::string::npos);

  std::string text = platform::Utf8ToCp1251("Баланс \"низкий\"\n");
  EXPECT_EQ(p.Message(text, -1, 10, 1700000000),
            R"({"event":"message","text":"Баланс \"низкий\"\n","kind":-1,"delay":10,"time":1700000000})");
  EXPECT_EQ(p.Error(platform::Utf8ToCp1251("Неверный логин или пароль")),
            R"({"event":"error","text":"Неверный логин или пароль"})");
  EXPECT_EQ(p.UpdateNeeded(platform::Utf8ToCp1251("UPD_NEED  Скачайте 2.0")),
            R"({"event":"update-needed","text":"Скачайте 2.0"})");
}

TEST(CliEvents, TimedAddsMillisecondsToJsonOnly) {
  EXPECT_EQ(EventPrinter(true).Timed(R"({"event":"x"})", 120), R"({"event":"x","ms":120})");
  EXPECT_EQ(EventPrinter(false).Timed("state: Idle", 120), "state: Idle");
}

// 300 bytes go in, and exactly 235 come out in the text field.
TEST(CliEvents, MessageIsCutAt235Bytes) {
  EventPrinter p(true);
  std::string longText(300, 'a');
  std::string line = p.Message(longText, 0, 0, 0);
  EXPECT_NE(line.find("\"" + std::string(235, 'a') + "\""), std::string::npos);
  EXPECT_EQ(line.find(std::string(236, 'a')), std::string::npos);
}

TEST(CliEvents, HumanLinesNameTheDirections) {
  EventPrinter p(false);
  EXPECT_EQ(p.State(protocol::SessionState::Connected), "state: Connected");
  EXPECT_EQ(p.DirNames(KoiNames({"Город"})), "dirnames: 0=Город");
  protocol::StatRecord st;
  st.sessionUp[0] = 10;
  st.sessionDown[0] = 20;
  st.cash = 1500;
  // cash prints as thousandths with three decimals: 1500 gives "1.500", and -5 gives "-0.005",
  // sign kept.
  EXPECT_EQ(p.Stat(st), "stat: cash 1.500; Город session 10/20 month 0/0");
  st.cash = -5;
  EXPECT_EQ(p.Stat(st).substr(0, 17), "stat: cash -0.005");
}

TEST(CliEvents, ClassifiesServerErrors) {
  EXPECT_EQ(ClassifyError(platform::Utf8ToCp1251("Неверный логин или пароль")), ErrorKind::WrongPassword);
  EXPECT_EQ(ClassifyError("UPD_NEED get 2.0"), ErrorKind::UpdateNeeded);
  EXPECT_EQ(ClassifyError("UPD_NEED"), ErrorKind::UpdateNeeded);
  // "UPD_NEE" lacks the full prefix, so it is treated as a plain refusal.
  EXPECT_EQ(ClassifyError("UPD_NEE"), ErrorKind::Refused);
  EXPECT_EQ(ClassifyError(platform::Utf8ToCp1251("Доступ закрыт")), ErrorKind::Refused);
  // The prefix and the spaces after it are removed; spaces inside the notice are kept.
  EXPECT_EQ(UpdateNoticeText("UPD_NEED   x y"), "x y");
}

}  // namespace
}  // namespace zv::tools::cli
