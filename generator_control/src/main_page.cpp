/*
 * Fills its controls from three properties of the first selected object and writes them back only
 * on apply. SetObjects and WM_INITDIALOG both lead to SelectionChanged, which does its work once a
 * window and an object are both there, whichever comes last. Edits in between only mark the page
 * dirty, and loading_ keeps the page's own fills from counting as edits. Captions come from the
 * current resource object, and without one the English texts of the template stay. Discover can
 * replace the address text, which still has to be applied like a typed one.
 */
#include "main_page.h"

#include "codepage.h"
#include "dlg_connect.h"
#include "dlg_setups.h"
#include "error_handler.h"
#include "localization.h"
#include "thread_state.h"

using namespace vlr::genctl;

namespace {

// On unregistering, NoRemove keeps the CLSID key that all classes share, while ForceRemove clears
// this class's own key before it is written anew. The Apartment model goes with the
// single-threaded object base of the class.
constexpr const char* kScript = R"(
HKCR
{
  Vlr81470Lib.Vlr81470MainPP = s 'Vlr81470MainPP' { CLSID = s '{2301F7A1-F5FC-11D4-8750-080009DD8E18}' }
  NoRemove CLSID
  {
    ForceRemove {2301F7A1-F5FC-11D4-8750-080009DD8E18} = s 'Vlr81470MainPP'
    {
      ProgID = s 'Vlr81470Lib.Vlr81470MainPP'
      InprocServer32 = s '%MODULE%' { val ThreadingModel = s 'Apartment' }
    }
  }
})";

}  // namespace

// LoadText raises when the resource object lacks the id; the error is dropped here so that the
// page can still be created, with "Main" as its title.
CVlr81470MainPP::CVlr81470MainPP() : CPropertyPageBase(nullptr, 0, u"Main") {
  try {
    if (GetCurrentResource()) m_title = from_utf8(LoadText(105));
  } catch (...) {
  }
}

HRESULT CVlr81470MainPP::UpdateRegistry(BOOL bRegister) {
  return _Module.UpdateRegistryFromScript(kScript, bRegister);
}

bool CVlr81470MainPP::LoadPageTemplate(VlrDialogTemplate* out) {
  PageTemplate(out, 5925, 3495);
  out->items = {
      PageItem(ItemKind::CheckBox, chkResetOnInitialize, 360, 1920, 2775, 495, u"Reset On Initialize"),
      PageItem(ItemKind::CheckBox, chkIDOnInitialize, 360, 1440, 2655, 495, u"ID On Initialize"),
      PageItem(ItemKind::Frame, frameInitialize, 120, 1200, 4095, 1455, u"Intialize Settings"),
      PageItem(ItemKind::Frame, frameAddress, 120, 120, 5655, 855, u"Address"),
      // The text box and the Discover button lie in the address frame.
      PageItem(ItemKind::Edit, txtAddress, 120 + 120, 120 + 360, 3975, 375, u"Text1"),
      PageItem(ItemKind::Button, cmdConnect, 120 + 4320, 120 + 360, 1215, 375, u"Discover"),
      PageItem(ItemKind::Button, cmdSetups, 4440, 1200, 1215, 375, u"Setups"),
  };
  return true;
}

void CVlr81470MainPP::Initialize() {
  Trapped("MainPP_Initialize", kMessageAndDetails, IDS_GENERATOR_ERROR, [this] {
    if (!GetCurrentResource()) {
      m_title = u"Main";
      return;
    }
    m_title = from_utf8(LoadText(105));
    // The title needs no window, the captions below do.
    if (!m_hWnd) return;
    SetItemText(m_hWnd, frameAddress, LoadText(106));
    SetItemText(m_hWnd, frameInitialize, LoadText(117));
    SetItemText(m_hWnd, chkIDOnInitialize, LoadText(108));
    SetItemText(m_hWnd, chkResetOnInitialize, LoadText(109));
    SetItemText(m_hWnd, cmdConnect, LoadText(110));
    SetItemText(m_hWnd, cmdSetups, LoadText(111));
  });
}

