#include "communications.h"

#include "dac_codes.h"

#include "VlrIOUtils.h"
#include "arb.h"
#include "frm_connect.h"
#include "frm_send_waveform.h"
#include "instrument_trap.h"
#include "mod_time.h"

using namespace vlr::forms;
using namespace vlr::instrument;

namespace {

CComPtr<IVlrIOSession> SessionOf(CArb& arb) {
  CComPtr<IVlrIOSession> io;
  Check(arb.get_IO(&io), "reaching the instrument's session");
  if (!io) RaiseHresult(E_POINTER, "reaching the instrument's session");
  return io;
}

void Output(CArb& arb, const char16_t* command) {
  CComVariant text(command);
  Check(SessionOf(arb)->Output(text), "sending a command");
}

// The number of elements of a one-dimensional array, whatever its lower bound.
LONG PointCount(const VARIANT& points) {
  const VARIANT& v = (points.vt & VT_BYREF) && (points.vt & ~VT_BYREF) == VT_VARIANT ? *points.pvarVal : points;
  SAFEARRAY* array = nullptr;
  if (v.vt & VT_ARRAY) array = (v.vt & VT_BYREF) ? *v.pparray : v.parray;
  if (!array) RaiseError(13);  // type mismatch: no array to send
  LONG lower = 0, upper = -1;
  Check(SafeArrayGetLBound(array, 1, &lower), "counting the points");
  Check(SafeArrayGetUBound(array, 1, &upper), "counting the points");
  return upper - lower + 1;
}

}  // namespace

std::string SessionInterfaceType(CArb& arb) {
  CComPtr<IVlrIOSession> io;
  if (FAILED(arb.get_IO(&io)) || !io) return {};
  CComBSTR kind;
  if (FAILED(io->get_InterfaceType(&kind))) return {};
  return Utf8(kind);
}

HRESULT CCommunications::Create(InstrumentCommandHost& host, CCommunications** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  CComObject<CCommunications>* created = nullptr;
  HRESULT hr = CComObject<CCommunications>::CreateInstance(&created);
  if (FAILED(hr)) return hr;
  created->host_ = &host;
  created->AddRef();
  *object = created;
  return S_OK;
}

CCommunications::CCommunications() = default;
CCommunications::~CCommunications() = default;

void CCommunications::FinalRelease() {
  // Still answering at shutdown: close, so the holder hears of it. Nothing here may fail the
  // release.
  try {
    if (CArb* arb = host_ ? host_->GetArb() : nullptr) {
      bool verify = true;
      if (arb->IsConnected(verify)) arb->Close();
    }
  } catch (...) {
  }
  send_.reset();
}

HRESULT CCommunications::InterfaceSupportsErrorInfo(REFIID riid) {
  return riid == __uuidof(_CCommunications) ? S_OK : S_FALSE;
}

bool CCommunications::IsConnected() {
  CArb* arb = host_->GetArb();
  bool verify = false;
  return arb && arb->IsConnected(verify);
}

