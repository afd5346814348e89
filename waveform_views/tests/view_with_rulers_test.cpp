// The wave view with rulers hosted in a container: its layout, the members it passes on to its
// inner view, the events it relays, its ruler settings, its stream and its Copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VlrWaveformEditor_disp.h"
#include "atl.h"
#include "atl_composite.h"
#include "atl_control.h"
#include "atl_host.h"
#include "view_with_rulers_ctl.h"
#include "wave_view_ctl.h"
#include "win.h"
// Last: the system's file-control header defines names the COM headers use.
#include "regsvr_runner.h"

inline bool operator==(const SIZE& a, const SIZE& b) { return a.cx == b.cx && a.cy == b.cy; }
inline std::ostream& operator<<(std::ostream& os, const SIZE& s) { return os << s.cx << " x " << s.cy; }

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 300;

HWND WindowOf(IUnknown* control) {
  HWND h = nullptr;
  CComPtr<IOleWindow> w = CComPtr<IOleWindow>::from(control);
  if (w) w->GetWindow(&h);
  return h;
}

SIZE ClientSize(IUnknown* control) {
  RECT r{};
  GetClientRect(WindowOf(control), &r);
  return SIZE{r.right, r.bottom};
}

class Composite : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = vlr::testing::regsvr({"-s", vlr::testing::module_path("VlrWaveformEditor.so")});
    ASSERT_EQ(0, r.status) << r.output;
    CoInitialize(nullptr);
    Host(nullptr);
  }
  void TearDown() override {
    composite.Release();
    container.reset();
    CoUninitialize();
  }
  // A container with a composite, new or loaded from the stream.
  void Host(IStream* init) {
    composite.Release();
    container = std::make_unique<CAxTestContainer>(kWidth, kHeight);
    for (DISPID id = 1; id <= 16; ++id)
      container->Host().SetEventHandler(id, [this, id](DISPPARAMS* p) {
        Event e{id, {}};
        for (UINT i = p->cArgs; i-- > 0;) e.types.push_back(p->rgvarg[i].vt);
        events.push_back(e);
      });
    ASSERT_EQ(S_OK, container->CreateControl(u"VlrWaveformEditor.VlrWaveViewWithRulersCtl", init));
    composite = CComPtr<IVlrWaveViewWithRulersCtl>::from(container->Host().Control());
    ASSERT_TRUE(composite);
    impl = AtlGetThis<CVlrWaveViewWithRulersCtl>(composite);
    ASSERT_TRUE(impl);
    ASSERT_TRUE(impl->InnerView());
    ASSERT_TRUE(impl->HorizontalRuler());
    ASSERT_TRUE(impl->VerticalRuler());
  }
  IVlrWaveViewCtl* view() { return impl->InnerView(); }
  IVlrRulerCtl* hRuler() { return impl->HorizontalRuler(); }
  IVlrRulerCtl* vRuler() { return impl->VerticalRuler(); }
  LONG Long(HRESULT (IVlrWaveViewWithRulersCtl::*get)(LONG*)) {
    LONG v = -12345;
    EXPECT_EQ(S_OK, (composite.operator->()->*get)(&v));
    return v;
  }

  struct Event {
    DISPID id;
    std::vector<VARTYPE> types;
  };
  std::unique_ptr<CAxTestContainer> container;
  CComPtr<IVlrWaveViewWithRulersCtl> composite;
  CVlrWaveViewWithRulersCtl* impl = nullptr;
  std::vector<Event> events;
};

