/*
 * Lets the user set the oscilloscope address, channel and, for the first scope family, the point
 * count, and keeps them in MGlobal with a result code. LoadForm opens the stored address through
 * openScope, which sets device_ and scopeModel_; Form_Activate then checks the acquisition mode
 * and has setupWidgets fill the boxes. A null device_ means no accepted instrument, and the
 * handlers test it after openScope. First() switches between the families, which differ in
 * widgets, queries and error handling.
 */
#include "fsetup.h"

#include <QFontInfo>

#include <algorithm>
#include <cctype>
#include <vector>

#include "VlrLocale.h"
#include "atl.h"
#include "codepage.h"
#include "fconnect.h"
#include "mglobal.h"
#include "mlocale_gen.h"
#include "scope_session.h"
#include "vb_conv.h"

using namespace vlr::forms;

namespace {

const char* const kFourChannelModels[] = {"72642B", "72684A", "72641A", "72642A"};
// Models whose acquisition mode check is reported with text 511; the others get 512.
const char* const kModeCheckModels[] = {"72662A", "72662D", "72661A", "72661D", "72664A",
                                        "72682A", "72682D", "72684A", "72684D", "72681D"};
const char* const kDigitalModels[] = {"72685D", "72660A", "72660C", "72662D"};
// Compared with the first five characters of the model, so 72642A and 72642B both match 72642.
const char* const kFewChannelPrefixes[] = {"72643", "72642", "72650", "72640"};

template <class List>
bool Listed(const List& list, const std::string& model) {
  return std::any_of(std::begin(list), std::end(list), [&](const char* m) { return model == m; });
}

std::string Lower(std::string s) {
  // std::tolower is undefined for negative values other than EOF, which a plain char may hold for
  // bytes above 127; hence the cast.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The text between the reply's first and second comma; nullopt with fewer than two commas.
std::optional<std::string> modelField(const std::string& reply) {
  // A reply of X,72662A,Y gives 72662A. Blanks are kept, and two adjacent commas give an empty
  // string, not nullopt.
  const size_t a = reply.find(',');
  if (a == std::string::npos) return std::nullopt;
  const size_t b = reply.find(',', a + 1);
  if (b == std::string::npos) return std::nullopt;
  return reply.substr(a + 1, b - a - 1);
}

// Runs a step whose errors the form ignores, as its handlers do step by step.
template <class F>
void Ignoring(F&& step) {
  // Only ErrorRaised is swallowed, and the rest of the step after the raising statement is
  // skipped, so independent actions need separate calls.
  try {
    step();
  } catch (const ErrorRaised&) {
  }
}

constexpr const char* kLanguageMessage = "ERROR: could not get correct language component    ";
constexpr const char* kNoInstrumentMessage = "Unable to communicate with instrument";

}  // namespace

// QFontInfo names the family Qt really resolved, so a substituted font shows up as a different
// name. The resource manager is asked next, and a failure to create or ask it counts as not
// available.
bool FontTaken(QWidget* widget, const std::string& name) {
  const std::string used = QFontInfo(widget->font()).family().toStdString();
  if (Lower(used) == Lower(name)) return true;
  CComPtr<IVlrResourceManager> manager;
  VARIANT_BOOL available = VARIANT_FALSE;
  return SUCCEEDED(CoCreateInstance(CLSID_VlrResourceManager, nullptr, CLSCTX_INPROC_SERVER, IID_IVlrResourceManager,
                                    reinterpret_cast<void**>(&manager))) &&
         SUCCEEDED(manager->IsFontAvailable(CComBSTR(name), &available)) && available == VARIANT_TRUE;
}

Fsetup::Fsetup() : Form("Fsetup", Style::Dialog) {}

bool Fsetup::First() const { return MGlobal::Family().kind == ScopeFamily::First; }

void Fsetup::RaiseLoadFailure() const {
  if (load_failure_) throw ErrorRaised(*load_failure_);
}

void Fsetup::Design(QWidget* client) {
  SetBorderStyle(vbFixedDialog);
  SetCaption("72xxx Set Up Form");
  client->resize(TwipsToPixels(5400), TwipsToPixels(3900));
  SSTab1 = new TabbedDialog(client, "SSTab1");
  SSTab1->SetTabs(2);
  SSTab1->SetTabCaption(0, "WaveForm");
  SSTab1->SetTabCaption(1, "Connect To Scope");
  SSTab1->Move(120, 120, 5160, 3000);
  QWidget* wave = SSTab1->Page(0);
  QWidget* connect = SSTab1->Page(1);

  lblChannel = new Label(wave, "lblChannel");
  lblChannel->SetCaption("Channel");
  lblChannel->Move(120, 180, 1500, 285);
  txtChannel = new TextBox(wave, "txtChannel");
  txtChannel->Move(1740, 150, 900, 315);
  // These three controls exist for the first family only, so other code needs First() or a null
  // test before using them.
  if (First()) {
    lblPoints = new Label(wave, "lblPoints");
    lblPoints->SetCaption("Number of Points");
    lblPoints->Move(120, 600, 1500, 285);
    cboPoints = new ComboBox(wave, "cboPoints", vbComboDropDownList);
    cboPoints->Move(1740, 570, 1300, 315);
    chkDigitize = new CheckBox(wave, "chkDigitize");
    chkDigitize->SetCaption("Always acquire new waveform");
    chkDigitize->Move(120, 1020, 3500, 285);
  }
  fraAddr = new Frame(wave, "fraAddr");
  fraAddr->SetCaption("Currently connected Oscilloscope");
  fraAddr->Move(120, 1500, 4800, 900);
  txtShowAddr = new TextBox(fraAddr, "txtShowAddr");
  txtShowAddr->SetLocked(true);
  txtShowAddr->Move(120, 360, 4500, 315);

  lblAddress = new Label(connect, "lblAddress");
  lblAddress->SetCaption("Oscilloscope Address:");
  lblAddress->Move(120, 240, 2000, 285);
  txtAddress = new TextBox(connect, "txtAddress");
  txtAddress->Move(120, 600, 4800, 315);
  cmdConnect = new CommandButton(connect, "cmdConnect");
  cmdConnect->SetCaption("Connect to Oscilloscope");
  cmdConnect->Move(120, 1140, 2600, 375);

  cmdOK = new CommandButton(client, "cmdOK");
  cmdOK->SetCaption("&Ok");
  cmdOK->SetDefault(true);
  cmdOK->Move(2640, 3300, 1200, 375);
  cmdCancel = new CommandButton(client, "cmdCancel");
  cmdCancel->SetCaption("&Cancel");
  cmdCancel->SetCancel(true);
  cmdCancel->Move(3960, 3300, 1200, 375);

  cmdOK->Click = [this] { cmdOK_Click(); };
  cmdCancel->Click = [this] { cmdCancel_Click(); };
  cmdConnect->Click = [this] { cmdConnect_Click(); };
  SSTab1->Click = [this](int previous) { SSTab1_Click(previous); };
  if (First()) txtAddress->Change = [this] { addressChanged_ = true; };
}

void Fsetup::Form_Load() {
  load_failure_.reset();
  try {
    LoadForm();
  } catch (const ErrorRaised& e) {
    // The driver raises it again once the form is gone.
    load_failure_ = e.err();
    Unload();
  }
}

void Fsetup::LoadForm() {
  device_ = nullptr;
  const std::string font = MLocaleGen::resFontName();
  const LONG size = MLocaleGen::resFontSize();
  QFont f = Window()->font();
  f.setFamily(QString::fromStdString(font));
  if (size > 0) f.setPointSizeF(size);
  Window()->setFont(f);
  // An unusable font ends the load: the message is shown here, and the raise takes the error to
  // Form_Load, which keeps it and unloads.
  if (!FontTaken(Window(), font)) {
    MGlobal::SetResultCode(kResultNotCompleted);
    PlugInMessage(kLanguageMessage);
    Err().Raise(kErrLanguage, "Fsetup", kLanguageMessage);
  }
  for (Control* c : Controls()) {
    Ignoring([&] {
      c->SetFontName(font);
      if (size > 0) c->SetFontSize(size);
    });
  }

  SetCaption(MLocaleGen::resString(MGlobal::Family().setup_caption));
  SSTab1->SetTabCaption(0, MLocaleGen::resString(500));
  SSTab1->SetTabCaption(1, MLocaleGen::resString(501));
  fraAddr->SetCaption(MLocaleGen::resString(502));
  lblChannel->SetCaption(MLocaleGen::resString(503));
  if (lblPoints) lblPoints->SetCaption(MLocaleGen::resString(505));
  cmdOK->SetCaption(MLocaleGen::resString(200));
  cmdCancel->SetCaption(MLocaleGen::resString(201));
  lblAddress->SetCaption(MLocaleGen::resString(506));
  cmdConnect->SetCaption(MLocaleGen::resString(507));

  // Must be set before openScope runs, because ForgetInstrument stores this text as the address.
  // The comparison below recognises it as no address.
  noAddressText_ = MLocaleGen::resString(509);
  if (MGlobal::scopeAddress().empty()) MGlobal::SetScopeAddress(noAddressText_);
  if (MGlobal::scopeAddress() == noAddressText_) {
    SSTab1->SetTab(1);
    return;
  }
  SSTab1->SetTab(0);
  // In the second family a failed identification query escapes from here and Form_Load unloads the
  // form. In the first it ends as a refused instrument and the form opens on the connect tab.
  openScope(MGlobal::scopeAddress());
  if (!device_) {
    MGlobal::SetScopeAddress(noAddressText_);
    MGlobal::SetScopeChannel(0);
    if (First()) MGlobal::SetPointsIndex(0);
    SSTab1->SetTab(1);
  }
}

void Fsetup::Form_Activate() {
  try {
    Window()->setFocus();
    // checkMode also returns true without a device, so an unconnected form still gets its boxes
    // filled.
    if (checkMode()) {
      setupWidgets();
      return;
    }
  } catch (const ErrorRaised&) {
    // An instrument that stops answering here is treated as one the form refused.
    TakeRefusal();
    return;
  }
  MGlobal::SetResultCode(kResultNotCompleted);
  device_ = nullptr;
  Unload();
}

void Fsetup::ForgetInstrument() {
  if (First()) {
    MGlobal::SetPointsIndex(0);
    MGlobal::SetScopeAddress(noAddressText_);
    if (cboPoints) cboPoints->Clear();
    MGlobal::SetScopeChannel(0);
  } else {
    MGlobal::SetScopeAddress(noAddressText_);
    MGlobal::SetScopeChannel(0);
  }
}

void Fsetup::TakeRefusal() {
  // Cleared before setupWidgets, which in the first family returns early on a null device_ and so
  // sends no more queries to the instrument that failed.
  device_ = nullptr;
  ForgetInstrument();
  Ignoring([&] { setupWidgets(); });
  SSTab1->SetTab(1);
}

// Reports through device_. A failed open also replaces the stored address with the no-address
// text, so callers with a typed address store it only once device_ is set.
void Fsetup::openScope(const std::string& address) {
  {
    CComPtr<IVlrIOManager> manager;
    CComPtr<IVlrIOSession> session;
    if (SUCCEEDED(CoCreateInstance(CLSID_VlrIOManager, nullptr, CLSCTX_INPROC_SERVER, IID_IVlrIOManager,
                                   reinterpret_cast<void**>(&manager))) &&
        FAILED(manager->Open(CComBSTR(address), &session)))
      session = nullptr;
    device_ = session;
  }
  if (device_) {
    std::string reply;
    if (First()) {
      // A failed query leaves reply empty, which fails the test below, so the first family gets a
      // refusal instead of an error.
      Ignoring([&] { reply = ScopeSession(device_).Query("*IDN?"); });
      scopeModel_ = modelField(reply).value_or("");
    } else {
      // Errors escape here with device_ still set, so a handler that keeps the form open has to
      // clear it, as TakeRefusal does.
      reply = ScopeSession(device_).Query("*IDN?");
      const std::optional<std::string> model = modelField(reply);
      if (!model) Err().Raise(vbErrInvalidCall, "Fsetup", "the identification \"" + reply + "\" names no model");
      scopeModel_ = *model;
    }
    const std::string lower = Lower(reply);
    // The model must begin with the family's prefix in the same case, while either of the two
    // names may stand anywhere in the reply in any case.
    const bool accepted = scopeModel_.rfind(MGlobal::Family().model_prefix, 0) == 0 &&
               (lower.find("velorin") != std::string::npos || lower.find("torvale") != std::string::npos);
    if (!accepted) {
      PlugInMessage(MLocaleGen::resString(510) + " " + MGlobal::scopeAddress());
      device_ = nullptr;
    }
  }
  if (!device_) ForgetInstrument();
}

bool Fsetup::checkMode() {
  if (First()) PlugInSleep(1000);
  if (!device_) return true;
  const bool with511 = First() && Listed(kModeCheckModels, scopeModel_);
  if (isNormalOrDelayed()) return true;
  PlugInMessage(MLocaleGen::resString(with511 ? 511 : 512));
  return false;
}

bool Fsetup::isNormalMode() {
  const char* query = First() ? ":acq:TYPE?" : ":WAV:TYPE?";
  try {
    return Lower(ScopeSession(device_).Query(query)).find("norm") != std::string::npos;
  } catch (const ErrorRaised&) {
    // The first family takes a failed query for another mode; the second lets it escape.
    if (First()) return false;
    throw;
  }
}

// Needs an open device. With CHAN1 and CHAN3 on, a 72642A gives 2, while a model outside
// kFourChannelModels gives 1 because CHAN3 is not asked.
SHORT Fsetup::numbChansOn() {
  const int n = Listed(kFourChannelModels, scopeModel_) ? 4 : 2;
  SHORT on = 0;
  for (int c = 1; c <= n; ++c)
    if (Lower(ScopeSession(device_).Query(":STAT? CHAN" + std::to_string(c))).find("on") != std::string::npos) ++on;
  return on;
}

bool Fsetup::IsDigitalOn() {
  if (!Listed(kDigitalModels, scopeModel_)) return false;
  ScopeSession io(device_);
  // Asks DIG0 to DIG15 in turn, reading each reply before sending the next query, and stops at the
  // first that is on.
  for (int d = 0; d <= 15; ++d) {
    io.Output("STAT? DIG" + std::to_string(d));
    const std::string reply = io.EnterText();
    if (reply.find('1') != std::string::npos || reply.find("ON") != std::string::npos) return true;
  }
  return false;
}

void Fsetup::setupWidgets() {
  txtAddress->SetText(MGlobal::scopeAddress());
  // Reset after the SetText above, so a change caused by filling the box does not count as the
  // user's edit.
  if (First()) addressChanged_ = false;
  txtChannel->SetText(std::to_string(MGlobal::scopeChannel()));
  txtShowAddr->SetText(MGlobal::scopeAddress());
  if (!First()) return;
  cboPoints->Clear();
  if (!device_) return;
  const SHORT on = numbChansOn();
  const std::string prefix = scopeModel_.substr(0, 5);
  std::vector<LONG> counts;
  // A 72685D loses 1000 and 2000 when a digital line is on, and only that model is asked. The
  // prefixes in kFewChannelPrefixes lose 2000 unless exactly one channel is on, so zero channels
  // count like two.
  if (prefix == "72655" || prefix == "72656")
    counts = {250, 1000};
  else if (prefix == "72685")
    counts = scopeModel_ == "72685D" && IsDigitalOn() ? std::vector<LONG>{100, 250, 500}
                                                      : std::vector<LONG>{100, 250, 500, 1000, 2000};
  else if (Listed(kFewChannelPrefixes, prefix) && on != 1)
    counts = {100, 250, 500, 1000};
  else
    counts = {100, 250, 500, 1000, 2000};
  for (LONG count : counts) {
    cboPoints->AddItem(std::to_string(count));
    cboPoints->SetItemData(cboPoints->NewIndex(), count);
  }
  const LONG last = static_cast<LONG>(counts.size()) - 1;
  // An index from a longer list is pulled back: stored index 4 with a 72642A and two channels on
  // meets four counts, becomes 3 and gives 1000 points.
  MGlobal::SetPointsIndex(std::clamp<LONG>(MGlobal::pointsIndex(), 0, last));
  MGlobal::SetNumPoints(counts[static_cast<size_t>(MGlobal::pointsIndex())]);
  cboPoints->SetListIndex(MGlobal::pointsIndex());
}

void Fsetup::cmdOK_Click() {
  MGlobal::SetResultCode(kResultNotCompleted);
  if (!First()) {
    // The second family hides the form either way; without a device the code stays
    // kResultNotCompleted and no message appears.
    if (device_) {
      MGlobal::SetScopeAddress(txtAddress->Text());
      // A channel that is no number keeps the stored one, as in the other family.
      if (const auto channel = vb::CInt(txtChannel->Text()); channel.ok()) MGlobal::SetScopeChannel(channel.value);
      MGlobal::SetResultCode(kResultSuccess);
    }
    SetMousePointer(vbHourglass);
    Hide();
    DoEvents();
    return;
  }
  if (addressChanged_) {
    Ignoring([&] {
      const std::string address = txtAddress->Text();
      openScope(address);
      if (device_) MGlobal::SetScopeAddress(address);
    });
    // A step of its own, so even after an error above the boxes and the point list are brought in
    // line with device_ and MGlobal.
    Ignoring([&] { setupWidgets(); });
  }
  if (!device_) {
    PlugInMessage(kNoInstrumentMessage);
    return;
  }
  MGlobal::SetScopeAddress(txtAddress->Text());
  if (const auto channel = vb::CInt(txtChannel->Text()); channel.ok()) MGlobal::SetScopeChannel(channel.value);
  const int index = cboPoints->ListIndex();
  // With no item chosen the index is negative: it is stored, the point count stays, and
  // setupWidgets later raises the index to 0.
  MGlobal::SetPointsIndex(index);
  if (index >= 0) MGlobal::SetNumPoints(cboPoints->ItemData(index));
  MGlobal::SetResultCode(kResultSuccess);
  MGlobal::SetDigitizeFirst(chkDigitize->Value() == vbChecked);
  Hide();
}

void Fsetup::cmdCancel_Click() {
  // Sets the code only; an address or channel already changed by openScope or the connect form
  // stays changed.
  MGlobal::SetResultCode(kResultNotCompleted);
  Hide();
}

void Fsetup::cmdConnect_Click() {
  Hide();
  ShowConnectForm();
  try {
    // Opens whatever is stored now: the address from the connect form, or the old one if that form
    // was cancelled.
    openScope(MGlobal::scopeAddress());
    if (device_) setupWidgets();
  } catch (const ErrorRaised&) {
    TakeRefusal();
  }
  Show(vbModal);
}

void Fsetup::SSTab1_Click(int previous_tab) {
  txtShowAddr->SetText(MGlobal::scopeAddress());
  if (!First()) return;
  Ignoring([&] {
    SetMousePointer(vbHourglass);
    // Tabs count from 0, so this is the move away from the connect tab after an edit, and the
    // typed address is tried at that moment.
    if (previous_tab == 1 && addressChanged_) {
      const std::string address = txtAddress->Text();
      openScope(address);
      if (device_) {
        MGlobal::SetScopeAddress(address);
        addressChanged_ = false;
      }
      setupWidgets();
    }
    txtShowAddr->update();
    Window()->update();
  });
  // Kept apart from the block above, so the pointer is restored even when that block broke off.
  Ignoring([&] { SetMousePointer(vbDefault); });
}
