#pragma once
// The ruler control: a horizontal or vertical scale beside a wave view. It labels the view's grid
// lines, shows the view's markers (and on a horizontal ruler its selection edges) as handles the
// user drags, and on a horizontal ruler one segment marker per segment of the view's document.
// Every position it keeps is a device coordinate of the view's window, taken over unchanged.
#include <string>
#include <vector>

#include "VlrWaveformEditor_disp.h"
#include "atl.h"
#include "atl_control.h"
#include "ruler_view_link.h"
#include "segment_markers.h"

inline constexpr CLSID kClsidStockFontPage = make_guid("7EBDAAE0-8120-11CF-899F-00AA00688B10");
inline constexpr CLSID kClsidRulerStockColorPage = make_guid("7EBDAAE1-8120-11CF-899F-00AA00688B10");

// A label's text: the value rounded to 6 significant digits, plain between 1e-1 and 1e5, else
// one digit, 5 fraction digits and a three-digit exponent; trailing fraction zeros dropped, and
// a decimal point left at the very end dropped too (so 0.05 reads "5.e-002"). Fewer `digits`
// give the same form with fewer significant digits, for a label that would not fit its ruler.
std::u16string VlrRulerLabelText(double value, int digits = 6);
// How many grid lines each label stands for: the smallest step at which every labelled line is at
// least `room` pixels from the next labelled one, so that no label runs into its neighbour.
int VlrRulerLabelStep(const std::vector<LONG>& positions, LONG room);

// The labels' first font, as a ruler and the composite view make it with their first client
// site: "times new roman", 7 points, italic; failing that a clone of the container's font.
CComPtr<IFontDisp> VlrDefaultRulerFont(CComControlBase& control);

// An image and its mask from the library's bitmaps (id and id + 1), reloaded only when the id
// changes, with the rectangle it was last drawn in.
class CVlrBitmap {
 public:
  ~CVlrBitmap();
  void Load(UINT id);
  // Mask with AND, then the image with XOR, at the rectangle's top-left.
  void Draw(HDC hdc, const RECT& where);
  const VlrSegMarkerImage& Image() const { return m_image; }
  SIZE Size() const { return m_image.size; }
  RECT HitArea{0, 0, 0, 0};

 private:
  void Free();
  UINT m_id = 0;
  VlrSegMarkerImage m_image;
};

