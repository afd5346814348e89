/*
 * Builds the editor's command objects, wires them to one another, and takes them apart again in a
 * fixed order. FinalConstruct makes the parts and then loads the saved options, which need the
 * view and communications objects to exist; FinalRelease saves the options first, while those
 * objects can still be asked. The three bridge classes hold a reference to the application and
 * forward the requests of the math, file and instrument parts to it. Document windows live in
 * documents_, while documentCount_ is kept apart from that list and enforces the limit on open
 * documents. Segments sent by the file commands are cut to the room left in the active document
 * and appended to its segment list.
 */
#include "application.h"

#include "frm_about.h"
#include "frm_properties.h"
#include "frm_thumbnail.h"

#include <QMdiArea>
#include <QWidget>

#include <algorithm>
#include <cstring>

#include "codepage.h"
#include "common_controls.h"
#include "edit_command.h"
#include "frm_document.h"
#include "frm_main.h"
#include "help_command.h"
#include "file_command.h"
#include "communications.h"
#include "tools.h"
#include "mod_time.h"
#include <QCoreApplication>
#include <QTimer>
#include "insert_segment.h"
#include "insert_segment_dispatch.h"
#include "math_command.h"
#include "math_dispatch.h"
#include "late_call.h"
#include "mod_methods.h"
#include "trap.h"
#include "vb_conv.h"
#include "view_command.h"
#include "waveform_item.h"
#include "window_command.h"

using shell::Check;

namespace {


// CreateInstance leaves the reference count at zero, so the assignment to hold takes the first
// reference and keeps the object alive. The returned pointer is borrowed: it must be dropped
// together with hold, as FinalRelease does with each such pair.
template <class T>
T* Make(CComPtr<IUnknown>& hold) {
  CComObject<T>* object = nullptr;
  Check(CComObject<T>::CreateInstance(&object));
  hold = object->GetUnknown();
  return object;
}

// Gives an automation client its own reference, which the client must release. A null object is
// not an error: the client gets a null pointer with S_OK, as happens for Tools when the plug-ins
// could not be made.
template <class I, class T>
HRESULT Hand(T* object, I** out) {
  if (!out) return E_POINTER;
  *out = object;
  if (object) object->AddRef();
  return S_OK;
}

// A stored text read as a 32-bit integer or a Boolean; the default when it does not convert.
LONG ReadLong(CRegPropertyBag& bag, const char16_t* key, LONG fallback) {
  // The bag returns text for a stored value but the default as a number. With nothing stored under
  // "Smoothing", v arrives as the integer 7, skips the text branch and passes through ChangeType
  // unchanged.
  CComVariant v = bag.ReadProperty(key, CComVariant(fallback));
  if (v.vt == VT_BSTR) {
    const auto r = vb::CLng(to_utf8(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal))));
    return r.ok() ? r.value : fallback;
  }
  return SUCCEEDED(v.ChangeType(VT_I4)) ? v.lVal : fallback;
}

// Works like ReadLong: stored text such as "True" goes through vb::CBool, while a missing value
// comes back as the default's own Boolean variant.
bool ReadBool(CRegPropertyBag& bag, const char16_t* key, bool fallback) {
  CComVariant v = bag.ReadProperty(key, CComVariant(fallback));
  if (v.vt == VT_BSTR) {
    const auto r = vb::CBool(to_utf8(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal))));
    return r.ok() ? r.value : fallback;
  }
  return SUCCEEDED(v.ChangeType(VT_BOOL)) ? v.boolVal != VARIANT_FALSE : fallback;
}

std::u16string ReadText(CRegPropertyBag& bag, const char16_t* key, const char16_t* fallback) {
  CComVariant v = bag.ReadProperty(key, CComVariant(fallback));
  // A null BSTR also gives the default, so SysStringLen and the string constructor below work on a
  // real string.
  if (FAILED(v.ChangeType(VT_BSTR)) || !v.bstrVal) return fallback;
  return std::u16string(v.bstrVal, SysStringLen(v.bstrVal));
}

}  // namespace

// Both are defaulted here and not in the header, which only forward-declares CInsertSegment and
// CMath. The unique_ptr members need the complete types to destroy them.
CApplication::CApplication() = default;
CApplication::~CApplication() = default;

