/*
 * Tests the settings dialog TOptionsForm by driving its child widgets, found by object name, and
 * checking what reaches the settings and the host. Each test builds a ClientSettings, usually from
 * Loaded(), and opens a Dialog over it. The test then changes controls and presses OK, Cancel,
 * Escape or Enter, and reads the results back from the Dialog's own members. The form writes into
 * the Dialog's settings and host, and its message callback appends to the Dialog's list, so
 * nothing outside the Dialog has to be inspected. main switches to the offscreen platform and
 * applies the design font before any test runs, because the size checks depend on that font.
 */
#include "settings/options_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include "platform/ipv4.h"
#include "platform/qt_text.h"
#include "resources/ui/design_font.h"

namespace zv::settings {
namespace {

// Logs the name of each OptionsHost callback in calls, in the order they arrive, and keeps the
// last arguments given. This lets tests check both the values and the sequence. Rebind always
// reports success.
struct RecordingHost final : OptionsHost {
  std::vector<std::string> calls;
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  bool reconnect = false;
  // Stays -1 until SetStatColumnWidths runs; after OK the tests expect 80 or 140.
  int width = -1;
  void SetServer(std::uint32_t a, std::uint16_t p) override {
    address = a;
    port = p;
    calls.push_back("SetServer");
  }
  bool Rebind() override {
    calls.push_back("Rebind");
    return true;
  }
  void SetReconnect(bool f) override {
    reconnect = f;
    calls.push_back("SetReconnect");
  }
  void SetStatColumnWidths(int w) override {
    width = w;
    calls.push_back("SetStatColumnWidths");
  }
};

// Direction names are stored in the encoding produced by platform::Utf8ToCp1251, so test names go
// through the same conversion.
std::string Cp(const char* utf8) { return platform::Utf8ToCp1251(utf8); }

// Baseline settings: address and port editable, the connection and password flags set, and ten
// non-empty direction names "Напр. 1" to "Напр. 10". Tests override single fields from here.
ClientSettings Loaded() {
  ClientSettings s;
  s.ServerIP = "10.0.0.1";
  s.ServerPort = 5555;
  s.IPEditable = 1;
  s.PortEditable = 1;
  s.autoconn = 1;
  s.savepassword = 1;
  s.reconnect = 1;
  s.updown = 1;
  for (int i = 0; i < 10; ++i) s.DirName[static_cast<std::size_t>(i)] = Cp("Напр. ") + std::to_string(i + 1);
  return s;
}

// Compares field by field every setting the dialog can write. A field left out here would go
// unchecked in the tests that expect nothing to change.
bool SameSettings(const ClientSettings& a, const ClientSettings& b) {
  return a.ServerIP == b.ServerIP && a.ServerPort == b.ServerPort && a.IPEditable == b.IPEditable &&
         a.PortEditable == b.PortEditable && a.NeverSavePassword == b.NeverSavePassword && a.autoconn == b.autoconn &&
         a.savepassword == b.savepassword && a.reconnect == b.reconnect && a.BindPassHDD == b.BindPassHDD &&
         a.GridRowCount == b.GridRowCount && a.LowCashWarning == b.LowCashWarning && a.LowCash == b.LowCash &&
         a.DirName == b.DirName && a.StatType == b.StatType && a.updown == b.updown && a.outHintCash == b.outHintCash &&
         a.outHintTraffic == b.outHintTraffic && a.outHintTrafficDir == b.outHintTrafficDir &&
         a.Currency == b.Currency && a.MinimizeOnClose == b.MinimizeOnClose;
}

// One open dialog with a recording host and message box.
struct Dialog {
  ClientSettings s;
  RecordingHost host;
  std::vector<QString> messages;
  // Declared last, so it is destroyed first (members go in reverse order). The form therefore
  // never outlives the settings, host or message list it was built over.
  std::unique_ptr<TOptionsForm> form;

