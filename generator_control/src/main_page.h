#pragma once
// The control's first property page, "Main": the instrument address (typed, or chosen with the
// search-and-connect dialog), the two connection options, and the setup-file dialog. It reads
// and writes the first selected control through its public properties, by name.
#include "Vlr81470Lib_disp.h"
#include "page_common.h"

class CVlr81470MainPP : public CComObjectRootEx<CComSingleThreadModel>,
                        public CComCoClass<CVlr81470MainPP, &CLSID_Vlr81470MainPP>,
                        public CPropertyPageBase,
                        public IDispatchImpl<CVlr81470MainPP, _Vlr81470MainPP> {
 public:
  CVlr81470MainPP();
  static HRESULT UpdateRegistry(BOOL bRegister);

  BEGIN_COM_MAP(CVlr81470MainPP)
    COM_INTERFACE_ENTRY(IPropertyPage)
    COM_INTERFACE_ENTRY(IPropertyPage2)
    COM_INTERFACE_ENTRY(_Vlr81470MainPP)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  // The page's controls.
  enum : int {
    chkResetOnInitialize = 101,
    chkIDOnInitialize = 102,
    frameInitialize = 103,
    frameAddress = 104,
    txtAddress = 105,
    cmdConnect = 106,
    cmdSetups = 107,
  };

  HRESULT SetObjects(ULONG cObjects, IUnknown** ppUnk) override;

 protected:
  bool LoadPageTemplate(VlrDialogTemplate* out) override;
  INT_PTR OnPageMessage(UINT msg, WPARAM wparam, LPARAM lparam) override;
  HRESULT OnApply() override;

 private:
  void Initialize();
  void SelectionChanged();
  void Discover();
  void Setups();

  bool loading_ = false;  // the page's own writes into its controls change nothing
};
