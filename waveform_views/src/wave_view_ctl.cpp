/*
 * Holds the state of the waveform view control and keeps window, document and linked thumbnail in
 * step. A property setter usually compares with the stored value, stores the new one in the shared
 * coordinate model or a drawing object, recalculates, invalidates, fires events and passes the
 * value to the thumbnail. RecalcLayout derives device positions from wave data, and OnDraw paints
 * with the mapping it left. An editable view follows the zoom box of its thumbnail through an
 * event sink, while the thumbnail takes over the view's document. FinalConstruct has to run before
 * use, and the first WM_SIZE makes the first layout from the window's size.
 */
#include "wave_view_ctl.h"

#include <algorithm>
#include <string>

#include "point_array.h"

namespace {

// The views' instance counter and the two thumbnail records (the design-time and the run-time
// thumbnail view); they name a view without holding it, and a view leaves them when it goes.
LONG g_nInstanceCounter = 0;
CVlrWaveViewCtl* g_pDesignThumbnailView = nullptr;
CVlrWaveViewCtl* g_pRunThumbnailView = nullptr;

// Returns the record by reference, so callers can both read it and put a view into it. Any
// non-zero mode picks the run-time record.
CVlrWaveViewCtl*& ThumbnailRecord(BOOL userMode) { return userMode ? g_pRunThumbnailView : g_pDesignThumbnailView; }

// Which modes each view type allows, by mode 0 to 5.
constexpr bool kModeAllowed[2][6] = {{true, true, true, true, true, false}, {true, false, false, false, false, true}};
// Indexed by view type: the mode a view falls back to when its new type does not allow the present
// one. Each entry has to be allowed in its row of kModeAllowed, or the change of type would end
// with a refused mode.
constexpr LONG kDefaultMode[2] = {dtEditingModeEditSelect, dtEditingModeZoomBox};

// Message ids for Report; the texts come from the resource object for the current language.
enum : LONG {
  IDS_MODE_UNRECOGNIZED = 3007,
  IDS_INIT_MOUSE = 3031,
  IDS_INIT_GRAPH = 3032,
  IDS_INIT_SELECTION = 3034,
  IDS_INIT_GRID = 3033,
  IDS_INIT_MARKERS = 3035,
  IDS_INIT_CURSOR = 3036,
  IDS_INIT_ZOOMBOX = 3037,
  IDS_DETACH_THUMBNAIL = 3038,
  IDS_USER_MODE = 3039,
  IDS_INVALID_STRING_POINTER = 3040,
  IDS_ALLOC_STRING = 3041,
  IDS_ALLOC_COOKIE = 3043,
  IDS_COOKIE_NOT_FOUND = 3045,
  IDS_THUMB_NUM_POINTS = 3046,
  IDS_THUMB_ZOOM_BOX = 3047,
  IDS_ASSOC_NUM_POINTS = 3052,
  IDS_ASSOC_YMIN = 3053,
  IDS_ASSOC_YMAX = 3054,
  IDS_ASSOC_SET_ZOOM = 3055,
  IDS_THUMB_GET_ASSOC = 3056,
  IDS_THUMB_DETACH_OTHER = 3057,
  IDS_THUMB_ATTACH_THIS = 3058,
  IDS_THUMB_ATTACH_THUMB = 3059,
  IDS_THUMB_YMIN = 3060,
  IDS_THUMB_YMAX = 3061,
  IDS_THUMB_XMARKERS = 3062,
  IDS_THUMB_YMARKERS = 3063,
  IDS_THUMB_MARKERS = 3064,
  IDS_THUMB_RESTRICT = 3065,
  IDS_THUMB_QUANT_BITS = 3066,
  IDS_THUMB_X_GRID = 3067,
  IDS_THUMB_Y_GRID = 3068,
  IDS_THUMB_STYLE = 3069,
  IDS_THUMB_PIXELS_PER_DOT = 3070,
  IDS_DOC_ADVISE = 3071,
  IDS_DOC_UNADVISE = 3072,
  IDS_THUMB_ADVISE = 3073,
  IDS_THUMB_UNADVISE = 3074,
  IDS_SET_THUMB_ZOOM_BOX = 3075,
  IDS_TEMP_DC = 3076,
  IDS_NOT_THUMBNAIL = 3077,
  IDS_BOX_LEFT = 3091,
  IDS_BOX_RIGHT = 3092,
  IDS_BOX_BOTTOM = 3093,
  IDS_BOX_TOP = 3094,
  IDS_NOT_ATTACHED = 3095,
  IDS_OWN_EVENTS = 3096,
  IDS_NUM_POINTS_NEGATIVE = 3097,
  IDS_NUM_POINTS_MIN = 3098,
  IDS_NUM_POINTS_LOCKED = 3099,
  IDS_WIDTH_ON_THUMBNAIL = 3100,
  IDS_QUANT_MIN = 3101,
  IDS_QUANT_MAX = 3102,
  IDS_THUMB_LEFT_MARKER = 3105,
  IDS_THUMB_RIGHT_MARKER = 3106,
  IDS_THUMB_BOTTOM_MARKER = 3107,
  IDS_THUMB_TOP_MARKER = 3108,
  IDS_MODE_NOT_ALLOWED = 3109,
  IDS_TYPE_UNRECOGNIZED = 3110,
  IDS_SET_WIDTH_FLAG = 3111,
  IDS_SET_MODE = 3113,
  IDS_TYPE_AT_RUN_TIME = 3114,
  IDS_ATTACH_ON_THUMBNAIL = 3115,
  IDS_ASSOC_DOCUMENT = 3117,
  IDS_THUMB_TYPE_EDITABLE = 3138,
};

// The value names of the enumerated properties, as a property browser lists them.
struct ValueName {
  // Serves as the property's value and also as the cookie given to a property browser.
  LONG value;
  const char16_t* name;
};
constexpr ValueName kTypeNames[] = {{0, u"Editable"}, {1, u"Thumbnail"}};
constexpr ValueName kModeNames[] = {{0, u"View Only"}, {1, u"Edit Select"}, {2, u"Freehand Draw"},
                                    {3, u"Line Draw"}, {4, u"Zoom"},        {5, u"Zoom Box"}};
constexpr ValueName kStyleNames[] = {{0, u"Lines"}, {1, u"Unconnected Dots"}, {2, u"Dots and Lines"}};

// An empty span means that the property has no list of names; the three browsing methods below
// test for that.
std::span<const ValueName> NamesOf(DISPID dispid) {
  switch (dispid) {
    case 0x0028: return kTypeNames;
    case 0x0025: return kModeNames;
    case 0x0032: return kStyleNames;
    default: return {};
  }
}

// Builds the text shown to the user: value 1 with the name Edit Select becomes "1 - Edit Select".
// The value is written as one character, so this works for 0 to 9 only.
std::u16string DisplayName(const ValueName& v) {
  return std::u16string(1, static_cast<char16_t>(u'0' + v.value)) + u" - " + v.name;
}

// Only TRUE itself, the number 1, becomes VARIANT_TRUE.
VARIANT_BOOL Vb(BOOL b) { return b == TRUE ? VARIANT_TRUE : VARIANT_FALSE; }
// The mirror image: only VARIANT_TRUE, which is -1, counts as on; a caller passing 1 switches the
// property off.
BOOL FromVb(VARIANT_BOOL v) { return v == VARIANT_TRUE ? TRUE : FALSE; }

// The body of the simple getters: a null pointer is reported as E_POINTER, otherwise the value is
// stored. The cast holds because the callers pass their own view as this.
template <class V>
HRESULT GetTo(CVlrWaveViewServices* view, V* out, V value) {
  if (!out) return static_cast<CVlrWaveViewCtl*>(view)->ReportViewError(IDS_VIEW_INVALID_POINTER, E_POINTER);
  *out = value;
  return S_OK;
}

// COM promises a stable pointer for IUnknown only, so two interface pointers are compared through
// it. Two nulls are the same; a null and an object are not.
bool SameObject(IUnknown* a, IUnknown* b) {
  if (!a || !b) return a == b;
  CComPtr<IUnknown> ua, ub;
  a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua));
  b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub));
  return ua == ub;
}

// Turns system colour codes into plain RGB. If that fails, the number is used as it came.
COLORREF Translated(OLE_COLOR color) {
  COLORREF c = color;
  if (FAILED(OleTranslateColor(color, nullptr, &c))) c = color;
  return c;
}

}  // namespace

// The three sinks get this view so they can call back into it. Defaults are set here as well as in
// InitNew, so a view that is loaded instead starts from them too.
CVlrWaveViewCtl::CVlrWaveViewCtl() : m_documentSink(this), m_thumbnailSink(this), m_managerSink(this) {
  ResetToDefaults();
  // The control always wants a window of its own: the mouse handling, the temporary device
  // contexts and the copying of the picture all use m_hWnd.
  m_bWindowOnly = true;
  // Counted up before use, so the first view is number 1. FinalConstruct passes the number to the
  // mouse controller.
  m_nInstanceNumber = ++g_nInstanceCounter;
}

CVlrWaveViewCtl::~CVlrWaveViewCtl() = default;

CVlrWaveViewCtl* CVlrWaveViewCtl::ThumbnailView(BOOL userMode) { return ThumbnailRecord(userMode); }

// Callers return its result directly, so one statement both publishes the message and ends the
// method with a failure code.
HRESULT CVlrWaveViewCtl::Report(LONG id, HRESULT hr, std::initializer_list<AtlMessageArg> args) {
  // Without its texts the view still says that something failed.
  if (!m_resource) return AtlReportError(kClsidVlrWaveViewCtl, u"Unknown Error", GUID_NULL, hr);
  return ReportError(this, m_resource, id, GUID_NULL, hr, args);
}

