#pragma once
// The discovery control's Traditional Chinese resource object: fixed facts about the language
// and the module's string table. It keeps no state.
#include "VlrDiscoveryResTW.h"
#include "builtin_resource.h"

class CVlrDiscoveryChineseTraditionalResources
    : public CComObjectRootEx<CComSingleThreadModel>,
      public CComCoClass<CVlrDiscoveryChineseTraditionalResources, &CLSID_VlrDiscoveryChineseTraditionalResources>,
      public CVlrBuiltInResource<CVlrDiscoveryChineseTraditionalResources> {
 public:
  DECLARE_REGISTRY_RESOURCEID(101)
  BEGIN_COM_MAP(CVlrDiscoveryChineseTraditionalResources)
  COM_INTERFACE_ENTRY(IVlrResource)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  // The face name is PMingLiU's own, in Traditional Chinese; 136 is the Big5 character set.
  static constexpr VlrResourceFacts kFacts{u"\u65B0\u7D30\u660E\u9AD4", 9, 136, u"Chinese Traditional", 886, 4, 1,
                                           u"1.0.0.0", u".\\Help\\VlrDiscoveryTW.hlp"};

  // The string of that id, or a null text (still S_OK) when the table has none.
  HRESULT LoadResString(LONG id, BSTR* text) override;
};