TEST_F(Composite, LaysOutItsViewAndRulersFromTheDialogAndOnResize) {
  const SIZE ruler = AtlDialogUnitsToPixels(18, 18);
  // A fresh composite reports its rulers' sizes as the dialog made them, not its defaults.
  EXPECT_EQ(ruler.cy, Long(&IVlrWaveViewWithRulersCtl::get_HorizRulerHeight));
  EXPECT_EQ(ruler.cx, Long(&IVlrWaveViewWithRulersCtl::get_VerticalRulerWidth));
  EXPECT_EQ(ruler.cy, ClientSize(hRuler()).cy);
  EXPECT_EQ((SIZE{kWidth - ruler.cx, kHeight - ruler.cy}), ClientSize(view()));
  EXPECT_EQ(kWidth - 34, ClientSize(hRuler()).cx);
  EXPECT_EQ(kHeight, ClientSize(vRuler()).cy);
  // The rulers are drawn with the dialog's grey while the composite still reads its own default.
  OLE_COLOR rulerBack = 0, innerBack = 0;
  composite->get_RulerBackColor(&rulerBack);
  hRuler()->get_BackColor(&innerBack);
  EXPECT_EQ(0xC8C8C8u, rulerBack);
  EXPECT_EQ(0xC0C0C0u, innerBack);

  ASSERT_EQ(S_OK, composite->put_HorizRulerHeight(36));
  ASSERT_EQ(S_OK, composite->put_VerticalRulerWidth(36));
  ASSERT_EQ(S_OK, container->Host().SetControlRect(RECT{0, 0, 200, 100}));
  ASSERT_EQ(S_OK, container->Host().SetControlRect(RECT{0, 0, kWidth, kHeight}));
  EXPECT_EQ((SIZE{364, 264}), ClientSize(view()));
  EXPECT_EQ((SIZE{366, 36}), ClientSize(hRuler()));
  EXPECT_EQ((SIZE{36, 300}), ClientSize(vRuler()));

  // Sizes beyond the composite are refused and keep what was there.
  EXPECT_EQ(E_INVALIDARG, composite->put_HorizRulerHeight(-1));
  EXPECT_EQ(E_INVALIDARG, composite->put_HorizRulerHeight(kHeight + 1));
  EXPECT_EQ(E_INVALIDARG, composite->put_VerticalRulerWidth(kWidth + 1));
  EXPECT_EQ(36, Long(&IVlrWaveViewWithRulersCtl::get_HorizRulerHeight));
  EXPECT_EQ(36, Long(&IVlrWaveViewWithRulersCtl::get_VerticalRulerWidth));
}

TEST_F(Composite, ForwardedMembersReachTheInnerViewAndItsNotificationsTheHost) {
  struct Case {
    const char* name;
    std::function<HRESULT(IVlrWaveViewCtl*)> put;
    std::function<double(IVlrWaveViewCtl*)> get;
    double expected;
  };
  auto getD = [](HRESULT (IVlrWaveViewCtl::*g)(double*)) {
    return [g](IVlrWaveViewCtl* v) {
      double d = 0;
      (v->*g)(&d);
      return d;
    };
  };
  auto getL = [](HRESULT (IVlrWaveViewCtl::*g)(LONG*)) {
    return [g](IVlrWaveViewCtl* v) {
      LONG l = 0;
      (v->*g)(&l);
      return static_cast<double>(l);
    };
  };
  auto getB = [](HRESULT (IVlrWaveViewCtl::*g)(VARIANT_BOOL*)) {
    return [g](IVlrWaveViewCtl* v) {
      VARIANT_BOOL b = 0;
      (v->*g)(&b);
      return static_cast<double>(b);
    };
  };
  auto getC = [](HRESULT (IVlrWaveViewCtl::*g)(OLE_COLOR*)) {
    return [g](IVlrWaveViewCtl* v) {
      OLE_COLOR c = 0;
      (v->*g)(&c);
      return static_cast<double>(c);
    };
  };
  const Case cases[] = {
      {"DisplayYMin", [](IVlrWaveViewCtl* c) { return c->put_DisplayYMin(-0.5); },
       getD(&IVlrWaveViewCtl::get_DisplayYMin), -0.5},
      {"NumXGridLines", [](IVlrWaveViewCtl* c) { return c->put_NumXGridLines(4); },
       getL(&IVlrWaveViewCtl::get_NumXGridLines), 4},
      {"NumYGridLines", [](IVlrWaveViewCtl* c) { return c->put_NumYGridLines(16); },
       getL(&IVlrWaveViewCtl::get_NumYGridLines), 16},
      {"GridColor", [](IVlrWaveViewCtl* c) { return c->put_GridColor(0x102030); },
       getC(&IVlrWaveViewCtl::get_GridColor), 0x102030},
      {"XMarkersEnabled", [](IVlrWaveViewCtl* c) { return c->put_XMarkersEnabled(VARIANT_TRUE); },
       getB(&IVlrWaveViewCtl::get_XMarkersEnabled), VARIANT_TRUE},
      {"Mode", [](IVlrWaveViewCtl* c) { return c->put_Mode(dtEditingModeZoom); },
       [](IVlrWaveViewCtl* v) {
         WaveformEditingMode m{};
         v->get_Mode(&m);
         return static_cast<double>(m);
       },
       dtEditingModeZoom},
      {"NumPixelsPerDot", [](IVlrWaveViewCtl* c) { return c->put_NumPixelsPerDot(5); },
       getL(&IVlrWaveViewCtl::get_NumPixelsPerDot), 5},
      {"SetZoom", [](IVlrWaveViewCtl* c) { return c->SetZoom(10, 50, -0.25, 0.5); },
       getL(&IVlrWaveViewCtl::get_ZoomRectLeft), 10},
      {"BackColor", [](IVlrWaveViewCtl* c) { return c->put_BackColor(0x445566); },
       getC(&IVlrWaveViewCtl::get_BackColor), 0x445566},
  };
  for (const Case& k : cases) {
    ASSERT_EQ(S_OK, k.put(composite)) << k.name;
    EXPECT_EQ(k.expected, k.get(view())) << k.name;
    EXPECT_EQ(k.expected, k.get(composite)) << k.name;  // read back through the composite
  }
  // A refusal of the inner view comes back unchanged.
  EXPECT_EQ(E_INVALIDARG, composite->put_NumYGridLines(6));

  // A change inside the view reaches the host as the composite's own notification.
  const size_t before = container->Host().PropertyChanges().size();
  ASSERT_EQ(S_OK, view()->put_NumXGridLines(7));
  const std::vector<DISPID>& changes = container->Host().PropertyChanges();
  ASSERT_GT(changes.size(), before);
  EXPECT_EQ(13, changes.back());

  CComPtr<IFontDisp> font;
  EXPECT_EQ(E_POINTER, composite->get_Font(nullptr));
  EXPECT_EQ(S_OK, composite->get_Font(&font));
  EXPECT_TRUE(font);
}

