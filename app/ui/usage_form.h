// TUsageForm: the window "Расход". Shows one account's usage record: the
// money left over the last 30, 90 or 365 days with the projection to zero
// drawn dashed up to the runway date and the runway as a line of text, and
// below it the traffic per day as bars stacked per direction. It reads the
// record once when it opens and never writes it.
#pragma once

#include <QDialog>
#include <QString>

#include <array>
#include <memory>
#include <string>

#include "usage/report.h"

class QComboBox;
class QLabel;
class QPushButton;

class QChart;
class QChartView;
class QLineSeries;
class QStackedBarSeries;

namespace zv::app {

// What the window shows besides the record: the account to show first (the
// record's last used account otherwise) and the look of the grid.
struct UsageView {
  std::string dbPath;
  std::string server;  // "address:port"
  std::string login;   // Windows-1251
  std::array<std::string, usage::kDirections> dirNames;  // Windows-1251, as the grid has them
  int statType = 0;    // unit of the traffic, as StatType
  int updown = 0;      // what a direction's traffic is, as updown
  std::int64_t now = 0;  // seconds since 1970; 0: the clock
};

class TUsageForm : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kPeriods[] = {30, 90, 365};

  explicit TUsageForm(const UsageView& view, QWidget* parent = nullptr);
  ~TUsageForm() override;

  // Shows the period of the chosen item of PeriodComboBox.
  void PeriodComboBoxChange();

  // For tests and the benchmark.
  QComboBox* PeriodComboBox() const { return period_; }
  QLabel* RunwayLabel() const { return runway_; }
  QLineSeries* MoneySeries() const { return money_; }
  QLineSeries* ProjectionSeries() const { return projection_; }
  QStackedBarSeries* TrafficSeries() const { return traffic_; }
  QChartView* MoneyView() const { return moneyView_; }
  QChartView* TrafficView() const { return trafficView_; }
  const usage::Report& Report() const { return report_; }

  // The runway's line of text for a report.
  static QString RunwayText(const usage::Report& report);
  // Divisor and unit text of the traffic axis for StatType `statType` and
  // the largest daily total `largest` (bytes).
  static std::pair<double, QString> TrafficUnit(int statType, std::int64_t largest);

 private:
  void Fill(int days);

  UsageView view_;
  usage::Report report_;  // the whole year
  QComboBox* period_ = nullptr;
  QPushButton* close_ = nullptr;
  QLabel* runway_ = nullptr;
  QChartView* moneyView_ = nullptr;
  QChartView* trafficView_ = nullptr;
  QLineSeries* money_ = nullptr;
  QLineSeries* projection_ = nullptr;
  QStackedBarSeries* traffic_ = nullptr;
};

}  // namespace zv::app