// Writes the fields directly, without going through the properties: no events fire, no change is
// notified and the thumbnail is not told.
void CVlrWaveViewCtl::ResetToDefaults() {
  m_clrBackColor = 0x00000000;
  // Colour numbers keep red in the lowest byte, so 0x0000FFFF is red plus green: a yellow trace on
  // a black ground.
  m_clrForeColor = 0x0000FFFF;
  m_type = dtViewTypeEditable;
  m_bDisplayWidthEqualsDocWidth = TRUE;
  m_bAttachToThumbnailEnabled = TRUE;
  m_bPropertyCheckingEnabled = TRUE;
  // The coordinate range is the platform's, not a property: a reset keeps it.
  const BOOL large = m_model.LargeCoordinates;
  m_model.Reset(this);
  m_model.LargeCoordinates = large;
  m_graph.ResetGraph();
  m_graph.RubberBand.ForeColor = RGB(200, 200, 200);
  m_grid.ForeColor = RGB(127, 127, 127);
  m_grid.Enabled = TRUE;
  m_grid.NumXGridLines = 10;
  m_grid.NumYGridLines = 8;
  m_markers.ForeColor = RGB(0, 255, 255);
  m_markers.XMarkersEnabled = FALSE;
  m_markers.YMarkersEnabled = FALSE;
  m_markers.Enabled = FALSE;
  m_markers.SetMarkers(0, 0, 0.0, 0.0);
  m_cursor.ForeColor = RGB(255, 127, 127);
  m_cursor.Enabled = FALSE;
  m_cursor.SetIndex(0);
  m_zoomBox.ForeColor = RGB(128, 255, 128);
  m_zoomBox.Enabled = TRUE;
  m_selection.ResetSelection();
}

// The order matters: the manager is needed to find the resource object, and the resource object
// supplies the texts for failures of the later steps. The failures before that use fixed English
// texts.
HRESULT CVlrWaveViewCtl::FinalConstruct() {
  // The coordinate model keeps full 32-bit extents: this platform is of the NT family.
  m_model.LargeCoordinates = TRUE;
  HRESULT hr = CoCreateInstance(CLSID_VlrWaveformManager, nullptr, CLSCTX_ALL, IID_IVlrWaveformManager,
                                reinterpret_cast<void**>(&m_manager));
  if (FAILED(hr)) return AtlReportError(CLSID_VlrWaveViewCtl, u"Failed to create instance of WaveformManager object",
                                        GUID_NULL, hr);
  hr = GetResourceObject(m_manager, CLSID_VlrResourceUS, &m_resource);
  if (FAILED(hr) || !m_resource)
    return AtlReportError(CLSID_VlrWaveViewCtl, u"Failed to load localized resource object", GUID_NULL,
                          FAILED(hr) ? hr : E_FAIL);
  // The view works without hearing of language changes.
  m_managerSink.DispEventAdvise(m_manager);
  // The graph, selection, grid, markers, cursor and zoom box all get the same m_model, so one
  // change of scale there reaches each of them at its next recalculation.
  if (FAILED(hr = m_mouse.Initialize(this, m_nInstanceNumber))) return Report(IDS_INIT_MOUSE, hr);
  if (FAILED(hr = m_graph.Initialize(&m_model, this))) return Report(IDS_INIT_GRAPH, hr);
  if (FAILED(hr = m_selection.Initialize(&m_model, this))) return Report(IDS_INIT_SELECTION, hr);
  if (FAILED(hr = m_grid.Initialize(&m_model, this))) return Report(IDS_INIT_GRID, hr);
  if (FAILED(hr = m_markers.Initialize(&m_model, this))) return Report(IDS_INIT_MARKERS, hr);
  if (FAILED(hr = m_cursor.Initialize(&m_model, this))) return Report(IDS_INIT_CURSOR, hr);
  if (FAILED(hr = m_zoomBox.Initialize(&m_model, this))) return Report(IDS_INIT_ZOOMBOX, hr);
  return S_OK;
}

// Undoes the links while the members still exist: first the thumbnail link, then the records, then
// the event connections.
void CVlrWaveViewCtl::FinalRelease() {
  if (m_bUserMode) {
    if (m_type == dtViewTypeEditable && m_associated) {
      // Keeps the thumbnail alive while both ends are cut, since clearing this end releases
      // m_associated.
      CComPtr<IVlrWaveViewCtl> other = m_associated;
      if (FAILED(other->put_AssociatedView(nullptr))) Report(IDS_DETACH_THUMBNAIL, E_FAIL);
      if (FAILED(put_AssociatedView(nullptr))) Report(IDS_DETACH_THUMBNAIL, E_FAIL);
    } else if (m_type == dtViewTypeThumbnail) {
      // A thumbnail cuts no link here; it fires event 4 while its event connections are still in
      // place.
      Fire(4);
    }
  }
  // A view leaves any record that still names it, whichever mode it entered it in.
  if (g_pRunThumbnailView == this) g_pRunThumbnailView = nullptr;
  if (g_pDesignThumbnailView == this) g_pDesignThumbnailView = nullptr;
  // A cookie exists only after a successful advise, so a connection that was never made is not
  // taken down.
  if (m_manager && m_managerSink.DispEventCookie()) m_managerSink.DispEventUnadvise(m_manager);
  DetachDocument();
  if (m_thumbnailSink.DispEventCookie() && m_associated) m_thumbnailSink.DispEventUnadvise(m_associated);
  m_associated.Release();
}

// Without an answer from the container the view treats itself as being in design mode and reports
// the failure. It is asked again on InitNew or Load, at the first sizing and when the ambient
// property changes.
HRESULT CVlrWaveViewCtl::ReadUserMode() {
  BOOL user = FALSE;
  HRESULT hr = GetAmbientUserMode(user);
  if (FAILED(hr)) {
    m_bUserMode = FALSE;
    return Report(IDS_USER_MODE, hr);
  }
  m_bUserMode = user ? TRUE : FALSE;
  return S_OK;
}

// Fires an event without arguments. While events are frozen it is dropped, not kept for later.
void CVlrWaveViewCtl::Fire(DISPID dispid) {
  if (EventsFrozen()) return;
  if (CComConnectionPoint* cp = FindPoint(DIID__IVlrWaveViewCtlEvents)) cp->FireDispatch(dispid, nullptr, 0);
}

// Tells listeners which device positions to read again: 13 for grid lines, 14 for markers, 15 for
// the selection and 16 for segment boundaries.
void CVlrWaveViewCtl::FireLayoutEvents(bool grid, bool markers, bool selection, bool segments) {
  if (grid) Fire(13);
  if (markers) Fire(14);
  if (selection) Fire(15);
  if (segments) Fire(16);
}

// Passes a property on to the linked thumbnail and succeeds at once if there is none. Setters call
// it last, after their own events, so a failure here is returned although this view has already
// changed.
template <class Put, class V>
HRESULT CVlrWaveViewCtl::Forward(Put put, V value, LONG messageId) {
  if (!IsEditableLinked()) return S_OK;
  CComPtr<IVlrWaveViewCtl> other = m_associated;
  IVlrWaveViewCtl* target = other;
  HRESULT hr = (target->*put)(value);
  return FAILED(hr) ? Report(messageId, hr) : S_OK;
}

// Stock colours.

HRESULT CVlrWaveViewCtl::put_BackColor(OLE_COLOR clr) { return PutStockProperty(m_clrBackColor, clr, DISPID_BACKCOLOR); }
HRESULT CVlrWaveViewCtl::get_BackColor(OLE_COLOR* p) { return GetTo(this, p, m_clrBackColor); }
HRESULT CVlrWaveViewCtl::put_ForeColor(OLE_COLOR clr) { return PutStockProperty(m_clrForeColor, clr, DISPID_FORECOLOR); }
HRESULT CVlrWaveViewCtl::get_ForeColor(OLE_COLOR* p) { return GetTo(this, p, m_clrForeColor); }
// Window handles use only 32 significant bits, so the cast to LONG loses nothing.
HRESULT CVlrWaveViewCtl::get_Window(LONG* p) { return GetTo(this, p, static_cast<LONG>(reinterpret_cast<intptr_t>(m_hWnd))); }

// Display rectangle.

HRESULT CVlrWaveViewCtl::get_DisplayYMin(double* p) { return GetTo(this, p, m_model.DisplayYMin); }
HRESULT CVlrWaveViewCtl::get_DisplayYMax(double* p) { return GetTo(this, p, m_model.DisplayYMax); }
HRESULT CVlrWaveViewCtl::get_DisplayNumPoints(LONG* p) { return GetTo(this, p, m_model.DisplayNumPoints); }

// The thumbnail is updated before this view's events fire, so listeners find both views on the new
// range.
HRESULT CVlrWaveViewCtl::put_DisplayYMin(double v) {
  if (v == m_model.DisplayYMin) return S_OK;
  m_model.SetDisplayYMin(v);
  ThumbnailUpdate(0x0001);  // a failed update is reported and the put still succeeds
  RecalcLayout();
  Invalidate();
  Fire(2);
  FireLayoutEvents(true, true, false, true);
  FireOnChanged(0x0001);
  return S_OK;
}

HRESULT CVlrWaveViewCtl::put_DisplayYMax(double v) {
  if (v == m_model.DisplayYMax) return S_OK;
  m_model.SetDisplayYMax(v);
  // The number is used twice: as the property id for FireOnChanged and to tell ThumbnailUpdate
  // which of the three values to pass on.
  ThumbnailUpdate(0x0002);
  RecalcLayout();
  Invalidate();
  Fire(2);
  FireLayoutEvents(true, true, false, true);
  FireOnChanged(0x0002);
  return S_OK;
}

