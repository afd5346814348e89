#include "automation_server.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <cctype>
#include <string>
#include <vector>

#include "Vlr81470App_disp.h"
#include "application.h"
#include "atl_registrar.h"
#include "codepage.h"
#include "errorinfo.h"
#include "local_server.h"
#include "mod_methods.h"

namespace {

// The class and its ProgIDs; %COMMAND% is the LocalServer32 command line.
constexpr const char* kRegistryScript = R"(
HKCR
{
  vlrWaveformEditor.Application = s 'Waveform Editor Application'
  {
    CLSID = s '{0B7FE4C2-B143-423D-BA45-0E20FD718D40}'
    CurVer = s 'vlrWaveformEditor.Application.1'
  }
  vlrWaveformEditor.Application.1 = s 'Waveform Editor Application'
  {
    CLSID = s '{0B7FE4C2-B143-423D-BA45-0E20FD718D40}'
  }
  NoRemove CLSID
  {
    ForceRemove {0B7FE4C2-B143-423D-BA45-0E20FD718D40} = s 'Waveform Editor Application'
    {
      ProgID = s 'vlrWaveformEditor.Application.1'
      VersionIndependentProgID = s 'vlrWaveformEditor.Application'
      LocalServer32 = s '%COMMAND%'
      'Programmable'
      TypeLib = s '{4F0C8E51-3E0C-4B8A-9A51-6B2D0F3A8E11}'
    }
  }
})";

std::string ProgramPath() {
  char exe[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  return n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string();
}

// The state of the registered class object. Everything runs on the user-interface thread: the
// bridge delivers incoming calls from its event loop.
struct ServerState {
  DWORD cookie = 0;
  bool startedByUser = false;
  bool hadApplication = false;  // an Application was made (or found) in this process
  LONG clients = 0;
};
ServerState g_server;

// An editor started for automation ends when its last client lets go, unless it is visible
// (a client made it visible: the user has it now).
void ClientLeft() {
  if (--g_server.clients > 0 || g_server.startedByUser) return;
  if (CApplication* app = TheApplication(); app && app->IsVisible()) return;
  QTimer::singleShot(0, [] {
    CApplication* app = TheApplication();
    if (g_server.clients > 0 || !app || app->IsVisible() || app->Terminating()) return;
    SetTheApplication(nullptr);
    QCoreApplication::quit();
  });
}

// What clients hold: every object of the model they reach (the Application their creation gave,
// and every object its members hand out) comes wrapped in one of these, so that
// - the program knows when its last client has let go of the last object;
// - a call after the Application has ended (the user closed the program while clients held on)
//   fails as a vanished server's would, and never reaches objects whose host has gone;
// - arguments given by value reach parameters declared by reference (a client on the bus, such
//   as a script, cannot say "by reference"): each is handed over as a reference to a copy.
// The Application itself is not held by its wrapper, so closing the program still ends it.
class CClientObject final : public IDispatch {
 public:
  // The Application's wrapper.
  explicit CClientObject(CApplication* application)
      : app_(application), target_(static_cast<IDispatch*>(application)) {
    ++g_server.clients;
  }
  // Another object of the model, handed out while `application` is live.
  CClientObject(CApplication* application, IDispatch* object) : app_(application), target_(object), held_(object) {
    ++g_server.clients;
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetTypeInfoCount(UINT* count) override {
    IDispatch* target = Target();
    return target ? target->GetTypeInfoCount(count) : RPC_E_DISCONNECTED;
  }
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
    IDispatch* target = Target();
    return target ? target->GetTypeInfo(index, lcid, info) : RPC_E_DISCONNECTED;
  }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
    IDispatch* target = Target();
    return target ? target->GetIDsOfNames(riid, names, count, lcid, ids) : RPC_E_DISCONNECTED;
  }
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* ex,
                 UINT* argErr) override {
    IDispatch* target = Target();
    if (!target) return RPC_E_DISCONNECTED;
    if (!params) return target->Invoke(id, riid, lcid, flags, params, result, ex, argErr);
    // The call's own arguments: values become references to copies; our wrappers given back
    // become the objects they stand for.
    const UINT n = params->cArgs;
    std::vector<CComVariant> copies(n);
    std::vector<VARIANT> args(n);
    for (UINT i = 0; i < n; ++i) {
      const VARIANT& given = params->rgvarg[i];
      args[i] = given;
      if ((given.vt & VT_BYREF) || (given.vt == VT_ERROR && given.scode == DISP_E_PARAMNOTFOUND)) continue;
      if (HRESULT hr = copies[i].Copy(&given); FAILED(hr)) return hr;
      if (copies[i].vt == VT_DISPATCH && copies[i].pdispVal) {
        if (auto* ours = dynamic_cast<CClientObject*>(copies[i].pdispVal)) {
          IDispatch* inner = ours->Target();
          if (!inner) return RPC_E_DISCONNECTED;
          copies[i] = inner;
        }
      }
      args[i].vt = VT_BYREF | VT_VARIANT;
      args[i].pvarVal = &copies[i];
    }
    DISPPARAMS call{n ? args.data() : nullptr, params->rgdispidNamedArgs, n, params->cNamedArgs};
    CComVariant scratch;
    VARIANT* out = result ? result : &scratch;
    const HRESULT hr = target->Invoke(id, riid, lcid, flags, &call, out, ex, argErr);
    // Objects handed out reach the client wrapped, as this one did.
    if (SUCCEEDED(hr) && (out->vt == VT_DISPATCH || out->vt == VT_UNKNOWN) && out->punkVal) {
      CComPtr<IDispatch> object;
      if (SUCCEEDED(out->punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&object)))) {
        CComPtr<IDispatch> wrapped;
        wrapped.Attach(new CClientObject(app_, object));
        VariantClear(out);
        out->vt = VT_DISPATCH;
        out->pdispVal = wrapped.Detach();
      }
    }
    return hr;
  }

 private:
  ~CClientObject() { ClientLeft(); }
  // The object while the Application it came from is the program's live one.
  IDispatch* Target() const {
    if (TheApplication() != app_ || app_->Terminating()) return nullptr;
    return target_;
  }
  std::atomic<ULONG> refs_{1};
  CApplication* app_;
  IDispatch* target_;
  CComPtr<IDispatch> held_;
};

