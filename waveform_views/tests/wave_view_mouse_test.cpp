// The wave view edited as a user edits it: mouse and key messages delivered to its window the
// way a container delivers them, read back from the document, the selection, the events, the
// capture and the pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VlrWaveformEditor_disp.h"
#include "atl.h"
#include "atl_control.h"
#include "atl_host.h"
#include "view_test_support.h"
#include "wave_view_ctl.h"
#include "win.h"
// Last: the system's file-control header defines names the COM headers use.
#include "regsvr_runner.h"

namespace {

// With 101 rows a full-scale swing covers 100 row steps, so one row is worth 0.02 and the value
// 0.0 lands exactly on row 50. Most documents here hold 200 points, which puts about one point
// under each of the 200 columns.
constexpr int kWidth = 200;
constexpr int kHeight = 101;

// The arguments of one mouse event as the handler in SetUp unpacks them. `index` is the document
// point under the pointer and `y` is the value at its row.
struct MouseEvent {
  DISPID id;
  LONG button, shift, index;
  double y;
};

// Hosts one view in a test container and records the events it raises. Tests attach a document,
// send window messages or call the interface, then compare the recorded ids and the state of view
// and document.
class EditedView : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = vlr::testing::regsvr({"-s", vlr::testing::module_path("VlrWaveformEditor.so")});
    ASSERT_EQ(0, r.status) << r.output;
    CoInitialize(nullptr);
    // Taken before any gesture, so tests can tell that a confinement of the pointer has been
    // lifted by comparing with this rectangle again.
    GetClipCursor(&screen);
    container = std::make_unique<CAxTestContainer>(kWidth, kHeight);
    ASSERT_EQ(S_OK, container->CreateControl(u"VlrWaveformEditor.VlrWaveViewCtl"));
    view = CComPtr<IVlrWaveViewCtl>::from(container->Host().Control());
    ASSERT_TRUE(view);
    LONG h = 0;
    view->get_Window(&h);
    hwnd = reinterpret_cast<HWND>(static_cast<intptr_t>(h));
    ASSERT_TRUE(hwnd);
    // Events 1 to 16 all go into `ids` in order of arrival, while only 5 to 8 are unpacked into
    // `mouse`. IDispatch passes arguments in reverse, so rgvarg[3] is the first one, the button,
    // and rgvarg[0] the last, the value.
    for (DISPID id = 1; id <= 16; ++id)
      container->Host().SetEventHandler(id, [this, id](DISPPARAMS* p) {
        ids.push_back(id);
        if (id >= 5 && id <= 8 && p && p->cArgs == 4)
          mouse.push_back({id, p->rgvarg[3].lVal, p->rgvarg[2].lVal, p->rgvarg[1].lVal, p->rgvarg[0].dblVal});
      });
  }
  // The interface pointers go before the container that hosts the control, and everything goes
  // before CoUninitialize, because no COM object may be used once the apartment is closed.
  void TearDown() override {
    view.Release();
    document.Release();
    container.reset();
    CoUninitialize();
  }
  // Attaching can raise events of its own. They are dropped here, so what a test finds in the
  // lists comes from its own actions.
  void Attach(CComPtr<IVlrWaveData> doc) {
    document = doc;
    ASSERT_EQ(S_OK, view->putref_Document(document));
    Clear();
  }
  void Clear() {
    ids.clear();
    mouse.clear();
  }
  // SendMessage returns only after the window has handled the message, so effects can be checked
  // on the next line. The casts to WORD keep the low 16 bits of each coordinate, which is how a
  // mouse message carries them.
  LRESULT Send(UINT msg, int x, int y, WPARAM keys = 0) {
    return SendMessage(hwnd, msg, keys, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
  }
  // The moves are spaced evenly and the last one, k == steps, falls exactly on the end point
  // whatever the integer division rounds off. From x 40 to 120 in 8 steps the moves arrive at 50,
  // 60 and so on up to 120. The release carries no MK_LBUTTON, since the key state in a button-up
  // message is the one after the release.
  void Drag(int x1, int y1, int x2, int y2, int steps = 8) {
    Send(WM_LBUTTONDOWN, x1, y1, MK_LBUTTON);
    for (int k = 1; k <= steps; ++k) Send(WM_MOUSEMOVE, x1 + (x2 - x1) * k / steps, y1 + (y2 - y1) * k / steps, MK_LBUTTON);
    Send(WM_LBUTTONUP, x2, y2);
  }
  // The document index under device x, as the view reports it in its mouse events.
  LONG IndexAt(int x) {
    // Probes with a move that holds no button, then removes its traces: one entry from `mouse` and
    // two from `ids`, the event and its twin in doubles. A test can therefore ask for an index in
    // the middle of a check without spoiling its expected event list.
    const size_t before = mouse.size();
    Send(WM_MOUSEMOVE, x, 0);
    EXPECT_EQ(before + 1, mouse.size());
    const LONG i = mouse.empty() ? -1 : mouse.back().index;
    mouse.resize(before);
    ids.resize(ids.size() - 2);
    return i;
  }
  std::pair<LONG, LONG> Selection() {
    LONG l = -1, r = -1;
    view->get_SelectionLeft(&l);
    view->get_SelectionRight(&r);
    return {l, r};
  }
  std::u16string UndoName() {
    CComBSTR name;
    VARIANT_BOOL can = VARIANT_FALSE;
    document->get_CanUndo(&name, &can);
    return can == VARIANT_TRUE ? std::u16string(name.view()) : u"<none>";
  }
  RECT ConfinedTo() {
    RECT r{};
    GetClipCursor(&r);
    return r;
  }
  // The right edge is taken at client x 201, one past the width, while the bottom stays at 101.
  // The line-draw test compares this rectangle with the pointer's confinement.
  RECT ClientOnScreen() {
    POINT a{0, 0}, b{kWidth + 1, kHeight};
    ClientToScreen(hwnd, &a);
    ClientToScreen(hwnd, &b);
    return RECT{a.x, a.y, b.x, b.y};
  }
  // The view drawn through IViewObject::Draw into a bitmap, as pixels row by row.
  std::vector<COLORREF> Draw() {
    TestCanvas canvas(kWidth, kHeight);
    CComPtr<IViewObject> vo = CComPtr<IViewObject>::from(view.operator->());
    RECTL bounds{0, 0, kWidth, kHeight};
    EXPECT_EQ(S_OK, vo->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, canvas.dc(), &bounds, nullptr, nullptr, 0));
    // Drawing may leave its own mapping mode and origins on the device context. They are set back
    // to plain pixels before the bitmap is read, so that row and column mean the same as in a
    // mouse message.
    SetMapMode(canvas.dc(), MM_TEXT);
    SetViewportOrgEx(canvas.dc(), 0, 0, nullptr);
    SetWindowOrgEx(canvas.dc(), 0, 0, nullptr);
    return canvas.Pixels();
  }
  // Pixels lie row by row, so (30, 3) is element 3 * 200 + 30 = 630. The caller must keep x below
  // kWidth and y below kHeight.
  static COLORREF At(const std::vector<COLORREF>& px, int x, int y) { return px[static_cast<size_t>(y * kWidth + x)]; }
  // Reaches the C++ object behind the interface, for methods the tests call on the class itself.
  // This works only because the control is created in the same process.
  CVlrWaveViewCtl* Self() { return AtlGetThis<CVlrWaveViewCtl>(view); }
  // Lists events 5 to 8 alone. The twins and the change notifications stay out, so the result can
  // be compared one for one with the messages sent.
  std::vector<DISPID> MouseIds() const {
    std::vector<DISPID> out;
    for (const MouseEvent& e : mouse) out.push_back(e.id);
    return out;
  }

  RECT screen{};
  std::unique_ptr<CAxTestContainer> container;
  CComPtr<IVlrWaveViewCtl> view;
  CComPtr<IVlrWaveData> document;
  HWND hwnd = nullptr;
  std::vector<DISPID> ids;
  std::vector<MouseEvent> mouse;
};

