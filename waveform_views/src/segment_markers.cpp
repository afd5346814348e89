/*
 * Keeps an ordered list of segment markers, draws them and finds the one under a point. Each
 * marker reports its changes to the list's sink, which raises them again as the list's own Changed
 * event, so a listener needs only the list. ReadBoundaries replaces the markers with a new set of
 * positions. Draw has to come before HitTest, because it stores the rectangles that HitTest
 * searches.
 */
#include "segment_markers.h"

#include <algorithm>
#include <cmath>

#include "point_array.h"

namespace {
// A Position may be any double a client put; the drawing needs a pixel within the 2^27 range
// that GDI coordinates keep to.
constexpr double kCoordinateLimit = 134217727.0;
// Converting NaN or a value outside LONG's range is undefined in C++, so both are dealt with
// before the cast. The fraction is cut toward zero: 12.9 gives 12, and 1e300 gives 134217727.
LONG TruncateToPixel(double d) {
  if (std::isnan(d)) return 0;
  return static_cast<LONG>(std::clamp(d, -kCoordinateLimit, kCoordinateLimit));
}

// Holds a bitmap selected into a memory DC compatible with another.
class SelectedBitmap {
 public:
  SelectedBitmap(HDC like, HBITMAP bitmap) : m_dc(CreateCompatibleDC(like)) {
    if (m_dc && bitmap) m_old = SelectObject(m_dc, bitmap);
  }
  ~SelectedBitmap() {
    if (!m_dc) return;
    // The DC's first bitmap goes back before the DC is deleted, so the caller's bitmap is no
    // longer selected anywhere. The bitmap itself stays the caller's.
    if (m_old) SelectObject(m_dc, m_old);
    DeleteDC(m_dc);
  }
  SelectedBitmap(const SelectedBitmap&) = delete;
  SelectedBitmap& operator=(const SelectedBitmap&) = delete;
  // Null unless the bitmap was really selected, which lets Draw skip that copy.
  HDC dc() const { return m_old ? m_dc : nullptr; }

 private:
  HDC m_dc;
  HGDIOBJ m_old = nullptr;
};
// Both Changed events have dispatch id 1. The generated Fire_Changed is shared with the segments'
// events, whose Changed is id 2, so the markers fire theirs here.
void FireChangedEvent(CComConnectionPoint* point, LONG lHint, LONG lParam) {
  if (!point) return;
  VARIANTARG args[2];
  args[1].vt = VT_I4;
  args[1].lVal = lHint;
  args[0].vt = VT_I4;  // the last argument comes first
  args[0].lVal = lParam;
  point->FireDispatch(1, args, 2);
}
}  // namespace

HRESULT CVlrSegMarker::Create(IVlrSegMarker** ppMarker) {
  if (!ppMarker) return E_POINTER;
  *ppMarker = nullptr;
  CComObject<CVlrSegMarker>* p = nullptr;
  HRESULT hr = CComObject<CVlrSegMarker>::CreateInstance(&p);
  if (FAILED(hr)) return hr;
  // This takes the first reference on the new object, and Detach passes it on to the caller.
  CComPtr<IVlrSegMarker> keep(p);
  *ppMarker = keep.Detach();
  return S_OK;
}

// A null out pointer is refused rather than written through.
HRESULT CVlrSegMarker::get_Position(double* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = m_position;
  return S_OK;
}

HRESULT CVlrSegMarker::put_Position(double newVal) {
  // Also an unchanged value is reported, so that the ruler redraws.
  m_position = newVal;
  FireChangedEvent(FindPoint(DIID__IVlrSegMarkerEvents), 0, 0);
  return S_OK;
}

HRESULT CVlrSegMarker::get_PositionStart(double* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = PositionStart;
  return S_OK;
}

// Copies the position alone. The copy has no listeners yet, so setting its position is heard by
// nobody.
HRESULT CVlrSegMarker::Clone(IVlrSegMarker** ppMarker) {
  CComPtr<IVlrSegMarker> copy;
  HRESULT hr = Create(&copy);
  if (FAILED(hr)) return hr;
  if (!ppMarker) return E_POINTER;
  hr = copy->put_Position(m_position);
  if (FAILED(hr)) return hr;
  *ppMarker = copy.Detach();
  return S_OK;
}

HRESULT CVlrSegMarkers::CMarkerSink::Changed(LONG lHint, LONG lParam) {
  m_owner->FireChanged(lHint, lParam);
  return S_OK;
}

