/*
 * Carries out the instrument commands of a screen: it takes text from the controls, drives the I/O
 * object, and writes the replies and connection state back. Each operation runs its steps inside
 * Trapped; Check turns a failed HRESULT into a Failed exception, which skips the remaining steps
 * and ends in one message box. Commands go out through SendCommand, which also records them in the
 * history, and replies are appended to the results box. Controls are found by name on each call,
 * and the helpers that read or write them accept a null control, so a screen may lack some of
 * them.
 */
#include "instrument_comm_mod.h"

#include <QWidget>

#include <stdexcept>

#include "codepage.h"
#include "modal.h"
#include "standard_controls.h"

namespace vlr::ioctl {

using namespace vlr::forms;

namespace {

// A failed step of an operation, with the description its error information gave.
struct Failed {
  std::string description;
};

void Check(HRESULT hr) {
  if (SUCCEEDED(hr)) return;
  CComPtr<IErrorInfo> info;
  std::string text;
  // GetErrorInfo takes the error object off the thread, so it can be read only once; the text is
  // kept in the exception from here on.
  if (GetErrorInfo(0, &info) == S_OK && info) {
    CComBSTR d;
    info->GetDescription(&d);
    text = Utf8(d);
  }
  if (text.empty()) text = "Automation error";
  throw Failed{text};
}

void Box(const std::string& caption, const std::string& text) {
  vlr::win::MessageBoxWithHelp(nullptr, text, caption, MB_OK | MB_ICONEXCLAMATION, kHelpFile,
                               static_cast<DWORD_PTR>(kHelpContext));
}

// Runs an operation under the console's trap: a failure shows its box and ends the operation.
template <class F>
void Trapped(const char* caption, F&& body, std::function<std::string(const std::string&)> prompt = nullptr) {
  // Only the two failure types below become a box; any other exception passes on to the caller.
  // When a prompt is given, its result replaces the description in the box.
  try {
    body();
  } catch (const Failed& f) {
    Box(caption, prompt ? prompt(f.description) : f.description);
  } catch (const vlr::forms::ErrorRaised& e) {
    Box(caption, prompt ? prompt(e.err().Description) : e.err().Description);
  }
}

std::string TextOf(Control* c) {
  if (auto* t = dynamic_cast<TextBox*>(c)) return t->Text();
  if (auto* b = dynamic_cast<ComboBox*>(c)) return b->Text();
  return {};
}

void SetTextOf(Control* c, const std::string& text) {
  if (auto* t = dynamic_cast<TextBox*>(c)) t->SetText(text);
  if (auto* b = dynamic_cast<ComboBox*>(c)) b->SetText(text);
}

std::string AddressOf(_Vlr6261A* io) {
  CComBSTR a;
  Check(io->get_Address(&a));
  return Utf8(a);
}

std::string VariantText(const VARIANT& v) {
  CComVariant text;
  // A reply that cannot be converted to a string gives empty text rather than a failure.
  if (FAILED(VariantChangeType(&text, &v, 0, VT_BSTR))) return {};
  return Utf8(text.bstrVal);
}

void SendCommand(_Vlr6261A* io, const ScreenControls& controls, const std::string& command) {
  Check(io->Output(Bstr(command)));
  // Reached only if Output succeeded, so the history holds no command that failed to go out.
  AddToHistory(controls, command);
}

std::string EnterToResults(_Vlr6261A* io, const ScreenControls& controls) {
  // Starting with a string in the variant makes the reply come back as text.
  CComVariant result(CComBSTR(u""));
  Check(io->Enter(&result, nullptr));
  const std::string text = VariantText(result);
  AppendToResults(text, controls.Find("ResultsBox"));
  return text;
}

// A common query: the command into the history, then its reply (read into `result`, whose
// type the reply takes) appended to the results.
void Query(const ScreenControls& controls, _Vlr6261A* io, const char* command, CComVariant result) {
  Trapped("I/O Failure", [&] {
    SendCommand(io, controls, command);
    Check(io->Enter(&result, nullptr));
    AppendToResults(VariantText(result), controls.Find("ResultsBox"));
  });
}

}  // namespace

void AddToHistory(const ScreenControls& controls, const std::string& command) {
  auto* combo = controls.Get<ComboBox>("CommandCombo");
  if (!combo) return;
  const std::u16string want = from_utf8(command);
  // Folds only a to z, by subtracting 32, and leaves other characters alone. A command sent as
  // "*idn?" therefore matches "*IDN?" in the list and is not added twice.
  auto upper = [](std::u16string s) {
    for (char16_t& c : s)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return s;
  };
  for (int i = 0; i < combo->ListCount(); ++i)
    if (upper(from_utf8(combo->List(i))) == upper(want)) return;
  // New commands go in at the top, while a repeated one keeps its old place.
  combo->AddItem(command, 0);
}

void AppendToResults(const std::string& value, Control* control) {
  auto* box = dynamic_cast<TextBox*>(control);
  if (!box) return;
  const std::string old = box->Text();
  // Keeps one break between replies: after "A" or "A\r\n", appending "B" gives "A\r\nB" in both
  // cases.
  const bool ends_with_break = old.size() >= 2 && old.compare(old.size() - 2, 2, "\r\n") == 0;
  box->SetText(ends_with_break ? old + value : old + "\r\n" + value);
  box->SetSelStart(static_cast<int>(box->Text().size()));
  box->SetSelLength(0);
}

void UpdateConnectionState(const ScreenControls& controls, IVlrResource* resource, bool connected) {
  // Each step stands alone: a screen without a control, or one not yet shown, skips that step.
  auto step = [](auto&& f) {
    try {
      f();
    } catch (...) {
    }
  };
  Control* connect = controls.Find("ConnectBtn");
  Control* disconnect = controls.Find("DisconnectBtn");
  Control* on = controls.Find("ConnectImage");
  Control* off = controls.Find("DisconnectImage");
  step([&] { if (connect) connect->SetEnabled(!connected); });
  step([&] { if (on) on->SetVisible(connected); });
  step([&] { if (off) off->SetVisible(!connected); });
  step([&] { if (disconnect) disconnect->SetEnabled(connected); });
  auto caption = [&](LONG id, const char* fallback) {
    auto* message = dynamic_cast<StandardControl*>(controls.Find("CommMessage"));
    if (!message) return;
    std::string text = fallback;
    // The fallback stands only when there is no resource object at all.
    if (resource && !LoadText(resource, id, text)) return;  // a text that cannot be had leaves the caption
    message->SetCaption(text);
  };
  if (connected) {
    // Focus moves after the enabling steps above, because a disabled button cannot take it and
    // this one may have been disabled until now.
    step([&] { if (disconnect && disconnect->widget()->isVisible()) disconnect->SetFocus(); });
    step([&] { caption(218, "Communicating with Address:"); });
  } else {
    step([&] { if (connect && connect->widget()->isVisible()) connect->SetFocus(); });
    step([&] { caption(219, "Connect to Address:"); });
  }
  step([&] {
    if (on) on->widget()->update();
    if (off) off->widget()->update();
  });
  // LoadText may have left an error object for a text it could not get; it is cleared so that a
  // later Check does not show it.
  SetErrorInfo(0, nullptr);
}

void DiscoverAddress(const ScreenControls& controls, _Vlr6261A* io, IVlrResource* resource) {
  Trapped("Discover Failed", [&] {
    Check(io->ShowConnectDialog());
    SetTextOf(controls.Find("txtAddress"), AddressOf(io));
    CComPtr<IVlrIOSession> session;
    Check(io->get_IO(&session));
    // The dialog can return success without a connection, so the state shown depends on whether
    // the control now has a session.
    UpdateConnectionState(controls, resource, session != nullptr);
  });
}

void ConnectInstrument(const ScreenControls& controls, _Vlr6261A* io, IVlrResource* resource) {
  // The box names the address the control holds when the attempt failed.
  Trapped(
      "Failed to Connect",
      [&] {
        CComBSTR address = Bstr(TextOf(controls.Find("txtAddress")));
        Check(io->Connect(&address.m_str));
        UpdateConnectionState(controls, resource, true);
        // Shows the address the control holds after connecting, which need not be the text that
        // was typed.
        SetTextOf(controls.Find("txtAddress"), AddressOf(io));
      },
      [&](const std::string&) {
        CComBSTR a;
        // The result is not checked because the box has to appear anyway; if the call leaves the
        // string null, Utf8 gives an empty address.
        io->get_Address(&a);
        return "Couldn't connect to " + Utf8(a);
      });
}

void DisconnectInstrument(const ScreenControls& controls, _Vlr6261A* io, IVlrResource* resource) {
  Trapped("I/O Failure", [&] {
    Check(io->Disconnect());
    UpdateConnectionState(controls, resource, false);
  });
}

void OutputCommand(const ScreenControls& controls, _Vlr6261A* io) {
  Control* combo = controls.Find("CommandCombo");
  const std::string command = TextOf(combo);
  if (command.empty()) {
    Box("Error", "No message in 'Command' field.");
    return;
  }
  Trapped("I/O Failure", [&] {
    SendCommand(io, controls, command);
    // Cleared only after a successful send, so a command that failed stays in the field to be
    // corrected or sent again.
    SetTextOf(combo, "");
  });
}

void EnterResponse(const ScreenControls& controls, _Vlr6261A* io) {
  Trapped("I/O Failure", [&] { EnterToResults(io, controls); });
}

void ClearDevice(const ScreenControls& controls, _Vlr6261A* io) {
  (void)controls;
  Trapped("I/O Failure", [&] {
    VARIANT_BOOL connected = VARIANT_FALSE;
    Check(io->get_IsConnected(&connected));
    // Clearing works on a session, so a control that is not connected is connected first.
    if (!connected) Check(io->Connect(nullptr));
    CComPtr<IVlrIOSession> session;
    Check(io->get_IO(&session));
    // Turns a missing session into an ordinary boxed failure before the pointer is used.
    if (!session) Check(E_POINTER);
    Check(session->Clear());
  });
}

void SelfTest(const ScreenControls& controls, _Vlr6261A* io) {
  Trapped("I/O Failure", [&] {
    SendCommand(io, controls, "*TST?");
    CComPtr<IVlrIOSession> session;
    Check(io->get_IO(&session));
    if (!session) Check(E_POINTER);
    LONG kept = 0;
    // Read before the time-out is changed; if this fails, Check leaves the operation with the
    // user's setting untouched.
    Check(session->get_Timeout(&kept));
    Check(session->put_Timeout(20000));
    // A self-test may take long; the time-out the user set is back whatever the read gave.
    CComVariant reply;
    const HRESULT hr = io->Enter(&reply, nullptr);
    CComPtr<IErrorInfo> cause;
    // Restoring the time-out is another call that may disturb the thread's error object. The one
    // from Enter is therefore taken off first and put back afterwards, so that Check(hr) describes
    // the failed read. After a successful read there may be none, and setting null does no harm.
    GetErrorInfo(0, &cause);
    session->put_Timeout(kept);
    SetErrorInfo(0, cause);
    Check(hr);
    AppendToResults(VariantText(reply), controls.Find("ResultsBox"));
  });
}

void ResetInstrument(const ScreenControls& controls, _Vlr6261A* io) {
  // The reset command has no reply, so nothing is read after it.
  Trapped("I/O Failure", [&] { SendCommand(io, controls, "*RST"); });
}

void IdentifyInstrument(const ScreenControls& controls, _Vlr6261A* io) {
  Query(controls, io, "*IDN?", CComVariant());
}

void ReadErrorQueue(const ScreenControls& controls, _Vlr6261A* io) {
  Query(controls, io, "SYST:ERR?", CComVariant());
}

void ReadStatusByte(const ScreenControls& controls, _Vlr6261A* io) {
  // Passes a string variant, where the other two queries pass an empty one, so the status reply is
  // read as text.
  Query(controls, io, "*STB?", CComVariant(CComBSTR(u"")));
}

}  // namespace vlr::ioctl