void CVlr81470MainPP::SelectionChanged() {
  if (!m_hWnd || m_ppUnk.empty()) return;
  // Setting the address text sends EN_CHANGE at once, so the flag must be up before the first
  // write. It is cleared after Trapped returns, which also covers a property read that fails
  // halfway.
  loading_ = true;
  // Only the first selected control is shown.
  Trapped("MainPP_SelectionChanged", kMessageAndDetails, IDS_GENERATOR_ERROR, [this] {
    IUnknown* first = m_ppUnk[0].get();
    CComVariant address = GetProperty(first, u"Address");
    ThrowIfFailed(address.ChangeType(VT_BSTR));
    SetDlgItemTextW(m_hWnd, txtAddress, address.bstrVal ? address.bstrVal : u"");
    CComVariant reset = GetProperty(first, u"ResetOnInitialize");
    ThrowIfFailed(reset.ChangeType(VT_I4));
    // Only the lowest bit counts: a Boolean true arrives as -1 after the change to VT_I4, and -1 &
    // 1 is 1, so it checks the box just as a plain 1 does.
    CheckDlgButton(m_hWnd, chkResetOnInitialize, (reset.lVal & 1) ? BST_CHECKED : BST_UNCHECKED);
    CComVariant id = GetProperty(first, u"IDOnInitialize");
    ThrowIfFailed(id.ChangeType(VT_I4));
    CheckDlgButton(m_hWnd, chkIDOnInitialize, (id.lVal & 1) ? BST_CHECKED : BST_UNCHECKED);
  });
  loading_ = false;
}

HRESULT CVlr81470MainPP::SetObjects(ULONG cObjects, IUnknown** ppUnk) {
  HRESULT hr = CPropertyPageBase::SetObjects(cObjects, ppUnk);
  // Before the dialog exists this call returns at once, and WM_INITDIALOG does the reading later.
  if (SUCCEEDED(hr)) SelectionChanged();
  return hr;
}

INT_PTR CVlr81470MainPP::OnPageMessage(UINT msg, WPARAM wparam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    Initialize();
    SelectionChanged();
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  const int id = LOWORD(wparam);
  const WORD code = HIWORD(wparam);
  if ((id == chkResetOnInitialize || id == chkIDOnInitialize) && code == BN_CLICKED) {
    if (!loading_) SetDirty(TRUE);
    return TRUE;
  }
  if (id == txtAddress && code == EN_CHANGE) {
    if (!loading_) SetDirty(TRUE);
    return TRUE;
  }
  if (id == cmdConnect && code == BN_CLICKED) {
    Discover();
    return TRUE;
  }
  if (id == cmdSetups && code == BN_CLICKED) {
    Setups();
    return TRUE;
  }
  return FALSE;
}

HRESULT CVlr81470MainPP::OnApply() {
  if (m_ppUnk.empty()) return S_OK;
  const bool done = Trapped("MainPP_ApplyChanges", kMessageAndDetails, IDS_GENERATOR_ERROR, [this] {
    IUnknown* first = m_ppUnk[0].get();
    // The values go out one by one, the address last; the first failure ends the sequence, and
    // what was put before it stays put.
    PutProperty(first, u"ResetOnInitialize",
                CComVariant(IsDlgButtonChecked(m_hWnd, chkResetOnInitialize) == BST_CHECKED));
    PutProperty(first, u"IDOnInitialize", CComVariant(IsDlgButtonChecked(m_hWnd, chkIDOnInitialize) == BST_CHECKED));
    PutProperty(first, u"Address", CComVariant(CComBSTR(from_utf8(ItemText(m_hWnd, txtAddress)).c_str())));
  });
  // A failed apply keeps the page changed, so the frame does not close on it.
  return done ? S_OK : E_FAIL;
}

void CVlr81470MainPP::Discover() {
  Trapped("MainPP_Discover", kMessageAndDetails, IDS_GENERATOR_ERROR, [this] {
    const std::string typed = ItemText(m_hWnd, txtAddress);
    DlgConnect& dialog = TheConnectDialog();
    dialog.SetAddress(typed);
    dialog.Show(vlr::forms::vbModal);
    // After a cancel the dialog's address is the one given, so nothing changes. The dialog stays
    // loaded and hidden.
    if (dialog.Address() != typed) {
      SetItemText(m_hWnd, txtAddress, dialog.Address());
      SetDirty(TRUE);
    }
    // Takes the title and captions again from whichever resource object is current after the
    // dialog closed with OK.
    if (dialog.OKClose()) Initialize();
  });
}

void CVlr81470MainPP::Setups() {
  // The choice made in the dialog is not acted on here: the control's ShowSetups does that.
  DlgSetups& dialog = TheSetupsDialog();
  try {
    dialog.Show(vlr::forms::vbModal);
  } catch (...) {
    // A failure of the dialog is dropped without a message. Hiding it can raise as well, and that
    // is dropped too, so no exception leaves through the window's message handler.
    try {
      dialog.Hide();
    } catch (...) {
    }
  }
}
