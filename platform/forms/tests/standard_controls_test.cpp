// The standard controls driven as a user and a form's code drive them: by name, with keys and
// clicks sent as QTest sends them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "standard_controls.h"

namespace vlr::forms {
namespace {

LONG ErrorOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const ErrorRaised& e) {
    return e.err().Number;
  }
  return 0;
}

COLORREF PixelAt(const QImage& img, int x, int y) {
  const QRgb p = img.pixel(x, y);
  return static_cast<COLORREF>(qRed(p) | (qGreen(p) << 8) | (qBlue(p) << 16));
}

// A 4 x 4 pixel picture, all green.
CComPtr<IPicture> GreenPicture() {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateBitmap(4, 4, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, bmp);
  RECT all{0, 0, 4, 4};
  HBRUSH green = CreateSolidBrush(0x00FF00);
  FillRect(dc, &all, green);
  DeleteObject(green);
  SelectObject(dc, old);
  DeleteDC(dc);
  PICTDESC desc{};
  desc.cbSizeofstruct = sizeof desc;
  desc.picType = PICTYPE_BITMAP;
  desc.bmp.hbitmap = bmp;
  CComPtr<IPicture> picture;
  if (FAILED(OleCreatePictureIndirect(&desc, IID_IPicture, TRUE, reinterpret_cast<void**>(&picture)))) return {};
  return picture;
}

// A shown, active top-level form, so focus and keys behave as on the desktop.
class ControlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!qApp) {
      static int argc = 1;
      static char name[] = "standard_controls_test";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);  // kept for the process, as the run time keeps it
    }
  }
  void SetUp() override {
    form_ = std::make_unique<QWidget>();
    form_->setObjectName("frmTest");
    form_->resize(600, 400);
  }
  void Show() {
    form_->show();
    QApplication::setActiveWindow(form_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  }
  template <class T>
  T* Find(const char* name) const {
    return form_->findChild<T*>(name);
  }
  std::unique_ptr<QWidget> form_;
};

// ---- TextBox
TEST_F(ControlsTest, TextBoxChangeFollowsEveryWriteOfTheTextButNoUnchangedOne) {
  new TextBox(form_.get(), "txtName");
  auto* box = Find<TextBox>("txtName");
  ASSERT_NE(box, nullptr);
  int changes = 0;
  box->Change = [&] { ++changes; };
  box->SetText("WF");
  EXPECT_EQ(changes, 1);
  box->SetText("WF");
  EXPECT_EQ(changes, 1);
  box->SetText("");
  EXPECT_EQ(changes, 2);
  Show();
  box->SetFocus();
  QTest::keyClicks(box->Editor(), "ab");
  EXPECT_EQ(box->Text(), "ab");
  EXPECT_EQ(changes, 4);
}

