/*
 * Declares the COM object through which automation clients insert waveform segments, either
 * through the interface itself or by member name through IDispatch. Arguments are pointers
 * throughout, inputs included, and each call reports success or failure in its HRESULT. The class
 * adds no data of its own, so nothing is remembered between calls.
 */
#pragma once
// The automation face of the segment insertion commands (Edit.InsertSegment): each member
// hands its by-reference arguments to CInsertSegment and writes back what the command changed
// (Points), as a client's variables expect.
#include "Vlr81470App_disp.h"
#include "atl.h"

class CInsertSegmentDispatch : public CComObjectRootEx<CComSingleThreadModel>,
                               public IDispatchImpl<CInsertSegmentDispatch, _CInsertSegment>,
                               public ISupportErrorInfoImpl<&IID__CInsertSegment> {
 public:
  // QueryInterface refuses an interface that is not listed here. ISupportErrorInfo lets a client
  // learn that failures of _CInsertSegment can carry an error description.
  BEGIN_COM_MAP(CInsertSegmentDispatch)
    COM_INTERFACE_ENTRY(_CInsertSegment)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  HRESULT AddDC(VARIANT_BOOL* Dialog, LONG* Points, DOUBLE* Offset, IDispatch** WaveViewCtl) override;
  // In this and the other members with a Dialog argument, a null Dialog answers E_POINTER; the
  // other pointers may be null.
  HRESULT AddNoise(VARIANT_BOOL* Dialog, LONG* Points, DOUBLE* Amplitude, DOUBLE* Offset,
                   IDispatch** WaveViewCtl) override;
  HRESULT AddExpFall(VARIANT_BOOL* Dialog, LONG* Points, DOUBLE* Amplitude, DOUBLE* Offset, LONG* Cycles,
                     DOUBLE* Phase, DOUBLE* DampFactor, IDispatch** WaveViewCtl) override;
  HRESULT AddExpRise(VARIANT_BOOL* Dialog, LONG* Points, DOUBLE* Amplitude, DOUBLE* Offset, LONG* Cycles,
                     DOUBLE* Phase, DOUBLE* DampFactor, IDispatch** WaveViewCtl) override;
  HRESULT AddSinc(VARIANT_BOOL* Dialog, LONG* Points, DOUBLE* Amplitude, DOUBLE* Offset, LONG* Cycles, DOUBLE* Phase,
                  LONG* ZeroCrossings, IDispatch** WaveViewCtl) override;
  HRESULT AddRamp(VARIANT_BOOL* Dialog, LONG* Points, DOUBLE* Amplitude, DOUBLE* Offset, LONG* Cycles, DOUBLE* Phase,
                  IDispatch** WaveViewCtl) override;
  HRESULT AddSquare(VARIANT_BOOL* Dialog, LONG* Points, DOUBLE* Amplitude, DOUBLE* Offset, LONG* Cycles,
                    DOUBLE* Phase, DOUBLE* DutyCycle, IDispatch** WaveViewCtl) override;
  HRESULT AddTriangle(VARIANT_BOOL* Dialog, LONG* Points, DOUBLE* Amplitude, DOUBLE* Offset, LONG* Cycles,
                      DOUBLE* Phase, IDispatch** WaveViewCtl) override;
  HRESULT AddSine(VARIANT_BOOL* Dialog, LONG* Points, DOUBLE* Amplitude, DOUBLE* Offset, LONG* Cycles, DOUBLE* Phase,
                  IDispatch** WaveViewCtl) override;
  // Takes ready-made data in place of shape parameters, so it has neither a Dialog flag nor
  // Points. A null wfData answers E_POINTER.
  HRESULT AddArbitrary(VARIANT* wfData, IDispatch** WaveViewCtl, VARIANT_BOOL* NormalizeData) override;
  // RemainingPoints is output only; its incoming value is not read.
  HRESULT get_CanAddWaveform(LONG* RemainingPoints, IDispatch** WaveViewCtl, VARIANT_BOOL* pVal) override;
};
