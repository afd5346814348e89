// The sample control in its hosts: created by name, activated in place, drawn, clicked through
// synthetic mouse messages, told about UserMode, persisted and reloaded.
#include <QImage>

#include <string>
#include <vector>

#include "sample_fixture.h"

namespace {

constexpr COLORREF kRed = 0x000000FF;    // RGB(255, 0, 0)
constexpr COLORREF kGreen = 0x0000FF00;  // RGB(0, 255, 0)
constexpr COLORREF kBlack = 0x00000000;

using ControlHostTest = SampleControlTest;

TEST_F(ControlHostTest, CreatesByProgIdOrClsidAndRefusesUnknownNames) {
  struct Case {
    const char16_t* name;
    bool created;
  };
  const Case cases[] = {
      {u"VlrSample.SampleCtl", true},
      {u"VlrSample.SampleCtl.1", true},
      {u"{3C7A9E10-5B2D-4E61-8F03-7D1A2B4C6E83}", true},
      {u"VlrSample.NoSuchCtl", false},
      {u"{3C7A9E10-5B2D-4E61-8F03-7D1A2B4C6E99}", false},
  };
  for (const Case& c : cases) {
    CAxTestContainer box(120, 60);
    const HRESULT hr = box.CreateControl(c.name);
    EXPECT_EQ(SUCCEEDED(hr), c.created) << std::hex << hr;
    EXPECT_EQ(box.Host().Control() != nullptr, c.created);
    EXPECT_EQ(box.Host().ControlWindow() != nullptr, c.created);
  }
}

TEST_F(ControlHostTest, ActivationMakesTheWindowAChildOfTheHostWithTheHostsSize) {
  CAxTestContainer box(120, 60);
  ASSERT_EQ(box.CreateControl(u"VlrSample.SampleCtl"), S_OK);
  HWND ctl = box.Host().ControlWindow();
  ASSERT_NE(ctl, nullptr);
  EXPECT_EQ(GetParent(ctl), box.Window());
  EXPECT_TRUE(IsWindowVisible(ctl));
  RECT rc{};
  GetClientRect(ctl, &rc);
  EXPECT_EQ(rc.right - rc.left, 120);
  EXPECT_EQ(rc.bottom - rc.top, 60);
  // 120 x 60 pixels at 96 dots an inch, in hundredths of a millimetre, rounded.
  SIZEL ext{};
  ASSERT_EQ(CComPtr<IOleObject>::from(box.Host().Control())->GetExtent(DVASPECT_CONTENT, &ext), S_OK);
  EXPECT_EQ(ext.cx, 3175);
  EXPECT_EQ(ext.cy, 1588);

  box.Host().SetControlRect(RECT{10, 5, 90, 45});
  GetClientRect(ctl, &rc);
  EXPECT_EQ(rc.right, 80);
  EXPECT_EQ(rc.bottom, 40);

  // Closing destroys the window; the host can take another control.
  box.Host().DestroyControl();
  EXPECT_FALSE(IsWindow(ctl));
  EXPECT_EQ(box.CreateControl(u"VlrSample.SampleCtl"), S_OK);
}

// The control window's class redraws on a new width or height, so a control that draws relative
// to its size is never left with its old picture beside the strip a resize uncovers.
TEST_F(ControlHostTest, ANewSizeRepaintsTheWholeControl) {
  CAxTestContainer box(120, 60);
  ASSERT_EQ(box.CreateControl(u"VlrSample.SampleCtl"), S_OK);
  HWND ctl = box.Host().ControlWindow();
  ASSERT_NE(ctl, nullptr);
  const struct {
    int width, height;
  } sizes[] = {{60, 120}, {200, 120}, {200, 30}, {120, 60}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
    ValidateRect(ctl, nullptr);
    ASSERT_EQ(box.Host().SetControlRect(RECT{0, 0, s.width, s.height}), S_OK);
    RECT due{};
    GetUpdateRect(ctl, &due, FALSE);
    EXPECT_EQ(due.left, 0);
    EXPECT_EQ(due.top, 0);
    EXPECT_EQ(due.right, s.width);
    EXPECT_EQ(due.bottom, s.height);
  }
}

TEST_F(ControlHostTest, PaintsItsBackColorAndSavesAScreenshot) {
  CAxTestContainer box(120, 60);
  ASSERT_EQ(box.CreateControl(u"VlrSample.SampleCtl"), S_OK);
  CComPtr<ISampleCtl> ctl = sample(box.Host());
  HWND hwnd = box.Host().ControlWindow();
  ASSERT_EQ(ctl->put_BackColor(kRed), S_OK);
  EXPECT_EQ(shown(hwnd, 3, 3), kRed);
  EXPECT_EQ(shown(hwnd, 116, 56), kRed);
  ASSERT_EQ(ctl->put_BackColor(kGreen), S_OK);
  EXPECT_EQ(shown(hwnd, 3, 3), kGreen);  // FireViewChange invalidated the window

  // The screenshot: the window's pixels as the host shows them.
  VlrPumpMessages();
  HDC dc = GetDC(hwnd);
  QImage shot(120, 60, QImage::Format_RGB32);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 120; ++x) {
      const COLORREF c = GetPixel(dc, x, y);
      shot.setPixel(x, y, qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    }
  ReleaseDC(hwnd, dc);
  const std::string path = std::string(VLR_CONTROL_ARTEFACTS) + "/sample_control_hosted.png";
  EXPECT_TRUE(shot.save(QString::fromStdString(path), "PNG")) << path;
}

TEST_F(ControlHostTest, ClicksReachTheHandlerTableByDispatchId) {
  CAxTestContainer box(120, 60);
  ASSERT_EQ(box.CreateControl(u"VlrSample.SampleCtl"), S_OK);
  std::vector<std::string> heard;
  box.Host().SetEventHandler(1, [&](DISPPARAMS* p) {
    ASSERT_EQ(p->cArgs, 2u);
    // Arguments come last first.
    heard.push_back("hit " + std::to_string(p->rgvarg[1].lVal) + "," + std::to_string(p->rgvarg[0].lVal));
  });
  box.Host().SetEventHandler(DISPID_CLICK, [&](DISPPARAMS* p) {
    EXPECT_EQ(p->cArgs, 0u);
    heard.push_back("click");
  });
  HWND hwnd = box.Host().ControlWindow();
  SendMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(7, 9));
  SendMessage(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(7, 9));
  SendMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 50));
  const std::vector<std::string> expected = {"hit 7,9", "click", "hit 100,50", "click"};
  EXPECT_EQ(heard, expected);
  LONG clicks = 0;
  sample(box.Host())->get_Clicks(&clicks);
  EXPECT_EQ(clicks, 2);
  // The host heard the count change each time.
  const std::vector<DISPID> changes = {1, 1};
  EXPECT_EQ(box.Host().PropertyChanges(), changes);

  // Frozen events are dropped, not queued; the click itself still counts.
  CComPtr<IOleControl> oc = CComPtr<IOleControl>::from(box.Host().Control());
  oc->FreezeEvents(TRUE);
  SendMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
  oc->FreezeEvents(FALSE);
  EXPECT_EQ(heard.size(), 4u);
  sample(box.Host())->get_Clicks(&clicks);
  EXPECT_EQ(clicks, 3);
}

