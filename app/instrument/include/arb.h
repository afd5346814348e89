#pragma once
// CArb: the application's one link to a waveform generator. It stands in front of its own
// generator object ("Vlr.81470"): most members of the generator's root interface pass through,
// the subsystems the application never uses answer "Not Implemented". On top it keeps the
// application's own idea of being connected and of the attached model, tells its holder about
// connections, and offers the helpers of the download road.
#include <string>

#include "Vlr81470Server_disp.h"
#include "atl.h"
#include "instrument_host.h"

// The one holder's handler of the wrapper's events.
class CArbEvents {
 public:
  virtual ~CArbEvents() = default;
  virtual void OnConnect(const std::u16string& connectionName) = 0;
  virtual void OnDisconnect(const std::u16string& connectionName) = 0;
};

class CArb : public CComObjectRootEx<CComSingleThreadModel>,
             public IDispatchImpl<CArb, IVlr81470Server>,
             public ISupportErrorInfo {
 public:
  BEGIN_COM_MAP(CArb)
  COM_INTERFACE_ENTRY(IVlr81470Server)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  // What the failure of a refused member carries.
  static constexpr HRESULT kNotImplemented = static_cast<HRESULT>(-99);
  static constexpr const char16_t* kSource = u"ArbApp.CArb";
  static constexpr const char16_t* kGeneratorProgID = u"Vlr.81470";

  // A new wrapper (AddRef-ed into *arb) with its generator object; the host's reporter shows
  // the instrument's errors.
  static HRESULT Create(InstrumentHost& host, CArb** arb);

  HRESULT FinalConstruct();
  void FinalRelease();
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

  void SetEventSink(CArbEvents* sink) { events_ = sink; }

  // ---- own members
  bool Is81430A();
  bool Is81470A();
  // With VerifyConnection the instrument is identified again; an unknown model disconnects.
  bool IsConnected(bool& VerifyConnection);
  HRESULT get_Timeout(LONG* milliseconds);
  HRESULT put_Timeout(LONG TimeoutVal);
  // Waits up to 20 s for the instrument's pending operations; a failure shows its errors.
  void OperationComplete();
  // Reads the error queue empty (at most 32 errors, then a line saying it did not empty);
  // MsgStr gets the errors found, shown when ShowErrors is true.
  void CommandError(std::string& MsgStr, bool& ShowErrors);

  // ---- IVlr81470Server
  HRESULT Close() override;
  HRESULT Connect(BSTR ConnectionName, BSTR IOProgID, VARIANT_BOOL IdDevice, VARIANT_BOOL ClearDevice) override;
  HRESULT get_ConnectionName(BSTR* pVal) override;
  HRESULT get_AM(IVlr81470AM** pVal) override;
  HRESULT get_Apply(IVlr81470Apply** pVal) override;
  HRESULT get_BM(IVlr81470BM** pVal) override;
  HRESULT get_Burst(IVlr81470Burst** pVal) override;
  HRESULT get_Calibration(IVlr81470Calibration** pVal) override;
  HRESULT get_Data(IVlr81470Data** pVal) override;
  HRESULT get_Display(IVlr81470Display** pVal) override;
  HRESULT get_FM(IVlr81470FM** pVal) override;
  HRESULT get_Format(IVlr81470Format** pVal) override;
  HRESULT get_Frequency(IVlr81470Frequency** pVal) override;
  HRESULT get_FSKey(IVlr81470FSKey** pVal) override;
  HRESULT get_Function(IVlr81470Function** pVal) override;
  HRESULT GetScreenImage(IPictureDisp** picture) override;
  HRESULT get_IEEE488(IVlr81470IEEE488** pVal) override;
  HRESULT get_Marker(IVlr81470Marker** pVal) override;
  HRESULT get_Memory(IVlr81470Memory** pVal) override;
  HRESULT get_Output(IVlr81470Output** pVal) override;
  HRESULT get_Phase(IVlr81470Phase** pVal) override;
  HRESULT get_Pulse(IVlr81470Pulse** pVal) override;
  HRESULT get_Setup(IVlr81470Setup** pVal) override;
  HRESULT get_Status(IVlr81470Status** pVal) override;
  HRESULT get_Sweep(IVlr81470Sweep** pVal) override;
  HRESULT get_System(IVlr81470System** pVal) override;
  HRESULT get_Trigger(IVlr81470Trigger** pVal) override;
  HRESULT get_Unit(IVlr81470Unit** pVal) override;
  HRESULT get_Voltage(IVlr81470Voltage** pVal) override;
  HRESULT get_IO(IVlrIOSession** pVal) override;
  HRESULT put_IO(IVlrIOSession* newVal) override;
  HRESULT get_CountryCode(LONG* pVal) override;
  HRESULT put_CountryCode(LONG newVal) override;

 private:
  // 0 unknown (or not connected), 1 the 81430A, 2 the 81470A.
  void DetectModel();
  HRESULT NotImplemented();
  CComPtr<IVlrIOSession> Session(HRESULT* hr);

  InstrumentHost* host_ = nullptr;
  CComPtr<IVlr81470Server> generator_;
  LONG modelType_ = 0;
  bool connected_ = false;
  CArbEvents* events_ = nullptr;
};
