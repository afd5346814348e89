#pragma once
// The forms run time's collection as the discovery control's settings take it: items by 1-based
// index or by a key compared without regard to case, appended at the end.
#include <string>
#include <utility>
#include <vector>

#include "VlrDiscovery_disp.h"
#include "atl.h"

class CHostCollection : public CComObjectRootEx<CComSingleThreadModel>,
                        public IDispatchImpl<CHostCollection, _Collection> {
 public:
  BEGIN_COM_MAP(CHostCollection)
    COM_INTERFACE_ENTRY(_Collection)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  HRESULT Item(VARIANT* Index, VARIANT* pvarRet) override;
  // Only appends: an item placed before or after another is refused.
  HRESULT Add(VARIANT* Item, VARIANT* Key, VARIANT* Before, VARIANT* After) override;
  HRESULT Count(LONG* pi) override;
  HRESULT Remove(VARIANT* Index) override;
  HRESULT _NewEnum(IUnknown** ppunk) override;

  static CComPtr<_Collection> Create();

 private:
  // The position of an index or a key, or -1.
  long Find(const VARIANT* index) const;
  std::vector<std::pair<std::u16string, CComVariant>> items_;
};
