#include "server_root.h"

#include "subsystem_classes.h"

namespace {

// Makes one subsystem object bound to its root and hands out its dispatch interface.
template <class T>
HRESULT MakeBound(const std::shared_ptr<ServerLink>& link, CComPtr<IDispatch>& out) {
  CComObject<T>* object = nullptr;
  HRESULT hr = CComObject<T>::CreateInstance(&object);
  if (FAILED(hr)) return hr;
  CComPtr<IUnknown> keep(object->GetUnknown());
  object->BindRoot(link);
  return object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&out));
}

using Maker = HRESULT (*)(const std::shared_ptr<ServerLink>&, CComPtr<IDispatch>&);

// In the order of the root's getters, which is the order the objects are made in.
constexpr Maker kMakers[25] = {
    MakeBound<CVlr81470AM>,      MakeBound<CVlr81470Apply>,    MakeBound<CVlr81470BM>,
    MakeBound<CVlr81470Burst>,   MakeBound<CVlr81470Calibration>, MakeBound<CVlr81470Data>,
    MakeBound<CVlr81470Display>, MakeBound<CVlr81470FM>,       MakeBound<CVlr81470Format>,
    MakeBound<CVlr81470Frequency>, MakeBound<CVlr81470FSKey>,  MakeBound<CVlr81470Function>,
    MakeBound<CVlr81470IEEE488>, MakeBound<CVlr81470Marker>,   MakeBound<CVlr81470Memory>,
    MakeBound<CVlr81470Output>,  MakeBound<CVlr81470Phase>,    MakeBound<CVlr81470Pulse>,
    MakeBound<CVlr81470Setup>,   MakeBound<CVlr81470Status>,   MakeBound<CVlr81470Sweep>,
    MakeBound<CVlr81470System>,  MakeBound<CVlr81470Trigger>,  MakeBound<CVlr81470Unit>,
    MakeBound<CVlr81470Voltage>,
};
enum : size_t { kAM, kApply, kBM, kBurst, kCalibration, kData, kDisplay, kFM, kFormat, kFrequency, kFSKey,
                kFunction, kIEEE488, kMarker, kMemory, kOutput, kPhase, kPulse, kSetup, kStatus, kSweep,
                kSystem, kTrigger, kUnit, kVoltage };

bool IsTrue(VARIANT_BOOL flag) { return flag == VARIANT_TRUE; }

}  // namespace

HRESULT CVlr81470Server::FinalConstruct() {
  link_ = std::make_shared<ServerLink>();
  link_->root = this;
  // Numbers are formatted without the C locale, so the process's locale is left as it is.
  if (HRESULT hr = reporter_.Init(); FAILED(hr)) return hr;
  if (HRESULT hr = CoCreateInstance(CLSID_VlrIOManager, nullptr, CLSCTX_ALL, __uuidof(IVlrIOManager),
                                    reinterpret_cast<void**>(&manager_));
      FAILED(hr))
    return hr;
  if (HRESULT hr = CoCreateInstance(CLSID_VlrBlockFormatter, nullptr, CLSCTX_ALL, __uuidof(IVlrBlockFormatter),
                                    reinterpret_cast<void**>(&formatter_));
      FAILED(hr))
    return hr;
  for (size_t i = 0; i < objects_.size(); ++i)
    if (HRESULT hr = kMakers[i](link_, objects_[i]); FAILED(hr)) return hr;
  objects_[kIEEE488]->QueryInterface(__uuidof(IVlr81470IEEE488), reinterpret_cast<void**>(&ieee_));
  objects_[kFormat]->QueryInterface(__uuidof(IVlr81470Format), reinterpret_cast<void**>(&format_));
  return CoCreateFreeThreadedMarshaler(GetControllingUnknown(), &marshaler_);
}

void CVlr81470Server::FinalRelease() {
  if (link_) {
    std::lock_guard guard(link_->lock);
    link_->root = nullptr;
  }
  marshaler_.Release();
  ieee_.Release();
  format_.Release();
  for (auto& object : objects_) object.Release();
  session_.Release();
  manager_.Release();
  formatter_.Release();
}

HRESULT CVlr81470Server::InterfaceSupportsErrorInfo(REFIID riid) {
  return riid == __uuidof(IVlr81470Server) ? S_OK : S_FALSE;
}

HRESULT CVlr81470Server::CloseSession() {
  if (connected_) {
    session_.Release();
    connected_ = false;
    identification_.Empty();
  }
  return S_OK;
}

