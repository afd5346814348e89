/*
 * Implements a ruler control that mirrors an attached wave view: grid labels, two markers, a
 * selection and segment markers. putref_WaveView reads the view's state into the ruler's members,
 * and the view's events later repeat single reads and redraw. OnDraw paints from those members and
 * leaves behind m_bounds, the hit areas and the row lines, so the mouse handlers depend on an
 * earlier drawing. A drag step sets an echo flag, moves the item in the view, stores the ruler's
 * own value and fires an event; the release then reads the view again.
 */
#include "ruler_ctl.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "atl_font.h"
#include "point_array.h"
#include "wave_view_ctl.h"

namespace {

// Each id names an image bitmap, and the id after it names that image's mask (see
// CVlrBitmap::Load), which is why the values go up in twos.
constexpr UINT kHorizontalHandle = 210;
constexpr UINT kSegmentMarker = 212;
constexpr UINT kVerticalHandle = 214;
constexpr UINT kLowSelection = 216;
constexpr UINT kHighSelection = 218;
// A horizontal label starts this far right of its line; labels keep this much clear space
// before the next labelled line.
constexpr LONG kLabelOffset = 4;
constexpr LONG kLabelGap = 4;

// The "both" values are the sums of their two parts, 1 + 2 = 3 and 16 + 32 = 48. They stand for a
// press that hit two overlapping handles; DragStep settles on one of them by the direction of the
// first movement.
enum : LONG {
  kDragNone = 0,
  kDragLowMarker = 1,
  kDragHighMarker = 2,
  kDragBothMarkers = 3,
  kDragSegment = 4,
  kDragLowSelection = 16,
  kDragHighSelection = 32,
  kDragBothSelection = 48,
};

// An OLE_COLOR can hold a system colour index instead of an RGB value, and GDI needs the RGB
// value. If the translation fails, the bits are used as they are.
COLORREF Translated(OLE_COLOR c) {
  COLORREF out = 0;
  if (FAILED(OleTranslateColor(c, nullptr, &out))) out = static_cast<COLORREF>(c);
  return out;
}

// The right and bottom edges do not belong to the rectangle, so an empty rectangle contains no
// point.
bool InRect(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Truncation toward zero, kept inside what a device coordinate can hold.
LONG Trunc(double d) {
  // std::clamp passes a NaN through, and converting a NaN to an integer is undefined.
  if (std::isnan(d)) return 0;
  return static_cast<LONG>(std::clamp(d, -2147483647.0, 2147483647.0));
}

// to_chars ignores the locale, so the decimal sign is the "." that VlrRulerLabelText searches for.
// The fixed format is asked for only with exponents from -1 to 5, which keeps the text well within
// the buffer.
std::string Chars(double value, std::chars_format format, int precision) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof(buf), value, format, precision);
  return std::string(buf, r.ptr);
}

void Shrink(RECT& r, LONG by) {
  r.left += by;
  r.top += by;
  r.right -= by;
  r.bottom -= by;
}

// One COM object can have a different pointer for each of its interfaces; only the pointers
// answered for IUnknown can be compared for identity.
bool SameObject(IUnknown* a, IUnknown* b) {
  if (!a || !b) return a == b;
  CComPtr<IUnknown> ua, ub;
  a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua));
  b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub));
  return ua == ub;
}

}  // namespace

// Formats a value with at most `digits` significant digits and no trailing zeros. 1234.5 with six
// digits has exponent 3, so two decimals are printed and "1234.50" becomes "1234.5". 1234567 has
// exponent 6 and becomes "1.23457e+006". A value that is not finite gives an empty text.
std::u16string VlrRulerLabelText(double value, int digits) {
  if (!std::isfinite(value)) return u"";
  digits = std::clamp(digits, 1, 6);
  // The exponent of the value once rounded to its significant digits.
  std::string sci = Chars(value, std::chars_format::scientific, digits - 1);
  const size_t e = sci.find('e');
  // Taken from the rounded text and not from a logarithm: 9.9999999 rounds to 1.00000e+01, so the
  // exponent is 1 and the label reads "10", not a number with one digit too many.
  const int exponent = std::stoi(sci.substr(e + 1));
  std::string text;
  if (exponent >= -1 && exponent <= 5) {
    text = Chars(value, std::chars_format::fixed, std::max(0, digits - 1 - exponent));
    // The added point stops the loop that strips zeros: 100000 becomes "100000." and keeps its
    // zeros. The point itself is removed at the end.
    if (text.find('.') == std::string::npos) text += '.';
    while (text.back() == '0') text.pop_back();
  } else {
    std::string mantissa = sci.substr(0, e);
    if (mantissa.find('.') == std::string::npos) mantissa += '.';
    while (mantissa.back() == '0') mantissa.pop_back();
    char exp[8];
    std::snprintf(exp, sizeof(exp), "e%c%03d", exponent < 0 ? '-' : '+', std::abs(exponent));
    text = mantissa + exp;
  }
  if (text.back() == '.') text.pop_back();
  return std::u16string(text.begin(), text.end());
}

// Finds the smallest step at which every pair of positions that far apart leaves `room` between
// them. With positions 0, 30, 60, 90 and room 50, step 1 leaves 30 and fails, step 2 leaves 60 and
// is returned. The distances are absolute because positions may also fall. The result is at least
// 1, which OnDraw needs as it divides by it.
int VlrRulerLabelStep(const std::vector<LONG>& positions, LONG room) {
  const size_t n = positions.size();
  for (size_t step = 1; step < n; ++step) {
    bool fits = true;
    for (size_t i = 0; fits && i + step < n; ++i) fits = std::abs(positions[i + step] - positions[i]) >= room;
    if (fits) return static_cast<int>(step);
  }
  // Not even two labels fit: the first one alone.
  return static_cast<int>(std::max<size_t>(n, 1));
}

// Tries a seven-point italic font first, then a copy of the container's ambient font, so that
// later changes to the ruler's font do not reach the container's. The result is null when both
// fail.
CComPtr<IFontDisp> VlrDefaultRulerFont(CComControlBase& control) {
  CY size{};
  size.int64 = 70000;  // 7 points
  FONTDESC desc{sizeof(FONTDESC), const_cast<LPOLESTR>(u"times new roman"), size, 400, 0, TRUE, FALSE, FALSE};
  CComPtr<IFontDisp> font;
  if (SUCCEEDED(OleCreateFontIndirect(&desc, IID_IFontDisp, reinterpret_cast<void**>(&font)))) return font;
  CComPtr<IFont> ambient;
  CComPtr<IFont> clone;
  if (SUCCEEDED(control.GetAmbientFont(&ambient)) && ambient && SUCCEEDED(ambient->Clone(&clone)))
    font = CComPtr<IFontDisp>::from(clone.operator->());
  return font;
}

// Bitmaps.

CVlrBitmap::~CVlrBitmap() { Free(); }

void CVlrBitmap::Free() {
  if (m_image.image) DeleteObject(m_image.image);
  if (m_image.mask) DeleteObject(m_image.mask);
  m_image = VlrSegMarkerImage{};
}

void CVlrBitmap::Load(UINT id) {
  // OnDraw calls this for each drawing, so bitmaps already loaded for the same id are kept. The
  // mask decides: if it could not be loaded, the next call tries again.
  if (id == m_id && m_image.mask) return;
  Free();
  m_id = id;
  const HINSTANCE module = _Module.GetModuleInstance();
  m_image.image = LoadBitmapW(module, MAKEINTRESOURCEW(id));
  m_image.mask = LoadBitmapW(module, MAKEINTRESOURCEW(id + 1));
  BITMAP info{};
  if (m_image.mask && GetObjectW(m_image.mask, sizeof(info), &info)) m_image.size = {info.bmWidth, info.bmHeight};
}

