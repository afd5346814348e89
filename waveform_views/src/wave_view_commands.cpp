// The wave view's commands, the services its rulers and composite call, its mouse operations
// and its keyboard handling.
#include <algorithm>
#include <vector>

#include "point_array.h"
#include "wave_view_ctl.h"

namespace {

// The 29xx entries name undo steps and go through ActionName; the 3xxx entries are message ids for
// Report.
enum : LONG {
  IDS_NOT_ATTACHED_DOCUMENT = 3000,
  IDS_SET_THUMB_ZOOM_BOX = 3075,
  IDS_TEMP_DC = 3076,
  IDS_NOT_THUMBNAIL = 3077,
  IDS_COPY_BITMAP = 3078,
  IDS_INVALID_WINDOW = 3080,
  IDS_CLIPBOARD = 3081,
  IDS_INVALID_MANAGER = 3082,
  IDS_CLEAR = 3084,
  IDS_PASTE = 3087,
  IDS_RELEASE_TEMP_DC = 3088,
  IDS_DEVICE_TO_WAVEDATA = 3089,
  IDS_SET_DATA_POINTS = 3090,
  IDS_THUMB_MARKERS = 3064,
  IDS_THUMB_LEFT_MARKER = 3105,
  IDS_THUMB_RIGHT_MARKER = 3106,
  IDS_THUMB_BOTTOM_MARKER = 3107,
  IDS_THUMB_TOP_MARKER = 3108,
  IDS_LOGICAL_TO_DEVICE = 3135,
  IDS_INDEX_TO_SEGMENT = 3136,
  IDS_DEVICE_X_TO_SEGMENT = 3137,
  IDS_ACTION_CLEAR = 2902,
  IDS_ACTION_CUT = 2903,
  IDS_ACTION_PASTE = 2904,
  IDS_ACTION_DOC_WIDTH = 2905,
};

// Events 1, 2, 3, 14 and 15 are fired without arguments. Events 5 to 8 carry the mouse data, and
// each has a twin four ids higher, so 9 to 12 are taken as well.
constexpr DISPID kDocumentChanged = 1;
constexpr DISPID kDisplayChanged = 2;
constexpr DISPID kThumbnailZoomBoxChanged = 3;
constexpr DISPID kMouseDown = 5;
constexpr DISPID kMouseUp = 6;
constexpr DISPID kMouseMove = 7;
constexpr DISPID kDblClick = 8;
constexpr DISPID kMarkersChanged = 14;
constexpr DISPID kSelectionChanged = 15;
// The units argument of the marker moves. The put_Marker properties pass 3, the device moves of
// the rulers pass 1, and other values are refused with E_INVALIDARG.
constexpr LONG kUnitsDevice = 1;
constexpr LONG kUnitsWaveData = 3;

// The order of the ends does not matter: 10 to 4 and 4 to 10 count as the same range, so a
// selection given right to left is still recognised as unchanged.
bool SameRange(LONG a1, LONG a2, LONG b1, LONG b2) {
  return std::min(a1, a2) == std::min(b1, b2) && std::max(a1, a2) == std::max(b1, b2);
}

}  // namespace

// Device contexts and events.

HDC CVlrWaveViewCtl::ViewDC(VlrTempDC& own) {
  // During a mouse operation m_mouseDC holds a device context and all steps share it. Otherwise
  // the caller's own object supplies one, so that object has to stay in scope for as long as the
  // handle is used.
  if (HDC held = m_mouseDC.Dc()) return held;
  return own.GetTempDC(m_hWnd, m_model);
}

// Goes from device to logical coordinates and from there to an index and a value. On failure the
// two outputs keep what the caller put in them, and the error has already been reported here, so a
// caller's own Report adds a second message with its context.
HRESULT CVlrWaveViewCtl::DeviceToWaveData(HDC hdc, LONG x, LONG y, BOOL clamp, BOOL quantize, LONG* index,
                                          double* value) {
  POINT p{};
  HRESULT hr = VlrViewGraphic::DeviceToLogical(hdc, x, y, &p);
  if (FAILED(hr)) return Report(IDS_VIEW_DEVICE_TO_LOGICAL, hr);
  const VlrWavePoint w = m_model.LogicalPointToWave(p.x, p.y, clamp, quantize);
  *index = w.index;
  *value = w.value;
  return S_OK;
}