constexpr LONG kHalf = 1073741824;  // 0.5 of full scale
// The device row of a WaveData value in the unzoomed view (top 1.0, bottom -1.0).
int RowOf(double v) { return static_cast<int>(std::lround((1.0 - v) / 2.0 * (kHeight - 1))); }

// Each case is a list of raw messages with the outcome expected of them. All cases run on the same
// view one after another, so a gesture that left capture, confinement or a half-finished stroke
// behind would also disturb the case after it.
TEST_F(EditedView, GesturesOfEachModeAsATable) {
  struct Step {
    UINT msg;
    int x;
    WPARAM keys;
  };
  struct Case {
    const char* name;
    WaveformEditingMode mode;
    std::vector<Step> steps;
    std::pair<int, int> selectedX;  // device x of the selection's ends; -1: not checked
    bool changesPoints;
    std::u16string undo;
  };
  const Case cases[] = {
      {"view only: events, nothing else", dtEditingModeViewOnly,
       {{WM_LBUTTONDOWN, 40, MK_LBUTTON}, {WM_MOUSEMOVE, 90, MK_LBUTTON}, {WM_LBUTTONUP, 90, 0}},
       {-1, -1}, false, u"<none>"},
      {"edit select: a click selects one point", dtEditingModeEditSelect,
       {{WM_LBUTTONDOWN, 70, MK_LBUTTON}, {WM_LBUTTONUP, 70, 0}}, {70, 70}, false, u"<none>"},
      {"edit select: drag right, then back across the press", dtEditingModeEditSelect,
       {{WM_LBUTTONDOWN, 80, MK_LBUTTON}, {WM_MOUSEMOVE, 120, MK_LBUTTON}, {WM_MOUSEMOVE, 40, MK_LBUTTON},
        {WM_LBUTTONUP, 40, 0}},
       {40, 80}, false, u"<none>"},
      {"freehand: a stroke is one edit", dtEditingModeFreehandDraw,
       {{WM_LBUTTONDOWN, 30, MK_LBUTTON}, {WM_MOUSEMOVE, 60, MK_LBUTTON}, {WM_MOUSEMOVE, 90, MK_LBUTTON},
        {WM_LBUTTONUP, 90, 0}},
       {-1, -1}, true, u"Freehand Draw"},
      {"line draw: three corners and the right button", dtEditingModeLineDraw,
       {{WM_LBUTTONDOWN, 30, MK_LBUTTON}, {WM_LBUTTONUP, 30, 0}, {WM_MOUSEMOVE, 70, 0},
        {WM_LBUTTONDOWN, 70, MK_LBUTTON}, {WM_LBUTTONUP, 70, 0}, {WM_LBUTTONDOWN, 110, MK_LBUTTON},
        {WM_LBUTTONUP, 110, 0}, {WM_RBUTTONDOWN, 110, MK_RBUTTON}, {WM_RBUTTONUP, 110, 0}},
       {-1, -1}, true, u"Line Draw"},
      {"zoom: press and release without a move zooms nowhere", dtEditingModeZoom,
       {{WM_LBUTTONDOWN, 50, MK_LBUTTON}, {WM_LBUTTONUP, 50, 0}}, {-1, -1}, false, u"<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh document per case keeps one case's edits and undo steps out of the next. A negative
    // length asks for an arbitrary segment, which the drawing modes may change, and a positive one
    // for a sine, so {-200} is 200 editable points.
    Attach(MakeDocument({-200}, 0));
    ASSERT_EQ(S_OK, view->put_Mode(c.mode));
    const std::vector<LONG> before = DocumentPoints(document);
    // (1.0 - 0.5) / 2 * 100 gives row 25, a quarter of the way down. Every step of a case uses
    // this row, so only x varies in the table.
    const int y = RowOf(0.5);
    for (const Step& s : c.steps) Send(s.msg, s.x, y, s.keys);
    // The ends are compared as left and right, not as press and release. In the case that drags
    // back over its start, the press at 80 becomes the right end and the pointer at 40 the left
    // one.
    if (c.selectedX.first >= 0) EXPECT_EQ(std::make_pair(IndexAt(c.selectedX.first), IndexAt(c.selectedX.second)), Selection());
    EXPECT_EQ(c.changesPoints, before != DocumentPoints(document));
    EXPECT_EQ(c.undo, UndoName());
    // Every press, release and move is told, the right release that ends a line excepted.
    std::vector<DISPID> expected;
    // Builds the expected ids from the steps: 7 for a move, 5 for a press and 6 for a release of
    // either button. The line-draw case sends nine messages and expects eight events, 5 6 7 5 6 5
    // 6 5.
    for (const Step& s : c.steps) {
      if (s.msg == WM_RBUTTONUP && c.mode == dtEditingModeLineDraw) continue;
      const DISPID id = s.msg == WM_MOUSEMOVE ? 7 : (s.msg == WM_LBUTTONDOWN || s.msg == WM_RBUTTONDOWN) ? 5 : 6;
      expected.push_back(id);
    }
    EXPECT_EQ(expected, MouseIds());
    EXPECT_NE(hwnd, GetCapture());
    EXPECT_EQ(screen, ConfinedTo());
    // The zoom rectangle is where it was.
    LONG left = -1, right = -1;
    view->get_ZoomRectLeft(&left);
    view->get_ZoomRectRight(&right);
    // Both ends of the zoom rectangle are inclusive, so 200 points read as 0 to 199.
    EXPECT_EQ(0, left);
    EXPECT_EQ(199, right);
  }
}

TEST_F(EditedView, MouseEventsCarryButtonsShiftAndThePointUnderThePointer) {
  Attach(MakeDocument({-200}, 0));
  ASSERT_EQ(S_OK, view->put_Mode(dtEditingModeViewOnly));
  std::vector<DISPID> all;
  std::vector<VARTYPE> twinTypes;
  container->Host().SetEventHandler(9, [&](DISPPARAMS* p) {
    all.push_back(9);
    twinTypes.push_back(p->rgvarg[3].vt);
  });
  // In button 1 is left and 2 is right; in shift 1 is Shift and 2 is Ctrl. A press, release or
  // double click names just the button that caused it, so this press reports 1 although both are
  // held. A move reports all buttons held, so the next message gives 3.
  Send(WM_LBUTTONDOWN, 100, RowOf(0.5), MK_LBUTTON | MK_RBUTTON | MK_SHIFT | MK_CONTROL);
  Send(WM_MOUSEMOVE, 100, RowOf(0.0), MK_LBUTTON | MK_RBUTTON);
  Send(WM_MOUSEMOVE, 100, RowOf(0.0), 0);
  Send(WM_RBUTTONUP, 100, RowOf(0.0), MK_SHIFT);
  Send(WM_LBUTTONDBLCLK, 100, RowOf(0.0), MK_CONTROL);
  Send(WM_RBUTTONDBLCLK, 100, RowOf(0.0), 0);
  ASSERT_EQ(6u, mouse.size());
  const LONG middle = mouse[0].index;
  EXPECT_NEAR(100, middle, 1);
  struct Expect {
    DISPID id;
    LONG button, shift;
  } expected[] = {{5, 1, 3}, {7, 3, 0}, {7, 0, 0}, {6, 2, 1}, {8, 1, 2}, {8, 2, 0}};
  for (size_t k = 0; k < 6; ++k) {
    EXPECT_EQ(expected[k].id, mouse[k].id) << k;
    EXPECT_EQ(expected[k].button, mouse[k].button) << k;
    EXPECT_EQ(expected[k].shift, mouse[k].shift) << k;
    EXPECT_EQ(middle, mouse[k].index) << k;
  }
  // The tolerance of 0.02 is the height of one device row, as the value under the pointer cannot
  // be told more finely than that.
  EXPECT_NEAR(0.5, mouse[0].y, 0.02);
  EXPECT_NEAR(0.0, mouse[1].y, 0.02);
  // Only one press is among the six messages, so exactly one event 9 may arrive. Double clicks
  // raise event 8 and must not count as presses here.
  EXPECT_EQ(std::vector<DISPID>{9}, all);  // each event is followed by its twin in doubles
  EXPECT_EQ(std::vector<VARTYPE>{VT_R8}, twinTypes);
}

TEST_F(EditedView, AStrokeOverSeveralSegmentsChangesOnlyTheArbitraryOnesInOneUndoStepAndStaysFlat) {
  // Arbitrary, sine, arbitrary.
  Attach(MakeDocument({-60, 80, -60}, 0));
  const std::vector<LONG> before = DocumentPoints(document);
  ASSERT_EQ(S_OK, view->put_Mode(dtEditingModeFreehandDraw));
  // Twenty moves over 195 pixels lie almost ten columns apart. The points between two moves have
  // to be filled in by the view, which the count of changed points below depends on.
  Drag(2, RowOf(0.5), 197, RowOf(0.5), 20);
  const std::vector<LONG> after = DocumentPoints(document);
  ASSERT_EQ(200u, after.size());
  // The sine segment is untouched; the arbitrary ones lie flat on one level near 0.5.
  for (size_t i = 60; i < 140; ++i) ASSERT_EQ(before[i], after[i]) << i;
  const LONG flat = after[10];
  // Dividing by 2^31 turns a stored LONG into a value between -1 and 1.
  EXPECT_NEAR(0.5, flat / 2147483648.0, 0.02);
  for (size_t i : {size_t{5}, size_t{30}, size_t{55}, size_t{145}, size_t{170}, size_t{190}})
    EXPECT_EQ(flat, after[i]) << i;
  // The samples above could miss a stray point, so this pass checks that each changed point has
  // the one flat level. The two arbitrary segments hold 120 points together, and more than 100 of
  // them must have changed.
  size_t changed = 0;
  for (size_t i = 0; i < 200; ++i) {
    if (after[i] == before[i]) continue;
    ++changed;
    EXPECT_EQ(flat, after[i]) << i;
  }
  EXPECT_GT(changed, 100u);
  // One Undo gives back the whole stroke.
  EXPECT_EQ(u"Freehand Draw", UndoName());
  ASSERT_EQ(S_OK, document->Undo());
  EXPECT_EQ(before, DocumentPoints(document));
  EXPECT_EQ(u"<none>", UndoName());
}

TEST_F(EditedView, AReleaseWithoutAPressWritesNothing) {
  Attach(MakeDocument({-200}, 0));
  const std::vector<LONG> before = DocumentPoints(document);
  ASSERT_EQ(S_OK, view->put_Mode(dtEditingModeFreehandDraw));
  Drag(20, RowOf(0.5), 120, RowOf(0.5));
  const std::vector<LONG> stroke = DocumentPoints(document);
  ASSERT_NE(before, stroke);
  Clear();
  // The position and row differ from the end of the finished stroke. If the view still took that
  // stroke as open, this release would draw on towards -0.5 and the comparison of points would
  // show it.
  Send(WM_LBUTTONUP, 150, RowOf(-0.5));  // its press went elsewhere
  EXPECT_EQ(std::vector<DISPID>{6}, MouseIds());
  EXPECT_EQ(stroke, DocumentPoints(document));
  // One step takes the stroke back: nothing was written a second time.
  ASSERT_EQ(S_OK, document->Undo());
  EXPECT_EQ(before, DocumentPoints(document));
}

TEST_F(EditedView, ALineOverASegmentBoundaryIsOneUndoStepOfTheArbitrarySegments) {
  Attach(MakeDocument({-100, 100}, 0));
  const std::vector<LONG> before = DocumentPoints(document);
  ASSERT_EQ(S_OK, view->put_Mode(dtEditingModeLineDraw));
  const int y = RowOf(0.5);
  // Each click sets a corner, and the move after it arrives with no button held, as when the user
  // aims for the next corner. The third corner, at 180, lies in the sine segment, so the line
  // really crosses the boundary at 100.
  for (int x : {10, 60, 180}) {
    Send(WM_LBUTTONDOWN, x, y, MK_LBUTTON);
    Send(WM_LBUTTONUP, x, y);
    Send(WM_MOUSEMOVE, x + 5, y);
  }
  Clear();
  // No press comes before it: the release of the right button alone ends the line and writes it.
  Send(WM_RBUTTONUP, 180, y);
  EXPECT_TRUE(MouseIds().empty());  // the release that ends a line is not told
  const std::vector<LONG> after = DocumentPoints(document);
  for (size_t i = 100; i < 200; ++i) ASSERT_EQ(before[i], after[i]) << i;
  for (size_t i = 20; i < 90; i += 10) EXPECT_EQ(after[15], after[i]) << i;  // a flat line
  EXPECT_NE(before[50], after[50]);
  EXPECT_EQ(u"Line Draw", UndoName());
  ASSERT_EQ(S_OK, document->Undo());
  EXPECT_EQ(before, DocumentPoints(document));
  // Without a line a right release is an ordinary event.
  Send(WM_RBUTTONUP, 100, y);
  ASSERT_EQ(1u, mouse.size());
  EXPECT_EQ(6, mouse[0].id);
  EXPECT_EQ(2, mouse[0].button);
}

// Runs the same unfinished line into five different endings. A right release and a lost focus
// write the line to the document, while a change of mode, hiding and destroying the view discard
// it. Capture and confinement must be gone after each one.
TEST_F(EditedView, ALineHoldsCaptureAndConfinementUntilItEndsOrTheViewStopsIt) {
  Attach(MakeDocument({-200}, 0));
  const std::vector<LONG> before = DocumentPoints(document);
  using Stop = std::function<void()>;
  struct Case {
    const char* name;
    Stop stop;
    bool written;
  };
  const Case cases[] = {
      {"right release", [&] { Send(WM_RBUTTONUP, 150, 30); }, true},
      {"focus lost", [&] { SendMessage(hwnd, WM_KILLFOCUS, 0, 0); }, true},
      {"mode changed", [&] { EXPECT_EQ(S_OK, view->put_Mode(dtEditingModeEditSelect)); }, false},
      {"view hidden", [&] { ShowWindow(hwnd, SW_HIDE); }, false},
      {"view destroyed", [&] { container->Host().DestroyControl(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case that destroys the view leaves the container empty. The control is then created
    // again and `view` and `hwnd` are fetched anew, so the order of the cases may change.
    if (!container->Host().Control()) {
      ASSERT_EQ(S_OK, container->CreateControl(u"VlrWaveformEditor.VlrWaveViewCtl"));
      view = CComPtr<IVlrWaveViewCtl>::from(container->Host().Control());
      LONG h = 0;
      view->get_Window(&h);
      hwnd = reinterpret_cast<HWND>(static_cast<intptr_t>(h));
    }
    ShowWindow(hwnd, SW_SHOW);
    // The original points are put back first, so the comparison at the end of the case sees only
    // what this line wrote.
    ASSERT_EQ(S_OK, document->put_Points(TestPoints(before)));
    ASSERT_EQ(S_OK, view->putref_Document(document));
    ASSERT_EQ(S_OK, view->put_Mode(dtEditingModeLineDraw));
    // Two corners are set with full clicks. The button is up again after each, yet the view must
    // keep the capture, since the line stays open between clicks.
    Send(WM_LBUTTONDOWN, 20, 30, MK_LBUTTON);
    Send(WM_LBUTTONUP, 20, 30);
    Send(WM_LBUTTONDOWN, 150, 30, MK_LBUTTON);
    Send(WM_LBUTTONUP, 150, 30);
    EXPECT_EQ(hwnd, GetCapture());
    EXPECT_EQ(ClientOnScreen(), ConfinedTo());  // one pixel wider than the client area
    c.stop();
    EXPECT_NE(hwnd, GetCapture());
    EXPECT_EQ(screen, ConfinedTo());
    // The fixture holds its own reference to the document, so the points can be read even after
    // the view is destroyed.
    EXPECT_EQ(c.written, before != DocumentPoints(document));
  }
}

TEST_F(EditedView, ZoomDragZoomsAndZoomOutReturnsWhileAPlainClickOrALostFocusDoesNot) {
  Attach(MakeDocument({-200}, 0));
  ASSERT_EQ(S_OK, view->put_Mode(dtEditingModeZoom));
  auto rect = [&] {
    LONG l = 0, r = 0;
    double b = 0, t = 0;
    view->get_ZoomRectLeft(&l);
    view->get_ZoomRectRight(&r);
    view->get_ZoomRectBottom(&b);
    view->get_ZoomRectTop(&t);
    return std::make_tuple(l, r, b, t);
  };
  const auto whole = rect();
  // The indexes must be read before the drag. Once the view has zoomed, the same columns lie over
  // other points.
  const LONG from = IndexAt(40), to = IndexAt(120);
  Drag(40, RowOf(0.5), 120, RowOf(-0.5));
  const auto zoomed = rect();
  EXPECT_EQ(from, std::get<0>(zoomed));
  EXPECT_EQ(to, std::get<1>(zoomed));
  EXPECT_NEAR(-0.5, std::get<2>(zoomed), 0.03);
  EXPECT_NEAR(0.5, std::get<3>(zoomed), 0.03);
  EXPECT_NE(hwnd, GetCapture());
  // A click without a drag, and a drag whose focus went, leave the zoom and its history alone.
  Send(WM_LBUTTONDOWN, 60, 60, MK_LBUTTON);
  Send(WM_LBUTTONUP, 60, 60);
  EXPECT_EQ(zoomed, rect());
  // This drag is far enough to zoom, but the focus goes before the button is released. The late
  // release below must then find no drag to finish.
  Send(WM_LBUTTONDOWN, 30, 20, MK_LBUTTON);
  Send(WM_MOUSEMOVE, 90, 80, MK_LBUTTON);
  EXPECT_EQ(hwnd, GetCapture());
  SendMessage(hwnd, WM_KILLFOCUS, 0, 0);
  EXPECT_NE(hwnd, GetCapture());
  Send(WM_LBUTTONUP, 90, 80);
  EXPECT_EQ(zoomed, rect());
  // The band was taken off with the focus: the picture is what a repaint draws.
  EXPECT_EQ(S_OK, view->ZoomOut(dtZoomOutOptionToPreviousZoomRect));
  EXPECT_EQ(whole, rect());
  EXPECT_EQ(S_OK, view->ZoomOut(dtZoomOutOptionToPreviousZoomRect));  // the history is empty
  EXPECT_EQ(whole, rect());
  // Clears any error object left on the thread, so the text read afterwards can only come from the
  // next call.
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(E_INVALIDARG, view->ZoomOut(3));
  EXPECT_EQ(u"Unrecognized code [3] for 'ZoomOutTo' parameter of 'ZoomOut' method", TakeErrorText());
}

TEST_F(EditedView, TheSelectionIsInvertedOverItsPointsAndADoubleClickSelectsASegment) {
  Attach(MakeDocument({-100, 100}, 0));
  // The colour is sampled with nothing selected and serves as the reference for all columns. Rows
  // 3 and 97 lie close to the top and bottom edges, so the checks also show that the inversion
  // spans the height.
  const COLORREF back = At(Draw(), 30, 3);
  ASSERT_EQ(S_OK, view->SetSelection(20, 80));
  std::vector<COLORREF> px = Draw();
  // Columns inside the selection are inverted over the whole height; those outside are not.
  for (int y : {3, 97}) {
    // XOR with white flips every bit of the three channels, which is what inverting a pixel means.
    // With one point per column, 30 and 70 fall inside the selection of 20 to 80, and 10 and 90
    // outside.
    EXPECT_EQ(RGB(255, 255, 255) ^ back, At(px, 30, y)) << y;
    EXPECT_EQ(RGB(255, 255, 255) ^ back, At(px, 70, y)) << y;
    EXPECT_EQ(back, At(px, 10, y)) << y;
    EXPECT_EQ(back, At(px, 90, y)) << y;
  }
  // A one-point selection shows nothing.
  ASSERT_EQ(S_OK, view->SetSelection(50, 50));
  px = Draw();
  EXPECT_EQ(back, At(px, 30, 3));
  // Double clicks select the segment under the pointer, in any mode.
  for (WaveformEditingMode mode : {dtEditingModeViewOnly, dtEditingModeEditSelect}) {
    ASSERT_EQ(S_OK, view->put_Mode(mode));
    Send(WM_LBUTTONDBLCLK, 150, 50);
    EXPECT_EQ(std::make_pair(LONG{100}, LONG{199}), Selection());
    Send(WM_LBUTTONDBLCLK, 20, 50);
    EXPECT_EQ(std::make_pair(LONG{0}, LONG{99}), Selection());
  }
  // The ruler's view of segments: the device x after each one.
  CComVariant boundaries;
  ASSERT_EQ(S_OK, Self()->GetSegmentBoundaryDevicePositions(&boundaries));
  const std::vector<LONG> xs = TestPointsOf(&boundaries);
  ASSERT_EQ(2u, xs.size());
  EXPECT_NEAR(100, xs[0], 1);
  // The last boundary is the position after the final point, so it is near 200, the full width,
  // and not near column 199.
  EXPECT_NEAR(kWidth, xs[1], 1);
  // Segments are counted from zero: 1 is the second one, points 100 to 199.
  ASSERT_EQ(S_OK, Self()->SelectSegment(1));
  EXPECT_EQ(std::make_pair(LONG{100}, LONG{199}), Selection());
  LONG lx = 0, rx = 0;
  ASSERT_EQ(S_OK, Self()->GetSelectionLeftDeviceX(&lx));
  ASSERT_EQ(S_OK, Self()->GetSelectionRightDeviceX(&rx));
  EXPECT_NEAR(100, lx, 1);
  EXPECT_NEAR(kWidth, rx, 2);
  EXPECT_EQ(E_POINTER, Self()->GetSelectionLeftDeviceX(nullptr));
}

TEST_F(EditedView, SelectionCommandsLimitToTheDataAndRefuseReversedRanges) {
  Attach(MakeDocument({-100}, 0));
  // The display width is first freed from the document's width, so that it can be given a number
  // of points of its own.
  ASSERT_EQ(S_OK, view->put_DisplayWidthEqualsDocWidth(VARIANT_FALSE));
  ASSERT_EQ(S_OK, view->put_PropertyCheckingEnabled(VARIANT_FALSE));
  ASSERT_EQ(S_OK, view->put_DisplayNumPoints(100));
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(E_INVALIDARG, view->SetSelection(30, 10));
  EXPECT_EQ(u"Invalid selection range (left [30] is greater than right [10])", TakeErrorText());
  // 15 is the change of the selection and 2 that of the display. The list was last cleared in
  // Attach, so an exact match also means that the three property settings above raised no events.
  EXPECT_EQ((std::vector<DISPID>{15, 2}), ids);  // listeners re-read it all the same
  // Ends outside the data are moved to the nearest point: -5 becomes 0 and 500 becomes 99, the
  // last of 100 points.
  ASSERT_EQ(S_OK, view->SetSelection(-5, 500));
  EXPECT_EQ(std::make_pair(LONG{0}, LONG{99}), Selection());
  // A device range equal to the highlight's is no change, whatever its order; another one
  // reversed is refused.
  LONG lx = 0, rx = 0;
  Self()->GetSelectionLeftDeviceX(&lx);
  Self()->GetSelectionRightDeviceX(&rx);
  // The ends are passed in reverse on purpose. The call succeeds because the range equals the one
  // already highlighted, a test that must come before the check of the order.
  EXPECT_EQ(S_OK, view->SetDeviceSelection(rx, lx));
  EXPECT_EQ(E_INVALIDARG, view->SetDeviceSelection(50, 10));
  EXPECT_EQ(std::make_pair(LONG{0}, LONG{99}), Selection());
  EXPECT_EQ(S_OK, view->SetDeviceSelection(10, 50));
  EXPECT_EQ(std::make_pair(IndexAt(10), IndexAt(50)), Selection());
}

TEST_F(EditedView, ClearPasteAndDocWidthAreOneUndoStepEach) {
  std::vector<LONG> points(100);
  // Each point holds its own index times 1000, so after a cut or paste the value tells where a
  // point came from.
  for (LONG i = 0; i < 100; ++i) points[static_cast<size_t>(i)] = i * 1000;
  // A document of the manager's list: the clipboard is the manager's.
  CComPtr<IVlrWaveformManager> manager;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VlrWaveformManager, nullptr, CLSCTX_ALL, IID_IVlrWaveformManager,
                                   reinterpret_cast<void**>(&manager)));
  CComPtr<IVlrWaveDataList> list;
  ASSERT_EQ(S_OK, manager->get_WaveDataList(&list));
  CComPtr<IVlrWaveData> doc;
  ASSERT_EQ(S_OK, list->NewWaveData(CComBSTR(u"edited"), VARIANT_TRUE, &doc));
  ASSERT_EQ(S_OK, doc->put_Points(TestPoints(points)));
  // Filling in the points may itself be undoable. The history is emptied so that the undo names
  // and the Undo calls below concern the view's commands only.
  ASSERT_EQ(S_OK, doc->ClearUndoRedo());
  Attach(doc);
  // Both ends belong to the selection, so 10 to 19 is ten points. Clearing them leaves 90, with
  // 9000 at index 9 followed directly by 20000, and the selection shrinks to the single point 10.
  ASSERT_EQ(S_OK, view->SetSelection(10, 19));
  ASSERT_EQ(S_OK, view->Clear());
  std::vector<LONG> after = DocumentPoints(document);
  ASSERT_EQ(90u, after.size());
  EXPECT_EQ(9000, after[9]);
  EXPECT_EQ(20000, after[10]);
  EXPECT_EQ(std::make_pair(LONG{10}, LONG{10}), Selection());
  LONG cursor = -1;
  view->get_CursorPos(&cursor);
  EXPECT_EQ(10, cursor);
  EXPECT_EQ(u"Clear", UndoName());
  ASSERT_EQ(S_OK, document->Undo());
  EXPECT_EQ(points, DocumentPoints(document));

  // Copy two points, paste them over one.
  ASSERT_EQ(S_OK, view->SetSelection(40, 41));
  // The result is kept and the error text fetched before the assertion, so that a failing Copy
  // reports its reason.
  const HRESULT copied = view->Copy();
  const std::u16string why = TakeErrorText();
  ASSERT_EQ(S_OK, copied) << std::string(why.begin(), why.end());
  ASSERT_EQ(S_OK, view->SetSelection(5, 5));
  ASSERT_EQ(S_OK, view->Paste());
  after = DocumentPoints(document);
  ASSERT_EQ(101u, after.size());
  // The single selected point is replaced and not merely moved along: 100 - 1 + 2 = 101 points,
  // with 40000 and 41000 standing where 5000 was.
  EXPECT_EQ((std::vector<LONG>{4000, 40000, 41000, 6000}), std::vector<LONG>(after.begin() + 4, after.begin() + 8));
  EXPECT_EQ(u"Paste", UndoName());
  ASSERT_EQ(S_OK, document->Undo());

  ASSERT_EQ(S_OK, view->put_DisplayWidthEqualsDocWidth(VARIANT_FALSE));
  ASSERT_EQ(S_OK, view->put_DisplayNumPoints(50));
  // Here the document follows the display, the reverse of the usual tie: its 100 points are cut to
  // the 50 on show, as one undo step.
  ASSERT_EQ(S_OK, view->SetDocWidthToDisplayWidth());
  LONG n = 0;
  document->get_DataPoints(&n);
  EXPECT_EQ(50, n);
  EXPECT_EQ(u"Set Document Width To Display Width", UndoName());
}

TEST_F(EditedView, CutDeletesNothingWhenTheCopyFails) {
  // A view without a window cannot put its picture on the clipboard.
  CLSID clsid{};
  ASSERT_EQ(S_OK, CLSIDFromProgID(u"VlrWaveformEditor.VlrWaveViewCtl", &clsid));
  CComPtr<IVlrWaveViewCtl> bare;
  // Created directly, without a container, so the view never gets a window. Cut has to copy first
  // and may delete only after the copy succeeded, which the count of 100 points below confirms.
  ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IVlrWaveViewCtl, reinterpret_cast<void**>(&bare)));
  CComPtr<IVlrWaveData> doc = MakeDocument({-100}, 0);
  ASSERT_EQ(S_OK, bare->putref_Document(doc));
  ASSERT_EQ(S_OK, bare->SetSelection(10, 19));
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(E_UNEXPECTED, bare->Cut());
  EXPECT_EQ(u"Invalid window handle", TakeErrorText());
  LONG n = 0;
  doc->get_DataPoints(&n);
  EXPECT_EQ(100, n);
  // Without a document the commands say so.
  ASSERT_EQ(S_OK, bare->putref_Document(nullptr));
  EXPECT_EQ(E_UNEXPECTED, bare->Clear());
  EXPECT_EQ(u"Not attached to a waveform document object", TakeErrorText());
}

