#pragma once
// The control's second property page, "Status": the standard event enable mask (*ESE) and the
// service request enable mask (*SRE) as one check box per bit, with the command each mask
// stands for. Checking a standard event also enables the Standard Event summary and Request
// Service; checking an SRE summary also enables Request Service; clearing never clears another.
#include "Vlr81470Lib_disp.h"
#include "page_common.h"

class CVlr81470StatusPP : public CComObjectRootEx<CComSingleThreadModel>,
                          public CComCoClass<CVlr81470StatusPP, &CLSID_Vlr81470StatusPP>,
                          public CPropertyPageBase,
                          public IDispatchImpl<CVlr81470StatusPP, _Vlr81470StatusPP> {
 public:
  CVlr81470StatusPP();
  ~CVlr81470StatusPP() override;
  static HRESULT UpdateRegistry(BOOL bRegister);

  BEGIN_COM_MAP(CVlr81470StatusPP)
    COM_INTERFACE_ENTRY(IPropertyPage)
    COM_INTERFACE_ENTRY(IPropertyPage2)
    COM_INTERFACE_ENTRY(_Vlr81470StatusPP)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  enum : int {
    lblESE = 190,
    lblESECode = 191,
    lblSRE = 192,
    lblSRECode = 193,
    lblOR0 = 194,
    lblOR1 = 195,
    chkESE0 = 200,  // chkESE(i) is chkESE0 + i
    chkSRE0 = 300,  // chkSRE(i) is chkSRE0 + i
  };

  HRESULT SetObjects(ULONG cObjects, IUnknown** ppUnk) override;

  // _Vlr81470StatusPP: the page's fields.
#define VLR_STATUS_FIELD(type, name)                   \
  HRESULT get_##name(type* pVal) override {            \
    if (!pVal) return E_POINTER;                       \
    *pVal = name;                                      \
    return S_OK;                                       \
  }                                                    \
  HRESULT put_##name(type newVal) override {           \
    name = newVal;                                     \
    return S_OK;                                       \
  }
  VLR_STATUS_FIELD(LONG, m_lESEValue)
  VLR_STATUS_FIELD(VARIANT_BOOL, m_bESE_OperationComplete)
  VLR_STATUS_FIELD(VARIANT_BOOL, m_bESE_QueryError)
  VLR_STATUS_FIELD(VARIANT_BOOL, m_bESE_DeviceError)
  VLR_STATUS_FIELD(VARIANT_BOOL, m_bESE_ExecutionError)
  VLR_STATUS_FIELD(VARIANT_BOOL, m_bESE_CommandError)
  VLR_STATUS_FIELD(VARIANT_BOOL, m_bESE_PowerOn)
  VLR_STATUS_FIELD(LONG, m_lSREValue)
  VLR_STATUS_FIELD(VARIANT_BOOL, m_bSRE_ErrorQueue)
  VLR_STATUS_FIELD(VARIANT_BOOL, m_bSRE_QuestionableCond)
  VLR_STATUS_FIELD(VARIANT_BOOL, m_bSRE_MessageAvailable)
  VLR_STATUS_FIELD(VARIANT_BOOL, m_bSRE_StandardEvent)
  VLR_STATUS_FIELD(VARIANT_BOOL, m_bSRE_RequestService)
#undef VLR_STATUS_FIELD

 protected:
  bool LoadPageTemplate(VlrDialogTemplate* out) override;
  INT_PTR OnPageMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  HRESULT OnApply() override;

 private:
  void Initialize();
  void SelectionChanged();
  void RefreshPage();
  void ShowESECode();
  void ShowSRECode();
  void LoadCheckBoxes();
  void ESEClick(int i);
  void SREClick(int i);
  VARIANT_BOOL* ESEFlag(int bit);
  VARIANT_BOOL* SREFlag(int bit);

  LONG m_lESEValue = 0;
  VARIANT_BOOL m_bESE_OperationComplete = VARIANT_FALSE;
  VARIANT_BOOL m_bESE_QueryError = VARIANT_FALSE;
  VARIANT_BOOL m_bESE_DeviceError = VARIANT_FALSE;
  VARIANT_BOOL m_bESE_ExecutionError = VARIANT_FALSE;
  VARIANT_BOOL m_bESE_CommandError = VARIANT_FALSE;
  VARIANT_BOOL m_bESE_PowerOn = VARIANT_FALSE;
  LONG m_lSREValue = 0;
  VARIANT_BOOL m_bSRE_ErrorQueue = VARIANT_FALSE;
  VARIANT_BOOL m_bSRE_QuestionableCond = VARIANT_FALSE;
  VARIANT_BOOL m_bSRE_MessageAvailable = VARIANT_FALSE;
  VARIANT_BOOL m_bSRE_StandardEvent = VARIANT_FALSE;
  VARIANT_BOOL m_bSRE_RequestService = VARIANT_FALSE;
  // 1 while Initialize fills the page, 2 while SelectionChanged loads it, 3 when ready: clicks
  // count only in state 3.
  SHORT m_nPageState = 0;
  HFONT font_ = nullptr;    // Arial 8 of the check boxes
  HFONT orFont_ = nullptr;  // bold 12 points of the OR symbols
};
