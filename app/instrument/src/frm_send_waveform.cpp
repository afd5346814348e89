/*
 * Sends an arbitrary waveform, or only its frequency, amplitude and offset, to the instrument, and
 * lists, activates and deletes the waveforms stored there. The controls themselves hold the send
 * settings: loading fills them from the active document or from defaults, and GetSendParams hands
 * them out. RefreshWaveformList turns the instrument's catalogue into the list box and a count of
 * user waveforms; the name check and the memory limit rely on both, so it runs on loading and
 * after a waveform is sent or deleted. Handlers that can fail run their work through Step, which
 * reports a raised error instead of letting it escape.
 */
#include "frm_send_waveform.h"

#include <algorithm>
#include <array>
#include <vector>

#include "arb.h"
#include "communications.h"
#include "frm_waiting.h"
#include "instrument_trap.h"
#include "mod_time.h"
#include "modal.h"
#include "number_settings.h"
#include "runtime.h"
#include "vb_conv.h"

using namespace vlr::forms;
using namespace vlr::instrument;

namespace {

// The location given with messages about the user's own choices; raised errors carry the handler's
// name instead.
constexpr const char* kUserLocation = "Send Waveform";
constexpr LONG kNoFreeNamesMessage = 1042;
constexpr LONG kNameInUseMessage = 1043;
constexpr LONG kBuiltInNameMessage = 1044;
constexpr LONG kActiveDeleteMessage = 1045;
constexpr LONG kDestructiveDeleteMessage = 1051;
// In milliseconds, between a delete and the reading of the instrument's error.
constexpr LONG kDeleteWait = 2000;

// Marked "* " in the list; of them the name check refuses all but VOLATILE and PULSE.
constexpr std::array<const char*, 7> kListedBuiltIns = {"SINC",     "EXP_RISE", "EXP_FALL", "CARDIAC",
                                                         "NEG_RAMP", "VOLATILE", "PULSE"};
constexpr std::array<const char*, 5> kRefusedNames = {"SINC", "NEG_RAMP", "EXP_RISE", "EXP_FALL", "CARDIAC"};

// Matches the whole name, case included.
bool IsListedBuiltIn(const std::string& name) {
  return std::find(kListedBuiltIns.begin(), kListedBuiltIns.end(), name) != kListedBuiltIns.end();
}

// Runs one handler step; a raised error goes to the reporter at `location`. Answers whether
// the step ran to its end.
template <class Body>
bool Step(InstrumentCommandHost& host, const char* location, Body&& body) {
  // Only ErrorRaised is caught; other exceptions pass through. A return inside the body leaves
  // just the body, so a step that stops early still answers true.
  try {
    body();
    return true;
  } catch (const ErrorRaised&) {
    host.HandleError(location, kDetailsKind, kNoMessage, {});
    return false;
  }
}

// Turns a missing wrapper into a raised error, so callers inside a Step or a try need no null test
// of their own.
CArb& ArbOf(InstrumentCommandHost& host) {
  CArb* arb = host.GetArb();
  if (!arb) RaiseHresult(E_POINTER, "reaching the instrument wrapper");
  return *arb;
}

// Accepts only an array of strings; anything else, an empty variant included, raises the
// type-mismatch error. The bounds come from the array, so its lower bound need not be 0, and an
// array without elements gives an empty list.
std::vector<std::string> Names(const VARIANT& list) {
  if (list.vt != (VT_ARRAY | VT_BSTR) || !list.parray) RaiseError(13);
  LONG lower = 0, upper = -1;
  Check(SafeArrayGetLBound(list.parray, 1, &lower), "reading the catalogue");
  Check(SafeArrayGetUBound(list.parray, 1, &upper), "reading the catalogue");
  std::vector<std::string> names;
  for (LONG i = lower; i <= upper; ++i) {
    CComBSTR name;
    // SafeArrayGetElement hands out a newly allocated string that name must free. A fresh CComBSTR
    // each turn keeps one string from overwriting the last and leaking it.
    Check(SafeArrayGetElement(list.parray, &i, &name.m_str), "reading the catalogue");
    names.push_back(Utf8(name));
  }
  return names;
}

// The keys a number box takes: digits, Backspace, the user's decimal separator where allowed,
// and "-" as the first character where allowed.
bool IsDigitKey(int keyAscii, int caret, bool allowDecimal, bool allowNegative) {
  if ((keyAscii >= '0' && keyAscii <= '9') || keyAscii == vbKeyBack) return true;
  const std::string decimal = user_number_settings().decimal;
  // A separator of more than one byte cannot equal a single key code, so it is not matched. Keys
  // are judged one at a time; whether the whole text is a number is settled when it is read.
  if (allowDecimal && decimal.size() == 1 && keyAscii == static_cast<unsigned char>(decimal[0])) return true;
  return allowNegative && keyAscii == '-' && caret == 0;
}

// The lenient reader: text that is not a number answers false and leaves value as it was.
bool ReadNumber(const TextBox& box, double& value) {
  const auto read = vb::CDbl(box.Text());
  if (!read.ok()) return false;
  value = read.value;
  return true;
}

// The strict reader: text that is not a number raises the conversion's own error.
double NumberOf(const TextBox& box) {
  const auto read = vb::CDbl(box.Text());
  if (!read.ok()) RaiseError(read.error);
  return read.value;
}

}  // namespace

