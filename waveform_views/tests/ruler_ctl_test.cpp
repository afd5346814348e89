// The ruler control as a container meets it: its properties and their rules, its labels, its
// handles and their drags, its pixels and its persisted forms.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "VlrWaveformEditor_disp.h"
#include "atl.h"
#include "atl_control.h"
#include "atl_host.h"
#include "ruler_ctl.h"
#include "win.h"
// Last: the system's file-control header defines names the COM headers use.
#include "regsvr_runner.h"

namespace {

// The test container and the default bitmap in Draw both take this size, so pixel coordinates,
// mouse coordinates and ruler positions agree: x runs from 0 to 199 and y from 0 to 35. The
// expected values below are worked out from these numbers, such as the last pixel 199 in the drag
// cases. Vertical cases draw with the two exchanged.
constexpr int kWidth = 200;
constexpr int kHeight = 36;

// The form is chosen after rounding: 99999.96 rounds to 100000, still six digits and plain, while
// 999999.7 rounds to 1000000 and turns to 1.e+006. Small values change over early, with 0.5 plain
// but 0.05 in exponent form. The exponent has three digits, and the point stays even when no digit
// follows it.
TEST(RulerLabel, ValuesRoundedToSixDigitsWithTheirOwnExponentForm) {
  struct Case {
    double value;
    const char16_t* text;
  };
  const Case cases[] = {
      {10, u"10"},          {0.5, u"0.5"},        {0.05, u"5.e-002"},     {0, u"0"},
      {123456, u"123456"},  {1234567, u"1.23457e+006"}, {-2.25, u"-2.25"}, {0.123456789, u"0.123457"},
      {99999.96, u"100000"}, {99999.94, u"99999.9"}, {999999.7, u"1.e+006"}, {1e-7, u"1.e-007"},  {-0.0625, u"-6.25e-002"},
      {150, u"150"},        {2.5e12, u"2.5e+012"},
  };
  for (const Case& k : cases) EXPECT_EQ(std::u16string(k.text), VlrRulerLabelText(k.value)) << k.value;
}

// The digit count limits significant digits but does not cut the whole part: 12345 at two digits
// stays 12345, while 0.375427 at three becomes 0.375. Rounding may carry into the whole part, as
// 0.96 at one digit gives 1.
TEST(RulerLabel, FewerDigitsKeepTheSameForm) {
  struct Case {
    double value;
    int digits;
    const char16_t* text;
  };
  const Case cases[] = {
      {2.44140625e-4, 3, u"2.44e-004"}, {2.44140625e-4, 1, u"2.e-004"}, {-0.0310669, 4, u"-3.107e-002"},
      {0.375427, 3, u"0.375"},          {0.96, 1, u"1"},                {12345, 2, u"12345"},
      {2.44140625e-4, 9, u"2.44141e-004"},  // never more than six
  };
  for (const Case& k : cases) EXPECT_EQ(std::u16string(k.text), VlrRulerLabelText(k.value, k.digits)) << k.value;
}

TEST(RulerLabel, StepIsTheFewestGridLinesThatLeaveRoomForTheWidestLabel) {
  struct Case {
    std::vector<LONG> positions;
    LONG room;
    int step;
  };
  const Case cases[] = {
      {{0, 25, 50, 75, 100}, 25, 1},          // every line has room
      {{0, 25, 50, 75, 100}, 26, 2},          // one pixel short: every other line
      {{0, 25, 50, 76, 101}, 25, 1},          // the rounding of device positions can only widen
      {{0, 25, 49, 74, 99}, 25, 2},           // one narrower gap decides for all
      {{0, 10, 20, 30, 40, 50, 60}, 25, 3},   // three lines to a label
      {{180, 155, 130, 105, 80}, 26, 2},      // a vertical ruler's lines run upwards
      {{0, 10, 20}, 100, 3},                  // not even two fit: the first alone
      {{40}, 100, 1},
      {{}, 10, 1},
  };
  for (const Case& c : cases) {
    // The positions are joined by hand because the failure message has to show which list of lines
    // went wrong, not just the two step numbers.
    std::string where;
    for (LONG p : c.positions) where += std::to_string(p) + " ";
    EXPECT_EQ(c.step, VlrRulerLabelStep(c.positions, c.room)) << where << "room " << c.room;
  }
}

// Makes a second kind of ruler, one that sits in no container and starts from its defaults. It
// goes through CoCreateInstance, so it needs the registration and the CoInitialize of the
// fixture's SetUp. A failed creation is recorded but does not stop the calling test.
CComPtr<IVlrRulerCtl> NewRuler() {
  CComPtr<IVlrRulerCtl> r;
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_VlrRulerCtl, nullptr, CLSCTX_ALL, IID_IVlrRulerCtl,
                                   reinterpret_cast<void**>(&r)));
  return r;
}

