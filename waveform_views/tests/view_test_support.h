#pragma once
// The drawing core's tests: a memory bitmap to draw into, a view that records what the graphic
// objects ask of it, the library's string table as the view's resource object, and documents.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "VlrWaveformEditor_disp.h"
#include "arbitrary_segment.h"
#include "atl.h"
#include "generated_segments.h"
#include "point_array.h"
#include "resources.h"
#include "temp_dc.h"
#include "view_data.h"
#include "wave_data.h"
#include "wave_math.h"
#include "wave_view_markers.h"
#include "win.h"

// EXPECT_EQ needs == to compare these structs and << to print them. They stand in the global
// namespace beside the structs, where argument-dependent lookup finds them from inside gtest.
inline bool operator==(const POINT& a, const POINT& b) { return a.x == b.x && a.y == b.y; }
inline bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& os, const POINT& p) { return os << "(" << p.x << "," << p.y << ")"; }
inline std::ostream& operator<<(std::ostream& os, const RECT& r) {
  return os << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

// A 32-bpp bitmap in a memory DC, filled with one colour; pixels read in device units.
class TestCanvas {
 public:
  TestCanvas(int width, int height, COLORREF fill = RGB(0, 0, 0)) : width_(width), height_(height) {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateBitmap(width, height, 1, 32, nullptr);
    old_ = SelectObject(dc_, bitmap_);
    RECT all{0, 0, width, height};
    HBRUSH b = CreateSolidBrush(fill);
    // The DC still has its default one-to-one mapping here, so the rectangle is in pixels; after
    // Map the same numbers would cover another area.
    FillRect(dc_, &all, b);
    DeleteObject(b);
  }
  ~TestCanvas() {
    // The bitmap has to leave the DC first, because GDI does not delete a bitmap that is still
    // selected.
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  // A copy would hold the same handles, and both destructors would release them.
  TestCanvas(const TestCanvas&) = delete;
  TestCanvas& operator=(const TestCanvas&) = delete;

  HDC dc() const { return dc_; }
  // Sets the model's mapping on the DC, as the view sets it on each of its DCs.
  void Map(const VlrViewData& m) const {
    // The mode comes first because the extents are ignored under fixed mappings such as MM_TEXT.
    // Device x is then (x - WindowOrg.x) * ViewportExt.x / WindowExt.x + ViewportOrg.x, and y
    // likewise.
    SetMapMode(dc_, MM_ANISOTROPIC);
    SetViewportOrgEx(dc_, m.ViewportOrg.x, m.ViewportOrg.y, nullptr);
    SetViewportExtEx(dc_, m.ViewportExt.x, m.ViewportExt.y, nullptr);
    SetWindowOrgEx(dc_, m.WindowOrg.x, m.WindowOrg.y, nullptr);
    SetWindowExtEx(dc_, m.WindowExt.x, m.WindowExt.y, nullptr);
  }
  std::vector<COLORREF> Pixels() const {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // One element per pixel is enough, since 32-bit rows need no padding.
    std::vector<RGBQUAD> bits(static_cast<size_t>(width_ * height_));
    EXPECT_EQ(height_, GetDIBits(dc_, bitmap_, 0, static_cast<UINT>(height_), bits.data(), &info, DIB_RGB_COLORS));
    std::vector<COLORREF> out;
    out.reserve(bits.size());
    // RGBQUAD stores blue first while COLORREF has red in its low byte, so each pixel is repacked
    // rather than copied.
    for (const RGBQUAD& q : bits) out.push_back(RGB(q.rgbRed, q.rgbGreen, q.rgbBlue));
    return out;
  }
  // Rows follow one another from the top: in a canvas 10 wide, (3, 2) is element 23. Nothing
  // checks the range, and x equal to the width reads the next row's first pixel.
  COLORREF At(const std::vector<COLORREF>& px, int x, int y) const { return px[static_cast<size_t>(y * width_ + x)]; }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  int width_, height_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

// Reads the program's own string tables: the document model's and the views'.
class TestResource : public CComObjectRootEx<CComSingleThreadModel>, public IDispatchImpl<TestResource, IVlrResource> {
 public:
  BEGIN_COM_MAP(TestResource)
  COM_INTERFACE_ENTRY(IVlrResource)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  HRESULT get_FontName(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_FontSize(LONG*) override { return E_NOTIMPL; }
  HRESULT get_CodePage(LONG*) override { return E_NOTIMPL; }
  // The one member that answers; the others return E_NOTIMPL and leave their out parameter
  // unwritten.
  HRESULT LoadResString(LONG id, BSTR* text) override { return vlr::win::LoadStringText(nullptr, id, text); }
  HRESULT LoadResPicture(LONG, LONG, IPictureDisp**) override { return E_NOTIMPL; }
  HRESULT LoadResData(LONG, LONG, VARIANT*) override { return E_NOTIMPL; }
  HRESULT Mask(LONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT get_Language(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_CountryCode(LONG*) override { return E_NOTIMPL; }
  HRESULT get_PrimaryLanguageID(SHORT*) override { return E_NOTIMPL; }
  HRESULT get_SecondaryLanguageID(SHORT*) override { return E_NOTIMPL; }
  HRESULT get_Version(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_HelpfileName(BSTR*) override { return E_NOTIMPL; }
};

// Hands out arithmetic; nothing else of the manager is asked for.
class TestManager : public CComObjectRootEx<CComSingleThreadModel>,
                    public IDispatchImpl<TestManager, IVlrWaveformManager> {
 public:
  BEGIN_COM_MAP(TestManager)
  COM_INTERFACE_ENTRY(IVlrWaveformManager)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  HRESULT get_SegmentsInfo(IVlrSegmentsInfo**) override { return E_NOTIMPL; }
  HRESULT get_Math(IVlrWaveMath** p) override {
    // A test can make arithmetic unavailable by clearing math; get_Resource has no such check.
    if (!math) return E_FAIL;
    return math.CopyTo(p);
  }
  HRESULT get_Clipboard(IVlrClipboard**) override { return E_NOTIMPL; }
  HRESULT get_WaveDataList(IVlrWaveDataList**) override { return E_NOTIMPL; }
  HRESULT get_ClipboardWaveData(IVlrWaveData**) override { return E_NOTIMPL; }
  HRESULT get_CountryCode(LONG*) override { return E_NOTIMPL; }
  HRESULT put_CountryCode(LONG) override { return E_NOTIMPL; }
  HRESULT get_Resource(IVlrResource** p) override { return resource.CopyTo(p); }
  CComPtr<IVlrWaveMath> math;
  CComPtr<IVlrResource> resource;
};

template <class T, class I>
CComPtr<I> MakeTestObject() {
  CComObject<T>* p = nullptr;
  EXPECT_EQ(S_OK, CComObject<T>::CreateInstance(&p));
  CComPtr<I> result;
  if (p) {
    EXPECT_EQ(S_OK, p->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&result)));
  }
  return result;
}

// The owning view as the graphic objects see it: zooms the model, records the rest.
class TestView : public CVlrWaveViewServices {
 public:
  explicit TestView(VlrViewData* model) : model_(model) {
    resource = MakeTestObject<TestResource, IVlrResource>();
    CComObject<TestManager>* m = nullptr;
    CComObject<TestManager>::CreateInstance(&m);
    // Takes the first reference before the object is used further. Its resource member stays null,
    // as the view answers ViewResource from its own.
    manager = m;
    m->math = MakeTestObject<CVlrWaveMath, IVlrWaveMath>();
  }
  IVlrResource* ViewResource() override { return resource; }
  IVlrWaveformManager* ViewWaveformManager() override { return manager; }
  OLE_COLOR ViewForeColor() override { return fore; }
  OLE_COLOR ViewBackColor() override { return back; }
  SIZE ViewClientSize() override { return client; }
  VlrWaveViewMarkers* ViewMarkers() override { return markers; }
  HRESULT ViewSetZoom(LONG left, LONG right, double bottom, double top) override {
    // Recorded before the model is asked, so a zoom that the model refuses is listed too. The
    // scales are recalculated in either case, and the model's answer is returned.
    zooms.push_back({left, right, bottom, top});
    HRESULT hr = model_->SetZoomRect(left, right, bottom, top);
    model_->RecalcScales();
    return hr;
  }
  void ViewIgnoreDocumentChanged(BOOL on) override { ignoring = on; }
  HRESULT ViewDocumentChanged() override {
    // Adds the flag itself, which counts correctly while callers pass TRUE (1) or FALSE. One
    // change with the flag on and one with it off give changed 2 and changedWhileIgnoring 1.
    changedWhileIgnoring += ignoring;
    ++changed;
    return model_->ReadPoints();
  }
  HRESULT ViewRepaintGridMarkers(HDC, LONG x1, LONG, LONG x2, LONG) override {
    // Keeps only the horizontal span of the request; nothing is drawn.
    repaints.push_back({x1, x2});
    return S_OK;
  }

  CComPtr<IVlrResource> resource;
  CComPtr<IVlrWaveformManager> manager;
  OLE_COLOR fore = RGB(255, 255, 255);
  OLE_COLOR back = RGB(0, 0, 0);
  SIZE client{601, 301};
  // Not owned: a test that sets it must keep the markers alive as long as the view uses them.
  VlrWaveViewMarkers* markers = nullptr;
  struct Zoom {
    LONG left, right;
    double bottom, top;
  };
  std::vector<Zoom> zooms;
  BOOL ignoring = FALSE;
  int changed = 0;
  int changedWhileIgnoring = 0;
  std::vector<std::pair<LONG, LONG>> repaints;

 private:
  // Not owned either, so the model must outlive the view.
  VlrViewData* model_;
};

// The description of the thread's error information, taken (and cleared).
inline std::u16string TakeErrorText() {
  CComPtr<IErrorInfo> info;
  // An empty slot is reported as S_FALSE, which is also a success code, hence the comparison with
  // S_OK. A second call in a row gives an empty string.
  if (GetErrorInfo(0, &info) != S_OK || !info) return {};
  CComBSTR text;
  info->GetDescription(&text);
  return std::u16string(text.view());
}

inline void ClearErrorText() { TakeErrorText(); }

inline CComVariant TestPoints(const std::vector<LONG>& points) {
  CComVariant v;
  // An empty vector leaves the variant VT_EMPTY, which TestPointsOf turns back into an empty
  // vector.
  if (!points.empty()) FillVariantArray(&v, points.data(), static_cast<LONG>(points.size()), 1, VT_I4);
  return v;
}

inline std::vector<LONG> TestPointsOf(VARIANT* v) {
  if (v->vt == VT_EMPTY) return {};
  CVlrPointArrayView view(v);
  EXPECT_EQ(S_OK, view.Status());
  return std::vector<LONG>(view.Points(), view.Points() + view.Count());
}

// A document with undo and redo, built from segments: a positive length is a sine segment, a
// negative one an arbitrary segment of those points (all `value`).
inline CComPtr<IVlrWaveData> MakeDocument(const std::vector<LONG>& shape, LONG value = 0) {
  CComObject<CVlrWaveData>* doc = nullptr;
  EXPECT_EQ(S_OK, CComObject<CVlrWaveData>::CreateInstance(&doc));
  CComPtr<IVlrWaveData> wave = doc;
  doc->SetUndoRedoEnabled(TRUE);
  CComPtr<IVlrSegments> segments;
  EXPECT_EQ(S_OK, wave->get_Segments(&segments));
  LONG count = 0;
  for (LONG n : shape) {
    CComPtr<IVlrInsertableSegment> s;
    // The shape {100, -3} with value 5 gives a 100-point sine followed by the points 5, 5, 5. A
    // length of 0 takes the other branch and puts an empty variant.
    if (n > 0) {
      s = MakeTestObject<CVlrSineSegment, IVlrInsertableSegment>();
      EXPECT_EQ(S_OK, s->put_DataPoints(n));
    } else {
      s = MakeTestObject<CVlrArbitrarySegment, IVlrInsertableSegment>();
      EXPECT_EQ(S_OK, s->put_Points(TestPoints(std::vector<LONG>(static_cast<size_t>(-n), value))));
    }
    // Add is given the number of segments already there, so they keep the order of shape.
    EXPECT_EQ(S_OK, segments->Add(count++, s));
  }
  // Drops the steps recorded while building, so that a test's first undo concerns its own change.
  wave->ClearUndoRedo();
  return wave;
}

// A document of one arbitrary segment holding exactly these points.
inline CComPtr<IVlrWaveData> MakeArbitraryDocument(const std::vector<LONG>& points) {
  // Three points become the shape {-3}: a segment of three zeros, whose values are replaced below.
  CComPtr<IVlrWaveData> wave = MakeDocument({-static_cast<LONG>(points.size())});
  CComPtr<IVlrSegments> segments;
  wave->get_Segments(&segments);
  CComPtr<IVlrInsertableSegment> s;
  // Items are counted from 1 although Add was given 0 for this same segment.
  segments->get_Item(1, &s);
  EXPECT_EQ(S_OK, s->put_Points(TestPoints(points)));
  // Needed again because put_Points ran after MakeDocument had cleared the history.
  wave->ClearUndoRedo();
  return wave;
}

inline std::vector<LONG> DocumentPoints(IVlrWaveData* doc) {
  CComVariant v;
  EXPECT_EQ(S_OK, doc->get_Points(&v));
  return TestPointsOf(&v);
}
