#pragma once
// The program's built-in US English resource object: always there, also when no language is
// installed. Its texts are the program's own string table.
#include "builtin_resource.h"

class CVlrLocaleUS : public CComObjectRootEx<CComSingleThreadModel>,
                     public CVlrBuiltInResource<CVlrLocaleUS>,
                     public ISupportErrorInfoImpl<&IID_IVlrResource> {
 public:
  BEGIN_COM_MAP(CVlrLocaleUS)
    COM_INTERFACE_ENTRY(IVlrResource)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  static constexpr VlrResourceFacts kFacts{u"Arial", 8, 1, u"English", 1, 1, 0, u"1.0.0.0", u"Vlr81470AppUS.hlp"};

  HRESULT LoadResString(LONG id, BSTR* text) override;
  HRESULT LoadResPicture(LONG id, LONG format, IPictureDisp** picture) override;
  HRESULT LoadResData(LONG id, LONG format, VARIANT* data) override;
  HRESULT Mask(LONG id, BSTR* mask) override;
};