// The memory-name rule of a send dialog: a capital letter first, then capitals, digits and "_";
// small letters become capitals, anything else (Backspace at the start too) is dropped.
void NameKeyPress(TextBox* box, int& key) {
  const bool letter = (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z');
  if (key >= 'a' && key <= 'z') key -= 32;
  if (box->SelStart() == 0) {
    if (!letter) key = 0;
  } else if (!letter && !(key >= '0' && key <= '9') && key != '_' && key != 8) {
    key = 0;
  }
}

TEST_F(ControlsTest, KeyPressRewritesAndDropsKeysWithinMaxLength) {
  struct Case {
    const char* typed;
    const char* expected;
  };
  const Case cases[] = {
      {"wf1", "WF1"},            // small letters rewritten
      {"1abc", "ABC"},           // a digit at the start dropped
      {"a-b_c", "AB_C"},         // "-" dropped, "_" kept
      {"abcdefghijk", "ABCDEFGH"},  // MaxLength 8
  };
  auto* box = new TextBox(form_.get(), "txtName");
  box->SetMaxLength(8);
  box->KeyPress = [box](int& key) { NameKeyPress(box, key); };
  Show();
  box->SetFocus();
  for (const Case& c : cases) {
    box->SetText("");
    QTest::keyClicks(box->Editor(), c.typed);
    EXPECT_EQ(box->Text(), c.expected) << c.typed;
  }
  // Backspace is let through after the first position and dropped at it.
  box->SetText("AB");
  box->SetSelStart(2);
  QTest::keyClick(box->Editor(), Qt::Key_Backspace);
  EXPECT_EQ(box->Text(), "A");
  box->SetSelStart(0);
  QTest::keyClick(box->Editor(), Qt::Key_Backspace);
  EXPECT_EQ(box->Text(), "A");
}

TEST_F(ControlsTest, LockedBoxRaisesKeyPressButKeepsItsText) {
  auto* box = new TextBox(form_.get(), "txtResults", true);
  box->SetText("reply");
  box->SetLocked(true);
  std::vector<int> keys;
  box->KeyPress = [&](int& k) { keys.push_back(k); };
  Show();
  box->SetFocus();
  QTest::keyClicks(box->Editor(), "xy");
  EXPECT_EQ(box->Text(), "reply");
  EXPECT_EQ(keys, (std::vector<int>{'x', 'y'}));
}

TEST_F(ControlsTest, MaxLengthCutsTextWrittenByCode) {
  for (bool multi_line : {false, true}) {
    TextBox box(form_.get(), "txtName", multi_line);
    box.SetMaxLength(5);
    box.SetText("Longer than five");
    EXPECT_EQ(box.Text(), "Longe") << multi_line;
  }
}

TEST_F(ControlsTest, MultiLineBoxCountsEnterAsTwoCharactersOfMaxLength) {
  auto* box = new TextBox(form_.get(), "txtNotes", true);
  box->SetMaxLength(4);
  Show();
  box->SetFocus();
  QTest::keyClicks(box->Editor(), "a");
  QTest::keyClick(box->Editor(), Qt::Key_Return);
  QTest::keyClicks(box->Editor(), "bc");
  EXPECT_EQ(box->Text(), "a\r\nb") << "CR LF and b fill four; c is refused";
  box->SetText("");
  QTest::keyClicks(box->Editor(), "abc");
  QTest::keyClick(box->Editor(), Qt::Key_Return);
  EXPECT_EQ(box->Text(), "abc") << "a line end no longer fits";
  // A text cut by MaxLength keeps no half line end.
  box->SetMaxLength(2);
  box->SetText("a\r\nb");
  EXPECT_EQ(box->Text(), "a");
}

// Text, SelStart, SelLength and SelText of a multi-line box count a line break as CR LF.
TEST_F(ControlsTest, MultiLineBoxGivesLineBreaksBackAsCrLf) {
  struct Case {
    const char* given;
    int start, length;     // selection asked for
    const char* text;      // Text read back
    int sel_start, sel_length;
    const char* sel_text;
  };
  const Case cases[] = {
      {"a\r\nb", 1, 2, "a\r\nb", 1, 2, "\r\n"},
      {"a\r\nb", 0, 4, "a\r\nb", 0, 4, "a\r\nb"},
      {"\r\nab\r\n", 2, 2, "\r\nab\r\n", 2, 2, "ab"},
      {"\r\nab\r\n", 3, 99, "\r\nab\r\n", 3, 3, "b\r\n"},
      {"a\r\n\r\nb", 2, 3, "a\r\n\r\nb", 1, 2, "\r\n"},  // inside a break means before it
      {"a\nb", 3, 1, "a\r\nb", 3, 1, "b"},      // a lone LF is a line break
      {"a\rb", 0, 3, "a\r\nb", 0, 3, "a\r\n"},  // so is a lone CR
      {"ab\r\ncd", 99, 0, "ab\r\ncd", 6, 0, ""},
  };
  auto* box = new TextBox(form_.get(), "txtNotes", true);
  for (const Case& c : cases) {
    box->SetText(c.given);
    box->SetSelStart(c.start);
    box->SetSelLength(c.length);
    EXPECT_EQ(box->Text(), c.text) << c.given;
    EXPECT_EQ(box->SelStart(), c.sel_start) << c.given << " from " << c.start;
    EXPECT_EQ(box->SelLength(), c.sel_length) << c.given << " from " << c.start;
    EXPECT_EQ(box->SelText(), c.sel_text) << c.given << " from " << c.start;
  }
  // SelText written with CR LF replaces the selection; the caret goes after it.
  box->SetText("ab");
  box->SetSelStart(1);
  box->SetSelText("1\r\n2");
  EXPECT_EQ(box->Text(), "a1\r\n2b");
  EXPECT_EQ(box->SelStart(), 5);
}

TEST_F(ControlsTest, SelectionMembersSelectAndReplace) {
  auto* box = new TextBox(form_.get(), "txtName");
  box->SetText("ABCDEF");
  box->SetSelStart(1);
  box->SetSelLength(3);
  EXPECT_EQ(box->SelStart(), 1);
  EXPECT_EQ(box->SelLength(), 3);
  EXPECT_EQ(box->SelText(), "BCD");
  box->SetSelText("x");
  EXPECT_EQ(box->Text(), "AxEF");
  // A length past the end stops at the end.
  box->SetSelStart(2);
  box->SetSelLength(99);
  EXPECT_EQ(box->SelText(), "EF");
}

// ---- Validate and CausesValidation
class ValidateTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    name_ = new TextBox(form_.get(), "txtName");
    send_ = new CommandButton(form_.get(), "cmdSend");
    close_ = new CommandButton(form_.get(), "cmdClose");
    close_->SetCausesValidation(false);
    name_->move(0, 0);
    send_->move(0, 40);
    close_->move(0, 80);
    name_->Validate = [this](bool& cancel) {
      log_.push_back("Validate");
      cancel = name_->Text() == "SIN";  // a built-in name is refused
    };
    name_->LostFocus = [this] { log_.push_back("LostFocus"); };
    send_->GotFocus = [this] { log_.push_back("GotFocus send"); };
    close_->GotFocus = [this] { log_.push_back("GotFocus close"); };
    Show();
    name_->SetFocus();
    log_.clear();
  }
  // No handler runs while the form goes, after the log it writes to has gone.
  bool FocusOn(QWidget* w) const { return QApplication::focusWidget() == w; }
  TextBox* name_;
  CommandButton* send_;
  CommandButton* close_;
  std::vector<std::string> log_;
};