TEST_F(Composite, RelaysTheViewsDocumentDisplayAndMouseEventsOnly) {
  CComPtr<IVlrWaveformManager> manager;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VlrWaveformManager, nullptr, CLSCTX_ALL, IID_IVlrWaveformManager,
                                   reinterpret_cast<void**>(&manager)));
  CComPtr<IVlrWaveDataList> list;
  ASSERT_EQ(S_OK, manager->get_WaveDataList(&list));
  CComPtr<IVlrWaveData> document;
  ASSERT_EQ(S_OK, list->NewWaveData(CComBSTR(u"relayed"), VARIANT_FALSE, &document));
  events.clear();
  ASSERT_EQ(S_OK, composite->putref_Document(document));
  HWND inner = WindowOf(view());
  SendMessageW(inner, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 40));
  SendMessageW(inner, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(31, 40));
  SendMessageW(inner, WM_LBUTTONUP, 0, MAKELPARAM(31, 40));
  SendMessageW(inner, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(31, 40));
  std::vector<DISPID> ids;
  for (const Event& e : events) ids.push_back(e.id);
  // Nothing but ids 1 to 8 reaches the host, the document's change first.
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(1, ids.front());
  for (DISPID id : ids) EXPECT_LE(id, 8);
  std::vector<DISPID> mouse;
  for (const Event& e : events)
    if (e.id >= 5) {
      mouse.push_back(e.id);
      // Button, Shift and the index as longs, the value as it came.
      EXPECT_EQ((std::vector<VARTYPE>{VT_I4, VT_I4, VT_I4, VT_R8}), e.types) << e.id;
    }
  ASSERT_GE(mouse.size(), 4u);
  EXPECT_EQ(5, mouse.front());
  EXPECT_EQ(8, mouse.back());
  EXPECT_NE(std::find(mouse.begin(), mouse.end(), 7), mouse.end());
  EXPECT_NE(std::find(mouse.begin(), mouse.end(), 6), mouse.end());

  // The display and the thumbnail's zoom box.
  events.clear();
  ASSERT_EQ(S_OK, composite->SetZoom(5, 60, -0.5, 0.5));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(2, events.front().id);
  ASSERT_EQ(S_OK, composite->put_PropertyCheckingEnabled(VARIANT_FALSE));
  ASSERT_EQ(S_OK, composite->put_Type(dtViewTypeThumbnail));
  events.clear();
  ASSERT_EQ(S_OK, composite->SetThumbnailZoomBox(10, 20, -0.25, 0.25));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(3, events.back().id);
  for (const Event& e : events) EXPECT_LE(e.id, 8);
}

std::vector<BYTE> Rest(IStream* stm) {
  std::vector<BYTE> out;
  BYTE b = 0;
  ULONG n = 0;
  while (SUCCEEDED(stm->Read(&b, 1, &n)) && n == 1) out.push_back(b);
  return out;
}