TEST_F(EditedView, ArrowKeysNudgeTheCurrentMarker) {
  Attach(MakeDocument({-200}, 0));
  // Left, right, bottom and top. Left and right are point indexes, bottom and top are values.
  ASSERT_EQ(S_OK, view->SetMarkers(50, 150, -0.5, 0.5));
  // The range from -1 to 1 is 2 wide, and 2 / 4096 levels is 1 / 2048.
  const double level = 1.0 / 2048;  // 12 bits
  auto markers = [&] {
    LONG l = 0, r = 0;
    double b = 0, t = 0;
    view->get_MarkerLeft(&l);
    view->get_MarkerRight(&r);
    view->get_MarkerBottom(&b);
    view->get_MarkerTop(&t);
    return std::make_tuple(l, r, b, t);
  };
  struct Case {
    std::function<void()> before;
    UINT key;
    std::tuple<LONG, LONG, double, double> expected;
  };
  // The cases build on each other, so each expected tuple carries the effects of the earlier keys.
  // Setting a marker makes it the current one: after the left marker is put at 60, the right arrow
  // moves it to 61 and leaves the right marker at 149. The letter key must change nothing.
  const Case cases[] = {
      {[] {}, VK_LEFT, {50, 149, -0.5, 0.5}},  // the right and top markers are current at first
      {[] {}, VK_UP, {50, 149, -0.5, 0.5 + level}},
      {[&] { view->put_MarkerLeft(60); }, VK_RIGHT, {61, 149, -0.5, 0.5 + level}},
      {[&] { view->put_MarkerBottom(-0.25); }, VK_DOWN, {61, 149, -0.25 - level, 0.5 + level}},
      {[] {}, 'A', {61, 149, -0.25 - level, 0.5 + level}},
  };
  for (const Case& c : cases) {
    c.before();
    SendMessage(hwnd, WM_KEYDOWN, c.key, 0);
    // The doubles can be compared exactly, because every value is a sum of powers of two that a
    // double holds without rounding.
    EXPECT_EQ(c.expected, markers()) << c.key;
  }
  // Without quantization a step is the smallest one.
  ASSERT_EQ(S_OK, view->put_RestrictToQuantizationLevels(VARIANT_FALSE));
  SendMessage(hwnd, WM_KEYDOWN, VK_DOWN, 0);
  // The bottom marker is still the current one from the table. With the restriction off, a key
  // moves it by 2^-31, which is one unit of a stored LONG.
  EXPECT_EQ(-0.25 - level - std::ldexp(1.0, -31), std::get<2>(markers()));
  // By this answer a dialog leaves the arrow keys to the view; otherwise it would use them to move
  // between controls.
  EXPECT_EQ(DLGC_WANTARROWS, SendMessage(hwnd, WM_GETDLGCODE, 0, 0));
}