// Converts the point first, then fires the event twice: once with integer arguments and once, four
// ids higher, with the same arguments as doubles. A failed conversion fires neither.
HRESULT CVlrWaveViewCtl::FireMouseEvent(DISPID id, LONG x, LONG y, LONG button, LONG keys) {
  LONG index = 0;
  double value = 0.0;
  {
    // The inner block ends the use of the device context before listeners run, because a listener
    // may call back into the view.
    VlrTempDC own;
    HDC hdc = ViewDC(own);
    if (!hdc) return Report(IDS_TEMP_DC, E_UNEXPECTED);
    HRESULT hr = DeviceToWaveData(hdc, x, y, TRUE, m_model.RestrictToQuantizationLevels, &index, &value);
    if (FAILED(hr)) return Report(IDS_DEVICE_TO_WAVEDATA, hr);
  }
  // Shift counts 1 and Control 2, so both held together give 3.
  const LONG shift = ((keys & MK_SHIFT) ? 1 : 0) + ((keys & MK_CONTROL) ? 2 : 0);
  // The conversion above still runs and reports its errors while events are frozen; only the
  // firing is dropped, and the caller gets S_OK.
  if (EventsFrozen()) return S_OK;
  CComConnectionPoint* cp = FindPoint(DIID__IVlrWaveViewCtlEvents);
  if (!cp) return S_OK;
  // Arguments last first, as the dispatch parameters carry them.
  VARIANT args[4];
  for (VARIANT& a : args) VariantInit(&a);
  // A listener sees the order button, shift, index, value, so the button sits at the highest place
  // of the array.
  args[3].vt = VT_I4;
  args[3].lVal = button;
  args[2].vt = VT_I4;
  args[2].lVal = shift;
  args[1].vt = VT_I4;
  args[1].lVal = index;
  args[0].vt = VT_R8;
  args[0].dblVal = value;
  cp->FireDispatch(id, args, 4);
  // Listed in the same reversed order as args, so twins[0] is the value and twins[3] the button.
  const double twins[4] = {value, static_cast<double>(index), static_cast<double>(shift), static_cast<double>(button)};
  for (int k = 0; k < 4; ++k) {
    args[k].vt = VT_R8;
    args[k].dblVal = twins[k];
  }
  // A button press, event 5, goes out again as event 9. The arguments are plain numbers in both
  // rounds, so nothing has to be cleared between or after them.
  cp->FireDispatch(id + 4, args, 4);
  return S_OK;
}

HRESULT CVlrWaveViewCtl::ActionName(LONG id, CComBSTR& name) {
  // The string is emptied first because its address is handed to LoadResString, which would
  // otherwise overwrite a string still owned here.
  name.Empty();
  if (m_resource) m_resource->LoadResString(id, &name);
  // A missing resource object or text is not an error: the step then gets an empty name, so
  // callers can pass the name on without testing it.
  if (!name) name = u"";
  return S_OK;
}

// Zoom and thumbnail zoom box.

HRESULT CVlrWaveViewCtl::SetZoom(LONG left, LONG right, double bottom, double top) {
  // An unchanged rectangle ends here without events. This also stops the round trip between a view
  // and its thumbnail, where each passes the new rectangle to the other.
  if (left == m_model.ZoomLeft && right == m_model.ZoomRight && bottom == m_model.ZoomBottom && top == m_model.ZoomTop)
    return S_OK;
  const HRESULT hr = m_model.SetZoomRect(left, right, bottom, top);
  RecalcLayout();
  Invalidate();
  // Listeners re-read the rectangle even when the change failed.
  Fire(kDisplayChanged);
  FireLayoutEvents(true, true, true, true);
  // Runs even when the model refused the rectangle, so the thumbnail's box follows whatever zoom
  // the model has now. Of two failures the model's is the one returned.
  const HRESULT pushed = ThumbnailPushZoomBox();
  return FAILED(hr) ? hr : pushed;
}

HRESULT CVlrWaveViewCtl::ThumbnailPushZoomBox() {
  // Views without a linked thumbnail have nothing to push and succeed.
  if (!IsEditableLinked()) return S_OK;
  // The local pointer keeps the thumbnail alive through the call, even if a listener drops the
  // link meanwhile.
  CComPtr<IVlrWaveViewCtl> t = m_associated;
  // The thumbnail fires its zoom box event from within the call. While this flag is TRUE,
  // OnThumbnailZoomBoxChanged ignores that event instead of zooming this view again.
  m_bPushingThumbnailZoomBox = TRUE;
  const HRESULT hr = t->SetThumbnailZoomBox(m_model.ZoomLeft, m_model.ZoomRight, m_model.ZoomBottom, m_model.ZoomTop);
  m_bPushingThumbnailZoomBox = FALSE;
  return FAILED(hr) ? Report(IDS_SET_THUMB_ZOOM_BOX, hr) : S_OK;
}

HRESULT CVlrWaveViewCtl::SetThumbnailZoomBox(LONG left, LONG right, double bottom, double top) {
  if (m_type != dtViewTypeThumbnail) return Report(IDS_NOT_THUMBNAIL, E_UNEXPECTED, {m_type});
  const VlrWaveRect& box = m_zoomBox.WaveRect;
  // Setting the same box again fires nothing, so a view that answers the box event by pushing its
  // zoom back does not start another round.
  if (left == box.left && right == box.right && bottom == box.bottom && top == box.top) return S_OK;
  VlrTempDC own;
  HDC hdc = ViewDC(own);
  HRESULT hr;
  if (hdc) {
    hr = m_zoomBox.SetZoomBox(hdc, left, right, bottom, top);
  } else {
    // Without a window an enabled box is placed now and drawn at the next paint.
    if (m_zoomBox.Enabled != TRUE) return Report(IDS_TEMP_DC, E_UNEXPECTED);
    m_zoomBox.SetWaveRect(left, right, bottom, top);
    hr = m_zoomBox.RecalcZoomBox(nullptr);
  }
  // Only an enabled box at run time is announced. The event goes out even if placing the box
  // failed; the failure is still returned.
  if (m_bUserMode == TRUE && m_zoomBox.Enabled == TRUE) Fire(kThumbnailZoomBoxChanged);
  return hr;
}

HRESULT CVlrWaveViewCtl::ZoomOut(LONG option) { return m_graph.ZoomOut(option); }

// Selection.

