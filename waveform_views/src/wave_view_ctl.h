/*
 * Host calls enter through IVlrWaveViewCtl, the rulers and the composite view use the extra
 * virtual methods, and window messages enter at ProcessWindowMessage. The mouse controller turns
 * mouse input into calls back on the view's gesture methods. These paths share one coordinate
 * model, m_model, beside the graph, grid, marker, cursor, zoom box and selection objects. Three
 * nested sinks bring in events from the document, the thumbnail view and the waveform manager, and
 * each passes them to a private handler here. A gesture has to be ended before the control window
 * goes, which is why Close and InPlaceDeactivate cancel gestures first.
 */
#pragma once
// The wave view control: shows one waveform document as a graph, owns the coordinate model and
// the graphic objects, keeps them in step with its properties and its document, and links an
// editable view with the one thumbnail overview.
#include "VlrWaveformEditor_disp.h"
#include "atl.h"
#include "atl_control.h"
#include "mouse_event_controller.h"
#include "waveform_module.h"
#include "temp_dc.h"
#include "thumbnail_zoom_box.h"
#include "view_data.h"
#include "view_errors.h"
#include "wave_view_cursor.h"
#include "wave_view_grid.h"
#include "wave_view_markers.h"
#include "wave_view_selection.h"
#include "waveform_graph.h"

// The wave view's property page and the stock colour page.
inline constexpr CLSID kClsidVlrWaveViewProp = make_guid("CCE09E78-D16E-4108-AC95-FFAC2CB7E035");
inline constexpr CLSID kClsidStockColorPage = make_guid("7EBDAAE1-8120-11CF-899F-00AA00688B10");