void CVlrBitmap::Draw(HDC hdc, const RECT& where) {
  // The area is in the coordinates of the DC drawn to. OnDraw passes a bitmap whose origin is the
  // ruler's corner, which is why the mouse handlers subtract m_bounds before they test a hit.
  HitArea = where;
  HDC memory = CreateCompatibleDC(hdc);
  if (!memory) return;
  const LONG w = m_image.size.cx, h = m_image.size.cy;
  // The mask is combined first and the image second. Where the mask is white and the image black,
  // AND keeps the background and XOR leaves it alone; where the mask is black, AND clears the
  // pixel and XOR puts in the image's colour. The reverse order would spoil the picture.
  if (m_image.mask) {
    HGDIOBJ old = SelectObject(memory, m_image.mask);
    BitBlt(hdc, where.left, where.top, w, h, memory, 0, 0, SRCAND);
    SelectObject(memory, old);
  }
  if (m_image.image) {
    HGDIOBJ old = SelectObject(memory, m_image.image);
    BitBlt(hdc, where.left, where.top, w, h, memory, 0, 0, SRCINVERT);
    SelectObject(memory, old);
  }
  DeleteDC(memory);
}

// Redraws the ruler when the first font it made changes.
class CVlrRulerCtl::CFontSink : public CComObjectRootEx<CComSingleThreadModel>, public IPropertyNotifySink {
 public:
  BEGIN_COM_MAP(CFontSink)
  COM_INTERFACE_ENTRY(IPropertyNotifySink)
  END_COM_MAP()
  HRESULT OnChanged(DISPID) override {
    if (owner) owner->Redraw();
    return S_OK;
  }
  HRESULT OnRequestEdit(DISPID) override { return S_OK; }
  // Not a counted reference. FinalRelease sets it to null, because the font's connection may keep
  // the sink alive longer than the ruler.
  CVlrRulerCtl* owner = nullptr;
};

// Construction and lifetime.

CVlrRulerCtl::CVlrRulerCtl() : m_viewSink(this), m_markersSink(this) {
  m_bWindowOnly = true;
  ResetToDefaults();
  m_lowHandle.Load(kHorizontalHandle);
  m_highHandle.Load(kHorizontalHandle);
  m_segMarkerImage.Load(kSegmentMarker);
  m_lowSelection.Load(kLowSelection);
  m_highSelection.Load(kHighSelection);
}

CVlrRulerCtl::~CVlrRulerCtl() { FreeGdi(); }

// Assigns the members directly, without events, a redraw or new GDI objects.
void CVlrRulerCtl::ResetToDefaults() {
  m_backColor = 0xC8C8C8;
  m_foreColor = 0;
  m_borderColor = 0;
  m_borderWidth = 1;
  m_borderValue = 1;
  m_enabled = TRUE;
  m_displayName = CComBSTR(u"VlrRuler");
  m_minValue = 0.0;
  m_maxValue = 100.0;
  m_type = dtRulerTypeHorizontal;
  m_markerLow = 0.0;
  m_markerHigh = 5.0;
  m_selectionLow = 1.0;
  m_selectionHigh = 1.0;
  m_markersVisible = TRUE;
  m_segMarkersVisible = TRUE;
  m_drawTickmarks = TRUE;
  m_selectionMarkersVisible = TRUE;
}

void CVlrRulerCtl::FinalRelease() {
  DropSegMarkers();
  Detach();
  // The connection belongs to the font watched since the first client site. m_pFont may have been
  // replaced since then, so the cookie is given back to m_watchedFont.
  if (m_watchedFont && m_fontCookie) {
    CComPtr<IConnectionPointContainer> cpc = CComPtr<IConnectionPointContainer>::from(m_watchedFont.operator->());
    CComPtr<IConnectionPoint> cp;
    if (cpc && SUCCEEDED(cpc->FindConnectionPoint(IID_IPropertyNotifySink, &cp))) cp->Unadvise(m_fontCookie);
  }
  if (m_fontSink) static_cast<CComObject<CFontSink>*>(m_fontSink.operator->())->owner = nullptr;
  m_fontSink.Release();
  m_watchedFont.Release();
  m_pFont.Release();
  FreeGdi();
}

// The handles are set to null after deletion, so repeated calls, such as FinalRelease followed by
// the destructor, do no harm. None of them may be selected into a DC at that time.
void CVlrRulerCtl::FreeGdi() {
  if (m_backBrush) DeleteObject(m_backBrush);
  if (m_forePen) DeleteObject(m_forePen);
  if (m_borderPen) DeleteObject(m_borderPen);
  m_backBrush = nullptr;
  m_forePen = nullptr;
  m_borderPen = nullptr;
}

// Pens and brushes keep the colour and width they were created with, so this has to run after each
// change of a colour or of the border width. Pen width 0 draws one pixel wide.
void CVlrRulerCtl::RebuildGdi() {
  FreeGdi();
  m_backBrush = CreateSolidBrush(Translated(m_backColor));
  m_forePen = CreatePen(PS_SOLID, 0, Translated(m_foreColor));
  m_borderPen = CreatePen(PS_SOLID, m_borderWidth, Translated(m_borderColor == static_cast<OLE_COLOR>(-1) ? 0 : m_borderColor));
}

// The container's settings, taken after the first client site and after every load, with the
// ruler's own events frozen so that the colours neither ask nor notify.
void CVlrRulerCtl::SetupResources() {
  ++m_nFreezeEvents;
  m_enabled = m_enabled ? TRUE : FALSE;
  BSTR name = nullptr;
  // Attach takes over the string received here, so it is not freed separately.
  if (SUCCEEDED(GetAmbientDisplayName(name)) && name) m_displayName.Attach(name);
  GetAmbientLocaleID(m_locale);
  short appearance = 0;
  if (FAILED(GetAmbientAppearance(appearance))) appearance = 0;
  // The appearance replaces the low word, then the whole value is cut to 0 or 1. A border value of
  // 1 with appearance 0 ends as 0; a value of -1 keeps its high word and ends as 1.
  m_borderValue = static_cast<LONG>((static_cast<ULONG>(m_borderValue) & 0xFFFF0000u) | static_cast<USHORT>(appearance));
  m_borderValue = m_borderValue != 0 ? 1 : 0;
  // The value -1 marks a colour that was never chosen; only then does the container's ambient
  // colour take its place.
  if (m_backColor == static_cast<OLE_COLOR>(-1)) GetAmbientBackColor(m_backColor);
  if (m_foreColor == static_cast<OLE_COLOR>(-1)) GetAmbientForeColor(m_foreColor);
  RebuildGdi();
  --m_nFreezeEvents;
}

HRESULT CVlrRulerCtl::SetClientSite(IOleClientSite* site) {
  const bool first = site && !m_siteSeen;
  HRESULT hr = CComControl<CVlrRulerCtl>::SetClientSite(site);
  // Without a site the pen and the brush are given up. OnDraw finds them missing and builds them
  // again if the ruler is drawn later.
  if (!site) {
    if (m_forePen) DeleteObject(m_forePen);
    if (m_backBrush) DeleteObject(m_backBrush);
    m_forePen = nullptr;
    m_backBrush = nullptr;
    return hr;
  }
  if (!first) return hr;
  m_siteSeen = true;
  // A font set before the first site is kept and not watched; only a default font made here gets
  // the change sink.
  if (!m_pFont) {
    CComPtr<IFontDisp> font = VlrDefaultRulerFont(*this);
    m_pFont = font;
    CComPtr<IConnectionPointContainer> cpc = CComPtr<IConnectionPointContainer>::from(font.operator->());
    CComPtr<IConnectionPoint> cp;
    if (cpc && SUCCEEDED(cpc->FindConnectionPoint(IID_IPropertyNotifySink, &cp))) {
      CComObject<CFontSink>* sink = nullptr;
      if (SUCCEEDED(CComObject<CFontSink>::CreateInstance(&sink))) {
        sink->owner = this;
        m_fontSink = sink;
        // m_watchedFont is set only once the connection exists, so FinalRelease does not
        // disconnect something that was never connected.
        if (SUCCEEDED(cp->Advise(m_fontSink, &m_fontCookie))) m_watchedFont = font;
      }
    }
  }
  SetupResources();
  return hr;
}