HRESULT CVlrWaveViewCtl::SetSelection(LONG left, LONG right) {
  // The result is only kept for the caller: recalculation, repaint and both events follow either
  // way, so listeners read whatever range the selection object holds.
  const HRESULT hr = m_selection.SetWaveDataSelection(left, right, TRUE);
  // Names the wave indices as the source, so that Recalc derives the device place from them and
  // not the other way round.
  m_selection.RecalcFrom = CVlrSelection::kFromWave;
  m_selection.Recalc(nullptr);
  Invalidate();
  Fire(kSelectionChanged);
  Fire(kDisplayChanged);
  return hr;
}

HRESULT CVlrWaveViewCtl::SetDeviceSelection(LONG x1, LONG x2) {
  VlrTempDC own;
  HDC hdc = ViewDC(own);
  if (!hdc) return Report(IDS_TEMP_DC, E_UNEXPECTED);
  RECT current{};
  // Asking for the range already shown does nothing, whichever end comes first. If the present
  // rectangle cannot be read, the change goes ahead.
  if (SUCCEEDED(m_selection.GetDeviceRect(hdc, &current)) && SameRange(x1, x2, current.left, current.right))
    return S_OK;
  // The change is made with the device context at hand, so no Invalidate follows as it does in
  // SetSelection.
  const HRESULT hr = m_selection.ChangeDeviceSelection(hdc, x1, x2);
  Fire(kSelectionChanged);
  Fire(kDisplayChanged);
  return hr;
}

// Markers.

HRESULT CVlrWaveViewCtl::SetMarkers(LONG left, LONG right, double bottom, double top) {
  // All four markers are set without comparing them to the old ones, so both events fire on every
  // call, even for unchanged values.
  m_markers.SetMarkers(left, right, bottom, top);
  m_markers.RecalcFrom = VlrWaveViewMarkers::kFromWave;
  m_markers.Recalc(nullptr);
  Invalidate();
  Fire(kDisplayChanged);
  Fire(kMarkersChanged);
  if (IsEditableLinked()) {
    CComPtr<IVlrWaveViewCtl> t = m_associated;
    // Sends what the marker object stored rather than the arguments, so the thumbnail gets the
    // same places this view shows.
    HRESULT hr = t->SetMarkers(m_markers.Left, m_markers.Right, m_markers.Bottom, m_markers.Top);
    if (FAILED(hr)) return Report(IDS_THUMB_MARKERS, hr);
  }
  return S_OK;
}

namespace {

// What differs between the four single-marker moves.
struct MarkerKind {
  // True puts current into m_nCurrentXMarker, false into m_nCurrentYMarker; OnKeyDown reads these
  // to find the marker that the arrow keys move.
  bool x;
  LONG current;  // m_nCurrentXMarker or m_nCurrentYMarker
  // The property id given to FireOnChanged, so containers bound to the marker property hear of
  // moves made in device units too.
  DISPID dispid;
  LONG thumbMessage;
};
// The numbers 0 and 1 stand for the X markers, 2 and 3 for the Y markers. OnKeyDown compares with
// the same numbers, so both places have to change together.
constexpr MarkerKind kLeftMarker{true, 0, 0x0014, IDS_THUMB_LEFT_MARKER};
constexpr MarkerKind kRightMarker{true, 1, 0x0015, IDS_THUMB_RIGHT_MARKER};
constexpr MarkerKind kBottomMarker{false, 2, 0x0016, IDS_THUMB_BOTTOM_MARKER};
constexpr MarkerKind kTopMarker{false, 3, 0x0017, IDS_THUMB_TOP_MARKER};

}  // namespace

// Writes the four move methods. The marker becomes current first, even if the call then changes
// nothing or is refused. A place equal to the present one, compared in the caller's units, ends
// the call without events. Enabled is a macro parameter here, so m_markers.Enabled turns into
// XMarkersEnabled or YMarkersEnabled. Disabled markers are not recalculated or repainted, but
// kMarkersChanged, the property notice and the push to the thumbnail still happen. In wave units
// no device context is fetched, and Recalc gets null.
#define VLR_MARKER_MOVE(Name, kind, Type, field, Setter, DeviceGet, DeviceSet, Enabled, Put)  \
  HRESULT CVlrWaveViewCtl::Name(Type value, LONG units) {                                  \
    (kind.x ? m_nCurrentXMarker : m_nCurrentYMarker) = kind.current;                       \
    if (units != kUnitsDevice && units != kUnitsWaveData) return E_INVALIDARG;              \
    VlrTempDC own;                                                                         \
    HDC hdc = nullptr;                                                                     \
    HRESULT hr = S_OK;                                                                     \
    if (units == kUnitsDevice) {                                                           \
      if (!(hdc = ViewDC(own))) return Report(IDS_TEMP_DC, E_UNEXPECTED);                  \
      LONG device = 0;                                                                     \
      if (FAILED(hr = m_markers.DeviceGet(hdc, &device))) return hr;                       \
      const LONG wanted = static_cast<LONG>(value);                                        \
      if (wanted == device) return S_OK;                                                   \
      m_markers.DeviceSet(wanted);                                                         \
    } else {                                                                               \
      if (value == m_markers.field) return S_OK;                                           \
      if (FAILED(hr = m_markers.Setter(value))) return hr;                                 \
    }                                                                                      \
    if (m_markers.Enabled == TRUE) {                                                       \
      if (units == kUnitsWaveData) m_markers.RecalcFrom = VlrWaveViewMarkers::kFromWave;   \
      m_markers.Recalc(hdc);                                                               \
      Invalidate();                                                                        \
      Fire(kDisplayChanged);                                                               \
    }                                                                                      \
    Fire(kMarkersChanged);                                                                 \
    FireOnChanged(kind.dispid);                                                            \
    if (IsEditableLinked()) {                                                              \
      CComPtr<IVlrWaveViewCtl> t = m_associated;                                           \
      if (FAILED(hr = t->Put(m_markers.field))) return Report(kind.thumbMessage, hr);      \
    }                                                                                      \
    return S_OK;                                                                           \
  }