// Sets the width without checks. The DisplayWidthEqualsDocWidth property uses it to get past the
// lock in put_DisplayNumPoints.
HRESULT CVlrWaveViewCtl::SetDisplayNumPointsInternal(LONG n) {
  m_model.SetDisplayNumPoints(n);
  HRESULT hr = ThumbnailUpdate(0x0003);
  RecalcLayout();
  Invalidate();
  Fire(2);
  FireLayoutEvents(true, true, true, true);
  return hr;
}

HRESULT CVlrWaveViewCtl::put_DisplayNumPoints(LONG n) {
  // Negative numbers get their own message; 0 and 1 get the one naming the minimum of 2.
  if (n < 0) return Report(IDS_NUM_POINTS_NEGATIVE, E_INVALIDARG, {n});
  if (n < 2) return Report(IDS_NUM_POINTS_MIN, E_INVALIDARG, {n, LONG{2}});
  // An equal value succeeds even while the width is locked to the document; only a real change is
  // refused below.
  if (n == m_model.DisplayNumPoints) return S_OK;
  if (m_bDisplayWidthEqualsDocWidth == TRUE && m_bPropertyCheckingEnabled == TRUE)
    return Report(IDS_NUM_POINTS_LOCKED, E_ACCESSDENIED);
  HRESULT hr = SetDisplayNumPointsInternal(n);
  FireOnChanged(0x0003);
  return hr;
}

// Passes on the one value named by which, then shows the thumbnail's full range and sets its box
// to this view's zoom. A failure ends the update, so the later steps are skipped.
HRESULT CVlrWaveViewCtl::ThumbnailUpdate(DISPID which) {
  if (!IsEditableLinked()) return S_OK;
  CComPtr<IVlrWaveViewCtl> t = m_associated;
  HRESULT hr = S_OK;
  if (which == 0x0003 && FAILED(hr = t->put_DisplayNumPoints(m_model.DisplayNumPoints)))
    return Report(IDS_THUMB_NUM_POINTS, hr);
  if (which == 0x0001 && FAILED(hr = t->put_DisplayYMin(m_model.DisplayYMin))) return Report(IDS_THUMB_YMIN, hr);
  if (which == 0x0002 && FAILED(hr = t->put_DisplayYMax(m_model.DisplayYMax))) return Report(IDS_THUMB_YMAX, hr);
  // The extents are read back from the thumbnail, so the zoom fits what it accepted. With 1000
  // points it runs from 0 to 999.
  LONG n = 0;
  double ymin = 0.0, ymax = 0.0;
  if (FAILED(hr = t->get_DisplayNumPoints(&n))) return Report(IDS_ASSOC_NUM_POINTS, hr);
  if (FAILED(hr = t->get_DisplayYMin(&ymin))) return Report(IDS_ASSOC_YMIN, hr);
  if (FAILED(hr = t->get_DisplayYMax(&ymax))) return Report(IDS_ASSOC_YMAX, hr);
  if (FAILED(hr = t->SetZoom(0, n - 1, ymin, ymax))) return Report(IDS_ASSOC_SET_ZOOM, hr);
  // The box event fired during this call is our own doing; the flag makes
  // OnThumbnailZoomBoxChanged pass over it.
  m_bPushingThumbnailZoomBox = TRUE;
  hr = t->SetThumbnailZoomBox(m_model.ZoomLeft, m_model.ZoomRight, m_model.ZoomBottom, m_model.ZoomTop);
  m_bPushingThumbnailZoomBox = FALSE;
  return FAILED(hr) ? Report(IDS_THUMB_ZOOM_BOX, hr) : S_OK;
}

HRESULT CVlrWaveViewCtl::get_DisplayWidthEqualsDocWidth(VARIANT_BOOL* p) {
  return GetTo(this, p, Vb(m_bDisplayWidthEqualsDocWidth));
}

HRESULT CVlrWaveViewCtl::put_DisplayWidthEqualsDocWidth(VARIANT_BOOL v) {
  const BOOL on = FromVb(v);
  if (on == m_bDisplayWidthEqualsDocWidth) return S_OK;
  // A thumbnail gets its width from the view it is linked to, so it cannot follow the document by
  // itself.
  if (on && m_type == dtViewTypeThumbnail) return Report(IDS_WIDTH_ON_THUMBNAIL, E_ACCESSDENIED);
  m_bDisplayWidthEqualsDocWidth = on;
  HRESULT hr = S_OK;
  // Switching on adopts the document's width at once. The flag is already set here, so
  // put_DisplayNumPoints would refuse the change. Switching off leaves the width as it is, and an
  // empty document does not shrink it to zero.
  if (on && m_model.Document && m_model.PointCount > 0) hr = SetDisplayNumPointsInternal(m_model.PointCount);
  FireOnChanged(0x0005);
  return hr;
}

HRESULT CVlrWaveViewCtl::get_NumQuantizationBits(LONG* p) { return GetTo(this, p, m_model.NumQuantizationBits); }

HRESULT CVlrWaveViewCtl::put_NumQuantizationBits(LONG n) {
  // The limits 1 and 32 are included, and they go into the message together with the refused
  // number.
  if (n < 1) return Report(IDS_QUANT_MIN, E_INVALIDARG, {n, LONG{1}});
  if (n > 32) return Report(IDS_QUANT_MAX, E_INVALIDARG, {n, LONG{32}});
  if (n == m_model.NumQuantizationBits) return S_OK;
  m_model.NumQuantizationBits = n;
  RecalcLayout();
  Invalidate();
  Fire(2);
  // The level count changes no segment boundary, so the last event is left out.
  FireLayoutEvents(true, true, true, false);
  FireOnChanged(0x0006);
  return Forward(&IVlrWaveViewCtl::put_NumQuantizationBits, n, IDS_THUMB_QUANT_BITS);
}

HRESULT CVlrWaveViewCtl::get_RestrictToQuantizationLevels(VARIANT_BOOL* p) {
  return GetTo(this, p, Vb(m_model.RestrictToQuantizationLevels));
}

HRESULT CVlrWaveViewCtl::put_RestrictToQuantizationLevels(VARIANT_BOOL v) {
  const BOOL on = FromVb(v);
  if (on == m_model.RestrictToQuantizationLevels) return S_OK;
  m_model.RestrictToQuantizationLevels = on;
  RecalcLayout();
  Invalidate();
  Fire(2);
  FireLayoutEvents(true, true, true, false);
  FireOnChanged(0x0007);
  // Sends the normalised flag, not the caller's number, so the thumbnail stores exactly the same
  // state.
  return Forward(&IVlrWaveViewCtl::put_RestrictToQuantizationLevels, Vb(on), IDS_THUMB_RESTRICT);
}

HRESULT CVlrWaveViewCtl::get_ZoomRectLeft(LONG* p) { return GetTo(this, p, m_model.ZoomLeft); }
HRESULT CVlrWaveViewCtl::get_ZoomRectRight(LONG* p) { return GetTo(this, p, m_model.ZoomRight); }
HRESULT CVlrWaveViewCtl::get_ZoomRectBottom(double* p) { return GetTo(this, p, m_model.ZoomBottom); }
HRESULT CVlrWaveViewCtl::get_ZoomRectTop(double* p) { return GetTo(this, p, m_model.ZoomTop); }

// Colours of the owned objects: stored translated, compared with what is stored.
HRESULT CVlrWaveViewCtl::PutColor(VlrViewGraphic& object, OLE_COLOR color, DISPID dispid, bool invalidate) {
  // Translated before comparing, so a system colour that equals the stored RGB counts as no
  // change.
  const COLORREF c = Translated(color);
  if (c == object.ForeColor) return S_OK;
  object.ForeColor = c;
  // Objects that are not showing need no repaint; the caller decides that through invalidate.
  if (invalidate) Invalidate();
  FireOnChanged(dispid);
  return S_OK;
}

HRESULT CVlrWaveViewCtl::get_GridColor(OLE_COLOR* p) { return GetTo(this, p, OLE_COLOR{m_grid.ForeColor}); }
HRESULT CVlrWaveViewCtl::put_GridColor(OLE_COLOR v) { return PutColor(m_grid, v, 0x000C, m_grid.Enabled == TRUE); }

HRESULT CVlrWaveViewCtl::get_NumXGridLines(LONG* p) { return GetTo(this, p, m_grid.NumXGridLines); }
HRESULT CVlrWaveViewCtl::get_NumYGridLines(LONG* p) { return GetTo(this, p, m_grid.NumYGridLines); }

// Shared by the two line counts. The grid may refuse the number, and then nothing has changed,
// been announced or been forwarded. The display event depends on the grid being shown, while event
// 13 fires either way.
HRESULT CVlrWaveViewCtl::PutGridLines(LONG n, LONG current, HRESULT (VlrWaveViewGrid::*set)(LONG), DISPID dispid,
                                      HRESULT (IVlrWaveViewCtl::*forward)(LONG), LONG forwardFailure) {
  if (n == current) return S_OK;
  HRESULT hr = (m_grid.*set)(n);
  if (FAILED(hr)) return hr;
  // Whoever reads the grid on GridChanged sees the new lines.
  m_grid.Recalc();
  if (m_grid.Enabled == TRUE) {
    Invalidate();
    Fire(2);
  }
  FireOnChanged(dispid);
  Fire(13);
  return Forward(forward, n, forwardFailure);
}