TEST_F(Composite, StreamHoldsExactlyItsOwnDataAndLoadsBackThroughTheView) {
  ASSERT_EQ(S_OK, composite->put_NumXGridLines(4));
  ASSERT_EQ(S_OK, composite->put_DisplayYMax(0.5));
  ASSERT_EQ(S_OK, composite->put_RulerForeColor(0x0000FF));
  ASSERT_EQ(S_OK, composite->put_HorizRulerHeight(40));
  ASSERT_EQ(S_OK, composite->put_SegmentMarkersEnabled(VARIANT_FALSE));
  ASSERT_EQ(S_OK, composite->put_MarkerHandlesEnabled(VARIANT_FALSE));
  // The view's DisplayNumPoints is refused while its width follows the document; the load
  // must still restore it, with the view's checking off.
  ASSERT_EQ(S_OK, composite->put_PropertyCheckingEnabled(VARIANT_FALSE));
  ASSERT_EQ(S_OK, composite->put_DisplayNumPoints(321));
  ASSERT_EQ(S_OK, composite->put_PropertyCheckingEnabled(VARIANT_TRUE));

  CComPtr<IStream> stm;
  ASSERT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, &stm));
  ASSERT_EQ(S_OK, container->Host().SaveToStream(stm));
  // A second object's data follows in the same stream, as a container keeps it.
  const std::vector<BYTE> after = {'n', 'e', 'x', 't', 0, 1, 2, 3};
  ASSERT_EQ(S_OK, stm->Write(after.data(), static_cast<ULONG>(after.size()), nullptr));
  LARGE_INTEGER zero{};
  ASSERT_EQ(S_OK, stm->Seek(zero, STREAM_SEEK_SET, nullptr));

  Host(stm);
  EXPECT_EQ(after, Rest(stm));
  EXPECT_EQ(4, Long(&IVlrWaveViewWithRulersCtl::get_NumXGridLines));
  EXPECT_EQ(321, Long(&IVlrWaveViewWithRulersCtl::get_DisplayNumPoints));
  EXPECT_EQ(40, Long(&IVlrWaveViewWithRulersCtl::get_HorizRulerHeight));
  EXPECT_EQ(40, ClientSize(hRuler()).cy);
  OLE_COLOR fore = 0;
  hRuler()->get_ForeColor(&fore);
  EXPECT_EQ(0x0000FFu, fore);
  VARIANT_BOOL b = VARIANT_TRUE;
  composite->get_SegmentMarkersEnabled(&b);
  EXPECT_EQ(VARIANT_FALSE, b);
  hRuler()->get_SegMarkersVisible(&b);
  EXPECT_EQ(VARIANT_FALSE, b);
  // Not saved: back to its default.
  composite->get_MarkerHandlesEnabled(&b);
  EXPECT_EQ(VARIANT_TRUE, b);
  composite->get_PropertyCheckingEnabled(&b);
  EXPECT_EQ(VARIANT_TRUE, b);
  double max = 0;
  composite->get_DisplayYMax(&max);
  EXPECT_EQ(0.5, max);
}

TEST_F(Composite, RulerSettingsPutBeforeTheRulersExistAreAppliedWhenTheyDo) {
  CComPtr<IOleInPlaceObject> inplace = CComPtr<IOleInPlaceObject>::from(composite.operator->());
  ASSERT_EQ(S_OK, inplace->InPlaceDeactivate());
  ASSERT_FALSE(impl->HorizontalRuler());
  ASSERT_EQ(S_OK, composite->put_RulerBackColor(0x112233));
  ASSERT_EQ(S_OK, composite->put_HorizRulerHeight(50));
  ASSERT_EQ(S_OK, composite->put_SelectionMarkersEnabled(VARIANT_FALSE));
  OLE_COLOR back = 0;
  composite->get_RulerBackColor(&back);
  EXPECT_EQ(0x112233u, back);

  CComPtr<IOleObject> ole = CComPtr<IOleObject>::from(composite.operator->());
  CComPtr<IOleClientSite> site;
  ASSERT_EQ(S_OK, ole->GetClientSite(&site));
  RECT rc{0, 0, kWidth, kHeight};
  ASSERT_EQ(S_OK, ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, site, 0, container->Window(), &rc));
  ASSERT_TRUE(impl->HorizontalRuler());
  OLE_COLOR rulerBack = 0;
  hRuler()->get_BackColor(&rulerBack);
  EXPECT_EQ(0x112233u, rulerBack);
  vRuler()->get_BackColor(&rulerBack);
  EXPECT_EQ(0x112233u, rulerBack);
  EXPECT_EQ(50, ClientSize(hRuler()).cy);
  EXPECT_EQ(50, Long(&IVlrWaveViewWithRulersCtl::get_HorizRulerHeight));
  VARIANT_BOOL visible = VARIANT_TRUE;
  hRuler()->get_SelectionMarkersVisible(&visible);
  EXPECT_EQ(VARIANT_FALSE, visible);
  // What the client did not put stays as the dialog gave it.
  EXPECT_EQ(AtlDialogUnitsToPixels(18, 18).cx, Long(&IVlrWaveViewWithRulersCtl::get_VerticalRulerWidth));
}

