/*
 * Splits the composite's work three ways: calls for the view go straight to m_view, ruler settings
 * and the stock colours and font are answered here, and events come back through two small sink
 * objects that call their owner. The inner controls exist only once the dialog is initialised, so
 * ruler settings and a stream that come earlier are held in m_pending and m_pendingStream until
 * then. Calls passed to the view have no such store. The composite holds references to the inner
 * controls, while both sinks point back to it without one, so no reference cycle forms.
 */
#pragma once
// The wave view with rulers: one wave view with a horizontal ruler above it and a vertical ruler
// to its left, laid out by a dialog template and shown to the host as one control. Its interface
// extends the wave view's: nearly every member is passed on to the inner view, and the view's
// document, display, thumbnail and mouse events reach the host as the composite's own.
#include <bitset>
#include <vector>

#include "VlrWaveformEditor_disp.h"
#include "atl.h"
#include "atl_composite.h"
#include "atl_control.h"
#include "ruler_ctl.h"

// A declaration is enough because the class is used here only through the pointer m_viewObject.
class CVlrWaveViewCtl;

// Items of dialog 532.
inline constexpr int IDC_VLR_INNER_VIEW = 531;
// The horizontal ruler's item number equals the number of the dialog template, 532. They do not
// clash: one is looked up among the dialog's children, the other among the module's dialog
// resources.
inline constexpr int IDC_VLR_HORIZ_RULER = 532;
inline constexpr int IDC_VLR_VERT_RULER = 533;
inline constexpr UINT IDD_VLR_WAVE_VIEW_WITH_RULERS = 532;

