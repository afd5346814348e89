#pragma once
// CWaveform, what an automation client receives from Application.Waveforms: a thin wrapper of
// one open document window, its length, its points, its activation and its name.
#include <QPointer>

#include "Vlr81470App_disp.h"
#include "atl.h"

class frmDocument;

class CWaveform : public CComObjectRootEx<CComSingleThreadModel>, public IDispatchImpl<CWaveform, _CWaveform> {
 public:
  BEGIN_COM_MAP(CWaveform)
    COM_INTERFACE_ENTRY(_CWaveform)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  HRESULT get_Length(LONG* pVal) override;
  HRESULT get_Data(VARIANT DataType, VARIANT* pVal) override;
  HRESULT put_Data(VARIANT newVal) override;
  HRESULT get_Active(VARIANT_BOOL* pVal) override;
  HRESULT put_Active(VARIANT_BOOL* newVal) override;
  HRESULT get_Caption(VARIANT* pVal) override;

  void SetDocument(frmDocument* document);

 private:
  // The window, or error 91 when the wrapper has none, or error 364 when it has gone.
  frmDocument& Window();
  frmDocument* document_ = nullptr;
  bool hasDocument_ = false;
};