TEST_F(Composite, CopyWithoutADocumentLeavesThePictureAndSaysWhy) {
  EXPECT_EQ(E_UNEXPECTED, composite->Copy());
  CComPtr<IErrorInfo> info;
  ASSERT_EQ(S_OK, GetErrorInfo(0, &info));
  CComBSTR text;
  info->GetDescription(&text);
  EXPECT_EQ(u"Not attached to a waveform document object", std::u16string(text.view()));
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
  HANDLE bitmap = GetClipboardData(CF_BITMAP);
  ASSERT_TRUE(bitmap);
  BITMAP info2{};
  GetObjectW(bitmap, sizeof(info2), &info2);
  EXPECT_EQ(kWidth, info2.bmWidth);
  EXPECT_EQ(kHeight, info2.bmHeight);
  CloseClipboard();
}

}  // namespace

namespace {

CComPtr<IVlrInsertableSegment> Sine(LONG points) {
  CComPtr<IVlrInsertableSegment> s;
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_VlrSineSegment, nullptr, CLSCTX_ALL, IID_IVlrInsertableSegment,
                                   reinterpret_cast<void**>(&s)));
  if (s) EXPECT_EQ(S_OK, s->put_DataPoints(points));
  return s;
}

std::vector<double> MarkerPositions(IVlrRulerCtl* ruler) {
  CComPtr<IVlrSegMarkers> markers;
  EXPECT_EQ(S_OK, ruler->get_SegMarkers(&markers));
  LONG count = 0;
  markers->get_Count(&count);
  std::vector<double> out;
  for (LONG i = 1; i <= count; ++i) {
    CComPtr<IVlrSegMarker> m;
    markers->get_Item(i, &m);
    double p = 0;
    m->get_Position(&p);
    out.push_back(p);
  }
  return out;
}

std::vector<LONG> LongsOf(VARIANT* v) {
  if (v->vt == VT_EMPTY) return {};
  SAFEARRAY* a = v->parray;
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(a, 1, &lo);
  SafeArrayGetUBound(a, 1, &hi);
  std::vector<LONG> out;
  for (LONG i = lo; i <= hi; ++i) {
    LONG x = 0;
    SafeArrayGetElement(a, &i, &x);
    out.push_back(x);
  }
  return out;
}

// A control drawn into a memory bitmap of its window's size.
struct Picture {
  int width = 0, height = 0;
  std::vector<COLORREF> px;
  bool Ink(int x, int y) const { return x >= 0 && x < width && y >= 0 && y < height && px[y * width + x] == 0; }
};

Picture Drawn(IUnknown* control) {
  const SIZE size = ClientSize(control);
  Picture pic{size.cx, size.cy, {}};
  CComPtr<IViewObject> vo = CComPtr<IViewObject>::from(control);
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(size.cx, size.cy, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECTL rc{0, 0, size.cx, size.cy};
  EXPECT_EQ(S_OK, vo->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &rc, nullptr, nullptr, 0));
  for (int y = 0; y < size.cy; ++y)
    for (int x = 0; x < size.cx; ++x) pic.px.push_back(GetPixel(dc, x, y));
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return pic;
}

// The leftmost and rightmost column holding ink of a text drawn alone, unclipped, in a font,
// and the text's height.
struct Ink {
  int lo, hi, height;
};
Ink InkColumns(HFONT font, const char16_t* text) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ oldFont = SelectObject(dc, font);
  SIZE extent{};
  GetTextExtentPoint32W(dc, text, static_cast<int>(std::char_traits<char16_t>::length(text)), &extent);
  const int width = extent.cx + 16, height = extent.cy + 4;
  HBITMAP bitmap = CreateBitmap(width, height, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all{0, 0, width, height};
  HBRUSH white = CreateSolidBrush(0xFFFFFF);
  FillRect(dc, &all, white);
  DeleteObject(white);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, 0);
  TextOutW(dc, 8, 0, text, static_cast<int>(std::char_traits<char16_t>::length(text)));
  int lo = width, hi = -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (GetPixel(dc, x, y) == 0) lo = std::min(lo, x), hi = std::max(hi, x);
  SelectObject(dc, old);
  SelectObject(dc, oldFont);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return {lo, hi, static_cast<int>(extent.cy)};
}

