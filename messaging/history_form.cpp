#include "messaging/history_form.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <algorithm>

#include "messaging/msg_text.h"
#include "platform/qt_text.h"
#include "ui_historyform.h"

namespace zv::messaging {
namespace {

// Paints the grid's cells through THistoryForm::MsgGridDrawCell, with the
// selection colours of the platform and a line under every row (no lines
// between the columns).
class MsgGridDelegate : public QStyledItemDelegate {
 public:
  MsgGridDelegate(const THistoryForm* form, QObject* parent) : QStyledItemDelegate(parent), form_(form) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    painter->save();
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    if (selected) painter->fillRect(option.rect, option.palette.brush(QPalette::Highlight));
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(option.font);
    form_->MsgGridDrawCell(*painter, index.column(), index.row(), option.rect);
    painter->setPen(option.palette.color(QPalette::Midlight));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
  }

 private:
  const THistoryForm* form_;
};

constexpr int kColumnGap = 40;
constexpr int kDateColumnWidth = 110;

}  // namespace

THistoryForm::THistoryForm(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::THistoryForm>()) {
  ui_->setupUi(this);
  QTableWidget* grid = ui_->MsgGrid;
  grid->setItemDelegate(new MsgGridDelegate(this, grid));
  grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  grid->horizontalHeader()->setStretchLastSection(false);
  // The forms' 11-pixel type; the date column is 110 wide, or as wide as a
  // date needs in the face actually drawn.
  QFont gridFont = grid->font();
  gridFont.setPixelSize(11);
  grid->setFont(gridFont);
  const int dateWidth = QFontMetrics(gridFont).horizontalAdvance(QStringLiteral("0000.00.00 00:00:00")) + 4;
  grid->setColumnWidth(0, std::max(kDateColumnWidth, dateWidth));

  ui_->MaxMsgComboBox->setCurrentIndex(0);
  connect(ui_->MaxMsgComboBox, &QComboBox::currentIndexChanged, this,
          [this](int) { MaxMsgComboBoxChange(); });
  connect(ui_->BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });

  FillHistory();
  FormResize();
}

THistoryForm::~THistoryForm() = default;

int THistoryForm::ShowCount(int itemIndex) {
  switch (itemIndex) {
    case 0: return 10;
    case 1: return 20;
    case 2: return 50;
    default: return static_cast<int>(MsgDb::kKeepMessages);
  }
}

std::vector<std::string> THistoryForm::SplitLines(const std::string& text) {
  return zv::messaging::SplitLines(text);
}

void THistoryForm::FillHistory() {
  MsgDb db;
  msgList_.clear();
  msgFileList_.clear();
  const int show = ShowCount(ui_->MaxMsgComboBox->currentIndex());

  // A failed listing (no directory, no messages) simply leaves the list empty.
  db.ListMsgs(msgFileList_, MsgDb::kHistoryListLimit);
  std::sort(msgFileList_.begin(), msgFileList_.end(), &MsgDb::NameLess);

  // Newest first: walk from the last name, visiting at most `show` names;
  // a message that cannot be read is left out.
  int visited = 0;
  for (auto it = msgFileList_.rbegin(); it != msgFileList_.rend() && visited < show; ++it, ++visited) {
    MsgRecord record;
    if (db.ReadMsg(*it, record) == 0) msgList_.push_back(std::move(record));
  }

  // Each record is split and converted once, here, not on every paint.
  shown_.clear();
  shown_.reserve(msgList_.size());
  for (const MsgRecord& record : msgList_) {
    ShownCells cells;
    cells.time << platform::FromCp1251(FormatMsgTime(record.SendTime));
    for (const std::string& line : SplitLines(record.Text)) cells.lines << platform::FromCp1251(line);
    shown_.push_back(std::move(cells));
  }

  QTableWidget* grid = ui_->MsgGrid;
  grid->clearSelection();
  // The grid always keeps at least one row.
  grid->setRowCount(std::max<int>(1, static_cast<int>(msgList_.size())));
  // Each row is as high as its text has lines; set here rather than while
  // painting so the scroll range is right from the start.
  if (msgList_.empty()) {
    grid->setRowHeight(0, kLineHeight);
  } else {
    for (std::size_t r = 0; r < shown_.size(); ++r)
      grid->setRowHeight(static_cast<int>(r), static_cast<int>(shown_[r].lines.size()) * kLineHeight);
  }
  grid->viewport()->update();
}

void THistoryForm::MaxMsgComboBoxChange() { FillHistory(); }

void THistoryForm::BitBtn1Click() { close(); }

void THistoryForm::FormResize() {
  QTableWidget* grid = ui_->MsgGrid;
  grid->setColumnWidth(1, std::max(0, width() - grid->columnWidth(0) - kColumnGap));
}

void THistoryForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  FormResize();
}

QStringList THistoryForm::CellLines(int column, int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= shown_.size()) return {};
  const ShownCells& cells = shown_[static_cast<std::size_t>(row)];
  if (column == 0) return cells.time;
  if (column == 1) return cells.lines;
  return {};
}

void THistoryForm::MsgGridDrawCell(QPainter& painter, int column, int row, const QRect& rect) const {
  const QStringList lines = CellLines(column, row);
  for (int k = 0; k < lines.size(); ++k) {
    // One unwrapped line per 16 pixels; drawText never reads markup.
    const QRect lineRect(rect.left() + 1, rect.top() + kLineHeight * k + 1, std::max(0, rect.width() - 1),
                         kLineHeight);
    painter.drawText(lineRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, lines[k]);
  }
}

}  // namespace zv::messaging