// The view is both the COM object the host sees and, through CVlrWaveViewServices, the provider of
// colours, client size, markers and zoom for its helper objects. The helpers are plain members and
// live exactly as long as the view, so pointers to them must not be kept beyond it.
class CVlrWaveViewCtl : public CComObjectRootEx<CComSingleThreadModel>,
                        public CComCoClass<CVlrWaveViewCtl, &CLSID_VlrWaveViewCtl>,
                        public CComControl<CVlrWaveViewCtl>,
                        public IDispatchImpl<CVlrWaveViewCtl, IVlrWaveViewCtl>,
                        public IPersistStreamInitImpl<CVlrWaveViewCtl>,
                        public IPersistStorageImpl<CVlrWaveViewCtl>,
                        public ISupportErrorInfoImpl<&IID_IVlrWaveViewCtl>,
                        public IConnectionPointContainerImpl<CVlrWaveViewCtl>,
                        public IProvideClassInfo2Impl<TypeDescOf_VlrWaveViewCtl>,
                        public CVlrWaveViewServices {
 public:
  // The three sinks have no default constructor, so the constructor has to hand each of them a
  // pointer to this view. They merely store it, which is sound although the view is still being
  // built.
  CVlrWaveViewCtl();
  ~CVlrWaveViewCtl() override;

  DECLARE_REGISTRY_RESOURCEID(105)

  BEGIN_COM_MAP(CVlrWaveViewCtl)
  COM_INTERFACE_ENTRY(IVlrWaveViewCtl)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(IViewObjectEx)
  COM_INTERFACE_ENTRY2(IViewObject2, IViewObjectEx)
  COM_INTERFACE_ENTRY2(IViewObject, IViewObjectEx)
  COM_INTERFACE_ENTRY(IOleInPlaceObjectWindowless)
  COM_INTERFACE_ENTRY2(IOleInPlaceObject, IOleInPlaceObjectWindowless)
  COM_INTERFACE_ENTRY2(IOleWindow, IOleInPlaceObjectWindowless)
  COM_INTERFACE_ENTRY(IOleInPlaceActiveObject)
  COM_INTERFACE_ENTRY(IOleControl)
  COM_INTERFACE_ENTRY(IOleObject)
  COM_INTERFACE_ENTRY(IPersistStreamInit)
  COM_INTERFACE_ENTRY2(IPersist, IPersistStreamInit)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY(ISpecifyPropertyPages)
  COM_INTERFACE_ENTRY(IPerPropertyBrowsing)
  COM_INTERFACE_ENTRY(IQuickActivate)
  COM_INTERFACE_ENTRY(IPersistStorage)
  COM_INTERFACE_ENTRY(IDataObject)
  COM_INTERFACE_ENTRY(IProvideClassInfo)
  COM_INTERFACE_ENTRY(IProvideClassInfo2)
  COM_INTERFACE_ENTRY_GETTHIS()
  END_COM_MAP()

  BEGIN_CONNECTION_POINT_MAP(CVlrWaveViewCtl)
  CONNECTION_POINT_ENTRY(DIID__IVlrWaveViewCtlEvents)
  CONNECTION_POINT_ENTRY(IID_IPropertyNotifySink)
  END_CONNECTION_POINT_MAP()

  BEGIN_PROP_MAP(CVlrWaveViewCtl)
  PROP_PAGE(kClsidVlrWaveViewProp)
  PROP_ENTRY_TYPE("BackColor", DISPID_BACKCOLOR, kClsidStockColorPage, VT_UI4)
  PROP_ENTRY_TYPE("ForeColor", DISPID_FORECOLOR, kClsidStockColorPage, VT_UI4)
  PROP_ENTRY_TYPE("DisplayNumPoints", 0x0003, CLSID_NULL, VT_I4)
  PROP_ENTRY_TYPE("DisplayYMin", 0x0001, CLSID_NULL, VT_R8)
  PROP_ENTRY_TYPE("DisplayYMax", 0x0002, CLSID_NULL, VT_R8)
  PROP_ENTRY_TYPE("RestrictToQuantizationLevels", 0x0007, CLSID_NULL, VT_BOOL)
  PROP_ENTRY_TYPE("NumQuantizationBits", 0x0006, CLSID_NULL, VT_I4)
  PROP_ENTRY_TYPE("DisplayWidthEqualsDocWidth", 0x0005, CLSID_NULL, VT_BOOL)
  PROP_ENTRY_TYPE("GridColor", 0x000C, CLSID_NULL, VT_UI4)
  PROP_ENTRY_TYPE("NumXGridLines", 0x000D, CLSID_NULL, VT_I4)
  PROP_ENTRY_TYPE("NumYGridLines", 0x000E, CLSID_NULL, VT_I4)
  PROP_ENTRY_TYPE("GridEnabled", 0x0019, CLSID_NULL, VT_BOOL)
  PROP_ENTRY_TYPE("MarkerColor", 0x0018, CLSID_NULL, VT_UI4)
  PROP_ENTRY_TYPE("XMarkersEnabled", 0x001A, CLSID_NULL, VT_BOOL)
  PROP_ENTRY_TYPE("YMarkersEnabled", 0x001B, CLSID_NULL, VT_BOOL)
  PROP_ENTRY_TYPE("CursorEnabled", 0x0020, CLSID_NULL, VT_BOOL)
  PROP_ENTRY_TYPE("CursorColor", 0x0021, CLSID_NULL, VT_UI4)
  PROP_ENTRY_TYPE("Mode", 0x0025, CLSID_NULL, VT_I4)
  PROP_ENTRY_TYPE("RubberBandColor", 0x0026, CLSID_NULL, VT_UI4)
  PROP_ENTRY_TYPE("Type", 0x0028, CLSID_NULL, VT_I4)
  PROP_ENTRY_TYPE("AttachToThumbnailEnabled", 0x0029, CLSID_NULL, VT_BOOL)
  PROP_ENTRY_TYPE("ThumbnailZoomBoxEnabled", 0x002F, CLSID_NULL, VT_BOOL)
  PROP_ENTRY_TYPE("ThumbnailZoomBoxColor", 0x0030, CLSID_NULL, VT_UI4)
  PROP_ENTRY_TYPE("WaveformStyle", 0x0032, CLSID_NULL, VT_I4)
  PROP_ENTRY_TYPE("NumPixelsPerDot", 0x0033, CLSID_NULL, VT_I4)
  END_PROP_MAP()

  HRESULT FinalConstruct();
  // ATL calls this when the last reference goes, before the destructor. All members are still
  // whole here, so this is the last point where links to other COM objects can be undone in a
  // chosen order.
  void FinalRelease();

  // IVlrWaveViewCtl
  HRESULT put_BackColor(OLE_COLOR clr) override;
  // An OLE_COLOR may hold a system colour index instead of an RGB value, so a colour read here
  // needs OleTranslateColor before it goes to GDI.
  HRESULT get_BackColor(OLE_COLOR* pclr) override;
  HRESULT put_ForeColor(OLE_COLOR clr) override;
  HRESULT get_ForeColor(OLE_COLOR* pclr) override;
  // The handle travels as a 32-bit LONG. Windows keeps window handles within 32 significant bits,
  // so a 64-bit caller can widen the value again with sign extension.
  HRESULT get_Window(LONG* phwnd) override;
  HRESULT get_DisplayYMin(double* pVal) override;
  HRESULT put_DisplayYMin(double newVal) override;
  HRESULT get_DisplayYMax(double* pVal) override;
  HRESULT put_DisplayYMax(double newVal) override;
  HRESULT get_DisplayNumPoints(LONG* pVal) override;
  HRESULT put_DisplayNumPoints(LONG newVal) override;
  // All four edges change in one call. The order is left, right, bottom, top, unlike a RECT, and x
  // is counted in WaveData indexes while y is a double value. ViewSetZoom comes here too, so a
  // zoom asked for by a helper object and one asked for by the host take the same path.
  HRESULT SetZoom(LONG left, LONG right, double bottom, double top) override;
  HRESULT get_DisplayWidthEqualsDocWidth(VARIANT_BOOL* pVal) override;
  // VARIANT_TRUE is -1 while the BOOL members hold TRUE, which is 1, so the flag setters must
  // convert and not just assign. A raw -1 would fail a test such as "!= TRUE", the form the cursor
  // uses for its own flags.
  HRESULT put_DisplayWidthEqualsDocWidth(VARIANT_BOOL newVal) override;
  HRESULT get_NumQuantizationBits(LONG* pVal) override;
  HRESULT put_NumQuantizationBits(LONG newVal) override;
  HRESULT get_RestrictToQuantizationLevels(VARIANT_BOOL* pVal) override;
  HRESULT put_RestrictToQuantizationLevels(VARIANT_BOOL newVal) override;
  HRESULT get_ZoomRectLeft(LONG* pVal) override;
  HRESULT get_ZoomRectRight(LONG* pVal) override;
  HRESULT get_ZoomRectBottom(double* pVal) override;
  HRESULT get_ZoomRectTop(double* pVal) override;
  HRESULT get_GridColor(OLE_COLOR* pVal) override;
  HRESULT put_GridColor(OLE_COLOR newVal) override;
  HRESULT get_NumXGridLines(LONG* pVal) override;
  HRESULT put_NumXGridLines(LONG newVal) override;
  HRESULT get_NumYGridLines(LONG* pVal) override;
  HRESULT put_NumYGridLines(LONG newVal) override;
  // By COM convention the returned document carries a reference that the caller must release.
  HRESULT get_Document(IVlrWaveData** pVal) override;
  // A by-reference property: the view takes the document object itself, not its data, so later
  // edits made through another holder of the document concern this view as well.
  HRESULT putref_Document(IVlrWaveData* newVal) override;
  HRESULT get_SelectionLeft(LONG* pVal) override;
  HRESULT get_SelectionRight(LONG* pVal) override;
  HRESULT SetSelection(LONG left, LONG right) override;
  // Sets both marker pairs at once. Moving 10..20 to 30..40 with the single setters, left first,
  // would pass through left 30 and right 20, a crossed pair.
  HRESULT SetMarkers(LONG left, LONG right, double bottom, double top) override;
  HRESULT get_MarkerLeft(LONG* pVal) override;
  HRESULT put_MarkerLeft(LONG newVal) override;
  HRESULT get_MarkerRight(LONG* pVal) override;
  HRESULT put_MarkerRight(LONG newVal) override;
  HRESULT get_MarkerBottom(double* pVal) override;
  HRESULT put_MarkerBottom(double newVal) override;
  HRESULT get_MarkerTop(double* pVal) override;
  HRESULT put_MarkerTop(double newVal) override;
  HRESULT get_MarkerColor(OLE_COLOR* pVal) override;
  HRESULT put_MarkerColor(OLE_COLOR newVal) override;
  HRESULT get_GridEnabled(VARIANT_BOOL* pVal) override;
  HRESULT put_GridEnabled(VARIANT_BOOL newVal) override;
  HRESULT get_XMarkersEnabled(VARIANT_BOOL* pVal) override;
  HRESULT put_XMarkersEnabled(VARIANT_BOOL newVal) override;
  HRESULT get_YMarkersEnabled(VARIANT_BOOL* pVal) override;
  HRESULT put_YMarkersEnabled(VARIANT_BOOL newVal) override;
  HRESULT Copy() override;
  HRESULT Clear() override;
  HRESULT Cut() override;
  HRESULT Paste() override;
  HRESULT get_CursorEnabled(VARIANT_BOOL* pVal) override;
  HRESULT put_CursorEnabled(VARIANT_BOOL newVal) override;
  HRESULT get_CursorColor(OLE_COLOR* pVal) override;
  HRESULT put_CursorColor(OLE_COLOR newVal) override;
  HRESULT get_CursorPos(LONG* pVal) override;
  HRESULT put_CursorPos(LONG newVal) override;
  // A position in device units depends on the current zoom and client size, so it goes stale when
  // either changes. CursorPos, an index, does not.
  HRESULT get_CursorDevicePos(LONG* pVal) override;
  HRESULT put_CursorDevicePos(LONG newVal) override;
  HRESULT SetDeviceSelection(LONG left, LONG right) override;
  HRESULT get_Mode(WaveformEditingMode* pVal) override;
  HRESULT put_Mode(WaveformEditingMode newVal) override;
  HRESULT get_RubberBandColor(OLE_COLOR* pVal) override;
  HRESULT put_RubberBandColor(OLE_COLOR newVal) override;
  HRESULT ZoomOut(LONG ZoomOutTo) override;
  HRESULT get_Type(WaveformViewType* pVal) override;
  HRESULT put_Type(WaveformViewType newVal) override;
  HRESULT get_AttachToThumbnailEnabled(VARIANT_BOOL* pVal) override;
  HRESULT put_AttachToThumbnailEnabled(VARIANT_BOOL newVal) override;
  HRESULT get_ThumbnailZoomBoxLeft(LONG* pVal) override;
  HRESULT get_ThumbnailZoomBoxRight(LONG* pVal) override;
  HRESULT get_ThumbnailZoomBoxBottom(double* pVal) override;
  HRESULT get_ThumbnailZoomBoxTop(double* pVal) override;
  HRESULT SetThumbnailZoomBox(LONG left, LONG right, double bottom, double top) override;
  HRESULT get_ThumbnailZoomBoxEnabled(VARIANT_BOOL* pVal) override;
  HRESULT put_ThumbnailZoomBoxEnabled(VARIANT_BOOL newVal) override;
  HRESULT get_ThumbnailZoomBoxColor(OLE_COLOR* pVal) override;
  HRESULT put_ThumbnailZoomBoxColor(OLE_COLOR newVal) override;
  // The returned view carries a reference for the caller to release, as with Document.
  HRESULT get_AssociatedView(IVlrWaveViewCtl** pVal) override;
  HRESULT put_AssociatedView(IVlrWaveViewCtl* newVal) override;
  HRESULT get_WaveformStyle(LONG* pVal) override;
  HRESULT put_WaveformStyle(LONG newVal) override;
  HRESULT get_NumPixelsPerDot(LONG* pVal) override;
  HRESULT put_NumPixelsPerDot(LONG newVal) override;
  HRESULT get_ConfineDrawingToMarkers(VARIANT_BOOL* pVal) override;
  HRESULT put_ConfineDrawingToMarkers(VARIANT_BOOL newVal) override;
  HRESULT SetDocWidthToDisplayWidth() override;
  HRESULT get_PropertyCheckingEnabled(VARIANT_BOOL* pVal) override;
  HRESULT put_PropertyCheckingEnabled(VARIANT_BOOL newVal) override;

  // The services the rulers and the composite view call besides the interface, reached through
  // GetThis. Out-pointers must not be null; those taking positions in device units use the
  // mouse operation's device context while one is held, else one of their own.
  virtual HRESULT GetGridYLineDevicePositions(VARIANT* out);
  // An array returned in the VARIANT belongs to the caller, who frees it with VariantClear.
  virtual HRESULT GetGridXLineDevicePositions(VARIANT* out);
  virtual HRESULT GetGridYLineValues(VARIANT* out);
  virtual HRESULT GetGridXLineValues(VARIANT* out);
  virtual HRESULT GetLeftMarkerDeviceX(LONG* out);
  virtual HRESULT MoveLeftMarkerToDeviceX(LONG x);
  virtual HRESULT GetRightMarkerDeviceX(LONG* out);
  virtual HRESULT MoveRightMarkerToDeviceX(LONG x);
  virtual HRESULT GetBottomMarkerDeviceY(LONG* out);
  virtual HRESULT MoveBottomMarkerToDeviceY(LONG y);
  virtual HRESULT GetTopMarkerDeviceY(LONG* out);
  virtual HRESULT MoveTopMarkerToDeviceY(LONG y);
  virtual HRESULT GetZoomTopDeviceY(LONG* out);
  // The device x of the first index after each segment (VT_ARRAY | VT_I4); VT_EMPTY without a
  // document or without segments.
  virtual HRESULT GetSegmentBoundaryDevicePositions(VARIANT* out);
  // Selects the whole segment (0-based); nothing without a document or for an unknown segment.
  virtual HRESULT SelectSegment(LONG segment);
  virtual HRESULT GetSelectionLeftDeviceX(LONG* out);
  virtual HRESULT GetSelectionRightDeviceX(LONG* out);

  // The mouse operations the mouse controller calls, in its order for each message and mode.
  virtual HRESULT PrepareMouseMove(LONG x, LONG y);
  virtual HRESULT EndMouseOperation(LONG x, LONG y);
  virtual HRESULT BeginMouseOperation(LONG x, LONG y);
  virtual HRESULT NotifyLeftButtonDown(LONG x, LONG y, LONG keys);
  virtual HRESULT NotifyLeftButtonUp(LONG x, LONG y, LONG keys);
  virtual HRESULT NotifyRightButtonDown(LONG x, LONG y, LONG keys);
  virtual HRESULT NotifyRightButtonUp(LONG x, LONG y, LONG keys);
  virtual HRESULT NotifyLeftDoubleClick(LONG x, LONG y, LONG keys);
  virtual HRESULT NotifyRightDoubleClick(LONG x, LONG y, LONG keys);
  virtual HRESULT NotifyMouseMove(LONG x, LONG y, LONG keys);
  // There is no y because a selection is a range of indexes. A drag to the left gives an anchor
  // greater than x, for example 200 and 120, so the two cannot be taken as left and right as they
  // stand.
  virtual HRESULT HandleSelectDrag(LONG anchorX, LONG x);
  virtual HRESULT HandleFreehandUp(LONG x, LONG y);
  virtual HRESULT HandleFreehandDown(LONG x, LONG y);
  virtual HRESULT HandleFreehandMove(LONG x, LONG y);
  virtual HRESULT HandleLineEnd(LONG x, LONG y);
  virtual HRESULT HandleLineMove(LONG x, LONG y);
  virtual HRESULT HandleLineClick(LONG x, LONG y, VARIANT_BOOL first);
  virtual HRESULT HandleZoomUp(LONG x, LONG y);
  virtual HRESULT HandleZoomMove(LONG x, LONG y);
  virtual HRESULT HandleZoomDown(LONG x, LONG y);
  virtual HRESULT HandleZoomBoxDown(LONG x, LONG y);
  virtual HRESULT HandleZoomBoxMove(LONG x, LONG y);
  virtual HRESULT HandleZoomBoxUp(LONG x, LONG y);
  virtual HRESULT HitTestThumbnailZoomBox(LONG x, LONG y, VARIANT_BOOL* over);
  virtual HRESULT HandleDoubleClickSelect(LONG x);

  // Moves one marker: units 1 a device coordinate, 3 a WaveData value. The moved marker becomes
  // the current one of the arrow keys.
  HRESULT MoveLeftMarker(LONG value, LONG units);
  // The unit codes agree with the cursor's kFromDevice (1) and kFromWave (3).
  HRESULT MoveRightMarker(LONG value, LONG units);
  // The y markers take a double since WaveData values on this axis are fractional. A device
  // coordinate passes through it exactly, because a double holds every 32-bit integer.
  HRESULT MoveBottomMarker(double value, LONG units);
  HRESULT MoveTopMarker(double value, LONG units);

  // Gestures ended without being applied (mode change, destruction, hiding, focus loss in Zoom).
  void CancelMouseOperation(LONG mode);
  void CancelLine();
  void CancelZoomBox();
  // Gives helper classes access to the private Report. It returns Report's result, so a caller can
  // report and return in one statement. The argument list refers to temporaries that end with the
  // call and must not be stored.
  HRESULT ReportViewError(LONG id, HRESULT hr, std::initializer_list<AtlMessageArg> args = {}) {
    return Report(id, hr, args);
  }

  // The operations behind the interface that the rulers and the composite call.
  HRESULT RecalcLayout();
  HRESULT RepaintGridMarkers(HDC hdc, LONG x1, LONG y1, LONG x2, LONG y2);
  HRESULT AttachDocument(IVlrWaveData* doc);
  HRESULT DetachDocument();
  HRESULT AttachToThumbnail(IVlrWaveViewCtl* view);
  HRESULT DetachFromThumbnail();

  // IPersistStreamInit
  HRESULT InitNew() override;
  // A container calls either InitNew or Load on a fresh control, so each has to leave it fully set
  // up. ATL's stream format stores the property map's values in map order without their names.
  // Reordering, removing or inserting entries in the map therefore changes how streams saved
  // earlier are read.
  HRESULT Load(IStream* pStm) override;

  // IPerPropertyBrowsing
  HRESULT GetDisplayString(DISPID dispid, BSTR* out) override;
  // The view allocates the strings and both arrays with the COM task allocator, and the caller
  // frees them. Each cookie handed out here comes back to GetPredefinedValue, so the two methods
  // must agree on what a cookie stands for.
  HRESULT GetPredefinedStrings(DISPID dispid, CALPOLESTR* strings, CADWORD* cookies) override;
  HRESULT GetPredefinedValue(DISPID dispid, DWORD cookie, VARIANT* out) override;
  HRESULT MapPropertyToPage(DISPID dispid, CLSID* out) override;
  // One count covers both arrays, so cookies and values must have the same length. It is static
  // and needs no view.
  static BOOL FindPropertyValueCookie(DWORD cookie, const DWORD* cookies, LONG count, const LONG* values, LONG* out);

  // The control base.
  HRESULT OnDraw(ATL_DRAWINFO& di) override;
  // A container may pass DISPID_UNKNOWN to say that several ambient properties changed at once, so
  // a test for single ids alone is not enough.
  HRESULT OnAmbientPropertyChange(DISPID dispid) override;
  // TRUE means the message was handled and lResult is its answer. FALSE lets default processing go
  // on.
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;
  HRESULT CreateControlWindow(HWND parent, const RECT& pos) override;
  // The window goes without a WM_DESTROY reaching the view: a gesture under way ends first.
  HRESULT Close(DWORD option) override {
    // This has to come before the base call, which takes the window away. Afterwards a gesture
    // could no longer erase its drawing or give back a device context of that window.
    m_mouse.CancelGestures();
    return CComControl<CVlrWaveViewCtl>::Close(option);
  }
  // A host can deactivate the control without closing it, so the gesture is cancelled here as
  // well. Both paths may run with no gesture under way, and CancelGestures has to accept that.
  HRESULT InPlaceDeactivate() override {
    m_mouse.CancelGestures();
    return CComControl<CVlrWaveViewCtl>::InPlaceDeactivate();
  }

  // CVlrWaveViewServices
  IVlrResource* ViewResource() override { return m_resource; }
  // A borrowed pointer with no added reference: the caller must not release it, and it is null
  // while m_manager is empty. ViewResource works the same way.
  IVlrWaveformManager* ViewWaveformManager() override { return m_manager; }
  OLE_COLOR ViewForeColor() override { return m_clrForeColor; }
  OLE_COLOR ViewBackColor() override { return m_clrBackColor; }
  // Returned by value, so a helper that keeps it will not see later resizes. It is 0 by 0 until a
  // size has been stored, which matters to code that divides by it.
  SIZE ViewClientSize() override { return SIZE{m_clientSize.cx, m_clientSize.cy}; }
  // Points at a member, so it is never null and is valid for as long as the view exists.
  VlrWaveViewMarkers* ViewMarkers() override { return &m_markers; }
  HRESULT ViewSetZoom(LONG left, LONG right, double bottom, double top) override {
    return SetZoom(left, right, bottom, top);
  }
  // Stores a flag and not a count. After TRUE, TRUE, FALSE the flag is off, so nested users must
  // restore the earlier value themselves.
  void ViewIgnoreDocumentChanged(BOOL ignore) override { m_bIgnoreDocumentChanged = ignore; }
  // Runs the same handler as the document's Changed event, letting a helper bring the view up to
  // date without waiting for an event.
  HRESULT ViewDocumentChanged() override { return OnDocumentChanged(); }
  HRESULT ViewRepaintGridMarkers(HDC hdc, LONG x1, LONG y1, LONG x2, LONG y2) override {
    return RepaintGridMarkers(hdc, x1, y1, x2, y2);
  }

  // The view that is the thumbnail at run time or at design time; null when there is none.
  static CVlrWaveViewCtl* ThumbnailView(BOOL userMode);

  // Public along with the state below it, so helpers can read and set it directly. No setter
  // stands between, and a change here does not repaint the view or tell the host.
  BOOL m_bIgnoreDocumentChanged = FALSE;
  BOOL m_bPushingThumbnailZoomBox = FALSE;
  BOOL m_bUserMode = FALSE;
  BOOL m_bInitialized = FALSE;
  LONG m_nInstanceNumber = 0;
  // The current marker is remembered per axis, so choosing one on x leaves the choice on y in
  // place.
  LONG m_nCurrentXMarker = 1;
  LONG m_nCurrentYMarker = 3;

 private:
  // Each sink is a member of the view and holds a plain pointer to it. A counted reference would
  // make the view keep itself alive. In return, a sink must be disconnected from its source before
  // the view is destroyed, or an event would reach a dead object.
  class CDocumentSink : public IDispEventImpl<CDocumentSink, _IVlrWaveDataEventsHandler>,
                        public _IVlrWaveDataEventsHandler {
   public:
    explicit CDocumentSink(CVlrWaveViewCtl* owner) : m_owner(owner) {}
    // The two event arguments are dropped, so the handler learns that the document changed but not
    // where. It has to treat the whole document as changed.
    HRESULT Changed(LONG, LONG) override { return m_owner->OnDocumentChanged(); }

   private:
    CVlrWaveViewCtl* m_owner;
  };
  // Listens to another view of this same class: the one acting as thumbnail.
  class CThumbnailSink : public IDispEventImpl<CThumbnailSink, _IVlrWaveViewCtlEventsHandler>,
                         public _IVlrWaveViewCtlEventsHandler {
   public:
    explicit CThumbnailSink(CVlrWaveViewCtl* owner) : m_owner(owner) {}
    HRESULT ThumbnailZoomBoxChanged() override { return m_owner->OnThumbnailZoomBoxChanged(); }
    // Tells the editable view that its partner is going, so that the link can be given up while
    // the partner can still be called.
    HRESULT ThumbnailViewDestroyed() override { return m_owner->OnThumbnailViewDestroyed(); }

   private:
    CVlrWaveViewCtl* m_owner;
  };
  // The country code belongs to the shared manager, not to a view, so a view learns of a change
  // through this event.
  class CManagerSink : public IDispEventImpl<CManagerSink, _IVlrWaveformManagerEventsHandler>,
                       public _IVlrWaveformManagerEventsHandler {
   public:
    explicit CManagerSink(CVlrWaveViewCtl* owner) : m_owner(owner) {}
    HRESULT CountryCodeChanged() override { return m_owner->OnCountryCodeChanged(); }

   private:
    CVlrWaveViewCtl* m_owner;
  };

  HRESULT Report(LONG id, HRESULT hr, std::initializer_list<AtlMessageArg> args = {});
  // The mouse operation's device context while one is held, else a new one in `own`; null
  // (with 3076 reported) when there is none.
  HDC ViewDC(VlrTempDC& own);
  // A mouse gesture's step: `step` draws with the view's device context, then the host hears
  // that the display changed. The cursor variant hides the cursor first and puts it at x after.
  template <class Step>
  HRESULT GestureStep(Step step);
  // The cursor is an XOR line, so it must be erased against the same pixels it was drawn on. If
  // the step drew over it first, a later erase would leave stray pixels. The template is only
  // declared here, so its definition must be visible wherever it is used.
  template <class Step>
  HRESULT GestureStepAtCursor(LONG x, Step step);
  // The device context is needed because its mapping mode and origins decide how device units
  // become logical ones. The two adjacent BOOLs can be swapped without a compiler message, so
  // check their order at each call.
  HRESULT DeviceToWaveData(HDC hdc, LONG x, LONG y, BOOL clamp, BOOL quantize, LONG* index, double* value);
  HRESULT FireMouseEvent(DISPID id, LONG x, LONG y, LONG button, LONG keys);
  HRESULT DeleteSelection(LONG actionId, LONG failureId, bool paste);
  HRESULT ActionName(LONG id, CComBSTR& name);
  HRESULT ThumbnailPushZoomBox();
  void OnKeyDown(WPARAM key);
  void ResetToDefaults();
  HRESULT ReadUserMode();
  // Both conditions count: a thumbnail view gives false even with an associated view, and so does
  // an editable view that is not attached. When it is true, m_associated can be called without a
  // null test.
  bool IsEditableLinked() const { return m_type == dtViewTypeEditable && m_associated; }
  // FireViewChange requests a repaint and does not draw at once. It also covers the inactive
  // control, where there is no window to invalidate and the container is told instead.
  void Invalidate() { FireViewChange(); }
  // The events, to every sink of the view's event point.
  void Fire(DISPID dispid);
  void FireLayoutEvents(bool grid, bool markers, bool selection, bool segments);
  // Takes the common base class, so one routine can serve the colours of different graphic
  // objects.
  HRESULT PutColor(VlrViewGraphic& object, OLE_COLOR color, DISPID dispid, bool invalidate);
  // A new count of grid lines on one axis (the grid's setter for that axis), told to the host
  // and handed on to the thumbnail's view.
  HRESULT PutGridLines(LONG n, LONG current, HRESULT (VlrWaveViewGrid::*set)(LONG), DISPID dispid,
                       HRESULT (IVlrWaveViewCtl::*forward)(LONG), LONG forwardFailure);
  HRESULT ThumbnailUpdate(DISPID which);
  HRESULT SetDisplayNumPointsInternal(LONG n);
  // This handler and the three below are private, yet the sinks can call them because a nested
  // class has access to its enclosing class. A sink moved out of the class would lose that.
  HRESULT OnDocumentChanged();
  HRESULT OnThumbnailZoomBoxChanged();
  HRESULT OnThumbnailViewDestroyed();
  HRESULT OnCountryCodeChanged();
  // Takes the raw WM_SIZE parameter: width in the low word, height in the high word. For example,
  // 0x00C80190 is 400 by 200 pixels.
  void OnSize(LPARAM lParam);
  void OnSetFocus();
  template <class Put, class V>
  HRESULT Forward(Put put, V value, LONG messageId);

  // Declared before the graphic objects, so it is constructed before them and destroyed after
  // them. The cursor works through a pointer to a model, so keep this order.
  VlrViewData m_model;
  CVlrWaveformGraph m_graph;
  VlrWaveViewGrid m_grid;
  VlrWaveViewMarkers m_markers;
  VlrWaveViewCursor m_cursor;
  CVlrThumbnailZoomBox m_zoomBox;
  CVlrSelection m_selection;
  CVlrMouseEventController m_mouse;
  // The device context of the mouse operation under way: held from the press to the release.
  VlrTempDC m_mouseDC;
  // A new view is editable but not yet linked, since m_associated starts empty. IsEditableLinked
  // is therefore false until a view is attached.
  LONG m_type = dtViewTypeEditable;
  BOOL m_bDisplayWidthEqualsDocWidth = TRUE;
  BOOL m_bAttachToThumbnailEnabled = TRUE;
  BOOL m_bPropertyCheckingEnabled = TRUE;
  SIZE m_clientSize{0, 0};
  BOOL m_bSizedOnce = FALSE;
  CComPtr<IVlrWaveformManager> m_manager;
  CComPtr<IVlrResource> m_resource;
  // A counted reference, so the other view's object stays alive while it is held here. Empty means
  // there is no link.
  CComPtr<IVlrWaveViewCtl> m_associated;
  // The sinks come last, so they are destroyed before the members that their handlers may use.
  CDocumentSink m_documentSink;
  CThumbnailSink m_thumbnailSink;
  CManagerSink m_managerSink;
};
