// The low-pass dialog driven through the modal seam: the filter's run with its learnt time
// (an injected clock, no sleeping), the estimate, the cut-off's validation and key filter, help,
// and Cancel before and during the run.
#include "frm_low_pass.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cmath>
#include <functional>
#include <memory>

#include "app_settings.h"
#include "codepage.h"
#include "fake_host.h"
#include "low_pass_filter.h"
#include "mod_time.h"
#include "modal.h"
#include "reg_property_bag.h"
#include "vb_conv.h"

using namespace vlr::forms;

namespace {

void EnsureApp() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "app_math_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // kept for the process
}

// Hands the filter dialog to the test; no other modal UI is expected.
class DialogDriver : public vlr::win::ModalAnswerer {
 public:
  LONG_PTR Answer(vlr::win::ModalRequest& request) override {
    if (request.kind == vlr::win::ModalKind::Form) {
      Form& form = static_cast<FormRequest&>(request).form;
      if (form.Name() == "frmLowPass" && onDialog) {
        ++shown;
        onDialog(form);
        return 1;
      }
    }
    ADD_FAILURE() << "unexpected modal request";
    return 0;
  }
  std::function<void(Form&)> onDialog;
  int shown = 0;
};

std::string Setting(const char16_t* key) { return to_utf8(GetSetting(kAppSettingsName, kFilterSection, key, u"")); }
void Store(const char16_t* key, std::u16string_view value) { SaveSetting(kAppSettingsName, kFilterSection, key, value); }

class LowPassDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    DeleteSetting(kAppSettingsName, kFilterSection);
    driver_ = std::make_shared<DialogDriver>();
    previousAnswerer_ = vlr::win::SetModalAnswerer(driver_);
    previousTimer_ = modTime::SetTimerSource({[this] { return now_; }, {}});
  }
  void TearDown() override {
    form_.reset();
    modTime::SetTimerSource(previousTimer_);
    vlr::win::SetModalAnswerer(previousAnswerer_);
  }
  frmLowPass& Dialog() {
    if (!form_) {
      form_ = NewForm<frmLowPass>(host_);
      // Each pass of the event pump takes 3 ms of the injected clock.
      form_->SetEventPump([this] {
        ++pumps_;
        now_ += 3;
        if (onPump_) onPump_();
      });
    }
    return *form_;
  }
  static TextBox& Field(Form& f) { return dynamic_cast<TextBox&>(f.Controls()("txtFcCutOff")); }
  static Label& Caption(Form& f, const char* name) { return dynamic_cast<Label&>(f.Controls()(name)); }
  static void Press(Form& f, const char* name) { dynamic_cast<CommandButton&>(f.Controls()(name)).click(); }

  // A passband sine of 5 cycles plus a stop-band one of 300 cycles, over `points` points.
  static std::vector<double> TwoTones(size_t points) {
    std::vector<double> in(points);
    for (size_t i = 0; i < points; ++i) {
      const double x = 2 * M_PI * static_cast<double>(i) / static_cast<double>(points);
      in[i] = std::sin(5 * x) + 0.5 * std::sin(300 * x);
    }
    return in;
  }

  FakeHost host_;
  std::shared_ptr<DialogDriver> driver_;
  std::shared_ptr<vlr::win::ModalAnswerer> previousAnswerer_;
  modTime::TimerSource previousTimer_;
  FormPtr<frmLowPass> form_;
  DWORD now_ = 5000;
  int pumps_ = 0;
  std::function<void()> onPump_;
};

TEST_F(LowPassDialog, OkFiltersAndLearnsTheTimePerProduct) {
  const std::vector<double> in = TwoTones(1001);
  driver_->onDialog = [](Form& f) {
    EXPECT_EQ(Field(f).Text(), "100");
    Field(f).SetText("50");
    Press(f, "cmdOK");
  };
  std::vector<double> out;
  bool cancelled = true;
  Dialog().FilterData(in, out, cancelled);
  ASSERT_FALSE(cancelled);
  ASSERT_EQ(out.size(), in.size());
  // fc = 0.05 cycles per point: the 5-cycle tone passes, the 300-cycle one is gone.
  for (size_t i = 0; i < out.size(); ++i)
    ASSERT_NEAR(out[i], std::sin(2 * M_PI * 5 * static_cast<double>(i) / 1001), 0.02) << i;

  // 51 progress steps of 3 ms over n x M = 1000 x 67 products.
  EXPECT_EQ(pumps_, 51);
  const double expected = 153.0 / 67000;
  EXPECT_NEAR(vb::Val(Setting(kFilterTimeKey)), expected, expected * 1e-12);
  EXPECT_EQ(Setting(kFilterPointsKey), "67000");
  EXPECT_NEAR(Dialog().TimePerProduct(), expected, expected * 1e-12);
  EXPECT_EQ(host_.stack, std::vector<std::string>{"LowPassFilter_Init"});
  EXPECT_EQ(host_.localized, 1);
  EXPECT_TRUE(host_.reports.empty());

  // Only hidden: the next use starts from the same cut-off without loading again.
  EXPECT_TRUE(Dialog().Loaded());
  driver_->onDialog = [](Form& f) {
    EXPECT_EQ(Field(f).Text(), "50");
    Press(f, "cmdCancel");
  };
  Dialog().FilterData(in, out, cancelled);
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(host_.localized, 1);
}