  explicit Dialog(ClientSettings settings) : s(std::move(settings)) {
    // The callback takes the place of a message window. A rejected OK records its text in
    // messages, and tests count those entries.
    form = std::make_unique<TOptionsForm>(s, host, nullptr,
                                          [this](QWidget*, const QString& text) { messages.push_back(text); });
  }
  // Looks a child up by object name. A missing name is reported with the name, but the null
  // pointer is still returned.
  template <class T>
  T* w(const char* name) const {
    T* found = form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QCheckBox* box(const char* name) const { return w<QCheckBox>(name); }
  QRadioButton* radio(const char* name) const { return w<QRadioButton>(name); }
  void Ok() { w<QPushButton>("OkBitBtn")->click(); }
  // The Base role is the field background; tests compare it with ButtonFace() to tell a locked
  // field from an editable one.
  QColor Base(QWidget* field) const { return field->palette().color(QPalette::Base); }
};

// The application's Button colour is the background a locked or disabled field is expected to
// take.
const QColor ButtonFace() { return QApplication::palette().color(QPalette::Button); }
// The application's Base colour is the normal background of an editable field.
const QColor WindowColour() { return QApplication::palette().color(QPalette::Base); }

TEST(OptionsForm, LayoutCaptionsAndLimits) {
  Dialog d(Loaded());
  d.form->show();  // the nested layouts place their controls when shown
  QApplication::processEvents();
  EXPECT_EQ(d.form->windowTitle(), "Настройки");
  EXPECT_EQ(d.form->size(), QSize(525, 271));  // the designed client area, in the design font
  EXPECT_EQ(d.form->minimumSize(), d.form->maximumSize());  // not resizable
  EXPECT_TRUE(d.form->windowFlags().testFlag(Qt::Tool));
  struct Group {
    const char* name;
    const char* title;
  } groups[] = {{"ServerGroupBox", " Адрес сервера "},
                {"StatGroupBox", " Отображение статистики"},
                {"UnitGroupBox", ""},
                {"UpDownGroupBox", ""},
                {"LowCashGroupBox", " Предупреждение \"Мало денег\" "},
                {"OtherGroupBox", "Прочее"},
                {"HintGroupBox", "Подсказка"}};
  // Each check streams the widget name, so a failure names the control.
  for (const Group& g : groups) EXPECT_EQ(d.w<QGroupBox>(g.name)->title(), QString::fromUtf8(g.title)) << g.name;
  struct Caption {
    const char* name;
    const char* text;
  } captions[] = {
      {"RadioButton_b", "b"}, {"RadioButton_kb", "kb"}, {"RadioButton_Mb", "Mb"}, {"RadioButton_fl", "Плавающая"},
      {"udRadioButton", "upload+download"}, {"dRadioButton", "download"}, {"uudRadioButton", "up/down"},
      {"CheckBoxConn", "Автоподключение"}, {"CheckBoxSave", "Сохранить пароль"},
      {"CheckBoxReconnect", "Переподключение"}, {"CheckBoxHDD", "Привязать пароль к HDD"},
      {"MinOnCloseCheckBox", "Минимизировать при нажатии на"},
      {"CheckBoxHintCash", "Выводить подсказку по остатку денег"},
      {"CheckBoxHintTraffic", "Выводить подсказку по трафику"}, {"LowCashCheckBox", "Мигать иконкой"},
      {"OkBitBtn", "OK"}, {"BitBtn2", "Cancel"},
  };
  // QAbstractButton covers the check boxes, radio buttons and push buttons alike.
  for (const Caption& c : captions) EXPECT_EQ(d.w<QAbstractButton>(c.name)->text(), QString::fromUtf8(c.text)) << c.name;
  struct Label {
    const char* name;
    const char* text;
  } labels[] = {{"IPLabel", "IP"}, {"PortLabel", "Порт"}, {"DirLabel", "Подсказка по направлению"},
                {"LowCashLabel", "если денег меньше"}};
  for (const Label& l : labels) EXPECT_EQ(d.w<QLabel>(l.name)->text(), QString::fromUtf8(l.text)) << l.name;

  EXPECT_EQ(d.w<QLineEdit>("ServerIPEdit")->maxLength(), 15);
  EXPECT_EQ(d.w<QLineEdit>("LowCashEdit")->maxLength(), 7);
  auto* port = d.w<QSpinBox>("PortEdit");
  EXPECT_EQ(port->minimum(), 1);
  EXPECT_EQ(port->maximum(), 65535);
  EXPECT_EQ(port->singleStep(), 1);
  EXPECT_FALSE(d.w<QComboBox>("DirComboBox")->isEditable());
  EXPECT_TRUE(d.w<QPushButton>("OkBitBtn")->isDefault());

  // The close-button picture completes the caption, right after its text.
  auto* image = d.w<QLabel>("Image1");
  ASSERT_FALSE(image->pixmap().isNull());
  EXPECT_EQ(image->pixmap().size(), QSize(18, 16));
  auto* minBox = d.box("MinOnCloseCheckBox");
  EXPECT_EQ(image->parentWidget(), minBox->parentWidget());
  // The picture must start between 1 pixel before and 8 pixels after the end of the check box's
  // preferred width. In other words, it must follow the caption, not the box's full stretched
  // width.
  EXPECT_GE(image->x(), minBox->x() + minBox->sizeHint().width() - 1);
  EXPECT_LE(image->x(), minBox->x() + minBox->sizeHint().width() + 8);
  EXPECT_NEAR(image->geometry().center().y(), minBox->geometry().center().y(), 3);
  const QImage pic = image->pixmap().toImage();
  EXPECT_EQ(pic.pixelColor(8, 7), QColor(Qt::black));              // the cross
  EXPECT_EQ(pic.pixelColor(3, 12), ButtonFace());                   // on a button face
}

TEST(OptionsForm, CaptionsAreNotCut) {
  Dialog d(Loaded());
  d.form->show();
  QApplication::processEvents();
  for (QWidget* child : d.form->findChildren<QWidget*>()) {
    auto* button = qobject_cast<QAbstractButton*>(child);
    auto* label = qobject_cast<QLabel*>(child);
    // Image1 holds only a pixmap and has no text to measure.
    if ((button == nullptr && label == nullptr) || child->objectName() == "Image1") continue;
    const QString text = button ? button->text() : label->text();
    // Check boxes and radio buttons need their size hint, which counts the indicator as well as
    // the text. For push buttons and labels, only the text's advance width must fit.
    const int need = button && !qobject_cast<QPushButton*>(child) ? child->sizeHint().width()
                                                                  : child->fontMetrics().horizontalAdvance(text);
    EXPECT_LE(need, child->width()) << child->objectName().toStdString();
    // Besides fitting its text, each control must end inside its parent's width.
    EXPECT_LE(child->x() + child->width(), child->parentWidget()->width()) << child->objectName().toStdString();
  }
}

TEST(OptionsForm, FormDefaultsBeforeTheSettings) {
  // Values that select nothing leave the form's defaults.
  ClientSettings s = Loaded();
  // 7 and 9 match no radio button, so the designed choices udRadioButton and RadioButton_fl remain
  // checked.
  s.updown = 7;
  s.StatType = 9;
  s.savepassword = 0;
  s.autoconn = 0;
  s.reconnect = 0;
  Dialog d(s);
  EXPECT_TRUE(d.radio("udRadioButton")->isChecked());
  EXPECT_TRUE(d.radio("RadioButton_fl")->isChecked());
  for (const char* name : {"CheckBoxConn", "CheckBoxSave", "CheckBoxReconnect", "CheckBoxHDD", "MinOnCloseCheckBox",
                           "CheckBoxHintCash", "CheckBoxHintTraffic", "LowCashCheckBox"})
    EXPECT_FALSE(d.box(name)->isChecked()) << name;
  // LowCash is shown with two decimals even when it was never set.
  EXPECT_EQ(d.w<QLineEdit>("LowCashEdit")->text(), "0.00");
}

TEST(OptionsForm, OpeningShowsTheSettings) {
  struct Case {
    std::int32_t statType;
    const char* unit;
    std::int32_t updown;
    const char* columns;
  } cases[] = {{0, "RadioButton_fl", 0, "dRadioButton"}, {1, "RadioButton_b", 1, "udRadioButton"},
               {2, "RadioButton_kb", 2, "uudRadioButton"}, {3, "RadioButton_Mb", 1, "udRadioButton"}};
  for (const Case& c : cases) {
    ClientSettings s = Loaded();
    s.StatType = c.statType;
    s.updown = c.updown;
    s.ServerIP = "192.168.73.253";
    s.ServerPort = 6000;
    s.BindPassHDD = 1;
    s.MinimizeOnClose = 1;
    s.LowCashWarning = 1;
    s.LowCash = 12.345;
    s.outHintCash = 1;
    s.outHintTraffic = 0;
    Dialog d(s);
    EXPECT_TRUE(d.radio(c.unit)->isChecked()) << c.unit;
    EXPECT_TRUE(d.radio(c.columns)->isChecked()) << c.columns;
    EXPECT_EQ(d.w<QLineEdit>("ServerIPEdit")->text(), "192.168.73.253");
    EXPECT_EQ(d.w<QSpinBox>("PortEdit")->value(), 6000);
    EXPECT_TRUE(d.box("CheckBoxHDD")->isChecked());
    EXPECT_TRUE(d.box("MinOnCloseCheckBox")->isChecked());
    EXPECT_TRUE(d.box("CheckBoxHintCash")->isChecked());
    EXPECT_FALSE(d.box("CheckBoxHintTraffic")->isChecked());
    EXPECT_EQ(d.w<QLineEdit>("LowCashEdit")->text(), "12.35");
    // LowCashWarning 1 enables the amount field and gives it the window background.
    EXPECT_TRUE(d.w<QLineEdit>("LowCashEdit")->isEnabled());
    EXPECT_EQ(d.Base(d.w<QLineEdit>("LowCashEdit")), WindowColour());
  }
}

TEST(OptionsForm, LocksOfAddressAndPort) {
  for (int ipEditable : {0, 1}) {
    for (int portEditable : {0, 1}) {
      ClientSettings s = Loaded();
      s.IPEditable = ipEditable;
      s.PortEditable = portEditable;
      Dialog d(s);
      auto* ip = d.w<QLineEdit>("ServerIPEdit");
      auto* port = d.w<QSpinBox>("PortEdit");
      EXPECT_EQ(ip->isReadOnly(), ipEditable == 0);
      EXPECT_EQ(port->isReadOnly(), portEditable == 0);
      // Locking is shown twice: the field is read-only and painted with the button face. Editable
      // fields keep another background.
      EXPECT_EQ(d.Base(ip) == ButtonFace(), ipEditable == 0);
      EXPECT_EQ(d.Base(port) == ButtonFace(), portEditable == 0);
    }
  }
}

TEST(OptionsForm, LockedAddressIsStillCheckedAndStored) {
  struct Case {
    const char* stored;
    bool accepted;
  } cases[] = {{"10.1.2.3", true}, {"255.255.255.255", false}, {"0x0a.1", true}};
  for (const Case& c : cases) {
    ClientSettings s = Loaded();
    s.IPEditable = 0;
    s.ServerIP = c.stored;
    Dialog d(s);
    QTest::keyClicks(d.w<QLineEdit>("ServerIPEdit"), "9");  // read-only: typing changes nothing
    d.Ok();
    EXPECT_EQ(d.form->result() == QDialog::Accepted, c.accepted) << c.stored;
    EXPECT_EQ(d.s.ServerIP, c.stored);
    EXPECT_EQ(d.messages.size(), c.accepted ? 0u : 1u);
  }
}

TEST(OptionsForm, InvalidAddressKeepsTheDialogOpenAndChangesNothing) {
  // Rejected forms: the all-ones value written four ways (4294967295 and 0xffffffff are 2^32-1,
  // and 255.0xffffff is 255<<24 | 0xffffff), plus empty text, an octet over 255, a name and five
  // parts.
  for (const char* text : {"255.255.255.255", "4294967295", "0xffffffff", "255.0xffffff", "", "1.2.3.256", "server",
                           "1.2.3.4.5"}) {
    const ClientSettings before = Loaded();
    Dialog d(before);
    d.w<QLineEdit>("ServerIPEdit")->setText(QString::fromUtf8(text));
    // Valid changes to other controls are made too, to show that a bad address blocks all of the
    // OK, not just the address.
    d.box("CheckBoxReconnect")->setChecked(false);
    d.radio("uudRadioButton")->setChecked(true);
    d.w<QLineEdit>("LowCashEdit")->setText("5");
    d.form->show();
    d.w<QPushButton>("OkBitBtn")->setFocus();
    d.Ok();
    ASSERT_EQ(d.messages.size(), 1u) << text;
    EXPECT_EQ(d.messages[0], "Неверный IP!");
    EXPECT_TRUE(d.form->isVisible());
    EXPECT_NE(d.form->result(), QDialog::Accepted);
    EXPECT_EQ(d.form->focusWidget(), d.w<QLineEdit>("ServerIPEdit"));
    EXPECT_TRUE(SameSettings(d.s, before)) << text;
    EXPECT_TRUE(d.host.calls.empty());
    d.form->hide();
  }
}

TEST(OptionsForm, OkAppliesEverythingInOrder) {
  ClientSettings s = Loaded();
  Dialog d(s);
  d.w<QLineEdit>("ServerIPEdit")->setText("10.9.8.7");
  d.w<QSpinBox>("PortEdit")->setValue(4000);
  d.box("CheckBoxHDD")->setChecked(true);
  d.box("MinOnCloseCheckBox")->setChecked(true);
  d.box("CheckBoxReconnect")->setChecked(false);
  d.box("CheckBoxHintCash")->setChecked(true);
  d.box("CheckBoxHintTraffic")->setChecked(true);
  d.box("LowCashCheckBox")->setChecked(true);
  d.w<QLineEdit>("LowCashEdit")->setText("25.5");
  // RadioButton_kb stores StatType 2 and dRadioButton stores updown 0. Combo index 3 stores 3
  // because Loaded's names are all distinct and non-empty.
  d.radio("RadioButton_kb")->setChecked(true);
  d.radio("dRadioButton")->setChecked(true);
  d.w<QComboBox>("DirComboBox")->setCurrentIndex(3);
  d.Ok();
  EXPECT_EQ(d.form->result(), QDialog::Accepted);
  EXPECT_EQ(d.s.ServerIP, "10.9.8.7");
  EXPECT_EQ(d.s.ServerPort, 4000);
  EXPECT_EQ(d.s.BindPassHDD, 1);
  EXPECT_EQ(d.s.MinimizeOnClose, 1);
  EXPECT_EQ(d.s.reconnect, 0);
  EXPECT_EQ(d.s.savepassword, 1);
  EXPECT_EQ(d.s.autoconn, 1);
  EXPECT_EQ(d.s.outHintCash, 1);
  EXPECT_EQ(d.s.outHintTraffic, 1);
  EXPECT_EQ(d.s.LowCashWarning, 1);
  EXPECT_EQ(d.s.LowCash, 25.5);
  EXPECT_EQ(d.s.StatType, 2);
  EXPECT_EQ(d.s.updown, 0);
  EXPECT_EQ(d.s.outHintTrafficDir, 3);
  // Host calls follow a fixed order: the new server, the rebind, the column widths, then the
  // reconnect flag.
  const std::vector<std::string> calls = {"SetServer", "Rebind", "SetStatColumnWidths", "SetReconnect"};
  EXPECT_EQ(d.host.calls, calls);
  // The host receives the address in the numeric form that platform::InetAddr gives for the same
  // text.
  EXPECT_EQ(d.host.address, platform::InetAddr("10.9.8.7").value());
  EXPECT_EQ(d.host.port, 4000);
  EXPECT_FALSE(d.host.reconnect);
  EXPECT_EQ(d.host.width, 80);
}

TEST(OptionsForm, PasswordBoxes) {
  // NeverSavePassword: the three boxes are disabled and stay so; OK stores 0
  // for savepassword and autoconn and BindPassHDD as it was.
  for (std::int32_t bind : {0, 1}) {
    ClientSettings s = Loaded();
    s.NeverSavePassword = 1;
    s.autoconn = 0;
    s.savepassword = 0;
    s.BindPassHDD = bind;
    Dialog d(s);
    for (const char* name : {"CheckBoxConn", "CheckBoxSave", "CheckBoxHDD"}) EXPECT_FALSE(d.box(name)->isEnabled()) << name;
    d.box("CheckBoxReconnect")->setChecked(false);  // runs the same handler
    for (const char* name : {"CheckBoxConn", "CheckBoxSave", "CheckBoxHDD"}) EXPECT_FALSE(d.box(name)->isEnabled()) << name;
    d.Ok();
    EXPECT_EQ(d.s.savepassword, 0);
    EXPECT_EQ(d.s.autoconn, 0);
    EXPECT_EQ(d.s.BindPassHDD, bind);
  }
  // Clearing "Сохранить пароль" with "Автоподключение" checked.
  {
    Dialog d(Loaded());
    EXPECT_TRUE(d.box("CheckBoxConn")->isEnabled());
    EXPECT_TRUE(d.box("CheckBoxHDD")->isEnabled());
    // Loaded has savepassword set, so this click clears it. That disables the auto-connect and HDD
    // boxes but leaves their checks as they were.
    d.box("CheckBoxSave")->click();
    EXPECT_FALSE(d.box("CheckBoxConn")->isEnabled());
    EXPECT_FALSE(d.box("CheckBoxHDD")->isEnabled());
    EXPECT_TRUE(d.box("CheckBoxConn")->isChecked());
    d.Ok();
    EXPECT_EQ(d.s.savepassword, 0);
    // A checked but disabled auto-connect box is still stored as 1.
    EXPECT_EQ(d.s.autoconn, 1);
  }
  // Opening with savepassword 0: the two boxes start disabled.
  {
    ClientSettings s = Loaded();
    s.savepassword = 0;
    Dialog d(s);
    EXPECT_FALSE(d.box("CheckBoxConn")->isEnabled());
    EXPECT_FALSE(d.box("CheckBoxHDD")->isEnabled());
    d.box("CheckBoxSave")->click();
    EXPECT_TRUE(d.box("CheckBoxConn")->isEnabled());
    EXPECT_TRUE(d.box("CheckBoxHDD")->isEnabled());
  }
}

TEST(OptionsForm, LowMoneyEditFollowsItsBox) {
  Dialog d(Loaded());
  auto* edit = d.w<QLineEdit>("LowCashEdit");
  // Loaded leaves LowCashWarning unset, so the amount field starts disabled and painted with the
  // button face.
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_EQ(d.Base(edit), ButtonFace());
  // click() toggles the box and runs its handlers, as a user click would.
  d.box("LowCashCheckBox")->click();
  EXPECT_TRUE(edit->isEnabled());
  EXPECT_EQ(d.Base(edit), WindowColour());
  d.box("LowCashCheckBox")->click();
  EXPECT_FALSE(edit->isEnabled());
  EXPECT_EQ(d.Base(edit), ButtonFace());
}

TEST(OptionsForm, ColumnModeWidensAtOnce) {
  struct Case {
    const char* radio;
    std::int32_t updown;
    int width;
  } cases[] = {{"uudRadioButton", 2, 140}, {"udRadioButton", 1, 80}, {"dRadioButton", 0, 80}};
  for (const Case& c : cases) {
    ClientSettings s = Loaded();
    s.updown = 2;
    Dialog d(s);
    d.radio(c.radio)->setChecked(true);
    d.Ok();
    EXPECT_EQ(d.host.width, c.width) << c.radio;
    EXPECT_EQ(d.s.updown, c.updown);
  }
}

TEST(OptionsForm, PortField) {
  struct Case {
    std::int32_t stored;
    const char* typed;  // nullptr: left as shown
    int shown;
    int saved;
  } cases[] = {
      {70000, nullptr, 65535, 65535}, {0, nullptr, 1, 1},   {-5, nullptr, 1, 1},
      {5555, "abc", 5555, 1},         {5555, "", 5555, 1},  {5555, "80", 5555, 80},
  };
  for (const Case& c : cases) {
    ClientSettings s = Loaded();
    s.ServerPort = c.stored;
    Dialog d(s);
    auto* port = d.w<QSpinBox>("PortEdit");
    EXPECT_EQ(port->value(), c.shown) << c.stored;
    // Writes the editor text directly, bypassing key events and the spin box's own fix-up.
    if (c.typed) port->findChild<QLineEdit*>()->setText(QString::fromLatin1(c.typed));
    d.Ok();
    EXPECT_EQ(d.s.ServerPort, c.saved) << c.stored << " " << (c.typed ? c.typed : "");
    EXPECT_EQ(d.host.port, c.saved);
    // After OK the field shows the saved value, so display and settings agree.
    EXPECT_EQ(port->text(), QString::number(c.saved));
  }
}

TEST(OptionsForm, PortTypedByTheUserIsReadWhenTheFieldIsLeft) {
  // What the user types, then how the field is left: by the focus moving to
  // OK (a mouse click) or by Enter (the default button). A text that is not a
  // number reads as 1, a value outside the range is clamped into it.
  struct Case {
    const char* typed;
    bool enter;
    int saved;
  } cases[] = {
      {"", false, 1},          {"", true, 1},          {"0", false, 1},     {"0", true, 1},
      {"80", false, 80},       {"80", true, 80},       {"70000", false, 65535}, {"70000", true, 65535},
      {"123456789", false, 65535},
  };
  for (const Case& c : cases) {
    Dialog d(Loaded());
    d.form->show();
    // setFocus only gives real focus in the active window, and the ASSERTs below depend on it.
    QApplication::setActiveWindow(d.form.get());
    auto* port = d.w<QSpinBox>("PortEdit");
    port->setFocus();
    // Selecting all and pressing Backspace clears the shown 5555, so the typed text stands alone.
    port->selectAll();
    QTest::keyClick(port, Qt::Key_Backspace);
    QTest::keyClicks(port, QString::fromLatin1(c.typed));
    ASSERT_TRUE(port->hasFocus());
    ASSERT_EQ(port->text(), QString::fromLatin1(c.typed));
    if (c.enter) {
      // Return reaches the default OK button while the port field still has focus.
      QTest::keyClick(port, Qt::Key_Return);
    } else {
      d.w<QPushButton>("OkBitBtn")->setFocus();
      ASSERT_FALSE(port->hasFocus());
      // Moving focus away already rewrites the text to the clamped value, before OK runs.
      EXPECT_EQ(port->text(), QString::number(c.saved)) << c.typed;
      d.Ok();
    }
    EXPECT_EQ(d.form->result(), QDialog::Accepted) << c.typed << " " << c.enter;
    EXPECT_EQ(d.s.ServerPort, c.saved) << c.typed << " " << c.enter;
    EXPECT_EQ(port->text(), QString::number(c.saved)) << c.typed << " " << c.enter;
  }
}

TEST(OptionsForm, DirectionListAndItsSelection) {
  // n holds a duplicate name and an empty one. The combo lists only non-empty names, so five
  // entries give the four items Мир, Город, Мир, Сеть.
  const std::string n[] = {Cp("Мир"), Cp("Город"), Cp("Мир"), "", Cp("Сеть")};
  struct Case {
    std::array<std::string, 10> names;
    std::int32_t dir;
    int items;
    int selected;
  } cases[] = {
      {{n[0], n[1], n[2], n[3], n[4]}, 0, 4, 0},
      {{n[0], n[1], n[2], n[3], n[4]}, 2, 4, 2},
      {{n[0], n[1], n[2], n[3], n[4]}, 3, 4, 2},   // empty name: the nearest one before it
      {{n[0], n[1], n[2], n[3], n[4]}, 4, 4, 3},
      {{n[0], n[1], n[2], n[3], n[4]}, 12, 4, 3},  // outside 0..9: the last item
      {{n[0], n[1], n[2], n[3], n[4]}, -1, 4, 3},
      {{"", n[1]}, 0, 1, -1},                       // nothing before it: no selection
      {{}, 5, 0, -1},
  };
  for (const Case& c : cases) {
    ClientSettings s = Loaded();
    s.DirName = c.names;
    s.outHintTrafficDir = c.dir;
    Dialog d(s);
    auto* combo = d.w<QComboBox>("DirComboBox");
    EXPECT_EQ(combo->count(), c.items) << c.dir;
    EXPECT_EQ(combo->currentIndex(), c.selected) << c.dir;
  }
}

// OK maps the chosen item back to the first name index with equal bytes. For example, item 2, the
// second Мир, stores 0.
TEST(OptionsForm, DirectionStoredByTheFirstEqualName) {
  struct Case {
    std::array<std::string, 10> names;
    int choose;
    std::int32_t stored;
  } cases[] = {
      {{Cp("Мир"), Cp("Город"), Cp("Мир")}, 2, 0},   // the later of two equal names: the earlier index
      {{Cp("Мир"), Cp("Город"), Cp("Мир")}, 1, 1},
      {{"", Cp("Город"), "", Cp("Сеть")}, 1, 3},
      {{}, -1, 0},                                   // no names: 0
      {{Cp("Мир"), "", Cp("Город")}, -1, 1},         // nothing chosen: the first empty name
      {{Cp("мир"), Cp("Мир")}, 1, 1},                // names compare with case
      {{"A?", "A\x98"}, 1, 1},                        // compared as stored bytes: 0x98 has no character
      {{"A\x98", "A?", "A\x98"}, 1, 1},
  };
  for (const Case& c : cases) {
    ClientSettings s = Loaded();
    s.DirName = c.names;
    // Starting from 9 shows that the stored value comes from the choice, not from the old setting.
    s.outHintTrafficDir = 9;
    Dialog d(s);
    d.w<QComboBox>("DirComboBox")->setCurrentIndex(c.choose);
    d.Ok();
    EXPECT_EQ(d.s.outHintTrafficDir, c.stored) << c.choose;
  }
}

TEST(OptionsForm, LowCashText) {
  struct Case {
    const char* text;
    double stored;  // the previous value is 7.5
  } cases[] = {
      {"", 0.0},    {"  12.5", 12.5}, {"12.5 ", 7.5}, {"1,5", 7.5}, {"abc", 7.5},  {"-3", -3.0},
      {"  ", 0.0},  {".25", 0.25},    {"1e2", 100.0}, {"inf", 7.5}, {"--1", 7.5},  {"12.5x", 7.5},
  };
  for (const Case& c : cases) {
    ClientSettings s = Loaded();
    s.LowCash = 7.5;
    s.LowCashWarning = 1;
    Dialog d(s);
    d.w<QLineEdit>("LowCashEdit")->setText(QString::fromUtf8(c.text));
    // The check box change shows that a rejected amount does not stop the rest of OK from being
    // applied.
    d.box("MinOnCloseCheckBox")->setChecked(true);
    d.Ok();
    EXPECT_EQ(d.s.LowCash, c.stored) << c.text;
    EXPECT_EQ(d.s.MinimizeOnClose, 1) << c.text;  // the rest of the OK is applied anyway
    EXPECT_EQ(d.form->result(), QDialog::Accepted);
  }
}

TEST(OptionsForm, StoredTextsLongerThanTheFieldLimitsAreShownWhole) {
  ClientSettings s = Loaded();
  // Longer than the 15-character limit, the address is still shown and stored whole.
  s.ServerIP = "010.000.000.00001";  // 17 characters, a valid address
  s.LowCash = 12345.5;              // "12345.50": 8 characters
  s.LowCashWarning = 1;
  Dialog d(s);
  EXPECT_EQ(d.w<QLineEdit>("ServerIPEdit")->text(), "010.000.000.00001");
  // "12345.50" is 8 characters, over the field's limit of 7, yet it is shown and kept whole.
  EXPECT_EQ(d.w<QLineEdit>("LowCashEdit")->text(), "12345.50");
  d.Ok();
  EXPECT_EQ(d.s.ServerIP, "010.000.000.00001");
  EXPECT_EQ(d.s.LowCash, 12345.5);
}

TEST(OptionsForm, CancelEscapeAndCloseChangeNothing) {
  // way 0 presses Cancel, 1 sends Escape, and 2 closes the window. Each must reject, hide the
  // dialog, and leave the settings and host untouched.
  for (int way = 0; way < 3; ++way) {
    const ClientSettings before = Loaded();
    Dialog d(before);
    d.form->show();
    d.w<QLineEdit>("ServerIPEdit")->setText("10.20.30.40");
    d.box("CheckBoxReconnect")->setChecked(false);
    d.radio("RadioButton_b")->setChecked(true);
    if (way == 0) d.w<QPushButton>("BitBtn2")->click();
    if (way == 1) QTest::keyClick(d.form.get(), Qt::Key_Escape);
    if (way == 2) d.form->close();
    EXPECT_EQ(d.form->result(), QDialog::Rejected) << way;
    EXPECT_FALSE(d.form->isVisible());
    EXPECT_TRUE(SameSettings(d.s, before)) << way;
    EXPECT_TRUE(d.host.calls.empty());
  }
}

TEST(OptionsForm, EnterPressesOk) {
  Dialog d(Loaded());
  d.form->show();
  d.w<QLineEdit>("ServerIPEdit")->setText("10.1.1.1");
  // Return in a line edit presses the default button, OK, and the edited address is stored.
  QTest::keyClick(d.w<QLineEdit>("ServerIPEdit"), Qt::Key_Return);
  EXPECT_EQ(d.form->result(), QDialog::Accepted);
  EXPECT_EQ(d.s.ServerIP, "10.1.1.1");
}

TEST(OptionsForm, EnterOnAFocusedButtonPressesThatButton) {
  // The focused button takes Enter; with the focus elsewhere Enter is OK.
  struct Case {
    const char* focus;
    QDialog::DialogCode result;
  } cases[] = {{"BitBtn2", QDialog::Rejected}, {"OkBitBtn", QDialog::Accepted}, {"CheckBoxReconnect", QDialog::Accepted}};
  for (const Case& c : cases) {
    const ClientSettings before = Loaded();
    Dialog d(before);
    d.form->show();
    QApplication::setActiveWindow(d.form.get());
    d.radio("RadioButton_b")->setChecked(true);
    QWidget* target = d.w<QWidget>(c.focus);
    target->setFocus();
    ASSERT_TRUE(target->hasFocus()) << c.focus;
    QTest::keyClick(target, Qt::Key_Return);
    EXPECT_EQ(d.form->result(), c.result) << c.focus;
    // Unchanged settings and an empty call list together show that Cancel ran rather than OK.
    EXPECT_EQ(SameSettings(d.s, before), c.result == QDialog::Rejected) << c.focus;
    EXPECT_EQ(d.host.calls.empty(), c.result == QDialog::Rejected) << c.focus;
  }
}

}  // namespace
}  // namespace zv::settings

int main(int argc, char** argv) {
  // No display is needed; CTest also sets this, but test discovery runs the
  // program without the test's environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication must exist before any widget, and it is built before gtest reads argv.
  QApplication app(argc, argv);
  zv::ui::ApplyDesignFont();  // as the program does at start
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