// The last name is the thumbnail property that receives the stored place. It passes wave data
// units whatever units this call used, so both views agree even when their sizes differ.
VLR_MARKER_MOVE(MoveLeftMarker, kLeftMarker, LONG, Left, SetLeft, GetDeviceLeft, SetDeviceLeft, XMarkersEnabled,
                put_MarkerLeft)
VLR_MARKER_MOVE(MoveRightMarker, kRightMarker, LONG, Right, SetRight, GetDeviceRight, SetDeviceRight, XMarkersEnabled,
                put_MarkerRight)
VLR_MARKER_MOVE(MoveBottomMarker, kBottomMarker, double, Bottom, SetBottom, GetDeviceBottom, SetDeviceBottom,
                YMarkersEnabled, put_MarkerBottom)
VLR_MARKER_MOVE(MoveTopMarker, kTopMarker, double, Top, SetTop, GetDeviceTop, SetDeviceTop, YMarkersEnabled,
                put_MarkerTop)
#undef VLR_MARKER_MOVE

// Clipboard and document commands.

HRESULT CVlrWaveViewCtl::Copy() {
  // The picture and the points are copied independently: a failure of the picture does not keep
  // the points from being copied.
  HRESULT bitmap = S_OK;
  // The lambda only gives the picture part early exits: each return stores its failure in bitmap
  // and continues below with the points.
  [&] {
    if (!m_manager) return void(bitmap = Report(IDS_INVALID_MANAGER, E_UNEXPECTED));
    CComPtr<IVlrClipboard> clipboard;
    if (FAILED(m_manager->get_Clipboard(&clipboard)) || !clipboard)
      return void(bitmap = Report(IDS_CLIPBOARD, E_UNEXPECTED));
    if (!m_hWnd) return void(bitmap = Report(IDS_INVALID_WINDOW, E_UNEXPECTED));
    RECT r{};
    {
      // The block ends the use of the device context before the clipboard object is asked to copy
      // the window.
      VlrTempDC own;
      HDC hdc = ViewDC(own);
      if (!hdc) return void(bitmap = Report(IDS_TEMP_DC, E_UNEXPECTED));
      m_selection.GetDeviceRect(hdc, &r);
    }
    LONG rect[4] = {r.left, r.top, r.right, r.bottom};
    const HRESULT hr = clipboard->CopyWindowAsBMP(static_cast<LONG>(reinterpret_cast<intptr_t>(m_hWnd)), rect);
    if (FAILED(hr)) bitmap = Report(IDS_COPY_BITMAP, hr);
  }();
  // The document gets the right end plus one: a selection from 10 to 19 is passed as 10 and 20.
  // When both parts fail, the picture's error is returned.
  HRESULT points;
  if (!m_model.Document)
    points = Report(IDS_NOT_ATTACHED_DOCUMENT, E_UNEXPECTED);
  else
    points = m_model.Document->Copy(m_selection.Left, m_selection.Right + 1);
  return FAILED(bitmap) ? bitmap : points;
}

// The common body of Clear, Cut and Paste. The edit is enclosed in a document checkpoint under the
// action's name, and on success the selection shrinks to its left end with the cursor there.
// Errors rank in order: the edit's own, then the checkpoint's.
HRESULT CVlrWaveViewCtl::DeleteSelection(LONG actionId, LONG failureId, bool paste) {
  if (!m_model.Document) return Report(IDS_NOT_ATTACHED_DOCUMENT, E_UNEXPECTED);
  CComPtr<IVlrWaveData> doc = m_model.Document;
  // The ends are read before the edit, since the document's change event may recalculate the view
  // while the edit runs.
  const LONG left = m_selection.Left, right = m_selection.Right;
  CComBSTR name;
  ActionName(actionId, name);
  const HRESULT pushed = doc->CheckPointPush(name);
  // Paste lets the document fill the range. Clear and Cut replace it with an empty variant. Both
  // pass the end as right plus one, as Copy does.
  HRESULT hr = paste ? doc->Paste(left, right + 1) : doc->Replace(left, right + 1, CComVariant());
  // Keeps the document's own result for CheckPointPop, before Report's return value takes its
  // place in hr.
  const HRESULT operation = hr;
  if (FAILED(hr)) hr = Report(failureId, hr);
  // Pop runs only if push succeeded, so the two stay paired. A failed push does not hold back the
  // edit; it is reported afterwards, and only if the edit itself went well.
  if (SUCCEEDED(pushed)) {
    const HRESULT popped = doc->CheckPointPop(operation);
    if (FAILED(popped) && SUCCEEDED(hr)) hr = Report(IDS_VIEW_POP_CHECKPOINT, popped);
  } else if (SUCCEEDED(hr)) {
    hr = Report(IDS_VIEW_PUSH_CHECKPOINT, pushed);
  }
  // Reached with a success code only when edit and checkpoint both worked; otherwise selection and
  // cursor are left alone.
  if (SUCCEEDED(hr)) hr = SetSelection(left, left);
  if (SUCCEEDED(hr)) hr = put_CursorPos(left);
  return hr;
}