TEST_F(ControlHostTest, UserModeChangesReachTheControl) {
  CAxTestContainer box(120, 60);
  ASSERT_EQ(box.CreateControl(u"VlrSample.SampleCtl"), S_OK);
  CComPtr<ISampleCtl> ctl = sample(box.Host());
  ctl->put_BackColor(kRed);
  ctl->put_ForeColor(kBlack);
  VARIANT_BOOL mode = VARIANT_FALSE;
  ctl->get_UserMode(&mode);
  EXPECT_EQ(mode, VARIANT_TRUE);  // a host that was told nothing runs its controls
  HWND hwnd = box.Host().ControlWindow();
  EXPECT_EQ(shown(hwnd, 0, 0), kRed);

  ASSERT_EQ(box.Host().SetUserMode(false), S_OK);
  ctl->get_UserMode(&mode);
  EXPECT_EQ(mode, VARIANT_FALSE);
  EXPECT_EQ(shown(hwnd, 0, 0), kBlack);  // the design-mode frame
  EXPECT_EQ(shown(hwnd, 3, 3), kRed);
  SendMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(7, 9));
  LONG clicks = -1;
  ctl->get_Clicks(&clicks);
  EXPECT_EQ(clicks, 0);  // designing, not clicking

  ASSERT_EQ(box.Host().SetUserMode(true), S_OK);
  ctl->get_UserMode(&mode);
  EXPECT_EQ(mode, VARIANT_TRUE);
  EXPECT_EQ(shown(hwnd, 0, 0), kRed);
}

