// A hosted control as a control of a form: by name in Controls, placed in twips, its events
// and its stored state, with the sample control.
#include "ax_control.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <string>

#include "VlrSampleCtl.h"
#include "form.h"
#include "module_loader.h"
#include "standard_controls.h"
#include "stream.h"
#include "testmain/test_env.h"
#include "window.h"

using namespace vlr::forms;

namespace {

constexpr DISPID kDispidClicks = 1;
constexpr DISPID kDispidHit = 1;  // of the event source

class frmHost : public Form {
 public:
  frmHost() : Form("frmHost") {}
  AxControl* ctlSample = nullptr;

 protected:
  void Design(QWidget* client) override {
    Move(0, 0, 6000, 4500);
    ctlSample = new AxControl(client, "ctlSample");
    ctlSample->Move(300, 450, 3000, 1500);
  }
};

class AxControlTest : public ::testing::Test {
 protected:
  using EntryPoint = HRESULT (*)();
  static void SetUpTestSuite() {
    if (qApp) return;
    static int argc = 1;
    static char name[] = "ax_control_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // kept for the process, as a program keeps it
  }
  void SetUp() override {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    module_ = LoadLibraryA((vlr::testing::build_bin_dir() + "/vlr_sample_ctl.so").c_str());
    ASSERT_NE(module_, nullptr);
    ASSERT_EQ(Entry("DllRegisterServer")(), S_OK);
    form_ = NewForm<frmHost>();
    form_->Show();
  }
  void TearDown() override {
    form_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (module_) {
      EXPECT_EQ(Entry("DllUnregisterServer")(), S_OK);
      FreeLibrary(module_);
    }
    CoUninitialize();
  }
  EntryPoint Entry(const char* name) { return reinterpret_cast<EntryPoint>(GetProcAddress(module_, name)); }
  AxControl& Sample() { return *form_->ctlSample; }
  CComPtr<ISampleCtl> SampleObject() { return CComPtr<ISampleCtl>::from(Sample().Unknown()); }