HRESULT CVlrRulerCtl::Close(DWORD opt) {
  HRESULT hr = CComControl<CVlrRulerCtl>::Close(opt);
  // As in SetClientSite with a null site, a later drawing creates these objects again.
  if (m_forePen) DeleteObject(m_forePen);
  if (m_backBrush) DeleteObject(m_backBrush);
  m_forePen = nullptr;
  m_backBrush = nullptr;
  return hr;
}

HRESULT CVlrRulerCtl::QuickActivate(QACONTAINER* c, QACONTROL* q) {
  // The size check guards the fields read below. The container's colours and appearance are stored
  // before the base call, so that a first SetClientSite during that call would already find them.
  if (c && c->cbSize >= sizeof(QACONTAINER)) {
    m_foreColor = c->colorFore;
    m_backColor = c->colorBack;
    m_borderValue = static_cast<LONG>((static_cast<ULONG>(m_borderValue) & 0xFFFF0000u) | (c->dwAppearance & 0xFFFF));
  }
  return CComControl<CVlrRulerCtl>::QuickActivate(c, q);
}

HRESULT CVlrRulerCtl::FreezeEvents(BOOL bFreeze) { return CtlFreezeEvents(bFreeze); }

// Stock properties.

HRESULT CVlrRulerCtl::PutColor(OLE_COLOR& member, OLE_COLOR value, DISPID dispid) {
  // While events are frozen the change is neither asked for nor announced. Otherwise any answer
  // but S_OK refuses it and is returned before anything is stored.
  if (!EventsFrozen()) {
    HRESULT hr = FireOnRequestEdit(dispid);
    if (hr != S_OK) return hr;
  }
  member = value;
  m_bRequiresSave = TRUE;
  // The new objects must exist before Redraw, since OnDraw paints with the cached brush and pens
  // and not with the colour members.
  RebuildGdi();
  if (!EventsFrozen()) FireOnChanged(dispid);
  Redraw();
  return S_OK;
}

HRESULT CVlrRulerCtl::put_BackColor(OLE_COLOR clr) { return PutColor(m_backColor, clr, DISPID_BACKCOLOR); }
HRESULT CVlrRulerCtl::put_ForeColor(OLE_COLOR clr) { return PutColor(m_foreColor, clr, DISPID_FORECOLOR); }
HRESULT CVlrRulerCtl::put_BorderColor(OLE_COLOR clr) {
  return PutColor(m_borderColor, clr == static_cast<OLE_COLOR>(-1) ? 0 : clr, DISPID_BORDERCOLOR);
}

HRESULT CVlrRulerCtl::get_BackColor(OLE_COLOR* p) {
  if (!p) return E_POINTER;
  *p = m_backColor;
  return S_OK;
}
HRESULT CVlrRulerCtl::get_ForeColor(OLE_COLOR* p) {
  if (!p) return E_POINTER;
  *p = m_foreColor;
  return S_OK;
}
HRESULT CVlrRulerCtl::get_BorderColor(OLE_COLOR* p) {
  if (!p) return E_POINTER;
  *p = m_borderColor;
  return S_OK;
}

HRESULT CVlrRulerCtl::put_BorderStyle(LONG style) {
  // Here S_FALSE alone is a refusal; any other answer lets the change go on.
  if (FireOnRequestEdit(DISPID_BORDERSTYLE) == S_FALSE) return S_FALSE;
  m_borderValue = style;
  m_bRequiresSave = TRUE;
  FireOnChanged(DISPID_BORDERSTYLE);
  Redraw();
  return S_OK;
}
HRESULT CVlrRulerCtl::get_BorderStyle(LONG* p) {
  if (!p) return E_POINTER;
  *p = m_borderValue;
  return S_OK;
}