frmSendWaveform::frmSendWaveform(InstrumentCommandHost& host, CCommunications& communications)
    : Form("frmSendWaveform", Style::Dialog), host_(host), communications_(communications) {}

// The match is exact and in capitals, which suits typed names because txtName_KeyPress turns
// letters into capitals.
bool frmSendWaveform::IsBuiltInWaveform(const std::string& name) {
  return std::find(kRefusedNames.begin(), kRefusedNames.end(), name) != kRefusedNames.end();
}

// Counts the control characters and cuts that many off the end, which suits a reply whose only
// control characters are its line end: "WF1" with CR and LF has five characters, two of them
// controls, so the first three remain.
std::string frmSendWaveform::StripControlChars(const std::string& text) {
  // Without the cast, bytes from 128 up would be negative where char is signed and would count as
  // controls.
  const auto controls = std::count_if(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 32; });
  return text.substr(0, text.size() - static_cast<size_t>(controls));
}

void frmSendWaveform::Design(QWidget* client) {
  SetBorderStyle(vbFixedDialog);
  SetStartUpPosition(vbStartUpScreen);
  SetKeyPreview(true);
  SetCaption("Send Abitrary Waveform");
  SetTag("1116");
  client->resize(TwipsToPixels(6300), TwipsToPixels(5640));

  tabSendWaveforms = new TabbedDialog(client, "tabSendWaveforms");
  tabSendWaveforms->SetTag("1119");
  tabSendWaveforms->SetTabs(2);
  tabSendWaveforms->SetTabCaption(0, "Send Waveform");
  tabSendWaveforms->SetTabCaption(1, "Manage Waveforms");
  tabSendWaveforms->Move(120, 120, 6060, 4800);
  QWidget* sendPage = tabSendWaveforms->Page(0);
  QWidget* managePage = tabSendWaveforms->Page(1);

  fraSendParams = new Frame(sendPage, "fraSendParams");
  fraSendParams->SetCaption("Waveform Parameters");
  fraSendParams->SetTag("1121");
  fraSendParams->Move(120, 120, 3300, 1500);
  const char* labels[3] = {"Frequency (kHz):", "Amplitude (V p-p):", "Offset (Vdc):"};
  // The index carries the meaning throughout the form: 0 is the frequency in kHz, 1 the amplitude,
  // 2 the offset. For the offset row, i = 2 puts the label at 300 + 2 * 390 = 1080 and gives it
  // tag 1124.
  for (int i = 0; i < 3; ++i) {
    lblSendWaveform[i] = new Label(fraSendParams, "lblSendWaveform");
    lblSendWaveform[i]->SetIndex(i);
    lblSendWaveform[i]->SetCaption(labels[i]);
    lblSendWaveform[i]->SetTag(std::to_string(1122 + i));
    lblSendWaveform[i]->Move(120, 300 + i * 390, 1600, 285);
    txtSendWaveform[i] = new TextBox(fraSendParams, "txtSendWaveform");
    txtSendWaveform[i]->SetIndex(i);
    txtSendWaveform[i]->Move(1800, 270 + i * 390, 1320, 315);
    // Captures i by value, since the loop variable is gone by the time a key arrives.
    txtSendWaveform[i]->KeyPress = [this, i](int& KeyAscii) { txtSendWaveform_KeyPress(i, KeyAscii); };
  }
  txtSendWaveform[0]->SetMaxLength(9);

  frmReset = new Frame(sendPage, "frmReset");
  frmReset->SetCaption("Reset Parameters");
  frmReset->SetTag("1179");
  frmReset->Move(3540, 120, 2340, 1500);
  optWaveform = new OptionButton(frmReset, "optWaveform");
  optWaveform->SetCaption("Defaults for Waveform");
  optWaveform->SetTag("1180");
  optWaveform->Move(120, 270, 2100, 285);
  optInstrument = new OptionButton(frmReset, "optInstrument");
  optInstrument->SetCaption("Current from Instrument");
  optInstrument->SetTag("1181");
  optInstrument->Move(120, 600, 2100, 285);
  cmdReset = new CommandButton(frmReset, "cmdReset");
  cmdReset->SetCaption("Reset");
  cmdReset->SetTag("1185");
  cmdReset->Move(120, 960, 1100, 375);

  fraLocation = new Frame(sendPage, "fraLocation");
  fraLocation->SetCaption("Waveform Location on Instrument");
  fraLocation->SetTag("1125");
  fraLocation->Move(120, 1740, 3300, 1200);
  optVolatile = new OptionButton(fraLocation, "optVolatile");
  optVolatile->SetCaption("Volatile Memory");
  optVolatile->SetTag("1126");
  optVolatile->Move(120, 300, 2800, 285);
  optNonVolatile = new OptionButton(fraLocation, "optNonVolatile");
  optNonVolatile->SetCaption("Memory Name:");
  optNonVolatile->SetTag("1127");
  optNonVolatile->Move(120, 690, 1500, 285);
  txtName = new TextBox(fraLocation, "txtName");
  txtName->SetText("WF");
  // Just long enough for "VOLATILE", which txtName_Validate puts in when the name is empty.
  txtName->SetMaxLength(8);
  txtName->Move(1680, 660, 1440, 315);

  fraSend = new Frame(sendPage, "fraSend");
  fraSend->SetCaption("Send to Instrument");
  fraSend->SetTag("1182");
  fraSend->Move(120, 3060, 5760, 1200);
  optSendWave = new OptionButton(fraSend, "optSendWave");
  optSendWave->SetCaption("Waveform and Parameters");
  optSendWave->SetTag("1183");
  optSendWave->Move(120, 300, 2800, 285);
  optParameters = new OptionButton(fraSend, "optParameters");
  optParameters->SetCaption("Waveform Parameters Only");
  optParameters->SetTag("1184");
  optParameters->Move(120, 690, 2800, 285);
  cmdSend = new CommandButton(fraSend, "cmdSend");
  cmdSend->SetCaption("Send");
  cmdSend->SetTag("1117");
  cmdSend->Move(4320, 480, 1260, 375);

  fraWaveforms = new Frame(managePage, "fraWaveforms");
  fraWaveforms->SetCaption("Waveforms on the Instrument");
  fraWaveforms->SetTag("1128");
  fraWaveforms->Move(120, 120, 5760, 3600);
  lstWaveforms = new ListBox(fraWaveforms, "lstWaveforms");
  lstWaveforms->Move(120, 300, 3600, 2700);
  cmdDelete = new CommandButton(fraWaveforms, "cmdDelete");
  cmdDelete->SetCaption("Delete");
  cmdDelete->SetTag("1130");
  cmdDelete->Move(3960, 300, 1260, 375);
  cmdActivate = new CommandButton(fraWaveforms, "cmdActivate");
  cmdActivate->SetCaption("Activate");
  cmdActivate->SetTag("1131");
  cmdActivate->Move(3960, 780, 1260, 375);
  lblNotice = new Label(fraWaveforms, "lblNotice");
  lblNotice->SetCaption("* Indicates a built-in waveform");
  lblNotice->SetTag("1129");
  lblNotice->Move(120, 3120, 5400, 285);

  cmdClose = new CommandButton(client, "cmdClose");
  cmdClose->SetCaption("&Close");
  cmdClose->SetTag("1003");
  // Lets the user close the dialog while the name box holds a name that txtName_Validate would
  // refuse.
  cmdClose->SetCausesValidation(false);
  cmdClose->Move(3540, 5100, 1260, 375);
  cmdHelp = new CommandButton(client, "cmdHelp");
  cmdHelp->SetCaption("&Help");
  cmdHelp->SetTag("1019");
  cmdHelp->Move(4920, 5100, 1260, 375);

  lstWaveforms->Click = [this] { lstWaveforms_Click(); };
  cmdActivate->Click = [this] { cmdActivate_Click(); };
  cmdDelete->Click = [this] { cmdDelete_Click(); };
  cmdReset->Click = [this] { cmdReset_Click(); };
  cmdSend->Click = [this] { cmdSend_Click(); };
  optNonVolatile->Click = [this] { optNonVolatile_Click(); };
  // Undone by optNonVolatile_Click, which enables the box again.
  optVolatile->Click = [this] { txtName->SetEnabled(false); };
  optSendWave->Click = [this] { UpdateSendEnabled(); };
  // Sending the parameters needs no document.
  optParameters->Click = [this] { cmdSend->SetEnabled(true); };
  txtName->KeyPress = [this](int& KeyAscii) { txtName_KeyPress(KeyAscii); };
  txtName->Validate = [this](bool& Cancel) { txtName_Validate(Cancel); };
  tabSendWaveforms->Click = [this](int previous) {
    // previous is the tab being left; with two tabs, leaving tab 0 means that the list is now in
    // view.
    if (previous == 0) lstWaveforms->SetFocus();
  };
  cmdClose->Click = [this] { Hide(); };
  cmdHelp->Click = [this] { host_.ContentItem(kHelpContext); };
}

