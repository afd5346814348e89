// The wave view hosted in a container: what it paints through IViewObject::Draw, and how it
// follows its document and tells its host.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VlrWaveformEditor_disp.h"
#include "atl.h"
#include "atl_control.h"
#include "atl_host.h"
#include "win.h"
// Last: the system's file-control header defines names the COM headers use.
#include "regsvr_runner.h"

namespace {

constexpr int kWidth = 120;
constexpr int kHeight = 81;
constexpr LONG kHalfScale = 1073741824;  // 0.5 of full scale

class HostedView : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = vlr::testing::regsvr({"-s", vlr::testing::module_path("VlrWaveformEditor.so")});
    ASSERT_EQ(0, r.status) << r.output;
    CoInitialize(nullptr);
    container = std::make_unique<CAxTestContainer>(kWidth, kHeight);
    ASSERT_EQ(S_OK, container->CreateControl(u"VlrWaveformEditor.VlrWaveViewCtl"));
    view = CComPtr<IVlrWaveViewCtl>::from(container->Host().Control());
    ASSERT_TRUE(view);
    CComPtr<IVlrWaveformManager> manager;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VlrWaveformManager, nullptr, CLSCTX_ALL, IID_IVlrWaveformManager,
                                     reinterpret_cast<void**>(&manager)));
    CComPtr<IVlrWaveDataList> list;
    ASSERT_EQ(S_OK, manager->get_WaveDataList(&list));
    ASSERT_EQ(S_OK, list->NewWaveData(CComBSTR(u"drawn"), VARIANT_FALSE, &document));
  }
  void TearDown() override {
    view.Release();
    document.Release();
    container.reset();
    CoUninitialize();
  }
  // n points, all of one value.
  void SetPoints(LONG n, LONG value) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(n));
    LONG* data = nullptr;
    SafeArrayAccessData(array, reinterpret_cast<void**>(&data));
    for (LONG i = 0; i < n; ++i) data[i] = value;
    SafeArrayUnaccessData(array);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_I4;
    v.parray = array;
    ASSERT_EQ(S_OK, document->put_Points(v));
    VariantClear(&v);
  }
  // The view drawn into a memory bitmap of its client size, as pixels row by row.
  std::vector<COLORREF> Draw() {
    CComPtr<IViewObject> vo = CComPtr<IViewObject>::from(view.operator->());
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateBitmap(kWidth, kHeight, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECTL bounds{0, 0, kWidth, kHeight};
    EXPECT_EQ(S_OK, vo->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0));
    // Pixels are read in device units, whatever mapping the drawing left behind.
    SetMapMode(dc, MM_TEXT);
    SetViewportOrgEx(dc, 0, 0, nullptr);
    SetWindowOrgEx(dc, 0, 0, nullptr);
    std::vector<COLORREF> out;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) out.push_back(GetPixel(dc, x, y));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return out;
  }
  static std::vector<int> RowsOf(const std::vector<COLORREF>& px, int x, COLORREF color) {
    std::vector<int> rows;
    for (int y = 0; y < kHeight; ++y)
      if (px[static_cast<size_t>(y * kWidth + x)] == color) rows.push_back(y);
    return rows;
  }

  std::unique_ptr<CAxTestContainer> container;
  CComPtr<IVlrWaveViewCtl> view;
  CComPtr<IVlrWaveData> document;
};

// Records the view's events by dispatch id.
struct EventLog {
  std::vector<DISPID> ids;
  void Listen(CAxHostWindow& host) {
    for (DISPID id = 1; id <= 16; ++id) host.SetEventHandler(id, [this, id](DISPPARAMS*) { ids.push_back(id); });
  }
};

