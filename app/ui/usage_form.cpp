/*
 * Builds the usage dialog: the constructor lays out a strip holding the period choice and the
 * close button, then a money chart, a runway label and a traffic chart. It reads a 365-day report
 * once, from the database opened read-only. Each period change calls Fill, which takes the last N
 * days of that stored report and rebuilds both charts' series and axes from scratch, so nothing
 * from one period carries into the next. Money is plotted as the stored value divided by 1000,
 * with a dashed projection to the runway date. Traffic is stacked per named direction and scaled
 * by TrafficUnit.
 */
#include "app/ui/usage_form.h"

#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <ctime>
#include <limits>

#include "platform/qt_text.h"

namespace zv::app {
namespace {

// Milliseconds in a day; the time axis pads half of it before the first day and after the last.
constexpr int kDayMs = 86400 * 1000;


// Noon of a local day, as the charts' time axis counts.
qint64 DayMs(usage::Day day) {
  // DayMs takes the local calendar date of the day and sets the time to noon. Every point then
  // sits mid-day, so half a day either side reaches the day's edges.
  int y = 0, m = 0, d = 0;
  usage::DateFromDay(day, y, m, d);
  return QDateTime(QDate(y, m, d), QTime(12, 0)).toMSecsSinceEpoch();
}

// The view takes the chart; legends start hidden, and only the traffic chart turns its legend back
// on.
QChartView* MakeView(QWidget* parent) {
  auto* chart = new QChart;
  chart->setMargins(QMargins(2, 2, 14, 2));  // room for the last day's label
  chart->setBackgroundRoundness(0);
  chart->legend()->setVisible(false);
  auto* view = new QChartView(chart, parent);
  view->setRenderHint(QPainter::Antialiasing, false);
  return view;
}

}  // namespace

TUsageForm::TUsageForm(const UsageView& view, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), view_(view) {
  setWindowTitle(QCoreApplication::translate("TUsageForm", "Расход"));
  resize(560, 460);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The top strip as in the message history window: the choice at the
  // left, the close button beside it.
  auto* strip = new QWidget(this);
  strip->setFixedHeight(29);
  period_ = new QComboBox(strip);
  period_->setObjectName(QStringLiteral("PeriodComboBox"));
  period_->setGeometry(4, 4, 149, 21);
  period_->addItems({QCoreApplication::translate("TUsageForm", "30 дней"), QCoreApplication::translate("TUsageForm", "90 дней"), QCoreApplication::translate("TUsageForm", "365 дней")});
  close_ = new QPushButton(QCoreApplication::translate("TUsageForm", "Закрыть"), strip);
  close_->setObjectName(QStringLiteral("BitBtn1"));
  close_->setGeometry(184, 4, 75, 21);
  close_->setAutoDefault(false);
  layout->addWidget(strip);

  moneyView_ = MakeView(this);
  moneyView_->setObjectName(QStringLiteral("MoneyChart"));
  layout->addWidget(moneyView_, 1);
  runway_ = new QLabel(this);
  runway_->setObjectName(QStringLiteral("RunwayLabel"));
  runway_->setTextFormat(Qt::PlainText);
  runway_->setContentsMargins(8, 2, 8, 4);
  layout->addWidget(runway_);
  trafficView_ = MakeView(this);
  trafficView_->setObjectName(QStringLiteral("TrafficChart"));
  trafficView_->chart()->legend()->setVisible(true);
  trafficView_->chart()->legend()->setAlignment(Qt::AlignBottom);
  layout->addWidget(trafficView_, 1);

  // The whole year is read once; the periods are views of it.
  const std::int64_t now = view_.now != 0 ? view_.now : static_cast<std::int64_t>(std::time(nullptr));
  const usage::Day today = usage::LocalDay(now);
  std::string notice, error;
  // When the database does not open, an empty report keeps both charts drawable. The notice and
  // error texts are not shown anywhere.
  if (auto db = usage::UsageDb::Open(view_.dbPath, usage::UsageDb::Mode::ReadOnly, notice, error)) {
    // kPeriods[2] is 365: the longest period is loaded, and the shorter ones are slices of it.
    report_ = usage::MakeReport(*db, usage::ChooseAccount(*db, view_.server, view_.login), today, kPeriods[2]);
  } else {
    report_ = usage::EmptyReport(today, kPeriods[2]);
  }
  runway_->setText(RunwayText(report_));

  connect(period_, &QComboBox::currentIndexChanged, this, [this](int) { PeriodComboBoxChange(); });
  connect(close_, &QPushButton::clicked, this, &QDialog::close);
  // Adding the first item already made index 0 current before the signal was connected, so the
  // call below fills the charts directly.
  period_->setCurrentIndex(0);
  PeriodComboBoxChange();
}

TUsageForm::~TUsageForm() = default;

QString TUsageForm::RunwayText(const usage::Report& report) {
  if (!report.runway) return QCoreApplication::translate("TUsageForm", "Недостаточно данных для прогноза");
  return QCoreApplication::translate("TUsageForm", "Денег хватит примерно на %1 дн. (до %2)")
      .arg(report.runway->wholeDays)
      .arg(QString::fromStdString(usage::FormatDate(report.runway->until)));
}

// StatType 1 is plain bytes, 2 kb and 3 Mb; any other value picks the unit from the largest day.
// Example: largest 2000000 is over 1048576, so Mb with divisor 1048576. Exactly 1073741824 also
// stays Mb, since the test is strict.
std::pair<double, QString> TUsageForm::TrafficUnit(int statType, std::int64_t largest) {
  switch (statType) {
    case 1: return {1.0, QString()};
    case 2: return {1024.0, QStringLiteral("kb")};
    case 3: return {1048576.0, QStringLiteral("Mb")};
    default: break;
  }
  // The floating unit, as the grid chooses it, for the largest day.
  if (largest > 1073741824) return {1073741824.0, QStringLiteral("Gb")};
  if (largest > 1048576) return {1048576.0, QStringLiteral("Mb")};
  return {1024.0, QStringLiteral("kb")};
}

void TUsageForm::PeriodComboBoxChange() {
  // The clamp turns an index of -1 (no current item) into the first period.
  const int index = std::clamp(period_->currentIndex(), 0, 2);
  Fill(kPeriods[index]);
}

void TUsageForm::Fill(int days) {
  // The min keeps the iterator inside the report when it holds fewer days than asked for. The axes
  // still span the full period.
  const auto first = report_.days.end() - std::min<std::ptrdiff_t>(days, static_cast<std::ptrdiff_t>(report_.days.size()));
  const std::vector<usage::DayTotals> shown(first, report_.days.end());
  // For 30 days, `from` is 29 days before today, so today is the period's last day.
  const usage::Day from = report_.today - (days - 1);
  const qint64 startMs = DayMs(from) - kDayMs / 2, todayMs = DayMs(report_.today);

  // ---- money -----------------------------------------------------------------
  QChart* chart = moneyView_->chart();
  // removeAllSeries deletes the old series, which leaves money_ and projection_ dangling until
  // they are reassigned below. Removed axes are not deleted by the chart, hence the explicit
  // delete.
  chart->removeAllSeries();
  for (QAbstractAxis* a : chart->axes()) {
    chart->removeAxis(a);
    delete a;
  }
  money_ = new QLineSeries;
  money_->setName(QCoreApplication::translate("TUsageForm", "Остаток денег"));
  // Days as dots where there is room for them; a single day is a dot.
  money_->setPointsVisible(days <= 31);
  QList<QPointF> points;
  points.reserve(static_cast<qsizetype>(shown.size()));
  // Both bounds start at zero, so the money axis always includes zero.
  double top = 0, bottom = 0;
  for (const usage::DayTotals& d : shown) {
    // Days with no cash figure get no point; the line joins their neighbours.
    if (!d.cash) continue;
    const double value = static_cast<double>(*d.cash) / 1000.0;
    points.append(QPointF(static_cast<double>(DayMs(d.day)), value));
    top = std::max(top, value);
    bottom = std::min(bottom, value);
  }
  if (points.size() == 1) money_->setPointsVisible(true);
  money_->replace(points);
  projection_ = new QLineSeries;
  // Without a projection, the axis ends half a day after today.
  qint64 endMs = todayMs + kDayMs / 2;
  if (report_.runway && report_.moneyLeft) {
    // From today's money to zero on the runway date, dashed; the axis
    // reaches that date, but looks ahead no further than it looks back.
    const qint64 untilMs = DayMs(report_.runway->until);
    projection_->append(static_cast<double>(todayMs), static_cast<double>(*report_.moneyLeft) / 1000.0);
    projection_->append(static_cast<double>(untilMs), 0.0);
    // Example with 30 days shown: a runway 100 days ahead is capped at today plus 30 days. A
    // runway 5 days ahead ends half a day past its date.
    endMs = std::max(endMs, std::min(untilMs + kDayMs / 2, todayMs + static_cast<qint64>(days) * kDayMs));
    top = std::max(top, static_cast<double>(*report_.moneyLeft) / 1000.0);
  }
  QPen dashed(QColor(0x80, 0x80, 0x80));
  dashed.setStyle(Qt::DashLine);
  dashed.setWidth(2);
  projection_->setPen(dashed);
  chart->addSeries(money_);
  chart->addSeries(projection_);
  auto* time = new QDateTimeAxis;
  time->setFormat(days <= 90 ? QStringLiteral("dd.MM") : QStringLiteral("MM.yyyy"));
  time->setTickCount(7);
  time->setRange(QDateTime::fromMSecsSinceEpoch(startMs), QDateTime::fromMSecsSinceEpoch(endMs));
  auto* amount = new QValueAxis;
  // With no spread (no points and no projection, both bounds zero) the range becomes bottom to
  // bottom + 1. Otherwise it gets 5% headroom above the top.
  amount->setRange(bottom, top > bottom ? top * 1.05 : bottom + 1.0);
  amount->setLabelFormat(QStringLiteral("%.0f"));
  chart->addAxis(time, Qt::AlignBottom);
  chart->addAxis(amount, Qt::AlignLeft);
  for (QLineSeries* s : {money_, projection_}) {
    s->attachAxis(time);
    s->attachAxis(amount);
  }

  // ---- traffic -------------------------------------------------------------------
  QChart* bars = trafficView_->chart();
  bars->removeAllSeries();
  for (QAbstractAxis* a : bars->axes()) {
    bars->removeAxis(a);
    delete a;
  }
  traffic_ = new QStackedBarSeries;
  // A year of days leaves about a pixel a day: the bars then touch.
  traffic_->setBarWidth(days <= 90 ? 0.8 : 1.0);
  // Sums in floating point: the server's counters may reach the largest
  // 64-bit value, and several of them together would wrap round.
  auto traffic = [this](const usage::DayTotals& d, std::size_t i) {
    // With updown 0 a direction counts its download only; any other value adds upload and
    // download.
    return view_.updown == 0 ? static_cast<double>(d.down[i])
                             : static_cast<double>(d.up[i]) + static_cast<double>(d.down[i]);
  };
  double largest = 0;
  for (const usage::DayTotals& d : shown) {
    double total = 0;
    for (std::size_t i = 0; i < usage::kDirections; ++i) {
      // Directions without a name are left out of both the largest total and the bars.
      if (view_.dirNames[i].empty()) continue;
      total += traffic(d, i);
    }
    largest = std::max(largest, total);
  }
  const auto [divisor, unit] =
      TrafficUnit(view_.statType, largest >= 9.2e18 ? std::numeric_limits<std::int64_t>::max()
                                                    : static_cast<std::int64_t>(largest));
  for (std::size_t i = 0; i < usage::kDirections; ++i) {
    if (view_.dirNames[i].empty()) continue;
    auto* set = new QBarSet(platform::FromCp1251(view_.dirNames[i]));
    QList<qreal> values;
    values.reserve(static_cast<qsizetype>(shown.size()));
    for (const usage::DayTotals& d : shown) {
      values.append(traffic(d, i) / divisor);
    }
    set->append(values);
    set->setPen(Qt::NoPen);  // thin bars stay filled
    traffic_->append(set);
  }
  bars->addSeries(traffic_);
  // The legend draws its labels as rich text; the direction names come from
  // the server and are shown as they are.
  for (QLegendMarker* marker : bars->legend()->markers(traffic_)) marker->setLabel(marker->label().toHtmlEscaped());
  // Day labels under the bars at a readable spacing.
  auto* daysAxis = new QCategoryAxis;
  daysAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  // Categories are bar indices 0 to days - 1; the half-unit margins centre the first and last
  // bars.
  daysAxis->setRange(-0.5, static_cast<double>(days) - 0.5);
  const int step = days <= 30 ? 5 : days <= 90 ? 15 : 61;
  // Starting at (days - 1) % step puts a label on today. Example: 30 days with step 5 gives k = 4,
  // 9, …, 29. For 365 days with step 61, k runs 59, 120, …, 364.
  for (int k = (days - 1) % step; k < days; k += step) {
    daysAxis->append(QString::fromStdString(usage::FormatDate(from + k).substr(0, 5)), k);
  }
  auto* trafficAxis = new QValueAxis;
  // Raw bytes get whole-number labels; scaled units get two decimals.
  trafficAxis->setLabelFormat(unit.isEmpty() ? QStringLiteral("%.0f") : QStringLiteral("%.2f"));
  trafficAxis->setTitleText(unit);
  trafficAxis->setRange(0, largest > 0 ? largest / divisor * 1.05 : 1.0);
  bars->addAxis(daysAxis, Qt::AlignBottom);
  bars->addAxis(trafficAxis, Qt::AlignLeft);
  traffic_->attachAxis(daysAxis);
  traffic_->attachAxis(trafficAxis);
}

}  // namespace zv::app
