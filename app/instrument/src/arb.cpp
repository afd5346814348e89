#include "arb.h"

#include "codepage.h"
#include "runtime.h"
#include "vb_conv.h"

namespace {

// Error 91 of the run time: the generator object could not be created.
constexpr HRESULT kObjectNotSet = static_cast<HRESULT>(0x800A005B);

constexpr LONG kDetailsKind = 3;
constexpr LONG kExtraOnlyKind = 5;
constexpr LONG kNoMessage = -1;
constexpr LONG kOperationCompleteTimeout = 20000;
constexpr int kMaxErrorEntries = 32;
constexpr const char* kQueueNotEmptied = "The instrument's error queue did not empty after 32 errors.";

HRESULT ReportFailure(HRESULT hr, const char16_t* source, const char16_t* description) {
  CComPtr<ICreateErrorInfo> create;
  if (SUCCEEDED(CreateErrorInfo(&create))) {
    create->SetGUID(__uuidof(IVlr81470Server));
    create->SetSource(const_cast<LPOLESTR>(source));
    create->SetDescription(const_cast<LPOLESTR>(description));
    CComPtr<IErrorInfo> info = CComPtr<IErrorInfo>::from(create.get());
    SetErrorInfo(0, info);
  }
  return hr;
}

// Fills the run time's Err from a failed call and its error information, as the error
// reporter reads it.
void TrapFailure(HRESULT hr) {
  std::string source, description;
  CComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, &info) == S_OK && info) {
    CComBSTR text;
    if (SUCCEEDED(info->GetDescription(&text))) description = to_utf8(text.view());
    CComBSTR from;
    if (SUCCEEDED(info->GetSource(&from))) source = to_utf8(from.view());
  }
  try {
    vlr::forms::Err().Raise(hr, source, description);
  } catch (const vlr::forms::ErrorRaised&) {
  }
}

// Reads a reply of comma-separated fields into `count` strings; fields the reply lacks are empty.
HRESULT EnterFields(IVlrIOSession* session, size_t count, std::vector<std::u16string>* fields) {
  CComVariant reply;
  reply.vt = VT_ARRAY | VT_BSTR;
  reply.parray = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(count));
  if (!reply.parray) return E_OUTOFMEMORY;
  CComBSTR format(u"K");
  HRESULT hr = session->Enter(&reply, format);
  if (FAILED(hr)) return hr;
  if (reply.vt != (VT_ARRAY | VT_BSTR) || !reply.parray) return DISP_E_TYPEMISMATCH;
  fields->clear();
  for (LONG i = 0; i < static_cast<LONG>(count); ++i) {
    CComBSTR field;
    hr = SafeArrayGetElement(reply.parray, &i, &field.m_str);
    if (FAILED(hr)) return hr;
    fields->emplace_back(field.view());
  }
  return S_OK;
}

CComVariant Text(const char16_t* text) {
  CComVariant v;
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(text);
  return v;
}

template <class I>
HRESULT PassOut(IVlr81470Server* generator, HRESULT (IVlr81470Server::*get)(I**), I** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!generator) return ReportFailure(kObjectNotSet, CArb::kSource, u"Object variable or With block variable not set");
  return (generator->*get)(out);
}

}  // namespace

HRESULT CArb::Create(InstrumentHost& host, CArb** arb) {
  if (!arb) return E_POINTER;
  *arb = nullptr;
  CComObject<CArb>* object = nullptr;
  HRESULT hr = CComObject<CArb>::CreateInstance(&object);
  if (FAILED(hr)) return hr;
  object->host_ = &host;
  object->AddRef();
  *arb = object;
  return S_OK;
}

HRESULT CArb::FinalConstruct() {
  // Without a generator the wrapper still exists; every call that needs it fails.
  CLSID clsid{};
  if (SUCCEEDED(CLSIDFromProgID(kGeneratorProgID, &clsid)))
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IVlr81470Server),
                     reinterpret_cast<void**>(&generator_));
  return S_OK;
}

void CArb::FinalRelease() {
  // The holder is going away: no disconnect event any more.
  if (connected_ && generator_) generator_->Close();
  connected_ = false;
  generator_.Release();
}

HRESULT CArb::InterfaceSupportsErrorInfo(REFIID riid) {
  return riid == __uuidof(IVlr81470Server) ? S_OK : S_FALSE;
}

CComPtr<IVlrIOSession> CArb::Session(HRESULT* hr) {
  CComPtr<IVlrIOSession> session;
  *hr = get_IO(&session);
  if (SUCCEEDED(*hr) && !session) *hr = E_POINTER;
  return SUCCEEDED(*hr) ? session : nullptr;
}