// The object uses the single-threaded model, so its reference count is not interlocked and it must
// be used in the apartment that created it. A client asking for IVlrWaveViewCtl gets the same
// pointer as for IVlrWaveViewWithRulersCtl, which works because the second interface extends the
// first. The names and dispids in the property map are also the saved form of the control:
// changing an entry's order or type changes how existing streams are read.
class CVlrWaveViewWithRulersCtl : public CComObjectRootEx<CComSingleThreadModel>,
                                  public CComCoClass<CVlrWaveViewWithRulersCtl, &CLSID_VlrWaveViewWithRulersCtl>,
                                  public CComCompositeControl<CVlrWaveViewWithRulersCtl>,
                                  public IDispatchImpl<CVlrWaveViewWithRulersCtl, IVlrWaveViewWithRulersCtl>,
                                  public IPersistStreamInitImpl<CVlrWaveViewWithRulersCtl>,
                                  public IPersistStorageImpl<CVlrWaveViewWithRulersCtl>,
                                  public ISupportErrorInfoImpl<&IID_IVlrWaveViewWithRulersCtl>,
                                  public IConnectionPointContainerImpl<CVlrWaveViewWithRulersCtl>,
                                  public IProvideClassInfo2Impl<TypeDescOf_VlrWaveViewWithRulersCtl>,
                                  public IPropertyNotifySink {
 public:
  // Both sinks lack a default constructor, so each constructor of this class has to hand them the
  // owner in its initialiser list.
  CVlrWaveViewWithRulersCtl();
  ~CVlrWaveViewWithRulersCtl() override;

  // Resource 531 is the registration script. It shares its number with the inner view's dialog
  // item but is a different kind of id.
  DECLARE_REGISTRY_RESOURCEID(531)

  BEGIN_COM_MAP(CVlrWaveViewWithRulersCtl)
  COM_INTERFACE_ENTRY(IVlrWaveViewWithRulersCtl)
  COM_INTERFACE_ENTRY2(IVlrWaveViewCtl, IVlrWaveViewWithRulersCtl)
  COM_INTERFACE_ENTRY2(IDispatch, IVlrWaveViewWithRulersCtl)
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
  COM_INTERFACE_ENTRY(IPropertyNotifySink)
  COM_INTERFACE_ENTRY(IQuickActivate)
  COM_INTERFACE_ENTRY(IPersistStorage)
  COM_INTERFACE_ENTRY(IDataObject)
  COM_INTERFACE_ENTRY(IProvideClassInfo)
  COM_INTERFACE_ENTRY(IProvideClassInfo2)
  COM_INTERFACE_ENTRY_GETTHIS()
  END_COM_MAP()

  BEGIN_CONNECTION_POINT_MAP(CVlrWaveViewWithRulersCtl)
  CONNECTION_POINT_ENTRY(DIID__IVlrWaveViewWithRulersCtlEvents)
  CONNECTION_POINT_ENTRY(IID_IPropertyNotifySink)
  END_CONNECTION_POINT_MAP()

  BEGIN_PROP_MAP(CVlrWaveViewWithRulersCtl)
  PROP_PAGE(CLSID_VlrWaveViewWithRulersProp)
  PROP_PAGE(CLSID_VlrWaveViewWithRulersProp2)
  PROP_ENTRY_TYPE("BackColor", DISPID_BACKCOLOR, kClsidRulerStockColorPage, VT_UI4)
  PROP_ENTRY_TYPE("Font", DISPID_FONT, kClsidStockFontPage, VT_DISPATCH)
  PROP_ENTRY_TYPE("ForeColor", DISPID_FORECOLOR, kClsidRulerStockColorPage, VT_UI4)
  PROP_ENTRY_TYPE("DisplayNumPoints", 3, CLSID_NULL, VT_I4)
  PROP_ENTRY_TYPE("DisplayYMin", 1, CLSID_NULL, VT_R8)
  PROP_ENTRY_TYPE("DisplayYMax", 2, CLSID_NULL, VT_R8)
  PROP_ENTRY_TYPE("RestrictToQuantizationLevels", 7, CLSID_NULL, VT_BOOL)
  PROP_ENTRY_TYPE("NumQuantizationBits", 6, CLSID_NULL, VT_I4)
  PROP_ENTRY_TYPE("DisplayWidthEqualsDocWidth", 5, CLSID_NULL, VT_BOOL)
  PROP_ENTRY_TYPE("GridColor", 12, CLSID_NULL, VT_UI4)
  PROP_ENTRY_TYPE("NumXGridLines", 13, CLSID_NULL, VT_I4)
  PROP_ENTRY_TYPE("NumYGridLines", 14, CLSID_NULL, VT_I4)
  PROP_ENTRY_TYPE("GridEnabled", 25, CLSID_NULL, VT_BOOL)
  PROP_ENTRY_TYPE("MarkerColor", 24, CLSID_NULL, VT_UI4)
  PROP_ENTRY_TYPE("XMarkersEnabled", 26, CLSID_NULL, VT_BOOL)
  PROP_ENTRY_TYPE("YMarkersEnabled", 27, CLSID_NULL, VT_BOOL)
  PROP_ENTRY_TYPE("CursorEnabled", 32, CLSID_NULL, VT_BOOL)
  PROP_ENTRY_TYPE("CursorColor", 33, CLSID_NULL, VT_UI4)
  PROP_ENTRY_TYPE("Mode", 37, CLSID_NULL, VT_I4)
  PROP_ENTRY_TYPE("RubberBandColor", 38, CLSID_NULL, VT_UI4)
  PROP_ENTRY_TYPE("Type", 40, CLSID_NULL, VT_I4)
  PROP_ENTRY_TYPE("AttachToThumbnailEnabled", 41, CLSID_NULL, VT_BOOL)
  PROP_ENTRY_TYPE("ThumbnailZoomBoxEnabled", 47, CLSID_NULL, VT_BOOL)
  PROP_ENTRY_TYPE("ThumbnailZoomBoxColor", 48, CLSID_NULL, VT_UI4)
  PROP_ENTRY_TYPE("WaveformStyle", 50, CLSID_NULL, VT_I4)
  PROP_ENTRY_TYPE("NumPixelsPerDot", 51, CLSID_NULL, VT_I4)
  PROP_ENTRY_TYPE("RulerBackColor", 501, CLSID_NULL, VT_UI4)
  PROP_ENTRY_TYPE("RulerForeColor", 502, CLSID_NULL, VT_UI4)
  PROP_ENTRY_TYPE("HorizRulerHeight", 503, CLSID_NULL, VT_I4)
  PROP_ENTRY_TYPE("VerticalRulerWidth", 504, CLSID_NULL, VT_I4)
  PROP_ENTRY_TYPE("SelectionMarkersEnabled", 505, CLSID_NULL, VT_BOOL)
  PROP_ENTRY_TYPE("SegmentMarkersEnabled", 506, CLSID_NULL, VT_BOOL)
  END_PROP_MAP()

  // Dialog 532 with each control's starting properties as its initialisation stream.
  static bool GetDialogTemplate(VlrDialogTemplate* out);

  // ATL calls this after the constructor, when the object is complete and its interfaces can be
  // queried; a failure returned here makes the creation fail.
  HRESULT FinalConstruct();
  // Runs after the last reference has gone but before the destructor, so members and virtual calls
  // still work here.
  void FinalRelease();

  // Members the composite answers itself.
  HRESULT put_BackColor(OLE_COLOR clr) override;
  HRESULT get_BackColor(OLE_COLOR* pclr) override;
  HRESULT put_ForeColor(OLE_COLOR clr) override;
  HRESULT get_ForeColor(OLE_COLOR* pclr) override;
  // The window handle travels as a LONG. This loses nothing on 64-bit Windows, where handles carry
  // 32 significant bits; a client widens the value by sign extension.
  HRESULT get_Window(LONG* phwnd) override;
  HRESULT Copy() override;
  HRESULT putref_Font(IFontDisp* pFont) override;
  HRESULT put_Font(IFontDisp* pFont) override;
  HRESULT get_Font(IFontDisp** ppFont) override;
  // From here to put_MarkerHandlesEnabled are seven properties, one for each value of Setting.
  // They are the ruler settings that may be put before the rulers exist.
  HRESULT get_RulerBackColor(OLE_COLOR* pVal) override;
  HRESULT put_RulerBackColor(OLE_COLOR newVal) override;
  HRESULT get_RulerForeColor(OLE_COLOR* pVal) override;
  HRESULT put_RulerForeColor(OLE_COLOR newVal) override;
  HRESULT get_HorizRulerHeight(LONG* pVal) override;
  HRESULT put_HorizRulerHeight(LONG newVal) override;
  HRESULT get_VerticalRulerWidth(LONG* pVal) override;
  HRESULT put_VerticalRulerWidth(LONG newVal) override;
  HRESULT get_SelectionMarkersEnabled(VARIANT_BOOL* pVal) override;
  HRESULT put_SelectionMarkersEnabled(VARIANT_BOOL newVal) override;
  HRESULT get_SegmentMarkersEnabled(VARIANT_BOOL* pVal) override;
  HRESULT put_SegmentMarkersEnabled(VARIANT_BOOL newVal) override;
  // This setting has no entry in the property map, unlike the six ruler settings before it, so it
  // is not saved with the control and starts from its default after a load.
  HRESULT get_MarkerHandlesEnabled(VARIANT_BOOL* pVal) override;
  HRESULT put_MarkerHandlesEnabled(VARIANT_BOOL newVal) override;

  // Every other member of the view, passed on unchanged; without an inner view S_OK and nothing.
  HRESULT get_DisplayYMin(DOUBLE* pVal) override { return m_view ? m_view->get_DisplayYMin(pVal) : S_OK; }
  // A value put while there is no view is dropped although the caller sees S_OK. Ruler settings
  // differ: they are remembered through m_pending.
  HRESULT put_DisplayYMin(DOUBLE newVal) override { return m_view ? m_view->put_DisplayYMin(newVal) : S_OK; }
  // Without a view the result is not written, so the caller has to preset it. A variable that held
  // -1 before the call still holds -1 after it, with S_OK returned.
  HRESULT get_DisplayYMax(DOUBLE* pVal) override { return m_view ? m_view->get_DisplayYMax(pVal) : S_OK; }
  HRESULT put_DisplayYMax(DOUBLE newVal) override { return m_view ? m_view->put_DisplayYMax(newVal) : S_OK; }
  HRESULT get_DisplayNumPoints(LONG* pVal) override { return m_view ? m_view->get_DisplayNumPoints(pVal) : S_OK; }
  HRESULT put_DisplayNumPoints(LONG newVal) override { return m_view ? m_view->put_DisplayNumPoints(newVal) : S_OK; }
  // The order is left, right, bottom, top, not that of a RECT. SetMarkers and SetThumbnailZoomBox
  // take their edges in the same order, and swapped edges of one type compile without complaint.
  HRESULT SetZoom(LONG NewLeftWaveDataIndex, LONG NewRightWaveDataIndex, DOUBLE NewBottomWaveDataY, DOUBLE NewTopWaveDataY) override { return m_view ? m_view->SetZoom(NewLeftWaveDataIndex, NewRightWaveDataIndex, NewBottomWaveDataY, NewTopWaveDataY) : S_OK; }
  HRESULT get_DisplayWidthEqualsDocWidth(VARIANT_BOOL* pVal) override { return m_view ? m_view->get_DisplayWidthEqualsDocWidth(pVal) : S_OK; }
  HRESULT put_DisplayWidthEqualsDocWidth(VARIANT_BOOL newVal) override { return m_view ? m_view->put_DisplayWidthEqualsDocWidth(newVal) : S_OK; }
  HRESULT get_NumQuantizationBits(LONG* pVal) override { return m_view ? m_view->get_NumQuantizationBits(pVal) : S_OK; }
  HRESULT put_NumQuantizationBits(LONG newVal) override { return m_view ? m_view->put_NumQuantizationBits(newVal) : S_OK; }
  HRESULT get_RestrictToQuantizationLevels(VARIANT_BOOL* pVal) override { return m_view ? m_view->get_RestrictToQuantizationLevels(pVal) : S_OK; }
  HRESULT put_RestrictToQuantizationLevels(VARIANT_BOOL newVal) override { return m_view ? m_view->put_RestrictToQuantizationLevels(newVal) : S_OK; }
  // The four zoom edges have getters but no setters of their own. A client moves them together
  // with SetZoom, or through ZoomOut.
  HRESULT get_ZoomRectLeft(LONG* pVal) override { return m_view ? m_view->get_ZoomRectLeft(pVal) : S_OK; }
  HRESULT get_ZoomRectRight(LONG* pVal) override { return m_view ? m_view->get_ZoomRectRight(pVal) : S_OK; }
  HRESULT get_ZoomRectBottom(DOUBLE* pVal) override { return m_view ? m_view->get_ZoomRectBottom(pVal) : S_OK; }
  HRESULT get_ZoomRectTop(DOUBLE* pVal) override { return m_view ? m_view->get_ZoomRectTop(pVal) : S_OK; }
  HRESULT get_GridColor(OLE_COLOR* pVal) override { return m_view ? m_view->get_GridColor(pVal) : S_OK; }
  HRESULT put_GridColor(OLE_COLOR newVal) override { return m_view ? m_view->put_GridColor(newVal) : S_OK; }
  HRESULT get_NumXGridLines(LONG* pVal) override { return m_view ? m_view->get_NumXGridLines(pVal) : S_OK; }
  HRESULT put_NumXGridLines(LONG newVal) override { return m_view ? m_view->put_NumXGridLines(newVal) : S_OK; }
  HRESULT get_NumYGridLines(LONG* pVal) override { return m_view ? m_view->get_NumYGridLines(pVal) : S_OK; }
  HRESULT put_NumYGridLines(LONG newVal) override { return m_view ? m_view->put_NumYGridLines(newVal) : S_OK; }
  // With no view the caller's pointer stays as it was, so it must be null beforehand; releasing an
  // unset pointer after the S_OK would crash. A pointer that is returned carries a reference for
  // the caller to release.
  HRESULT get_Document(IVlrWaveData** pVal) override { return m_view ? m_view->get_Document(pVal) : S_OK; }
  HRESULT putref_Document(IVlrWaveData* newVal) override { return m_view ? m_view->putref_Document(newVal) : S_OK; }
  HRESULT get_SelectionLeft(LONG* pVal) override { return m_view ? m_view->get_SelectionLeft(pVal) : S_OK; }
  HRESULT get_SelectionRight(LONG* pVal) override { return m_view ? m_view->get_SelectionRight(pVal) : S_OK; }
  HRESULT SetSelection(LONG NewLeftWaveDataIndex, LONG NewRightWaveDataIndex) override { return m_view ? m_view->SetSelection(NewLeftWaveDataIndex, NewRightWaveDataIndex) : S_OK; }
  // Sets all four markers in one call; unlike the zoom edges, each can also be put alone through
  // the members below.
  HRESULT SetMarkers(LONG NewLeftWaveDataIndex, LONG NewRightWaveDataIndex, DOUBLE NewBottomWaveDataY, DOUBLE NewTopWaveDataY) override { return m_view ? m_view->SetMarkers(NewLeftWaveDataIndex, NewRightWaveDataIndex, NewBottomWaveDataY, NewTopWaveDataY) : S_OK; }
  HRESULT get_MarkerLeft(LONG* pVal) override { return m_view ? m_view->get_MarkerLeft(pVal) : S_OK; }
  HRESULT put_MarkerLeft(LONG newVal) override { return m_view ? m_view->put_MarkerLeft(newVal) : S_OK; }
  HRESULT get_MarkerRight(LONG* pVal) override { return m_view ? m_view->get_MarkerRight(pVal) : S_OK; }
  HRESULT put_MarkerRight(LONG newVal) override { return m_view ? m_view->put_MarkerRight(newVal) : S_OK; }
  HRESULT get_MarkerBottom(DOUBLE* pVal) override { return m_view ? m_view->get_MarkerBottom(pVal) : S_OK; }
  HRESULT put_MarkerBottom(DOUBLE newVal) override { return m_view ? m_view->put_MarkerBottom(newVal) : S_OK; }
  HRESULT get_MarkerTop(DOUBLE* pVal) override { return m_view ? m_view->get_MarkerTop(pVal) : S_OK; }
  HRESULT put_MarkerTop(DOUBLE newVal) override { return m_view ? m_view->put_MarkerTop(newVal) : S_OK; }
  HRESULT get_MarkerColor(OLE_COLOR* pVal) override { return m_view ? m_view->get_MarkerColor(pVal) : S_OK; }
  HRESULT put_MarkerColor(OLE_COLOR newVal) override { return m_view ? m_view->put_MarkerColor(newVal) : S_OK; }
  HRESULT get_GridEnabled(VARIANT_BOOL* pVal) override { return m_view ? m_view->get_GridEnabled(pVal) : S_OK; }
  HRESULT put_GridEnabled(VARIANT_BOOL newVal) override { return m_view ? m_view->put_GridEnabled(newVal) : S_OK; }
  HRESULT get_XMarkersEnabled(VARIANT_BOOL* pVal) override { return m_view ? m_view->get_XMarkersEnabled(pVal) : S_OK; }
  HRESULT put_XMarkersEnabled(VARIANT_BOOL newVal) override { return m_view ? m_view->put_XMarkersEnabled(newVal) : S_OK; }
  HRESULT get_YMarkersEnabled(VARIANT_BOOL* pVal) override { return m_view ? m_view->get_YMarkersEnabled(pVal) : S_OK; }
  HRESULT put_YMarkersEnabled(VARIANT_BOOL newVal) override { return m_view ? m_view->put_YMarkersEnabled(newVal) : S_OK; }
  // Clear, Cut and Paste go to the view alone, but Copy is answered by the composite. Cut
  // therefore does not pass through the composite's Copy.
  HRESULT Clear() override { return m_view ? m_view->Clear() : S_OK; }
  HRESULT Cut() override { return m_view ? m_view->Cut() : S_OK; }
  HRESULT Paste() override { return m_view ? m_view->Paste() : S_OK; }
  HRESULT get_CursorEnabled(VARIANT_BOOL* pVal) override { return m_view ? m_view->get_CursorEnabled(pVal) : S_OK; }
  HRESULT put_CursorEnabled(VARIANT_BOOL newVal) override { return m_view ? m_view->put_CursorEnabled(newVal) : S_OK; }
  HRESULT get_CursorColor(OLE_COLOR* pVal) override { return m_view ? m_view->get_CursorColor(pVal) : S_OK; }
  HRESULT put_CursorColor(OLE_COLOR newVal) override { return m_view ? m_view->put_CursorColor(newVal) : S_OK; }
  HRESULT get_CursorPos(LONG* pVal) override { return m_view ? m_view->get_CursorPos(pVal) : S_OK; }
  HRESULT put_CursorPos(LONG newVal) override { return m_view ? m_view->put_CursorPos(newVal) : S_OK; }
  HRESULT get_CursorDevicePos(LONG* pVal) override { return m_view ? m_view->get_CursorDevicePos(pVal) : S_OK; }
  HRESULT put_CursorDevicePos(LONG newVal) override { return m_view ? m_view->put_CursorDevicePos(newVal) : S_OK; }
  // Takes device positions where SetSelection takes wave data indexes. Both are plain LONGs, so
  // the compiler cannot catch one passed for the other.
  HRESULT SetDeviceSelection(LONG NewLeftDeviceX, LONG NewRightDeviceX) override { return m_view ? m_view->SetDeviceSelection(NewLeftDeviceX, NewRightDeviceX) : S_OK; }
  HRESULT get_Mode(WaveformEditingMode* pVal) override { return m_view ? m_view->get_Mode(pVal) : S_OK; }
  HRESULT put_Mode(WaveformEditingMode newVal) override { return m_view ? m_view->put_Mode(newVal) : S_OK; }
  HRESULT get_RubberBandColor(OLE_COLOR* pVal) override { return m_view ? m_view->get_RubberBandColor(pVal) : S_OK; }
  HRESULT put_RubberBandColor(OLE_COLOR newVal) override { return m_view ? m_view->put_RubberBandColor(newVal) : S_OK; }
  HRESULT ZoomOut(LONG ZoomOutTo) override { return m_view ? m_view->ZoomOut(ZoomOutTo) : S_OK; }
  HRESULT get_Type(WaveformViewType* pVal) override { return m_view ? m_view->get_Type(pVal) : S_OK; }
  HRESULT put_Type(WaveformViewType newVal) override { return m_view ? m_view->put_Type(newVal) : S_OK; }
  HRESULT get_AttachToThumbnailEnabled(VARIANT_BOOL* pVal) override { return m_view ? m_view->get_AttachToThumbnailEnabled(pVal) : S_OK; }
  HRESULT put_AttachToThumbnailEnabled(VARIANT_BOOL newVal) override { return m_view ? m_view->put_AttachToThumbnailEnabled(newVal) : S_OK; }
  HRESULT get_ThumbnailZoomBoxLeft(LONG* pVal) override { return m_view ? m_view->get_ThumbnailZoomBoxLeft(pVal) : S_OK; }
  HRESULT get_ThumbnailZoomBoxRight(LONG* pVal) override { return m_view ? m_view->get_ThumbnailZoomBoxRight(pVal) : S_OK; }
  HRESULT get_ThumbnailZoomBoxBottom(DOUBLE* pVal) override { return m_view ? m_view->get_ThumbnailZoomBoxBottom(pVal) : S_OK; }
  HRESULT get_ThumbnailZoomBoxTop(DOUBLE* pVal) override { return m_view ? m_view->get_ThumbnailZoomBoxTop(pVal) : S_OK; }
  HRESULT SetThumbnailZoomBox(LONG NewLeftWaveDataIndex, LONG NewRightWaveDataIndex, DOUBLE NewBottomWaveDataY, DOUBLE NewTopWaveDataY) override { return m_view ? m_view->SetThumbnailZoomBox(NewLeftWaveDataIndex, NewRightWaveDataIndex, NewBottomWaveDataY, NewTopWaveDataY) : S_OK; }
  HRESULT get_ThumbnailZoomBoxEnabled(VARIANT_BOOL* pVal) override { return m_view ? m_view->get_ThumbnailZoomBoxEnabled(pVal) : S_OK; }
  HRESULT put_ThumbnailZoomBoxEnabled(VARIANT_BOOL newVal) override { return m_view ? m_view->put_ThumbnailZoomBoxEnabled(newVal) : S_OK; }
  HRESULT get_ThumbnailZoomBoxColor(OLE_COLOR* pVal) override { return m_view ? m_view->get_ThumbnailZoomBoxColor(pVal) : S_OK; }
  HRESULT put_ThumbnailZoomBoxColor(OLE_COLOR newVal) override { return m_view ? m_view->put_ThumbnailZoomBoxColor(newVal) : S_OK; }
  HRESULT get_AssociatedView(IVlrWaveViewCtl** pVal) override { return m_view ? m_view->get_AssociatedView(pVal) : S_OK; }
  // Another composite can be passed here, since its interface extends IVlrWaveViewCtl. The inner
  // view then receives that composite itself, not the view inside it.
  HRESULT put_AssociatedView(IVlrWaveViewCtl* newVal) override { return m_view ? m_view->put_AssociatedView(newVal) : S_OK; }
  HRESULT get_WaveformStyle(LONG* pVal) override { return m_view ? m_view->get_WaveformStyle(pVal) : S_OK; }
  HRESULT put_WaveformStyle(LONG newVal) override { return m_view ? m_view->put_WaveformStyle(newVal) : S_OK; }
  HRESULT get_NumPixelsPerDot(LONG* pVal) override { return m_view ? m_view->get_NumPixelsPerDot(pVal) : S_OK; }
  HRESULT put_NumPixelsPerDot(LONG newVal) override { return m_view ? m_view->put_NumPixelsPerDot(newVal) : S_OK; }
  // ConfineDrawingToMarkers and PropertyCheckingEnabled below have no entry in the property map,
  // so neither is saved and a client has to set them again after a load.
  HRESULT get_ConfineDrawingToMarkers(VARIANT_BOOL* pVal) override { return m_view ? m_view->get_ConfineDrawingToMarkers(pVal) : S_OK; }
  HRESULT put_ConfineDrawingToMarkers(VARIANT_BOOL newVal) override { return m_view ? m_view->put_ConfineDrawingToMarkers(newVal) : S_OK; }
  HRESULT SetDocWidthToDisplayWidth() override { return m_view ? m_view->SetDocWidthToDisplayWidth() : S_OK; }
  HRESULT get_PropertyCheckingEnabled(VARIANT_BOOL* pVal) override { return m_view ? m_view->get_PropertyCheckingEnabled(pVal) : S_OK; }
  HRESULT put_PropertyCheckingEnabled(VARIANT_BOOL newVal) override { return m_view ? m_view->put_PropertyCheckingEnabled(newVal) : S_OK; }

  // IPropertyNotifySink: the inner view's notifications, passed on to the composite's sinks.
  HRESULT OnChanged(DISPID dispID) override;
  // The answer matters: under the interface's contract S_OK allows the change and S_FALSE refuses
  // it, and CNotifySink hands this result back to the view unchanged.
  HRESULT OnRequestEdit(DISPID dispID) override;

  // IOleObject, for the first client site.
  HRESULT SetClientSite(IOleClientSite* site) override;

  // Persistence: a load waits for the inner controls, which the forwarders need.
  HRESULT InitNew() override;
  // Loading puts each saved property through its setter. Done before the view exists, a saved
  // GridColor would reach put_GridColor, be dropped and still report S_OK, so the loss would go
  // unnoticed.
  HRESULT Load(IStream* pStm) override;

  // The control base.
  HRESULT OnAmbientPropertyChange(DISPID dispid) override;
  // TRUE means the message was handled and lResult is its answer; FALSE leaves it to the default
  // handling.
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

  // The inner controls once the dialog is initialised; null before.
  IVlrWaveViewCtl* InnerView() const { return m_view; }
  // This and the accessors beside it return the pointer without adding a reference. A caller that
  // keeps it beyond the composite's hold on the control must add its own.
  IVlrRulerCtl* HorizontalRuler() const { return m_hRuler; }
  IVlrRulerCtl* VerticalRuler() const { return m_vRuler; }

 private:
  // Receives the view's events and turns each into a numbered call on the owner. The numbers 1 to
  // 8 are dispids: 1 to 4 carry no arguments and go to Relay, 5 to 8 carry four mouse values and
  // go to RelayMouse. When the view reports DisplayChanged, for example, the owner gets Relay(2).
  class CViewSink : public IDispEventImpl<CViewSink, _IVlrWaveViewCtlEventsHandler>,
                    public _IVlrWaveViewCtlEventsHandler {
   public:
    // The owner is still being constructed when this runs, so its pointer may be stored here but
    // not used.
    explicit CViewSink(CVlrWaveViewWithRulersCtl* owner) : m_owner(owner) {}
    HRESULT DocumentChanged() override { return m_owner->Relay(1); }
    HRESULT DisplayChanged() override { return m_owner->Relay(2); }
    HRESULT ThumbnailZoomBoxChanged() override { return m_owner->Relay(3); }
    HRESULT ThumbnailViewDestroyed() override { return m_owner->Relay(4); }
    // The four values keep their order through RelayMouse: button, shift, index, y. All are
    // doubles, so a swap would compile unnoticed.
    HRESULT MouseDown_Dbl(double b, double s, double i, double y) override { return m_owner->RelayMouse(5, b, s, i, y); }
    HRESULT MouseUp_Dbl(double b, double s, double i, double y) override { return m_owner->RelayMouse(6, b, s, i, y); }
    HRESULT MouseMove_Dbl(double b, double s, double i, double y) override { return m_owner->RelayMouse(7, b, s, i, y); }
    HRESULT DblClick_Dbl(double b, double s, double i, double y) override { return m_owner->RelayMouse(8, b, s, i, y); }

   private:
    // A plain pointer is enough because the sink is a member of the owner and cannot outlive it.
    CVlrWaveViewWithRulersCtl* m_owner;
  };
  // The composite's own sink on the view's property notifications: it holds no reference, so
  // the view never keeps the composite alive.
  class CNotifySink : public IPropertyNotifySink {
   public:
    explicit CNotifySink(CVlrWaveViewWithRulersCtl* owner) : m_owner(owner) {}
    // The sink has an identity of its own. Handing the view the composite's IPropertyNotifySink
    // instead would add a reference to the composite, and since the composite holds the view,
    // neither would be freed.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    // The counts are fixed and nothing is deleted at zero, since the sink's storage belongs to the
    // composite. Holding a reference to the sink therefore does not keep it alive.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // Leads to the same member that outside callers reach through the composite's own
    // IPropertyNotifySink, so both routes are treated alike.
    HRESULT OnChanged(DISPID id) override { return m_owner->OnChanged(id); }
    HRESULT OnRequestEdit(DISPID id) override { return m_owner->OnRequestEdit(id); }

   private:
    CVlrWaveViewWithRulersCtl* m_owner;
  };

  // The ruler settings a client may put before the rulers exist, in dispid order 501 to 507.
  enum Setting { kRulerBack, kRulerFore, kHorizHeight, kVertWidth, kSelMarkers, kSegMarkers, kHandles, kSettings };

  void ResetToDefaults();
  // Use Self() rather than m_hWnd for the window here, because m_hWnd can still be null at this
  // point.
  HRESULT OnInitDialog();
  HRESULT ReadRulerSettings();
  // The bits in m_pending are needed because the values alone do not tell who chose them: a height
  // of 36 may be the default or a client's own 36.
  HRESULT ApplyPendingSettings();
  // The view holds pointers to the two sinks, which live inside this object. Both connections must
  // be closed before it is destroyed, or the next event would call into freed memory.
  void Unbind();
  // The composite's window; while the dialog initialises, before the base has taken its handle.
  HWND Self() const { return m_hWnd ? m_hWnd : m_hWndDialog; }
  void OnSize(LONG cx, LONG cy);
  // The id is one of the dialog items 531 to 533. ChildRect and PutChildRect have to use the same
  // coordinate space, since a rectangle read with one may be changed and given to the other.
  RECT ChildRect(int id) const;
  HRESULT PutChildRect(int id, const RECT& rc);
  // The horizontal ruler lies above the view, so a new height for it also moves the view's top
  // edge. LayoutW is the counterpart for the vertical ruler's width and the view's left edge.
  HRESULT LayoutH(LONG h);
  HRESULT LayoutW(LONG w);
  // Takes the member by reference, so one routine can serve several colours. It has no Setting
  // argument: the composite's own colours have no bit in m_pending.
  HRESULT PutOwnColor(OLE_COLOR& member, OLE_COLOR value, DISPID dispid);
  // By the stock font convention putref_Font shares the caller's font object while put_Font takes
  // a copy; clone carries that choice.
  HRESULT PutFont(IFontDisp* font, bool clone);
  // The last two arguments must name the same property. A Setting counts from 0 and its dispid
  // from 501, so kRulerFore, 1, goes with 502 and kHandles, 6, with 507.
  HRESULT PutRulerColor(OLE_COLOR& member, OLE_COLOR value, DISPID dispid, Setting which);
  // VARIANT_TRUE is -1 but the member holds TRUE, which is 1. The value has to be normalised
  // before it is compared or stored, or putting true over true would look like a change.
  HRESULT PutRulerBool(BOOL& member, VARIANT_BOOL value, DISPID dispid, Setting which);
  HRESULT ComposePicture();
  HRESULT Relay(DISPID dispid);
  HRESULT RelayMouse(DISPID dispid, double button, double shift, double index, double y);
  // IDispatch::Invoke takes its arguments last first, so of the four mouse values y belongs at
  // index 0 and button at index 3.
  void FireEvent(DISPID dispid, VARIANTARG* args, UINT count);

  OLE_COLOR m_backColor = 0;
  // The bytes of an OLE_COLOR run blue, green, red from high to low: 0x00FFFF has blue 0, green
  // 255 and red 255, which is yellow, not cyan.
  OLE_COLOR m_foreColor = 0x00FFFF;
  // Each channel is 0xC8, or 200 of 255, a light grey.
  OLE_COLOR m_rulerBackColor = 0xC8C8C8;
  OLE_COLOR m_rulerForeColor = 0;
  LONG m_horizRulerHeight = 36;
  LONG m_verticalRulerWidth = 36;
  // These flags are BOOLs while the interface speaks VARIANT_BOOL. A getter has to return
  // VARIANT_TRUE, -1, for a 1 here, since clients may compare with -1.
  BOOL m_selectionMarkersEnabled = TRUE;
  BOOL m_segmentMarkersEnabled = TRUE;
  BOOL m_markerHandlesEnabled = TRUE;
  // The settings a client put before the rulers existed, applied at dialog initialisation.
  std::bitset<kSettings> m_pending;

  CComPtr<IVlrWaveViewCtl> m_view;
  // Holds no reference of its own. It depends on one held elsewhere, such as m_view's, and must
  // not be used after that is released.
  CVlrWaveViewCtl* m_viewObject = nullptr;
  CComPtr<IVlrRulerCtl> m_hRuler;
  CComPtr<IVlrRulerCtl> m_vRuler;
  CComPtr<IVlrWaveformManager> m_manager;
  // The reference keeps the stream alive after Load has returned; null means that no load is
  // waiting.
  CComPtr<IStream> m_pendingStream;
  BOOL m_initialized = FALSE;
  BOOL m_createdNew = FALSE;
  bool m_siteSeen = false;
  // Needed to close the view's property notifications again. Zero stands for no connection.
  DWORD m_notifyCookie = 0;
  // Members are destroyed in reverse order, so both sinks are gone before m_view releases the
  // view. The connections must already be closed by then.
  CViewSink m_viewSink;
  CNotifySink m_notifySink;
};