HRESULT CVlrSegMarkers::Create(IVlrSegMarkers** ppMarkers) {
  if (!ppMarkers) return E_POINTER;
  *ppMarkers = nullptr;
  CComObject<CVlrSegMarkers>* p = nullptr;
  HRESULT hr = CComObject<CVlrSegMarkers>::CreateInstance(&p);
  if (FAILED(hr)) return hr;
  CComPtr<IVlrSegMarkers> keep(p);
  *ppMarkers = keep.Detach();
  return S_OK;
}

// Clients may still hold markers after the list is gone. Each must be disconnected, or its next
// change would call a sink that no longer exists.
void CVlrSegMarkers::FinalRelease() {
  while (!m_markers.empty()) RemoveAt(0);
}

HRESULT CVlrSegMarkers::get__NewEnum(IUnknown** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  std::vector<CComVariant> items;
  items.reserve(m_markers.size());
  for (const Entry& e : m_markers) {
    CComPtr<IDispatch> disp;
    if (SUCCEEDED(e.marker->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp))) && disp)
      items.emplace_back(static_cast<IDispatch*>(disp));
    else
      items.emplace_back(static_cast<IUnknown*>(e.marker));
  }
  // These are plain copies that own nothing. The references belong to items, which must outlive
  // the call below.
  std::vector<VARIANT> raw(items.begin(), items.end());
  IEnumVARIANT* en = nullptr;
  HRESULT hr = AtlCreateEnum<CComEnumVariant>(raw.data(), raw.data() + raw.size(), GetUnknown(), &en);
  *pVal = en;
  return hr;
}

HRESULT CVlrSegMarkers::get_Item(LONG Index, IVlrSegMarker** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  // With three markers, index 3 gives the last and 4 fails.
  if (m_markers.empty() || Index > static_cast<LONG>(m_markers.size())) return E_FAIL;
  // Any index of 1 or less is the first marker.
  *pVal = m_markers[static_cast<std::size_t>(Index < 1 ? 0 : Index - 1)].marker;
  (*pVal)->AddRef();
  return S_OK;
}

HRESULT CVlrSegMarkers::get_Count(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = static_cast<LONG>(m_markers.size());
  return S_OK;
}

HRESULT CVlrSegMarkers::Remove(LONG Index) {
  // An index outside the list removes nothing but still reports a change.
  HRESULT hr = Index >= 1 ? RemoveAt(Index - 1) : S_OK;
  if (FAILED(hr)) return hr;
  FireChanged(0, 0);
  return S_OK;
}

// RemoveAt raises no event, so clearing reports one change however many markers there were, even
// none.
HRESULT CVlrSegMarkers::Clear() {
  while (!m_markers.empty()) RemoveAt(0);
  FireChanged(0, 0);
  return S_OK;
}

HRESULT CVlrSegMarkers::MarkerPoint(IVlrSegMarker* marker, IConnectionPoint** cp) {
  CComPtr<IConnectionPointContainer> container;
  HRESULT hr = marker->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
  if (FAILED(hr)) return hr;
  return container->FindConnectionPoint(DIID__IVlrSegMarkerEvents, cp);
}

// Takes an index from 0, unlike the public Remove. The marker is disconnected with the cookie
// Insert stored; an index outside the list does nothing and succeeds.
HRESULT CVlrSegMarkers::RemoveAt(LONG index) {
  if (index < 0 || index >= static_cast<LONG>(m_markers.size())) return S_OK;
  auto at = m_markers.begin() + index;
  // The marker goes whatever its connection point answers.
  CComPtr<IConnectionPoint> cp;
  HRESULT hr = MarkerPoint(at->marker, &cp);
  if (SUCCEEDED(hr)) hr = cp->Unadvise(at->cookie);
  m_markers.erase(at);
  return hr;
}

// Index counts from 0 and is brought into range: with two markers, -1 inserts at the front and 7
// at the end. The connection is made first, so a marker the list cannot listen to is never stored.
HRESULT CVlrSegMarkers::Insert(LONG index, IVlrSegMarker* marker) {
  if (!marker) return E_POINTER;
  if (index < 0) index = 0;
  CComPtr<IConnectionPoint> cp;
  HRESULT hr = MarkerPoint(marker, &cp);
  if (FAILED(hr)) return hr;
  DWORD cookie = 0;
  hr = cp->Advise(static_cast<IDispatch*>(&m_sink), &cookie);
  if (FAILED(hr)) return hr;
  Entry entry{CComPtr<IVlrSegMarker>(marker), cookie};
  if (index >= static_cast<LONG>(m_markers.size()))
    m_markers.push_back(std::move(entry));
  else
    m_markers.insert(m_markers.begin() + index, std::move(entry));
  FireChanged(0, 0);
  return S_OK;
}