TEST_F(HostedView, PaintsBackgroundGridAndTheWaveformWhereTheMappingPutsThem) {
  RECT client{};
  GetClientRect(reinterpret_cast<HWND>(static_cast<intptr_t>([&] {
                  LONG h = 0;
                  view->get_Window(&h);
                  return h;
                }())),
                &client);
  ASSERT_EQ(kWidth, client.right);
  ASSERT_EQ(kHeight, client.bottom);
  // No document: background and the grid only.
  std::vector<COLORREF> px = Draw();
  const COLORREF gray = RGB(127, 127, 127);
  const COLORREF yellow = RGB(255, 255, 0);
  EXPECT_TRUE(RowsOf(px, kWidth / 2 + 3, yellow).empty());
  EXPECT_FALSE(RowsOf(px, 1, gray).empty());  // a horizontal grid line crosses every column
  ASSERT_EQ(S_OK, view->put_GridEnabled(VARIANT_FALSE));
  px = Draw();
  EXPECT_TRUE(RowsOf(px, 1, gray).empty());
  EXPECT_EQ(RGB(0, 0, 0), px[static_cast<size_t>(5 * kWidth + 5)]);

  // Half of full scale with Y from -1 to 1 lies a quarter of the way down the client area.
  SetPoints(100, kHalfScale);
  ASSERT_EQ(S_OK, view->putref_Document(document));
  LONG n = 0;
  view->get_DisplayNumPoints(&n);
  EXPECT_EQ(100, n);
  px = Draw();
  const std::vector<int> rows = RowsOf(px, kWidth / 2, yellow);
  ASSERT_EQ(1u, rows.size());
  EXPECT_NEAR((kHeight - 1) / 4.0, rows[0], 1.0);
  // The background colour fills the rest.
  ASSERT_EQ(S_OK, view->put_BackColor(RGB(0, 0, 128)));
  px = Draw();
  EXPECT_EQ(RGB(0, 0, 128), px[static_cast<size_t>((kHeight - 5) * kWidth + 5)]);
}

// The mapping stretches the whole drawing over the client area, so any new size must repaint all
// of it: a window tiled narrower and taller kept its old picture above the strip it gained.
TEST_F(HostedView, ANewSizeRepaintsTheWholeView) {
  LONG handle = 0;
  ASSERT_EQ(S_OK, view->get_Window(&handle));
  const HWND window = reinterpret_cast<HWND>(static_cast<intptr_t>(handle));
  const struct {
    int width, height;
  } sizes[] = {{kWidth / 2, kHeight * 2}, {kWidth * 2, kHeight * 2}, {kWidth, kHeight}, {kWidth, kHeight / 2}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
    ValidateRect(window, nullptr);
    ASSERT_EQ(S_OK, container->Host().SetControlRect(RECT{0, 0, s.width, s.height}));
    RECT due{};
    GetUpdateRect(window, &due, FALSE);
    EXPECT_EQ(0, due.left);
    EXPECT_EQ(0, due.top);
    EXPECT_EQ(s.width, due.right);
    EXPECT_EQ(s.height, due.bottom);
  }
}

TEST_F(HostedView, DocumentChangesRelayoutRepaintAndTellTheHost) {
  SetPoints(100, kHalfScale);
  EventLog log;
  log.Listen(container->Host());
  ASSERT_EQ(S_OK, view->putref_Document(document));
  EXPECT_EQ((std::vector<DISPID>{1, 13, 14, 15, 16}), log.ids);
  log.ids.clear();
  ASSERT_EQ(S_OK, view->putref_Document(document));  // the same document: nothing
  EXPECT_TRUE(log.ids.empty());

  // New points: the width follows the document, the line moves, the events come in order.
  SetPoints(300, -kHalfScale);
  EXPECT_EQ((std::vector<DISPID>{13, 14, 15, 16, 1}), log.ids);
  LONG n = 0;
  view->get_DisplayNumPoints(&n);
  EXPECT_EQ(300, n);
  const std::vector<int> rows = RowsOf(Draw(), kWidth / 2, RGB(255, 255, 0));
  ASSERT_EQ(1u, rows.size());
  EXPECT_NEAR(3 * (kHeight - 1) / 4.0, rows[0], 1.0);

  // With the width decoupled a change of length leaves the display as set.
  ASSERT_EQ(S_OK, view->put_DisplayWidthEqualsDocWidth(VARIANT_FALSE));
  SetPoints(50, 0);
  view->get_DisplayNumPoints(&n);
  EXPECT_EQ(300, n);
  ASSERT_EQ(S_OK, view->putref_Document(nullptr));
}