// Split into separate steps so that a failure in one is reported and the later ones still run: the
// options and number boxes get their values even when the texts cannot be localized.
void frmSendWaveform::Form_Load() {
  constexpr const char* where = "SendWaveform!Form_Load";
  Step(host_, where, [&] { host_.LocalizeForm(*this); });
  Step(host_, where, [&] {
    // Done before the refresh, which selects an entry when there is one; lstWaveforms_Click is
    // what enables these buttons.
    cmdActivate->SetEnabled(false);
    cmdDelete->SetEnabled(false);
    RefreshWaveformList();
  });
  Step(host_, where, [&] {
    optVolatile->SetValue(true);
    optWaveform->SetValue(true);
    optSendWave->SetValue(true);
    txtName->SetEnabled(false);
    tabSendWaveforms->SetTab(0);
  });
  Step(host_, where, [&] {
    if (host_.ActiveDocument()) {
      // Must come before the next line, because it also fills documentName_.
      FillFromDocument();
      txtName->SetText(documentName_);
    } else {
      txtSendWaveform[0]->SetText(vb::Format(1.0, "0.000"));
      txtSendWaveform[1]->SetText(vb::Format(0.1, "0.0000"));
      txtSendWaveform[2]->SetText(vb::Format(0.0, "0.000"));
    }
  });
}

