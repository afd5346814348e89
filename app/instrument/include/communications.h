#pragma once
// CCommunications: the application's Communications command object. It keeps no connection of
// its own (that lives in the instrument wrapper): it runs the connection and send dialogs,
// reconnects to a stored address, sends the generator parameters alone, and downloads a
// waveform: the model's point limit, the 12-bit DAC codes and the fixed order of generator
// commands.
#include <string>

#include "Vlr81470AppInstrument_disp.h"
#include "atl.h"
#include "form.h"
#include "instrument_command_host.h"

class frmSendWaveform;

class CCommunications : public CComObjectRootEx<CComSingleThreadModel>,
                        public IDispatchImpl<CCommunications, _CCommunications>,
                        public ISupportErrorInfo {
 public:
  BEGIN_COM_MAP(CCommunications)
  COM_INTERFACE_ENTRY(_CCommunications)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  static constexpr LONG kConnectedTimeout = 12000;
  static constexpr LONG kSettleWait = 2000;
  static constexpr LONG kMaxPoints81430A = 16000;
  static constexpr LONG kMaxPoints81470A = 65536;
  static constexpr LONG kTooMuchDataMessage = 1156;

  // A new command object (AddRef-ed into *object) over the application.
  static HRESULT Create(InstrumentCommandHost& host, CCommunications** object);

  CCommunications();
  ~CCommunications();
  void FinalRelease();
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

  // ---- _CCommunications
  // The wrapper's idea of being connected; nothing is sent.
  HRESULT get_IsConnected(VARIANT_BOOL* pVal) override;
  // Opens the send dialog, connecting first when needed.
  HRESULT ShowSendWaveform() override;
  // The connection dialog, then a connection to the address chosen there.
  HRESULT ShowConnection(VARIANT_BOOL* pVal) override;

  // ---- for the application
  bool IsConnected();
  bool DoShowConnection();
  // Reconnects to a stored address; when it does not answer the connection dialog opens.
  bool ConnectToAddress(std::string& address, bool unused = false);
  // The three generator parameters alone. A failure is raised to the caller (ErrorRaised).
  void SendParameters(double& frequency, double& amplitude, double& offset);
  // Downloads normalized doubles as 12-bit codes under `name` ("VOLATILE": no copy), then
  // selects it and applies the parameters. False when refused or failed (already reported).
  bool SendWaveformData(VARIANT& points, std::string& name, double& frequency, double& amplitude, double& offset);
  // The wrapper's disconnect unloads the send dialog; the next opening loads it afresh.
  void UnloadSendWaveform();
  frmSendWaveform* SendWaveformForm() { return send_.get(); }
  InstrumentCommandHost& Host() { return *host_; }

 private:
  // Sends `command` when the wrapper's session is a serial one; answers whether it was.
  bool OutputOnSerial(const char16_t* command);
  // The time-out of a fresh connection, and remote mode on a serial line.
  void AfterConnect();
  void GiveMainWindowFocus();

  InstrumentCommandHost* host_ = nullptr;
  vlr::forms::FormPtr<frmSendWaveform> send_;
};

// The interface type of the wrapper's session ("ASRL" for serial), empty when there is none.
std::string SessionInterfaceType(CArb& arb);