TEST_F(LowPassDialog, ARunByTransformsLearnsItsTimeInTheSameUnit) {
  // 16000 points at cut-off 1: M = 604 by transforms, two pairs of blocks, two progress steps.
  driver_->onDialog = [](Form& f) {
    Field(f).SetText("1");
    Press(f, "cmdOK");
  };
  std::vector<double> out;
  bool cancelled = true;
  Dialog().FilterData(std::vector<double>(16000, 0.25), out, cancelled);
  ASSERT_FALSE(cancelled);
  // A constant comes out scaled by the taps' sum.
  const std::vector<double> c = KaiserLowPassCoefficients(1, 15999);
  double gain = c[0];
  for (size_t k = 1; k < c.size(); ++k) gain += 2 * c[k];
  for (double v : out) ASSERT_NEAR(v, 0.25 * gain, 1e-13);
  EXPECT_EQ(pumps_, 2);
  // Each pair weighs 8192 x 13 butterflies x 13 + 8192 products x 4 = 1 417 216 taps.
  EXPECT_EQ(Setting(kFilterPointsKey), "2834432");
  const double expected = 6.0 / 2834432;
  EXPECT_NEAR(Dialog().TimePerProduct(), expected, expected * 1e-12);
}

TEST_F(LowPassDialog, OnlyTheLargestRunSetsTheStoredTime) {
  Store(kFilterTimeKey, u"0.02");
  Store(kFilterPointsKey, u"1000000");
  driver_->onDialog = [](Form& f) {
    Field(f).SetText("50");
    Press(f, "cmdOK");
  };
  std::vector<double> out;
  bool cancelled = true;
  Dialog().FilterData(TwoTones(1001), out, cancelled);
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(Setting(kFilterTimeKey), "0.02");
  EXPECT_EQ(Setting(kFilterPointsKey), "1000000");
  EXPECT_EQ(Dialog().TimePerProduct(), 0.02);
}

TEST_F(LowPassDialog, EstimateShowsOnlyForLongRuns) {
  struct Case {
    size_t points;
    const char* cutOff;
    const char* storedTime;  // null: nothing stored
    const char* text;        // null: moved out of sight
  } cases[] = {
      // M = 604 runs by transforms of 8192 points, 6984 outputs a block, two blocks a
      // transform pair of 8192 x 13 butterflies at 13 taps each and 8192 products at 4:
      // 1 417 216 a pair.
      {16000, "1", nullptr, "17 Seconds"},             // 2 pairs x 0.0053 ms + 2 s = 17.0 s
      {160001, "1", nullptr, "1Min, 32 Seconds"},      // 12 pairs: 92.1 s
      {16000, "1", "0.01", "30 Seconds"},              // 2 pairs x 0.01 ms + 2 s = 30.3 s
      {1001, "100", nullptr, nullptr},                 // M = 33, direct: 1001 x 33 x 0.0053 ms + 2 s
  };
  for (const Case& c : cases) {
    form_.reset();
    DeleteSetting(kAppSettingsName, kFilterSection);
    if (c.storedTime) Store(kFilterTimeKey, from_utf8(c.storedTime));
    driver_->onDialog = [&](Form& f) {
      Field(f).SetText(c.cutOff);
      if (c.text) {
        EXPECT_EQ(Caption(f, "lblTime").Caption(), c.text) << c.points;
        EXPECT_EQ(Caption(f, "lblTime").Left(), 2040);
        EXPECT_EQ(Caption(f, "lblEstTime").Left(), 240);
      } else {
        // Out of sight at -10000 twips, as near as whole pixels place it.
        const int outOfSight = PixelsToTwips(TwipsToPixels(-10000));
        EXPECT_EQ(Caption(f, "lblTime").Left(), outOfSight) << c.points;
        EXPECT_EQ(Caption(f, "lblEstTime").Left(), outOfSight);
      }
      // A text that is no number clears the estimate.
      Field(f).SetText("1x");
      EXPECT_EQ(Caption(f, "lblTime").Caption(), "");
      Press(f, "cmdCancel");
    };
    std::vector<double> out;
    bool cancelled = false;
    Dialog().FilterData(std::vector<double>(c.points, 0.25), out, cancelled);
    EXPECT_TRUE(cancelled);
  }
  EXPECT_EQ(driver_->shown, 4);
}