HRESULT CVlrWaveViewCtl::Clear() { return DeleteSelection(IDS_ACTION_CLEAR, IDS_CLEAR, false); }

HRESULT CVlrWaveViewCtl::Cut() {
  // Nothing is deleted unless it is on the clipboard.
  CComPtr<IVlrWaveViewCtl> self;
  QueryInterface(IID_IVlrWaveViewCtl, reinterpret_cast<void**>(&self));
  const HRESULT hr = self ? self->Copy() : Copy();
  // Copy fails if either the picture or the points failed, so one of them is enough to stop the
  // deletion.
  if (FAILED(hr)) return hr;
  return DeleteSelection(IDS_ACTION_CUT, IDS_CLEAR, false);
}

HRESULT CVlrWaveViewCtl::Paste() { return DeleteSelection(IDS_ACTION_PASTE, IDS_PASTE, true); }

// Fits the document to the display, the reverse of the DisplayWidthEqualsDocWidth property, which
// fits the display to the document. The checkpoint handling is that of DeleteSelection, but
// selection and cursor are not touched.
HRESULT CVlrWaveViewCtl::SetDocWidthToDisplayWidth() {
  if (!m_model.Document) return Report(IDS_NOT_ATTACHED_DOCUMENT, E_UNEXPECTED);
  CComPtr<IVlrWaveData> doc = m_model.Document;
  CComBSTR name;
  ActionName(IDS_ACTION_DOC_WIDTH, name);
  const HRESULT pushed = doc->CheckPointPush(name);
  HRESULT hr = doc->put_DataPoints(m_model.DisplayNumPoints);
  const HRESULT operation = hr;
  if (FAILED(hr)) hr = Report(IDS_SET_DATA_POINTS, hr);
  if (SUCCEEDED(pushed)) {
    const HRESULT popped = doc->CheckPointPop(operation);
    if (FAILED(popped) && SUCCEEDED(hr)) hr = Report(IDS_VIEW_POP_CHECKPOINT, popped);
  } else if (SUCCEEDED(hr)) {
    hr = Report(IDS_VIEW_PUSH_CHECKPOINT, pushed);
  }
  return hr;
}

// Services for the rulers and the composite view.

#define VLR_NEED(out)                                                     \
  if (!(out)) return Report(IDS_VIEW_INVALID_POINTER, E_POINTER);         \
  VlrTempDC own;                                                          \
  HDC hdc = ViewDC(own);                                                  \
  if (!hdc) return Report(IDS_TEMP_DC, E_UNEXPECTED)

// VLR_NEED tests the pointer and then declares own and hdc in the body itself. It therefore fits
// once per function, ahead of the code that uses hdc.
HRESULT CVlrWaveViewCtl::GetGridYLineDevicePositions(VARIANT* out) {
  VLR_NEED(out);
  return m_grid.GetYGridDevicePositions(hdc, out);
}

HRESULT CVlrWaveViewCtl::GetGridXLineDevicePositions(VARIANT* out) {
  VLR_NEED(out);
  return m_grid.GetXGridDevicePositions(hdc, out);
}

HRESULT CVlrWaveViewCtl::GetLeftMarkerDeviceX(LONG* out) {
  VLR_NEED(out);
  return m_markers.GetDeviceLeft(hdc, out);
}

HRESULT CVlrWaveViewCtl::GetRightMarkerDeviceX(LONG* out) {
  VLR_NEED(out);
  return m_markers.GetDeviceRight(hdc, out);
}

HRESULT CVlrWaveViewCtl::GetBottomMarkerDeviceY(LONG* out) {
  VLR_NEED(out);
  return m_markers.GetDeviceBottom(hdc, out);
}

HRESULT CVlrWaveViewCtl::GetTopMarkerDeviceY(LONG* out) {
  VLR_NEED(out);
  return m_markers.GetDeviceTop(hdc, out);
}

// These four also make their marker the current one, so after a drag on a ruler the arrow keys
// move that marker.
HRESULT CVlrWaveViewCtl::MoveLeftMarkerToDeviceX(LONG x) { return MoveLeftMarker(x, kUnitsDevice); }
HRESULT CVlrWaveViewCtl::MoveRightMarkerToDeviceX(LONG x) { return MoveRightMarker(x, kUnitsDevice); }
HRESULT CVlrWaveViewCtl::MoveBottomMarkerToDeviceY(LONG y) { return MoveBottomMarker(y, kUnitsDevice); }
HRESULT CVlrWaveViewCtl::MoveTopMarkerToDeviceY(LONG y) { return MoveTopMarker(y, kUnitsDevice); }

HRESULT CVlrWaveViewCtl::GetZoomTopDeviceY(LONG* out) {
  VLR_NEED(out);
  // Goes from value to logical to device coordinate, so the answer fits the mapping of the present
  // window size.
  const HRESULT hr = VlrViewGraphic::LogicalYToDeviceY(hdc, m_model.ValueToLogicalY(m_model.ZoomTop), out);
  return FAILED(hr) ? Report(IDS_LOGICAL_TO_DEVICE, hr) : S_OK;
}