// Hosts one new ruler per test. The container owns the window and the site, ruler is a further
// reference to the same control, and events collects what the control fires in order. Tests set
// properties, call Draw, send mouse messages and then compare events and properties.
class Ruler : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registration has to come first: CreateControl looks the class up by its ProgID and NewRuler
    // by its CLSID.
    auto r = vlr::testing::regsvr({"-s", vlr::testing::module_path("VlrWaveformEditor.so")});
    ASSERT_EQ(0, r.status) << r.output;
    CoInitialize(nullptr);
    container = std::make_unique<CAxTestContainer>(kWidth, kHeight);
    ASSERT_EQ(S_OK, container->CreateControl(u"VlrRuler.VlrRulerCtl"));
    ruler = CComPtr<IVlrRulerCtl>::from(container->Host().Control());
    ASSERT_TRUE(ruler);
    // As the tests below see them, 1 and 2 report a step of the low and high marker, 3 a press on
    // a segment marker, 4 a press elsewhere, 5 the marker pair at the end of a drag, 6 a step of
    // the low selection handle and 8 the selection pair.
    for (DISPID id = 1; id <= 8; ++id)
      container->Host().SetEventHandler(id, [this, id](DISPPARAMS* p) {
        // Rebuilt in declaration order: a call with 34 and 60 arrives as 60, 34 in rgvarg, and
        // walking down from the highest index pushes 34 and then 60.
        std::vector<double> args;
        // Arguments come last first.
        for (UINT i = p->cArgs; i-- > 0;) {
          CComVariant v;
          // Converting to a double lets one vector type hold integer and floating arguments alike,
          // so a marker index and a position can be compared together.
          VariantChangeType(&v, &p->rgvarg[i], 0, VT_R8);
          args.push_back(v.dblVal);
        }
        events.push_back({id, args});
      });
  }
  // The order matters: the fixture's own reference goes first, then the container with the
  // control, and COM is closed after both, since releasing an object after CoUninitialize is not
  // allowed.
  void TearDown() override {
    ruler.Release();
    container.reset();
    CoUninitialize();
  }

  // The ruler drawn into a memory bitmap of its size, which also sets where its handles are hit.
  std::vector<COLORREF> Draw(int width = kWidth, int height = kHeight) {
    CComPtr<IViewObject> vo = CComPtr<IViewObject>::from(ruler.operator->());
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(width, height, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECTL bounds{0, 0, width, height};
    // The bounds start at 0, 0, so a pixel of the bitmap has the same coordinates as the mouse
    // messages sent later.
    EXPECT_EQ(S_OK, vo->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0));
    // Row by row, so the pixel x, y is at index y * width + x. It is read while the bitmap is
    // still selected, as GetPixel goes through the device context.
    std::vector<COLORREF> out;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) out.push_back(GetPixel(dc, x, y));
    // The bitmap must leave the device context before it is deleted; a bitmap that is still
    // selected cannot be freed.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return out;
  }
  HWND Window() { return container->Host().ControlWindow(); }
  // SendMessageW returns after the window procedure has handled the message, so events and
  // properties can be checked right after the call without a message loop.
  void Press(int x, int y) { SendMessageW(Window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y)); }
  void MoveTo(int x, int y) { SendMessageW(Window(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y)); }
  // The button flag is 0 here because the message reports the state after the button went up.
  void Lift(int x, int y) { SendMessageW(Window(), WM_LBUTTONUP, 0, MAKELPARAM(x, y)); }
  double Low() {
    double v = 0;
    ruler->get_MarkerLow(&v);
    return v;
  }
  double High() {
    double v = 0;
    ruler->get_MarkerHigh(&v);
    return v;
  }

  // The defaulted comparison lets EXPECT_EQ compare whole event logs, including their order, ids
  // and argument counts.
  struct Event {
    DISPID id;
    std::vector<double> args;
    bool operator==(const Event&) const = default;
  };
  std::unique_ptr<CAxTestContainer> container;
  CComPtr<IVlrRulerCtl> ruler;
  std::vector<Event> events;
};