TEST_F(ValidateTest, RefusedValidationKeepsTheFocus) {
  name_->SetText("SIN");
  send_->SetFocus();
  EXPECT_TRUE(FocusOn(name_->Editor()));
  EXPECT_EQ(log_, (std::vector<std::string>{"Validate"}));
  // The box stays usable: a good name lets the focus go, in the run time's order.
  log_.clear();
  name_->SetText("MYWAVE");
  QTest::keyClick(name_->Editor(), Qt::Key_Tab);
  EXPECT_TRUE(FocusOn(send_));
  EXPECT_EQ(log_, (std::vector<std::string>{"Validate", "LostFocus", "GotFocus send"}));
}

TEST_F(ValidateTest, AClickWhoseFocusMoveIsRefusedDoesNothing) {
  auto* check = new CheckBox(form_.get(), "chkLoop");
  check->move(0, 120);
  check->show();
  int sends = 0, checks = 0;
  send_->Click = [&] { ++sends; };
  check->Click = [&] { ++checks; };
  name_->SetText("SIN");
  QTest::mouseClick(send_, Qt::LeftButton);
  QTest::mouseClick(check, Qt::LeftButton);
  EXPECT_TRUE(FocusOn(name_->Editor()));
  EXPECT_EQ(sends, 0);
  EXPECT_EQ(checks, 0);
  EXPECT_EQ(check->Value(), vbUnchecked);
  // Once the name is good the same clicks go through.
  name_->SetText("MYWAVE");
  QTest::mouseClick(send_, Qt::LeftButton);
  QTest::mouseClick(check, Qt::LeftButton);
  EXPECT_EQ(sends, 1);
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(check->Value(), vbChecked);
}

TEST_F(ValidateTest, ControlWithoutCausesValidationSkipsIt) {
  name_->SetText("SIN");
  close_->SetFocus();
  EXPECT_TRUE(FocusOn(close_));
  EXPECT_EQ(log_, (std::vector<std::string>{"LostFocus", "GotFocus close"}));
}

TEST_F(ValidateTest, FocusLeavingTheFormIsNotValidated) {
  name_->SetText("SIN");
  QWidget other;
  auto* field = new QLineEdit(&other);
  other.show();
  QApplication::setActiveWindow(&other);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  field->setFocus();
  EXPECT_TRUE(FocusOn(field));
  EXPECT_EQ(log_, (std::vector<std::string>{"LostFocus"}));
}

TEST_F(ValidateTest, ValidateControlsRunsTheFocusedControlsCheck) {
  name_->SetText("SIN");
  EXPECT_FALSE(ValidateControls(form_.get()));
  name_->SetText("MYWAVE");
  EXPECT_TRUE(ValidateControls(form_.get()));
  EXPECT_EQ(log_, (std::vector<std::string>{"Validate", "Validate"}));
  EXPECT_EQ(StandardControlOf(name_->Editor()), name_);
}

// ---- CommandButton Default and Cancel
TEST_F(ControlsTest, EnterAndEscPressTheDefaultAndCancelButtons) {
  auto* text = new TextBox(form_.get(), "txtCommand");
  auto* notes = new TextBox(form_.get(), "txtNotes", true);
  auto* ok = new CommandButton(form_.get(), "cmdOK");
  auto* cancel = new CommandButton(form_.get(), "cmdCancel");
  ok->SetCaption("&OK");
  ok->SetDefault(true);
  cancel->SetCancel(true);
  std::vector<std::string> log;
  ok->Click = [&] { log.push_back("OK"); };
  cancel->Click = [&] { log.push_back("Cancel"); };
  text->KeyPress = [&](int& k) { log.push_back("KeyPress " + std::to_string(k)); };
  Show();
  text->SetFocus();
  QTest::keyClick(text->Editor(), Qt::Key_Return);
  QTest::keyClick(text->Editor(), Qt::Key_Escape);
  EXPECT_EQ(log, (std::vector<std::string>{"OK", "Cancel"}));
  // Enter on a focused button presses that one; a multi-line box keeps Enter as a line end.
  log.clear();
  cancel->SetFocus();
  QTest::keyClick(cancel, Qt::Key_Return);
  notes->SetFocus();
  QTest::keyClick(notes->Editor(), Qt::Key_Return);
  EXPECT_EQ(log, (std::vector<std::string>{"Cancel"}));
  EXPECT_EQ(notes->Text(), "\r\n");
  // Value = true presses the button from code.
  log.clear();
  ok->SetValue(true);
  EXPECT_EQ(log, (std::vector<std::string>{"OK"}));
  EXPECT_EQ(ok->text(), "&OK");
}