// The document window's view of 16000 points: on a narrow composite a label stands for more than
// one grid line, so none runs into the next labelled line; the lines between keep a short tick
// below the labels. A wide composite labels every line. No label loses a column.
TEST_F(Composite, RulerLabelsLeaveRoomForTheWidestAndKeepEveryColumn) {
  ASSERT_EQ(S_OK, composite->put_DisplayWidthEqualsDocWidth(VARIANT_FALSE));
  ASSERT_EQ(S_OK, composite->put_DisplayNumPoints(16000));
  CVlrRulerCtl* horizontal = AtlGetThis<CVlrRulerCtl>(hRuler());
  CVlrRulerCtl* vertical = AtlGetThis<CVlrRulerCtl>(vRuler());
  ASSERT_TRUE(horizontal && vertical);
  struct Case {
    int width;
    bool shared;  // a label stands for more than one line
  } cases[] = {{260, true}, {1000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    ASSERT_EQ(S_OK, container->Host().SetControlRect(RECT{0, 0, c.width, kHeight}));
    const Picture pic = Drawn(hRuler());
    const int step = horizontal->LabelStep();
    EXPECT_EQ(c.shared, step > 1) << step;
    const auto& labels = horizontal->GridLabels();
    ASSERT_EQ(10u, labels.size());
    // Inside the border; the bottom row above it is the baseline.
    auto fullTick = [&](int x) {
      for (int y = 1; y < pic.height - 1; ++y)
        if (!pic.Ink(x, y)) return false;
      return true;
    };
    auto inkBetween = [&](int x0, int x1) {
      for (int x = x0; x < x1; ++x)
        for (int y = 1; y < pic.height - 2; ++y)
          if (pic.Ink(x, y)) return true;
      return false;
    };
    for (size_t i = 0; i < labels.size(); ++i) {
      const LONG p = labels[i].first;
      SCOPED_TRACE(labels[i].second);
      if (i % static_cast<size_t>(step) != 0) {
        EXPECT_FALSE(fullTick(p));
        EXPECT_TRUE(pic.Ink(p, pic.height - 3));  // the short tick
        continue;
      }
      EXPECT_TRUE(fullTick(p));
      const size_t next = i + static_cast<size_t>(step);
      const LONG end = next < labels.size() ? labels[next].first : pic.width;
      EXPECT_TRUE(inkBetween(p + 1, end)) << "no text after line " << p;
      if (next < labels.size()) EXPECT_FALSE(inkBetween(end - 4, end)) << "text runs up to line " << end;
    }
  }

  // The vertical ruler's "0": as many columns of ink as the glyph has drawn alone.
  const auto& ys = vertical->GridLabels();
  auto zero = std::find_if(ys.begin(), ys.end(), [](const auto& l) { return l.second == 0.0; });
  ASSERT_NE(zero, ys.end());
  CComPtr<IFontDisp> fontDisp;
  ASSERT_EQ(S_OK, vRuler()->get_Font(&fontDisp));
  CComPtr<IFont> font = CComPtr<IFont>::from(fontDisp.operator->());
  ASSERT_TRUE(font);
  HFONT hfont = nullptr;
  ASSERT_EQ(S_OK, font->get_hFont(&hfont));
  const Ink ref = InkColumns(hfont, u"0");
  ASSERT_GT(ref.hi, ref.lo);
  const Picture v = Drawn(vRuler());
  int lo = v.width, hi = -1;
  // The rows of the label below its line, between the border and the baseline on the right.
  for (int y = zero->first + 1; y < zero->first + ref.height; ++y)
    for (int x = 1; x < v.width - 2; ++x)
      if (v.Ink(x, y)) lo = std::min(lo, x), hi = std::max(hi, x);
  EXPECT_EQ(ref.hi - ref.lo, hi - lo);
}

// Every label a ruler draws lies inside it, at every composite width and zoom a document window
// gives: the horizontal ruler's last line near the right edge goes unlabelled rather than cut,
// and the vertical ruler, narrower than a zoomed-in value in exponent form, shows it with fewer
// digits rather than losing both ends.
TEST_F(Composite, EveryRulerLabelLiesInsideItsRuler) {
  ASSERT_EQ(S_OK, composite->put_DisplayWidthEqualsDocWidth(VARIANT_FALSE));
  ASSERT_EQ(S_OK, composite->put_DisplayNumPoints(16000));
  CVlrRulerCtl* horizontal = AtlGetThis<CVlrRulerCtl>(hRuler());
  CVlrRulerCtl* vertical = AtlGetThis<CVlrRulerCtl>(vRuler());
  ASSERT_TRUE(horizontal && vertical);
  struct Zoom {
    double left, right, bottom, top;
    LONG rulerWidth;  // as the document window widens it per zoom level
  };
  const double q = 1.0 / 4096;  // one level of a 12-bit range: the zoomed grid misses 0 by it
  const Zoom zooms[] = {{0, 16000, -1, 1, 34}, {4000, 12000, -0.5 + q, 0.5 + q, 48},
                        {7000, 9000, -0.125 + q, 0.125 + q, 55}, {7700, 8200, -0.03 + q, 0.03 + q, 69}};
  auto inside = [](const std::vector<RECT>& boxes, SIZE size) {
    for (const RECT& b : boxes)
      if (b.left < 0 || b.top < 0 || b.right > size.cx || b.bottom > size.cy) return false;
    return true;
  };
  bool shortened = false, dropped = false;
  for (const Zoom& z : zooms) {
    ASSERT_EQ(S_OK, composite->SetZoom(z.left, z.right, z.bottom, z.top));
    ASSERT_EQ(S_OK, composite->put_VerticalRulerWidth(z.rulerWidth));
    for (int width = 150; width <= 420; width += 6) {
      SCOPED_TRACE(testing::Message() << "zoom " << z.left << ".." << z.right << " width " << width);
      ASSERT_EQ(S_OK, container->Host().SetControlRect(RECT{0, 0, width, kHeight}));
      ASSERT_EQ(S_OK, composite->put_VerticalRulerWidth(z.rulerWidth));
      Drawn(hRuler());
      Drawn(vRuler());
      const SIZE h = ClientSize(hRuler()), v = ClientSize(vRuler());
      EXPECT_TRUE(inside(horizontal->LabelBoxes(), h));
      EXPECT_TRUE(inside(vertical->LabelBoxes(), v));
      // Labelled lines less the one near the end that had no room: at most one goes.
      const size_t lines = horizontal->GridLabels().size(), step = static_cast<size_t>(horizontal->LabelStep());
      const size_t labelled = (lines + step - 1) / step;
      EXPECT_LE(labelled - horizontal->LabelBoxes().size(), 1u);
      dropped |= horizontal->LabelBoxes().size() < labelled;
      // The vertical ruler labels every line it has room for: none is left out for its width.
      EXPECT_EQ(vertical->GridLabels().size(), vertical->LabelBoxes().size());
      for (const auto& [p, value] : vertical->GridLabels()) shortened |= VlrRulerLabelText(value).size() > 10;
    }
  }
  EXPECT_TRUE(dropped) << "no width put a labelled line near the right edge";
  EXPECT_TRUE(shortened) << "no zoom gave a label in exponent form";
}

// The rulers as the composite wires them to its view: labels from the view's grid, a segment
// marker per segment that clicks select, handles that move the view's markers.
TEST_F(Composite, RulersFollowTheirView) {
  CVlrWaveViewCtl* viewImpl = AtlGetThis<CVlrWaveViewCtl>(view());
  CVlrRulerCtl* horizontal = AtlGetThis<CVlrRulerCtl>(hRuler());
  CVlrRulerCtl* vertical = AtlGetThis<CVlrRulerCtl>(vRuler());
  ASSERT_TRUE(viewImpl && horizontal && vertical);
  CComVariant xs, ys;
  ASSERT_EQ(S_OK, viewImpl->GetGridXLineDevicePositions(&xs));
  ASSERT_EQ(S_OK, viewImpl->GetGridYLineDevicePositions(&ys));
  std::vector<LONG> xPositions, yPositions;
  for (const auto& label : horizontal->GridLabels()) xPositions.push_back(label.first);
  for (const auto& label : vertical->GridLabels()) yPositions.push_back(label.first);
  EXPECT_EQ(LongsOf(&xs), xPositions);
  EXPECT_EQ(LongsOf(&ys), yPositions);
  ASSERT_FALSE(horizontal->GridLabels().empty());
  EXPECT_EQ(0.0, horizontal->GridLabels().front().second);  // the first vertical line is index 0
  ASSERT_EQ(8u, vertical->GridLabels().size());
  EXPECT_EQ(-1.0, vertical->GridLabels().front().second);

  // One segment marker per segment, at the view's boundaries; none once no segment is left.
  CComPtr<IVlrWaveformManager> manager;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VlrWaveformManager, nullptr, CLSCTX_ALL, IID_IVlrWaveformManager,
                                   reinterpret_cast<void**>(&manager)));
  CComPtr<IVlrWaveDataList> list;
  ASSERT_EQ(S_OK, manager->get_WaveDataList(&list));
  CComPtr<IVlrWaveData> document;
  ASSERT_EQ(S_OK, list->NewWaveData(CComBSTR(u"segments"), VARIANT_FALSE, &document));
  CComPtr<IVlrSegments> segments;
  ASSERT_EQ(S_OK, document->get_Segments(&segments));
  ASSERT_EQ(S_OK, segments->Add(0, Sine(100)));
  ASSERT_EQ(S_OK, segments->Add(1, Sine(50)));
  ASSERT_EQ(S_OK, composite->putref_Document(document));
  CComVariant bounds;
  ASSERT_EQ(S_OK, viewImpl->GetSegmentBoundaryDevicePositions(&bounds));
  const std::vector<LONG> ends = LongsOf(&bounds);
  ASSERT_EQ(2u, ends.size());
  EXPECT_EQ((std::vector<double>{static_cast<double>(ends[0]), static_cast<double>(ends[1])}),
            MarkerPositions(hRuler()));
  EXPECT_TRUE(MarkerPositions(vRuler()).empty());  // a vertical ruler shows none

  // A press on the first segment's marker selects that whole segment.
  const SIZE size = ClientSize(hRuler());
  CComPtr<IViewObject> vo = CComPtr<IViewObject>::from(hRuler());
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(size.cx, size.cy, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECTL rc{0, 0, size.cx, size.cy};
  ASSERT_EQ(S_OK, vo->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &rc, nullptr, nullptr, 0));
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  const LONG border = 1;
  SendMessageW(WindowOf(hRuler()), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(ends[0], size.cy - border - 2));
  LONG left = -1, right = -1;
  composite->get_SelectionLeft(&left);
  composite->get_SelectionRight(&right);
  EXPECT_EQ(0, left);
  EXPECT_EQ(99, right);
  SendMessageW(WindowOf(hRuler()), WM_LBUTTONUP, 0, MAKELPARAM(ends[0], size.cy - border - 2));

  ASSERT_EQ(S_OK, segments->RemoveAll());
  EXPECT_TRUE(MarkerPositions(hRuler()).empty());

  // Shown markers become handles; dragging one moves the view's marker, and the ruler reads the
  // view's snapped position back at the release.
  // Markers the view does not show are parked just left of the ruler, where no press reaches.
  double parkedLow = 0, parkedHigh = 0;
  hRuler()->get_MarkerLow(&parkedLow);
  hRuler()->get_MarkerHigh(&parkedHigh);
  EXPECT_EQ(-10.0, parkedLow);
  EXPECT_EQ(-9.0, parkedHigh);
  ASSERT_EQ(S_OK, composite->SetMarkers(20, 120, -0.5, 0.5));
  ASSERT_EQ(S_OK, composite->put_XMarkersEnabled(VARIANT_TRUE));
  LONG viewLeft = 0;
  ASSERT_EQ(S_OK, viewImpl->GetLeftMarkerDeviceX(&viewLeft));
  double low = 0;
  hRuler()->get_MarkerLow(&low);
  EXPECT_EQ(static_cast<double>(viewLeft), low);
  dc = CreateCompatibleDC(nullptr);
  bitmap = CreateBitmap(size.cx, size.cy, 1, 32, nullptr);
  old = SelectObject(dc, bitmap);
  ASSERT_EQ(S_OK, vo->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &rc, nullptr, nullptr, 0));
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  LONG markerLeft = 0;
  composite->get_MarkerLeft(&markerLeft);
  EXPECT_EQ(20, markerLeft);
  const int y = size.cy - border - 3;  // the handle row, the bottom one without segment markers
  HWND ruler = WindowOf(hRuler());
  SendMessageW(ruler, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(viewLeft, y));
  SendMessageW(ruler, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(viewLeft + 40, y));
  SendMessageW(ruler, WM_LBUTTONUP, 0, MAKELPARAM(viewLeft + 40, y));
  composite->get_MarkerLeft(&markerLeft);
  EXPECT_GT(markerLeft, 20);
  ASSERT_EQ(S_OK, viewImpl->GetLeftMarkerDeviceX(&viewLeft));
  hRuler()->get_MarkerLow(&low);
  EXPECT_EQ(static_cast<double>(viewLeft), low);
}

}  // namespace