HRESULT CVlrWaveViewCtl::GetSelectionLeftDeviceX(LONG* out) {
  VLR_NEED(out);
  RECT r{};
  // The rectangle starts at zero and is copied out even on failure, so the caller finds a defined
  // number next to the error code.
  const HRESULT hr = m_selection.GetDeviceRect(hdc, &r);
  *out = r.left;
  return hr;
}

HRESULT CVlrWaveViewCtl::GetSelectionRightDeviceX(LONG* out) {
  VLR_NEED(out);
  RECT r{};
  const HRESULT hr = m_selection.GetDeviceRect(hdc, &r);
  *out = r.right;
  return hr;
}

HRESULT CVlrWaveViewCtl::GetSegmentBoundaryDevicePositions(VARIANT* out) {
  if (!out) return Report(IDS_VIEW_INVALID_POINTER, E_POINTER);
  // Clearing needs a variant that the caller has initialised. From here on, a view with no
  // document or no segments answers S_OK with an empty variant.
  VariantClear(out);
  VlrTempDC own;
  HDC hdc = ViewDC(own);
  if (!hdc) return Report(IDS_TEMP_DC, E_UNEXPECTED);
  if (!m_model.Document) return S_OK;
  CComPtr<IVlrSegments> segments;
  if (FAILED(m_model.Document->get_Segments(&segments)) || !segments) return Report(IDS_VIEW_GET_SEGMENTS, E_UNEXPECTED);
  LONG count = 0;
  if (FAILED(segments->get_Count(&count))) return Report(IDS_VIEW_SEGMENT_COUNT, E_UNEXPECTED);
  if (count <= 0) return S_OK;
  std::vector<LONG> positions;
  positions.reserve(static_cast<size_t>(count));
  for (LONG i = 0; i < count; ++i) {
    LONG first = 0, last = 0;
    HRESULT hr = m_model.Document->GetSegmentBounds(i, &first, &last);
    if (FAILED(hr)) return Report(IDS_VIEW_SEGMENT_BOUNDS, hr);
    LONG x = 0;
    // A boundary lies at the first index after the segment: one covering 0 to 99 is marked at
    // index 100. The last segment gives its end too, so there are as many positions as segments.
    if (FAILED(hr = VlrViewGraphic::LogicalXToDeviceX(hdc, m_model.IndexToLogicalX(last + 1), &x)))
      return Report(IDS_LOGICAL_TO_DEVICE, hr);
    positions.push_back(x);
  }
  if (FillVariantArray(out, positions.data(), count, 1, VT_I4) != S_OK) return Report(IDS_VIEW_MEMORY_ERROR, E_OUTOFMEMORY);
  return S_OK;
}

HRESULT CVlrWaveViewCtl::SelectSegment(LONG segment) {
  // A view without a document, or a segment the document does not know, is not an error: the
  // selection stays as it is.
  if (!m_model.Document) return S_OK;
  LONG first = 0, last = 0;
  if (FAILED(m_model.Document->GetSegmentBounds(segment, &first, &last))) return S_OK;
  return SetSelection(first, last);
}

#undef VLR_NEED

// Mouse operations.

HRESULT CVlrWaveViewCtl::PrepareMouseMove(LONG, LONG) {
  // Outstanding paints are done now, so that a gesture draws directly onto an up-to-date picture.
  if (m_hWnd) UpdateWindow(m_hWnd);
  return S_OK;
}

// From here until EndMouseOperation or CancelMouseOperation, m_mouseDC holds the device context
// that ViewDC hands to each step. The paint comes first, so the gesture starts from a finished
// picture.
HRESULT CVlrWaveViewCtl::BeginMouseOperation(LONG, LONG) {
  if (m_hWnd) UpdateWindow(m_hWnd);
  if (!m_mouseDC.GetTempDC(m_hWnd, m_model)) return Report(IDS_TEMP_DC, E_UNEXPECTED);
  return S_OK;
}

HRESULT CVlrWaveViewCtl::EndMouseOperation(LONG, LONG) {
  // Paints what the gesture invalidated before its device context is given back.
  if (m_hWnd) UpdateWindow(m_hWnd);
  const HRESULT hr = m_mouseDC.ReleaseTempDC();
  return FAILED(hr) ? Report(IDS_RELEASE_TEMP_DC, hr) : S_OK;
}

// Press, release and double click name one button: 1 for left, 2 for right.
HRESULT CVlrWaveViewCtl::NotifyLeftButtonDown(LONG x, LONG y, LONG keys) { return FireMouseEvent(kMouseDown, x, y, 1, keys); }
HRESULT CVlrWaveViewCtl::NotifyLeftButtonUp(LONG x, LONG y, LONG keys) { return FireMouseEvent(kMouseUp, x, y, 1, keys); }
HRESULT CVlrWaveViewCtl::NotifyRightButtonDown(LONG x, LONG y, LONG keys) { return FireMouseEvent(kMouseDown, x, y, 2, keys); }
HRESULT CVlrWaveViewCtl::NotifyRightButtonUp(LONG x, LONG y, LONG keys) { return FireMouseEvent(kMouseUp, x, y, 2, keys); }
HRESULT CVlrWaveViewCtl::NotifyLeftDoubleClick(LONG x, LONG y, LONG keys) { return FireMouseEvent(kDblClick, x, y, 1, keys); }
HRESULT CVlrWaveViewCtl::NotifyRightDoubleClick(LONG x, LONG y, LONG keys) {
  return FireMouseEvent(kDblClick, x, y, 2, keys);
}