TEST_F(ControlsTest, DialogPressesTheDefaultButtonFromAWidgetOfAnotherKind) {
  QDialog dialog;
  auto* spin = new QSpinBox(&dialog);
  auto* ok = new CommandButton(&dialog, "cmdOK");
  ok->move(0, 40);
  ok->SetDefault(true);
  int clicks = 0;
  ok->Click = [&] { ++clicks; };
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  spin->setFocus();
  QTest::keyClick(spin, Qt::Key_Return);
  EXPECT_EQ(clicks, 1);
}

// ---- CheckBox
TEST_F(ControlsTest, CheckBoxClickFollowsEveryChangeOfValueByCodeOrUser) {
  auto* box = new CheckBox(form_.get(), "chkFitToPage");
  box->resize(120, 20);
  int clicks = 0;
  box->Click = [&] { ++clicks; };
  struct Step {
    int set;  // -1: a user's click
    int value;
    int clicks;
  };
  const Step steps[] = {
      {vbChecked, vbChecked, 1}, {vbChecked, vbChecked, 1},  // unchanged: no Click
      {vbGrayed, vbGrayed, 2},   {-1, vbChecked, 3},         // a click on a greyed box checks it
      {-1, vbUnchecked, 4},      {vbUnchecked, vbUnchecked, 4},
      {-1, vbChecked, 5},  // and a click on a clear box checks it, never greys it
  };
  Show();
  for (const Step& s : steps) {
    if (s.set < 0)
      QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, 10));
    else
      box->SetValue(s.set);
    EXPECT_EQ(box->Value(), s.value);
    EXPECT_EQ(clicks, s.clicks);
  }
  EXPECT_EQ(ErrorOf([&] { box->SetValue(3); }), vbErrInvalidProperty);
}

// ---- OptionButton
TEST_F(ControlsTest, OneOptionPerContainerIsOn) {
  auto* layout = new Frame(form_.get(), "fraLayout");
  auto* location = new Frame(form_.get(), "fraLocation");
  location->move(0, 200);
  auto* one = new OptionButton(layout, "optOne");
  auto* two = new OptionButton(layout, "optTwo");
  two->move(0, 30);
  auto* vol = new OptionButton(location, "optVolatile");
  int clicks_two = 0;
  two->Click = [&] { ++clicks_two; };
  vol->SetValue(true);
  one->SetValue(true);
  two->SetValue(true);
  EXPECT_FALSE(one->Value());
  EXPECT_TRUE(two->Value());
  EXPECT_TRUE(vol->Value());  // another container's option is left alone
  EXPECT_EQ(clicks_two, 1);
  Show();
  QTest::mouseClick(one, Qt::LeftButton, {}, QPoint(6, one->height() / 2));
  EXPECT_TRUE(one->Value());
  EXPECT_FALSE(two->Value());
  // Code may turn the only one off.
  vol->SetValue(false);
  EXPECT_FALSE(vol->Value());
}