// The caller must have checked that a document is active, as the pointer is used untested.
void frmSendWaveform::FillFromDocument() {
  double frequency = 0, amplitude = 0, offset = 0;
  host_.ActiveDocument()->GetWaveformParameters(documentName_, frequency, amplitude, offset);
  // The document works in hertz and the box in kilohertz: 1500 becomes "1.5000000".
  txtSendWaveform[0]->SetText(vb::Format(frequency / 1000.0, "0.0000000"));
  txtSendWaveform[1]->SetText(vb::Format(amplitude, "0.0000"));
  txtSendWaveform[2]->SetText(vb::Format(offset, "0.0000"));
}

// The document or the connection may have changed while another window was active, so the Send
// button is decided again.
void frmSendWaveform::Form_Activate() { UpdateSendEnabled(); }

// Sending a waveform needs a document with at least one point and a live connection; the null test
// comes first so that the length is never asked of a missing document.
void frmSendWaveform::UpdateSendEnabled() {
  InstrumentDocument* document = host_.ActiveDocument();
  if (!document || document->WaveformLength() == 0)
    cmdSend->SetEnabled(false);
  else
    cmdSend->SetEnabled(communications_.IsConnected());
}

void frmSendWaveform::Form_KeyDown(int& KeyCode, int Shift) {
  if (KeyCode == vbKeyF1 && Shift == 0) {
    KeyCode = 0;
    host_.ContentItem(kHelpContext);
  }
}