HRESULT CVlrWaveViewCtl::put_NumXGridLines(LONG n) {
  return PutGridLines(n, m_grid.NumXGridLines, &VlrWaveViewGrid::SetNumXGridLines, 0x000D, &IVlrWaveViewCtl::put_NumXGridLines,
                      IDS_THUMB_X_GRID);
}

HRESULT CVlrWaveViewCtl::put_NumYGridLines(LONG n) {
  return PutGridLines(n, m_grid.NumYGridLines, &VlrWaveViewGrid::SetNumYGridLines, 0x000E, &IVlrWaveViewCtl::put_NumYGridLines,
                      IDS_THUMB_Y_GRID);
}

HRESULT CVlrWaveViewCtl::get_GridEnabled(VARIANT_BOOL* p) { return GetTo(this, p, Vb(m_grid.Enabled)); }

// Lines are worked out again only when the grid comes on. The switch is not forwarded, so the
// thumbnail keeps its own setting.
HRESULT CVlrWaveViewCtl::put_GridEnabled(VARIANT_BOOL v) {
  const BOOL on = FromVb(v);
  if (on == m_grid.Enabled) return S_OK;
  m_grid.SetEnabled(on);
  if (on) {
    m_grid.Recalc();
    Fire(13);
  }
  Invalidate();
  FireOnChanged(0x0019);
  return S_OK;
}

// Document.

HRESULT CVlrWaveViewCtl::get_Document(IVlrWaveData** p) {
  if (!p) return Report(IDS_VIEW_INVALID_POINTER, E_POINTER);
  // CopyTo adds a reference that the caller has to release; without a document the caller gets
  // null.
  return m_model.Document.CopyTo(p);
}

// Setting the document already attached does nothing, and a null detaches. Events fire only after
// the attachment has worked, so listeners can read the new document.
HRESULT CVlrWaveViewCtl::putref_Document(IVlrWaveData* doc) {
  if (SameObject(doc, m_model.Document)) return S_OK;
  HRESULT hr = AttachDocument(doc);
  if (FAILED(hr)) return hr;
  Invalidate();
  Fire(1);
  FireLayoutEvents(true, true, true, true);
  return S_OK;
}

// The old document goes first, since the one sink listens to one document at a time. The new one
// is stored only after the advise worked, so a stored document is one whose changes are heard.
HRESULT CVlrWaveViewCtl::AttachDocument(IVlrWaveData* doc) {
  if (!doc) return DetachDocument();
  DetachDocument();
  if (FAILED(m_documentSink.DispEventAdvise(doc))) return Report(IDS_DOC_ADVISE, E_FAIL);
  m_model.Document = doc;
  HRESULT hr = m_model.ReadPoints();
  // A locked width follows the new document directly in the model, and the thumbnail is told. The
  // caller fires the events, so none are fired here.
  if (m_bDisplayWidthEqualsDocWidth == TRUE && m_model.PointCount > 0) {
    m_model.SetDisplayNumPoints(m_model.PointCount);
    ThumbnailUpdate(0x0003);
  }
  RecalcLayout();
  return hr;
}

// The points are given back while the document is still held, and the sink needs the pointer to
// disconnect. If disconnecting fails, the pointer stays, so the detach can be tried again.
HRESULT CVlrWaveViewCtl::DetachDocument() {
  if (!m_model.Document) return S_OK;
  m_model.ReleasePoints();
  if (FAILED(m_documentSink.DispEventUnadvise(m_model.Document))) return Report(IDS_DOC_UNADVISE, E_FAIL);
  m_model.Document.Release();
  RecalcLayout();
  return S_OK;
}

HRESULT CVlrWaveViewCtl::OnDocumentChanged() {
  // While m_bIgnoreDocumentChanged is TRUE the notice is dropped and nothing is read again.
  if (m_bIgnoreDocumentChanged == TRUE || !m_model.Document) return S_OK;
  m_model.ReadPoints();
  // Going from 1000 to 1200 points moves a locked display to 1200. An unchanged count spares the
  // thumbnail an update, and a count of zero keeps the former width.
  if (m_bDisplayWidthEqualsDocWidth == TRUE && m_model.PointCount > 0 &&
      m_model.PointCount != m_model.DisplayNumPoints) {
    m_model.SetDisplayNumPoints(m_model.PointCount);
    ThumbnailUpdate(0x0003);
  }
  RecalcLayout();
  Invalidate();
  FireLayoutEvents(true, true, true, true);
  Fire(1);
  return S_OK;
}

// Selection: the mouse controller's selection object owns the range; until it comes, the
// range stays where the view was made.
HRESULT CVlrWaveViewCtl::get_SelectionLeft(LONG* p) { return GetTo(this, p, m_selection.Left); }
HRESULT CVlrWaveViewCtl::get_SelectionRight(LONG* p) { return GetTo(this, p, m_selection.Right); }

// Markers.

HRESULT CVlrWaveViewCtl::get_MarkerLeft(LONG* p) { return GetTo(this, p, m_markers.Left); }
HRESULT CVlrWaveViewCtl::get_MarkerRight(LONG* p) { return GetTo(this, p, m_markers.Right); }
HRESULT CVlrWaveViewCtl::get_MarkerBottom(double* p) { return GetTo(this, p, m_markers.Bottom); }
HRESULT CVlrWaveViewCtl::get_MarkerTop(double* p) { return GetTo(this, p, m_markers.Top); }

// The 3 is the wave data unit of the marker moves; compare kUnitsWaveData.
HRESULT CVlrWaveViewCtl::put_MarkerLeft(LONG v) { return MoveLeftMarker(v, 3); }
HRESULT CVlrWaveViewCtl::put_MarkerRight(LONG v) { return MoveRightMarker(v, 3); }
HRESULT CVlrWaveViewCtl::put_MarkerBottom(double v) { return MoveBottomMarker(v, 3); }
HRESULT CVlrWaveViewCtl::put_MarkerTop(double v) { return MoveTopMarker(v, 3); }

HRESULT CVlrWaveViewCtl::get_MarkerColor(OLE_COLOR* p) { return GetTo(this, p, OLE_COLOR{m_markers.ForeColor}); }
HRESULT CVlrWaveViewCtl::put_MarkerColor(OLE_COLOR v) {
  // One colour serves both pairs, so a repaint is needed as soon as either pair is shown.
  return PutColor(m_markers, v, 0x0018, m_markers.XMarkersEnabled == TRUE || m_markers.YMarkersEnabled == TRUE);
}

HRESULT CVlrWaveViewCtl::get_XMarkersEnabled(VARIANT_BOOL* p) { return GetTo(this, p, Vb(m_markers.XMarkersEnabled)); }
HRESULT CVlrWaveViewCtl::get_YMarkersEnabled(VARIANT_BOOL* p) { return GetTo(this, p, Vb(m_markers.YMarkersEnabled)); }

HRESULT CVlrWaveViewCtl::put_XMarkersEnabled(VARIANT_BOOL v) {
  const BOOL on = FromVb(v);
  if (on == m_markers.XMarkersEnabled) return S_OK;
  m_markers.SetXMarkersEnabled(on);
  // Moves made while the pair was off skipped the recalculation, so the device places are derived
  // afresh from the stored indices.
  if (on) {
    m_markers.RecalcFrom = VlrWaveViewMarkers::kFromWave;
    m_markers.Recalc(nullptr);
  }
  Invalidate();
  Fire(2);
  Fire(14);
  FireOnChanged(0x001A);
  return Forward(&IVlrWaveViewCtl::put_XMarkersEnabled, Vb(on), IDS_THUMB_XMARKERS);
}

HRESULT CVlrWaveViewCtl::put_YMarkersEnabled(VARIANT_BOOL v) {
  const BOOL on = FromVb(v);
  if (on == m_markers.YMarkersEnabled) return S_OK;
  m_markers.SetYMarkersEnabled(on);
  // As for the X pair: the stored values are the truth and the device places may be out of date.
  if (on) {
    m_markers.RecalcFrom = VlrWaveViewMarkers::kFromWave;
    m_markers.Recalc(nullptr);
  }
  Invalidate();
  Fire(2);
  Fire(14);
  FireOnChanged(0x001B);
  return Forward(&IVlrWaveViewCtl::put_YMarkersEnabled, Vb(on), IDS_THUMB_YMARKERS);
}

// Cursor.

HRESULT CVlrWaveViewCtl::get_CursorEnabled(VARIANT_BOOL* p) { return GetTo(this, p, Vb(m_cursor.Enabled)); }

HRESULT CVlrWaveViewCtl::put_CursorEnabled(VARIANT_BOOL v) {
  const BOOL on = FromVb(v);
  if (on == m_cursor.Enabled) return S_OK;
  m_cursor.SetEnabled(on);
  // The index counts, not the old device place: the scale may have changed while the cursor was
  // off.
  if (on) {
    m_cursor.m_nRecalcCursorPosFrom = VlrWaveViewCursor::kFromWave;
    m_cursor.Recalc(nullptr);
  }
  Invalidate();
  Fire(2);
  FireOnChanged(0x0020);
  return S_OK;
}

HRESULT CVlrWaveViewCtl::get_CursorColor(OLE_COLOR* p) { return GetTo(this, p, OLE_COLOR{m_cursor.ForeColor}); }
HRESULT CVlrWaveViewCtl::put_CursorColor(OLE_COLOR v) { return PutColor(m_cursor, v, 0x0021, m_cursor.Enabled == TRUE); }

HRESULT CVlrWaveViewCtl::get_CursorPos(LONG* p) { return GetTo(this, p, m_cursor.Index); }