TEST_F(EditedView, EachDrawingModeShowsItsOwnPointer) {
  // This call finds a module but does not load one. It relies on the control created in SetUp
  // having brought the library into the process.
  HMODULE module = GetModuleHandleA("VlrWaveformEditor.so");
  ASSERT_TRUE(module);
  const HCURSOR cross = LoadCursorW(nullptr, IDC_CROSS);
  struct Case {
    WaveformEditingMode mode;
    WORD resource;
  } cases[] = {{dtEditingModeFreehandDraw, 125}, {dtEditingModeLineDraw, 126}, {dtEditingModeZoom, 127}};
  for (const Case& c : cases) {
    ASSERT_EQ(S_OK, view->put_Mode(c.mode));
    // Clearing the pointer first makes sure that the one found afterwards was set by the message
    // and not left over from the previous mode.
    SetCursor(nullptr);
    SendMessage(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    // LoadCursorW hands out a shared handle, so loading the same resource again gives the handle
    // the view uses, and the two can be compared directly.
    const HCURSOR expected = LoadCursorW(module, MAKEINTRESOURCEW(c.resource));
    ASSERT_TRUE(expected) << c.resource;
    EXPECT_NE(cross, expected);
    EXPECT_EQ(expected, GetCursor()) << c.resource;
  }
}

TEST_F(EditedView, GridLinesAreNewWhenGridChangedArrives) {
  std::vector<size_t> seen;
  // The handler asks for the grid lines while the event is still being raised. If the view raised
  // it before working out the new lines, the counts stored here would differ from those read after
  // the call.
  container->Host().SetEventHandler(13, [&](DISPPARAMS*) {
    CComVariant values;
    Self()->GetGridXLineValues(&values);
    seen.push_back(values.vt == VT_EMPTY ? 0 : values.parray->rgsabound[0].cElements);
  });
  ASSERT_EQ(S_OK, view->put_NumXGridLines(4));
  CComVariant now;
  ASSERT_EQ(S_OK, Self()->GetGridXLineValues(&now));
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(now.parray->rgsabound[0].cElements, seen[0]);
  CComVariant ten;
  ASSERT_EQ(S_OK, view->put_NumXGridLines(10));
  ASSERT_EQ(S_OK, Self()->GetGridXLineValues(&ten));
  // Guards the comparisons against passing by accident: four and ten lines must give different
  // counts.
  EXPECT_NE(seen[0], ten.parray->rgsabound[0].cElements);
  EXPECT_EQ(ten.parray->rgsabound[0].cElements, seen[1]);
}

TEST_F(EditedView, AHostedViewKeepsItsLargeCoordinatesAfterInitNew) {
  // The container initialised the view new; device positions beyond 16 bits still count.
  Attach(MakeDocument({-200}, 0));
  // 40000 is above the largest signed 16-bit number, 32767. Cut down to 16 bits it would come back
  // as -25536.
  ASSERT_EQ(S_OK, view->put_CursorDevicePos(40000));
  LONG far = 0;
  view->get_CursorDevicePos(&far);
  EXPECT_GT(far, 32767);
}

// An editable view linked at run time to a thumbnail view in a second container.
class LinkedViews : public EditedView {
 protected:
  // Both containers are switched to user mode before the views are linked. Property checking is
  // turned off only while the second view is made a thumbnail, a change of type at run time, and
  // turned on again at once.
  void SetUp() override {
    EditedView::SetUp();
    thumbHost = std::make_unique<CAxTestContainer>(kWidth, kHeight);
    ASSERT_EQ(S_OK, thumbHost->CreateControl(u"VlrWaveformEditor.VlrWaveViewCtl"));
    thumb = CComPtr<IVlrWaveViewCtl>::from(thumbHost->Host().Control());
    ASSERT_TRUE(thumb);
    LONG h = 0;
    thumb->get_Window(&h);
    thumbWindow = reinterpret_cast<HWND>(static_cast<intptr_t>(h));
    ASSERT_EQ(S_OK, container->Host().SetUserMode(true));
    ASSERT_EQ(S_OK, thumbHost->Host().SetUserMode(true));
    ASSERT_EQ(S_OK, thumb->put_PropertyCheckingEnabled(VARIANT_FALSE));
    ASSERT_EQ(S_OK, thumb->put_Type(dtViewTypeThumbnail));
    ASSERT_EQ(S_OK, thumb->put_PropertyCheckingEnabled(VARIANT_TRUE));
    Attach(MakeDocument({-400}, 0));
    ASSERT_EQ(S_OK, view->put_AssociatedView(thumb));
    ASSERT_EQ(S_OK, thumb->put_AssociatedView(view));
    // The thumbnail's event 3 goes into the same list under the number 103. One list then shows
    // the order of events across both views.
    thumbHost->Host().SetEventHandler(3, [this](DISPPARAMS*) { ids.push_back(103); });
    Clear();
  }
  // The link is undone in both directions while both views still exist. The checks for null cover
  // a SetUp that stopped before the views were there.
  void TearDown() override {
    if (view) view->put_AssociatedView(nullptr);
    if (thumb) thumb->put_AssociatedView(nullptr);
    thumb.Release();
    thumbHost.reset();
    EditedView::TearDown();
  }
  LONG ZoomLeft() {
    LONG l = -1;
    view->get_ZoomRectLeft(&l);
    return l;
  }
  std::unique_ptr<CAxTestContainer> thumbHost;
  CComPtr<IVlrWaveViewCtl> thumb;
  HWND thumbWindow = nullptr;
};

TEST_F(LinkedViews, SetZoomTellsItsListenersBeforeItMovesTheThumbnailsBox) {
  ASSERT_EQ(S_OK, view->SetZoom(100, 199, -0.5, 0.5));
  // DisplayChanged, GridChanged, MarkersChanged, SelectionChanged, SegmentPositionsChanged,
  // then the thumbnail's box.
  EXPECT_EQ((std::vector<DISPID>{2, 13, 14, 15, 16, 103}), ids);
  Clear();
  // The same rectangle again does nothing at all.
  ASSERT_EQ(S_OK, view->SetZoom(100, 199, -0.5, 0.5));
  EXPECT_TRUE(ids.empty());
  // A refused rectangle still tells everyone, and the box goes to the unchanged one.
  SetErrorInfo(0, nullptr);
  // The bottom value lies far outside the range of the data, so the zoom is refused. The first
  // five notifications come in the same order as for a successful zoom.
  EXPECT_TRUE(FAILED(view->SetZoom(100, 199, -5e9, 0.5)));
  EXPECT_EQ((std::vector<DISPID>{2, 13, 14, 15, 16}), std::vector<DISPID>(ids.begin(), ids.begin() + 5));
  LONG boxLeft = 0;
  thumb->get_ThumbnailZoomBoxLeft(&boxLeft);
  EXPECT_EQ(100, boxLeft);
}

TEST_F(LinkedViews, DraggingTheThumbnailsBoxMovesTheEditableViewWhenReleased) {
  // Points 0 to 99 of 400 are a quarter of the document, so the box covers about 50 of the
  // thumbnail's 200 columns: x 20 is on it and x 150 is not.
  ASSERT_EQ(S_OK, view->SetZoom(0, 99, -1.0, 1.0));
  Clear();
  WaveformEditingMode mode{};
  thumb->get_Mode(&mode);
  ASSERT_EQ(dtEditingModeZoomBox, mode);
  // The box covers the first quarter of the thumbnail: the four-way arrow shows over it only.
  const HCURSOR move = LoadCursorW(nullptr, IDC_SIZEALL);
  POINT over{20, 50}, beside{150, 50};
  for (const POINT& p : {over, beside}) {
    POINT screenPoint = p;
    ClientToScreen(thumbWindow, &screenPoint);
    // WM_SETCURSOR carries no position, so the real pointer must stand at the point, in screen
    // coordinates, before the message is sent.
    SetCursorPos(screenPoint.x, screenPoint.y);
    SetCursor(nullptr);
    SendMessage(thumbWindow, WM_SETCURSOR, reinterpret_cast<WPARAM>(thumbWindow), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    if (p.x == over.x)
      EXPECT_EQ(move, GetCursor());
    else
      EXPECT_NE(move, GetCursor());
  }
  SendMessage(thumbWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 50));
  for (int x = 30; x <= 100; x += 10) SendMessage(thumbWindow, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, 50));
  EXPECT_EQ(0, ZoomLeft());  // the editable view waits for the release
  EXPECT_EQ(thumbWindow, GetCapture());
  SendMessage(thumbWindow, WM_LBUTTONUP, 0, MAKELPARAM(100, 50));
  EXPECT_NE(thumbWindow, GetCapture());
  // One event for the whole drag, although eight moves were sent.
  EXPECT_EQ(1, std::count(ids.begin(), ids.end(), DISPID{103}));
  // Moved by 80 of the thumbnail's 200 pixels.
  LONG shown = 0;
  thumb->get_DisplayNumPoints(&shown);
  // The columns are converted to points by the number of points the thumbnail shows. With 400
  // shown, 80 columns are 160 points, and the tolerance of 8 points is four columns.
  EXPECT_NEAR(80.0 * shown / kWidth, ZoomLeft(), shown / 50.0);
}

