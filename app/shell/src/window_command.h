#pragma once
// CWindow, the Window command object: arranges the document windows.
#include "Vlr81470App_disp.h"
#include "atl.h"

class CWindow : public CComObjectRootEx<CComSingleThreadModel>, public IDispatchImpl<CWindow, _CWindow> {
 public:
  BEGIN_COM_MAP(CWindow)
    COM_INTERFACE_ENTRY(_CWindow)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  HRESULT TileVertical() override;
  HRESULT TileHorizontal() override;
  HRESULT Cascade() override;
};