// The move draws on the window directly, so a device context is required even if the index turns
// out to be unchanged, and no repaint is asked for.
HRESULT CVlrWaveViewCtl::put_CursorPos(LONG i) {
  VlrTempDC own;
  HDC hdc = ViewDC(own);
  if (!hdc) return Report(IDS_TEMP_DC, E_UNEXPECTED);
  HRESULT hr = S_OK;
  if (i != m_cursor.Index) {
    hr = m_cursor.MoveToIndex(hdc, i);
    if (SUCCEEDED(hr)) {
      Fire(2);
      FireOnChanged(0x0022);
    }
  }
  return hr;
}

HRESULT CVlrWaveViewCtl::get_CursorDevicePos(LONG* p) {
  if (!p) return Report(IDS_VIEW_INVALID_POINTER, E_POINTER);
  VlrTempDC own;
  HDC hdc = ViewDC(own);
  if (!hdc) return Report(IDS_TEMP_DC, E_UNEXPECTED);
  return m_cursor.GetDeviceX(hdc, p);
}

HRESULT CVlrWaveViewCtl::put_CursorDevicePos(LONG x) {
  VlrTempDC own;
  HDC hdc = ViewDC(own);
  if (!hdc) return Report(IDS_TEMP_DC, E_UNEXPECTED);
  LONG current = 0;
  HRESULT hr = m_cursor.GetDeviceX(hdc, &current);
  // Compared in pixels: when several indices share one pixel, asking for that pixel again keeps
  // the present index.
  if (SUCCEEDED(hr) && x != current) {
    hr = m_cursor.MoveToDevice(hdc, x);
    if (SUCCEEDED(hr)) {
      Fire(2);
      FireOnChanged(0x0023);
    }
  }
  return hr;
}

// Mode and type.

HRESULT CVlrWaveViewCtl::get_Mode(WaveformEditingMode* p) {
  return GetTo(this, p, static_cast<WaveformEditingMode>(m_mouse.Mode));
}

// An unknown mode is refused first, because the mode is then used as an index into kModeAllowed.
// Freehand Draw on a thumbnail reads row 1, column 2, which is false, and is refused while
// property checking is on.
HRESULT CVlrWaveViewCtl::put_Mode(WaveformEditingMode v) {
  const LONG mode = v;
  if (mode == m_mouse.Mode) return S_OK;
  if (CVlrMouseEventController::IsValidMode(mode) != TRUE) return Report(IDS_MODE_UNRECOGNIZED, E_INVALIDARG, {mode});
  if (!kModeAllowed[m_type][mode] && m_bPropertyCheckingEnabled == TRUE)
    return Report(IDS_MODE_NOT_ALLOWED, E_UNEXPECTED, {mode, m_type});
  HRESULT hr = m_mouse.SetMode(mode);
  if (FAILED(hr)) return hr;
  FireOnChanged(0x0025);
  return S_OK;
}

HRESULT CVlrWaveViewCtl::get_Type(WaveformViewType* p) { return GetTo(this, p, static_cast<WaveformViewType>(m_type)); }

// Changes the type and keeps the thumbnail record in order. A new thumbnail puts the earlier one
// back to editable. The field is written only after these steps worked, and the mode is corrected
// after that.
HRESULT CVlrWaveViewCtl::put_Type(WaveformViewType v) {
  const LONG t = v;
  if (t < 0 || t > 1) return Report(IDS_TYPE_UNRECOGNIZED, E_INVALIDARG, {t});
  CVlrWaveViewCtl*& record = ThumbnailRecord(m_bUserMode);
  // At run time the type is fixed for callers. Load and the replacement of an earlier thumbnail
  // get through by turning property checking off.
  if (m_bUserMode == TRUE && m_bPropertyCheckingEnabled == TRUE) return Report(IDS_TYPE_AT_RUN_TIME, E_UNEXPECTED);
  bool resetMode = false;
  HRESULT hr = S_OK;
  if (t != m_type) {
    if (m_type == dtViewTypeThumbnail) {
      // The view leaves whichever record names it, as its release does.
      if (g_pRunThumbnailView == this) g_pRunThumbnailView = nullptr;
      if (g_pDesignThumbnailView == this) g_pDesignThumbnailView = nullptr;
    }
    // A thumbnail's width comes from its linked view through put_DisplayNumPoints, which would be
    // refused while the width is locked to the document. It also has to happen before m_type
    // changes, while the view still counts as editable.
    if (t == dtViewTypeThumbnail && FAILED(hr = put_DisplayWidthEqualsDocWidth(VARIANT_FALSE)))
      return Report(IDS_SET_WIDTH_FLAG, hr);
    // Judged with the new type against the present mode, and only remembered: put_Mode checks
    // m_type, so it can run only after that has changed.
    resetMode = !kModeAllowed[t][m_mouse.Mode];
  }
  // Also reached when the view already is a thumbnail but the record names another view or none,
  // as after a change of user mode.
  if (t == dtViewTypeThumbnail && record != this) {
    if (record) {
      // The earlier thumbnail gives way: at most one view per record is the thumbnail.
      CVlrWaveViewCtl* other = record;
      // The other view would refuse a change of type at run time, so its checking is suspended for
      // this one call. Its own put_Type takes it out of the record.
      if (m_bUserMode) other->put_PropertyCheckingEnabled(VARIANT_FALSE);
      hr = other->put_Type(dtViewTypeEditable);
      if (m_bUserMode) other->put_PropertyCheckingEnabled(VARIANT_TRUE);
      if (FAILED(hr)) return Report(IDS_THUMB_TYPE_EDITABLE, hr);
    }
    record = this;
  }
  if (t == m_type) return S_OK;
  m_type = t;
  FireOnChanged(0x0028);
  if (resetMode) {
    hr = put_Mode(static_cast<WaveformEditingMode>(kDefaultMode[t]));
    if (FAILED(hr)) return Report(IDS_SET_MODE, hr);
  }
  return S_OK;
}

HRESULT CVlrWaveViewCtl::get_RubberBandColor(OLE_COLOR* p) {
  return GetTo(this, p, OLE_COLOR{m_graph.RubberBand.ForeColor});
}
HRESULT CVlrWaveViewCtl::put_RubberBandColor(OLE_COLOR v) { return PutColor(m_graph.RubberBand, v, 0x0026, false); }

HRESULT CVlrWaveViewCtl::get_AttachToThumbnailEnabled(VARIANT_BOOL* p) {
  return GetTo(this, p, Vb(m_bAttachToThumbnailEnabled));
}

// Decides only whether OnSetFocus may claim the thumbnail later. A link that already exists is
// left in place when the switch goes off.
HRESULT CVlrWaveViewCtl::put_AttachToThumbnailEnabled(VARIANT_BOOL v) {
  const BOOL on = FromVb(v);
  if (on == m_bAttachToThumbnailEnabled) return S_OK;
  if (on && m_type == dtViewTypeThumbnail) return Report(IDS_ATTACH_ON_THUMBNAIL, E_UNEXPECTED);
  m_bAttachToThumbnailEnabled = on;
  FireOnChanged(0x0029);
  return S_OK;
}

// Thumbnail zoom box.

HRESULT CVlrWaveViewCtl::get_ThumbnailZoomBoxLeft(LONG* p) { return GetTo(this, p, m_zoomBox.WaveRect.left); }
HRESULT CVlrWaveViewCtl::get_ThumbnailZoomBoxRight(LONG* p) { return GetTo(this, p, m_zoomBox.WaveRect.right); }
HRESULT CVlrWaveViewCtl::get_ThumbnailZoomBoxBottom(double* p) { return GetTo(this, p, m_zoomBox.WaveRect.bottom); }
HRESULT CVlrWaveViewCtl::get_ThumbnailZoomBoxTop(double* p) { return GetTo(this, p, m_zoomBox.WaveRect.top); }
HRESULT CVlrWaveViewCtl::get_ThumbnailZoomBoxEnabled(VARIANT_BOOL* p) { return GetTo(this, p, Vb(m_zoomBox.Enabled)); }

HRESULT CVlrWaveViewCtl::put_ThumbnailZoomBoxEnabled(VARIANT_BOOL v) {
  const BOOL on = FromVb(v);
  if (on == m_zoomBox.Enabled) return S_OK;
  m_zoomBox.SetEnabled(on);
  // The box is placed from its wave rectangle, since its device place may be out of date after
  // being off.
  if (on) {
    m_zoomBox.m_nRecalcZoomBoxFrom = CVlrThumbnailZoomBox::kFromWave;
    m_zoomBox.RecalcZoomBox(nullptr);
  }
  Invalidate();
  FireOnChanged(0x002F);
  return S_OK;
}

HRESULT CVlrWaveViewCtl::get_ThumbnailZoomBoxColor(OLE_COLOR* p) {
  return GetTo(this, p, OLE_COLOR{m_zoomBox.ForeColor});
}

HRESULT CVlrWaveViewCtl::put_ThumbnailZoomBoxColor(OLE_COLOR v) {
  const COLORREF c = Translated(v);
  if (c == m_zoomBox.ForeColor) return S_OK;
  // If no device context can be had while the box is on screen, the old colour is kept, since the
  // box could not be taken off with the new one.
  if (m_zoomBox.Drawn == TRUE) {
    // The XOR box is taken off in its old colour and put back in the new one.
    VlrTempDC own;
    HDC hdc = ViewDC(own);
    if (!hdc) return Report(IDS_TEMP_DC, E_UNEXPECTED);
    m_zoomBox.Hide(hdc);
    m_zoomBox.ForeColor = c;
    m_zoomBox.Show(hdc);
  }
  m_zoomBox.ForeColor = c;
  FireOnChanged(0x0030);
  return S_OK;
}

