#pragma once
// The automation face of the math commands (Application.Math): each member calls CMath on the
// active document window; the by-reference operation codes are written back as the command left
// them.
#include "Vlr81470App_disp.h"
#include "atl.h"

class CMathDispatch : public CComObjectRootEx<CComSingleThreadModel>,
                      public IDispatchImpl<CMathDispatch, _CMath>,
                      public ISupportErrorInfoImpl<&IID__CMath> {
 public:
  BEGIN_COM_MAP(CMathDispatch)
    COM_INTERFACE_ENTRY(_CMath)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  HRESULT get_CanDoMath(VARIANT_BOOL* pVal) override;
  HRESULT ShowAdd() override;
  HRESULT ShowSubtract() override;
  HRESULT ShowMultiply() override;
  HRESULT get_CanClip(VARIANT_BOOL* pVal) override;
  HRESULT Clip() override;
  HRESULT Absolute() override;
  HRESULT Filter(mathFilterOperation* Operation) override;
  HRESULT Windowing(mathWindowingOperation* Operation) override;
  HRESULT Invert() override;
  HRESULT Mirror() override;
  HRESULT ShowResize() override;
  HRESULT put_ExpandToFit(VARIANT_BOOL* newVal) override;
  HRESULT get_ExpandToFit(VARIANT_BOOL* pVal) override;
};
