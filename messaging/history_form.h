// THistoryForm: the message history window. Lists the stored server messages
// newest first in a two-column grid (send time, text); a drop-down chooses
// how many of the newest are shown. It only reads the store.
#pragma once

#include <QDialog>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

#include "messaging/msg_db.h"

class QPainter;
class QRect;
class QResizeEvent;

namespace Ui {
class THistoryForm;
}

namespace zv::messaging {

class THistoryForm : public QDialog {
  Q_OBJECT

 public:
  // Height of one text line in the grid, and of a row by default.
  static constexpr int kLineHeight = 16;

  // Makes the window and fills it (FillHistory) with the 10 newest messages.
  explicit THistoryForm(QWidget* parent = nullptr);
  ~THistoryForm() override;

  // (Re)reads the messages for the chosen count and sets the grid's rows
  // and their heights (lines x 16; an empty list leaves one empty row).
  void FillHistory();
  // Handler of MaxMsgComboBox: reads the store afresh.
  void MaxMsgComboBoxChange();
  // Handler of BitBtn1: closes the window.
  void BitBtn1Click();
  // Fits the text column to the window: client width - column 0 - 40.
  void FormResize();
  // Draws one cell: column 0 the send time, column 1 the text, one line per
  // 16 pixels from left + 1, top + 1. Draws nothing when the list is empty.
  void MsgGridDrawCell(QPainter& painter, int column, int row, const QRect& rect) const;
  // The lines MsgGridDrawCell draws for a cell, as display text.
  QStringList CellLines(int column, int row) const;

  // Splits a message text into its lines at each line feed.
  static std::vector<std::string> SplitLines(const std::string& text);
  // Number of newest messages shown for a MaxMsgComboBox item position.
  static int ShowCount(int itemIndex);

  const std::vector<MsgRecord>& MsgList() const { return msgList_; }
  const std::vector<std::string>& MsgFileList() const { return msgFileList_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::unique_ptr<Ui::THistoryForm> ui_;
  std::vector<std::string> msgFileList_;  // bare names, sorted ascending
  std::vector<MsgRecord> msgList_;        // shown records, newest first
  // Display text of each shown record, made once by FillHistory so that a
  // paint only draws: the send time, and the text's lines.
  struct ShownCells {
    QStringList time;   // one line
    QStringList lines;
  };
  std::vector<ShownCells> shown_;         // parallel to msgList_
};

}  // namespace zv::messaging