HRESULT CApplication::FinalConstruct() {
  shell::Trap("CApplication.Initialize()", kDetails, shell::kNoMessage, [this] {
    // Published before the parts are built, so that code running during their construction can
    // already reach the application. ReleaseApplication undoes this with a null pointer.
    SetTheApplication(this);
    // A generator server that cannot be had leaves the editor usable without an instrument.
    shell::Trap("CApplication.Initialize()", kDetails, shell::kNoMessage, [this] {
      CArb* arb = nullptr;
      Check(CArb::Create(instrumentBridge_, &arb));
      // Attach takes over the reference that Create handed out without adding another, unlike the
      // assignment in Make. The raw arb_ beside it is borrowed from arbHold_.
      arbHold_.Attach(arb->GetUnknown());
      arb_ = arb;
      arb_->SetEventSink(this);
    });
    CFile* file = nullptr;
    Check(CFile::Create(fileBridge_, &file));
    // The cast goes by way of _CFile so that the IDispatch pointer is the one belonging to that
    // interface. fileCommands_ keeps the class pointer for the program's own calls and is valid
    // only while file_ holds the object.
    file_.Attach(static_cast<IDispatch*>(static_cast<_CFile*>(file)));
    fileCommands_ = file;
    edit_ = Make<CEdit>(editHold_);
    insert_ = std::make_unique<CInsertSegment>(mathBridge_);
    // The edit object borrows insert_, so FinalRelease has to take this pointer back before it
    // destroys insert_.
    edit_->SetInsertSegmentCommands(insert_.get());
    insertObject_ = Make<CInsertSegmentDispatch>(insertObjectHold_);
    view_ = Make<CView>(viewHold_);
    // Made after insert_, because MathBridge::InsertSegment dereferences that pointer and has no
    // answer for a null one.
    math_ = std::make_unique<CMath>(mathBridge_);
    mathObject_ = Make<CMathDispatch>(mathObjectHold_);
    CCommunications* communications = nullptr;
    Check(CCommunications::Create(instrumentBridge_, &communications));
    communications_.Attach(static_cast<IDispatch*>(static_cast<_CCommunications*>(communications)));
    communicationsCommands_ = communications;
    window_ = Make<CWindow>(windowHold_);
    help_ = Make<CHelp>(helpHold_);
    // The plug-ins are loaded now; one that cannot be had is reported and the rest go on.
    shell::Trap("CApplication.Initialize()", kDetails, shell::kNoMessage, [this] {
      CTools* tools = nullptr;
      Check(CTools::Create(instrumentBridge_, &tools));
      tools_.Attach(static_cast<IDispatch*>(static_cast<_CTools*>(tools)));
      toolsCommands_ = tools;
    });
    documentCount_ = 0;
    // Needs view_ for the toolbar states and communicationsCommands_ for the reconnection, so it
    // must stay below the creation of both.
    ReadSettings();
    // Goes through TheMainForm(), so the main form exists from here on, though hidden, until a
    // client or command sets Visible.
    put_Visible(VARIANT_FALSE);
    TheMainForm().UpdateStrings();
    YMax = 1.0;
    YMin = -1.0;
  });
  return S_OK;
}

// Takes the parts down in dependency order. Settings are written first, because WriteSettings asks
// the view and the instrument for their state; then the document windows unload, then the other
// forms go, and the command objects follow. The globals are released last.
void CApplication::FinalRelease() {
  // A second call finds the flag set and returns. Setting it before any window closes also lets
  // Terminating() tell unloading code that the whole program is going.
  if (terminated_) return;
  terminated_ = true;
  // Destroying the Qt context object first drops the work queued on it, such as the timer from
  // ReleaseApplication, before the members it might use are gone.
  lifetime_.reset();
  shell::Quietly([this] { WriteSettings(); });
  shell::Quietly([this] {
    // Unloading must not change documents_ while this loop walks it. DocumentUnloaded keeps to
    // that: it lowers the count and leaves the list alone, and the list is cleared further down.
    for (auto& doc : documents_)
      if (doc && doc->Loaded()) doc->Unload(vlr::forms::vbFormCode);
  });
  shell::Quietly([] {
    ReleasePropertiesForm();
    ReleaseAboutForm();
    ReleaseThumbnailWindow();
  });
  shell::Quietly([this] { main_.reset(); });
  documents_.clear();
  fileCommands_ = nullptr;
  file_ = nullptr;
  // Clears the borrowed pointer before insert_ is destroyed, since the edit object may outlive
  // this one in a client's hands.
  if (edit_) edit_->SetInsertSegmentCommands(nullptr);
  insert_.reset();
  insertObject_ = nullptr;
  insertObjectHold_ = nullptr;
  edit_ = nullptr;
  editHold_ = nullptr;
  view_ = nullptr;
  viewHold_ = nullptr;
  math_.reset();
  mathObject_ = nullptr;
  mathObjectHold_ = nullptr;
  shell::Quietly([this] {
    if (communicationsCommands_) communicationsCommands_->UnloadSendWaveform();
  });
  communicationsCommands_ = nullptr;
  communications_ = nullptr;
  window_ = nullptr;
  windowHold_ = nullptr;
  help_ = nullptr;
  helpHold_ = nullptr;
  toolsCommands_ = nullptr;
  tools_ = nullptr;
  bag_.reset();
  // A client may still hold the instrument object after arbHold_ lets go. Without this its later
  // connect and disconnect events would call into a destroyed application.
  if (arb_) arb_->SetEventSink(nullptr);
  arb_ = nullptr;
  arbHold_ = nullptr;
  ReleaseGlobals();
}