std::ostream& operator<<(std::ostream& os, const std::vector<double>& v) {
  for (double d : v) os << d << " ";
  return os;
}

TEST_F(Ruler, NewRulerDefaultsAndTheChangeRule) {
  // Both start away from the expected defaults, so a getter that returned without writing would be
  // noticed.
  OLE_COLOR back = 0, fore = 1;
  ruler->get_BackColor(&back);
  ruler->get_ForeColor(&fore);
  EXPECT_EQ(0xC8C8C8u, back);
  EXPECT_EQ(0u, fore);
  VlrRulerType type{};
  ruler->get_Type(&type);
  EXPECT_EQ(dtRulerTypeHorizontal, type);
  EXPECT_EQ(0.0, Low());
  EXPECT_EQ(5.0, High());
  VARIANT_BOOL visible = VARIANT_FALSE;
  ruler->get_BorderVisible(&visible);
  EXPECT_EQ(VARIANT_TRUE, visible);

  // Markers keep their order on the screen: low left of high, or below it on a vertical ruler.
  struct Case {
    VlrRulerType type;
    double putLow;
    double low, high;
  };
  const Case cases[] = {
      {dtRulerTypeHorizontal, 50, 5, 50},
      {dtRulerTypeHorizontal, 5, 5, 5},
      // Made vertical, 0 and 5 turn to 5 and 0.
      {dtRulerTypeVertical, 50, 50, 0},
      {dtRulerTypeVertical, -3, 0, -3},
      {static_cast<VlrRulerType>(0), -3, 0, -3},  // anything but 1 is vertical
  };
  // A new ruler per case, because the expected values count from the defaults 0 and 5. The type is
  // put before the marker, since a change of type exchanges the markers. Horizontal with low 50:
  // that is right of high 5, so the two change places and give 5 and 50. Vertical with low -3: the
  // high is 0 by then, and the pair becomes 0 and -3.
  for (const Case& k : cases) {
    CComPtr<IVlrRulerCtl> fresh = NewRuler();
    ASSERT_EQ(S_OK, fresh->put_Type(k.type));
    ASSERT_EQ(S_OK, fresh->put_MarkerLow(k.putLow));
    double low = 0, high = 0;
    fresh->get_MarkerLow(&low);
    fresh->get_MarkerHigh(&high);
    EXPECT_EQ(k.low, low) << k.type << " " << k.putLow;
    EXPECT_EQ(k.high, high) << k.type << " " << k.putLow;
  }
  // A minimum above the maximum is not refused. The two are exchanged, so the old maximum 100
  // becomes the minimum and 500 the maximum.
  ASSERT_EQ(S_OK, ruler->put_MinValue(500));
  double min = 0, max = 0;
  ruler->get_MinValue(&min);
  ruler->get_MaxValue(&max);
  EXPECT_EQ(100.0, min);
  EXPECT_EQ(500.0, max);

  // Only VARIANT_TRUE is true.
  ASSERT_EQ(S_OK, ruler->put_DrawTickmarks(1));
  VARIANT_BOOL ticks = VARIANT_TRUE;
  ruler->get_DrawTickmarks(&ticks);
  EXPECT_EQ(VARIANT_FALSE, ticks);

  // A change notifies its dispid once; the current value does nothing.
  const size_t before = container->Host().PropertyChanges().size();
  ASSERT_EQ(S_OK, ruler->put_SelectionHigh(40));
  ASSERT_EQ(S_OK, ruler->put_SelectionHigh(40));
  ASSERT_EQ(S_OK, ruler->put_SegMarkersVisible(VARIANT_FALSE));
  const std::vector<DISPID>& changes = container->Host().PropertyChanges();
  EXPECT_EQ((std::vector<DISPID>{16, 9}), std::vector<DISPID>(changes.begin() + before, changes.end()));
}

