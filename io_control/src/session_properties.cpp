/*
 * Edits an instrument control's address, timeout and terminator on a property page.
 * SelectionChanged copies the control's values into the boxes, the handlers hooked up in Design
 * mark the page as changed, and ApplyChanges writes the values back. m_Loading keeps the filling
 * of the boxes from counting as an edit, while m_Discovering lets an address found by a search
 * count. m_LastTerminatorIndex remembers the list entry last loaded or applied.
 */
#include "session_properties.h"

#include "codepage.h"
#include "instrument_comm_mod.h"
#include "standard_controls.h"

namespace vlr::ioctl {

using namespace vlr::forms;

namespace {

// The four fixed entries of the terminator list and the code each stands for.
struct Terminator {
  const char* text;
  SHORT code;
};
// The order is fixed: SelectionChanged picks entries by position and ApplyChanges uses the list
// index directly in this table. The code -1 is no character but marks the absence of a terminator.
constexpr Terminator kTerminators[] = {
    {"Linefeed (ANSI Code 10)", 10},
    {"(None)", -1},
    {"Carriage Return (ANSI Code 13)", 13},
    {"NULL (ANSI Code 0)", 0},
};

std::string Upper(std::string s) {
  // The step through unsigned char is needed because toupper is undefined for negative values,
  // which bytes above 127 can be in a plain char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

void SessionProperties::Design(QWidget* panel) {
  auto* frame = new Frame(panel, "Frame2");
  frame->SetCaption("Address");
  frame->SetTag("434");
  frame->Move(120, 120, 5760, 1080);
  auto* label = new Label(frame, "Label21");
  label->SetCaption("Address:");
  label->SetTag("435");
  label->Move(120, 360, 900, 255);
  auto* address = new TextBox(frame, "txtAddress");
  address->SetTag("437");
  address->Move(1080, 300, 2760, 315);
  auto* discover = new CommandButton(frame, "DiscoverBtn");
  discover->SetCaption("&Find Address...");
  discover->SetTag("436");
  discover->Move(3960, 270, 1620, 375);
  auto* timeout_label = new Label(panel, "lblTimeout");
  timeout_label->SetCaption("Select the I/O Timeout (in milliseconds):");
  timeout_label->SetTag("400");
  timeout_label->Move(120, 1380, 3600, 255);
  auto* timeout = new TextBox(panel, "txtTimeout");
  timeout->Move(3840, 1320, 1500, 315);
  auto* terminator_label = new Label(panel, "lblReadWriteTerminator");
  terminator_label->SetCaption("Select the Read/Write Termination Character:");
  terminator_label->SetTag("401");
  terminator_label->Move(120, 1860, 3600, 255);
  auto* terminators = new ComboBox(panel, "ReadWriteTerminatorCombo", vbComboDropDownList);
  terminators->SetTag("402");
  terminators->Move(3840, 1800, 2040, 315);

  address->Change = [this] {
    if (!m_Loading || m_Discovering) SetChanged(true);
  };
  timeout->Change = [this] {
    if (!m_Loading) SetChanged(true);
  };
  terminators->Click = [this, terminators] {
    // Choosing the same entry again also raises Click, so the index is compared with the
    // remembered one before the page is marked.
    if (terminators->ListIndex() != m_LastTerminatorIndex && !m_Loading && !Changed()) SetChanged(true);
  };
  discover->Click = [this] { Discover(); };
  // From here on edits count as changes; SelectionChanged raises m_Loading again while it fills
  // the boxes.
  m_Loading = false;
  m_Discovering = false;
}

void SessionProperties::SelectionChanged() {
  CComPtr<_Vlr6261A> control = FirstControl();
  if (!control || !Panel()) return;
  const ScreenControls controls = Controls();
  auto* terminators = controls.Get<ComboBox>("ReadWriteTerminatorCombo");
  m_Loading = true;
  terminators->Clear();
  LONG country = 1;
  control->get_CountryCode(&country);
  bool used_default = false;
  m_PageResource = LookupResource(country, used_default);
  if (m_PageResource) {
    LocalizeControls(controls, m_PageResource);
  } else {
    // Without a resource the entries come from the table, at the same positions as there.
    for (int i = 0; i < 4; ++i) terminators->AddItem(kTerminators[i].text, i);
  }
  CComVariant timeout;
  control->get_Timeout(&timeout);
  CComVariant timeout_text;
  VariantChangeType(&timeout_text, &timeout, 0, VT_BSTR);
  controls.Get<TextBox>("txtTimeout")->SetText(Utf8(timeout_text.bstrVal));

  CComVariant value;
  control->get_ReadWriteTerminator(&value);
  CComVariant code;
  // A value that does not convert to a 16-bit number, such as the text abc, is treated as 10 and
  // shown as linefeed.
  const SHORT n = SUCCEEDED(VariantChangeType(&code, &value, 0, VT_I2)) ? code.iVal : static_cast<SHORT>(10);
  int index = 0;
  if (n == -1) {
    index = 1;
  } else if (n == 13) {
    index = 2;
  } else if (n == 10) {
    index = 0;
  } else if (n != 0) {
    // Any other code gets an entry of its own, showing the character between quotes.
    std::string prefix = "ANSI Character Code ", comma = ", ", quote = "\"";
    if (m_PageResource) {
      LoadText(m_PageResource, 410, prefix);
      LoadText(m_PageResource, 412, comma);
      LoadText(m_PageResource, 411, quote);
    }
    const char ch[2] = {static_cast<char>(n), 0};
    // With the English pieces, code 59 becomes: ANSI Character Code 59, ";". The entry takes
    // position 4, behind the four fixed ones.
    terminators->AddItem(prefix + std::to_string(n) + comma + quote + to_utf8(from_ansi(std::string(ch, 1))) + quote, 4);
    index = 4;
  } else {
    index = 3;
  }
  // The check skips the selection if the list holds fewer entries than expected.
  if (index < terminators->ListCount()) terminators->SetListIndex(index);
  m_LastTerminatorIndex = static_cast<SHORT>(index);
  CComBSTR address;
  control->get_Address(&address);
  controls.Get<TextBox>("txtAddress")->SetText(Utf8(address));
  m_Loading = false;
  SetErrorInfo(0, nullptr);
}

void SessionProperties::Discover() {
  CComPtr<_Vlr6261A> control = FirstControl();
  if (!control) return;
  auto* address = Controls().Get<TextBox>("txtAddress");
  m_Discovering = true;
  const std::string before = address->Text();
  Busy([&] { DiscoverAddress(Controls(), control, m_PageResource); });
  // Letter case is ignored in this comparison, so GPIB0::5 and gpib0::5 count as the same address.
  if (Upper(address->Text()) != Upper(before)) SetChanged(true);
  m_Discovering = false;
}

HRESULT SessionProperties::ApplyChanges() {
  CComPtr<_Vlr6261A> control = FirstControl();
  if (!control) return S_OK;
  const ScreenControls controls = Controls();
  // Each step in order; a refusal ends Apply there and goes to the frame.
  HRESULT hr = control->put_Timeout(CComVariant(Bstr(controls.Get<TextBox>("txtTimeout")->Text())));
  if (FAILED(hr)) return hr;
  const int index = controls.Get<ComboBox>("ReadWriteTerminatorCombo")->ListIndex();
  // Entry 4 stands for the code read from the control, so there is nothing to write for it; -1
  // means no entry is selected.
  if (index >= 0 && index <= 3) {
    CComVariant code;  // "(None)" is the empty value, which the control takes as no terminator
    if (kTerminators[index].code != -1) code = CComVariant(static_cast<SHORT>(kTerminators[index].code));
    if (FAILED(hr = control->put_ReadWriteTerminator(code))) return hr;
  }
  m_LastTerminatorIndex = static_cast<SHORT>(index);
  VARIANT_BOOL connected = VARIANT_FALSE;
  control->get_IsConnected(&connected);
  // An open connection is closed before the address is put, even when the address is unchanged. If
  // closing fails, the address is not written.
  if (connected && FAILED(hr = control->Disconnect())) return hr;
  return control->put_Address(Bstr(controls.Get<TextBox>("txtAddress")->Text()));
}

}  // namespace vlr::ioctl
