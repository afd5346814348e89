#pragma once
// The wave view's property page (dialog 108): eighteen properties of one view, kept by the page,
// shown in the dialog's fields and written back when the frame applies the page. The composite
// view's general page is the same page over the composite's interface.
#include "VlrWaveformEditor_disp.h"
#include "atl.h"
#include "atl_proppage.h"

inline constexpr WORD IDD_VLR_WAVE_VIEW_PAGE = 108;

class CVlrWaveViewPageBase : public CPropertyPageBase {
 public:
  // iid: the interface the page edits through; title, doc and help: string ids of the library.
  CVlrWaveViewPageBase(REFIID iid, UINT title, UINT doc, UINT help);

  HRESULT SetObjects(ULONG cObjects, IUnknown** ppUnk) override;
  HRESULT Activate(HWND hWndParent, LPCRECT pRect, BOOL bModal) override;
  // The help file is a placeholder name: there is no help to open.
  HRESULT Help(LPCOLESTR) override { return E_NOTIMPL; }

  // Editing-mode tables, rows by view type: entry [type * 6 + column].
  static LONG ModeToListIndex(LONG mode, LONG type);
  static LONG ListIndexToMode(LONG index, LONG type);

 protected:
  INT_PTR OnPageMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  // A field that does not convert writes nothing; a write the view refuses shows its message
  // and the rest are still written. Either way the page stays dirty and the answer is E_FAIL.
  HRESULT OnApply() override;

 private:
  CComPtr<IVlrWaveViewCtl> View() const;
  bool ExchangeFields(bool save);
  void FillModeList(IVlrWaveViewCtl* view);
  void OnViewTypeChanged();
  void OnSizeToDocClicked();

  const IID& m_iid;

  // Kept values and control states, in exchange order.
  VARIANT_BOOL m_restrict = VARIANT_FALSE;
  LONG m_restrictCheck = 0;
  VARIANT_BOOL m_sizeToDoc = VARIANT_FALSE;
  LONG m_sizeToDocCheck = 0;
  double m_yMin = 0.0;
  double m_yMax = 0.0;
  LONG m_numPoints = 0;
  LONG m_bitsIndex = -1;
  LONG m_xLines = 0;
  LONG m_yLines = 0;
  VARIANT_BOOL m_grid = VARIANT_FALSE;
  LONG m_gridCheck = 0;
  VARIANT_BOOL m_xMarkers = VARIANT_FALSE;
  LONG m_xMarkersCheck = 0;
  VARIANT_BOOL m_yMarkers = VARIANT_FALSE;
  LONG m_yMarkersCheck = 0;
  VARIANT_BOOL m_cursor = VARIANT_FALSE;
  LONG m_cursorCheck = 0;
  LONG m_typeIndex = -1;
  LONG m_modeIndex = -1;
  VARIANT_BOOL m_attach = VARIANT_FALSE;
  LONG m_attachCheck = 0;
  VARIANT_BOOL m_zoomBox = VARIANT_FALSE;
  LONG m_zoomBoxCheck = 0;
  LONG m_styleIndex = -1;
  LONG m_pixelsPerDot = 0;
};

class CVlrWaveViewProp : public CComObjectRootEx<CComSingleThreadModel>,
                         public CComCoClass<CVlrWaveViewProp, &CLSID_VlrWaveViewProp>,
                         public CVlrWaveViewPageBase {
 public:
  CVlrWaveViewProp() : CVlrWaveViewPageBase(IID_IVlrWaveViewCtl, 101, 103, 102) {}
  DECLARE_REGISTRY_RESOURCEID(106)
  BEGIN_COM_MAP(CVlrWaveViewProp)
  COM_INTERFACE_ENTRY(IPropertyPage)
  COM_INTERFACE_ENTRY(IPropertyPage2)
  END_COM_MAP()
};

// The composite's general page: the same page over IVlrWaveViewWithRulersCtl.
class CVlrWaveViewWithRulersProp : public CComObjectRootEx<CComSingleThreadModel>,
                                   public CComCoClass<CVlrWaveViewWithRulersProp, &CLSID_VlrWaveViewWithRulersProp>,
                                   public CVlrWaveViewPageBase {
 public:
  CVlrWaveViewWithRulersProp() : CVlrWaveViewPageBase(IID_IVlrWaveViewWithRulersCtl, 534, 536, 535) {}
  DECLARE_REGISTRY_RESOURCEID(537)
  BEGIN_COM_MAP(CVlrWaveViewWithRulersProp)
  COM_INTERFACE_ENTRY(IPropertyPage)
  END_COM_MAP()
};
