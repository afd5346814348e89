#pragma once
// The control's built-in US-English resource object: fixed facts and the module's own string
// table, toolbox bitmap and raw resources. The resource agent makes a new one the current
// resource object whenever no other language is asked for or the locale manager has none to
// offer. It is private to the control: no class factory, no registration.
#include "builtin_resource.h"

class CVlrResourcesDefault : public CComObjectRootEx<CComSingleThreadModel>,
                             public CVlrBuiltInResource<CVlrResourcesDefault> {
 public:
  BEGIN_COM_MAP(CVlrResourcesDefault)
  COM_INTERFACE_ENTRY(IVlrResource)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  // Country code 0, not the telephone code of the United States: the resource agent takes 0
  // to mean this object, without asking the locale manager.
  static constexpr VlrResourceFacts kFacts{u"Arial", 8, 1, u"English US", 0, 1, 0, u"1.0.0.0",
                                           u".\\Help\\VlrDiscovery.hlp"};

  // A new instance (AddRef'ed into *result).
  static HRESULT Create(IVlrResource** result);

  // Each fails with E_FAIL, and no error information of its own, for an id or a format the
  // module's resources do not hold.
  HRESULT LoadResString(LONG id, BSTR* text) override;
  HRESULT LoadResPicture(LONG id, LONG format, IPictureDisp** picture) override;
  HRESULT LoadResData(LONG id, LONG format, VARIANT* data) override;
};
