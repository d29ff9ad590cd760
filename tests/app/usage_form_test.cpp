// The window "Расход" offscreen, over a recorded fixture: the runway's line
// of text, the money and projection series, the stacked traffic bars per
// named direction, for an empty, a one-day and a gap-filled history.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBarSet>
#include <QChartView>
#include <QComboBox>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLineSeries>
#include <QStackedBarSeries>
#include <QTemporaryDir>
#include <QValueAxis>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <tuple>

#include "app/ui/usage_form.h"
#include "platform/cp1251.h"
#include "usage/usage_db.h"

namespace zv::app {
namespace {

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Noon (UTC, as the tests run) of a day relative to the fixture's today.
constexpr std::int64_t kNow = 1'797'163'200;  // 13.12.2026 12:00 UTC
std::int64_t At(int dayOffset, int minutes = 0) { return kNow + dayOffset * 86400 + minutes * 60; }

class UsageFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    path_ = dir_.filePath(QStringLiteral("usage.sqlite")).toStdString();
    view.dbPath = path_;
    view.server = "198.18.0.2:5555";
    view.login = "alice";
    view.dirNames[0] = platform::Utf8ToCp1251("Город");
    view.dirNames[2] = platform::Utf8ToCp1251("Мир");
    view.now = kNow;
  }

  // Records samples of one session per listed day: (day offset, money at
  // its start, money at its end, month download of direction 0 at its end).
  void Record(const std::string& server, const std::string& login,
              std::initializer_list<std::tuple<int, std::int64_t, std::int64_t, std::int64_t>> days) {
    std::string notice, error;
    auto db = usage::UsageDb::Open(path_, usage::UsageDb::Mode::ReadWrite, notice, error);
    ASSERT_NE(db, nullptr) << error;
    for (const auto& [day, cashStart, cashEnd, down] : days) {
      const auto s = db->BeginSession(server, login, At(day));
      ASSERT_TRUE(s);
      usage::Reading r;
      r.time = At(day);
      r.cash = cashStart;
      r.monthDown[0] = std::max<std::int64_t>(0, down - 1048576);
      r.monthDown[2] = down / 4;
      r.monthUp[1] = 99;  // a direction without a name: never drawn
      ASSERT_TRUE(db->AddSample(*s, r));
      r.time = At(day, 30);
      r.cash = cashEnd;
      r.monthDown[0] = down;
      ASSERT_TRUE(db->AddSample(*s, r));
      ASSERT_TRUE(db->EndSession(*s, At(day, 31), usage::SessionEnd::Closed));
    }
  }

  static std::vector<int> SetSizes(const TUsageForm& f) {
    std::vector<int> out;
    for (QBarSet* set : f.TrafficSeries()->barSets()) out.push_back(static_cast<int>(set->count()));
    return out;
  }

  UsageView view;

 private:
  QTemporaryDir dir_;
  std::string path_;
};