// ---- ComboBox
TEST_F(ControlsTest, EditableComboInsertsAtTheTopAndKeepsItsText) {
  auto* combo = new ComboBox(form_.get(), "CommandCombo", vbComboDropDown);
  int clicks = 0, changes = 0;
  std::vector<int> keys;
  combo->Click = [&] { ++clicks; };
  combo->Change = [&] { ++changes; };
  combo->KeyPress = [&](int& k) { keys.push_back(k); };
  combo->SetText("*IDN?");
  EXPECT_EQ(changes, 1);
  combo->AddItem("*RST");
  combo->AddItem("*IDN?", 0);
  EXPECT_EQ(combo->NewIndex(), 0);
  EXPECT_EQ(combo->ListCount(), 2);
  EXPECT_EQ(combo->List(0), "*IDN?");
  EXPECT_EQ(combo->List(1), "*RST");
  EXPECT_EQ(combo->List(2), "");
  EXPECT_EQ(combo->ListIndex(), -1);
  EXPECT_EQ(combo->Text(), "*IDN?");
  EXPECT_EQ(clicks, 0);
  combo->SetListIndex(1);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(combo->Text(), "*RST");
  // An entry inserted above the current one moves ListIndex along without a Click.
  combo->AddItem("*CLS", 0);
  EXPECT_EQ(combo->ListIndex(), 2);
  EXPECT_EQ(clicks, 1);
  // Enter reaches KeyPress and picks no entry.
  Show();
  combo->SetFocus();
  combo->SetText("*CLS");
  QTest::keyClick(combo, Qt::Key_Return);
  EXPECT_EQ(keys, (std::vector<int>{13}));
  EXPECT_EQ(combo->ListIndex(), 2);
  EXPECT_EQ(clicks, 1);
  // Leaving the combo with an entry's text typed in does not choose that entry either.
  auto* other = new TextBox(form_.get(), "txtOther");
  other->SetVisible(true);
  other->SetFocus();
  ASSERT_TRUE(other->Editor()->hasFocus());
  EXPECT_EQ(combo->ListIndex(), 2);
  EXPECT_EQ(combo->Text(), "*CLS");
  EXPECT_EQ(clicks, 1);
}

TEST_F(ControlsTest, DropDownListKeepsItemDataAndNoEntryUntilOneIsChosen) {
  auto* combo = new ComboBox(form_.get(), "cmbLanguages", vbComboDropDownList);
  int clicks = 0;
  combo->Click = [&] { ++clicks; };
  const std::pair<const char*, LONG> langs[] = {{"English", 1033}, {"Deutsch", 1031}, {"Francais", 1036}};
  for (const auto& [text, lcid] : langs) {
    combo->AddItem(text);
    combo->SetItemData(combo->NewIndex(), lcid);
  }
  EXPECT_EQ(combo->ListIndex(), -1);
  EXPECT_EQ(combo->Text(), "");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(combo->ItemData(i), langs[i].second);
  combo->SetText("Deutsch");
  EXPECT_EQ(combo->ListIndex(), 1);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(ErrorOf([&] { combo->SetText("Klingon"); }), vbErrInvalidProperty);
  EXPECT_EQ(ErrorOf([&] { combo->ItemData(3); }), 381);
  // Removing the chosen entry leaves none chosen; the data stays with its entries.
  combo->RemoveItem(1);
  EXPECT_EQ(combo->ListIndex(), -1);
  EXPECT_EQ(combo->ItemData(1), 1036);
  combo->Clear();
  EXPECT_EQ(combo->ListCount(), 0);
}

// ---- ListBox
TEST_F(ControlsTest, ListBoxSelectionModesAndItemData) {
  auto* list = new ListBox(form_.get(), "lstPrintList");
  list->resize(200, 200);
  for (int i = 0; i < 4; ++i) {
    list->AddItem("doc" + std::to_string(i));
    list->SetItemData(list->NewIndex(), 10 * i);
  }
  int clicks = 0;
  list->Click = [&] { ++clicks; };
  list->SetListIndex(2);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(list->Text(), "doc2");
  EXPECT_TRUE(list->Selected(2));
  EXPECT_EQ(list->SelCount(), 1);
  // Single selection: choosing another entry drops the first.
  list->SetSelected(3, true);
  EXPECT_FALSE(list->Selected(2));
  EXPECT_EQ(list->ListIndex(), 3);
  EXPECT_EQ(list->ItemData(list->ListIndex()), 30);

  list->SetMultiSelect(vbMultiSelectSimple);
  list->SetSelected(0, true);
  list->SetSelected(1, true);
  EXPECT_EQ(list->SelCount(), 3);
  // A user's click in a simple multi-selection list toggles its entry.
  Show();
  const int before = clicks;
  const QPoint second = list->visualItemRect(list->item(1)).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second);
  EXPECT_FALSE(list->Selected(1));
  EXPECT_EQ(list->SelCount(), 2);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second, 600);  // not a double click
  EXPECT_TRUE(list->Selected(1));
  EXPECT_EQ(clicks, before + 2);  // each click is one Click, whether it moved ListIndex or not

  // Removing an entry takes its data with it.
  list->RemoveItem(0);
  EXPECT_EQ(list->ItemData(0), 10);
  EXPECT_EQ(ErrorOf([&] { list->SetMultiSelect(3); }), vbErrInvalidProperty);
}