// Brings the dialog back to the front after a message box. Nothing happens while the host is
// hidden or the form is not loaded.
void frmSendWaveform::GiveFocus() {
  if (host_.Visible() && Loaded()) Window()->activateWindow();
}

// A box that does not hold a number leaves the caller's variable alone, so callers should set
// their defaults first. The frequency is handed out in hertz: "1.5" gives 1500.
void frmSendWaveform::GetSendParams(double& frequency, double& amplitude, double& Offset, std::string& WfName,
                                    bool& VolatileMemory, bool& ParamsOnly) {
  Load();
  double value = 0;
  if (ReadNumber(*txtSendWaveform[0], value)) frequency = value * 1000.0;
  if (ReadNumber(*txtSendWaveform[1], value)) amplitude = value;
  if (ReadNumber(*txtSendWaveform[2], value)) Offset = value;
  WfName = txtName->Text();
  VolatileMemory = optVolatile->Value();
  // Derived from the other button of the pair, so the answer is also true if neither is chosen.
  ParamsOnly = !optSendWave->Value();
}

// Compares with the entries as they are displayed, so a built-in is found only with its "* " in
// front. "PULSE" is therefore not found while the list shows "* PULSE", which is how the name
// check lets it through.
bool frmSendWaveform::IsNameInWaveformList(const std::string& name) {
  Load();
  for (int i = 0; i < lstWaveforms->ListCount(); ++i)
    if (lstWaveforms->List(i) == name) return true;
  return false;
}

// Tries the catalogue up to kCatalogAttempts times. If every try fails, it returns without a
// message, and the old list and userWaveformCount_ stay as they were.
void frmSendWaveform::RefreshWaveformList() {
  Load();
  SetMousePointer(vbHourglass);
  CComVariant catalog;
  bool read = false;
  for (int attempt = 0; attempt < kCatalogAttempts && !read; ++attempt) {
    try {
      CComPtr<IVlr81470Data> data;
      Check(ArbOf(host_).get_Data(&data), "reaching the data subsystem");
      // Frees whatever an earlier try left, since the call writes its result over the variant.
      catalog.Clear();
      Check(data->get_Catalog(&catalog), "reading the catalogue");
      read = true;
    } catch (const ErrorRaised&) {
      // The queue is read empty without showing it before the next try.
      if (CArb* arb = host_.GetArb()) {
        std::string message;
        bool show = false;
        arb->CommandError(message, show);
      }
    }
  }
  if (!read) {
    SetMousePointer(vbDefault);
    return;
  }
  constexpr const char* where = "SendWaveform!RefreshWaveformList";
  std::vector<std::string> names;
  // The names are unpacked before the list is cleared, so a catalogue of the wrong type leaves the
  // old entries standing.
  if (Step(host_, where, [&] { names = Names(catalog); })) {
    Step(host_, where, [&] {
      userWaveformCount_ = 0;
      lstWaveforms->Clear();
      for (const std::string& name : names) {
        if (IsListedBuiltIn(name)) {
          lstWaveforms->AddItem("* " + name);
        } else {
          lstWaveforms->AddItem(name);
          // Only unmarked names count towards the limit that optNonVolatile_Click checks.
          ++userWaveformCount_;
        }
      }
      // Index 0 exists only when the list has an entry.
      if (lstWaveforms->ListCount() > 0) lstWaveforms->SetListIndex(0);
    });
  }
  // Reached after a reported error too, because Step does not let it through.
  SetMousePointer(vbDefault);
}

void frmSendWaveform::lstWaveforms_Click() {
  Step(host_, "SendWaveform!lstWaveforms_Click", [&] {
    const int selected = lstWaveforms->ListIndex();
    if (selected < 0) return;
    const std::string entry = lstWaveforms->List(selected);
    if (entry.empty()) return;
    cmdActivate->SetEnabled(true);
    // The star marks built-ins, which cannot be deleted here. It cannot be mistaken for part of a
    // typed name, since txtName_KeyPress refuses it.
    cmdDelete->SetEnabled(entry[0] != '*');
  });
}