HRESULT CVlr81470Server::Close() {
  std::lock_guard guard(link_->lock);
  return CloseSession();
}

HRESULT CVlr81470Server::Connect(BSTR ConnectionName, BSTR IOProgID, VARIANT_BOOL IdDevice,
                                 VARIANT_BOOL ClearDevice) {
  std::lock_guard guard(link_->lock);
  // Memory exhausted while a VARIANT or text is built: reported, the session left as it is.
  return AnswerOutOfMemory([&] { return ConnectSession(ConnectionName, IOProgID, IdDevice, ClearDevice); },
                           [&] { return reporter_.ReportException(IDS_BAD_CONNECTION, E_FAIL, 0); }, E_FAIL);
}

HRESULT CVlr81470Server::ConnectSession(BSTR ConnectionName, BSTR IOProgID, VARIANT_BOOL IdDevice,
                                        VARIANT_BOOL ClearDevice) {
  connected_ = true;
  CloseSession();
  session_.Release();
  if (ConnectionName)
    connectionName_ = NewBstr(std::u16string_view(ConnectionName, SysStringLen(ConnectionName)));
  else
    connectionName_.Empty();

  auto pathA = [&](HRESULT h) {
    reporter_.ReportError(IDS_CONNECT_FAILED, h, 0);
    connected_ = true;
    CloseSession();
    session_.Release();
    return h;
  };

  const std::u16string_view progId = IOProgID ? std::u16string_view(IOProgID, SysStringLen(IOProgID)) : u"";
  if (progId == u"NONE") {
    HRESULT hr = manager_ ? manager_->Open(ConnectionName, &session_) : E_FAIL;
    if (FAILED(hr)) {
      session_.Release();
      return pathA(hr);
    }
    if (!session_) return pathA(E_FAIL);
  } else {
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(IOProgID ? IOProgID : u"", &clsid);
    if (FAILED(hr)) return pathA(hr);
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, __uuidof(IVlrIOSession), reinterpret_cast<void**>(&session_));
    if (FAILED(hr)) return pathA(hr);
    CComVariant address;
    address.bstrVal = NewBstr(connectionName_.view()).Detach();
    address.vt = VT_BSTR;
    if (FAILED(session_->Open(address))) return pathA(E_FAIL);
  }
  connected_ = true;

  HRESULT result = S_OK;
  if (IsTrue(ClearDevice)) {
    result = session_->Output(CommandVariant("*RST;*CLS"));
    if (FAILED(result)) return pathA(result);
  }
  // Identification runs either way; without IdDevice its outcome does not count.
  const HRESULT identified = Identify();
  if (!IsTrue(IdDevice)) return result;
  if (FAILED(identified)) {
    CloseSession();
    return reporter_.ReportException(IDS_BAD_CONNECTION, E_FAIL, 0);
  }
  return identified;
}

HRESULT CVlr81470Server::Identify() {
  std::lock_guard guard(link_->lock);
  CComBSTR text;
  HRESULT hr = ieee_ ? ieee_->get_IDN(&text) : E_FAIL;
  if (FAILED(hr)) return hr;
  const bool recognised = model_.ParseIdn(text.view());
  identification_ = std::move(text);
  identified_ = true;
  return recognised ? S_FALSE : S_OK;
}

HRESULT CVlr81470Server::IsModel81430A(bool* is81430A) {
  std::lock_guard guard(link_->lock);
  if (!identified_ && FAILED(Identify())) return E_FAIL;
  if (model_.model() == InstrumentModel::kUnknown) return E_FAIL;
  *is81430A = model_.is81430A();
  return S_OK;
}

HRESULT CVlr81470Server::get_ConnectionName(BSTR* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard guard(link_->lock);
  *pVal = nullptr;
  if (!connectionName_) return S_OK;
  // The property has no message of its own: a copy that cannot be made answers E_OUTOFMEMORY.
  return AnswerOutOfMemory([&] {
    *pVal = NewBstr(connectionName_.view()).Detach();
    return S_OK;
  }, [] { return E_OUTOFMEMORY; }, E_OUTOFMEMORY);
}

template <class I>
HRESULT CVlr81470Server::Hand(size_t index, I** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  if (!objects_[index]) return reporter_.ReportError(IDS_NOT_INITIALIZED, E_FAIL, 0);
  return objects_[index]->QueryInterface(__uuidof(I), reinterpret_cast<void**>(pVal));
}