void CApplication::ReadSettings() {
  CRegPropertyBag& bag = MyPropBag();
  LONG code = ReadLong(bag, u"CountryCode", 1);
  // Set before put_CountryCode so that the stored code stands when there is no current resource.
  // When there is one, put_CountryCode replaces it with the code that resource reports.
  countryCode_ = code;
  put_CountryCode(&code);
  Smoothing = ReadLong(bag, u"Smoothing", 7);
  DisplayLength = ReadLong(bag, u"DisplayLength", 16000);
  QuantizationBits = ReadLong(bag, u"QuantizationBits", 12);
  QuantizationLevel = ReadBool(bag, u"QuantizationLevel", true);
  CursorOn = ReadBool(bag, u"CursorOn", false);
  ExpandToFit = ReadBool(bag, u"ExpandToFit", false);
  SegmentMarks = ReadBool(bag, u"SegmentMarks", true);
  GridOn = ReadBool(bag, u"GridOn", true);
  ConnectDots = ReadBool(bag, u"ConnectDots", true);
  view_->SetStandardToolbar(ReadBool(bag, u"ToolBar", true));
  view_->SetWaveformToolbar(ReadBool(bag, u"WaveformToolBar", true));
  view_->SetStatusBar(ReadBool(bag, u"StatusBar", true));
  view_->SetThumbnailView(ReadBool(bag, u"ThumbnailView", false));
  // Reconnects only if the last save found a live connection. The address is read after that test,
  // so a leftover address from an earlier session does not trigger a connection attempt.
  if (ReadBool(bag, u"Arb.Connected", false) && communicationsCommands_) {
    std::string address = to_utf8(ReadText(bag, u"Arb.Address", u"GPIB0::10::INSTR"));
    shell::Quietly([&] { communicationsCommands_->ConnectToAddress(address); });
  }
}

void CApplication::WriteSettings() {
  CRegPropertyBag& bag = MyPropBag();
  auto put = [&](const char16_t* key, const CComVariant& value) { shell::Quietly([&] { bag.WriteProperty(key, value); }); };
  put(u"CountryCode", CComVariant(countryCode_));
  put(u"Smoothing", CComVariant(Smoothing));
  put(u"DisplayLength", CComVariant(DisplayLength));
  put(u"QuantizationBits", CComVariant(QuantizationBits));
  put(u"QuantizationLevel", CComVariant(QuantizationLevel));
  put(u"CursorOn", CComVariant(CursorOn));
  put(u"ExpandToFit", CComVariant(ExpandToFit));
  put(u"SegmentMarks", CComVariant(SegmentMarks));
  put(u"GridOn", CComVariant(GridOn));
  put(u"ConnectDots", CComVariant(ConnectDots));
  // view_ and arb_ are tested because this can run when one of them was never made, for instance
  // when the generator server could not be had. Their entries in the store then keep their earlier
  // values.
  if (view_) {
    put(u"ToolBar", CComVariant(view_->StandardToolbar()));
    put(u"WaveformToolBar", CComVariant(view_->WaveformToolbar()));
    put(u"StatusBar", CComVariant(view_->StatusBar()));
    put(u"ThumbnailView", CComVariant(view_->ThumbnailView()));
  }
  if (arb_) {
    bool verify = true;
    bool connected = false;
    shell::Quietly([&] { connected = arb_->IsConnected(verify); });
    put(u"Arb.Connected", CComVariant(connected));
    // Set again so that the second IsConnected call also starts from true, whatever the first one
    // did with the variable.
    verify = true;
    shell::Quietly([&] {
      // The address is written only while connected, so saving while disconnected leaves the last
      // known address in the store.
      if (!arb_->IsConnected(verify)) return;
      CComBSTR name;
      Check(arb_->get_ConnectionName(&name));
      put(u"Arb.Address", CComVariant(name));
    });
  }
}

// Made on first use. FinalRelease drops the bag after WriteSettings has run; a later call would
// simply make a new one.
CRegPropertyBag& CApplication::MyPropBag() {
  if (!bag_) bag_ = std::make_unique<CRegPropertyBag>();
  return *bag_;
}

// Creates the main form when there is none, even during the termination. Code that must not bring
// the form into being tests main_ itself, as ActiveDocumentWindow, DocumentUnloaded and the
// connection events do.
frmMain& CApplication::TheMainForm() {
  if (!main_) main_ = vlr::forms::NewForm<frmMain>();
  return *main_;
}

// ---- _Application

HRESULT CApplication::get_File(IDispatch** pVal) { return Hand(file_.get(), pVal); }
HRESULT CApplication::get_Edit(_CEdit** pVal) { return Hand<_CEdit>(edit_, pVal); }
HRESULT CApplication::get_View(_CView** pVal) { return Hand<_CView>(view_, pVal); }
// Clients get the dispatch object, a different object from the CMath in math_ that the program's
// own code calls.
HRESULT CApplication::get_Math(_CMath** pVal) { return Hand<_CMath>(mathObject_, pVal); }
HRESULT CApplication::get_Communications(IDispatch** pVal) { return Hand(communications_.get(), pVal); }
HRESULT CApplication::get_Tools(IDispatch** pVal) { return Hand(tools_.get(), pVal); }
HRESULT CApplication::get_Window(_CWindow** pVal) { return Hand<_CWindow>(window_, pVal); }
HRESULT CApplication::get_Help(_CHelp** pVal) { return Hand<_CHelp>(help_, pVal); }