TEST_F(Ruler, NullOutPointersAreRefused) {
  EXPECT_EQ(E_POINTER, ruler->get_MaxValue(nullptr));
  EXPECT_EQ(E_POINTER, ruler->get_MinValue(nullptr));
  EXPECT_EQ(E_POINTER, ruler->get_Type(nullptr));
  EXPECT_EQ(E_POINTER, ruler->get_MarkerLow(nullptr));
  EXPECT_EQ(E_POINTER, ruler->get_MarkerHigh(nullptr));
  EXPECT_EQ(E_POINTER, ruler->get_MarkersVisible(nullptr));
  EXPECT_EQ(E_POINTER, ruler->get_SegMarkersVisible(nullptr));
  EXPECT_EQ(E_POINTER, ruler->get_DrawTickmarks(nullptr));
  EXPECT_EQ(E_POINTER, ruler->get_SelectionLow(nullptr));
  EXPECT_EQ(E_POINTER, ruler->get_SelectionHigh(nullptr));
  EXPECT_EQ(E_POINTER, ruler->get_SelectionMarkersVisible(nullptr));
  EXPECT_EQ(E_POINTER, ruler->get_SegMarkers(nullptr));
  EXPECT_EQ(E_POINTER, ruler->get_WaveView(nullptr));
}

// Pixels of a ruler without a view: its grey ground inside a black border, the two marker
// handles on the bottom row and the selection handles above them; no labels, ticks or baseline.
TEST_F(Ruler, DrawsGroundBorderAndHandleRowsWithoutAView) {
  // High goes first. With the defaults 0 and 5, putting low 40 first would cross the high marker,
  // exchange the pair to 5 and 40, and the next put of high would leave low at 5.
  ASSERT_EQ(S_OK, ruler->put_MarkerHigh(120));
  ASSERT_EQ(S_OK, ruler->put_MarkerLow(40));
  ASSERT_EQ(S_OK, ruler->put_SelectionLow(70));
  ASSERT_EQ(S_OK, ruler->put_SelectionHigh(90));
  const std::vector<COLORREF> px = Draw();
  auto at = [&](int x, int y) { return px[static_cast<size_t>(y * kWidth + x)]; };
  const COLORREF ground = RGB(200, 200, 200);
  // Border one pixel wide all round.
  for (int x = 0; x < kWidth; ++x) {
    EXPECT_EQ(RGB(0, 0, 0), at(x, 0)) << x;
    EXPECT_EQ(RGB(0, 0, 0), at(x, kHeight - 1)) << x;
  }
  for (int y = 0; y < kHeight; ++y) EXPECT_EQ(RGB(0, 0, 0), at(0, y)) << y;
  EXPECT_EQ(ground, at(10, 5));
  // Marker handles 9 x 8 with their bottom on the scale's bottom (y 34), centred on x 40 and
  // 120: the tip is black at the bottom row's centre, the body grey, white on its top row.
  for (int cx : {40, 120}) {
    // The handle covers x from cx - 4 to cx + 4 and y from 27 to 34. The two ground checks at the
    // end pin down that the corner beside the tip is masked out and that the painting does not
    // reach row 26.
    EXPECT_EQ(RGB(0, 0, 0), at(cx, 34)) << cx;
    EXPECT_EQ(RGB(192, 192, 192), at(cx, 29)) << cx;
    EXPECT_EQ(RGB(255, 255, 255), at(cx - 4, 27)) << cx;
    EXPECT_EQ(ground, at(cx - 4, 34)) << cx;  // outside the pentagon the ground shows
    EXPECT_EQ(ground, at(cx, 26)) << cx;      // above the row, left alone
  }
  // Selection handles 10 x 7 on the row above (y 20 to 26): a red stem where the mask shows
  // the red of the grey ground beneath it.
  EXPECT_EQ(RGB(200, 0, 0), at(70, 22));
  // The low and high handles mirror each other: the foot of the one at 70 is drawn at 65 while 73
  // stays ground, and the one at 90 has its foot at 93.
  EXPECT_EQ(RGB(200, 0, 0), at(70 - 5, 26));  // the low handle's foot reaches left
  EXPECT_EQ(ground, at(70 + 3, 26));
  EXPECT_EQ(RGB(200, 0, 0), at(90 + 3, 26));  // the high handle's foot reaches right
  EXPECT_EQ(ground, at(40, 15));
}