TEST_F(UsageFormTest, EmptyHistory) {
  TUsageForm f(view);  // no file at all
  EXPECT_EQ(f.windowTitle(), Q("Расход"));
  EXPECT_EQ(f.RunwayLabel()->text(), Q("Недостаточно данных для прогноза"));
  EXPECT_EQ(f.MoneySeries()->count(), 0);
  EXPECT_EQ(f.ProjectionSeries()->count(), 0);
  EXPECT_EQ(SetSizes(f), (std::vector<int>{30, 30}));
  const QStringList items = {Q("30 дней"), Q("90 дней"), Q("365 дней")};
  ASSERT_EQ(f.PeriodComboBox()->count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(f.PeriodComboBox()->itemText(i), items[i]);
  f.show();
  QApplication::processEvents();
}

TEST_F(UsageFormTest, OneDay) {
  Record(view.server, view.login, {{0, 20000, 19000, 4000}});
  TUsageForm f(view);
  EXPECT_EQ(f.RunwayLabel()->text(), Q("Недостаточно данных для прогноза"));
  ASSERT_EQ(f.MoneySeries()->count(), 1);  // one dot
  EXPECT_DOUBLE_EQ(f.MoneySeries()->at(0).y(), 19.0);
  EXPECT_EQ(f.ProjectionSeries()->count(), 0);
  ASSERT_EQ(f.TrafficSeries()->count(), 2);
  EXPECT_EQ(f.TrafficSeries()->barSets()[0]->label(), Q("Город"));
  EXPECT_EQ(f.TrafficSeries()->barSets()[1]->label(), Q("Мир"));
  // The first sample of the record only sets the starting point.
  EXPECT_DOUBLE_EQ(f.TrafficSeries()->barSets()[0]->at(29), 4000.0 / 1024);
  f.show();
  QApplication::processEvents();
}

TEST_F(UsageFormTest, GapFilledHistoryWithAForecast) {
  // Days -40 (outside 30 days), -10, -9, -5 and today, 1 Mb of direction 0
  // a day; another account's days are not shown.
  Record(view.server, view.login,
         {{-40, 60000, 60000, 0}, {-10, 57000, 54000, 1 << 20}, {-9, 54000, 51000, 2 << 20},
          {-5, 51000, 48000, 3 << 20}, {0, 48000, 45000, 4 << 20}});
  Record("198.18.0.6:5555", "bob", {{-1, 900000, 1000, 1 << 30}});
  TUsageForm f(view);
  const usage::Report& r = f.Report();
  ASSERT_TRUE(r.runway);
  // The last 7 days with data: -40 (nothing spent), -10 (3 units into the
  // day, 3 within it), -9, -5 and 0 (3 each): 15 units over 5 days.
  EXPECT_EQ(r.runway->daysUsed, 5);
  EXPECT_EQ(r.runway->wholeDays, 15);  // 45 / 3
  EXPECT_EQ(f.RunwayLabel()->text(), Q("Денег хватит примерно на 15 дн. (до 28.12.2026)"));
  // Money from the first day in the period with money carried: days -29 to
  // 0 all have the money of day -40 or later.
  EXPECT_EQ(f.MoneySeries()->count(), 30);
  EXPECT_DOUBLE_EQ(f.MoneySeries()->at(29).y(), 45.0);
  ASSERT_EQ(f.ProjectionSeries()->count(), 2);
  EXPECT_DOUBLE_EQ(f.ProjectionSeries()->at(0).y(), 45.0);
  EXPECT_DOUBLE_EQ(f.ProjectionSeries()->at(1).y(), 0.0);
  EXPECT_GT(f.ProjectionSeries()->at(1).x(), f.ProjectionSeries()->at(0).x());
  EXPECT_EQ(SetSizes(f), (std::vector<int>{30, 30}));
  // The floating unit for days of about 1 Mb: Mb.
  EXPECT_DOUBLE_EQ(f.TrafficSeries()->barSets()[0]->at(20), 1.0);  // day -9: 1 Mb more
  EXPECT_DOUBLE_EQ(f.TrafficSeries()->barSets()[0]->at(21), 0.0);  // day -8: no session

  f.PeriodComboBox()->setCurrentIndex(2);
  EXPECT_EQ(SetSizes(f), (std::vector<int>{365, 365}));
  EXPECT_EQ(f.MoneySeries()->count(), 41);  // from day -40
  f.PeriodComboBox()->setCurrentIndex(1);
  EXPECT_EQ(SetSizes(f), (std::vector<int>{90, 90}));
  f.show();
  QApplication::processEvents();
}

// Direction names come from the server: the legend shows them as they are,
// markup included, never as rich text.
TEST_F(UsageFormTest, DirectionNamesArePlainTextInTheLegend) {
  view.dirNames[0] = "<b>City</b>";
  view.dirNames[2] = "<img src=\"x\">World&amp;";
  Record(view.server, view.login, {{-1, 20000, 19000, 4000}, {0, 19000, 18000, 8000}});
  TUsageForm f(view);
  f.show();
  QApplication::processEvents();
  QStringList shown;
  for (QGraphicsItem* item : f.TrafficView()->scene()->items()) {
    if (auto* text = dynamic_cast<QGraphicsTextItem*>(item)) shown.append(text->toPlainText());
  }
  EXPECT_TRUE(shown.contains(Q("<b>City</b>"))) << shown.join(QStringLiteral(" | ")).toStdString();
  EXPECT_TRUE(shown.contains(Q("<img src=\"x\">World&amp;"))) << shown.join(QStringLiteral(" | ")).toStdString();
  // The bar sets keep the names themselves.
  ASSERT_EQ(f.TrafficSeries()->count(), 2);
  EXPECT_EQ(f.TrafficSeries()->barSets()[0]->label(), Q("<b>City</b>"));
}

// Counters the server sends may reach the largest 64-bit value; a day's up
// and down together are still a tall bar, not a negative one.
TEST_F(UsageFormTest, HugeCountersDrawTallBars) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  view.updown = 1;  // a direction's traffic is up and down together
  Record(view.server, view.login, {{-1, 20000, 19000, 0}});
  {
    std::string notice, error;
    auto db = usage::UsageDb::Open(view.dbPath, usage::UsageDb::Mode::ReadWrite, notice, error);
    ASSERT_NE(db, nullptr) << error;
    const auto s = db->BeginSession(view.server, view.login, At(0));
    ASSERT_TRUE(s);
    usage::Reading r;
    r.time = At(0);
    r.cash = 19000;
    r.monthUp[0] = kMax;
    r.monthDown[0] = kMax;
    ASSERT_TRUE(db->AddSample(*s, r));
  }
  TUsageForm f(view);
  ASSERT_EQ(f.TrafficSeries()->count(), 2);
  const double today = f.TrafficSeries()->barSets()[0]->at(29);
  EXPECT_GT(today, 1e9) << today;
  const QList<QAbstractAxis*> axes = f.TrafficView()->chart()->axes(Qt::Vertical);
  ASSERT_EQ(axes.size(), 1);
  EXPECT_GE(static_cast<QValueAxis*>(axes[0])->max(), today);
}

TEST(UsageFormUnits, TrafficUnitFollowsStatType) {
  struct Case {
    int statType;
    std::int64_t largest;
    double divisor;
    const char* unit;
  };
  const Case cases[] = {{1, 5000, 1, ""},           {2, 5000, 1024, "kb"},
                        {3, 5000, 1048576, "Mb"},   {0, 1048576, 1024, "kb"},
                        {0, 1048577, 1048576, "Mb"}, {0, 1073741825, 1073741824, "Gb"},
                        {7, 2000000, 1048576, "Mb"}};
  for (const Case& c : cases) {
    const auto [divisor, unit] = TUsageForm::TrafficUnit(c.statType, c.largest);
    EXPECT_DOUBLE_EQ(divisor, c.divisor) << c.statType << " " << c.largest;
    EXPECT_EQ(unit, Q(c.unit)) << c.statType << " " << c.largest;
  }
}

}  // namespace
}  // namespace zv::app

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();  // test discovery, without a display
  // The fixture's days are UTC days.
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