HRESULT CVlr81470Server::get_AM(IVlr81470AM** pVal) { return Hand(kAM, pVal); }
HRESULT CVlr81470Server::get_Apply(IVlr81470Apply** pVal) { return Hand(kApply, pVal); }
HRESULT CVlr81470Server::get_BM(IVlr81470BM** pVal) { return Hand(kBM, pVal); }
HRESULT CVlr81470Server::get_Burst(IVlr81470Burst** pVal) { return Hand(kBurst, pVal); }
HRESULT CVlr81470Server::get_Calibration(IVlr81470Calibration** pVal) { return Hand(kCalibration, pVal); }
HRESULT CVlr81470Server::get_Data(IVlr81470Data** pVal) { return Hand(kData, pVal); }
HRESULT CVlr81470Server::get_Display(IVlr81470Display** pVal) { return Hand(kDisplay, pVal); }
HRESULT CVlr81470Server::get_FM(IVlr81470FM** pVal) { return Hand(kFM, pVal); }
HRESULT CVlr81470Server::get_Format(IVlr81470Format** pVal) { return Hand(kFormat, pVal); }
HRESULT CVlr81470Server::get_Frequency(IVlr81470Frequency** pVal) { return Hand(kFrequency, pVal); }
HRESULT CVlr81470Server::get_FSKey(IVlr81470FSKey** pVal) { return Hand(kFSKey, pVal); }
HRESULT CVlr81470Server::get_Function(IVlr81470Function** pVal) { return Hand(kFunction, pVal); }
HRESULT CVlr81470Server::get_IEEE488(IVlr81470IEEE488** pVal) { return Hand(kIEEE488, pVal); }
HRESULT CVlr81470Server::get_Marker(IVlr81470Marker** pVal) { return Hand(kMarker, pVal); }
HRESULT CVlr81470Server::get_Memory(IVlr81470Memory** pVal) { return Hand(kMemory, pVal); }
HRESULT CVlr81470Server::get_Output(IVlr81470Output** pVal) { return Hand(kOutput, pVal); }
HRESULT CVlr81470Server::get_Phase(IVlr81470Phase** pVal) { return Hand(kPhase, pVal); }
HRESULT CVlr81470Server::get_Pulse(IVlr81470Pulse** pVal) { return Hand(kPulse, pVal); }
HRESULT CVlr81470Server::get_Setup(IVlr81470Setup** pVal) { return Hand(kSetup, pVal); }
HRESULT CVlr81470Server::get_Status(IVlr81470Status** pVal) { return Hand(kStatus, pVal); }
HRESULT CVlr81470Server::get_Sweep(IVlr81470Sweep** pVal) { return Hand(kSweep, pVal); }
HRESULT CVlr81470Server::get_System(IVlr81470System** pVal) { return Hand(kSystem, pVal); }
HRESULT CVlr81470Server::get_Trigger(IVlr81470Trigger** pVal) { return Hand(kTrigger, pVal); }
HRESULT CVlr81470Server::get_Unit(IVlr81470Unit** pVal) { return Hand(kUnit, pVal); }
HRESULT CVlr81470Server::get_Voltage(IVlr81470Voltage** pVal) { return Hand(kVoltage, pVal); }

HRESULT CVlr81470Server::get_IO(IVlrIOSession** pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard guard(link_->lock);
  *pVal = nullptr;
  if (!session_) return reporter_.ReportError(IDS_NOT_INITIALIZED, E_FAIL, 0);
  return session_->QueryInterface(__uuidof(IVlrIOSession), reinterpret_cast<void**>(pVal));
}

HRESULT CVlr81470Server::put_IO(IVlrIOSession* newVal) {
  if (!newVal) return E_POINTER;
  std::lock_guard guard(link_->lock);
  session_.Release();
  connected_ = false;
  // The identification cached was the previous instrument's; the next IDN asks the new one.
  identification_.Empty();
  if (HRESULT hr = newVal->QueryInterface(__uuidof(IVlrIOSession), reinterpret_cast<void**>(&session_)); FAILED(hr))
    return hr;
  connected_ = true;
  CComBSTR address;
  const HRESULT hr = session_->get_Address(&address);
  // The session's own string, so nothing is copied.
  connectionName_.Attach(address.Detach());
  return hr;
}

HRESULT CVlr81470Server::get_CountryCode(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = 1;
  return S_OK;
}

// Only English is supported: any code is accepted and nothing changes.
HRESULT CVlr81470Server::put_CountryCode(LONG) { return S_OK; }