HRESULT Fail(HRESULT hr, const std::string& text) {
  CComPtr<ICreateErrorInfo> create;
  if (SUCCEEDED(CreateErrorInfo(&create))) {
    const std::u16string source = u"vlrWaveformEditor.Application";
    const std::u16string description = from_utf8(text);
    create->SetSource(const_cast<LPOLESTR>(source.c_str()));
    create->SetDescription(const_cast<LPOLESTR>(description.c_str()));
    CComPtr<IErrorInfo> info;
    if (SUCCEEDED(create->QueryInterface(&info))) SetErrorInfo(0, info);
  }
  return hr;
}

// The class object: one per process, living as long as the program.
class CApplicationFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    CApplication* app = TheApplication();
    // The program is ending: its one Application has gone and is not made again.
    if (!app && g_server.hadApplication) return Fail(RPC_E_DISCONNECTED, "The application is closing.");
    if (!app) {
      CComObject<CApplication>* made = nullptr;
      if (FAILED(CComObject<CApplication>::CreateInstance(&made)))
        return Fail(E_FAIL, "The application could not be initialised.");
      CComPtr<IUnknown> keep(made->GetUnknown());  // the initialisation stored it in the global
      app = TheApplication();
      if (!app) return Fail(E_FAIL, "The application could not be initialised.");
      g_server.hadApplication = true;
    } else if (app->Terminating()) {
      return Fail(RPC_E_DISCONNECTED, "The application is closing.");
    }
    CComPtr<IDispatch> client;
    client.Attach(new CClientObject(app));
    return client->QueryInterface(riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};
CApplicationFactory g_factory;

}  // namespace

int RegistrationSwitch(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (a == "/regserver" || a == "-regserver") return 1;
    if (a == "/unregserver" || a == "-unregserver") return -1;
  }
  return 0;
}

HRESULT RegisterApplicationServer(bool doRegister) {
  const std::string program = ProgramPath();
  if (program.empty() || program[0] != '/') return E_FAIL;
  const std::string quoted = program.find(' ') == std::string::npos ? program : "\"" + program + "\"";
  const std::u16string command = from_utf8(quoted + " /Automation");
  CRegObject registrar;
  registrar.AddReplacement(u"COMMAND", command.c_str());
  const std::u16string path = from_utf8(program);
  if (doRegister) {
    if (HRESULT hr = registrar.StringRegister(std::string_view(kRegistryScript)); FAILED(hr)) return hr;
    return RegisterTypeLib_vlrWaveformEditor(TRUE, path.c_str());
  }
  // Both go whatever the other answers.
  const HRESULT typeLib = RegisterTypeLib_vlrWaveformEditor(FALSE, path.c_str());
  const HRESULT keys = registrar.StringUnregister(std::string_view(kRegistryScript));
  return FAILED(keys) ? keys : typeLib;
}

HRESULT RegisterApplicationClassObject(bool startedByUser) {
  if (g_server.cookie) return S_OK;
  g_server.startedByUser = startedByUser;
  g_server.hadApplication = TheApplication() != nullptr;
  return CoRegisterClassObject(CLSID_Application, &g_factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                               &g_server.cookie);
}

void RevokeApplicationClassObject() {
  if (!g_server.cookie) return;
  CoRevokeClassObject(g_server.cookie);
  g_server.cookie = 0;
}

LONG ApplicationClientCount() { return g_server.cookie ? g_server.clients : 0; }