TEST_F(ControlsTest, SortedListPlacesEntriesInOrder) {
  auto* list = new ListBox(form_.get(), "lstWaveforms");
  list->SetSorted(true);
  for (const char* name : {"SINC", "* SIN", "ramp", "GAUSS"}) list->AddItem(name);
  const std::vector<std::string> expected = {"* SIN", "GAUSS", "ramp", "SINC"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(list->List(i), expected[static_cast<size_t>(i)]);
  EXPECT_EQ(list->NewIndex(), 1);  // where "GAUSS" went
}

// ---- PictureBox
class PictureBoxTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    pic_ = new PictureBox(form_.get(), "picPreview");
    pic_->resize(192, 96);  // 2 by 1 inches
    pic_->SetAutoRedraw(true);
    pic_->SetBackColor(vbWhite);
    pic_->Cls();
  }
  PictureBox* pic_;
};

TEST_F(PictureBoxTest, LinesLandWhereTheScaleSaysAndSurviveARepaint) {
  constexpr COLORREF red = 0x0000FF, blue = 0xFF0000;
  pic_->SetScaleMode(vbInches);
  EXPECT_DOUBLE_EQ(pic_->ScaleWidth(), 2.0);
  EXPECT_DOUBLE_EQ(pic_->ScaleHeight(), 1.0);
  pic_->Line(0.5, 0.25, 1.0, 0.25, red);
  EXPECT_DOUBLE_EQ(pic_->CurrentX(), 1.0);
  // A user scale with y going up: (0, 10) is the bottom left, (20, 0) the top right.
  pic_->Scale(0, 10, 20, 0);
  pic_->Line(2, 8, 4, 6, blue, true, true);
  Show();
  pic_->repaint();
  const QImage shown = pic_->grab().toImage();
  const QImage kept = pic_->Snapshot();
  struct Case {
    int x, y;
    COLORREF color;
  };
  const Case cases[] = {
      {48, 24, red},   {96, 24, red},    {47, 24, vbWhite}, {97, 24, vbWhite}, {72, 23, vbWhite},
      // the box from pixel (19.2, 19.2) to (38.4, 38.4), both corners included
      {19, 19, blue},  {38, 38, blue},   {18, 30, vbWhite}, {30, 39, vbWhite},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PixelAt(kept, c.x, c.y), c.color) << c.x << "," << c.y;
    EXPECT_EQ(PixelAt(shown, c.x, c.y), c.color) << c.x << "," << c.y;
  }
  EXPECT_EQ(pic_->Point(3, 7), static_cast<LONG>(blue));
  EXPECT_EQ(pic_->Point(30, 7), -1);
  // Cls clears to the back colour.
  pic_->Cls();
  EXPECT_EQ(PixelAt(pic_->Snapshot(), 48, 24), vbWhite);
}

TEST_F(PictureBoxTest, UnitsConvertAtNinetySixPixelsPerInch) {
  struct Case {
    int mode;
    double width;  // of 192 pixels
  };
  const Case cases[] = {{vbTwips, 2880}, {vbPixels, 192}, {vbInches, 2}, {vbPoints, 144},
                        {vbMillimeters, 50.8}, {vbCentimeters, 5.08}};
  for (const Case& c : cases) {
    pic_->SetScaleMode(c.mode);
    EXPECT_NEAR(pic_->ScaleWidth(), c.width, 1e-9) << c.mode;
    EXPECT_NEAR(pic_->ScaleX(1440, vbTwips, c.mode), c.width / 2, 1e-9) << c.mode;
  }
  EXPECT_EQ(ErrorOf([&] { pic_->SetScaleMode(vbCharacters); }), vbErrInvalidProperty);
}

TEST_F(PictureBoxTest, PrintMovesDownByTextHeightAndPaintPictureStretches) {
  pic_->SetScaleMode(vbPixels);
  const double line = pic_->TextHeight("Ag");
  EXPECT_GT(line, 0);
  pic_->SetScaleMode(vbTwips);
  EXPECT_DOUBLE_EQ(pic_->TextHeight("Ag"), line * 15);
  EXPECT_DOUBLE_EQ(pic_->TextHeight("A\nB"), line * 30);
  pic_->SetCurrentX(100);
  pic_->Print("Title");
  EXPECT_DOUBLE_EQ(pic_->CurrentX(), 0);
  EXPECT_DOUBLE_EQ(pic_->CurrentY(), line * 15);

  // A 4 x 4 green picture painted over half an inch square at (1, 0.25) inches.
  CComPtr<IPicture> picture = GreenPicture();
  ASSERT_TRUE(picture);
  pic_->SetScaleMode(vbInches);
  pic_->PaintPicture(picture, 1, 0.25, 0.5, 0.5);
  const QImage img = pic_->Snapshot();
  EXPECT_EQ(PixelAt(img, 96, 24), 0x00FF00u);
  EXPECT_EQ(PixelAt(img, 143, 71), 0x00FF00u);
  EXPECT_EQ(PixelAt(img, 144, 72), vbWhite);
  EXPECT_EQ(PixelAt(img, 95, 24), vbWhite);
}