void frmSendWaveform::cmdActivate_Click() {
  Step(host_, "SendWaveform!cmdActivate_Click", [&] {
    std::string name = lstWaveforms->List(lstWaveforms->ListIndex());
    // Takes off the star and the space that the list added: "* SINC" is sent as "SINC".
    if (!name.empty() && name[0] == '*') name.erase(0, 2);
    CComPtr<IVlr81470Function> function;
    Check(ArbOf(host_).get_Function(&function), "reaching the function subsystem");
    // The waveform is chosen before the shape, so that switching to USER brings up this one and
    // not the one selected earlier.
    Check(function->put_User(Bstr(name)), "selecting the user waveform");
    Check(function->put_Shape(CComBSTR(u"USER")), "selecting the user shape");
  });
}

// Active means that the shape is USER and the selected user waveform has this name. After an
// error, which Step reports, the answer is false.
bool frmSendWaveform::IsWaveformAtive(const std::string& name) {
  bool active = false;
  Step(host_, "SendWaveform!IsWaveformAtive", [&] {
    CComPtr<IVlr81470Function> function;
    Check(ArbOf(host_).get_Function(&function), "reaching the function subsystem");
    CComBSTR shape;
    Check(function->get_Shape(&shape), "reading the shape");
    // Comparing only the first four characters ignores a line end after the reply.
    if (Utf8(shape).substr(0, 4) != "USER") return;
    CComBSTR user;
    Check(function->get_User(&user), "reading the user waveform");
    active = StripControlChars(Utf8(user)) == name;
  });
  return active;
}

void frmSendWaveform::cmdDelete_Click() {
  Step(host_, "SendWaveform!Delete_Click", [&] {
    const int selected = lstWaveforms->ListIndex();
    if (selected < 0) return;
    // Needs no stripping as in cmdActivate_Click, because Delete is disabled for starred entries.
    const std::string name = lstWaveforms->List(selected);
    if (IsWaveformAtive(name)) {
      host_.HandleError(kUserLocation, kMessageKind, kActiveDeleteMessage, {});
      return;
    }
    const std::string question = host_.LoadResString(kDestructiveDeleteMessage);
    if (MessageBox(hWnd(), question.c_str(), App().Title.c_str(), MB_YESNO) == IDYES) {
      CComPtr<IVlr81470Data> data;
      Check(ArbOf(host_).get_Data(&data), "reaching the data subsystem");
      Check(data->Delete(Bstr(name)), "deleting the waveform");
      // The order is delete, wait, read the instrument's error, then read the catalogue again.
      // Here show is true, unlike in RefreshWaveformList, and the list ends up with what the
      // instrument really holds rather than what the delete was expected to leave.
      modTime::WaitMilliseconds(kDeleteWait);
      std::string message;
      bool show = true;
      ArbOf(host_).CommandError(message, show);
      RefreshWaveformList();
    }
    GiveFocus();
  });
}

void frmSendWaveform::optNonVolatile_Click() {
  Step(host_, "SendWaveform!optNonVolatile_Click", [&] {
    // Goes by the count from the last catalogue that was read. With no room left, the choice jumps
    // back to volatile memory, so the name box is not enabled.
    if (userWaveformCount_ == kMaxUserWaveforms) {
      host_.HandleError(kUserLocation, kMessageKind, kNoFreeNamesMessage, {});
      optVolatile->SetValue(true);
      GiveFocus();
      return;
    }
    txtName->SetEnabled(true);
    txtName->SetFocus();
    // Selects the whole name, so that typing replaces it.
    txtName->SetSelStart(0);
    txtName->SetSelLength(static_cast<int>(txtName->Text().size()));
  });
}

void frmSendWaveform::txtName_KeyPress(int& KeyAscii) {
  const bool ok = Step(host_, "SendWaveform!txtName_KeyPress", [&] {
    // Comes before the letter test, so that "a" is taken as "A". A KeyAscii of 0 drops the key.
    if (KeyAscii >= 'a' && KeyAscii <= 'z') KeyAscii = KeyAscii - 'a' + 'A';
    const bool letter = KeyAscii >= 'A' && KeyAscii <= 'Z';
    // At the start only a letter is taken; digits, "_" and Backspace are dropped. This also holds
    // when the whole name is selected, since the selection then starts at 0.
    if (txtName->SelStart() == 0) {
      if (!letter) KeyAscii = 0;
      return;
    }
    const bool digit = KeyAscii >= '0' && KeyAscii <= '9';
    if (!letter && !digit && KeyAscii != '_' && KeyAscii != vbKeyBack) KeyAscii = 0;
  });
  // A key whose check failed is dropped rather than let in unchecked.
  if (!ok) KeyAscii = 0;
}

