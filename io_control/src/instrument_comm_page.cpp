/*
 * Builds a property page that drives the selected instrument control directly instead of editing
 * its properties. Design makes the controls from a table and ties each button to a console
 * operation; Run fetches the control at the click and carries the operation out under Busy.
 * SelectionChanged loads the language resource first, then the address and connection state. The
 * resource it keeps is used again when SetObjects receives a count of zero and PageEnd
 * disconnects.
 */
#include "instrument_comm_page.h"

#include "instrument_comm_mod.h"
#include "standard_controls.h"

namespace vlr::ioctl {

using namespace vlr::forms;

namespace {

// The page keeps its English captions in every language: none of its controls carries an id.
struct Item {
  enum Kind { kLabel, kMultiText, kButton, kFrame, kCombo, kImage } kind;
  const char* name;
  const char* caption;
  // For a row inside the frame the position counts from the frame: ErrBtn at 120, 180 in a frame
  // at 120, 3360 lies near 240, 3540 on the panel.
  bool in_frame;
  int left, top, width, height;  // twips
};
constexpr Item kItems[] = {
    {Item::kLabel, "lblAddressString", "", false, 120, 120, 3600, 255},
    {Item::kImage, "ConnectImage", "", false, 3840, 90, 315, 315},
    {Item::kImage, "DisconnectImage", "", false, 3840, 90, 315, 315},
    {Item::kLabel, "CommMessage", "Not Connected", false, 4260, 120, 2400, 255},
    {Item::kLabel, "Label1", "Command for Output", false, 120, 480, 2400, 255},
    {Item::kCombo, "CommandCombo", "", false, 120, 750, 4800, 315},
    {Item::kButton, "OutputBtn", "&Output", false, 5040, 720, 1200, 375},
    {Item::kLabel, "Label2", "Res&ults from Enter", false, 120, 1200, 2400, 255},
    {Item::kMultiText, "ResultsBox", "", false, 120, 1470, 4800, 1800},
    {Item::kButton, "EnterBtn", "&Enter", false, 5040, 1470, 1200, 375},
    {Item::kButton, "ClearBtn", "Clear &Device", false, 5040, 1920, 1200, 375},
    {Item::kFrame, "AdditionalFrame", "Common Commands", false, 120, 3360, 6840, 540},
    {Item::kButton, "ErrBtn", "S&YST::ERR?", true, 120, 180, 1320, 315},
    {Item::kButton, "TSTBtn", "*&TST?", true, 1560, 180, 1200, 315},
    {Item::kButton, "IDNBTN", "*&IDN?", true, 2880, 180, 1200, 315},
    {Item::kButton, "RSTBtn", "*&RST", true, 4200, 180, 1200, 315},
    {Item::kButton, "ReadSTBBtn", "*&STB?", true, 5520, 180, 1200, 315},
};

}  // namespace

void InstrumentCommPage::Design(QWidget* panel) {
  QWidget* frame = nullptr;
  // The rows are made in table order, and AdditionalFrame has to come before the five buttons with
  // in_frame set, because frame is null until its row is reached.
  for (const Item& it : kItems) {
    QWidget* parent = it.in_frame ? frame : panel;
    Control* made = nullptr;
    switch (it.kind) {
      case Item::kLabel: made = new Label(parent, it.name); break;
      case Item::kMultiText: made = new TextBox(parent, it.name, true); break;
      case Item::kButton: made = new CommandButton(parent, it.name); break;
      case Item::kCombo: made = new ComboBox(parent, it.name); break;
      case Item::kFrame: {
        auto* f = new Frame(parent, it.name);
        frame = f;
        made = f;
        break;
      }
      case Item::kImage: {
        auto* s = new Shape(parent, it.name);
        s->SetShape(vbShapeCircle);
        s->SetFillStyle(vbFSSolid);
        // Colours are stored as blue, green, red from the high byte down, so 0x0000C000 is green
        // and 0x000000C0 is red. Both circles share one place.
        s->SetFillColor(std::string(it.name) == "ConnectImage" ? 0x0000C000 : 0x000000C0);
        made = s;
        break;
      }
    }
    if (auto* sc = dynamic_cast<StandardControl*>(made); sc && *it.caption) sc->SetCaption(it.caption);
    made->Move(it.left, it.top, it.width, it.height);
  }
  const ScreenControls controls = Controls();
  // The name must match a button row of kItems, as the pointer found is dereferenced at once.
  auto button = [&](const char* name) -> CommandButton& { return *controls.Get<CommandButton>(name); };
  button("OutputBtn").Click = [this] { Run(&OutputCommand); };
  button("EnterBtn").Click = [this] { Run(&EnterResponse); };
  button("ClearBtn").Click = [this] { Run(&ClearDevice); };
  button("ReadSTBBtn").Click = [this] { Run(&ReadStatusByte); };
  button("RSTBtn").Click = [this] { Run(&ResetInstrument); };
  button("IDNBTN").Click = [this] { Run(&IdentifyInstrument); };
  button("TSTBtn").Click = [this] { Run(&SelfTest); };
  button("ErrBtn").Click = [this] { Run(&ReadErrorQueue); };
  controls.Get<ComboBox>("CommandCombo")->KeyPress = [this](int& key) {
    if (key != 13) return;
    // A key set to 0 is swallowed, so Enter sends the command and does nothing further in the box.
    key = 0;
    Run(&OutputCommand);
  };
}

// The control is looked up anew for each click, so the operation follows the current selection.
// The smart pointer holds it until the operation returns, and with nothing selected the click has
// no effect.
void InstrumentCommPage::Run(void (*operation)(const ScreenControls&, _Vlr6261A*)) {
  CComPtr<_Vlr6261A> control = FirstControl();
  if (!control) return;
  Busy([&] { operation(Controls(), control); });
}

void InstrumentCommPage::SelectionChanged() {
  CComPtr<_Vlr6261A> control = FirstControl();
  if (!control || !Panel()) return;
  // The country stays 1 if the control does not supply a code.
  LONG country = 1;
  control->get_CountryCode(&country);
  bool used_default = false;
  m_PageResource = LookupResource(country, used_default);
  if (m_PageResource) {
    std::string title;
    if (LoadText(m_PageResource, 216, title)) SetTitle(from_utf8(title));
    CComBSTR face;
    LONG size = 0;
    if (SUCCEEDED(m_PageResource->get_FontName(&face)) && SUCCEEDED(m_PageResource->get_FontSize(&size)))
      SetControlFont(Panel(), LanguageKey(m_PageResource), Utf8(face), size);
    LocalizeControls(Controls(), m_PageResource);
  }
  CComBSTR address;
  control->get_Address(&address);
  Controls().Get<Label>("lblAddressString")->SetCaption(Utf8(address));
  VARIANT_BOOL connected = VARIANT_FALSE;
  control->get_IsConnected(&connected);
  UpdateConnectionState(Controls(), m_PageResource, connected != VARIANT_FALSE);
  // Results of the getters above are not passed on, so error information they may have left on the
  // thread is cleared here.
  SetErrorInfo(0, nullptr);
}

HRESULT InstrumentCommPage::SetObjects(ULONG cObjects, IUnknown** ppUnk) {
  // The sheet lets go of its objects when it closes: that is the page's end.
  if (cObjects == 0) PageEnd();
  // A count of zero tells a page to release its objects, so PageEnd has to run before the base
  // class handles the call: it still needs FirstControl.
  return CFormsPropertyPage::SetObjects(cObjects, ppUnk);
}

void InstrumentCommPage::PageEnd() {
  // A connection made at design time does not outlive the page.
  if (m_ended) return;
  CComPtr<_Vlr6261A> control = FirstControl();
  if (!control) return;
  // Set only after a control was found; an end without one leaves a later call free to disconnect,
  // while a second end after this does nothing.
  m_ended = true;
  DisconnectInstrument(Controls(), control, m_PageResource);
}

}  // namespace vlr::ioctl
