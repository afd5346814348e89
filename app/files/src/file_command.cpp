/*
 * Carries out the commands of the File menu (open, save, close, print, instrument setup) and
 * offers them to COM callers. The HRESULT methods at the end fill in omitted arguments and call
 * the methods of the same name above, which work through the host and the file formats. Errors
 * travel in the run time's shared Err object: Trapped hands them to the host's reporter, while
 * Failed only tells that one occurred. Saves and reads act on the active document, so a document
 * has to be made active before it is saved or filled. Create sets the host and the formats, which
 * the commands rely on.
 */
#include "file_command.h"

#include <unistd.h>

#include "codepage.h"
#include "frm_print_preview.h"
#include "frm_question.h"
#include "mod_dialog.h"
#include "number_text.h"
#include "printer.h"
#include "runtime.h"

using vlr::forms::Err;
using vlr::forms::ErrorRaised;

namespace {

// A report of kind 1 names its text by a message id; one of kind 3 is sent with kNoMessage and
// relies on the error pending in Err.
constexpr LONG kMessageKind = 1;
constexpr LONG kDetailsKind = 3;
constexpr LONG kNoMessage = -1;
constexpr LONG kObjectNotSet = 91;

constexpr LONG kOpenTitle = 1135;
constexpr LONG kSaveTitle = 1107;
constexpr LONG kSaveAsTitle = 1106;
constexpr LONG kLoadSetupTitle = 1137;
constexpr LONG kSaveSetupTitle = 1138;
constexpr LONG kSaveChanges = 1157;
constexpr LONG kBadFile = 1178;

constexpr int kWaitCursor = 11;
constexpr int kDefaultCursor = 0;
// In milliseconds, as WaitMilliseconds takes it.
constexpr double kSerialSettle = 2000;

// A raised error or a failed allocation as the run time's error in Err; false when body ran.
template <class Body>
bool Failed(Body&& body) {
  try {
    body();
    return false;
  } catch (const ErrorRaised&) {
  } catch (const std::exception&) {
    // Raise records error 7 and then throws ErrorRaised itself, so it is caught here and Failed
    // can still answer true.
    try {
      Err().Raise(7);
    } catch (const ErrorRaised&) {
    }
  }
  return true;
}

// Runs body; a failure goes to the reporter under location with its details.
template <class Body>
bool Trapped(FileHost& host, const char* location, Body&& body) {
  if (!Failed(body)) return true;
  host.HandleError(location, kDetailsKind, kNoMessage, {});
  return false;
}

// Fills Err from a failed call's HRESULT and its error information, and raises it.
void Check(HRESULT hr) {
  if (SUCCEEDED(hr)) return;
  std::string source, description;
  CComPtr<IErrorInfo> info;
  // GetErrorInfo answers S_FALSE, which is a success code, when there is no error object; hence
  // the comparison with S_OK. Without an object the error is raised with its number alone.
  if (GetErrorInfo(0, &info) == S_OK && info) {
    CComBSTR text;
    if (SUCCEEDED(info->GetDescription(&text)) && text.m_str) description = to_utf8(text.view());
    CComBSTR from;
    if (SUCCEEDED(info->GetSource(&from)) && from.m_str) source = to_utf8(from.view());
  }
  Err().Raise(hr, source, description);
}

// Turns a null pointer into error 91, so that a missing object ends the command through Failed or
// Trapped instead of being dereferenced.
template <class T>
void CheckObject(const T& object) {
  if (!object) Err().Raise(kObjectNotSet, {}, "Object variable or With block variable not set");
}

// "/tmp/a.wvf" gives "wvf"; a path of three characters or fewer comes back whole.
std::string LastThree(const std::string& path) { return path.size() <= 3 ? path : path.substr(path.size() - 3); }

// The comparison is exact, so callers list each spelling they accept.
bool OneOf(const std::string& last, std::initializer_list<const char*> endings) {
  for (const char* e : endings)
    if (last == e) return true;
  return false;
}

// The document stays the host's. Without an active one this raises error 91, so it belongs inside
// a Failed or Trapped body.
FileDocument& Active(FileHost& host) {
  FileDocument* document = host.ActiveDocument();
  CheckObject(document);
  return *document;
}

// Raises error 91 when there is no instrument or no session, and the call's own error when get_IO
// fails; the result is therefore not null.
CComPtr<IVlrIOSession> SessionOf(FileHost& host) {
  CComPtr<IVlr81470Server> arb = host.GetArb();
  CheckObject(arb);
  CComPtr<IVlrIOSession> session;
  Check(arb->get_IO(&session));
  CheckObject(session);
  return session;
}

bool IsSerial(IVlrIOSession* session) {
  CComBSTR type;
  Check(session->get_InterfaceType(&type));
  // "ASRL" is the VISA name for a serial interface. A null string counts as not serial.
  return type.m_str && to_utf8(type.view()) == "ASRL";
}

void Send(IVlrIOSession* session, const char16_t* command) { Check(session->Output(CComVariant(command))); }

CComPtr<IVlr81470Setup> SetupOf(FileHost& host) {
  CComPtr<IVlr81470Server> arb = host.GetArb();
  CheckObject(arb);
  CComPtr<IVlr81470Setup> setup;
  Check(arb->get_Setup(&setup));
  CheckObject(setup);
  return setup;
}

// A null pointer means the argument was omitted and gives the fallback; a null BSTR is an empty
// string that was passed and stays empty. The length comes from SysStringLen because a BSTR may
// hold NULs.
std::string Text(const BSTR* value, const char* fallback) {
  if (!value) return fallback;
  return *value ? to_utf8(std::u16string_view(*value, SysStringLen(*value))) : std::string();
}
// A value other than 0 counts as true, so a caller passing 1 instead of VARIANT_TRUE (-1) is
// understood.
bool Flag(const VARIANT_BOOL* value, bool fallback) { return value ? *value != VARIANT_FALSE : fallback; }
VARIANT_BOOL Bool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

// Members answer through out-parameters only; a C++ exception never leaves them.
template <class Body>
HRESULT Boundary(Body&& body) {
  try {
    body();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

}  // namespace

// On success the caller owns one reference; on failure *file is null. The host is kept as a plain
// pointer and must outlive the object.
HRESULT CFile::Create(FileHost& host, CFile** file) {
  if (!file) return E_POINTER;
  *file = nullptr;
  CComObject<CFile>* object = nullptr;
  const HRESULT hr = CComObject<CFile>::CreateInstance(&object);
  if (FAILED(hr)) return hr;
  object->host_ = &host;
  object->formats_ = std::make_unique<vlr::files::CFileFormats>(host);
  // CreateInstance hands back an object whose count is zero; this is the reference the caller
  // releases.
  object->AddRef();
  *file = object;
  return S_OK;
}

CFile::CFile() = default;
CFile::~CFile() = default;

// Runs when the last reference goes, before the destructor, and destroys whichever forms were
// made.
void CFile::FinalRelease() {
  question_.reset();
  preview_.reset();
}

// Made on first use and then kept, so later questions reuse the same form.
frmQuestion& CFile::QuestionForm() {
  if (!question_) question_ = vlr::forms::NewForm<frmQuestion>(*host_);
  return *question_;
}

frmPrintPreview& CFile::PrintPreviewForm() {
  if (!preview_) preview_ = vlr::forms::NewForm<frmPrintPreview>(*host_);
  return *preview_;
}

// ---- The File menu

std::string CFile::NewWaveform(const std::string& DocumentName) {
  // A call arriving while LoadNewDoc is still running answers "" and opens nothing. Failed
  // swallows the error of a window that could not be opened, so the flag is cleared again and the
  // name stays empty.
  if (newInProgress_) return {};
  newInProgress_ = true;
  std::string name;
  Failed([&] { name = host_->LoadNewDoc(DocumentName, false); });
  newInProgress_ = false;
  return name;
}

// Success is read from the document count: with 15 open it is still 15 afterwards and the answer
// is null. Without that test ActiveDocument would give one of the earlier documents, and the file
// would be read into it.
FileDocument* CFile::OpenDocumentFor(const std::string& path) {
  const bool readOnly = IsReadOnlyFile(path);
  const LONG before = host_->DocumentCount();
  host_->LoadNewDoc(path, readOnly);
  // The shell refuses a sixteenth document and has said so itself.
  if (host_->DocumentCount() <= before) return nullptr;
  return host_->ActiveDocument();
}

bool CFile::OpenWaveform(bool ShowOpenDialog, const std::string& FileName) {
  bool opened = false;
  Trapped(*host_, "File|OpenWaveform", [&] {
    const std::string title = host_->LoadResString(kOpenTitle);
    std::string path = FileName;
    if (ShowOpenDialog) {
      bool cancelled = false;
      path = modDialog::OpenFileName(*host_, cancelled, kOpenFilter, "Open Dir", FileName, title);
      if (cancelled) return;
    }
    // A file that already has a window is not read again; the answer stays false because nothing
    // was opened.
    if (ActivateIfOpen(path)) return;
    const std::string last = LastThree(path);
    FileDocument* document = nullptr;
    // The segment reader writes into the active document, so the window has to be opened before
    // the file is read.
    if (OneOf(last, {"wvf", "WVF"})) {
      document = OpenDocumentFor(path);
      if (!document) return;
      if (!formats_->TryReadWaveformFile(path)) {
        // What was read has been reported; a half-read file is not kept as if it were whole.
        host_->UnloadDoc(*document);
        return;
      }
    } else if (OneOf(last, {"prn", "PRN", "txt", "TXT", "csv", "CSV"})) {
      // Point files are read before a window exists, so one without readable values leaves no
      // empty document behind.
      const std::optional<std::vector<double>> data = formats_->ReadTextFile(path);
      if (!data) {
        host_->HandleError("File.Open()", kMessageKind, kBadFile, {});
        return;
      }
      document = OpenDocumentFor(path);
      if (!document) return;
      host_->AddArbitraryFractions(*data);
    } else {
      host_->HandleError("File.Open()", kMessageKind, kBadFile, {});
      return;
    }
    // Loading is not a change by the user: a document marked clean closes without the save
    // question.
    document->CleanIt();
    opened = true;
  });
  return opened;
}

// Answers true when no document is open, since there is nothing left to close. The question is
// asked only for a changed document that has points.
bool CFile::CloseWaveform(bool PromptToSave) {
  bool closed = false;
  Trapped(*host_, "File.CloseWaveform()", [&] {
    FileDocument* document = host_->ActiveDocument();
    if (!document) {
      closed = true;
      return;
    }
    if (PromptToSave && document->WaveformLength() > 0 && document->IsDirty()) {
      const std::string question = host_->LoadResString(kSaveChanges) + " " + document->Caption() + "?";
      switch (MessageBox(host_->MainWindow(), question.c_str(), vlr::forms::App().Title.c_str(), MB_YESNOCANCEL)) {
        case IDYES:
          // A save that was cancelled or failed keeps the document open.
          if (!ShowSaveWaveformAs()) return;
          break;
        case IDCANCEL:
          return;
        default:
          break;
      }
    }
    host_->UnloadDoc(*document);
    closed = true;
  });
  return closed;
}

// The name is the caption before the save: storing "Waveform1" as "/tmp/a.wvf" changes the caption
// to that path, while saving to the same path leaves it alone.
bool CFile::SaveActiveTo(const std::string& path, const std::string& name) {
  if (!formats_->TrySaveAsFileName(path)) return false;
  // A file that was not written does not become the document's name.
  if (path != name) Active(*host_).SetCaption(path);
  return true;
}

bool CFile::SaveWaveform() {
  bool saved = false;
  Trapped(*host_, "File.SaveWaveform()", [&] {
    FileDocument& document = Active(*host_);
    const std::string title = host_->LoadResString(kSaveTitle);
    const std::string name = document.GetCaption();
    std::string folder, path = name;
    // A caption with an existing folder part is taken as the document's own file and saved without
    // asking; "Waveform1" has no folder, so the dialog comes up. The folder itself is not used
    // further.
    if (!modDialog::IsFilePathGood(*host_, name, folder)) {
      bool cancelled = false;
      path = modDialog::SaveFileAs(*host_, cancelled, kSaveFilter, "Save Dir", name, "", title);
      if (cancelled) return;
    }
    saved = SaveActiveTo(path, name);
    if (host_->Visible()) host_->FocusMainWindow();
  });
  return saved;
}

bool CFile::ShowSaveWaveformAs() {
  bool saved = false;
  Trapped(*host_, "File.SaveWaveformAs()", [&] {
    FileDocument& document = Active(*host_);
    const std::string title = host_->LoadResString(kSaveAsTitle);
    const std::string name = document.GetCaption();
    std::string folder, path;
    bool cancelled = false;
    // Four characters are cut off: "/tmp/sine.wvf" starts the dialog at "/tmp/sine". A name of
    // four characters or fewer starts it with an empty path.
    if (modDialog::IsFilePathGood(*host_, name, folder)) {
      // A file of its own already: the dialog starts at it, without its extension.
      const std::string initial = name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
      path = modDialog::SaveDialog(*host_, kSaveFilter, initial, "", cancelled, title);
    } else {
      path = modDialog::SaveFileAs(*host_, cancelled, kSaveFilter, "Save Dir", name, "", title);
    }
    if (cancelled) return;
    saved = SaveActiveTo(path, name);
    if (host_->Visible()) host_->FocusMainWindow();
  });
  return saved;
}

// Answers kCancelled when the user cancels or a chosen save is not completed, which makes
// ExitApplication stay. A No leaves that document unsaved and goes on to the next.
SHORT CFile::SaveAllWaveforms() {
  SHORT result = kGoOn;
  Trapped(*host_, "File.SaveAllWaveforms()", [&] {
    for (FileDocument* document : host_->Documents()) {
      if (!document || document->WaveformLength() <= 0 || !document->IsDirty()) continue;
      const SHORT answer = AskSave(host_->LoadResString(kSaveChanges) + " " + document->Caption() + "?");
      if (answer == frmQuestion::kYes) {
        // The save acts on the active document: the one asked about becomes it, shown or not.
        document->SetFocus();
        if (!ShowSaveWaveformAs()) {
          result = kCancelled;
          return;
        }
      } else if (answer == frmQuestion::kNoToAll) {
        // Marks the documents clean, those already passed over included, so CloseWaveform does not
        // ask about them later.
        CleanAll();
        return;
      } else if (answer == frmQuestion::kCancel) {
        result = kCancelled;
        return;
      }
    }
  });
  return result;
}

bool CFile::SaveSetup(bool ShowDialog, const std::string& FileName) {
  bool written = false;
  // Failed is used instead of Trapped because a failure needs more work before its report: the
  // instrument's queue is read and the pointer restored.
  const bool ran = !Failed([&] {
    if (host_->IsConnected()) {
      std::string path = FileName;
      bool cancelled = false;
      if (ShowDialog)
        path = modDialog::SaveFileAs(*host_, cancelled, kSetupFilter, "Setup Dir", FileName, ".wfg",
                                     host_->LoadResString(kSaveSetupTitle));
      if (!cancelled) {
        host_->SetMousePointer(kWaitCursor);
        CComPtr<IVlrIOSession> session = SessionOf(*host_);
        // A serial line has no bus signal that switches an instrument to remote control, so the
        // command is sent before the setup is read.
        if (IsSerial(session)) Send(session, u":SYST:REMote");
        CComVariant learnString;
        // VT_ERROR with DISP_E_PARAMNOTFOUND is how COM marks an optional argument as omitted.
        learnString.vt = VT_ERROR;
        learnString.scode = DISP_E_PARAMNOTFOUND;
        Check(SetupOf(*host_)->SaveToFile(CComBSTR(from_utf8(path).c_str()), CComBSTR(u"wfg"), CComBSTR(u"1.0.0.0"),
                                          CComBSTR(u"Created by the Velorin Ferrowave Arb Application"),
                                          CComBSTR(u""), CComBSTR(u""), CComBSTR(u""), learnString));
        written = true;
      }
    }
    // Run in every case: while nothing is connected it reports the missing session itself.
    host_->CommandError("Save Setup:", false);
    host_->SetMousePointer(kDefaultCursor);
  });
  if (ran) return written;
  // A copy, not a reference: CommandError may change Err, and the report has to show the error
  // that ended the command.
  const vlr::forms::ErrObject failure = Err();
  host_->CommandError("Save Setup:", true);
  host_->SetMousePointer(kDefaultCursor);
  Err() = failure;
  host_->HandleError("File.SaveSetup()", kDetailsKind, kNoMessage, {});
  return false;
}

bool CFile::LoadSetup(bool ShowDialog, const std::string& FileName) {
  bool loaded = false;
  const bool ran = !Failed([&] {
    const bool connected = host_->IsConnected();
    std::string path = FileName;
    bool cancelled = false;
    if (connected && ShowDialog)
      path = modDialog::OpenFileName(*host_, cancelled, kSetupFilter, "Setup Dir", FileName,
                                     host_->LoadResString(kLoadSetupTitle));
    // A setup file the user may not write is still read: reading is all a load does.
    if (connected && !cancelled) {
      host_->SetMousePointer(kWaitCursor);
      CComPtr<IVlrIOSession> session = SessionOf(*host_);
      if (IsSerial(session)) Send(session, u":SYST:REMote");
      // Clears the status and the error queue and resets the instrument, so that errors read after
      // the load do not stem from earlier commands.
      Send(session, u"*CLS;*RST");
      // This wait follows the reset on every interface; the one after the load is for a serial
      // session alone.
      host_->WaitMilliseconds(kSerialSettle);
      Check(SetupOf(*host_)->ReadFromFile(CComBSTR(from_utf8(path).c_str())));
    }
    // Without a connection there is no session: this fails and the command ends below.
    if (IsSerial(SessionOf(*host_))) host_->WaitMilliseconds(kSerialSettle);
    host_->CommandError("", true);
    host_->SetMousePointer(kDefaultCursor);
    // A cancelled dialog skips the load but still passes through the queue check above, and
    // answers false.
    loaded = connected && !cancelled;
  });
  if (ran) return loaded;
  // Kept across the wait and the queue check and put back before the report, as in SaveSetup.
  const vlr::forms::ErrObject failure = Err();
  host_->WaitMilliseconds(kSerialSettle);
  host_->CommandError("", true);
  host_->SetMousePointer(kDefaultCursor);
  Err() = failure;
  host_->HandleError("File.LoadSetup()", kDetailsKind, kNoMessage, {});
  return false;
}

// Beeps when there is no document or no usable printer; an error raised on the way is swallowed
// without a report.
void CFile::PrintWaveform(bool ShowDialog) {
  Failed([&] {
    if (host_->DocumentCount() > 0 && HasPrinter())
      PrintPreviewForm().PrintToPrinter(ShowDialog);
    else
      vlr::forms::Beep();
  });
}

// ---- Helpers

bool CFile::HasPrinter() {
  // Stays false when asking the printer raises an error, so a printer that cannot be queried
  // counts as none. The list is tested first, so the current printer is not consulted when there
  // are no printers.
  bool has = false;
  Failed([&] {
    if (vlr::forms::Printers().empty()) return;
    vlr::forms::Printer& printer = vlr::forms::ThePrinter();
    has = printer.HasPrinter() && printer.Width() > 0;
  });
  return has;
}

// Compares the key the window was opened with, not its present caption. While the main window is
// hidden a match still answers true, but the focus is left alone.
bool CFile::ActivateIfOpen(const std::string& path) {
  if (host_->DocumentCount() <= 0) return false;
  for (FileDocument* document : host_->Documents()) {
    if (!document || document->Tag() != path) continue;
    if (host_->Visible()) document->SetFocus();
    return true;
  }
  return false;
}

bool CFile::IsDecimalComma() {
  // Where the period is digit grouping "1.5" reads as 15; where it is nothing it does not read.
  const auto value = vlr::files::LocaleParse("1.5");
  // With a decimal point the value is 1.5, not above 2, and the answer is false; 15 or a failed
  // parse gives true.
  return !value.ok() || value.value > 2;
}

// A missing file is reported from here and answers false.
bool CFile::IsReadOnlyFile(const std::string& path) {
  bool readOnly = false;
  Trapped(*host_, "File.Open()", [&] {
    if (access(path.c_str(), F_OK) != 0) vlr::forms::RaiseError(vlr::forms::vbErrFileNotFound);
    // Read-only for this user: the file is there but may not be written.
    readOnly = access(path.c_str(), W_OK) != 0;
  });
  return readOnly;
}

SHORT CFile::AskSave(const std::string& question) {
  // 0 is none of the form's answers; it remains when the form could not be shown. The modal Show
  // returns once a button has hidden the form, and only then is the answer read.
  SHORT answer = 0;
  Failed([&] {
    frmQuestion& form = QuestionForm();
    form.SetQuestion(question);
    form.Show(vlr::forms::vbModal, host_->MainForm());
    answer = form.ExitStatus();
  });
  return answer;
}

// Each document has its own Failed, so an error in one does not keep the others from being marked.
void CFile::CleanAll() {
  for (FileDocument* document : host_->Documents())
    Failed([&] {
      if (document) document->CleanIt();
    });
}

// ---- _CFile

HRESULT CFile::NewWaveform(BSTR* DocumentName, BSTR* pVal) {
  // S_OK says only that the call ran: a command that failed or was cancelled shows it in *pVal,
  // here an empty string and in the others false. The string returned is the caller's to free.
  if (!pVal) return E_POINTER;
  return Boundary([&] { *pVal = SysAllocString(from_utf8(NewWaveform(Text(DocumentName, "Waveform"))).c_str()); });
}
HRESULT CFile::OpenWaveform(VARIANT_BOOL* ShowOpenDialog, BSTR* FileName, VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  return Boundary([&] { *pVal = Bool(OpenWaveform(Flag(ShowOpenDialog, true), Text(FileName, "Waveform"))); });
}
HRESULT CFile::CloseWaveform(VARIANT_BOOL* PromptToSave, VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  return Boundary([&] { *pVal = Bool(CloseWaveform(Flag(PromptToSave, true))); });
}
HRESULT CFile::SaveWaveform(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  return Boundary([&] { *pVal = Bool(SaveWaveform()); });
}
HRESULT CFile::ShowSaveWaveformAs(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  return Boundary([&] { *pVal = Bool(ShowSaveWaveformAs()); });
}
HRESULT CFile::SaveAllWaveforms(SHORT* pVal) {
  if (!pVal) return E_POINTER;
  return Boundary([&] { *pVal = SaveAllWaveforms(); });
}
HRESULT CFile::SaveSetup(VARIANT_BOOL* ShowDialog, BSTR* FileName, VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  // With both arguments omitted the dialog is shown and proposes "Settings".
  return Boundary([&] { *pVal = Bool(SaveSetup(Flag(ShowDialog, true), Text(FileName, "Settings"))); });
}
HRESULT CFile::LoadSetup(VARIANT_BOOL* ShowDialog, BSTR* FileName, VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  return Boundary([&] { *pVal = Bool(LoadSetup(Flag(ShowDialog, true), Text(FileName, "Settings"))); });
}
HRESULT CFile::ShowProperties() {
  Failed([&] { host_->ShowProperties(); });
  return S_OK;
}
HRESULT CFile::ShowPrintPreview() {
  Failed([&] {
    if (host_->DocumentCount() > 0 && HasPrinter())
      PrintPreviewForm().PrintPreview();
    else
      vlr::forms::Beep();
  });
  return S_OK;
}
HRESULT CFile::PrintWaveform(VARIANT_BOOL* ShowDialog) {
  return Boundary([&] { PrintWaveform(Flag(ShowDialog, true)); });
}
HRESULT CFile::ExitApplication() {
  Failed([&] {
    // The program ends only when no question was cancelled and no chosen save fell through;
    // otherwise it keeps running, and the caller still gets S_OK.
    if (SaveAllWaveforms() == kGoOn) host_->ReleaseApplication();
  });
  return S_OK;
}