HRESULT CCommunications::get_IsConnected(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = IsConnected() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

bool CCommunications::OutputOnSerial(const char16_t* command) {
  CArb* arb = host_->GetArb();
  if (!arb || SessionInterfaceType(*arb) != "ASRL") return false;
  Output(*arb, command);
  return true;
}

void CCommunications::AfterConnect() {
  CArb* arb = host_->GetArb();
  Check(arb->put_Timeout(kConnectedTimeout), "setting the time-out");
  OutputOnSerial(u":SYST:REMote");
}

void CCommunications::GiveMainWindowFocus() {
  Form* main = host_->MainForm();
  if (main && main->Loaded()) main->Window()->activateWindow();
}

bool CCommunications::DoShowConnection() {
  bool result = false;
  FormPtr<frmConnect> dialog = NewForm<frmConnect>(*host_);
  try {
    if (host_->Visible()) {
      dialog->Show(vbModal, host_->MainForm());
      GiveMainWindowFocus();
      modTime::WaitMilliseconds(kSettleWait);
    } else {
      // Started by automation: shown for the dialog, hidden again afterwards.
      host_->SetVisible(true);
      dialog->Load();
      dialog->CountryCode(host_->CountryCode());
      dialog->Show(vbModal, host_->MainForm());
      GiveMainWindowFocus();
      host_->SetVisible(false);
    }
    CArb* arb = host_->GetArb();
    if (!arb) RaiseHresult(E_POINTER, "reaching the instrument wrapper");
    std::string address;
    if (dialog->Connected(address)) {
      Check(arb->Connect(Bstr(address), CComBSTR(u"NONE"), VARIANT_TRUE, VARIANT_FALSE), "connecting");
      AfterConnect();
    }
    bool verify = true;
    result = arb->IsConnected(verify);
    host_->UpdateMenuButtons();
  } catch (const ErrorRaised&) {
    host_->HandleError("Communications.ShowConnection", kDetailsKind, kNoMessage, {});
  }
  if (dialog->Loaded()) dialog->Unload();
  return result;
}

HRESULT CCommunications::ShowConnection(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = DoShowConnection() ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CCommunications::ShowSendWaveform() {
  try {
    if (!IsConnected() && !DoShowConnection()) return S_OK;
    if (!send_) send_ = NewForm<frmSendWaveform>(*host_, *this);
    send_->Show(vbModal, host_->MainForm());
    if (host_->Visible()) GiveMainWindowFocus();
  } catch (const ErrorRaised&) {
    host_->HandleError("Communications.SendWaveform()", kDetailsKind, kNoMessage, {});
  }
  return S_OK;
}

void CCommunications::UnloadSendWaveform() {
  if (send_ && send_->Loaded()) send_->Unload();
}

bool CCommunications::ConnectToAddress(std::string& address, bool /*unused*/) {
  try {
    CArb* arb = host_->GetArb();
    if (!arb) return false;
    // The wrapper connects anew when the name matches but the connection was found lost.
    Check(arb->Connect(Bstr(address), CComBSTR(u"NONE"), VARIANT_TRUE, VARIANT_FALSE), "connecting");
    bool verify = true;
    if (arb->IsConnected(verify))
      AfterConnect();
    else
      DoShowConnection();
    host_->UpdateMenuButtons();
    return IsConnected();
  } catch (const ErrorRaised&) {
    return false;
  }
}

void CCommunications::SendParameters(double& frequency, double& amplitude, double& offset) {
  if (!IsConnected()) return;
  CArb& arb = *host_->GetArb();
  if (OutputOnSerial(u":SYST:REM")) arb.OperationComplete();
  CComPtr<IVlr81470Frequency> freq;
  Check(arb.get_Frequency(&freq), "reaching the frequency");
  Check(freq->put_Frequency(frequency), "setting the frequency");
  CComPtr<IVlr81470Voltage> voltage;
  Check(arb.get_Voltage(&voltage), "reaching the voltage");
  Check(voltage->put_Voltage(amplitude), "setting the amplitude");
  Check(voltage->put_Offset(offset), "setting the offset");
  modTime::WaitMilliseconds(kSettleWait);
  std::string message;
  bool show = true;
  arb.CommandError(message, show);
}

bool CCommunications::SendWaveformData(VARIANT& points, std::string& name, double& frequency, double& amplitude,
                                       double& offset) {
  CArb* arb = host_->GetArb();
  bool verify = true;
  if (!arb || !arb->IsConnected(verify)) return false;

  bool cursorShown = false;
  bool timeoutLifted = false;
  LONG remembered = 0;
  try {
    const LONG count = PointCount(points);
    OutputOnSerial(u":SYST:REMote");
    const LONG limit = arb->Is81430A() ? kMaxPoints81430A : kMaxPoints81470A;
    if (count > limit) {
      host_->HandleError("SendWaveformData", kMessageKind, kTooMuchDataMessage, {});
      return false;
    }
    Screen().SetMousePointer(vbHourglass);
    cursorShown = true;

    // The block's length grows with the points: no time-out for the transfer alone.
    Check(arb->get_Timeout(&remembered), "reading the time-out");
    Check(arb->put_Timeout(0), "lifting the time-out");
    timeoutLifted = true;
    MathHost& math = host_->GetMathHost();
    CComVariant codes = DacCodes12(math, points);
    CComPtr<IVlr81470Data> data;
    Check(arb->get_Data(&data), "reaching the data subsystem");
    Check(data->DAC(codes), "sending the DAC codes");
    timeoutLifted = false;
    Check(arb->put_Timeout(remembered), "restoring the time-out");

    const CComBSTR target = Bstr(name);
    if (name != "VOLATILE") Check(data->Copy(target), "copying the waveform to its memory");
    CComPtr<IVlr81470Function> function;
    Check(arb->get_Function(&function), "reaching the function subsystem");
    Check(function->put_User(target), "selecting the user waveform");
    Check(function->put_Shape(CComBSTR(u"USER")), "selecting the user shape");
    CComPtr<IVlr81470Apply> apply;
    Check(arb->get_Apply(&apply), "reaching the apply subsystem");
    Check(apply->User(frequency, amplitude, offset), "applying the parameters");
    CComPtr<IVlr81470IEEE488> ieee;
    Check(arb->get_IEEE488(&ieee), "reaching the IEEE 488.2 subsystem");
    BYTE complete = 0;
    do {
      Check(ieee->get_OperationComplete(&complete), "waiting for the instrument");
    } while (complete != 1);
    Screen().SetMousePointer(vbDefault);
    return true;
  } catch (const ErrorRaised&) {
    // Err keeps the failure while the cursor and the time-out are put back.
    const ErrObject failure = Err();
    if (cursorShown) Screen().SetMousePointer(vbDefault);
    if (timeoutLifted) arb->put_Timeout(remembered);
    Err() = failure;
    host_->HandleError("Communications.SendWaveformData()", kDetailsKind, kNoMessage, {});
    return false;
  }
}