TEST_F(Ruler, DraggingHandlesMovesThemWithinTheRulerAndReportsEachStep) {
  // One mouse message in window coordinates. A case plays its steps in order, so a press without a
  // lift is possible, as in the last case.
  struct Step {
    enum Kind { press, move, lift } kind;
    int x, y;
  };
  // The event list is the full expected log. A move that shifts a handle fires 1 or 2 with the new
  // value, and the lift fires 5 with both. Dragging low from 21 to 150 while high is at 60 gives
  // 60, then 60 and 60. With both handles on one spot the direction of the drag picks the handle,
  // so a move from 40 to 45 takes high and one to 33 takes low.
  struct Case {
    const char* name;
    VlrRulerType type;
    double low, high;  // before the drag
    std::vector<Step> steps;
    double lowAfter, highAfter;
    std::vector<Event> events;
  };
  // Horizontal: handle row y 27-34. Vertical (36 wide, 200 high): handle column x 27-34.
  const Case cases[] = {
      {"low right", dtRulerTypeHorizontal, 20, 60,
       {{Step::press, 20, 30}, {Step::move, 30, 30}, {Step::move, 34, 31}, {Step::lift, 34, 31}},
       34, 60, {{1, {30}}, {1, {34}}, {5, {34, 60}}}},
      {"low stops at high", dtRulerTypeHorizontal, 20, 60,
       {{Step::press, 21, 30}, {Step::move, 150, 30}, {Step::lift, 150, 30}}, 60, 60, {{1, {60}}, {5, {60, 60}}}},
      {"high stops at the last pixel", dtRulerTypeHorizontal, 20, 60,
       {{Step::press, 60, 30}, {Step::move, 400, 30}, {Step::lift, 400, 30}}, 20, 199, {{2, {199}}, {5, {20, 199}}}},
      {"overlap dragged right moves high", dtRulerTypeHorizontal, 40, 40,
       {{Step::press, 40, 30}, {Step::move, 45, 30}, {Step::lift, 45, 30}}, 40, 45, {{2, {45}}, {5, {40, 45}}}},
      {"overlap dragged left moves low", dtRulerTypeHorizontal, 40, 40,
       {{Step::press, 40, 30}, {Step::move, 33, 30}, {Step::lift, 33, 30}}, 33, 40, {{1, {33}}, {5, {33, 40}}}},
      {"vertical overlap dragged up moves high", dtRulerTypeVertical, 100, 100,
       {{Step::press, 30, 100}, {Step::move, 30, 90}, {Step::lift, 30, 90}}, 100, 90, {{2, {90}}, {5, {100, 90}}}},
      {"press without a move fires nothing", dtRulerTypeHorizontal, 20, 60,
       {{Step::press, 20, 30}, {Step::lift, 20, 30}}, 20, 60, {}},
      {"press on nothing is a click", dtRulerTypeHorizontal, 20, 60,
       {{Step::press, 100, 10}, {Step::move, 120, 10}}, 20, 60, {{4, {100}}}},
  };
  for (const Case& k : cases) {
    ASSERT_EQ(S_OK, ruler->put_Type(k.type));
    // High is put twice because the ruler keeps the values of the previous case and exchanges
    // markers that would cross. After the vertical case with 100 and 90, the change of type gives
    // 90 and 100. High 60 then crosses low and leaves 60 and 90, low 20 gives 20 and 90, and the
    // second put brings high to 60.
    ASSERT_EQ(S_OK, ruler->put_MarkerHigh(k.high));
    ASSERT_EQ(S_OK, ruler->put_MarkerLow(k.low));
    ASSERT_EQ(S_OK, ruler->put_MarkerHigh(k.high));
    // Each case draws again because the handles were moved through properties, and a press is
    // tested against where they were last drawn. A vertical ruler is drawn 36 wide and 200 high.
    if (k.type == dtRulerTypeHorizontal)
      Draw();
    else
      Draw(kHeight, kWidth);
    // The log still holds the events of the case before.
    events.clear();
    for (const Step& s : k.steps) {
      if (s.kind == Step::press) Press(s.x, s.y);
      if (s.kind == Step::move) MoveTo(s.x, s.y);
      if (s.kind == Step::lift) Lift(s.x, s.y);
    }
    EXPECT_EQ(k.lowAfter, Low()) << k.name;
    EXPECT_EQ(k.highAfter, High()) << k.name;
    EXPECT_EQ(k.events, events) << k.name;
  }
}