HRESULT CVlrWaveViewCtl::NotifyMouseMove(LONG x, LONG y, LONG keys) {
  // A move reports all the buttons held, as a sum: left 1, right 2, middle 4, so left and right
  // together give 3.
  const LONG buttons = ((keys & MK_LBUTTON) ? 1 : 0) + ((keys & MK_RBUTTON) ? 2 : 0) + ((keys & MK_MBUTTON) ? 4 : 0);
  return FireMouseEvent(kMouseMove, x, y, buttons, keys);
}

// Runs one step of a gesture with the view's device context. kDisplayChanged fires even if the
// step failed, since it may have drawn part of its work; without a device context neither happens.
template <class Step>
HRESULT CVlrWaveViewCtl::GestureStep(Step step) {
  VlrTempDC own;
  HDC hdc = ViewDC(own);
  if (!hdc) return Report(IDS_TEMP_DC, E_UNEXPECTED);
  const HRESULT hr = step(hdc);
  Fire(kDisplayChanged);
  return hr;
}

// Hides the cursor line while the step draws and then sets it at x, so the step works on a picture
// without the cursor. The cursor is put back after a failed step too, and the step's result is the
// one returned.
template <class Step>
HRESULT CVlrWaveViewCtl::GestureStepAtCursor(LONG x, Step step) {
  return GestureStep([&](HDC hdc) {
    m_cursor.Hide(hdc);
    const HRESULT hr = step(hdc);
    m_cursor.MoveToDevice(hdc, x);
    return hr;
  });
}

// Differs from GestureStep in firing kSelectionChanged as well, ahead of kDisplayChanged.
HRESULT CVlrWaveViewCtl::HandleSelectDrag(LONG anchorX, LONG x) {
  VlrTempDC own;
  HDC hdc = ViewDC(own);
  if (!hdc) return Report(IDS_TEMP_DC, E_UNEXPECTED);
  const HRESULT hr = m_selection.ExtendByDrag(hdc, anchorX, x);
  Fire(kSelectionChanged);
  Fire(kDisplayChanged);
  return hr;
}

HRESULT CVlrWaveViewCtl::HandleFreehandDown(LONG x, LONG y) {
  return GestureStepAtCursor(x, [&](HDC hdc) { return m_graph.FreehandStart(hdc, x, y); });
}

HRESULT CVlrWaveViewCtl::HandleFreehandMove(LONG x, LONG y) {
  return GestureStepAtCursor(x, [&](HDC hdc) { return m_graph.FreehandDraw(hdc, x, y, FALSE); });
}

HRESULT CVlrWaveViewCtl::HandleFreehandUp(LONG, LONG) {
  // The name goes to the graph for the finished stroke. ActionName leaves an empty string if no
  // text is found, so the pointer passed on is not null in that case.
  CComBSTR name;
  ActionName(IDS_VIEW_FREEHAND_DRAW, name);
  return m_graph.FreehandDrawDone(&name.m_str);
}

// Only VARIANT_TRUE, which is -1, marks the first click; another non-zero value counts as a later
// one.
HRESULT CVlrWaveViewCtl::HandleLineClick(LONG x, LONG y, VARIANT_BOOL first) {
  return GestureStepAtCursor(
      x, [&](HDC hdc) { return m_graph.LineDrawClick(hdc, x, y, first == VARIANT_TRUE ? TRUE : FALSE); });
}

// The cursor line is not moved here: it follows the clicks, not the loose end of the line.
HRESULT CVlrWaveViewCtl::HandleLineMove(LONG x, LONG y) {
  return GestureStep([&](HDC hdc) { return m_graph.LineDrawMove(hdc, x, y); });
}

HRESULT CVlrWaveViewCtl::HandleLineEnd(LONG, LONG) {
  VlrTempDC own;
  HDC hdc = ViewDC(own);
  if (!hdc) return Report(IDS_TEMP_DC, E_UNEXPECTED);
  return m_graph.LineDrawDone(hdc);
}

HRESULT CVlrWaveViewCtl::HandleZoomDown(LONG x, LONG y) {
  return GestureStep([&](HDC hdc) { return m_graph.ZoomBoxDown(hdc, x, y); });
}

HRESULT CVlrWaveViewCtl::HandleZoomMove(LONG x, LONG y) {
  return GestureStep([&](HDC hdc) { return m_graph.ZoomBoxMove(hdc, x, y); });
}

HRESULT CVlrWaveViewCtl::HandleZoomUp(LONG, LONG) {
  VlrTempDC own;
  HDC hdc = ViewDC(own);
  if (!hdc) return Report(IDS_TEMP_DC, E_UNEXPECTED);
  return m_graph.ZoomBoxDone(hdc);
}

HRESULT CVlrWaveViewCtl::HandleZoomBoxDown(LONG x, LONG y) {
  return GestureStep([&](HDC hdc) { return m_zoomBox.MovementStart(hdc, x, y); });
}

HRESULT CVlrWaveViewCtl::HandleZoomBoxMove(LONG x, LONG y) {
  return GestureStep([&](HDC hdc) { return m_zoomBox.MoveToMouseDeviceCoord(hdc, x, y); });
}