HRESULT CVlrRulerCtl::put_BorderVisible(VARIANT_BOOL v) {
  if (FireOnRequestEdit(DISPID_BORDERVISIBLE) == S_FALSE) return S_FALSE;
  m_borderValue = static_cast<LONG>(v);  // sign-extended: VARIANT_TRUE gives -1
  m_bRequiresSave = TRUE;
  FireOnChanged(DISPID_BORDERVISIBLE);
  Redraw();
  return S_OK;
}
HRESULT CVlrRulerCtl::get_BorderVisible(VARIANT_BOOL* p) {
  if (!p) return E_POINTER;
  *p = m_borderValue != 0 ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CVlrRulerCtl::put_BorderWidth(LONG width) {
  if (FireOnRequestEdit(DISPID_BORDERWIDTH) == S_FALSE) return S_FALSE;
  m_borderWidth = width;
  m_bRequiresSave = TRUE;
  // The width is part of the border pen, so the pen has to be made again before the redraw.
  RebuildGdi();
  FireOnChanged(DISPID_BORDERWIDTH);
  Redraw();
  return S_OK;
}
HRESULT CVlrRulerCtl::get_BorderWidth(LONG* p) {
  if (!p) return E_POINTER;
  *p = m_borderWidth;
  return S_OK;
}

HRESULT CVlrRulerCtl::put_Enabled(VARIANT_BOOL v) {
  if (FireOnRequestEdit(DISPID_ENABLED) == S_FALSE) return S_FALSE;
  // VARIANT_TRUE is stored as -1, so m_enabled is to be tested against zero and not compared with
  // TRUE.
  m_enabled = v;
  m_bRequiresSave = TRUE;
  FireOnChanged(DISPID_ENABLED);
  Redraw();
  return S_OK;
}
HRESULT CVlrRulerCtl::get_Enabled(VARIANT_BOOL* p) {
  if (!p) return E_POINTER;
  *p = m_enabled ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// With clone set the ruler works on a copy and later changes to the caller's font do not reach it;
// without it the object is shared. If the copy cannot be made, the caller's own object is kept.
HRESULT CVlrRulerCtl::PutFont(IFontDisp* font, bool clone) {
  if (FireOnRequestEdit(DISPID_FONT) == S_FALSE) return S_FALSE;
  CComPtr<IFontDisp> kept = font;
  if (clone && font) {
    CComPtr<IFont> f = CComPtr<IFont>::from(font);
    CComPtr<IFont> copy;
    if (f && SUCCEEDED(f->Clone(&copy))) kept = CComPtr<IFontDisp>::from(copy.operator->());
  }
  m_pFont = kept;
  m_bRequiresSave = TRUE;
  FireOnChanged(DISPID_FONT);
  Redraw();
  return S_OK;
}
HRESULT CVlrRulerCtl::putref_Font(IFontDisp* font) { return PutFont(font, false); }
HRESULT CVlrRulerCtl::put_Font(IFontDisp* font) { return PutFont(font, true); }
HRESULT CVlrRulerCtl::get_Font(IFontDisp** pp) {
  if (!pp) return E_POINTER;
  return m_pFont.CopyTo(pp);
}

// Custom properties.

void CVlrRulerCtl::Normalize() {
  // A vertical ruler's markers are device positions that grow downwards, so there the low marker
  // has the larger number. Horizontal values 80 and 20 are swapped to 20 and 80; vertical values
  // 20 and 80 are swapped to 80 and 20.
  if (Horizontal() ? m_markerLow > m_markerHigh : m_markerLow < m_markerHigh) std::swap(m_markerLow, m_markerHigh);
  if (m_minValue > m_maxValue) std::swap(m_minValue, m_maxValue);
}

// Common path of the custom setters: an equal value causes neither a redraw nor an event.
// Normalize can move the new value to its partner: on a horizontal ruler with the high marker at
// 5, setting the low marker to 9 leaves low 5 and high 9, while the event names the property that
// was set.
template <class V>
HRESULT CVlrRulerCtl::Change(V& member, V value, DISPID dispid) {
  if (member == value) return S_OK;
  member = value;
  Normalize();
  Redraw();
  FireOnChanged(dispid);
  return S_OK;
}

HRESULT CVlrRulerCtl::ChangeBool(BOOL& member, VARIANT_BOOL value, DISPID dispid) {
  // Only VARIANT_TRUE, which is -1, switches a flag on; a plain 1 counts as off. The members
  // therefore hold exactly TRUE or FALSE, which the getters compare against.
  return Change(member, value == VARIANT_TRUE ? TRUE : FALSE, dispid);
}

// The custom getters answer E_POINTER for a null out-pointer rather than writing through it.
#define VLR_RULER_GET(name, type, expr) \
  HRESULT CVlrRulerCtl::get_##name(type* p) { \
    if (!p) return E_POINTER;                \
    *p = expr;                               \
    return S_OK;                             \
  }

VLR_RULER_GET(MaxValue, double, m_maxValue)
VLR_RULER_GET(MinValue, double, m_minValue)
VLR_RULER_GET(Type, VlrRulerType, static_cast<VlrRulerType>(m_type))
VLR_RULER_GET(MarkerLow, double, m_markerLow)
VLR_RULER_GET(MarkerHigh, double, m_markerHigh)
VLR_RULER_GET(SelectionLow, double, m_selectionLow)
VLR_RULER_GET(SelectionHigh, double, m_selectionHigh)
VLR_RULER_GET(MarkersVisible, VARIANT_BOOL, m_markersVisible == TRUE ? VARIANT_TRUE : VARIANT_FALSE)
VLR_RULER_GET(SegMarkersVisible, VARIANT_BOOL, m_segMarkersVisible == TRUE ? VARIANT_TRUE : VARIANT_FALSE)
VLR_RULER_GET(DrawTickmarks, VARIANT_BOOL, m_drawTickmarks == TRUE ? VARIANT_TRUE : VARIANT_FALSE)
VLR_RULER_GET(SelectionMarkersVisible, VARIANT_BOOL, m_selectionMarkersVisible == TRUE ? VARIANT_TRUE : VARIANT_FALSE)
#undef VLR_RULER_GET

HRESULT CVlrRulerCtl::put_MaxValue(double v) { return Change(m_maxValue, v, 1); }
// The last argument is the property's dispatch id, which Change passes on to FireOnChanged.
HRESULT CVlrRulerCtl::put_MinValue(double v) { return Change(m_minValue, v, 2); }
HRESULT CVlrRulerCtl::put_Type(VlrRulerType v) { return Change(m_type, static_cast<LONG>(v), 3); }
HRESULT CVlrRulerCtl::put_MarkerLow(double v) { return Change(m_markerLow, v, 4); }
HRESULT CVlrRulerCtl::put_MarkerHigh(double v) { return Change(m_markerHigh, v, 5); }
HRESULT CVlrRulerCtl::put_SelectionLow(double v) { return Change(m_selectionLow, v, 15); }
HRESULT CVlrRulerCtl::put_SelectionHigh(double v) { return Change(m_selectionHigh, v, 16); }
HRESULT CVlrRulerCtl::put_MarkersVisible(VARIANT_BOOL v) { return ChangeBool(m_markersVisible, v, 7); }
HRESULT CVlrRulerCtl::put_SegMarkersVisible(VARIANT_BOOL v) { return ChangeBool(m_segMarkersVisible, v, 9); }
HRESULT CVlrRulerCtl::put_DrawTickmarks(VARIANT_BOOL v) { return ChangeBool(m_drawTickmarks, v, 11); }
HRESULT CVlrRulerCtl::put_SelectionMarkersVisible(VARIANT_BOOL v) {
  return ChangeBool(m_selectionMarkersVisible, v, 17);
}

// Segment markers.

HRESULT CVlrRulerCtl::EnsureSegMarkers() {
  if (m_segMarkers) return S_OK;
  CComPtr<IVlrSegMarkers> markers;
  HRESULT hr = CVlrSegMarkers::Create(&markers);
  if (FAILED(hr)) return hr;
  hr = m_markersSink.DispEventAdvise(markers);
  if (FAILED(hr)) return hr;
  // Stored only after the sink is connected, so a non-null m_segMarkers always has a connection
  // that DropSegMarkers can take down.
  m_segMarkers = markers;
  return S_OK;
}

void CVlrRulerCtl::DropSegMarkers() {
  if (!m_segMarkers) return;
  // Disconnected before Clear, so that emptying the collection does not call back into the sink
  // and redraw the ruler.
  m_markersSink.DispEventUnadvise(m_segMarkers);
  m_segMarkers->Clear();
  m_segMarkers.Release();
}

HRESULT CVlrRulerCtl::get_SegMarkers(IVlrSegMarkers** pVal) {
  if (!pVal) return E_POINTER;
  HRESULT hr = EnsureSegMarkers();
  if (FAILED(hr)) return hr;
  return m_segMarkers.CopyTo(pVal);
}

HRESULT CVlrRulerCtl::AddSegMarker(double SegPos) {
  HRESULT hr = EnsureSegMarkers();
  if (FAILED(hr)) return hr;
  // The marker is added through the implementing object behind the interface; its change event
  // then reaches CMarkersSink, which redraws.
  CVlrSegMarkers* markers = AtlGetThis<CVlrSegMarkers>(m_segMarkers);
  if (!markers) return E_UNEXPECTED;
  return markers->AddMarker(SegPos);
}

HRESULT CVlrRulerCtl::CMarkersSink::Changed(LONG, LONG) {
  m_owner->Redraw();
  return S_OK;
}

// The attached view.

HRESULT CVlrRulerCtl::get_WaveView(IVlrWaveViewCtl** pVal) {
  if (!pVal) return E_POINTER;
  return m_view.CopyTo(pVal);
}

HRESULT CVlrRulerCtl::Detach() {
  if (!m_view) return S_OK;
  HRESULT hr = m_viewSink.DispEventUnadvise(m_view);
  // A missing connection counts as already detached. After any other failure the view and its link
  // stay in place, so the ruler does not forget a view that can still send it events.
  if (FAILED(hr) && hr != CONNECT_E_NOCONNECTION) return hr;
  m_view.Release();
  m_link = VlrRulerViewLink();
  return S_OK;
}

// The old view is detached before the new one is connected, so that at most one view feeds the
// sink. Passing the object already attached changes nothing, and null only detaches and redraws.
HRESULT CVlrRulerCtl::putref_WaveView(IVlrWaveViewCtl* newVal) {
  if (SameObject(m_view, newVal)) return S_OK;
  HRESULT hr = Detach();
  if (FAILED(hr)) return hr;
  if (!newVal) {
    Redraw();
    return S_OK;
  }
  hr = m_viewSink.DispEventAdvise(newVal);
  if (FAILED(hr)) return hr;
  // The view and the link are stored before the reads below, which refuse to work without them. A
  // failed read is returned, but the view stays attached.
  m_view = newVal;
  m_link = VlrRulerViewLink(AtlGetThis<CVlrWaveViewCtl>(newVal));
  hr = ReadGridLabels();
  if (SUCCEEDED(hr)) hr = ReadMarkers();
  // The selection and the segment markers lie along the horizontal axis, so a vertical ruler reads
  // only the grid and its markers.
  if (SUCCEEDED(hr) && Horizontal()) hr = ReadSelection();
  if (SUCCEEDED(hr) && Horizontal()) hr = ReadSegmentMarkers();
  if (SUCCEEDED(hr)) Redraw();
  return hr;
}

HRESULT CVlrRulerCtl::ReadGridLabels() {
  if (!m_link) return E_INVALIDARG;
  // The old labels go first: if a later step fails, the ruler shows none instead of outdated ones.
  m_labels.clear();
  CComVariant positions, values;
  HRESULT hr = m_link.GridDevicePositions(Horizontal(), &positions);
  if (FAILED(hr)) return hr;
  hr = m_link.GridValues(Horizontal(), &values);
  if (FAILED(hr)) return hr;
  if (positions.vt == VT_EMPTY) return S_OK;
  CVlrPointArrayView p(&positions);
  if (p.Status() != S_OK) return p.Status();
  std::vector<double> v;
  // The values are optional. A position without a value gets 0.0, so the positions alone decide
  // how many labels there are.
  if (values.vt != VT_EMPTY) {
    CVlrPointArrayView read(&values, VT_R8, false);
    if (read.Status() == S_OK && read.Doubles()) v.assign(read.Doubles(), read.Doubles() + read.Count());
  }
  for (LONG i = 0; i < p.Count(); ++i)
    m_labels.emplace_back(p.Points()[i], static_cast<size_t>(i) < v.size() ? v[static_cast<size_t>(i)] : 0.0);
  return S_OK;
}

HRESULT CVlrRulerCtl::ReadMarkers() {
  if (!m_view) return E_INVALIDARG;
  VARIANT_BOOL enabled = VARIANT_FALSE;
  HRESULT hr = Horizontal() ? m_view->get_XMarkersEnabled(&enabled) : m_view->get_YMarkersEnabled(&enabled);
  if (FAILED(hr)) return hr;
  if (enabled == VARIANT_TRUE) {
    LONG low = 0, high = 0;
    // "Low" is the left marker on a horizontal ruler and the bottom one on a vertical ruler, in
    // device units in both cases.
    hr = Horizontal() ? m_link.LeftMarkerDeviceX(&low) : m_link.BottomMarkerDeviceY(&low);
    if (FAILED(hr)) return hr;
    hr = Horizontal() ? m_link.RightMarkerDeviceX(&high) : m_link.TopMarkerDeviceY(&high);
    if (FAILED(hr)) return hr;
    m_markerLow = low;
    m_markerHigh = high;
    if (!Horizontal()) {
      // The smallest y to which DragStep lets a marker of a vertical ruler go.
      hr = m_link.ZoomTopDeviceY(&m_lowerDragLimit);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
  // Markers the view does not show are parked just outside the ruler, where no press can hit.
  const LONG origin = Horizontal() ? m_bounds.left : m_bounds.top;
  m_markerLow = origin - 10;
  m_markerHigh = origin - 10 + 1;
  return S_OK;
}

HRESULT CVlrRulerCtl::ReadSelection() {
  LONG left = 0, right = 0;
  HRESULT hr = m_link.SelectionLeftDeviceX(&left);
  if (FAILED(hr)) return hr;
  hr = m_link.SelectionRightDeviceX(&right);
  if (FAILED(hr)) return hr;
  // Both ends are read before either is stored, so a failure keeps the old pair together.
  m_selectionLow = left;
  m_selectionHigh = right;
  return S_OK;
}

HRESULT CVlrRulerCtl::ReadSegmentMarkers() {
  CComVariant positions;
  HRESULT hr = m_link.SegmentBoundaryDevicePositions(&positions);
  if (FAILED(hr)) return hr;
  // Without boundaries and without a collection there is nothing to clear, so none is created. An
  // existing collection still gets the empty value.
  if (positions.vt == VT_EMPTY && !m_segMarkers) return S_OK;
  hr = EnsureSegMarkers();
  if (FAILED(hr)) return hr;
  CVlrSegMarkers* markers = AtlGetThis<CVlrSegMarkers>(m_segMarkers);
  return markers ? markers->ReadBoundaries(&positions) : E_UNEXPECTED;
}

HRESULT CVlrRulerCtl::CViewSink::GridChanged() {
  m_owner->ReadGridLabels();
  m_owner->Redraw();
  return S_OK;
}

HRESULT CVlrRulerCtl::CViewSink::MarkersChanged() {
  // The event answers a move that DragStep has just made. Reading the marker back would overwrite
  // the drag's own value, so this one event is skipped and the flag is used up.
  if (m_owner->m_markerEcho) {
    m_owner->m_markerEcho = FALSE;
    return S_OK;
  }
  m_owner->ReadMarkers();
  m_owner->Redraw();
  return S_OK;
}

HRESULT CVlrRulerCtl::CViewSink::SelectionChanged() {
  // The same one-time skip as for the markers, set by DragStep before it changes the view's
  // selection.
  if (m_owner->m_selectionEcho) {
    m_owner->m_selectionEcho = FALSE;
    return S_OK;
  }
  if (m_owner->Horizontal()) m_owner->ReadSelection();
  m_owner->Redraw();
  return S_OK;
}

HRESULT CVlrRulerCtl::CViewSink::SegmentPositionsChanged() {
  if (!m_owner->Horizontal()) return S_OK;
  m_owner->ReadSegmentMarkers();
  m_owner->Redraw();
  return S_OK;
}

// Events.

void CVlrRulerCtl::Fire(DISPID dispid, std::initializer_list<CComVariant> args) {
  CComConnectionPoint* cp = FindPoint(DIID__IVlrRulerCtlEvents);
  if (!cp) return;
  // The dispatch call takes its arguments last first.
  std::vector<VARIANTARG> reversed;
  // The copies are shallow. They stay valid because args lives until the call returns. Low and
  // high of event 5 end up in the array as high, low.
  for (auto it = std::rbegin(args); it != std::rend(args); ++it) reversed.push_back(*it);
  cp->FireDispatch(dispid, reversed.empty() ? nullptr : reversed.data(), static_cast<UINT>(reversed.size()));
}

// Drawing.

void CVlrRulerCtl::DrawImageAt(HDC hdc, CVlrBitmap& image, double position, const RECT& work) {
  // The position is put in both coordinates, so that one conversion serves either direction. An
  // image 9 wide at x 100 is centred as 100 - 4 = 96 to 105 and stands on the lower edge of the
  // space still free; on a vertical ruler it is centred in y and stands at the right edge.
  POINT p{Trunc(position), Trunc(position)};
  DPtoLP(hdc, &p, 1);
  const SIZE s = image.Size();
  RECT r{};
  if (Horizontal()) {
    r.left = p.x - s.cx / 2;
    r.right = r.left + s.cx;
    r.bottom = work.bottom;
    r.top = r.bottom - s.cy;
  } else {
    r.top = p.y - s.cy / 2;
    r.bottom = r.top + s.cy;
    r.right = work.right;
    r.left = r.right - s.cx;
  }
  image.Draw(hdc, r);
}

HRESULT CVlrRulerCtl::OnDraw(ATL_DRAWINFO& di) {
  const RECT bounds{di.prcBounds->left, di.prcBounds->top, di.prcBounds->right, di.prcBounds->bottom};
  // Kept for the mouse handlers and for ReadMarkers, which need the ruler's place outside a
  // drawing.
  m_bounds = bounds;
  const LONG width = bounds.right - bounds.left;
  const LONG height = bounds.bottom - bounds.top;
  if (width <= 0 || height <= 0) return S_OK;
  // SetClientSite and Close can have removed some of these, so all three are rebuilt if one is
  // missing.
  if (!m_backBrush || !m_forePen || !m_borderPen) RebuildGdi();

  // Drawn off the screen first, then copied in one piece, so the ruler never flickers.
  HDC target = di.hdcDraw;
  HDC hdc = CreateCompatibleDC(target);
  HBITMAP bitmap = CreateCompatibleBitmap(target, width, height);
  HGDIOBJ oldBitmap = SelectObject(hdc, bitmap);

  HFONT hfont = nullptr;
  if (CComPtr<IFont> font = CComPtr<IFont>::from(m_pFont.operator->())) font->get_hFont(&hfont);
  HGDIOBJ oldFont = hfont ? SelectObject(hdc, hfont) : nullptr;
  HGDIOBJ oldPen = SelectObject(hdc, m_forePen);
  HGDIOBJ oldBrush = SelectObject(hdc, m_backBrush);
  SetTextColor(hdc, Translated(m_foreColor));
  SetBkMode(hdc, TRANSPARENT);

  RECT scale{0, 0, width, height};
  if (m_borderValue != 0) {
    // GDI centres a wide pen on the outline, so the rectangle is moved in by half the width and
    // the scale by the rest. The two steps add up to the border width: 3 gives 1 and 2, 1 gives 0
    // and 1. Rectangle also fills the inside with the selected background brush.
    Shrink(scale, m_borderWidth / 2);
    SelectObject(hdc, m_borderPen);
    Rectangle(hdc, scale.left, scale.top, scale.right, scale.bottom);
    SelectObject(hdc, m_forePen);
    Shrink(scale, (m_borderWidth + 1) / 2);
  } else {
    FillRect(hdc, &scale, m_backBrush);
  }

  // Rows of handles from the bottom (or right) edge inwards.
  RECT work = scale;
  m_rowCount = 0;
  const bool horizontal = Horizontal();
  LONG segments = 0;
  if (m_segMarkers) m_segMarkers->get_Count(&segments);
  if (horizontal && m_segMarkersVisible && segments > 0) {
    if (CVlrSegMarkers* markers = AtlGetThis<CVlrSegMarkers>(m_segMarkers))
      markers->Draw(hdc, m_segMarkerImage.Image(), work.bottom);
    // Each row notes its outer edge before its height is taken off, so that the ticks can place a
    // pixel in the middle of the row later.
    m_rowLines[m_rowCount++] = work.bottom - 1;
    work.bottom -= m_segMarkerImage.Size().cy;
  }
  if (m_markersVisible) {
    // Chosen anew for each drawing, because the ruler's type can change in between; Load returns
    // at once if the id is the same.
    const UINT id = horizontal ? kHorizontalHandle : kVerticalHandle;
    m_lowHandle.Load(id);
    m_highHandle.Load(id);
    DrawImageAt(hdc, m_lowHandle, m_markerLow, work);
    DrawImageAt(hdc, m_highHandle, m_markerHigh, work);
    if (horizontal) {
      m_rowLines[m_rowCount++] = work.bottom - 1;
      work.bottom -= m_lowHandle.Size().cy;
    } else {
      m_rowLines[m_rowCount++] = work.right - 1;
      work.right -= m_lowHandle.Size().cx;
    }
  }
  if (horizontal && m_selectionMarkersVisible) {
    DrawImageAt(hdc, m_lowSelection, m_selectionLow, work);
    DrawImageAt(hdc, m_highSelection, m_selectionHigh, work);
    m_rowLines[m_rowCount++] = work.bottom - 1;
    work.bottom -= m_lowSelection.Size().cy;
  }
  // One entry more than there are rows closes the last row, so m_rowLines needs space for four.
  // With a scale bottom of 60 and one row 10 high the entries are 59 and 49, and a tick's pixel
  // goes to y 54.
  m_rowLines[m_rowCount] = horizontal ? work.bottom - 1 : work.right - 1;

  m_labelBoxes.clear();
  if (!m_labels.empty()) {
    // Every label is measured first: the widest (or, on a vertical ruler, the tallest) decides
    // how many grid lines one label stands for.
    struct Text {
      LONG p;
      std::u16string text;
      SIZE extent;
    };
    std::vector<Text> texts;
    std::vector<LONG> positions;
    LONG widest = 0, tallest = 0;
    const LONG w = scale.right - scale.left;
    for (const auto& [position, value] : m_labels) {
      // Only one of the two coordinates is used afterwards, depending on the direction; filling
      // both lets one conversion serve either.
      POINT pt{position, position};
      DPtoLP(hdc, &pt, 1);
      Text t{horizontal ? pt.x : pt.y, u"", SIZE{0, 0}};
      // A vertical ruler is narrower than a long label (a zoomed-in value in exponent form):
      // fewer significant digits rather than a text cut at both ends.
      for (int digits = 6; digits >= 1; --digits) {
        t.text = VlrRulerLabelText(value, digits);
        GetTextExtentPoint32W(hdc, t.text.c_str(), static_cast<int>(t.text.size()), &t.extent);
        if (horizontal || t.extent.cx <= w) break;
      }
      widest = std::max(widest, t.extent.cx);
      tallest = std::max(tallest, t.extent.cy);
      positions.push_back(t.p);
      texts.push_back(std::move(t));
    }
    // On a horizontal ruler the room covers the offset from the line, the widest text and the gap:
    // a widest text of 30 needs 4 + 30 + 4 = 38.
    m_labelStep = VlrRulerLabelStep(positions, horizontal ? kLabelOffset + widest + kLabelGap : tallest + kLabelGap);
    const LONG h = scale.bottom - scale.top;
    // An unlabelled line's tick stops short of the band the label texts take, with a pixel
    // between: below it on a horizontal ruler, right of it on a vertical one.
    const LONG freeY = h / 2 + tallest / 2 + 2;
    const LONG freeX = w / 2 + widest / 2 + 2;
    const COLORREF fore = Translated(m_foreColor);
    for (size_t i = 0; i < texts.size(); ++i) {
      const Text& t = texts[i];
      const LONG p = t.p;
      // Labels start at the first line and repeat at each step; the flag also selects the kind of
      // tick further down, so a label dropped for lack of space gets the short one.
      bool labelled = i % static_cast<size_t>(m_labelStep) == 0;
      if (labelled) {
        RECT box{};
        if (horizontal)
          box = RECT{p + kLabelOffset, h / 2 - t.extent.cy / 2, p + kLabelOffset + t.extent.cx, h / 2 + t.extent.cy / 2};
        else
          box = RECT{w / 2 - t.extent.cx / 2, p, w / 2 + t.extent.cx / 2, p + t.extent.cy};
        // A line too near the far end for its text (the last line of a narrow view) keeps only
        // a short tick: a label cut off at the ruler's edge reads as another number.
        labelled = horizontal ? box.right <= scale.right : box.bottom <= scale.bottom;
        if (labelled) {
          // Not clipped: the halved box can be a pixel short of the text, which would cut a
          // glyph's last column (an italic "0" then reads "C").
          DrawTextW(hdc, t.text.c_str(), static_cast<int>(t.text.size()), &box,
                    DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
          m_labelBoxes.push_back(box);
        }
      }
      if (!m_drawTickmarks) continue;
      if (labelled && horizontal) {
        MoveToEx(hdc, p, scale.bottom - 1, nullptr);
        // LineTo does not draw its end point, so aiming one pixel beyond the edge sets the pixel
        // on the edge too.
        LineTo(hdc, p, scale.top - 1);
        // The tick goes on through the rows of handles as one pixel in the middle of each, which
        // leaves the images readable.
        for (int r = 0; r < m_rowCount; ++r) SetPixel(hdc, p, (m_rowLines[r] + m_rowLines[r + 1]) / 2, fore);
      } else if (labelled) {
        MoveToEx(hdc, scale.right - 1, p, nullptr);
        LineTo(hdc, scale.left - 1, p);
        for (int r = 0; r < m_rowCount; ++r) SetPixel(hdc, (m_rowLines[r] + m_rowLines[r + 1]) / 2, p, fore);
      } else if (horizontal && freeY < scale.bottom) {
        MoveToEx(hdc, p, scale.bottom - 1, nullptr);
        // With a scale height of 40 and texts 12 high freeY is 20 + 6 + 2 = 28, which is the
        // tick's topmost pixel. If there is no space under the text, the line gets no tick.
        LineTo(hdc, p, freeY - 1);
      } else if (!horizontal && freeX < scale.right) {
        MoveToEx(hdc, scale.right - 1, p, nullptr);
        LineTo(hdc, freeX - 1, p);
      }
    }
    if (horizontal) {
      MoveToEx(hdc, scale.left, scale.bottom - 1, nullptr);
      LineTo(hdc, scale.right, scale.bottom - 1);
    } else {
      MoveToEx(hdc, scale.right - 1, scale.top, nullptr);
      LineTo(hdc, scale.right - 1, scale.bottom);
    }
  }

  // The original objects go back first, so that the pens, the brush and the font are not left
  // selected in a DC that is about to go.
  SelectObject(hdc, oldPen);
  SelectObject(hdc, oldBrush);
  if (oldFont) SelectObject(hdc, oldFont);
  BitBlt(target, bounds.left, bounds.top, width, height, hdc, 0, 0, SRCCOPY);
  // The copy above needs the bitmap still selected, and a bitmap can be deleted only after it is
  // taken out of the DC.
  SelectObject(hdc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(hdc);
  return S_OK;
}

// The mouse.

BOOL CVlrRulerCtl::ProcessWindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  // The casts to SHORT keep the sign, since a position left of or above the window is negative.
  const POINT pt{static_cast<SHORT>(LOWORD(lParam)), static_cast<SHORT>(HIWORD(lParam))};
  switch (msg) {
    case WM_LBUTTONDOWN:
      OnLButtonDown(pt);
      result = 0;
      return TRUE;
    case WM_MOUSEMOVE:
      OnMouseMove(pt, (wParam & MK_LBUTTON) != 0);
      result = 0;
      return TRUE;
    case WM_LBUTTONUP:
      OnLButtonUp(pt);
      result = 0;
      return TRUE;
    case WM_MOUSELEAVE:
      // Not asked for, but should one come it ends a drag as a release does.
      Release(m_lastPoint, false);
      result = 0;
      return TRUE;
    case WM_ERASEBKGND:
      result = 1;  // the drawing covers everything
      return TRUE;
    case WM_DESTROY:
      // The connections are taken down with the window. FinalRelease calls the same functions
      // again, and they return at once when nothing is left.
      DropSegMarkers();
      m_pFont.Release();
      Detach();
      result = 0;
      return TRUE;
    default:
      return FALSE;
  }
}

void CVlrRulerCtl::OnLButtonDown(POINT at) {
  if (!m_enabled) return;
  // The hit areas count from the ruler's own corner, so the place of the ruler is taken off first.
  // Markers are tested before the selection handles and these before the segment markers; a press
  // that hits none of them fires event 4 with its position.
  const POINT pt{at.x - m_bounds.left, at.y - m_bounds.top};
  m_dragMode = kDragNone;
  if (m_markersVisible && InRect(m_lowHandle.HitArea, pt)) {
    m_dragMode = kDragLowMarker;
    m_lastPoint = pt;
    m_pressed = TRUE;
  }
  if (m_markersVisible && InRect(m_highHandle.HitArea, pt)) {
    // Both handles lie under the press, for instance when the markers are at the same place. The
    // choice waits for the first movement.
    m_dragMode = m_dragMode == kDragLowMarker ? kDragBothMarkers : kDragHighMarker;
    m_lastPoint = pt;
    m_pressed = TRUE;
  }
  if (m_dragMode == kDragNone && m_selectionMarkersVisible) {
    if (InRect(m_lowSelection.HitArea, pt)) {
      m_dragMode = kDragLowSelection;
      m_lastPoint = pt;
      m_pressed = TRUE;
    }
    if (InRect(m_highSelection.HitArea, pt)) {
      m_dragMode = m_dragMode == kDragLowSelection ? kDragBothSelection : kDragHighSelection;
      m_lastPoint = pt;
      m_pressed = TRUE;
    }
  }
  if (m_dragMode == kDragNone && m_segMarkersVisible && m_segMarkers) {
    CVlrSegMarkers* markers = AtlGetThis<CVlrSegMarkers>(m_segMarkers);
    // HitTest counts from 1 and answers 0 for a miss, while SelectSegment counts from 0. A segment
    // press leaves m_pressed alone, so it selects and does not start a drag.
    const LONG index = markers ? markers->HitTest(pt) : 0;
    if (index > 0) {
      m_dragMode = kDragSegment;
      if (m_link) m_link.SelectSegment(index - 1);
      CComPtr<IVlrSegMarker> marker;
      double position = 0.0;
      if (SUCCEEDED(m_segMarkers->get_Item(index, &marker)) && marker) marker->get_Position(&position);
      Fire(3, {CComVariant(index), CComVariant(position)});
    }
  }
  // Release acts only after a move has set this, so a click without movement fires no end-of-drag
  // event.
  m_moved = FALSE;
  if (m_dragMode == kDragNone) Fire(4, {CComVariant(static_cast<double>(Horizontal() ? pt.x : pt.y))});
}

void CVlrRulerCtl::OnMouseMove(POINT at, bool leftDown) {
  if (!(m_markersVisible && m_pressed && m_enabled)) return;
  if (leftDown) {
    DragStep(at);
    m_moved = TRUE;
  } else {
    // A move without the button means that the release took place where the ruler did not see it,
    // so the drag ends here.
    Release(at, false);
  }
}

void CVlrRulerCtl::OnLButtonUp(POINT at) { Release(at, false); }

bool CVlrRulerCtl::DragStep(POINT at) {
  const POINT pt{at.x - m_bounds.left, at.y - m_bounds.top};
  const bool horizontal = Horizontal();
  const LONG d = horizontal ? pt.x - m_lastPoint.x : pt.y - m_lastPoint.y;
  if (d == 0) return false;
  if (m_dragMode == kDragBothMarkers) {
    // Two markers at one place part in the direction of the movement: right or up takes the high
    // one, left or down the low one. Taking the other would block at once, as the markers cannot
    // pass each other.
    m_dragMode = horizontal ? (d > 0 ? kDragHighMarker : kDragLowMarker) : (d < 0 ? kDragHighMarker : kDragLowMarker);
  }
  if (m_dragMode == kDragBothSelection) m_dragMode = d > 0 ? kDragHighSelection : kDragLowSelection;
  // The range ends at the last pixel inside the ruler. std::clamp needs its lower limit not above
  // its upper one, which the std::max in the calls below ensures for a very small ruler.
  const double first = horizontal ? m_bounds.left : m_lowerDragLimit;
  const double last = (horizontal ? m_bounds.right : m_bounds.bottom) - 1;
  double v = 0.0;
  switch (m_dragMode) {
    case kDragLowMarker:
      v = std::clamp(m_markerLow + d, first, std::max(first, last));
      // The marker stops at its partner: on a horizontal ruler low 95 moved by 10 with high 100
      // gives 100, not 105. Normalize therefore finds the pair in order and does not swap it
      // during a drag.
      v = horizontal ? std::min(v, m_markerHigh) : std::max(v, m_markerHigh);
      // Set before the call into the view, because the view's event may arrive while that call is
      // still running.
      m_markerEcho = TRUE;
      if (m_link) horizontal ? m_link.MoveLeftMarkerToDeviceX(Trunc(v)) : m_link.MoveBottomMarkerToDeviceY(Trunc(v));
      if (FAILED(put_MarkerLow(v))) return false;
      Fire(1, {CComVariant(m_markerLow)});
      break;
    case kDragHighMarker:
      v = std::clamp(m_markerHigh + d, first, std::max(first, last));
      // The high marker stops at the low one in the same way, from the other side.
      v = horizontal ? std::max(v, m_markerLow) : std::min(v, m_markerLow);
      m_markerEcho = TRUE;
      if (m_link) horizontal ? m_link.MoveRightMarkerToDeviceX(Trunc(v)) : m_link.MoveTopMarkerToDeviceY(Trunc(v));
      if (FAILED(put_MarkerHigh(v))) return false;
      Fire(2, {CComVariant(m_markerHigh)});
      break;
    case kDragLowSelection:
      if (!horizontal) return false;
      v = std::min(std::clamp(m_selectionLow + d, first, std::max(first, last)), m_selectionHigh);
      m_selectionEcho = TRUE;
      // The view takes both ends at once, so the end that stays is passed along with the moved
      // one.
      if (m_view) m_view->SetDeviceSelection(Trunc(v), Trunc(m_selectionHigh));
      put_SelectionLow(v);
      Fire(6, {CComVariant(m_selectionLow)});
      break;
    case kDragHighSelection:
      if (!horizontal) return false;
      v = std::max(std::clamp(m_selectionHigh + d, first, std::max(first, last)), m_selectionLow);
      m_selectionEcho = TRUE;
      if (m_view) m_view->SetDeviceSelection(Trunc(m_selectionLow), Trunc(v));
      put_SelectionHigh(v);
      Fire(7, {CComVariant(m_selectionHigh)});
      break;
    default:
      return false;
  }
  m_lastPoint = pt;
  return true;
}

void CVlrRulerCtl::Release(POINT at, bool leftDown) {
  // Without a completed move there is no drag to finish. The button-up, move and leave paths all
  // come through here.
  if (!(m_markersVisible && m_pressed && m_moved && m_enabled)) return;
  if (leftDown) DragStep(at);
  if (m_view) {
    // The view may have placed the items differently from the dragged values, so its positions are
    // taken before the closing events report them.
    ReadMarkers();
    if (Horizontal()) ReadSelection();
    Redraw();
  }
  m_pressed = FALSE;
  if (m_dragMode == kDragLowMarker || m_dragMode == kDragHighMarker) {
    Fire(5, {CComVariant(m_markerLow), CComVariant(m_markerHigh)});
  } else if (m_dragMode == kDragLowSelection || m_dragMode == kDragHighSelection) {
    // If the view sent no event for the last step, the flag would still be set and would swallow
    // the next real change of the selection.
    m_selectionEcho = FALSE;
    Fire(8, {CComVariant(m_selectionLow), CComVariant(m_selectionHigh)});
  }
}

// Persistence.

HRESULT CVlrRulerCtl::InitNew() {
  // An object is set up once, either here or by loading from a stream.
  if (m_initialized) return E_UNEXPECTED;
  ResetToDefaults();
  m_initialized = TRUE;
  return S_OK;
}

HRESULT CVlrRulerCtl::Save(IStream* pStm, BOOL fClearDirty) {
  if (!pStm) return E_POINTER;
  HRESULT hr = IPersistStreamInit_Save(pStm, fClearDirty, GetPropertyMap());
  if (FAILED(hr)) return hr;
  const LONG type = m_type;
  // The type follows the property map as four bytes, lowest first, whatever the machine's own
  // order: type 1 is written as 1, 0, 0, 0. The stream Load has to read both parts in the same
  // order.
  BYTE bytes[4] = {static_cast<BYTE>(type), static_cast<BYTE>(type >> 8), static_cast<BYTE>(type >> 16),
                   static_cast<BYTE>(type >> 24)};
  ULONG written = 0;
  if (FAILED(pStm->Write(bytes, 4, &written)) || written != 4) return E_UNEXPECTED;
  // Only after both parts are written, so a failure in between leaves the ruler marked as unsaved.
  if (fClearDirty) m_bRequiresSave = FALSE;
  return S_OK;
}

HRESULT CVlrRulerCtl::Load(IStream* pStm) {
  if (m_initialized) return E_UNEXPECTED;
  if (!pStm) return E_POINTER;
  // Set before reading, so that a failed load cannot be repeated on the same object.
  m_initialized = TRUE;
  HRESULT hr = IPersistStreamInit_Load(pStm, GetPropertyMap());
  if (FAILED(hr)) return hr;
  BYTE bytes[4] = {};
  ULONG read = 0;
  if (FAILED(pStm->Read(bytes, 4, &read)) || read != 4) return E_UNEXPECTED;
  // The bytes are widened to unsigned values before shifting, so that the top byte cannot overflow
  // a signed number.
  m_type = static_cast<LONG>(static_cast<ULONG>(bytes[0]) | static_cast<ULONG>(bytes[1]) << 8 |
                             static_cast<ULONG>(bytes[2]) << 16 | static_cast<ULONG>(bytes[3]) << 24);
  // Loaded colours need new brushes and pens, and a colour stored as -1 takes the container's.
  // Loading is not a change by the user, so the save flag is cleared afterwards.
  SetupResources();
  m_bRequiresSave = FALSE;
  return S_OK;
}

HRESULT CVlrRulerCtl::Save(IPropertyBag* pPropBag, BOOL fClearDirty, BOOL fSaveAllProperties) {
  if (!pPropBag) return E_POINTER;
  HRESULT hr = IPersistPropertyBag_Save(pPropBag, fClearDirty, fSaveAllProperties, GetPropertyMap());
  if (FAILED(hr)) return hr;
  CComVariant type(m_type);
  // The type is not left to the property map but stored under a name of its own, as the stream
  // version appends it after the map.
  if (FAILED(pPropBag->Write(u"RulerType", &type))) return E_UNEXPECTED;
  if (fClearDirty) m_bRequiresSave = FALSE;
  return S_OK;
}

HRESULT CVlrRulerCtl::Load(IPropertyBag* pPropBag, IErrorLog* pErrorLog) {
  if (!pPropBag) return E_POINTER;
  HRESULT hr = IPersistPropertyBag_Load(pPropBag, pErrorLog, GetPropertyMap());
  if (FAILED(hr)) return E_FAIL;
  CComVariant type;
  // The preset type tells the bag which kind of value is wanted. A bag may still answer with
  // another, such as the text "1", which the conversion below turns into the number 1.
  type.vt = VT_I4;
  if (FAILED(pPropBag->Read(u"RulerType", &type, pErrorLog)) || FAILED(VariantChangeType(&type, &type, 0, VT_I4)))
    return E_UNEXPECTED;
  m_type = type.lVal;
  SetupResources();
  m_bRequiresSave = FALSE;
  return S_OK;
}
