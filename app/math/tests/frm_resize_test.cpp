// The resize dialog as the user fills it in, through the math command that opens it: the X and Y
// checks, the digit-only keys, help, and what OK and Cancel do to the document and selection.
#include "frm_resize.h"

#include "dialog_driver.h"
#include "math_command.h"
#include "math_fixture.h"

using namespace vlr::forms;

namespace {

class ResizeDialog : public WithDocument {
 protected:
  void SetUp() override {
    WithDocument::SetUp();
    math = std::make_unique<CMath>(host);
  }
  void TearDown() override {
    math.reset();
    WithDocument::TearDown();
  }
  // Sets the fields as typed and presses OK.
  void Answer(const std::string& x, const std::string& y) {
    ui.driver->on["frmResize"] = [x, y](Form& f) {
      if (!y.empty()) TypeInto(f, "txtYValue", y);
      if (!x.empty()) TypeInto(f, "txtXValue", x);
      Press(f, "cmdOK");
    };
  }
  Driven ui;
  std::unique_ptr<CMath> math;
};

TEST_F(ResizeDialog, FewerPointsLeaveTheSelectionOnTheNewPoints) {
  std::vector<LONG> before(300);
  for (size_t i = 0; i < before.size(); ++i) before[i] = static_cast<LONG>(i) * 1000;
  Fill(doc, before);
  Select(100, 199);
  Answer("50", "");
  math->ShowResize();
  const std::vector<LONG> after = PointsOf(doc);
  ASSERT_EQ(after.size(), 250u);
  EXPECT_EQ(window.view->selections.back(), (std::pair<LONG, LONG>{100, 149}));
  // The ramp 100 000 ... 199 000 resampled to 50 points keeps its ends.
  EXPECT_EQ(after[100], 100000);
  EXPECT_EQ(after[149], 199000);
  EXPECT_EQ(after[150], 200000);
  EXPECT_EQ(host.mainFocused, 1);
  EXPECT_EQ(UndoName(doc), "Replace");
  ASSERT_EQ(S_OK, doc->Undo());
  EXPECT_EQ(PointsOf(doc), before);
  EXPECT_TRUE(host.reports.empty());
}

TEST_F(ResizeDialog, AmplitudeScalesAndSaturates) {
  struct Case {
    std::string y;
    LONG in, out;
  } cases[] = {
      {"200", 1610612735, 2147483647},  // 0.75 full scale doubled saturates
      {"250", -1000000, -2500000},
      {"0", 123456, 0},
  };
  for (const Case& c : cases) {
    Fill(doc = NewDocument("Test"), std::vector<LONG>(20, c.in));
    window.view->document = doc;
    Select(0, 19);
    Answer("", c.y);
    math->ShowResize();
    EXPECT_EQ(PointsOf(doc), std::vector<LONG>(20, c.out)) << c.y;
  }
}

TEST_F(ResizeDialog, NothingToChangeWritesNothingAndCancelKeepsTheDocument) {
  Fill(doc, std::vector<LONG>(40, 9));
  Select(10, 29);
  ui.driver->on["frmResize"] = [](Form& f) {
    EXPECT_EQ(Ctl<TextBox>(f, "txtXValue").Text(), "20");
    EXPECT_EQ(Ctl<TextBox>(f, "txtYValue").Text(), "100");
    Press(f, "cmdOK");
  };
  math->ShowResize();
  EXPECT_EQ(UndoName(doc), "");
  EXPECT_EQ(window.view->selections.back(), (std::pair<LONG, LONG>{10, 29}));

  ui.driver->on["frmResize"] = [](Form& f) {
    TypeInto(f, "txtXValue", "30");
    TypeInto(f, "txtYValue", "50");
    Press(f, "cmdCancel");
  };
  window.view->selections.clear();
  math->ShowResize();
  EXPECT_EQ(math->ResizeDialog().ExitValue(), 2);
  EXPECT_EQ(PointsOf(doc), std::vector<LONG>(40, 9));
  EXPECT_TRUE(window.view->selections.empty());

  Select(0, 0);
  math->ShowResize();
  EXPECT_EQ(host.reports, (std::vector<Report>{{"Math.GetSelectedData()", 1, 1034, 0}}));
  EXPECT_EQ(ui.driver->shown["frmResize"], 2);
}

TEST_F(ResizeDialog, TheFieldsCheckWhatIsTyped) {
  // 40 points of 1000 in the document, 20 selected: X may go up to 1000 - 40 + 20.
  Fill(doc, std::vector<LONG>(40, 9));
  window.view->docWidth = false;
  window.view->displayPoints = 1000;
  Select(10, 29);
  struct Case {
    std::string typed;
    std::string shown;  // after the field is left
  } cases[] = {
      {"5", "8"},          // under 8 points
      {"5000", "980"},     // above what the document can take
      {"-1.5", "15"},      // neither a minus nor a point gets through
      {"\b", "20"},        // no digits left: the initial value at once
      {"300", "300"},
  };
  for (const Case& c : cases) {
    ui.driver->on["frmResize"] = [&](Form& f) {
      TypeInto(f, "txtXValue", c.typed);
      Ctl<TextBox>(f, "txtYValue").SetFocus();  // leaving X checks it
      EXPECT_EQ(Ctl<TextBox>(f, "txtXValue").Text(), c.shown) << c.typed;
      TypeInto(f, "txtYValue", "-7");
      EXPECT_EQ(Ctl<TextBox>(f, "txtYValue").Text(), "7");
      Press(f, "cmdCancel");
    };
    math->ShowResize();
  }
  // OK checks the field that still has the focus: 5 becomes 8.
  Answer("5", "");
  math->ShowResize();
  EXPECT_EQ(math->ResizeDialog().XValue(), 8);
  EXPECT_EQ(PointsOf(doc).size(), 28u);
  EXPECT_EQ(window.view->selections.back(), (std::pair<LONG, LONG>{10, 17}));
}

TEST_F(ResizeDialog, HelpOpensItsContext) {
  Fill(doc, std::vector<LONG>(40, 9));
  Select(0, 9);
  ui.driver->on["frmResize"] = [](Form& f) {
    auto& x = Ctl<TextBox>(f, "txtXValue");
    x.SetFocus();
    QTest::keyClick(x.Editor(), Qt::Key_F1);
    QTest::keyClick(x.Editor(), Qt::Key_F1, Qt::ShiftModifier);
    Press(f, "cmdHelp");
    Press(f, "cmdCancel");
  };
  math->ShowResize();
  EXPECT_EQ(host.helpContexts, (std::vector<LONG>{75, 75}));
  EXPECT_EQ(host.localized, 1);
}

}  // namespace
