#pragma once
// The stateless waveform arithmetic service the manager hands out as Math.
#include "waveform_module.h"

class CVlrWaveMath : public CComObjectRootEx<CComSingleThreadModel>,
                     public CComCoClass<CVlrWaveMath, &CLSID_VlrWaveMath>,
                     public ISupportErrorInfoImpl<&IID_IVlrWaveMath>,
                     public IDispatchImpl<CVlrWaveMath, IVlrWaveMath> {
 public:
  DECLARE_NO_REGISTRY()
  BEGIN_COM_MAP(CVlrWaveMath)
  COM_INTERFACE_ENTRY(IVlrWaveMath)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  HRESULT Unary(BSTR opCode, VARIANT varOp, VARIANT* Result) override;
  HRESULT Binary(BSTR opCode, VARIANT varOp1, VARIANT varOp2, VlrMathOptions MathOption, VARIANT_BOOL* pvbOverFlow,
                 VARIANT* Result) override;
  HRESULT Interpolate(BSTR opCode, VARIANT varOp, LONG newSize, VARIANT* Result) override;
  HRESULT ConvertToDouble(VARIANT SourceDataPoints, VARIANT* Result) override;

 private:
  // Like every report of the document model, without an interface GUID.
  HRESULT Error(LONG id) { return ReportError(CLSID_VlrWaveMath, id, GUID_NULL, DISP_E_EXCEPTION); }
};