// Letting go of the box is what announces it on a run-time thumbnail; the steps of the drag above
// fire only kDisplayChanged from here.
HRESULT CVlrWaveViewCtl::HandleZoomBoxUp(LONG, LONG) {
  const HRESULT hr = m_zoomBox.MovementDone();
  if (m_type == dtViewTypeThumbnail && m_bUserMode == TRUE && m_zoomBox.Enabled == TRUE) Fire(kThumbnailZoomBoxChanged);
  return hr;
}

HRESULT CVlrWaveViewCtl::HitTestThumbnailZoomBox(LONG x, LONG y, VARIANT_BOOL* over) {
  // A null pointer is E_INVALIDARG here, while the VLR_NEED methods answer E_POINTER.
  if (!over) return Report(IDS_VIEW_INVALID_POINTER, E_INVALIDARG);
  *over = VARIANT_FALSE;
  VlrTempDC own;
  HDC hdc = ViewDC(own);
  if (!hdc) return Report(IDS_TEMP_DC, E_UNEXPECTED);
  *over = m_zoomBox.HitTestDevice(hdc, x, y) == TRUE ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// Turns x into an index, the index into a segment, and selects that segment. Only the index
// matters, so y is passed as 0.
HRESULT CVlrWaveViewCtl::HandleDoubleClickSelect(LONG x) {
  LONG segment = 0;
  {
    // The block ends the use of the device context before SelectSegment changes the selection and
    // fires events.
    VlrTempDC own;
    HDC hdc = ViewDC(own);
    if (!hdc) return Report(IDS_TEMP_DC, E_UNEXPECTED);
    LONG index = 0;
    double value = 0.0;
    HRESULT hr = DeviceToWaveData(hdc, x, 0, FALSE, FALSE, &index, &value);
    if (FAILED(hr)) {
      // Two messages: the first names the step that failed, the second names the whole conversion,
      // and its result is the one returned.
      Report(IDS_DEVICE_TO_WAVEDATA, hr);
      return Report(IDS_DEVICE_X_TO_SEGMENT, hr);
    }
    // Without a document the segment stays 0, and SelectSegment then returns without selecting
    // anything.
    if (m_model.Document) {
      LONG offset = 0;
      if (FAILED(hr = m_model.Document->OffsetToSegmentIndex(index, &offset, &segment))) {
        Report(IDS_INDEX_TO_SEGMENT, hr);
        return Report(IDS_DEVICE_X_TO_SEGMENT, hr);
      }
    }
  }
  return SelectSegment(segment);
}

// Gestures ended without being applied.

void CVlrWaveViewCtl::CancelZoomBox() {
  // Only takes the rubber band off the screen; the zoom rectangle is not changed. Without a device
  // context there is nothing to draw on, so nothing is done.
  VlrTempDC own;
  if (HDC hdc = ViewDC(own)) m_graph.RubberBand.Hide(hdc);
}

void CVlrWaveViewCtl::CancelLine() {
  CancelZoomBox();  // the rubber-band line
  // The corners drawn so far changed only the shown points: they go back to the document's.
  m_graph.StrokeRuns.clear();
  RecalcLayout();
  Invalidate();
}

// Ends a gesture by the mode it began in. The device context is released last, because hiding the
// rubber band above still draws through it.
void CVlrWaveViewCtl::CancelMouseOperation(LONG mode) {
  if (mode == dtEditingModeZoom) CancelZoomBox();
  if (mode == dtEditingModeFreehandDraw) {
    // The runs are dropped before RecalcLayout works out the visible points again, so the
    // abandoned stroke is not shown.
    m_graph.StrokeRuns.clear();
    RecalcLayout();
    Invalidate();
  }
  if (mode == dtEditingModeZoomBox) m_zoomBox.MovementDone();
  m_mouseDC.ReleaseTempDC();
}

// Keyboard: the arrow keys nudge the current markers by one index or one level.

void CVlrWaveViewCtl::OnKeyDown(WPARAM key) {
  // Moves go through the property methods, so they fire the same events and reach the thumbnail
  // just like a move from outside. With the left marker current at 10, the left arrow key sets it
  // to 9.
  switch (key) {
    case VK_LEFT:
    case VK_RIGHT: {
      const LONG step = key == VK_LEFT ? -1 : 1;
      LONG v = 0;
      if (m_nCurrentXMarker == 0) {
        if (SUCCEEDED(get_MarkerLeft(&v))) put_MarkerLeft(v + step);
      } else if (m_nCurrentXMarker == 1) {
        if (SUCCEEDED(get_MarkerRight(&v))) put_MarkerRight(v + step);
      }
      break;
    }
    case VK_UP:
    case VK_DOWN: {
      // The step is one quantization level turned from the point scale into the display's value
      // scale, so it grows and shrinks with both settings.
      const double level = m_model.PointValueToValue(m_model.QuantStep());
      const double step = key == VK_UP ? level : -level;
      double v = 0.0;
      if (m_nCurrentYMarker == 2) {
        if (SUCCEEDED(get_MarkerBottom(&v))) put_MarkerBottom(v + step);
      } else if (m_nCurrentYMarker == 3) {
        if (SUCCEEDED(get_MarkerTop(&v))) put_MarkerTop(v + step);
      }
      break;
    }
    default: break;
  }
}
