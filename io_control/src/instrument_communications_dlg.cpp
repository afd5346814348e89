/*
 * Runs a modal console over one I/O control. Design makes the controls from a table and hooks
 * their events, and Form_Load fills in the address, connection state and texts. The button
 * handlers pass the screen and the control to the shared console operations under the wait cursor.
 * Edits of the address box go straight to the control, and two flags, m_writingAddress and
 * m_Discovering, tell changes made by code from the user's typing.
 */
#include "instrument_communications_dlg.h"

#include "instrument_comm_mod.h"
#include "screens.h"
#include "standard_controls.h"

namespace vlr::ioctl {

using namespace vlr::forms;

namespace {

// One row describes one control. Adding a button takes a row here and a handler in Design, which
// finds the control by its name.
struct Item {
  enum Kind { kLabel, kText, kMultiText, kButton, kFrame, kCombo, kImage } kind;
  const char* name;
  const char* caption;
  const char* tag;
  // Positions count from the parent, and frames can nest. ErrBtn at left 5400 sits in
  // AdditionalFrame at 120, which sits in Frame1 at 120, so it starts near 5640 in the dialog.
  const char* parent;  // a frame, or null for the dialog
  int left, top, width, height;
};

// The dialog's controls in tab order: address row, the command part with its common commands,
// the bottom row.
constexpr Item kItems[] = {
    {Item::kLabel, "Label3", "&Address:", "220", nullptr, 120, 165, 900, 255},
    {Item::kText, "txtAddress", "", "", nullptr, 1080, 120, 3000, 315},
    {Item::kImage, "ConnectImage", "", "", nullptr, 4200, 120, 315, 315},
    {Item::kImage, "DisconnectImage", "", "", nullptr, 4200, 120, 315, 315},
    {Item::kLabel, "CommMessage", "", "", nullptr, 4620, 165, 2400, 255},
    {Item::kButton, "DiscoverBtn", "&Find Address...", "200", nullptr, 1080, 540, 1500, 375},
    {Item::kButton, "ConnectBtn", "&Connect", "201", nullptr, 2700, 540, 1200, 375},
    {Item::kButton, "DisconnectBtn", "D&isconnect", "202", nullptr, 4020, 540, 1200, 375},
    {Item::kFrame, "Frame1", "Command", "203", nullptr, 120, 1080, 7080, 4080},
    {Item::kLabel, "Label1", "Co&mmand for Output", "204", "Frame1", 120, 300, 2400, 255},
    {Item::kCombo, "CommandCombo", "", "", "Frame1", 120, 570, 4800, 315},
    {Item::kButton, "OutputBtn", "&Output", "205", "Frame1", 5040, 540, 1200, 375},
    {Item::kLabel, "Label2", "Res&ults from Enter", "206", "Frame1", 120, 1020, 2400, 255},
    {Item::kMultiText, "ResultsBox", "", "", "Frame1", 120, 1290, 4800, 2040},
    {Item::kButton, "EnterBtn", "&Enter", "207", "Frame1", 5040, 1290, 1200, 375},
    {Item::kButton, "ClearBtn", "Clear &Device", "208", "Frame1", 5040, 1740, 1200, 375},
    {Item::kFrame, "AdditionalFrame", "Common Commands", "209", "Frame1", 120, 3420, 6840, 540},
    {Item::kButton, "ReadSTBBtn", "*&STB?", "210", "AdditionalFrame", 120, 180, 1200, 315},
    {Item::kButton, "RSTBtn", "*&RST", "211", "AdditionalFrame", 1440, 180, 1200, 315},
    {Item::kButton, "IDNBTN", "*&IDN?", "212", "AdditionalFrame", 2760, 180, 1200, 315},
    {Item::kButton, "TSTBtn", "*&TST?", "213", "AdditionalFrame", 4080, 180, 1200, 315},
    {Item::kButton, "ErrBtn", "S&YST::ERR?", "214", "AdditionalFrame", 5400, 180, 1320, 315},
    {Item::kButton, "Command1", "&Close Window", "104", nullptr, 4500, 5280, 1320, 375},
    {Item::kButton, "HelpBtn", "&Help", "102", nullptr, 5940, 5280, 1260, 375},
};

}  // namespace

void InstrumentCommunicationsDlg::Design(QWidget* client) {
  SetCaption("Instrument Communications");
  SetTag("215");
  SetBorderStyle(vbFixedDialog);
  std::map<std::string, QWidget*> frames;
  for (const Item& it : kItems) {
    // The map gives null for a frame not made yet, so Frame1 must precede its children in the
    // table, and AdditionalFrame its five buttons.
    QWidget* parent = it.parent ? frames[it.parent] : client;
    Control* made = nullptr;
    switch (it.kind) {
      case Item::kLabel: made = new Label(parent, it.name); break;
      case Item::kText: made = new TextBox(parent, it.name); break;
      case Item::kMultiText: made = new TextBox(parent, it.name, true); break;
      case Item::kButton: made = new CommandButton(parent, it.name); break;
      case Item::kCombo: made = new ComboBox(parent, it.name); break;
      case Item::kFrame: {
        auto* f = new Frame(parent, it.name);
        frames[it.name] = f;
        made = f;
        break;
      }
      case Item::kImage: {
        // The two state symbols lie on top of each other: green for connected, red for not.
        auto* s = new Shape(parent, it.name);
        s->SetShape(vbShapeCircle);
        s->SetFillStyle(vbFSSolid);
        // The byte order is blue, green, red, so 0x0000C000 gives green and 0x000000C0 red.
        s->SetFillColor(std::string(it.name) == "ConnectImage" ? 0x0000C000 : 0x000000C0);
        made = s;
        break;
      }
    }
    if (auto* sc = dynamic_cast<StandardControl*>(made); sc && *it.caption) sc->SetCaption(it.caption);
    made->SetTag(it.tag);
    made->Move(it.left, it.top, it.width, it.height);
  }
  // Frame1 and HelpBtn both end at 7200, which leaves 240 twips of the width on the right.
  Move(0, 0, 7440, 6240);

  // The cast is static, so the name must belong to a command button.
  auto button = [&](const char* name) -> CommandButton& { return static_cast<CommandButton&>(Controls()(name)); };
  // Reads m_IOControl when a handler runs, not when it is hooked up, so Design does not depend on
  // the control being set.
  auto io = [this] { return m_IOControl.get(); };
  button("DiscoverBtn").Click = [this, io] {
    Busy([&] {
      // While this flag is up, a new text in the address box still reaches the control through
      // AddressEdited but does not disconnect it.
      m_Discovering = true;
      DiscoverAddress(Screen(), io(), m_resources);
      m_Discovering = false;
      ShowControlAddress();
    });
  };
  button("ConnectBtn").Click = [this, io] {
    Busy([&] {
      ConnectInstrument(Screen(), io(), m_resources);
      // Reads the address back from the control, so the box shows what the control holds after the
      // attempt rather than what was typed.
      ShowControlAddress();
    });
  };
  button("DisconnectBtn").Click = [this, io] { Busy([&] { DisconnectInstrument(Screen(), io(), m_resources); }); };
  button("OutputBtn").Click = [this, io] { Busy([&] { OutputCommand(Screen(), io()); }); };
  button("EnterBtn").Click = [this, io] { Busy([&] { EnterResponse(Screen(), io()); }); };
  button("ClearBtn").Click = [this, io] { Busy([&] { ClearDevice(Screen(), io()); }); };
  button("ReadSTBBtn").Click = [this, io] { Busy([&] { ReadStatusByte(Screen(), io()); }); };
  button("RSTBtn").Click = [this, io] { Busy([&] { ResetInstrument(Screen(), io()); }); };
  button("IDNBTN").Click = [this, io] { Busy([&] { IdentifyInstrument(Screen(), io()); }); };
  button("TSTBtn").Click = [this, io] { Busy([&] { SelfTest(Screen(), io()); }); };
  button("ErrBtn").Click = [this, io] { Busy([&] { ReadErrorQueue(Screen(), io()); }); };
  // Makes the Escape key work like a click on this button.
  button("Command1").SetCancel(true);
  button("Command1").Click = [this] { Unload(); };
  button("HelpBtn").Click = [] { ShowHelpTopic(kHelpFile, 201); };
  static_cast<ComboBox&>(Controls()("CommandCombo")).KeyPress = [this, io](int& key) {
    if (key != 13) return;
    // Clearing the key swallows the Enter that has just sent the command.
    key = 0;
    Busy([&] { OutputCommand(Screen(), io()); });
  };
  static_cast<TextBox&>(Controls()("txtAddress")).Change = [this] { AddressEdited(); };
}

void InstrumentCommunicationsDlg::Busy(const std::function<void()>& action) {
  SetMousePointer(vbHourglass);
  action();
  // The dialog may have been closed while the action ran, and the cursor is put back only if the
  // form is still loaded.
  if (Loaded()) SetMousePointer(vbDefault);
}

void InstrumentCommunicationsDlg::ShowControlAddress() {
  if (!m_IOControl) return;
  CComBSTR address;
  m_IOControl->get_Address(&address);
  // SetText raises the box's Change event, which leads to AddressEdited. Without the flag, merely
  // showing the address would drop an open connection and write the same address back.
  m_writingAddress = true;
  static_cast<TextBox&>(Controls()("txtAddress")).SetText(Utf8(address));
  m_writingAddress = false;
}

// Runs at each change of the text, so typing three characters writes the address three times. An
// open connection belongs to the old address and is therefore closed before the new one is put;
// normally the first character does that and the later ones find nothing to close.
void InstrumentCommunicationsDlg::AddressEdited() {
  if (m_writingAddress || !m_IOControl) return;
  VARIANT_BOOL connected = VARIANT_FALSE;
  m_IOControl->get_IsConnected(&connected);
  if (connected && !m_Discovering) DisconnectInstrument(Screen(), m_IOControl, m_resources);
  const std::string text = static_cast<TextBox&>(Controls()("txtAddress")).Text();
  m_IOControl->put_Address(Bstr(text));
  SetErrorInfo(0, nullptr);
}

void InstrumentCommunicationsDlg::Form_Load() {
  ShowControlAddress();
  VARIANT_BOOL connected = VARIANT_FALSE;
  // Without a control the state stays false and the dialog opens as not connected.
  if (m_IOControl) m_IOControl->get_IsConnected(&connected);
  UpdateConnectionState(Screen(), m_resources, connected != VARIANT_FALSE);
  static_cast<ComboBox&>(Controls()("CommandCombo")).SetText("");
  static_cast<TextBox&>(Controls()("ResultsBox")).SetText("");
  // Without a resource the English captions from the table stay in place.
  if (m_resources) LocalizeScreen(*this, m_resources, 215);
}

void RunCommunicationsDialog(IVlrResource* resource, _Vlr6261A* control) {
  auto dlg = NewForm<InstrumentCommunicationsDlg>();
  // Both members must be set before Show, since Form_Load reads them. Show is modal, so the
  // references last until the dialog has closed.
  dlg->m_resources = resource;
  dlg->m_IOControl = control;
  dlg->Show(vbModal);
}

}  // namespace vlr::ioctl