// Thumbnail links.

HRESULT CVlrWaveViewCtl::get_AssociatedView(IVlrWaveViewCtl** p) {
  if (!p) return Report(IDS_VIEW_INVALID_POINTER, E_POINTER);
  return m_associated.CopyTo(p);
}

// Links exist at run time only; in design mode the call succeeds without effect. An editable view
// listens to the thumbnail, whereas a thumbnail stores the other view and takes over its document,
// or drops the document when given null.
HRESULT CVlrWaveViewCtl::put_AssociatedView(IVlrWaveViewCtl* v) {
  if (m_bUserMode != TRUE) return S_OK;
  if (SameObject(v, m_associated)) return S_OK;
  HRESULT hr = S_OK;
  if (m_type == dtViewTypeEditable) {
    hr = AttachToThumbnail(v);
  } else {
    m_associated = v;
    if (v) {
      CComPtr<IVlrWaveData> doc;
      if (FAILED(hr = v->get_Document(&doc))) return Report(IDS_ASSOC_DOCUMENT, hr);
      hr = putref_Document(doc);
    } else {
      hr = putref_Document(nullptr);
    }
  }
  FireOnChanged(0x0031);
  return hr;
}

// A view that already has a link keeps it and answers S_OK, so a change of partner needs a null
// first. The link is stored only after the advise worked.
HRESULT CVlrWaveViewCtl::AttachToThumbnail(IVlrWaveViewCtl* v) {
  if (m_type != dtViewTypeEditable || m_bUserMode != TRUE) return S_OK;
  if (!v) return DetachFromThumbnail();
  if (m_associated) return S_OK;
  if (FAILED(m_thumbnailSink.DispEventAdvise(v))) return Report(IDS_THUMB_ADVISE, E_FAIL);
  m_associated = v;
  return S_OK;
}

HRESULT CVlrWaveViewCtl::DetachFromThumbnail() {
  if (m_type != dtViewTypeEditable || m_bUserMode != TRUE || !m_associated) return S_OK;
  // The link is kept if disconnecting fails, because the sink still belongs to that object.
  if (FAILED(m_thumbnailSink.DispEventUnadvise(m_associated))) return Report(IDS_THUMB_UNADVISE, E_FAIL);
  m_associated.Release();
  return S_OK;
}

// Reads the four edges of the box and zooms to them. SetZoom pushes the same box back; the
// thumbnail finds it unchanged and the exchange ends there.
HRESULT CVlrWaveViewCtl::OnThumbnailZoomBoxChanged() {
  if (m_type == dtViewTypeThumbnail) return Report(IDS_OWN_EVENTS, E_UNEXPECTED);
  if (!m_associated) return Report(IDS_NOT_ATTACHED, E_UNEXPECTED);
  if (m_bPushingThumbnailZoomBox == TRUE) return S_OK;  // the echo of our own push
  CComPtr<IVlrWaveViewCtl> t = m_associated;
  LONG left = 0, right = 0;
  double bottom = 0.0, top = 0.0;
  HRESULT hr;
  if (FAILED(hr = t->get_ThumbnailZoomBoxLeft(&left))) return Report(IDS_BOX_LEFT, hr);
  if (FAILED(hr = t->get_ThumbnailZoomBoxRight(&right))) return Report(IDS_BOX_RIGHT, hr);
  if (FAILED(hr = t->get_ThumbnailZoomBoxBottom(&bottom))) return Report(IDS_BOX_BOTTOM, hr);
  if (FAILED(hr = t->get_ThumbnailZoomBoxTop(&top))) return Report(IDS_BOX_TOP, hr);
  return SetZoom(left, right, bottom, top);
}

// Drops this end of the link, since the thumbnail is going away; the view stays usable and can
// claim another when it next gets the focus.
HRESULT CVlrWaveViewCtl::OnThumbnailViewDestroyed() {
  if (m_type == dtViewTypeThumbnail) return Report(IDS_OWN_EVENTS, E_UNEXPECTED);
  if (!m_associated) return Report(IDS_NOT_ATTACHED, E_UNEXPECTED);
  return DetachFromThumbnail();
}

// The old texts are dropped first. If the new ones cannot be had, m_resource stays null and Report
// uses its fixed text; the caller still gets S_OK.
HRESULT CVlrWaveViewCtl::OnCountryCodeChanged() {
  m_resource.Release();
  HRESULT hr = GetResourceObject(m_manager, CLSID_VlrResourceUS, &m_resource);
  if (FAILED(hr) || !m_resource) {
    m_resource.Release();
    AtlReportError(CLSID_VlrWaveViewCtl, u"Failed to load localized resource object", GUID_NULL, E_FAIL);
  }
  return S_OK;
}

// An editable view that gets the focus claims the run-time thumbnail, if it has none yet and may
// attach. It frees the thumbnail from its former view, links both ways, then copies its own
// settings over. Each failure is reported and ends the sequence, with the steps already done left
// in place.
void CVlrWaveViewCtl::OnSetFocus() {
  if (m_bUserMode != TRUE || m_type != dtViewTypeEditable || m_bAttachToThumbnailEnabled != TRUE || m_associated)
    return;
  CVlrWaveViewCtl* thumb = g_pRunThumbnailView;
  if (!thumb || thumb == this) return;
  CComPtr<IVlrWaveViewCtl> t;
  thumb->QueryInterface(IID_IVlrWaveViewCtl, reinterpret_cast<void**>(&t));
  if (!t) return;
  HRESULT hr;
  CComPtr<IVlrWaveViewCtl> previous;
  if (FAILED(hr = t->get_AssociatedView(&previous))) return void(Report(IDS_THUMB_GET_ASSOC, hr));
  // The former view has to let go first, or it would go on listening to the thumbnail and pushing
  // its values into it.
  if (previous && FAILED(hr = previous->put_AssociatedView(nullptr))) return void(Report(IDS_THUMB_DETACH_OTHER, hr));
  // This end comes first, so the view is already listening when the thumbnail takes over its
  // document.
  if (FAILED(hr = put_AssociatedView(t))) return void(Report(IDS_THUMB_ATTACH_THIS, hr));
  if (FAILED(hr = t->put_AssociatedView(this))) return void(Report(IDS_THUMB_ATTACH_THUMB, hr));
  // The ranges go before the zoom, because the full zoom below is worked out from what the
  // thumbnail then reports.
  if (FAILED(hr = t->put_DisplayNumPoints(m_model.DisplayNumPoints))) return void(Report(IDS_THUMB_NUM_POINTS, hr));
  if (FAILED(hr = t->put_DisplayYMin(m_model.DisplayYMin))) return void(Report(IDS_THUMB_YMIN, hr));
  if (FAILED(hr = t->put_DisplayYMax(m_model.DisplayYMax))) return void(Report(IDS_THUMB_YMAX, hr));
  LONG n = 0;
  double ymin = 0.0, ymax = 0.0;
  if (FAILED(hr = t->get_DisplayNumPoints(&n))) return void(Report(IDS_ASSOC_NUM_POINTS, hr));
  if (FAILED(hr = t->get_DisplayYMin(&ymin))) return void(Report(IDS_ASSOC_YMIN, hr));
  if (FAILED(hr = t->get_DisplayYMax(&ymax))) return void(Report(IDS_ASSOC_YMAX, hr));
  if (FAILED(hr = t->SetZoom(0, n - 1, ymin, ymax))) return void(Report(IDS_ASSOC_SET_ZOOM, hr));
  // Without the flag the box event would come back while the thumbnail is only half set up.
  m_bPushingThumbnailZoomBox = TRUE;
  hr = t->SetThumbnailZoomBox(m_model.ZoomLeft, m_model.ZoomRight, m_model.ZoomBottom, m_model.ZoomTop);
  m_bPushingThumbnailZoomBox = FALSE;
  if (FAILED(hr)) return void(Report(IDS_THUMB_ZOOM_BOX, hr));
  if (FAILED(hr = t->put_XMarkersEnabled(Vb(m_markers.XMarkersEnabled)))) return void(Report(IDS_THUMB_XMARKERS, hr));
  if (FAILED(hr = t->put_YMarkersEnabled(Vb(m_markers.YMarkersEnabled)))) return void(Report(IDS_THUMB_YMARKERS, hr));
  if (FAILED(hr = t->SetMarkers(m_markers.Left, m_markers.Right, m_markers.Bottom, m_markers.Top)))
    return void(Report(IDS_THUMB_MARKERS, hr));
  if (FAILED(hr = t->put_RestrictToQuantizationLevels(Vb(m_model.RestrictToQuantizationLevels))))
    return void(Report(IDS_THUMB_RESTRICT, hr));
  if (FAILED(hr = t->put_NumQuantizationBits(m_model.NumQuantizationBits))) return void(Report(IDS_THUMB_QUANT_BITS, hr));
  if (FAILED(hr = t->put_NumXGridLines(m_grid.NumXGridLines))) return void(Report(IDS_THUMB_X_GRID, hr));
  if (FAILED(hr = t->put_NumYGridLines(m_grid.NumYGridLines))) return void(Report(IDS_THUMB_Y_GRID, hr));
  if (FAILED(hr = t->put_WaveformStyle(m_graph.WaveformStyle))) return void(Report(IDS_THUMB_STYLE, hr));
  if (FAILED(hr = t->put_NumPixelsPerDot(m_graph.NumPixelsPerDot))) return void(Report(IDS_THUMB_PIXELS_PER_DOT, hr));
}

// Graph settings.

HRESULT CVlrWaveViewCtl::get_WaveformStyle(LONG* p) { return GetTo(this, p, m_graph.WaveformStyle); }

