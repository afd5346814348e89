#include "mod_methods.h"

#include "frm_about.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "application.h"
#include "automation_server.h"
#include "communications.h"
#include "file_command.h"
#include "frm_properties.h"
#include "insert_segment.h"
#include "frm_add_waveform.h"
#include "frm_print_preview.h"
#include "math_command.h"
#include "codepage.h"
#include "frm_document.h"
#include "frm_main.h"
#include "frm_splash.h"
#include "modal.h"
#include "registry.h"
#include "resources.h"
#include "runtime.h"
#include "trap.h"

using shell::Check;

namespace {

CComPtr<IUnknown> g_ApplicationHold;
CApplication* g_Application = nullptr;
std::unique_ptr<CErrorHandler> g_ErrorHandler;
CComPtr<IVlrWaveformManager> g_WaveformManager;

// A text of the program's own string table, before any language is chosen.
std::string OwnString(UINT id, const char* fallback) {
  const WCHAR* p = nullptr;
  const int n = LoadStringW(nullptr, id, reinterpret_cast<LPWSTR>(&p), 0);
  return n > 0 && p ? to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(p), static_cast<size_t>(n))) : fallback;
}

}  // namespace

std::string InstanceKey() {
  const std::string folder = VlrRegistryFolder();
  unsigned long long h = 1469598103934665603ull;
  for (unsigned char c : folder) h = (h ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", h);
  return std::string(kAppTitle) + " " + hex;
}

namespace {

bool AutomationStart(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    for (char& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (a == "-automation" || a == "/automation" || a == "-embedding" || a == "/embedding") return true;
  }
  return false;
}

// The running instance's answer to a later start: its main window comes to the front.
void ActivateMainWindow() {
  if (!g_Application || !g_Application->MainFormMade()) return;
  QWidget* window = g_Application->TheMainForm().Window();
  if (!window) return;
  if (window->isMinimized()) window->showNormal();
  window->raise();
  window->activateWindow();
}

}  // namespace

CApplication* TheApplication() { return g_Application; }

void SetTheApplication(CApplication* application) {
  if (application) {
    g_Application = application;
    g_ApplicationHold = application->GetUnknown();
    return;
  }
  CComPtr<IUnknown> last;
  last.Attach(g_ApplicationHold.Detach());
  last = nullptr;  // the termination runs here, while g_Application still answers
  g_Application = nullptr;
}

CComPtr<IVlrWaveformManager> GetWaveformManager() {
  if (!g_WaveformManager) {
    CComPtr<IVlrWaveformManager> manager;
    if (SUCCEEDED(CoCreateInstance(CLSID_VlrWaveformManager, nullptr, CLSCTX_INPROC_SERVER,
                                   __uuidof(IVlrWaveformManager), reinterpret_cast<void**>(&manager))))
      g_WaveformManager = manager;
  }
  return g_WaveformManager;
}

CErrorHandler* GetErrorHandler() { return g_ErrorHandler.get(); }

CErrorHandler& CreateErrorHandler() {
  g_ErrorHandler = std::make_unique<CErrorHandler>();
  g_ErrorHandler->SetStringLoader([](LONG id) { return LoadResString(id); });
  return *g_ErrorHandler;
}

CArb* GetArb() { return g_Application ? g_Application->Arb() : nullptr; }

bool IsClipboardEmpty(LONG* count) {
  bool empty = true;
  shell::Quietly([&] {
    if (!g_Application || !g_Application->ActiveDocumentWindow()) return;
    CComPtr<IVlrWaveformManager> manager = GetWaveformManager();
    if (!manager) return;
    CComPtr<IVlrWaveData> clip;
    Check(manager->get_ClipboardWaveData(&clip));
    if (!clip) return;
    LONG n = 0;
    Check(clip->get_DataPoints(&n));
    if (n > 8) {
      empty = false;
      if (count) *count = n;
    }
  });
  return empty;
}

void SetTopMost(HWND window, bool topMost) {
  SetWindowPos(window, topMost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void ReleaseGlobals() {
  g_ErrorHandler.reset();
  ReleaseCurrentResource();
  g_WaveformManager = nullptr;
}

namespace {

// A dialog kept between uses is localized where it stands; one not loaded yet is loaded hidden,
// which localizes it.
void LocalizeKeptForm(vlr::forms::Form& form) {
  if (form.Loaded())
    LocalizeForm(form);
  else
    form.Load();
}

}  // namespace

// The first failure ends the pass: the caller reports it.
void LocalizeAllForms() {
  CApplication* app = g_Application;
  if (!app) return;
  if (app->MainFormMade()) LocalizeForm(app->TheMainForm());
  frmAbout& about = AboutForm();
  if (about.Loaded()) {
    LocalizeForm(about);
    about.AddTitleAndVersion();
  } else {
    about.Load();
  }
  if (CInsertSegment* insert = app->InsertSegmentCommands()) LocalizeKeptForm(insert->SegmentDialog());
  CMath* math = app->MathCommands();
  if (math) LocalizeKeptForm(math->LowPassDialog());
  if (math) LocalizeKeptForm(math->MathDialog());
  if (CFile* file = app->FileCommands()) LocalizeKeptForm(file->PrintPreviewForm());
  LocalizeKeptForm(PropertiesForm());
  if (math) LocalizeKeptForm(math->ResizeDialog());
  // The connection dialog and the wait window live only while they are shown; the send dialog is
  // kept and localizes itself when loaded again.
  if (CCommunications* communications = app->CommunicationsCommands()) communications->UnloadSendWaveform();
}

int Main(int argc, char** argv) {
  const bool automation = AutomationStart(argc, argv);
  vlr::forms::App().StartMode = automation ? vlr::forms::vbSModeAutomation : vlr::forms::vbSModeStandalone;
  vlr::forms::FormPtr<frmSplash> splash;
  bool started = false;
  int exitCode = 0;
  try {
    // Another instance for this user and registry: it comes to the front, this one ends.
    vlr::forms::App().Title = InstanceKey();
    const bool previous = vlr::forms::CheckPrevInstance(ActivateMainWindow);
    vlr::forms::App().Title = kAppTitle;
    if (previous) {
      MessageBoxA(nullptr, OwnString(1238, "This application is already open.").c_str(), kAppTitle,
                  MB_OK | MB_ICONEXCLAMATION);
      return 0;
    }
    if (!automation) {
      splash = vlr::forms::NewForm<frmSplash>();
      splash->Show();
      vlr::forms::DoEvents();
    }
    CErrorHandler& reporter = CreateErrorHandler();
    reporter.SetSaveLogToFile(false);
    vlr::forms::App().HelpFile = kAppHelpFile;
    reporter.SetHelpFileName(vlr::forms::App().HelpFile + ">Second");
    reporter.SetLogFileName(kAppLogFile);
    GetWaveformManager();
    vlr::forms::App().Title = kAppTitle;
    vlr::forms::App().Major = kAppMajor;
    vlr::forms::App().Minor = kAppMinor;
    vlr::forms::App().Revision = kAppRevision;
    if (!automation) {
      CComObject<CApplication>* app = nullptr;
      Check(CComObject<CApplication>::CreateInstance(&app));
      CComPtr<IUnknown> keep(app->GetUnknown());
      if (!g_Application) vlr::forms::Err().Raise(91, {}, "The application could not be initialised.");
      app->put_Visible(VARIANT_TRUE);
      if (CFile* file = app->FileCommands()) {
        file->NewWaveform("Waveform");
      } else {
        app->LoadNewDoc("Waveform", false);
      }
      splash.reset();
      if (QWidget* window = app->TheMainForm().Window()) window->activateWindow();
    }
    // Clients reach this editor from now on: an automation start waits for them, and a
    // standalone start serves them too, so their creation never starts a second program.
    // Without a session bus a user's editor works on; one started for automation has nobody to
    // serve and ends (its starter is told the server ended without registering).
    const HRESULT offered = RegisterApplicationClassObject(!automation);
    if (FAILED(offered) && automation) {
      std::fprintf(stderr, "Vlr81470App: the Application class object could not be registered (0x%08X)\n",
                   static_cast<unsigned>(offered));
      exitCode = 1;
    } else {
      started = true;
    }
  } catch (...) {
    shell::CatchIntoErr();
    MessageBoxA(nullptr, vlr::forms::Err().Description.c_str(), "Waveform Editor Application", MB_OK);
    splash.reset();
    SetTheApplication(nullptr);
  }
  int code = exitCode;
  if (started) code = QApplication::exec();
  RevokeApplicationClassObject();
  SetTheApplication(nullptr);
  ReleaseGlobals();
  ReleaseLocales();
  vlr::forms::ReleaseInstance();
  return code;
}
