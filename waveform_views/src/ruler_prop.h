#pragma once
// The ruler's property page (dialog 208): eleven properties of one or more rulers. It shows the
// first ruler's values, follows that ruler's changes while open, and writes the same values to
// every ruler.
#include <vector>

#include "VlrWaveformEditor_disp.h"
#include "atl.h"
#include "atl_proppage.h"

inline constexpr WORD IDD_VLR_RULER_PAGE = 208;

class CVlrRulerProp : public CComObjectRootEx<CComSingleThreadModel>,
                      public CComCoClass<CVlrRulerProp, &CLSID_VlrRulerProp>,
                      public CPropertyPageBase,
                      public IPropertyNotifySink {
 public:
  CVlrRulerProp();
  ~CVlrRulerProp() override;
  DECLARE_REGISTRY_RESOURCEID(204)
  BEGIN_COM_MAP(CVlrRulerProp)
  COM_INTERFACE_ENTRY(IPropertyPage)
  COM_INTERFACE_ENTRY(IPropertyPage2)
  COM_INTERFACE_ENTRY(IPropertyNotifySink)
  END_COM_MAP()

  HRESULT SetObjects(ULONG cObjects, IUnknown** ppUnk) override;
  HRESULT Activate(HWND hWndParent, LPCRECT pRect, BOOL bModal) override;
  // Writes every ruler whether or not the page is dirty. A field that does not convert writes
  // nothing; then, as after a write a ruler refuses, the page stays dirty and answers E_FAIL.
  HRESULT Apply() override;
  HRESULT EditProperty(DISPID dispID) override;
  HRESULT Help(LPCOLESTR) override { return E_NOTIMPL; }

  // IPropertyNotifySink: a ruler's change reloads the page from the first ruler, unless the
  // page itself is writing.
  HRESULT OnChanged(DISPID dispID) override;
  HRESULT OnRequestEdit(DISPID) override { return S_OK; }

 protected:
  INT_PTR OnPageMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;

 private:
  // The page's connection on each ruler; it holds no reference, so the rulers never keep the
  // page alive.
  class CSink : public IPropertyNotifySink {
   public:
    explicit CSink(CVlrRulerProp* owner) : m_owner(owner) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT OnChanged(DISPID id) override { return m_owner->OnChanged(id); }
    HRESULT OnRequestEdit(DISPID) override { return S_OK; }

   private:
    CVlrRulerProp* m_owner;
  };

  void ReleaseRulers();
  bool ExchangeFields(bool save);
  void ReadFromRuler();
  HRESULT WriteToRulers();

  std::vector<CComPtr<IVlrRulerCtl>> m_rulers;
  std::vector<DWORD> m_cookies;
  CSink m_sink;
  LONG m_writing = 0;
  DISPID m_pendingProperty = -1;

  VARIANT_BOOL m_ticks = VARIANT_FALSE;
  LONG m_ticksCheck = 0;
  double m_min = 0.0;
  double m_max = 0.0;
  LONG m_type = -1;
  VARIANT_BOOL m_segMarkers = VARIANT_FALSE;
  LONG m_segMarkersCheck = 0;
  VARIANT_BOOL m_markers = VARIANT_FALSE;
  LONG m_markersCheck = 0;
  double m_markerLow = 0.0;
  double m_markerHigh = 0.0;
  VARIANT_BOOL m_selection = VARIANT_FALSE;
  LONG m_selectionCheck = 0;
  double m_selectionLow = 0.0;
  double m_selectionHigh = 0.0;
};