// Refuses reserved names first, then names already on the instrument, and last fills in an empty
// one. Setting Cancel keeps the focus in the box.
void frmSendWaveform::txtName_Validate(bool& Cancel) {
  constexpr const char* where = "SendWaveform!txtName_Validate";
  const std::string name = txtName->Text();
  Step(host_, where, [&] {
    if (IsBuiltInWaveform(name)) {
      host_.HandleError(kUserLocation, kMessageKind, kBuiltInNameMessage, {});
      Cancel = true;
      GiveFocus();
    }
  });
  // A return inside the step would leave only its body, so Cancel carries the refusal out here.
  if (Cancel) return;
  Step(host_, where, [&] {
    if (IsNameInWaveformList(name)) {
      host_.HandleError(kUserLocation, kMessageKind, kNameInUseMessage, {});
      Cancel = true;
      GiveFocus();
    }
  });
  if (Cancel) return;
  Step(host_, where, [&] {
    // "VOLATILE" would pass both checks above: it is not among the refused names, and the list
    // shows it with a star.
    if (name.empty()) txtName->SetText("VOLATILE");
  });
}

void frmSendWaveform::txtSendWaveform_KeyPress(int Index, int& KeyAscii) {
  Step(host_, "KeyPress", [&] {
    // Only the offset, index 2, may begin with a minus sign.
    if (!IsDigitKey(KeyAscii, txtSendWaveform[Index]->SelStart(), true, Index == 2)) KeyAscii = 0;
  });
}

void frmSendWaveform::cmdReset_Click() {
  Step(host_, "SendWaveform!Reset_Click", [&] {
    if (optWaveform->Value()) {
      if (host_.ActiveDocument()) {
        FillFromDocument();
      } else {
        txtSendWaveform[0]->SetText(vb::Format(1.0, "0.0000000"));
        txtSendWaveform[1]->SetText(vb::Format(0.1, "0.0000"));
        txtSendWaveform[2]->SetText(vb::Format(0.0, "0.0000"));
      }
      // Ends the step here; what follows is for the other choice, the instrument's current values.
      return;
    }
    CComPtr<IVlr81470Frequency> frequency;
    Check(ArbOf(host_).get_Frequency(&frequency), "reaching the frequency");
    double hz = 0;
    Check(frequency->get_Frequency(&hz), "reading the frequency");
    CComPtr<IVlr81470Voltage> voltage;
    Check(ArbOf(host_).get_Voltage(&voltage), "reaching the voltage");
    double amplitude = 0, offset = 0;
    Check(voltage->get_Voltage(&amplitude), "reading the amplitude");
    Check(voltage->get_Offset(&offset), "reading the offset");
    // All three values are read before any box is written, so a failed read leaves the boxes as
    // they were. The instrument answers in hertz: 2500 shows as "2.5000000".
    txtSendWaveform[0]->SetText(vb::Format(hz / 1000.0, "0.0000000"));
    txtSendWaveform[1]->SetText(vb::Format(amplitude, "0.0000"));
    txtSendWaveform[2]->SetText(vb::Format(offset, "0.0000"));
  });
}

void frmSendWaveform::cmdSend_Click() {
  Step(host_, "SendWaveform!Send_Click", [&] {
    if (optSendWave->Value()) {
      FormPtr<frmWaiting> waiting = NewForm<frmWaiting>(host_, communications_, *this);
      // A modal Show returns only once the waiting form is done, so unloading it and reading the
      // catalogue again must follow. The form is handed this dialog as well as the connection.
      waiting->Show(vbModal, this);
      waiting->Unload();
      RefreshWaveformList();
    } else {
      // Reads strictly, unlike GetSendParams: a box without a number raises an error before
      // anything is sent, because all three are read ahead of the call.
      double frequency = NumberOf(*txtSendWaveform[0]) * 1000.0;
      double amplitude = NumberOf(*txtSendWaveform[1]);
      double offset = NumberOf(*txtSendWaveform[2]);
      communications_.SendParameters(frequency, amplitude, offset);
    }
    // The name box is enabled only for non-volatile memory, so only then is it given the focus.
    if (optNonVolatile->Value()) txtName->SetFocus();
  });
}