void CArb::DetectModel() {
  modelType_ = 0;
  if (!connected_) return;
  HRESULT hr = S_OK;
  CComPtr<IVlrIOSession> session = Session(&hr);
  if (!session) return;
  CComVariant idn = Text(u"*IDN?");
  if (FAILED(session->Output(idn))) return;
  std::vector<std::u16string> fields;
  if (FAILED(EnterFields(session, 4, &fields))) return;
  // The whole model field must match, case and all.
  if (fields[1] == u"81430A")
    modelType_ = 1;
  else if (fields[1] == u"81470A")
    modelType_ = 2;
}

bool CArb::Is81430A() {
  if (modelType_ == 0) DetectModel();
  return modelType_ == 1;
}

bool CArb::Is81470A() {
  if (modelType_ == 0) DetectModel();
  return modelType_ == 2;
}

bool CArb::IsConnected(bool& VerifyConnection) {
  if (VerifyConnection) {
    DetectModel();
    if (modelType_ == 0) connected_ = false;
  }
  return connected_;
}

HRESULT CArb::get_Timeout(LONG* milliseconds) {
  if (!milliseconds) return E_POINTER;
  HRESULT hr = S_OK;
  CComPtr<IVlrIOSession> session = Session(&hr);
  return session ? session->get_Timeout(milliseconds) : hr;
}

HRESULT CArb::put_Timeout(LONG TimeoutVal) {
  HRESULT hr = S_OK;
  CComPtr<IVlrIOSession> session = Session(&hr);
  return session ? session->put_Timeout(TimeoutVal) : hr;
}

void CArb::OperationComplete() {
  std::string message;
  bool show = true;
  auto step = [&](HRESULT hr) {
    if (FAILED(hr)) CommandError(message, show);
    return SUCCEEDED(hr);
  };
  HRESULT hr = S_OK;
  CComPtr<IVlrIOSession> session = Session(&hr);
  if (!step(hr)) return;  // every later step needs the session
  LONG remembered = 0;
  const bool known = step(session->get_Timeout(&remembered));
  step(session->put_Timeout(kOperationCompleteTimeout));
  CComVariant reply;
  CComVariant opc = Text(u"*OPC?");
  step(session->Query(opc, &reply));
  if (known) step(session->put_Timeout(remembered));
}

void CArb::CommandError(std::string& MsgStr, bool& ShowErrors) {
  bool found = false;
  HRESULT hr = S_OK;
  CComPtr<IVlrIOSession> session = Session(&hr);
  double code = 0;
  int entries = 0;
  if (session) {
    do {
      // An instrument that answers an error for ever must not hold the user interface.
      if (entries == kMaxErrorEntries) {
        MsgStr += kQueueNotEmptied;
        MsgStr += "\n";
        break;
      }
      CComVariant reply;
      CComVariant opc = Text(u"*OPC?");
      if (FAILED(hr = session->Query(opc, &reply))) break;
      CComVariant err = Text(u"SYSTem:ERRor?");
      if (FAILED(hr = session->Output(err))) break;
      std::vector<std::u16string> fields;
      if (FAILED(hr = EnterFields(session, 2, &fields))) break;
      const std::string number = to_utf8(fields[0]);
      code = vb::Val(number);
      if (code != 0) {
        ++entries;
        if (!found) MsgStr = "SCPI Error(s)::\n";
        found = true;
        MsgStr += number + "," + to_utf8(fields[1]) + "\n";
      }
    } while (code != 0);
  }
  if (FAILED(hr)) {
    TrapFailure(hr);
    if (host_) host_->HandleError("CommandError()", kDetailsKind, kNoMessage, {});
    return;
  }
  if (ShowErrors && found && host_) host_->HandleError("SCPI Command Error", kExtraOnlyKind, kNoMessage, MsgStr);
}

HRESULT CArb::Close() {
  if (generator_) generator_->Close();
  connected_ = false;
  modelType_ = 0;
  CComBSTR name;
  if (generator_) generator_->get_ConnectionName(&name);
  if (events_) events_->OnDisconnect(std::u16string(name.view()));
  return S_OK;
}

HRESULT CArb::Connect(BSTR ConnectionName, BSTR IOProgID, VARIANT_BOOL IdDevice, VARIANT_BOOL ClearDevice) {
  const std::u16string requested(ConnectionName ? std::u16string_view(ConnectionName, SysStringLen(ConnectionName))
                                                : std::u16string_view());
  CComBSTR current;
  HRESULT hr = generator_ ? generator_->get_ConnectionName(&current) : kObjectNotSet;
  // A failed connection is silent: the caller asks IsConnected.
  if (FAILED(hr)) {
    connected_ = false;
    modelType_ = 0;
    return S_OK;
  }
  // The same name while still connected keeps the session; once the connection was found
  // lost, the same name connects anew, or the instrument could never be reached again.
  if (current.view() != requested || !connected_) {
    if (connected_) Close();
    modelType_ = 0;
    hr = generator_->Connect(ConnectionName, IOProgID, IdDevice, ClearDevice);
    if (FAILED(hr)) {
      connected_ = false;
      return S_OK;
    }
    connected_ = true;
  }
  if (events_) events_->OnConnect(requested);
  return S_OK;
}