TEST_F(EditedView, AFailedPushOfTheZoomBoxIsReportedAndTheZoomsOwnFailureWins) {
  // Linked to a view that is no thumbnail, every push of the box fails.
  CAxTestContainer otherHost(kWidth, kHeight);
  ASSERT_EQ(S_OK, otherHost.CreateControl(u"VlrWaveformEditor.VlrWaveViewCtl"));
  CComPtr<IVlrWaveViewCtl> other = CComPtr<IVlrWaveViewCtl>::from(otherHost.Host().Control());
  ASSERT_TRUE(other);
  ASSERT_EQ(S_OK, container->Host().SetUserMode(true));
  ASSERT_EQ(S_OK, view->put_AssociatedView(other));
  SetErrorInfo(0, nullptr);
  // The zoom itself succeeds, but the result reports the failed push, so a caller must not take
  // this error to mean that the zoom rectangle is unchanged.
  EXPECT_EQ(E_UNEXPECTED, view->SetZoom(10, 50, -0.5, 0.5));
  EXPECT_EQ(u"Unable to set thumbnail view's zoom box", TakeErrorText());
  LONG left = 0;
  view->get_ZoomRectLeft(&left);
  EXPECT_EQ(10, left);  // the view's own change stays
  // When the zoom itself fails too, its failure is the result and the push is still reported.
  SetErrorInfo(0, nullptr);
  // Both parts fail here. The HRESULT is that of the zoom, while the error text is that of the
  // push, so the two describe different failures.
  const HRESULT hr = view->SetZoom(20, 60, -5e9, 0.5);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_NE(E_UNEXPECTED, hr);
  EXPECT_EQ(u"Unable to set thumbnail view's zoom box", TakeErrorText());
  // The link must go before the function ends, because the other view's container is a local
  // object and is destroyed there.
  ASSERT_EQ(S_OK, view->put_AssociatedView(nullptr));
}