// ---- Line and Shape
TEST_F(ControlsTest, LineAndShapeDrawWhereTheirTwipsSay) {
  constexpr COLORREF gray = 0x808080, red = 0x0000FF;
  auto* line = new Line(form_.get(), "Line1");
  line->SetBorderColor(gray);
  line->SetX1(150);
  line->SetY1(150);
  line->SetX2(1500);
  line->SetY2(150);
  auto* shape = new Shape(form_.get(), "shpOr");
  shape->Move(1500, 1500, 600, 300);  // 40 x 20 pixels at (100, 100)
  shape->SetShape(vbShapeRectangle);
  shape->SetFillStyle(vbFSSolid);
  shape->SetFillColor(red);
  shape->SetBorderColor(vbBlack);
  form_->setAutoFillBackground(true);
  QPalette p = form_->palette();
  p.setColor(QPalette::Window, Qt::white);
  form_->setPalette(p);
  const QImage img = form_->grab().toImage();
  struct Case {
    int x, y;
    COLORREF color;
  };
  const Case cases[] = {
      {10, 10, gray},      {100, 10, gray},      {9, 10, vbWhite},   {101, 10, vbWhite}, {50, 11, vbWhite},
      {100, 100, vbBlack}, {139, 119, vbBlack},  {120, 110, red},    {140, 110, vbWhite},
  };
  for (const Case& c : cases) EXPECT_EQ(PixelAt(img, c.x, c.y), c.color) << c.x << "," << c.y;
}

TEST_F(ControlsTest, ImageTakesItsPictureSizeUnlessStretched) {
  auto* image = new Image(form_.get(), "imgLogo");
  image->SetPicture(GreenPicture());
  EXPECT_EQ(image->size(), QSize(4, 4));
  image->SetStretch(true);
  image->resize(20, 10);
  const QImage shown = image->grab().toImage();
  EXPECT_EQ(PixelAt(shown, 0, 0), 0x00FF00u);
  EXPECT_EQ(PixelAt(shown, 19, 9), 0x00FF00u);
}

// ---- Label
TEST_F(ControlsTest, AutoSizeLabelFollowsItsCaption) {
  auto* label = new Label(form_.get(), "lblDescription");
  label->resize(10, 10);
  label->SetAutoSize(true);
  const std::string caption = "Waveform Generator Control";
  label->SetCaption(caption);
  const QFontMetrics fm(label->font());
  EXPECT_EQ(label->width(), fm.horizontalAdvance(QString::fromStdString(caption)));
  EXPECT_EQ(label->height(), fm.height());
  label->SetCaption("OR");
  EXPECT_EQ(label->width(), fm.horizontalAdvance("OR"));
  // With WordWrap the width stays and the text wraps into more lines.
  label->resize(fm.horizontalAdvance("Waveform "), 10);
  label->SetWordWrap(true);
  label->SetCaption(caption);
  EXPECT_EQ(label->width(), fm.horizontalAdvance("Waveform "));
  EXPECT_GE(label->height(), 3 * fm.height());
}

// A form localizes any control by its caption; a control without one answers error 438.
TEST_F(ControlsTest, CaptionReachesEveryControlThatHasOne) {
  struct Case {
    StandardControl* control;
    LONG error;
  };
  const Case cases[] = {
      {new Label(form_.get()), 0},        {new Frame(form_.get()), 0},
      {new CommandButton(form_.get()), 0}, {new CheckBox(form_.get()), 0},
      {new OptionButton(form_.get()), 0},  {new TextBox(form_.get()), vbErrNoMember},
      {new PictureBox(form_.get()), vbErrNoMember},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { c.control->SetCaption("&Close"); }), c.error) << c.control->widget()->metaObject()->className();
    if (!c.error) {
      EXPECT_EQ(c.control->Caption(), "&Close");
    }
  }
}

// ---- Colours
TEST(StandardControlColors, SystemColoursComeFromGetSysColor) {
  struct Case {
    OLE_COLOR color;
    COLORREF expected;
  };
  const Case cases[] = {
      {vbButtonFace, GetSysColor(COLOR_BTNFACE)},
      {vbWindowBackground, GetSysColor(COLOR_WINDOW)},
      {0x8000000C, GetSysColor(COLOR_APPWORKSPACE)},
      {0x00808080, 0x00808080},
  };
  for (const Case& c : cases) EXPECT_EQ(ColorRefOf(c.color), c.expected) << std::hex << c.color;
}

