#pragma once
// CHelp, the Help command object: the About box and the help file.
#include "Vlr81470App_disp.h"
#include "atl.h"

class CHelp : public CComObjectRootEx<CComSingleThreadModel>, public IDispatchImpl<CHelp, _CHelp> {
 public:
  BEGIN_COM_MAP(CHelp)
    COM_INTERFACE_ENTRY(_CHelp)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  HRESULT ShowAbout() override;
  HRESULT ShowContentAndIndex() override;
  HRESULT ShowUsingHelp() override;
  // Opens the help at a context (the Help buttons of the dialogs).
  void ContentItem(LONG contextId);
  // Whether an About box is there to show.
  bool CanShowAbout() const;

 private:
  void ShowHelp(const char* location, UINT command, ULONG_PTR data);
};