TEST_F(Ruler, SelectionHandlesDragAndADisabledRulerIgnoresTheMouse) {
  ASSERT_EQ(S_OK, ruler->put_SelectionLow(70));
  ASSERT_EQ(S_OK, ruler->put_SelectionHigh(90));
  Draw();
  // At y 23 the press lands on the selection row, y 20 to 26, and not on the marker handles below
  // it. The move to 95 is cut to 90, so the log shows 60, then 90, then the final pair 90 and 90.
  Press(70, 23);
  MoveTo(60, 23);
  MoveTo(95, 23);  // stops at the high handle
  Lift(95, 23);
  double low = 0, high = 0;
  ruler->get_SelectionLow(&low);
  ruler->get_SelectionHigh(&high);
  EXPECT_EQ(90, low);
  EXPECT_EQ(90, high);
  EXPECT_EQ((std::vector<Event>{{6, {60}}, {6, {90}}, {8, {90, 90}}}), events);

  events.clear();
  ASSERT_EQ(S_OK, ruler->put_Enabled(VARIANT_FALSE));
  // On an enabled ruler this press on empty ground would be reported as a click, event 4.
  Press(100, 10);
  Press(0, 30);
  EXPECT_TRUE(events.empty());
}

// Reads raw stream bytes.
std::vector<BYTE> StreamBytes(IStream* stm) {
  // The size comes from the stream itself, and STATFLAG_NONAME means no name is allocated that
  // would have to be freed.
  STATSTG st{};
  stm->Stat(&st, STATFLAG_NONAME);
  std::vector<BYTE> out(static_cast<size_t>(st.cbSize.QuadPart));
  LARGE_INTEGER zero{};
  // A stream just written stands at its end, so it has to be rewound before reading. The second
  // rewind below lets the caller hand the same stream to Load.
  stm->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  stm->Read(out.data(), static_cast<ULONG>(out.size()), &read);
  stm->Seek(zero, STREAM_SEEK_SET, nullptr);
  return out;
}

// The values differ from the defaults, so a property that is lost on the way shows up in
// ExpectSome. The type goes first because changing it exchanges the markers; 30 and 12 are already
// in vertical order, low below high on the screen, and are stored as given.
void SetSome(IVlrRulerCtl* r) {
  r->put_Type(dtRulerTypeVertical);
  r->put_MaxValue(250.5);
  r->put_MarkerLow(30);
  r->put_MarkerHigh(12);
  r->put_SelectionLow(7);
  r->put_DrawTickmarks(VARIANT_FALSE);
  r->put_BorderWidth(3);
  r->put_BackColor(0x123456);
}