// The class keeps one record of its thumbnail for design time, ThumbnailView(FALSE), and one for
// run time, ThumbnailView(TRUE). One view is entered in both and must leave both when its type
// changes.
TEST(WaveViewRecords, ATypeChangeLeavesBothThumbnailRecords) {
  auto r = vlr::testing::regsvr({"-s", vlr::testing::module_path("VlrWaveformEditor.so")});
  ASSERT_EQ(0, r.status) << r.output;
  CoInitialize(nullptr);
  {
    CComObject<CVlrWaveViewCtl>* v = nullptr;
    ASSERT_EQ(S_OK, CComObject<CVlrWaveViewCtl>::CreateInstance(&v));
    // CreateInstance returns the object with a reference count of zero, so this pointer takes the
    // first reference and frees the object at the end. The inner block makes that happen before
    // CoUninitialize.
    CComPtr<IVlrWaveViewCtl> keep = v;
    // Made the thumbnail at design time, then changed at run time with checking off.
    ASSERT_EQ(S_OK, v->put_Type(dtViewTypeThumbnail));
    EXPECT_EQ(v, CVlrWaveViewCtl::ThumbnailView(FALSE));
    // Set directly on the object, as no container is there to tell it that it now runs in user
    // mode. Putting the same type again then enters the view in the second record.
    v->m_bUserMode = TRUE;
    ASSERT_EQ(S_OK, v->put_PropertyCheckingEnabled(VARIANT_FALSE));
    ASSERT_EQ(S_OK, v->put_Type(dtViewTypeThumbnail));
    EXPECT_EQ(v, CVlrWaveViewCtl::ThumbnailView(TRUE));
    ASSERT_EQ(S_OK, v->put_Type(dtViewTypeEditable));
    EXPECT_EQ(nullptr, CVlrWaveViewCtl::ThumbnailView(TRUE));
    EXPECT_EQ(nullptr, CVlrWaveViewCtl::ThumbnailView(FALSE));
  }
  CoUninitialize();
}