TEST_F(ControlHostTest, FocusIsReportedToTheControlSite) {
  CAxTestContainer box(120, 60);
  ASSERT_EQ(box.CreateControl(u"VlrSample.SampleCtl"), S_OK);
  HWND hwnd = box.Host().ControlWindow();
  SetFocus(box.Window());
  SetFocus(hwnd);
  SetFocus(box.Window());
  VlrPumpMessages();
  const std::vector<BOOL> expected = {TRUE, FALSE};
  EXPECT_EQ(box.Host().FocusChanges(), expected);
}

// Each host gives back what it saved: by stream into a new control, by property bag into one
// already running. The reloaded control draws and counts as the first did.
TEST_F(ControlHostTest, StateSurvivesAStreamAndAPropertyBag) {
  CComPtr<IStream> stream = newStream();
  CMemoryBag bag;
  {
    CAxTestContainer box(120, 60);
    ASSERT_EQ(box.CreateControl(u"VlrSample.SampleCtl"), S_OK);
    CComPtr<ISampleCtl> ctl = sample(box.Host());
    ctl->put_BackColor(kGreen);
    ctl->put_Caption(CComBSTR(u"Gain"));
    ctl->put_Clicks(4);
    ASSERT_EQ(box.Host().SaveToStream(stream), S_OK);
    ASSERT_EQ(box.Host().SaveToPropertyBag(&bag), S_OK);
    EXPECT_EQ(CComPtr<IPersistStreamInit>::from(box.Host().Control())->IsDirty(), S_FALSE);
  }
  ASSERT_EQ(bag.values.count(u"Caption"), 1u);
  EXPECT_EQ(std::u16string(bag.values[u"Caption"].bstrVal), u"Gain");

  auto check = [&](CAxHostWindow& host) {
    CComPtr<ISampleCtl> ctl = sample(host);
    OLE_COLOR back = 0;
    CComBSTR caption;
    LONG clicks = 0;
    ctl->get_BackColor(&back);
    ctl->get_Caption(&caption);
    ctl->get_Clicks(&clicks);
    EXPECT_EQ(back, kGreen);
    EXPECT_EQ(std::u16string(caption.m_str), u"Gain");
    EXPECT_EQ(clicks, 4);
    EXPECT_EQ(shown(host.ControlWindow(), 2, 2), kGreen);
    SendMessage(host.ControlWindow(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    ctl->get_Clicks(&clicks);
    EXPECT_EQ(clicks, 5);
  };
  rewind(stream);
  CAxTestContainer fromStream(120, 60);
  ASSERT_EQ(fromStream.CreateControl(u"VlrSample.SampleCtl", stream), S_OK);
  check(fromStream.Host());

  CAxTestContainer fromBag(120, 60);
  ASSERT_EQ(fromBag.CreateControl(u"VlrSample.SampleCtl"), S_OK);
  ASSERT_EQ(fromBag.Host().LoadFromPropertyBag(&bag), S_OK);
  check(fromBag.Host());
}

}  // namespace