HRESULT CApplication::get_CountryCode(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = countryCode_;
  return S_OK;
}

// The stored code can differ from the one asked for, because it is read back from the resource
// that is current after SetLocaleID. The caller's variable is not updated; get_CountryCode gives
// the result.
HRESULT CApplication::put_CountryCode(LONG* newVal) {
  if (!newVal) return E_POINTER;
  SetLocaleID(*newVal);
  // A code without an installed language ends as the built-in one's.
  shell::Quietly([&] {
    if (CComPtr<IVlrResource> current = GetCurrentResource()) Check(current->get_CountryCode(&countryCode_));
  });
  return S_OK;
}

HRESULT CApplication::put_Visible(VARIANT_BOOL newVal) {
  shell::Trap("Visible", kDetails, shell::kNoMessage, [&] {
    // VARIANT_TRUE is -1, and only that value shows the window. A client passing a plain 1 hides
    // it.
    visible_ = newVal == VARIANT_TRUE;
    if (visible_) {
      TheMainForm().Show();
      TheMainForm().Window()->activateWindow();
      TheMainForm().Window()->raise();
    } else {
      TheMainForm().Hide();
    }
  });
  return S_OK;
}

HRESULT CApplication::get_Visible(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = visible_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// Finds the first loaded document whose caption matches exactly, including upper and lower case.
// No match gives a null pointer with S_OK, so callers must test the pointer and not just the
// result code.
HRESULT CApplication::get_Waveforms(BSTR* Caption, _CWaveform** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  shell::Trap("Waveforms()", kDetails, shell::kNoMessage, [&] {
    const std::string wanted = Caption && *Caption ? to_utf8(std::u16string_view(*Caption, SysStringLen(*Caption))) : "";
    for (frmDocument* doc : DocumentWindows()) {
      if (doc->Caption() != wanted) continue;
      CComObject<CWaveform>* item = nullptr;
      Check(CComObject<CWaveform>::CreateInstance(&item));
      item->SetDocument(doc);
      // The new object starts with no references; this one belongs to the caller.
      item->AddRef();
      *pVal = item;
      return;
    }
  });
  return S_OK;
}

HRESULT CApplication::get_DocumentCount(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = documentCount_;
  return S_OK;
}

// ---- Members for the program's own code

void CApplication::Arrange(SHORT mode) {
  shell::Quietly([&] { TheMainForm().Arrange(mode); });
}

void CApplication::SetToolBarStates() {
  shell::Trap("CApplication.SetToolBarStates()", kDetails, shell::kNoMessage, [this] { TheMainForm().UpdateMenuButtons(); });
}

// Gives null when the main form is missing or not loaded, when the active form is not a document
// window, or when that window is already unloaded. The main form is not created for the question.
frmDocument* CApplication::ActiveDocumentWindow() {
  frmDocument* doc = nullptr;
  shell::Quietly([&] {
    if (!main_ || !main_->Loaded()) return;
    doc = dynamic_cast<frmDocument*>(main_->ActiveForm());
    if (doc && !doc->Loaded()) doc = nullptr;
  });
  return doc;
}

// The pointers are borrowed from documents_. Do not keep them across LoadNewDoc, which removes
// closed windows from the list.
std::vector<frmDocument*> CApplication::DocumentWindows() const {
  std::vector<frmDocument*> loaded;
  for (const auto& doc : documents_)
    if (doc && doc->Loaded()) loaded.push_back(doc.get());
  return loaded;
}

void CApplication::PruneClosedDocuments() {
  // Only windows that are neither loaded nor on their way out go.
  std::erase_if(documents_, [](const vlr::forms::FormPtr<frmDocument>& doc) { return !doc || !doc->Loaded(); });
}

// The returned string is empty in every case; the name given to the document is left in
// newDocName_. Callers that need to know whether a document was opened compare DocumentTotal()
// before and after, as FileBridge::LoadNewDoc does.
std::string CApplication::LoadNewDoc(const std::string& name, bool readOnly) {
  shell::Trap("Application.LoadNewDoc()", kDetails, shell::kNoMessage, [&] {
    // With kMaxDocuments at 15, the fifteenth document still opens, since the count is 14 at that
    // point, and the sixteenth is refused with a message.
    if (documentCount_ >= kMaxDocuments) {
      vlr::forms::Err().Clear();
      shell::Report("File.New", kExtraOnly, shell::kNoMessage, GetResString(1008, "The Maximum of waveforms has been reached."));
      return;
    }
    // Closed windows are removed here and not in DocumentUnloaded, which is told of an unload
    // while the window object is still in use.
    PruneClosedDocuments();
    // Set before the window is made and shown, so the final name is available through NewDocName()
    // while the window loads.
    newDocName_ = CheckForDuplicationNames(name);
    documents_.push_back(vlr::forms::NewForm<frmDocument>());
    frmDocument& doc = *documents_.back();
    doc.SetReadOnly(readOnly);
    doc.Show();
    doc.SetEditMode(kModeSelect);
    // Raised before the menu refresh, so that code reached from it sees the new total.
    ++documentCount_;
    TheMainForm().UpdateMenuButtons();
    UpdateThumbnailWindow();
  });
  return {};
}

void CApplication::UnloadDoc(frmDocument& document) {
  shell::Trap("Application.UnloadDoc()", kDetails, shell::kNoMessage, [&] { document.Unload(vlr::forms::vbFormCode); });
}

void CApplication::DocumentUnloaded(frmDocument&) {
  // The test keeps the count from going below zero if an unload is announced for a window that was
  // never counted.
  if (documentCount_ > 0) --documentCount_;
  // With the last document window the thumbnail has nothing to show.
  if (documentCount_ == 0)
    if (frmThumbnail* thumbnail = ThumbnailWindow(); thumbnail && thumbnail->Loaded()) thumbnail->Hide();
  shell::Quietly([this] {
    if (main_ && main_->Loaded()) main_->UpdateMenuButtons();
  });
}

// Turns the manager's isValidName round, so a name the list refuses for any reason counts as in
// use. The result is set in the last step, which means a failure before it leaves the answer at
// false.
bool CApplication::IsDocNameInUse(const std::string& name) {
  bool inUse = false;
  shell::Quietly([&] {
    CComPtr<IVlrWaveformManager> manager = ::GetWaveformManager();
    if (!manager) vlr::forms::RaiseError(91);
    CComPtr<IVlrWaveDataList> list;
    Check(manager->get_WaveDataList(&list));
    VARIANT_BOOL valid = VARIANT_FALSE;
    Check(list->isValidName(CComBSTR(from_utf8(name)), &valid));
    inUse = valid != VARIANT_TRUE;
  });
  return inUse;
}

std::string CApplication::CheckForDuplicationNames(const std::string& name) {
  std::string free = name;
  shell::Trap("CheckForDuplicationNames", kDetails, shell::kNoMessage, [&] {
    // Each candidate is built from the original name, so suffixes do not pile up. With "Wave" and
    // "Wave(2)" taken, the loop tries both and returns "Wave(3)". The bound on i ends the search
    // if the manager keeps refusing.
    for (int i = 2; IsDocNameInUse(free) && i < 100000; ++i) free = name + "(" + std::to_string(i) + ")";
  });
  return free;
}

bool CApplication::HasInsertSegment() const { return insert_ != nullptr; }
_CMath* CApplication::MathObject() const { return mathObject_; }
_CInsertSegment* CApplication::InsertSegmentObject() const { return insertObject_; }

// ---- Host interfaces

void CApplication::HandleError(const std::string& location, LONG kind, LONG messageId, const std::string& text) {
  shell::Report(location, kind, messageId, text);
}

void CApplication::LocalizeForm(vlr::forms::Form& form) { ::LocalizeForm(form); }

void CApplication::ContentItem(LONG contextId) {
  if (help_) help_->ContentItem(contextId);
}

HWND CApplication::MainWindow() { return main_ ? main_->hWnd() : nullptr; }

// Asks the current resource afresh, unlike StoredCountryCode(), which returns the remembered
// value. Without a resource the answer is 1, the same default ReadSettings uses.
LONG CApplication::CountryCode() {
  LONG code = 1;
  shell::Quietly([&] {
    if (CComPtr<IVlrResource> current = GetCurrentResource()) Check(current->get_CountryCode(&code));
  });
  return code;
}

void InstrumentBridge::HandleError(const std::string& location, LONG kind, LONG messageId, const std::string& text) {
  shell::Report(location, kind, messageId, text);
}
LONG InstrumentBridge::CountryCode() { return app_.CountryCode(); }
void InstrumentBridge::LocalizeForm(vlr::forms::Form& form) { ::LocalizeForm(form); }
void InstrumentBridge::ContentItem(LONG contextId) { app_.ContentItem(contextId); }
void InstrumentBridge::AddToStack(const std::string& procedureName) {
  // The error handler may be absent, in which case the procedure name is not recorded.
  if (CErrorHandler* reporter = GetErrorHandler()) reporter->AddToStack(procedureName);
}
bool InstrumentBridge::HasCurrentResource() { return GetCurrentResource() != nullptr; }
std::string InstrumentBridge::LoadResString(LONG id) { return ::LoadResString(id); }
// HelpObject() dereferences help_, which FinalConstruct makes after the communications object. The
// instrument part must therefore not call this while it is being built, nor after the termination.
void InstrumentBridge::ShowContentAndIndex() { app_.HelpObject().ShowContentAndIndex(); }
CArb* InstrumentBridge::GetArb() { return app_.Arb(); }
bool InstrumentBridge::Visible() { return app_.IsVisible(); }
void InstrumentBridge::SetVisible(bool visible) { app_.put_Visible(visible ? VARIANT_TRUE : VARIANT_FALSE); }
vlr::forms::Form* InstrumentBridge::MainForm() { return &app_.TheMainForm(); }
void InstrumentBridge::UpdateMenuButtons() { app_.SetToolBarStates(); }
void InstrumentBridge::SetToolBarStates() { app_.SetToolBarStates(); }
CComPtr<IVlrWaveformManager> InstrumentBridge::GetWaveformManager() { return ::GetWaveformManager(); }
MathHost& InstrumentBridge::GetMathHost() { return app_.MathHostBridge(); }
InstrumentDocument* InstrumentBridge::ActiveDocument() { return app_.ActiveDocumentWindow(); }
LONG InstrumentBridge::DocumentCount() { return app_.DocumentTotal(); }
void InstrumentBridge::LoadNewDoc(const std::string& name, bool readOnly) { app_.LoadNewDoc(name, readOnly); }
void InstrumentBridge::AddArbitrary(VARIANT& wfData, bool normalizeData) {
  // Does nothing when the insertion commands are gone, in contrast to MathBridge::InsertSegment,
  // which returns a reference and needs them to exist.
  if (CInsertSegment* insert = app_.InsertSegmentCommands()) insert->AddArbitrary(wfData, nullptr, normalizeData);
}

void MathBridge::HandleError(const std::string& location, LONG kind, LONG messageId, const std::string& text) {
  shell::Report(location, kind, messageId, text);
}
void MathBridge::AddToStack(const std::string& procedureName) {
  if (CErrorHandler* reporter = GetErrorHandler()) reporter->AddToStack(procedureName);
}
CComPtr<IVlrWaveformManager> MathBridge::GetWaveformManager() { return ::GetWaveformManager(); }
vlr::forms::Form* MathBridge::MainForm() { return &app_.TheMainForm(); }
void MathBridge::LocalizeForm(vlr::forms::Form& form) { ::LocalizeForm(form); }
std::string MathBridge::LoadResString(LONG id) { return ::LoadResString(id); }
void MathBridge::ContentItem(LONG contextId) { app_.ContentItem(contextId); }
MathDocument* MathBridge::ActiveDocument() { return app_.ActiveDocumentWindow(); }
bool MathBridge::Visible() { return app_.IsVisible(); }
void MathBridge::FocusMainForm() {
  shell::Quietly([this] {
    if (QWidget* w = app_.TheMainForm().Window()) w->activateWindow();
  });
}
LONG MathBridge::DisplayLength() { return app_.DisplayLength; }
LONG MathBridge::Smoothing() { return app_.Smoothing; }
bool MathBridge::ExpandToFit() { return app_.ExpandToFit; }
// This and PinMarkers dereference the edit object, so they are valid only between its creation in
// FinalConstruct and its release.
bool MathBridge::YMarkers() { return app_.EditObject().YMarkers(); }
bool MathBridge::PinMarkers() { return app_.EditObject().PinMarkers(); }
void MathBridge::UpdateMenuButtons() { app_.SetToolBarStates(); }
bool MathBridge::IsClipboardEmpty(LONG* count) { return ::IsClipboardEmpty(count); }
CInsertSegment& MathBridge::InsertSegment() { return *app_.InsertSegmentCommands(); }

void FileBridge::HandleError(const std::string& location, LONG kind, LONG messageId, const std::string& text) {
  shell::Report(location, kind, messageId, text);
}
CComPtr<IVlrWaveformManager> FileBridge::GetWaveformManager() { return ::GetWaveformManager(); }
FileDocument* FileBridge::ActiveDocument() { return app_.ActiveDocumentWindow(); }
HWND FileBridge::MainWindow() { return app_.MainWindow(); }
std::string FileBridge::LoadNewDoc(const std::string& name, bool readOnly) {
  const LONG before = app_.DocumentTotal();
  app_.LoadNewDoc(name, readOnly);
  // The count tells success from refusal: going from 3 to 4 returns the name chosen for the new
  // document, while staying at 15 returns an empty string.
  return app_.DocumentTotal() > before ? app_.NewDocName() : std::string();
}
LONG FileBridge::DocumentCount() { return app_.DocumentTotal(); }
std::vector<FileDocument*> FileBridge::Documents() {
  std::vector<FileDocument*> out;
  // Converted one by one, because a vector of frmDocument pointers does not convert to a vector of
  // FileDocument pointers.
  for (frmDocument* doc : app_.DocumentWindows()) out.push_back(doc);
  return out;
}
void FileBridge::UnloadDoc(FileDocument& document) {
  // The cast back to the concrete window type makes a document of another type a no-op.
  if (auto* doc = dynamic_cast<frmDocument*>(&document)) app_.UnloadDoc(*doc);
}
bool FileBridge::Visible() { return app_.IsVisible(); }
vlr::forms::Form* FileBridge::MainForm() { return &app_.TheMainForm(); }
void FileBridge::SetMousePointer(int pointer) {
  shell::Quietly([&] { app_.TheMainForm().SetMousePointer(pointer); });
}
void FileBridge::FocusMainWindow() {
  shell::Quietly([this] {
    if (QWidget* w = app_.TheMainForm().Window()) w->activateWindow();
  });
}
std::string FileBridge::LoadResString(LONG id) { return ::LoadResString(id); }
void FileBridge::LocalizeForm(vlr::forms::Form& form) { ::LocalizeForm(form); }
void FileBridge::ContentItem(LONG contextId) { app_.ContentItem(contextId); }
void FileBridge::ShowProperties() { ShowPropertiesForm(); }
void FileBridge::ReleaseApplication() {
  // The Application object goes once the menu command that asked for it has returned.
  // Tied to the object's life: a release asked for by an object that has gone is dropped.
  QTimer::singleShot(0, &app_.Lifetime(), [] {
    // Clearing the global pointer may destroy the application object. The lambda captures nothing
    // from it, so the quit that follows does not depend on it.
    SetTheApplication(nullptr);
    QCoreApplication::quit();
  });
}
bool FileBridge::IsConnected() {
  bool connected = false;
  shell::Quietly([&] { connected = app_.CommunicationsCommands() && app_.CommunicationsCommands()->IsConnected(); });
  return connected;
}
CComPtr<IVlr81470Server> FileBridge::GetArb() {
  CComPtr<IVlr81470Server> arb;
  // The assignment adds a reference, so the caller may hold the instrument object independently of
  // the application; the result is null when there is none.
  if (app_.Arb()) arb = static_cast<IVlr81470Server*>(app_.Arb());
  return arb;
}
void FileBridge::CommandError(const std::string& prefix, bool showErrors) {
  shell::Quietly([&] {
    if (!app_.Arb()) return;
    std::string text = prefix;
    app_.Arb()->CommandError(text, showErrors);
  });
}
// The fraction is cut off, so 12.9 waits as 12. The wait restarts the start time shared with
// ElapsedMilliseconds, so a measurement already under way begins anew.
void FileBridge::WaitMilliseconds(double milliseconds) { modTime::WaitMilliseconds(static_cast<LONG>(milliseconds)); }

namespace {

// Appends one generated segment to the active document, shortened to the room left; `extra`
// sets the kind's own parameter.
void AppendSegment(CApplication& app, const CLSID& kind, LONG points, double amplitude, double offset, double cycles,
                   double phase, const char16_t* extraName = nullptr, double extra = 0) {
  shell::Trap("Edit.InsertSegment()", kDetails, shell::kNoMessage, [&] {
    frmDocument* doc = app.ActiveDocumentWindow();
    if (!doc) return;
    CComPtr<IVlrWaveData> data = doc->DocumentData();
    CComPtr<IVlrWaveViewCtl> view = doc->View();
    if (!data || !view) vlr::forms::RaiseError(91);
    VARIANT_BOOL fit = VARIANT_FALSE;
    LONG width = 0;
    Check(view->get_DisplayWidthEqualsDocWidth(&fit));
    Check(view->get_DisplayNumPoints(&width));
    // The limit is the DisplayLength option when the view fits the document's width, and the
    // view's own width otherwise. With a limit of 16000 and 15000 points present, a request for
    // 4000 is cut to 1000.
    LONG room = (fit ? app.DisplayLength : width) - doc->WaveformLength();
    // Fewer than 8 free points count as none: with 15995 of 16000 used, the room of 5 becomes 0
    // and nothing is added.
    if (room < 8) room = 0;
    points = std::min(points, room);
    if (points <= 0) return;
    CComPtr<IVlrInsertableSegment> segment;
    Check(CoCreateInstance(kind, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IVlrInsertableSegment),
                           reinterpret_cast<void**>(&segment)));
    Check(segment->put_DataPoints(points));
    Check(segment->put_Amplitude(amplitude));
    Check(segment->put_Offset(offset));
    Check(segment->put_Cycles(cycles));
    Check(segment->put_Phase(phase));
    // The kind's own parameter is set by name, since the shared segment interface is used only for
    // the common ones. It comes before Add so that the document receives a finished segment.
    if (extraName) CallByName(segment, extraName, DISPATCH_PROPERTYPUT, {CComVariant(extra)});
    CComPtr<IVlrSegments> segments;
    Check(data->get_Segments(&segments));
    LONG count = 0;
    Check(segments->get_Count(&count));
    // The present count serves as the position, which places the new segment after the existing
    // ones.
    Check(segments->Add(count, segment));
  });
}

}  // namespace