TEST_F(LowPassDialog, CutOffsTheSpinCannotReachAreRefused) {
  // 1001 points: the spin runs 1 ... 500.
  struct Case {
    const char* text;
    bool refused;
  } cases[] = {{"", true}, {"0", true}, {"501", true}, {"1x", true}, {"500", false}};
  for (const Case& c : cases) {
    form_.reset();
    host_.reports.clear();
    driver_->onDialog = [&](Form& f) {
      Field(f).SetText(c.text);
      Press(f, "cmdOK");
      // A refused value keeps the dialog open for another try.
      EXPECT_EQ(f.Visible(), c.refused) << c.text;
      if (f.Visible()) Press(f, "cmdCancel");
    };
    std::vector<double> out;
    bool cancelled = false;
    Dialog().FilterData(TwoTones(1001), out, cancelled);
    EXPECT_EQ(cancelled, c.refused) << c.text;
    const std::vector<Report> refusal{{"Low Pass Filter", 1, kInvalidEntryMessage, 0}};
    EXPECT_EQ(host_.reports, c.refused ? refusal : std::vector<Report>{}) << c.text;
  }
}

TEST_F(LowPassDialog, LeavingTheFieldChecksItButCancelDoesNot) {
  driver_->onDialog = [this](Form& f) {
    f.Window()->activateWindow();
    TextBox& field = Field(f);
    field.SetFocus();
    field.SetText("0");
    f.Controls()("cmdHelp").SetFocus();
    EXPECT_EQ(host_.reports.size(), 1u);
    EXPECT_EQ(QApplication::focusWidget(), field.Editor());
    f.Controls()("cmdCancel").SetFocus();
    EXPECT_EQ(host_.reports.size(), 1u);
    Press(f, "cmdCancel");
  };
  std::vector<double> out;
  bool cancelled = false;
  Dialog().FilterData(TwoTones(101), out, cancelled);
  EXPECT_TRUE(cancelled);
  ASSERT_FALSE(host_.reports.empty());
  EXPECT_EQ(host_.reports[0], (Report{"Low Pass Filter", 1, kInvalidEntryMessage, 0}));
}

TEST_F(LowPassDialog, TheFieldTakesDigitsOnlyAndF1OpensHelp) {
  driver_->onDialog = [this](Form& f) {
    f.Window()->activateWindow();
    TextBox& field = Field(f);
    field.SetText("");
    field.SetFocus();
    QTest::keyClicks(field.Editor(), "1a2.-3 4");
    EXPECT_EQ(field.Text(), "1234");
    QTest::keyClick(field.Editor(), Qt::Key_F1);
    QTest::keyClick(field.Editor(), Qt::Key_F1, Qt::ShiftModifier);
    Press(f, "cmdHelp");
    EXPECT_EQ(host_.helpContexts, (std::vector<LONG>{72, 72}));
    EXPECT_EQ(field.Text(), "1234");
    Press(f, "cmdCancel");
  };
  std::vector<double> out;
  bool cancelled = false;
  Dialog().FilterData(TwoTones(101), out, cancelled);
  EXPECT_TRUE(cancelled);
}

TEST_F(LowPassDialog, CancelDuringTheRunUnloadsAndGivesNothing) {
  onPump_ = [this] {
    if (pumps_ == 3) Press(*form_, "cmdCancel");
  };
  driver_->onDialog = [](Form& f) { Press(f, "cmdOK"); };
  std::vector<double> out{7};
  bool cancelled = false;
  Dialog().FilterData(TwoTones(1001), out, cancelled);
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(pumps_, 3);
  EXPECT_FALSE(Dialog().Loaded());
  EXPECT_EQ(Setting(kFilterTimeKey), "");
  EXPECT_EQ(Dialog().TimePerProduct(), kDefaultTimePerProduct);

  // Unloaded: the field starts again from 100.
  onPump_ = nullptr;
  driver_->onDialog = [](Form& f) {
    EXPECT_EQ(Field(f).Text(), "100");
    f.Unload(vbFormControlMenu);  // the close box
  };
  Dialog().FilterData(TwoTones(1001), out, cancelled);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(driver_->shown, 2);
}

TEST_F(LowPassDialog, NoPointsIsReportedAsCancelled) {
  std::vector<double> out;
  bool cancelled = false;
  Dialog().FilterData({}, out, cancelled);
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(host_.reports, (std::vector<Report>{{"FilterData", 3, -1, 9}}));
  EXPECT_EQ(driver_->shown, 0);
}

}  // namespace

namespace {

TEST_F(LowPassDialog, SmoothingNeedsNoDialog) {
  std::vector<double> out;
  bool cancelled = true;
  Dialog().SmoothingFilter({4, 8, 0, 12}, out, 3, cancelled);
  EXPECT_FALSE(cancelled);
  EXPECT_EQ(out, (std::vector<double>{5, 5, 5, 9}));  // 1/2 centre, 1/4 each neighbour, ends repeated
  EXPECT_FALSE(Dialog().Loaded());
  EXPECT_EQ(driver_->shown, 0);
  EXPECT_EQ(host_.stack, std::vector<std::string>{"LowPassFilter_Init"});
}

}  // namespace