  HMODULE module_ = nullptr;
  FormPtr<frmHost> form_;
};

TEST_F(AxControlTest, IsAControlOfItsFormPlacedInTwips) {
  ASSERT_EQ(Sample().Create("VlrSample.SampleCtl"), S_OK);
  Control& found = form_->Controls()("ctlSample");
  EXPECT_EQ(&found, static_cast<Control*>(&Sample()));
  found.SetTag("IDS_VIEW");
  EXPECT_EQ(Sample().property("tag").toString(), "IDS_VIEW");

  found.Move(1500, 750, 4500, 3000);
  EXPECT_EQ(Sample().geometry(), QRect(100, 50, 300, 200));
  RECT rc{};
  ASSERT_TRUE(GetClientRect(Sample().Host().ControlWindow(), &rc));
  EXPECT_EQ(rc.right - rc.left, 300) << "the control's window follows the widget";
  EXPECT_EQ(rc.bottom - rc.top, 200);

  found.SetEnabled(false);
  EXPECT_FALSE(IsWindowEnabled(Sample().Host().ControlWindow()));
  found.SetEnabled(true);
  EXPECT_TRUE(IsWindowEnabled(Sample().Host().ControlWindow()));
  QWidget* face = VlrWidgetFromWindow(Sample().Host().ControlWindow());
  ASSERT_NE(face, nullptr);
  found.SetVisible(false);
  EXPECT_FALSE(face->isVisible());
  found.SetVisible(true);
  EXPECT_TRUE(face->isVisible());
}

// The container's back colour, as the control reads it from its site, is the form's face.
TEST_F(AxControlTest, TheAmbientBackColourIsTheFormsFace) {
  ASSERT_EQ(Sample().Create("VlrSample.SampleCtl"), S_OK);
  CComPtr<IOleObject> object = CComPtr<IOleObject>::from(Sample().Unknown());
  ASSERT_TRUE(object);
  CComPtr<IOleClientSite> site;
  ASSERT_EQ(object->GetClientSite(&site), S_OK);
  CComPtr<IDispatch> ambient = CComPtr<IDispatch>::from(site.operator->());
  ASSERT_TRUE(ambient);
  DISPPARAMS none{};
  CComVariant back;
  ASSERT_EQ(ambient->Invoke(DISPID_AMBIENT_BACKCOLOR, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &back, nullptr, nullptr),
            S_OK);
  ASSERT_EQ(back.ChangeType(VT_UI4), S_OK);
  EXPECT_EQ(back.ulVal, vbButtonFace);
}

TEST_F(AxControlTest, ObjectAnswersByDispatchAndEventsReachTheirHandlers) {
  IDispatch* none = nullptr;
  EXPECT_EQ(Sample().Object(&none), E_FAIL) << "no control before Create";
  ASSERT_EQ(Sample().Create("{3C7A9E10-5B2D-4E61-8F03-7D1A2B4C6E83}"), S_OK);
  CComPtr<IDispatch> object;
  ASSERT_EQ(Sample().Object(&object), S_OK);
  DISPPARAMS no_args{};
  CComVariant clicks;
  ASSERT_EQ(object->Invoke(kDispidClicks, IID_NULL, 0, DISPATCH_PROPERTYGET, &no_args, &clicks, nullptr, nullptr),
            S_OK);
  ASSERT_EQ(clicks.vt, VT_I4);
  EXPECT_EQ(clicks.lVal, 0);

  LONG hit_x = -1, hit_y = -1;
  int clicked = 0;
  Sample().SetEventHandler(kDispidHit, [&](DISPPARAMS* params) {
    ASSERT_EQ(params->cArgs, 2u);
    CComVariant x(params->rgvarg[1]), y(params->rgvarg[0]);
    x.ChangeType(VT_I4);
    y.ChangeType(VT_I4);
    hit_x = x.lVal;
    hit_y = y.lVal;
  });
  Sample().SetEventHandler(DISPID_CLICK, [&](DISPPARAMS*) { ++clicked; });
  QWidget* face = VlrWidgetFromWindow(Sample().Host().ControlWindow());
  ASSERT_NE(face, nullptr);
  QTest::mouseClick(face, Qt::LeftButton, Qt::NoModifier, QPoint(12, 34));
  EXPECT_EQ(hit_x, 12);
  EXPECT_EQ(hit_y, 34);
  EXPECT_EQ(clicked, 1);
}

TEST_F(AxControlTest, StoredStateComesBackThroughASavedStream) {
  ASSERT_EQ(Sample().Create("VlrSample.SampleCtl"), S_OK);
  ASSERT_EQ(SampleObject()->put_Caption(CComBSTR(u"Channel 2").m_str), S_OK);
  ASSERT_EQ(SampleObject()->put_Clicks(7), S_OK);
  CComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ASSERT_EQ(Sample().SaveToStream(stream), S_OK);

  // A new control made from the stream has the saved properties.
  LARGE_INTEGER zero{};
  ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(Sample().Create("VlrSample.SampleCtl", stream), S_OK);
  CComBSTR caption;
  LONG clicks = 0;
  ASSERT_EQ(SampleObject()->get_Caption(&caption), S_OK);
  ASSERT_EQ(SampleObject()->get_Clicks(&clicks), S_OK);
  EXPECT_EQ(std::u16string(caption.m_str), u"Channel 2");
  EXPECT_EQ(clicks, 7);

  // And a load over a changed control puts them back.
  ASSERT_EQ(SampleObject()->put_Clicks(1), S_OK);
  ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(Sample().LoadFromStream(stream), S_OK);
  ASSERT_EQ(SampleObject()->get_Clicks(&clicks), S_OK);
  EXPECT_EQ(clicks, 7);
}

// The focus given to the site, as a form's activation gives it, goes on to the control's window;
// a site that had it before its control was made hands it over once the control exists.
TEST_F(AxControlTest, FocusGivenToTheSiteGoesOnToTheControlsWindow) {
  form_->Window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_->Window()));
  Sample().setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(Sample().hasFocus());
  ASSERT_EQ(Sample().Create("VlrSample.SampleCtl"), S_OK);
  HWND control = Sample().Host().ControlWindow();
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(::GetFocus(), control);
  // Away and back.
  ::SetFocus(nullptr);
  Sample().clearFocus();
  ASSERT_FALSE(Sample().hasFocus());
  Sample().setFocus(Qt::OtherFocusReason);
  QCoreApplication::processEvents();
  EXPECT_EQ(::GetFocus(), control);
}

}  // namespace