// Checks what SetSome put. The locals start at other values than the expected ones, so a getter
// that wrote nothing would fail the test.
void ExpectSome(IVlrRulerCtl* r) {
  VlrRulerType type{};
  double max = 0, low = 0, high = 0, sel = 0;
  VARIANT_BOOL ticks = VARIANT_TRUE;
  LONG width = 0;
  OLE_COLOR back = 0;
  r->get_Type(&type);
  r->get_MaxValue(&max);
  r->get_MarkerLow(&low);
  r->get_MarkerHigh(&high);
  r->get_SelectionLow(&sel);
  r->get_DrawTickmarks(&ticks);
  r->get_BorderWidth(&width);
  r->get_BackColor(&back);
  EXPECT_EQ(dtRulerTypeVertical, type);
  EXPECT_EQ(250.5, max);
  EXPECT_EQ(30, low);
  EXPECT_EQ(12, high);
  EXPECT_EQ(7, sel);
  EXPECT_EQ(VARIANT_FALSE, ticks);
  EXPECT_EQ(3, width);
  EXPECT_EQ(0x123456u, back);
}

TEST_F(Ruler, StreamHoldsThePropertyMapThenTheTypeAndLoadsBack) {
  CComPtr<IVlrRulerCtl> source = NewRuler();
  SetSome(source);
  CComPtr<IPersistStreamInit> save = CComPtr<IPersistStreamInit>::from(source.operator->());
  CComPtr<IStream> stm;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stm));
  ASSERT_EQ(S_OK, save->Save(stm, TRUE));
  const std::vector<BYTE> bytes = StreamBytes(stm);
  ASSERT_GT(bytes.size(), 16u);
  EXPECT_EQ((std::vector<BYTE>{0x00, 0x03, 0x00, 0x00}), std::vector<BYTE>(bytes.begin(), bytes.begin() + 4));
  // The last four bytes are the ruler type as a little-endian integer, here 2 for vertical,
  // written after the property map.
  EXPECT_EQ((std::vector<BYTE>{2, 0, 0, 0}), std::vector<BYTE>(bytes.end() - 4, bytes.end()));
  // The TRUE passed to Save asks it to clear the dirty state.
  EXPECT_EQ(S_FALSE, save->IsDirty());

  CComPtr<IVlrRulerCtl> target = NewRuler();
  CComPtr<IPersistStreamInit> load = CComPtr<IPersistStreamInit>::from(target.operator->());
  ASSERT_EQ(S_OK, load->Load(stm));
  ExpectSome(target);
  // A ruler can be initialised once: after a successful Load both another Load and InitNew are
  // refused.
  EXPECT_EQ(E_UNEXPECTED, load->Load(stm));
  EXPECT_EQ(E_UNEXPECTED, load->InitNew());

  // Without the trailing type the load fails.
  CComPtr<IStream> cut;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &cut));
  // The copy leaves out the four bytes of the type, so the property map itself is complete.
  ASSERT_EQ(S_OK, cut->Write(bytes.data(), static_cast<ULONG>(bytes.size() - 4), nullptr));
  LARGE_INTEGER zero{};
  cut->Seek(zero, STREAM_SEEK_SET, nullptr);
  // The new ruler is a temporary that ends with this statement; the reference taken by from keeps
  // the object alive for the Load below.
  CComPtr<IPersistStreamInit> third = CComPtr<IPersistStreamInit>::from(NewRuler().operator->());
  EXPECT_EQ(E_UNEXPECTED, third->Load(cut));
}

