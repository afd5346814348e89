/*
 * Declares a page whose real state is one SHORT mask, with six Boolean flags that LoadConditions
 * derives from it. The same members serve the page's own code and the dispatch interface, whose
 * get and put methods are generated by a macro.
 */
#pragma once
// The control's third property page: the questionable enable mask as six check boxes, one per
// condition the larger generator reports. Bits without a box keep what was loaded.
#include "Vlr81470Lib_disp.h"
#include "page_common.h"

class CVlr81470QuestPP : public CComObjectRootEx<CComSingleThreadModel>,
                         public CComCoClass<CVlr81470QuestPP, &CLSID_Vlr81470QuestPP>,
                         public CPropertyPageBase,
                         public IDispatchImpl<CVlr81470QuestPP, _Vlr81470QuestPP> {
 public:
  CVlr81470QuestPP();
  static HRESULT UpdateRegistry(BOOL bRegister);

  BEGIN_COM_MAP(CVlr81470QuestPP)
    COM_INTERFACE_ENTRY(IPropertyPage)
    COM_INTERFACE_ENTRY(IPropertyPage2)
    COM_INTERFACE_ENTRY(_Vlr81470QuestPP)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  enum : int {
    Frame1 = 400,
    // The six ids 410 to 415 have to stay consecutive and unused by other controls, since clicks
    // are recognised by that range.
    chkQuest0 = 410,  // chkQuest(i) is chkQuest0 + i
    txtValue = 420,
    lbl81470Only = 421,
  };

  HRESULT SetObjects(ULONG cObjects, IUnknown** ppUnk) override;

// A put only stores: it neither updates the boxes nor marks the page dirty, and putting a flag
// leaves the mask as it is. The member name becomes part of the method name, so it must match the
// interface's spelling exactly or override will not compile.
#define VLR_QUEST_FIELD(type, name)          \
  HRESULT get_##name(type* pVal) override {  \
    if (!pVal) return E_POINTER;             \
    *pVal = name;                            \
    return S_OK;                             \
  }                                          \
  HRESULT put_##name(type newVal) override { \
    name = newVal;                           \
    return S_OK;                             \
  }
  VLR_QUEST_FIELD(VARIANT_BOOL, m_bVoltOverloadOutMod)
  VLR_QUEST_FIELD(VARIANT_BOOL, m_bHighTemp)
  VLR_QUEST_FIELD(VARIANT_BOOL, m_bLostPhaseLock)
  VLR_QUEST_FIELD(VARIANT_BOOL, m_bVoltOverloadInMod)
  VLR_QUEST_FIELD(VARIANT_BOOL, m_bCalibrationError)
  VLR_QUEST_FIELD(VARIANT_BOOL, m_bExternalReferance)
  VLR_QUEST_FIELD(SHORT, m_nQuestCondValue)
#undef VLR_QUEST_FIELD

 protected:
  bool LoadPageTemplate(VlrDialogTemplate* out) override;
  INT_PTR OnPageMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  HRESULT OnApply() override;

 private:
  void Initialize();
  void LoadConditions();
  void QuestClick(int i);
  VARIANT_BOOL& Flag(int i);

  VARIANT_BOOL m_bVoltOverloadOutMod = VARIANT_FALSE;
  VARIANT_BOOL m_bHighTemp = VARIANT_FALSE;
  VARIANT_BOOL m_bLostPhaseLock = VARIANT_FALSE;
  VARIANT_BOOL m_bVoltOverloadInMod = VARIANT_FALSE;
  VARIANT_BOOL m_bCalibrationError = VARIANT_FALSE;
  VARIANT_BOOL m_bExternalReferance = VARIANT_FALSE;
  // The whole mask, including bits that have no box; this is what an apply sends.
  SHORT m_nQuestCondValue = 0;
  bool loading_ = false;  // the boxes the page sets itself are no clicks
};