// A disabled control shows grey text whatever its fore colour, and so does one inside a frame,
// whose palette its controls inherit: a button that reads as enabled but ignores clicks is worse
// than none.
TEST_F(ControlsTest, ADisabledControlShowsGreyTextOnAFormAndInAFrame) {
  auto* frame = new Frame(form_.get(), "fraOperand");
  frame->setGeometry(300, 0, 300, 400);
  // The darkest pixel of the control's text, as a grey level (0 black).
  const auto darkest = [](QWidget* w) {
    const QImage img = w->grab().toImage();
    int level = 255;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) level = std::min(level, qGray(img.pixel(x, y)));
    return level;
  };
  const auto button = [](QWidget* parent) { auto* c = new CommandButton(parent); c->SetCaption("Clipboard"); return c; };
  const auto check = [](QWidget* parent) { auto* c = new CheckBox(parent); c->SetCaption("Scale To Fit"); return c; };
  const auto option = [](QWidget* parent) { auto* c = new OptionButton(parent); c->SetCaption("Portrait"); return c; };
  const auto label = [](QWidget* parent) { auto* c = new Label(parent); c->SetCaption("Selected Points"); return c; };
  struct Case {
    const char* what;
    std::function<StandardControl*(QWidget*)> make;
    QWidget* parent;
  };
  const Case cases[] = {
      {"button on the form", button, form_.get()}, {"button in a frame", button, frame},
      {"check box in a frame", check, frame},      {"option in a frame", option, frame},
      {"label on the form", label, form_.get()},   {"label in a frame", label, frame},
  };
  for (const Case& c : cases) {
    StandardControl* on = c.make(c.parent);
    StandardControl* off = c.make(c.parent);
    for (StandardControl* control : {on, off}) control->widget()->setGeometry(20, 40, 160, 30);
    off->SetEnabled(false);
    const int enabled = darkest(on->widget()), disabled = darkest(off->widget());
    EXPECT_LT(enabled, 60) << c.what;  // black text
    EXPECT_GT(disabled, enabled + 60) << c.what;
    delete on->widget();
    delete off->widget();
  }
}

// ---- Control arrays
TEST_F(ControlsTest, LoadCopiesTheFirstMemberAndHidesTheNewOne) {
  ControlArray<TextBox> boxes("txtSendWaveform");
  auto* first = boxes.Add(new TextBox(form_.get()), 0);
  first->SetTag("1122");
  first->SetMaxLength(9);
  first->SetFontName("Arial");
  first->SetFontSize(8);
  first->SetFontCharset(GB2312_CHARSET);
  first->Move(150, 300, 1500, 300);
  int changes = 0;
  first->Change = [&] { ++changes; };
  Show();

  TextBox* loaded = boxes.Load(2);
  EXPECT_EQ(loaded->Name(), "txtSendWaveform");
  EXPECT_EQ(loaded->Index(), 2);
  EXPECT_EQ(loaded->parentWidget(), form_.get());
  EXPECT_EQ(loaded->Tag(), "1122");
  EXPECT_EQ(loaded->MaxLength(), 9);
  EXPECT_EQ(loaded->FontSize(), 8);
  EXPECT_EQ(loaded->FontCharset(), GB2312_CHARSET);
  EXPECT_EQ(loaded->Left(), 150);
  EXPECT_FALSE(loaded->Visible());
  EXPECT_EQ(&boxes(2), loaded);
  EXPECT_EQ(boxes.Count(), 2);
  EXPECT_EQ(boxes.UBound(), 2);
  loaded->SetText("1.000");  // the array's event procedure serves the new member too
  EXPECT_EQ(changes, 1);

  struct Case {
    const char* what;
    std::function<void()> call;
    LONG error;
  };
  const Case cases[] = {
      {"load an index in use", [&] { boxes.Load(2); }, 360},
      {"unload a design-time member", [&] { boxes.Unload(0); }, 362},
      {"unload an index never loaded", [&] { boxes.Unload(5); }, 340},
      {"reach a missing member", [&] { boxes(1); }, 340},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.call), c.error) << c.what;

  boxes.Unload(2);
  EXPECT_EQ(boxes.Find(2), nullptr);
  EXPECT_EQ(boxes.Count(), 1);
  ControlArray<Label> empty("lblNone");
  EXPECT_EQ(ErrorOf([&] { empty.Load(1); }), 361);
}

TEST_F(ControlsTest, LoadedComboKeepsTheStyleOfTheFirst) {
  ControlArray<ComboBox> combos("cboChannel");
  combos.Add(new ComboBox(form_.get(), {}, vbComboDropDownList), 0);
  ComboBox* loaded = combos.Load(1);
  EXPECT_EQ(loaded->Style(), vbComboDropDownList);
  EXPECT_FALSE(loaded->isEditable());
}

}  // namespace
}  // namespace vlr::forms