TEST_F(HostedView, PropertyEventsComeInTheirOrder) {
  EventLog log;
  log.Listen(container->Host());
  struct Case {
    std::function<HRESULT()> put;
    std::vector<DISPID> events;
    const char* name;
  };
  IVlrWaveViewCtl* v = view;
  const Case cases[] = {
      {[v] { return v->put_DisplayYMin(-2.0); }, {2, 13, 14, 16}, "DisplayYMin"},
      {[v] { return v->put_NumQuantizationBits(8); }, {2, 13, 14, 15}, "NumQuantizationBits"},
      {[v] { return v->put_NumXGridLines(4); }, {2, 13}, "NumXGridLines"},
      {[v] { return v->put_XMarkersEnabled(VARIANT_TRUE); }, {2, 14}, "XMarkersEnabled"},
      {[v] { return v->put_MarkerLeft(20); }, {2, 14}, "MarkerLeft with X markers on"},
      {[v] { return v->put_MarkerBottom(0.25); }, {14}, "MarkerBottom with Y markers off"},
      {[v] { return v->put_CursorEnabled(VARIANT_TRUE); }, {2}, "CursorEnabled"},
      {[v] { return v->put_CursorPos(30); }, {2}, "CursorPos"},
      {[v] { return v->put_GridColor(RGB(1, 2, 3)); }, {}, "GridColor"},
  };
  for (const Case& k : cases) {
    log.ids.clear();
    EXPECT_EQ(S_OK, k.put()) << k.name;
    EXPECT_EQ(k.events, log.ids) << k.name;
  }
  LONG pos = 0;
  view->get_CursorPos(&pos);
  EXPECT_EQ(30, pos);
  // A resize moves every element on the device.
  log.ids.clear();
  ASSERT_EQ(S_OK, container->Host().SetControlRect(RECT{0, 0, kWidth / 2, kHeight}));
  EXPECT_EQ((std::vector<DISPID>{13, 14, 15, 16}), log.ids);
}

TEST_F(HostedView, TheThumbnailFollowsItsEditableViewAndLeadsItsZoom) {
  CAxTestContainer thumbHost(kWidth, kHeight / 2);
  ASSERT_EQ(S_OK, thumbHost.CreateControl(u"VlrWaveformEditor.VlrWaveViewCtl"));
  CComPtr<IVlrWaveViewCtl> thumb = CComPtr<IVlrWaveViewCtl>::from(thumbHost.Host().Control());
  ASSERT_TRUE(thumb);
  ASSERT_EQ(S_OK, container->Host().SetUserMode(true));
  ASSERT_EQ(S_OK, thumbHost.Host().SetUserMode(true));
  // At run time the type is fixed while property checking is on.
  EXPECT_EQ(E_UNEXPECTED, thumb->put_Type(dtViewTypeThumbnail));
  ASSERT_EQ(S_OK, thumb->put_PropertyCheckingEnabled(VARIANT_FALSE));
  ASSERT_EQ(S_OK, thumb->put_Type(dtViewTypeThumbnail));
  ASSERT_EQ(S_OK, thumb->put_PropertyCheckingEnabled(VARIANT_TRUE));

  SetPoints(400, 0);
  ASSERT_EQ(S_OK, view->putref_Document(document));
  ASSERT_EQ(S_OK, view->put_AssociatedView(thumb));
  ASSERT_EQ(S_OK, thumb->put_AssociatedView(view));
  CComPtr<IVlrWaveData> shown;
  ASSERT_EQ(S_OK, thumb->get_Document(&shown));
  EXPECT_EQ(CComPtr<IUnknown>::from(shown.operator->()), CComPtr<IUnknown>::from(document.operator->()));

  // Settings go over to the thumbnail.
  ASSERT_EQ(S_OK, view->put_NumQuantizationBits(6));
  LONG n = 0;
  thumb->get_NumQuantizationBits(&n);
  EXPECT_EQ(6, n);

  // The editable view's zoom is marked on the thumbnail, and zooms once.
  EventLog log;
  log.Listen(container->Host());
  ASSERT_EQ(S_OK, view->SetZoom(10, 50, -0.5, 0.5));
  EXPECT_EQ(1, std::count(log.ids.begin(), log.ids.end(), DISPID{2}));
  LONG left = 0, right = 0;
  double bottom = 0.0, top = 0.0;
  thumb->get_ThumbnailZoomBoxLeft(&left);
  thumb->get_ThumbnailZoomBoxRight(&right);
  thumb->get_ThumbnailZoomBoxBottom(&bottom);
  thumb->get_ThumbnailZoomBoxTop(&top);
  EXPECT_EQ(10, left);
  EXPECT_EQ(50, right);
  EXPECT_EQ(-0.5, bottom);
  EXPECT_EQ(0.5, top);

  // Moving the thumbnail's box zooms the editable view to it.
  ASSERT_EQ(S_OK, thumb->SetThumbnailZoomBox(100, 300, -0.25, 0.75));
  view->get_ZoomRectLeft(&left);
  view->get_ZoomRectRight(&right);
  view->get_ZoomRectBottom(&bottom);
  view->get_ZoomRectTop(&top);
  EXPECT_EQ(100, left);
  EXPECT_EQ(300, right);
  EXPECT_EQ(-0.25, bottom);
  EXPECT_EQ(0.75, top);

  // Unlinked, the editable view keeps its zoom to itself.
  ASSERT_EQ(S_OK, view->put_AssociatedView(nullptr));
  ASSERT_EQ(S_OK, thumb->put_AssociatedView(nullptr));
  ASSERT_EQ(S_OK, view->SetZoom(0, 20, -1.0, 1.0));
  thumb->get_ThumbnailZoomBoxLeft(&left);
  EXPECT_EQ(100, left);
  thumb.Release();
}