// A property bag kept in a map from name to value. It lives on the test's stack, so it must
// outlast the Save and Load calls that use it.
class MemoryBag : public IPropertyBag {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IPropertyBag) return E_NOINTERFACE;
    *ppv = static_cast<IPropertyBag*>(this);
    return S_OK;
  }
  // The counts are constants and Release deletes nothing, because the bag's lifetime is that of
  // the local variable.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Read(LPCOLESTR name, VARIANT* v, IErrorLog*) override {
    auto it = values.find(name);
    if (it == values.end()) return E_INVALIDARG;
    // A caller that passes VT_EMPTY gets the stored type; otherwise the value is converted to the
    // type already set in the variant. An unknown name fails with E_INVALIDARG before either
    // happens.
    if (v->vt == VT_EMPTY) return VariantCopy(v, &it->second);
    return VariantChangeType(v, &it->second, 0, v->vt);
  }
  HRESULT Write(LPCOLESTR name, VARIANT* v) override {
    // The copy keeps the value after the caller has cleared its own variant.
    values[name] = CComVariant(*v);
    return S_OK;
  }
  std::map<std::u16string, CComVariant> values;
};

TEST_F(Ruler, PropertyBagKeepsEveryPropertyAndRulerTypeWhichLoadingNeeds) {
  CComPtr<IVlrRulerCtl> source = NewRuler();
  SetSome(source);
  MemoryBag bag;
  CComPtr<IPersistPropertyBag> save = CComPtr<IPersistPropertyBag>::from(source.operator->());
  ASSERT_EQ(S_OK, save->Save(&bag, TRUE, TRUE));
  // The count is checked first because indexing the map with a missing name would insert an empty
  // entry.
  ASSERT_EQ(1u, bag.values.count(u"RulerType"));
  EXPECT_EQ(VT_I4, bag.values[u"RulerType"].vt);
  EXPECT_EQ(2, bag.values[u"RulerType"].lVal);

  CComPtr<IVlrRulerCtl> target = NewRuler();
  ASSERT_EQ(S_OK, CComPtr<IPersistPropertyBag>::from(target.operator->())->Load(&bag, nullptr));
  ExpectSome(target);

  // Without RulerType the load fails, after the other properties were applied.
  bag.values.erase(u"RulerType");
  // An entry called Type does not stand in for RulerType, and the load still fails.
  bag.values[u"Type"] = CComVariant(LONG{1});
  CComPtr<IVlrRulerCtl> third = NewRuler();
  EXPECT_EQ(E_UNEXPECTED, CComPtr<IPersistPropertyBag>::from(third.operator->())->Load(&bag, nullptr));
  double max = 0;
  third->get_MaxValue(&max);
  EXPECT_EQ(250.5, max);
}

// With segment markers present the bottom row belongs to them, so the tip of a marker handle moves
// from y 34 to y 25. A press on one reports its index, counted from 1, and its position.
TEST_F(Ruler, SegmentMarkersAreDrawnAndAPressOnOneIsReported) {
  ASSERT_EQ(S_OK, ruler->put_MarkerHigh(100));
  ASSERT_EQ(S_OK, ruler->put_MarkerLow(80));
  ASSERT_EQ(S_OK, ruler->AddSegMarker(50));
  ASSERT_EQ(S_OK, ruler->AddSegMarker(150));
  CComPtr<IVlrSegMarkers> markers;
  ASSERT_EQ(S_OK, ruler->get_SegMarkers(&markers));
  LONG count = 0;
  markers->get_Count(&count);
  EXPECT_EQ(2, count);
  const std::vector<COLORREF> px = Draw();
  auto at = [&](int x, int y) { return px[static_cast<size_t>(y * kWidth + x)]; };
  // The segment markers' row is the bottom one (y 26 to 34); the handles move up above it.
  EXPECT_EQ(RGB(0, 0, 255), at(50, 34));
  // The left end of the marker's top row, three pixels from the stem.
  EXPECT_EQ(RGB(0, 0, 255), at(150 - 3, 26));
  EXPECT_EQ(RGB(0, 0, 0), at(80, 25));  // the low marker handle's tip, one row up
  EXPECT_EQ(RGB(200, 200, 200), at(80, 34));
  Press(150, 27);
  // Event 3 with 2 and 150: the second marker added, at x 150.
  EXPECT_EQ((std::vector<Event>{{3, {2, 150}}}), events);
}

}  // namespace