class CVlrRulerCtl : public CComObjectRootEx<CComSingleThreadModel>,
                     public CComCoClass<CVlrRulerCtl, &CLSID_VlrRulerCtl>,
                     public CComControl<CVlrRulerCtl>,
                     public IDispatchImpl<CVlrRulerCtl, IVlrRulerCtl>,
                     public IPersistStreamInitImpl<CVlrRulerCtl>,
                     public IPersistPropertyBagImpl<CVlrRulerCtl>,
                     public IPersistStorageImpl<CVlrRulerCtl>,
                     public ISupportErrorInfoImpl<&IID_IVlrRulerCtl>,
                     public IConnectionPointContainerImpl<CVlrRulerCtl>,
                     public IProvideClassInfo2Impl<TypeDescOf_VlrRulerCtl> {
 public:
  CVlrRulerCtl();
  ~CVlrRulerCtl() override;

  DECLARE_REGISTRY_RESOURCEID(201)

  BEGIN_COM_MAP(CVlrRulerCtl)
  COM_INTERFACE_ENTRY(IVlrRulerCtl)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(IOleControl)
  COM_INTERFACE_ENTRY(IOleObject)
  COM_INTERFACE_ENTRY(IOleInPlaceActiveObject)
  COM_INTERFACE_ENTRY(IViewObjectEx)
  COM_INTERFACE_ENTRY2(IViewObject2, IViewObjectEx)
  COM_INTERFACE_ENTRY2(IViewObject, IViewObjectEx)
  COM_INTERFACE_ENTRY(IOleInPlaceObjectWindowless)
  COM_INTERFACE_ENTRY2(IOleInPlaceObject, IOleInPlaceObjectWindowless)
  COM_INTERFACE_ENTRY2(IOleWindow, IOleInPlaceObjectWindowless)
  COM_INTERFACE_ENTRY(IQuickActivate)
  COM_INTERFACE_ENTRY(IDataObject)
  COM_INTERFACE_ENTRY2(IPersist, IPersistStreamInit)
  COM_INTERFACE_ENTRY(IPersistPropertyBag)
  COM_INTERFACE_ENTRY(IPersistStreamInit)
  COM_INTERFACE_ENTRY(IPersistStorage)
  COM_INTERFACE_ENTRY(ISpecifyPropertyPages)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  COM_INTERFACE_ENTRY(IProvideClassInfo2)
  COM_INTERFACE_ENTRY(IProvideClassInfo)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  COM_INTERFACE_ENTRY_GETTHIS()
  END_COM_MAP()

  BEGIN_CONNECTION_POINT_MAP(CVlrRulerCtl)
  CONNECTION_POINT_ENTRY(DIID__IVlrRulerCtlEvents)
  CONNECTION_POINT_ENTRY(IID_IPropertyNotifySink)
  END_CONNECTION_POINT_MAP()

  BEGIN_PROP_MAP(CVlrRulerCtl)
  PROP_PAGE(CLSID_VlrRulerProp)
  PROP_ENTRY_TYPE("Enabled", DISPID_ENABLED, CLSID_NULL, VT_BOOL)
  PROP_ENTRY_TYPE("BorderVisible", DISPID_BORDERVISIBLE, CLSID_NULL, VT_BOOL)
  PROP_ENTRY_TYPE("BorderWidth", DISPID_BORDERWIDTH, CLSID_NULL, VT_I4)
  PROP_ENTRY_TYPE("BorderColor", DISPID_BORDERCOLOR, kClsidRulerStockColorPage, VT_UI4)
  PROP_ENTRY_TYPE("ForeColor", DISPID_FORECOLOR, kClsidRulerStockColorPage, VT_UI4)
  PROP_ENTRY_TYPE("BackColor", DISPID_BACKCOLOR, kClsidRulerStockColorPage, VT_UI4)
  PROP_ENTRY_TYPE("Font", DISPID_FONT, kClsidStockFontPage, VT_DISPATCH)
  PROP_ENTRY_TYPE("MaxValue", 1, CLSID_NULL, VT_R8)
  PROP_ENTRY_TYPE("MinValue", 2, CLSID_NULL, VT_R8)
  PROP_ENTRY_TYPE("Type", 3, CLSID_NULL, VT_I4)
  PROP_ENTRY_TYPE("MarkerLow", 4, CLSID_NULL, VT_R8)
  PROP_ENTRY_TYPE("MarkerHigh", 5, CLSID_NULL, VT_R8)
  PROP_ENTRY_TYPE("MarkersVisible", 7, CLSID_NULL, VT_BOOL)
  PROP_ENTRY_TYPE("SegMarkersVisible", 9, CLSID_NULL, VT_BOOL)
  PROP_ENTRY_TYPE("DrawTickmarks", 11, CLSID_NULL, VT_BOOL)
  PROP_ENTRY_TYPE("SelectionLow", 15, CLSID_NULL, VT_R8)
  PROP_ENTRY_TYPE("SelectionHigh", 16, CLSID_NULL, VT_R8)
  PROP_ENTRY_TYPE("SelectionMarkersVisible", 17, CLSID_NULL, VT_BOOL)
  END_PROP_MAP()

  void FinalRelease();

  // IVlrRulerCtl
  HRESULT put_BackColor(OLE_COLOR clr) override;
  HRESULT get_BackColor(OLE_COLOR* pclr) override;
  HRESULT put_ForeColor(OLE_COLOR clr) override;
  HRESULT get_ForeColor(OLE_COLOR* pclr) override;
  HRESULT put_BorderStyle(LONG style) override;
  HRESULT get_BorderStyle(LONG* pstyle) override;
  HRESULT put_BorderWidth(LONG width) override;
  HRESULT get_BorderWidth(LONG* width) override;
  HRESULT put_Enabled(VARIANT_BOOL vbool) override;
  HRESULT get_Enabled(VARIANT_BOOL* pbool) override;
  HRESULT putref_Font(IFontDisp* pFont) override;
  HRESULT put_Font(IFontDisp* pFont) override;
  HRESULT get_Font(IFontDisp** ppFont) override;
  HRESULT put_BorderColor(OLE_COLOR clr) override;
  HRESULT get_BorderColor(OLE_COLOR* pclr) override;
  HRESULT put_BorderVisible(VARIANT_BOOL vbool) override;
  HRESULT get_BorderVisible(VARIANT_BOOL* pbool) override;
  HRESULT get_MaxValue(double* pVal) override;
  HRESULT put_MaxValue(double newVal) override;
  HRESULT get_MinValue(double* pVal) override;
  HRESULT put_MinValue(double newVal) override;
  HRESULT get_Type(VlrRulerType* pVal) override;
  HRESULT put_Type(VlrRulerType newVal) override;
  HRESULT get_SegMarkers(IVlrSegMarkers** pVal) override;
  HRESULT get_MarkerLow(double* pVal) override;
  HRESULT put_MarkerLow(double newVal) override;
  HRESULT get_MarkerHigh(double* pVal) override;
  HRESULT put_MarkerHigh(double newVal) override;
  HRESULT get_MarkersVisible(VARIANT_BOOL* pVal) override;
  HRESULT put_MarkersVisible(VARIANT_BOOL newVal) override;
  HRESULT get_SegMarkersVisible(VARIANT_BOOL* pVal) override;
  HRESULT put_SegMarkersVisible(VARIANT_BOOL newVal) override;
  HRESULT get_DrawTickmarks(VARIANT_BOOL* pVal) override;
  HRESULT put_DrawTickmarks(VARIANT_BOOL newVal) override;
  HRESULT AddSegMarker(double SegPos) override;
  HRESULT get_SelectionLow(double* pVal) override;
  HRESULT put_SelectionLow(double newVal) override;
  HRESULT get_SelectionHigh(double* pVal) override;
  HRESULT put_SelectionHigh(double newVal) override;
  HRESULT get_SelectionMarkersVisible(VARIANT_BOOL* pVal) override;
  HRESULT put_SelectionMarkersVisible(VARIANT_BOOL newVal) override;
  HRESULT get_WaveView(IVlrWaveViewCtl** pVal) override;
  HRESULT putref_WaveView(IVlrWaveViewCtl* newVal) override;

  // IOleObject and IQuickActivate, for the first client site and the container's colours.
  HRESULT SetClientSite(IOleClientSite* site) override;
  HRESULT Close(DWORD opt) override;
  HRESULT QuickActivate(QACONTAINER* c, QACONTROL* q) override;
  HRESULT FreezeEvents(BOOL bFreeze) override;

  // Persistence: the property map, then the orientation once more.
  HRESULT InitNew() override;
  HRESULT Load(IStream* pStm) override;
  HRESULT Save(IStream* pStm, BOOL fClearDirty) override;
  HRESULT Load(IPropertyBag* pPropBag, IErrorLog* pErrorLog) override;
  HRESULT Save(IPropertyBag* pPropBag, BOOL fClearDirty, BOOL fSaveAllProperties) override;

  // The control base.
  HRESULT OnDraw(ATL_DRAWINFO& di) override;
  BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) override;

  bool Horizontal() const { return m_type == dtRulerTypeHorizontal; }
  // The mouse, in window coordinates: the drawing origin is taken off first.
  void OnLButtonDown(POINT pt);
  void OnMouseMove(POINT pt, bool leftDown);
  void OnLButtonUp(POINT pt);

  // The drag mode of the last press: 0 none, 1 low and 2 high marker, 3 both marker handles,
  // 4 a segment marker, 16 low and 32 high selection handle, 48 both selection handles.
  LONG DragMode() const { return m_dragMode; }
  const std::vector<std::pair<LONG, double>>& GridLabels() const { return m_labels; }
  // The label step of the last drawing (1: every grid line is labelled).
  int LabelStep() const { return m_labelStep; }
  // The boxes of the label texts of the last drawing, in drawing coordinates.
  const std::vector<RECT>& LabelBoxes() const { return m_labelBoxes; }

 private:
  class CViewSink : public IDispEventImpl<CViewSink, _IVlrWaveViewCtlEventsHandler>,
                    public _IVlrWaveViewCtlEventsHandler {
   public:
    explicit CViewSink(CVlrRulerCtl* owner) : m_owner(owner) {}
    HRESULT GridChanged() override;
    HRESULT MarkersChanged() override;
    HRESULT SelectionChanged() override;
    HRESULT SegmentPositionsChanged() override;

   private:
    CVlrRulerCtl* m_owner;
  };
  class CMarkersSink : public IDispEventImpl<CMarkersSink, _IVlrSegMarkersEventsHandler>,
                       public _IVlrSegMarkersEventsHandler {
   public:
    explicit CMarkersSink(CVlrRulerCtl* owner) : m_owner(owner) {}
    HRESULT Changed(LONG, LONG) override;

   private:
    CVlrRulerCtl* m_owner;
  };
  class CFontSink;

  void ResetToDefaults();
  void SetupResources();
  void RebuildGdi();
  void FreeGdi();
  void Redraw() { FireViewChange(); }
  void Normalize();
  void Fire(DISPID dispid, std::initializer_list<CComVariant> args);
  HRESULT PutColor(OLE_COLOR& member, OLE_COLOR value, DISPID dispid);
  HRESULT PutFont(IFontDisp* font, bool clone);
  template <class V>
  HRESULT Change(V& member, V value, DISPID dispid);
  HRESULT ChangeBool(BOOL& member, VARIANT_BOOL value, DISPID dispid);
  HRESULT EnsureSegMarkers();
  void DropSegMarkers();
  HRESULT Detach();

  // Readings from the attached view; they store directly, without notification.
  HRESULT ReadGridLabels();
  HRESULT ReadMarkers();
  HRESULT ReadSelection();
  HRESULT ReadSegmentMarkers();

  void DrawImageAt(HDC hdc, CVlrBitmap& image, double position, const RECT& work);
  bool DragStep(POINT pt);
  void Release(POINT pt, bool leftDown);

  // State, with the defaults of a new ruler (ResetToDefaults).
  OLE_COLOR m_backColor = 0xC8C8C8;
  OLE_COLOR m_foreColor = 0;
  OLE_COLOR m_borderColor = 0;
  LONG m_borderWidth = 1;
  LONG m_borderValue = 1;  // read and written by both BorderVisible and BorderStyle
  BOOL m_enabled = TRUE;
  CComBSTR m_displayName;
  LCID m_locale = 0;
  double m_minValue = 0.0;
  double m_maxValue = 100.0;
  LONG m_type = dtRulerTypeHorizontal;
  double m_markerLow = 0.0;
  double m_markerHigh = 5.0;
  double m_selectionLow = 1.0;
  double m_selectionHigh = 1.0;
  BOOL m_markersVisible = TRUE;
  BOOL m_segMarkersVisible = TRUE;
  BOOL m_drawTickmarks = TRUE;
  BOOL m_selectionMarkersVisible = TRUE;
  BOOL m_initialized = FALSE;
  bool m_siteSeen = false;

  CComPtr<IVlrSegMarkers> m_segMarkers;
  std::vector<std::pair<LONG, double>> m_labels;  // {device position, value}
  CComPtr<IVlrWaveViewCtl> m_view;
  VlrRulerViewLink m_link;
  LONG m_lowerDragLimit = 0;
  BOOL m_markerEcho = FALSE;
  BOOL m_selectionEcho = FALSE;

  LONG m_dragMode = 0;
  POINT m_lastPoint{0, 0};
  BOOL m_pressed = FALSE;
  BOOL m_moved = FALSE;
  RECT m_bounds{0, 0, 0, 0};

  CVlrBitmap m_lowHandle, m_highHandle, m_segMarkerImage, m_lowSelection, m_highSelection;
  LONG m_rowLines[5] = {};
  int m_rowCount = 0;
  int m_labelStep = 1;
  std::vector<RECT> m_labelBoxes;

  HBRUSH m_backBrush = nullptr;
  HPEN m_forePen = nullptr;
  HPEN m_borderPen = nullptr;

  CViewSink m_viewSink;
  CMarkersSink m_markersSink;
  CComPtr<IPropertyNotifySink> m_fontSink;
  DWORD m_fontCookie = 0;
  CComPtr<IFontDisp> m_watchedFont;
};