TEST_F(HostedView, FocusLinksTheEditableViewToTheRunTimeThumbnail) {
  CAxTestContainer thumbHost(kWidth, kHeight / 2);
  CAxTestContainer otherHost(kWidth, kHeight);
  ASSERT_EQ(S_OK, thumbHost.CreateControl(u"VlrWaveformEditor.VlrWaveViewCtl"));
  ASSERT_EQ(S_OK, otherHost.CreateControl(u"VlrWaveformEditor.VlrWaveViewCtl"));
  CComPtr<IVlrWaveViewCtl> thumb = CComPtr<IVlrWaveViewCtl>::from(thumbHost.Host().Control());
  CComPtr<IVlrWaveViewCtl> other = CComPtr<IVlrWaveViewCtl>::from(otherHost.Host().Control());
  for (CAxTestContainer* c : {container.get(), &thumbHost, &otherHost}) ASSERT_EQ(S_OK, c->Host().SetUserMode(true));
  ASSERT_EQ(S_OK, thumb->put_PropertyCheckingEnabled(VARIANT_FALSE));
  ASSERT_EQ(S_OK, thumb->put_Type(dtViewTypeThumbnail));
  ASSERT_EQ(S_OK, thumb->put_PropertyCheckingEnabled(VARIANT_TRUE));
  SetPoints(64, 0);
  ASSERT_EQ(S_OK, view->putref_Document(document));
  ASSERT_EQ(S_OK, view->put_XMarkersEnabled(VARIANT_TRUE));
  auto windowOf = [](IVlrWaveViewCtl* v) {
    LONG h = 0;
    v->get_Window(&h);
    return reinterpret_cast<HWND>(static_cast<intptr_t>(h));
  };
  auto linkedTo = [](IVlrWaveViewCtl* v) {
    CComPtr<IVlrWaveViewCtl> a;
    v->get_AssociatedView(&a);
    return CComPtr<IUnknown>::from(a.operator->());
  };
  auto unknownOf = [](IVlrWaveViewCtl* v) { return CComPtr<IUnknown>::from(v); };

  SetFocus(windowOf(view));
  EXPECT_EQ(unknownOf(thumb), linkedTo(view));
  EXPECT_EQ(unknownOf(view), linkedTo(thumb));
  LONG n = 0;
  thumb->get_DisplayNumPoints(&n);
  EXPECT_EQ(64, n);
  VARIANT_BOOL markers = VARIANT_FALSE;
  thumb->get_XMarkersEnabled(&markers);
  EXPECT_EQ(VARIANT_TRUE, markers);

  // The view that gets the focus next takes the thumbnail over; one that may not attach leaves it.
  SetFocus(windowOf(other));
  EXPECT_EQ(unknownOf(other), linkedTo(thumb));
  EXPECT_FALSE(linkedTo(view));
  ASSERT_EQ(S_OK, view->put_AttachToThumbnailEnabled(VARIANT_FALSE));
  SetFocus(windowOf(view));
  EXPECT_EQ(unknownOf(other), linkedTo(thumb));

  ASSERT_EQ(S_OK, other->put_AssociatedView(nullptr));
  ASSERT_EQ(S_OK, thumb->put_AssociatedView(nullptr));
}

}  // namespace