HRESULT CVlrWaveViewCtl::put_WaveformStyle(LONG v) {
  if (v == m_graph.WaveformStyle) return S_OK;
  // The graph may refuse the style, and then nothing is repainted, notified or forwarded.
  HRESULT hr = m_graph.SetWaveformStyle(v);
  if (FAILED(hr)) return hr;
  Invalidate();
  FireOnChanged(0x0032);
  return Forward(&IVlrWaveViewCtl::put_WaveformStyle, v, IDS_THUMB_STYLE);
}

HRESULT CVlrWaveViewCtl::get_NumPixelsPerDot(LONG* p) { return GetTo(this, p, m_graph.NumPixelsPerDot); }

HRESULT CVlrWaveViewCtl::put_NumPixelsPerDot(LONG v) {
  if (v == m_graph.NumPixelsPerDot) return S_OK;
  HRESULT hr = m_graph.SetNumPixelsPerDot(v);
  if (FAILED(hr)) return hr;
  // The dot size is visible only in the two styles that draw dots; with plain lines the number is
  // just stored.
  if (m_graph.WaveformStyle == dtWaveformDrawStyleDots || m_graph.WaveformStyle == dtWaveformDrawStyleLinesAndDots)
    Invalidate();
  FireOnChanged(0x0033);
  return Forward(&IVlrWaveViewCtl::put_NumPixelsPerDot, v, IDS_THUMB_PIXELS_PER_DOT);
}

HRESULT CVlrWaveViewCtl::get_ConfineDrawingToMarkers(VARIANT_BOOL* p) {
  return GetTo(this, p, Vb(m_graph.ConfineDrawingToMarkers));
}

// Affects later drawing only, so nothing is repainted, and the setting is not passed to the
// thumbnail.
HRESULT CVlrWaveViewCtl::put_ConfineDrawingToMarkers(VARIANT_BOOL v) {
  const BOOL on = FromVb(v);
  if (on == m_graph.ConfineDrawingToMarkers) return S_OK;
  m_graph.ConfineDrawingToMarkers = on;
  FireOnChanged(0x0034);
  return S_OK;
}

HRESULT CVlrWaveViewCtl::get_PropertyCheckingEnabled(VARIANT_BOOL* p) {
  return GetTo(this, p, Vb(m_bPropertyCheckingEnabled));
}

// While it is off, three refusals are lifted: a width locked to the document, a mode the type does
// not allow, and a change of type at run time.
HRESULT CVlrWaveViewCtl::put_PropertyCheckingEnabled(VARIANT_BOOL v) {
  const BOOL on = FromVb(v);
  if (on == m_bPropertyCheckingEnabled) return S_OK;
  m_bPropertyCheckingEnabled = on;
  FireOnChanged(0x0036);
  return S_OK;
}

// Operations behind the interface.

HRESULT CVlrWaveViewCtl::GetGridYLineValues(VARIANT* out) {
  // Line values do not depend on the window, so this works without a device context, unlike the
  // device positions.
  if (!out) return Report(IDS_VIEW_INVALID_POINTER, E_POINTER);
  return m_grid.GetYGridValues(out);
}

HRESULT CVlrWaveViewCtl::GetGridXLineValues(VARIANT* out) {
  if (!out) return Report(IDS_VIEW_INVALID_POINTER, E_POINTER);
  return m_grid.GetXGridValues(out);
}

// The order follows the dependencies: the window size gives the scales, the scales give the
// visible points and the grid, and then the overlays are placed. None of it draws, so callers add
// Invalidate when the window is to show it.
HRESULT CVlrWaveViewCtl::RecalcLayout() {
  m_model.SetDeviceSize(m_clientSize.cx, m_clientSize.cy);
  m_model.RecalcScales();
  m_graph.RecalcVisiblePoints();
  m_grid.Recalc();
  // An object already marked dirty keeps the source it was marked with, which may be a device
  // place. Only one that was up to date is told to derive its place from the wave data.
  if (m_cursor.Dirty != TRUE) {
    m_cursor.m_nRecalcCursorPosFrom = VlrWaveViewCursor::kFromWave;
    m_cursor.Dirty = TRUE;
  }
  if (m_zoomBox.Dirty != TRUE) {
    m_zoomBox.m_nRecalcZoomBoxFrom = CVlrThumbnailZoomBox::kFromWave;
    m_zoomBox.Dirty = TRUE;
  }
  m_cursor.Recalc(nullptr);
  m_zoomBox.RecalcZoomBox(nullptr);
  m_markers.RecalcFrom = VlrWaveViewMarkers::kFromWave;
  m_markers.Recalc(nullptr);
  // The selection keeps its points and follows them to their new place.
  m_selection.RecalcFrom = CVlrSelection::kFromWave;
  m_selection.Recalc(nullptr);
  return S_OK;
}

HRESULT CVlrWaveViewCtl::RepaintGridMarkers(HDC hdc, LONG x1, LONG y1, LONG x2, LONG y2) {
  // The saved state brings back the caller's clipping, which the next call narrows.
  const int saved = SaveDC(hdc);
  // The far edges are shifted by one pixel in logical units, since a clip rectangle leaves out its
  // right and bottom edges.
  IntersectClipRect(hdc, x1, y1, x2 + m_model.PixelSizeLogical.x, y2 - m_model.PixelSizeLogical.y);
  m_grid.Draw(hdc);
  m_markers.Draw(hdc);
  RestoreDC(hdc, saved);
  return S_OK;
}

HRESULT CVlrWaveViewCtl::OnDraw(ATL_DRAWINFO& di) {
  HDC hdc = di.hdcDraw;
  // This mode has to be set before the extents, which Windows ignores in the fixed modes.
  SetMapMode(hdc, MM_ANISOTROPIC);
  SetViewportOrgEx(hdc, m_model.ViewportOrg.x, m_model.ViewportOrg.y, nullptr);
  SetViewportExtEx(hdc, m_model.ViewportExt.x, m_model.ViewportExt.y, nullptr);
  SetWindowOrgEx(hdc, m_model.WindowOrg.x, m_model.WindowOrg.y, nullptr);
  SetWindowExtEx(hdc, m_model.WindowExt.x, m_model.WindowExt.y, nullptr);
  // Needs the mapping to be in place, as it measures what one pixel amounts to in logical units.
  m_model.MeasurePixel(hdc);
  const COLORREF back = Translated(m_clrBackColor);
  const COLORREF fore = Translated(m_clrForeColor);
  // Width 0 gives a line one pixel wide whatever the mapping scales.
  HPEN pen = CreatePen(PS_SOLID, 0, fore);
  HBRUSH brush = CreateSolidBrush(back);
  HGDIOBJ oldPen = SelectObject(hdc, pen);
  HGDIOBJ oldBrush = SelectObject(hdc, brush);
  SetBkColor(hdc, back);
  POINT corners[2] = {{di.prcBounds->left, di.prcBounds->top}, {di.prcBounds->right, di.prcBounds->bottom}};
  DPtoLP(hdc, corners, 2);
  // The mapping may turn an axis round, so the corners are sorted before the rectangle is filled.
  RECT fill{std::min(corners[0].x, corners[1].x), std::min(corners[0].y, corners[1].y),
            std::max(corners[0].x, corners[1].x), std::max(corners[0].y, corners[1].y)};
  FillRect(hdc, &fill, brush);
  // Drawn from back to front: the waveform covers grid and markers, and the selection goes over
  // the waveform.
  m_grid.Draw(hdc);
  m_markers.Draw(hdc);
  m_graph.Draw(hdc);
  m_selection.Draw(hdc);
  // The fill has wiped out the old cursor and box, so they are marked as not drawn before Show
  // puts them up again.
  m_cursor.Drawn = FALSE;
  if (m_cursor.Enabled == TRUE) m_cursor.Show(hdc);
  m_zoomBox.Drawn = FALSE;
  if (m_zoomBox.Enabled == TRUE) m_zoomBox.Show(hdc);
  // The old pen and brush go back first, because objects still selected into a device context
  // cannot be deleted.
  SelectObject(hdc, oldPen);
  SelectObject(hdc, oldBrush);
  DeleteObject(pen);
  DeleteObject(brush);
  return S_OK;
}

HRESULT CVlrWaveViewCtl::OnAmbientPropertyChange(DISPID dispid) {
  if (dispid == DISPID_AMBIENT_USERMODE) ReadUserMode();
  return CComControlBase::OnAmbientPropertyChange(dispid);
}

void CVlrWaveViewCtl::OnSize(LPARAM lParam) {
  // The message carries the width in the low word and the height in the high word, both in pixels.
  m_clientSize = {static_cast<LONG>(LOWORD(lParam)), static_cast<LONG>(HIWORD(lParam))};
  m_model.SetDeviceSize(m_clientSize.cx, m_clientSize.cy);
  // The mapping stretches the whole drawing over the client area: a new size repaints all of it,
  // not only what it uncovers (the Windows control class redraws on any change of size).
  if (m_hWnd) InvalidateRect(m_hWnd, nullptr, FALSE);
  // The first size is when the layout is first made and the user mode read for the window. Later
  // sizes only stretch the mapping, so the layout is not worked out again.
  if (!m_bSizedOnce) {
    RecalcLayout();
    ReadUserMode();
    m_bSizedOnce = TRUE;
  }
  // A new size moves every device position, so the rulers are told each time.
  FireLayoutEvents(true, true, true, true);
}

