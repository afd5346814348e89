#pragma once
// The control's built-in US-English resource object: fixed facts and the control's own string
// table; it stands in when the locale manager has no object for a country code.
#include "Vlr6261A_disp.h"
#include "builtin_resource.h"

class CVlrLocaleUS : public CComObjectRootEx<CComSingleThreadModel>,
                     public CComCoClass<CVlrLocaleUS, &CLSID_CVlrLocaleUS>,
                     public CVlrBuiltInResource<CVlrLocaleUS>,
                     public ISupportErrorInfoImpl<&IID_IVlrResource> {
 public:
  DECLARE_NO_REGISTRY()
  BEGIN_COM_MAP(CVlrLocaleUS)
  COM_INTERFACE_ENTRY(IVlrResource)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY_IID(IID__CVlrLocaleUS, IVlrResource)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  static constexpr VlrResourceFacts kFacts{u"Arial", 8, 1, u"English", 1, 1, 0, u"1.0.0.0", u"Vlr81xxx.hlp"};

  static CComPtr<IVlrResource> Make();

  HRESULT LoadResString(LONG id, BSTR* text) override;
  HRESULT LoadResPicture(LONG id, LONG format, IPictureDisp** picture) override;
  HRESULT LoadResData(LONG id, LONG format, VARIANT* data) override;
  HRESULT Mask(LONG id, BSTR* mask) override;
};

// The error number the built-in object answers for what it does not have: 438 as a control's
// run-time error.
inline constexpr HRESULT kVlrLocaleUSNotFound = static_cast<HRESULT>(0x800A01B6);