TEST(WaveViewThumbnailBox, AnUnchangedBoxIsQuietAndADisabledOneNeedsAWindow) {
  auto r = vlr::testing::regsvr({"-s", vlr::testing::module_path("VlrWaveformEditor.so")});
  ASSERT_EQ(0, r.status) << r.output;
  CoInitialize(nullptr);
  {
    CComObject<CVlrWaveViewCtl>* v = nullptr;
    ASSERT_EQ(S_OK, CComObject<CVlrWaveViewCtl>::CreateInstance(&v));
    CComPtr<IVlrWaveViewCtl> keep = v;
    ASSERT_EQ(S_OK, v->put_Type(dtViewTypeThumbnail));
    EXPECT_EQ(S_OK, v->SetThumbnailZoomBox(10, 20, -0.5, 0.5));
    // The same box a second time is no change and succeeds, which it must do without a window too.
    EXPECT_EQ(S_OK, v->SetThumbnailZoomBox(10, 20, -0.5, 0.5));
    ASSERT_EQ(S_OK, v->put_ThumbnailZoomBoxEnabled(VARIANT_FALSE));
    SetErrorInfo(0, nullptr);
    // A box that differs needs a device context while the box is disabled, and a view without a
    // window has none. The call fails before anything is stored, so the left edge read below is
    // still 10.
    EXPECT_EQ(E_UNEXPECTED, v->SetThumbnailZoomBox(30, 40, -0.25, 0.25));
    EXPECT_EQ(u"Unable to get temporary device context", TakeErrorText());
    LONG left = 0;
    v->get_ThumbnailZoomBoxLeft(&left);
    EXPECT_EQ(10, left);
  }
  CoUninitialize();
}

}  // namespace