HRESULT CVlrWaveViewCtl::CreateControlWindow(HWND parent, const RECT& pos) {
  HRESULT hr = CComControlBase::CreateControlWindow(parent, pos);
  if (FAILED(hr) || !m_hWnd) return hr;
  // The window's first WM_SIZE comes while it is being created, before the base routes its
  // messages here; the view takes that size now, as its first sizing.
  RECT client{};
  // The client rectangle starts at 0, 0, so right and bottom are width and height, packed as
  // OnSize unpacks them.
  GetClientRect(m_hWnd, &client);
  LRESULT result = 0;
  ProcessWindowMessage(m_hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom), result);
  return hr;
}

// Mouse, cursor and focus-loss messages go to the mouse controller, which can decline by clearing
// handled. The rest is dealt with below. FALSE leaves the message to the default handling.
BOOL CVlrWaveViewCtl::ProcessWindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  using Handler = LRESULT (CVlrMouseEventController::*)(UINT, WPARAM, LPARAM, BOOL&);
  Handler mouse = nullptr;
  switch (msg) {
    case WM_LBUTTONDOWN: mouse = &CVlrMouseEventController::OnLButtonDown; break;
    case WM_LBUTTONUP: mouse = &CVlrMouseEventController::OnLButtonUp; break;
    case WM_MOUSEMOVE: mouse = &CVlrMouseEventController::OnMouseMove; break;
    case WM_RBUTTONDOWN: mouse = &CVlrMouseEventController::OnRButtonDown; break;
    case WM_RBUTTONUP: mouse = &CVlrMouseEventController::OnRButtonUp; break;
    case WM_LBUTTONDBLCLK: mouse = &CVlrMouseEventController::OnLButtonDblClk; break;
    case WM_RBUTTONDBLCLK: mouse = &CVlrMouseEventController::OnRButtonDblClk; break;
    case WM_KILLFOCUS: mouse = &CVlrMouseEventController::OnKillFocus; break;
    case WM_SETCURSOR: mouse = &CVlrMouseEventController::OnSetCursor; break;
    default: break;
  }
  if (mouse) {
    BOOL handled = TRUE;
    result = (m_mouse.*mouse)(msg, wParam, lParam, handled);
    return handled;
  }
  switch (msg) {
    case WM_KEYDOWN:
      OnKeyDown(wParam);
      result = 0;
      return TRUE;
    case WM_SHOWWINDOW:
      // A hidden view keeps no capture and no confinement.
      if (wParam == FALSE) m_mouse.CancelGestures();
      return FALSE;
    case WM_SIZE:
      OnSize(lParam);
      result = 0;
      return TRUE;
    case WM_SETFOCUS:
      OnSetFocus();
      result = 0;
      return TRUE;
    case WM_DESTROY:
      // The gesture ends before the document goes, since cancelling may still draw and recalculate
      // the view.
      m_mouse.CancelGestures();
      DetachDocument();
      if (m_type == dtViewTypeEditable) DetachFromThumbnail();
      result = 0;
      return TRUE;
    case WM_GETDLGCODE:
      // Tells a dialog to leave the arrow keys to the view; otherwise they would move the focus
      // and never reach OnKeyDown.
      result = DLGC_WANTARROWS;
      return TRUE;
    default:
      return FALSE;
  }
}

// Persistence.

HRESULT CVlrWaveViewCtl::InitNew() {
  // A view is set up once, either by InitNew or by Load; a second call of either is refused.
  if (m_bInitialized) return E_UNEXPECTED;
  HRESULT hr = ReadUserMode();
  ResetToDefaults();  // the editing mode is the controller's and is not reset
  m_bInitialized = TRUE;
  return hr;
}

HRESULT CVlrWaveViewCtl::Load(IStream* pStm) {
  if (m_bInitialized) return E_UNEXPECTED;
  m_bInitialized = TRUE;
  ReadUserMode();
  // Stored properties arrive one at a time through the setters, so a mode or width may come before
  // the value that allows it, and a stored type has to be accepted at run time. The checks are
  // therefore off until all are read.
  m_bPropertyCheckingEnabled = FALSE;
  HRESULT hr = pStm ? IPersistStreamInit_Load(pStm, GetPropertyMap()) : E_POINTER;
  m_bPropertyCheckingEnabled = TRUE;
  // The setters may have marked the view as changed, but right after a successful load it matches
  // the stream.
  if (SUCCEEDED(hr)) m_bRequiresSave = FALSE;
  return hr;
}

// Property browsing.

BOOL CVlrWaveViewCtl::FindPropertyValueCookie(DWORD cookie, const DWORD* cookies, LONG count, const LONG* values,
                                              LONG* out) {
  // Searches two arrays of equal length in step and hands out the value beside the matching
  // cookie. A missing value array is reported, while an empty list is simply not found.
  if (!values) {
    AtlReportError(CLSID_VlrWaveViewCtl, u"Invalid a_rvtPropertyValues passed to CVlrWaveViewCtl::FindPropertyValueCookie",
                   GUID_NULL, E_POINTER);
    return FALSE;
  }
  if (!cookies || count < 1) return FALSE;
  for (LONG i = 0; i < count; ++i)
    if (cookies[i] == cookie) {
      if (out) *out = values[i];
      return TRUE;
    }
  return FALSE;
}

HRESULT CVlrWaveViewCtl::GetDisplayString(DISPID dispid, BSTR* out) {
  if (!out) return Report(IDS_INVALID_STRING_POINTER, E_POINTER);
  // Any property other than type and mode reads the style here. That does no harm, since NamesOf
  // gives unlisted properties no names and the loop does not run.
  const LONG current = dispid == 0x0028 ? m_type : dispid == 0x0025 ? m_mouse.Mode : m_graph.WaveformStyle;
  for (const ValueName& v : NamesOf(dispid))
    if (v.value == current) {
      const std::u16string text = DisplayName(v);
      *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
      return *out ? S_OK : E_OUTOFMEMORY;
    }
  // Tells the property browser that there is no text for this property or value, so it shows its
  // own.
  return S_FALSE;
}

HRESULT CVlrWaveViewCtl::GetPredefinedStrings(DISPID dispid, CALPOLESTR* strings, CADWORD* cookies) {
  if (!strings || !cookies) return Report(IDS_INVALID_STRING_POINTER, E_POINTER);
  *strings = CALPOLESTR{0, nullptr};
  *cookies = CADWORD{0, nullptr};
  const std::span<const ValueName> names = NamesOf(dispid);
  // Both lists are already empty here, so an unlisted property succeeds with nothing to choose
  // from.
  if (names.empty()) return S_OK;
  // The arrays and each string come from the COM task allocator, because the caller frees them.
  auto* elems = static_cast<LPOLESTR*>(CoTaskMemAlloc(sizeof(LPOLESTR) * names.size()));
  if (!elems) return Report(IDS_ALLOC_STRING, E_OUTOFMEMORY);
  auto* values = static_cast<DWORD*>(CoTaskMemAlloc(sizeof(DWORD) * names.size()));
  if (!values) {
    CoTaskMemFree(elems);
    return Report(IDS_ALLOC_COOKIE, E_OUTOFMEMORY);
  }
  strings->pElems = elems;
  cookies->pElems = values;
  for (const ValueName& v : names) {
    const std::u16string text = DisplayName(v);
    auto* s = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof(OLECHAR) * (text.size() + 1)));
    if (!s) return Report(IDS_ALLOC_STRING, E_OUTOFMEMORY);
    std::copy(text.begin(), text.end(), s);
    s[text.size()] = 0;
    // Both counts go up together, one finished entry at a time, so entry i of one list belongs to
    // entry i of the other.
    elems[strings->cElems++] = s;
    values[cookies->cElems++] = static_cast<DWORD>(v.value);
  }
  return S_OK;
}

HRESULT CVlrWaveViewCtl::GetPredefinedValue(DISPID dispid, DWORD cookie, VARIANT* out) {
  if (!out) return Report(IDS_VIEW_INVALID_POINTER, E_POINTER);
  const std::span<const ValueName> names = NamesOf(dispid);
  if (names.empty()) return E_NOTIMPL;
  // Six places are enough for the longest list, the modes with values 0 to 5. A longer list needs
  // larger tables, as the loop below does not check.
  DWORD cookieTable[6] = {};
  LONG valueTable[6] = {};
  for (size_t i = 0; i < names.size(); ++i) {
    cookieTable[i] = static_cast<DWORD>(names[i].value);
    valueTable[i] = names[i].value;
  }
  LONG value = 0;
  if (!FindPropertyValueCookie(cookie, cookieTable, static_cast<LONG>(names.size()), valueTable, &value))
    return Report(IDS_COOKIE_NOT_FOUND, E_INVALIDARG, {ULONG{cookie}});
  // Clearing frees what the caller's variant held, so it must have been initialised.
  VariantClear(out);
  out->vt = VT_I4;
  out->lVal = value;
  return S_OK;
}

HRESULT CVlrWaveViewCtl::MapPropertyToPage(DISPID dispid, CLSID* out) {
  if (!out) return Report(IDS_VIEW_INVALID_POINTER, E_POINTER);
  *out = CLSID_NULL;
  // The map ends with an entry that has neither name nor page; entries without a name are passed
  // over.
  for (const ATL_PROPMAP_ENTRY* e = GetPropertyMap(); e->szDesc || e->pclsidPropPage; ++e) {
    if (!e->szDesc || e->dispid != dispid) continue;
    // A property listed without a page is told apart from one that is not in the map at all, which
    // ends in E_INVALIDARG.
    if (*e->pclsidPropPage == CLSID_NULL) return PERPROP_E_NOPAGEAVAILABLE;
    *out = *e->pclsidPropPage;
    return S_OK;
  }
  return E_INVALIDARG;
}