HRESULT CArb::get_ConnectionName(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  if (!generator_) return ReportFailure(kObjectNotSet, kSource, u"Object variable or With block variable not set");
  return generator_->get_ConnectionName(pVal);
}

HRESULT CArb::NotImplemented() { return ReportFailure(kNotImplemented, kSource, u"Not Implemented"); }

HRESULT CArb::get_AM(IVlr81470AM** pVal) { return PassOut(generator_.get(), &IVlr81470Server::get_AM, pVal); }
HRESULT CArb::get_Apply(IVlr81470Apply** pVal) { return PassOut(generator_.get(), &IVlr81470Server::get_Apply, pVal); }
HRESULT CArb::get_BM(IVlr81470BM** pVal) { return PassOut(generator_.get(), &IVlr81470Server::get_BM, pVal); }
HRESULT CArb::get_Burst(IVlr81470Burst** pVal) { return PassOut(generator_.get(), &IVlr81470Server::get_Burst, pVal); }
HRESULT CArb::get_Calibration(IVlr81470Calibration** pVal) {
  return PassOut(generator_.get(), &IVlr81470Server::get_Calibration, pVal);
}
HRESULT CArb::get_Data(IVlr81470Data** pVal) { return PassOut(generator_.get(), &IVlr81470Server::get_Data, pVal); }
HRESULT CArb::get_Frequency(IVlr81470Frequency** pVal) {
  return PassOut(generator_.get(), &IVlr81470Server::get_Frequency, pVal);
}
HRESULT CArb::get_Function(IVlr81470Function** pVal) {
  return PassOut(generator_.get(), &IVlr81470Server::get_Function, pVal);
}
HRESULT CArb::get_IEEE488(IVlr81470IEEE488** pVal) {
  return PassOut(generator_.get(), &IVlr81470Server::get_IEEE488, pVal);
}
HRESULT CArb::get_Setup(IVlr81470Setup** pVal) { return PassOut(generator_.get(), &IVlr81470Server::get_Setup, pVal); }
HRESULT CArb::get_System(IVlr81470System** pVal) {
  return PassOut(generator_.get(), &IVlr81470Server::get_System, pVal);
}
HRESULT CArb::get_Voltage(IVlr81470Voltage** pVal) {
  return PassOut(generator_.get(), &IVlr81470Server::get_Voltage, pVal);
}
HRESULT CArb::get_IO(IVlrIOSession** pVal) { return PassOut(generator_.get(), &IVlr81470Server::get_IO, pVal); }

// The subsystems the application never drives are refused before anything is sent.
#define VLR_ARB_REFUSED(Name, Type)              \
  HRESULT CArb::get_##Name(Type** pVal) {        \
    if (pVal) *pVal = nullptr;                   \
    return NotImplemented();                     \
  }
VLR_ARB_REFUSED(Display, IVlr81470Display)
VLR_ARB_REFUSED(FM, IVlr81470FM)
VLR_ARB_REFUSED(Format, IVlr81470Format)
VLR_ARB_REFUSED(FSKey, IVlr81470FSKey)
VLR_ARB_REFUSED(Marker, IVlr81470Marker)
VLR_ARB_REFUSED(Memory, IVlr81470Memory)
VLR_ARB_REFUSED(Output, IVlr81470Output)
VLR_ARB_REFUSED(Phase, IVlr81470Phase)
VLR_ARB_REFUSED(Pulse, IVlr81470Pulse)
VLR_ARB_REFUSED(Status, IVlr81470Status)
VLR_ARB_REFUSED(Sweep, IVlr81470Sweep)
VLR_ARB_REFUSED(Trigger, IVlr81470Trigger)
VLR_ARB_REFUSED(Unit, IVlr81470Unit)
#undef VLR_ARB_REFUSED

HRESULT CArb::GetScreenImage(IPictureDisp** picture) {
  if (picture) *picture = nullptr;
  return NotImplemented();
}

HRESULT CArb::put_IO(IVlrIOSession* newVal) {
  if (!generator_) return ReportFailure(kObjectNotSet, kSource, u"Object variable or With block variable not set");
  return generator_->put_IO(newVal);
}

HRESULT CArb::get_CountryCode(LONG* pVal) {
  if (!pVal) return E_POINTER;
  if (!generator_) return ReportFailure(kObjectNotSet, kSource, u"Object variable or With block variable not set");
  return generator_->get_CountryCode(pVal);
}

HRESULT CArb::put_CountryCode(LONG newVal) {
  if (!generator_) return ReportFailure(kObjectNotSet, kSource, u"Object variable or With block variable not set");
  return generator_->put_CountryCode(newVal);
}