void FileBridge::AddSine(LONG points, double amplitude, double offset, LONG cycles, double phase) {
  AppendSegment(app_, CLSID_VlrSineSegment, points, amplitude, offset, cycles, phase);
}
void FileBridge::AddTriangle(LONG points, double amplitude, double offset, LONG cycles, double phase) {
  AppendSegment(app_, CLSID_VlrTriangleSegment, points, amplitude, offset, cycles, phase);
}
void FileBridge::AddRamp(LONG points, double amplitude, double offset, LONG cycles, double phase) {
  AppendSegment(app_, CLSID_VlrSawToothSegment, points, amplitude, offset, cycles, phase);
}
void FileBridge::AddSquare(LONG points, double amplitude, double offset, LONG cycles, double phase, double dutyCycle) {
  AppendSegment(app_, CLSID_VlrSquareSegment, points, amplitude, offset, cycles, phase, u"DutyCycle", dutyCycle);
}
void FileBridge::AddSinc(LONG points, double amplitude, double offset, LONG cycles, double phase, LONG zeroCrossings) {
  AppendSegment(app_, CLSID_VlrSincSegment, points, amplitude, offset, cycles, phase, u"ZeroCrossing", zeroCrossings);
}
void FileBridge::AddExpRise(LONG points, double amplitude, double offset, LONG cycles, double phase, double dampFactor) {
  AppendSegment(app_, CLSID_VlrExpRiseSegment, points, amplitude, offset, cycles, phase, u"DampFactor", dampFactor);
}
void FileBridge::AddExpFall(LONG points, double amplitude, double offset, LONG cycles, double phase, double dampFactor) {
  AppendSegment(app_, CLSID_VlrExpFallSegment, points, amplitude, offset, cycles, phase, u"DampFactor", dampFactor);
}
// The shared helper sets amplitude, cycles and phase on every kind, so fixed values are passed for
// those the caller has no say in.
void FileBridge::AddDC(LONG points, double offset) {
  AppendSegment(app_, CLSID_VlrDCSegment, points, 1.0, offset, 1, 0);
}
void FileBridge::AddNoise(LONG points, double amplitude, double offset) {
  AppendSegment(app_, CLSID_VlrNoiseSegment, points, amplitude, offset, 1, 0);
}

