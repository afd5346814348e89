#pragma once
// The collection of instrument addresses a search returns: items by 1-based position or by key
// (compared without regard to case), added before or after an item, removed, enumerated.
#include <string>
#include <vector>

#include "Vlr6261A_disp.h"
#include "atl.h"

class CVlrAddressCollection : public CComObjectRootEx<CComSingleThreadModel>,
                              public CComCoClass<CVlrAddressCollection, &CLSID_VlrAddressCollection>,
                              public IDispatchImpl<CVlrAddressCollection, _VlrAddressCollection>,
                              public ISupportErrorInfoImpl<&IID__VlrAddressCollection> {
 public:
  DECLARE_NO_REGISTRY()
  BEGIN_COM_MAP(CVlrAddressCollection)
  COM_INTERFACE_ENTRY(_VlrAddressCollection)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  static CComPtr<_VlrAddressCollection> Make();

  HRESULT Add(VARIANT* Item, VARIANT* Key, VARIANT* Before, VARIANT* After) override;
  HRESULT Count(LONG* pVal) override;
  HRESULT Remove(VARIANT* Index) override;
  HRESULT Item(VARIANT* Index, VARIANT* pVal) override;
  HRESULT _NewEnum(IUnknown** ppEnum) override;

 private:
  // The 0-based place an index or key names, or a failure with its error information.
  HRESULT Place(VARIANT* where, std::size_t& at);
  std::vector<CComVariant> items_;
  std::vector<std::u16string> keys_;  // upper-cased; empty for an item without a key
};