HRESULT CVlrSegMarkers::AddMarker(double position) {
  CComPtr<IVlrSegMarker> marker;
  HRESULT hr = CVlrSegMarker::Create(&marker);
  if (FAILED(hr)) return hr;
  // The position is set before the list listens, so adding a marker raises one Changed from the
  // list, not two.
  hr = marker->put_Position(position);
  if (FAILED(hr)) return hr;
  return Insert(static_cast<LONG>(m_markers.size()), marker);
}

HRESULT CVlrSegMarkers::ReadBoundaries(VARIANT* positions) {
  if (!positions) return S_OK;
  // No document or no segment left: the markers of segments that are gone must go too.
  if (positions->vt == VT_EMPTY) return m_markers.empty() ? S_OK : Clear();
  // Read before anything is cleared, so that a bad answer keeps the markers the ruler shows.
  std::vector<double> read;
  {
    CVlrPointArrayView view(positions);
    if (view.Status() != S_OK || !view.Data() || view.Count() < 1) return E_UNEXPECTED;
    read.assign(view.Points(), view.Points() + view.Count());
  }
  // From here the old markers are replaced. Clear raises one Changed and each added marker
  // another, so three positions make four events.
  HRESULT hr = Clear();
  if (FAILED(hr)) return hr;
  for (double x : read) {
    hr = AddMarker(x);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

void CVlrSegMarkers::Draw(HDC hdc, const VlrSegMarkerImage& image, LONG workingBottom) {
  SelectedBitmap mask(hdc, image.mask);
  SelectedBitmap picture(hdc, image.image);
  const LONG w = image.size.cx;
  const LONG h = image.size.cy;
  double previous = 0.0;
  for (std::size_t i = 0; i < m_markers.size(); ++i) {
    double position = 0.0;
    m_markers[i].marker->get_Position(&position);
    POINT p{TruncateToPixel(position), 0};
    // Positions are device coordinates, but BitBlt takes logical ones, so a shifted origin has to
    // be taken out. Only x is used; the height comes from workingBottom.
    DPtoLP(hdc, &p, 1);
    // Centres the image on the position and stands it on the bottom edge. With a width of 9 at x
    // 100 it runs from 96 to 105, the right edge excluded.
    RECT drawn{p.x - w / 2, workingBottom - h, p.x - w / 2 + w, workingBottom};
    // The AND clears the pixels where the mask is black and keeps those where it is white; the XOR
    // then puts the image into the cleared shape.
    if (mask.dc()) BitBlt(hdc, drawn.left, drawn.top, w, h, mask.dc(), 0, 0, SRCAND);
    if (picture.dc()) BitBlt(hdc, drawn.left, drawn.top, w, h, picture.dc(), 0, 0, SRCINVERT);
    if (CVlrSegMarker* own = AtlGetThis<CVlrSegMarker>(m_markers[i].marker)) {
      own->HitArea = drawn;
      // A segment starts one past the marker before it: positions 120 and 300 give the starts 0
      // and 121. This follows list order, so the markers are expected in ascending order.
      own->PositionStart = i == 0 ? 0.0 : previous + 1.0;
    }
    previous = position;
  }
}

// The point must be in the logical coordinates Draw used. Answers the marker's number from 1, as
// get_Item takes it, or 0 for no hit; where rectangles overlap, the earlier marker wins.
LONG CVlrSegMarkers::HitTest(POINT pt) {
  for (std::size_t i = 0; i < m_markers.size(); ++i) {
    const CVlrSegMarker* own = AtlGetThis<CVlrSegMarker>(m_markers[i].marker);
    if (!own) continue;
    const RECT& r = own->HitArea;
    if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) return static_cast<LONG>(i + 1);
  }
  return 0;
}

void CVlrSegMarkers::FireChanged(LONG lHint, LONG lParam) {
  FireChangedEvent(FindPoint(DIID__IVlrSegMarkersEvents), lHint, lParam);
}