void FileBridge::AddArbitrary(const std::vector<std::int32_t>& points) {
  AppendArbitrary(VT_I4, points.data(), points.size());
}

void FileBridge::AddArbitraryFractions(const std::vector<double>& fractions) {
  AppendArbitrary(VT_R8, fractions.data(), fractions.size());
}

// Values must point to at least count elements of the given type: 32-bit integers for VT_I4,
// doubles for VT_R8. The room is worked out as in AppendSegment, and points beyond it are dropped
// from the end.
void FileBridge::AppendArbitrary(VARTYPE type, const void* values, size_t count) {
  shell::Trap("Edit.InsertSegment.AddArbitrary()", kDetails, shell::kNoMessage, [&] {
    frmDocument* doc = app_.ActiveDocumentWindow();
    if (!doc || count == 0) return;
    CComPtr<IVlrWaveData> data = doc->DocumentData();
    CComPtr<IVlrWaveViewCtl> view = doc->View();
    if (!data || !view) vlr::forms::RaiseError(91);
    VARIANT_BOOL fit = VARIANT_FALSE;
    LONG width = 0;
    Check(view->get_DisplayWidthEqualsDocWidth(&fit));
    Check(view->get_DisplayNumPoints(&width));
    LONG room = (fit ? app_.DisplayLength : width) - doc->WaveformLength();
    if (room < 8) room = 0;
    const LONG n = std::min<LONG>(static_cast<LONG>(count), room);
    if (n <= 0) return;
    // The variant owns the array made below and frees it on leaving the block, also when a later
    // step fails.
    CComVariant array;
    array.vt = VT_ARRAY | type;
    array.parray = SafeArrayCreateVector(type, 0, static_cast<ULONG>(n));
    if (!array.parray) vlr::forms::RaiseError(7);
    void* raw = nullptr;
    Check(SafeArrayAccessData(array.parray, &raw));
    // The size follows the element type: 1000 points copy 8000 bytes as VT_R8 and 4000 as VT_I4.
    std::memcpy(raw, values, static_cast<size_t>(n) * (type == VT_R8 ? sizeof(double) : sizeof(LONG)));
    // Ends the lock taken by SafeArrayAccessData; a locked array cannot be destroyed when the
    // variant is cleared.
    SafeArrayUnaccessData(array.parray);
    CComPtr<IVlrInsertableSegment> segment;
    Check(CoCreateInstance(CLSID_VlrArbitrarySegment, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IVlrInsertableSegment),
                           reinterpret_cast<void**>(&segment)));
    Check(segment->put_Points(array));
    CComPtr<IVlrSegments> segments;
    Check(data->get_Segments(&segments));
    LONG segmentCount = 0;
    Check(segments->get_Count(&segmentCount));
    Check(segments->Add(segmentCount, segment));
  });
}

void CApplication::OnConnect(const std::u16string& connectionName) {
  shell::Quietly([&] {
    // Uses main_ directly, so an event arriving before the form exists or after it has gone does
    // not create one.
    if (main_) main_->SetPanel(6, to_utf8(connectionName), vlr::forms::sbrInset);
  });
}

void CApplication::OnDisconnect(const std::u16string&) {
  shell::Quietly([&] {
    if (main_) main_->SetPanel(6, GetResString(1230, "Disconnected"), vlr::forms::sbrRaised);
  });
  // Kept apart from the panel update so that trouble there does not stop the send window from
  // being unloaded. The pointer is tested because FinalRelease clears it before it detaches the
  // event sink.
  shell::Quietly([&] {
    if (communicationsCommands_) communicationsCommands_->UnloadSendWaveform();
  });
}
