#pragma once
// The composite view's "Rulers" page (dialog 543): the two ruler sizes and the selection and
// segment marker options of one composite.
#include "VlrWaveformEditor_disp.h"
#include "atl.h"
#include "atl_proppage.h"

inline constexpr WORD IDD_VLR_RULERS_PAGE = 543;

class CVlrWaveViewWithRulersProp2 : public CComObjectRootEx<CComSingleThreadModel>,
                                    public CComCoClass<CVlrWaveViewWithRulersProp2, &CLSID_VlrWaveViewWithRulersProp2>,
                                    public CPropertyPageBase {
 public:
  CVlrWaveViewWithRulersProp2();
  DECLARE_REGISTRY_RESOURCEID(542)
  BEGIN_COM_MAP(CVlrWaveViewWithRulersProp2)
  COM_INTERFACE_ENTRY(IPropertyPage)
  END_COM_MAP()

  HRESULT SetObjects(ULONG cObjects, IUnknown** ppUnk) override;
  HRESULT Activate(HWND hWndParent, LPCRECT pRect, BOOL bModal) override;
  HRESULT Help(LPCOLESTR) override { return E_NOTIMPL; }

 protected:
  INT_PTR OnPageMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  // As on the general page: a field that does not convert writes nothing, a refused write shows
  // its message; either keeps the page dirty and answers E_FAIL.
  HRESULT OnApply() override;

 private:
  CComPtr<IVlrWaveViewWithRulersCtl> Composite() const;
  bool ExchangeFields(bool save);

  LONG m_height = 0;
  LONG m_width = 0;
  VARIANT_BOOL m_selection = VARIANT_FALSE;
  LONG m_selectionCheck = 0;
  VARIANT_BOOL m_segments = VARIANT_FALSE;
  LONG m_segmentsCheck = 0;
};
