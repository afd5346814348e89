/*
 * Asks whether to save or load and then for a file, leaving the answer in public fields. OK runs
 * the matching file dialog and hides the form even if that dialog was cancelled, so the caller
 * must test m_bOKClose before using the direction and the name. Close remembers the selected
 * direction for the next showing but reports no file, while Cancel leaves the remembered direction
 * unchanged.
 */
#include "dlg_setups.h"

#include <sys/stat.h>

#include "codepage.h"
#include "error_handler.h"
#include "file_functions.h"
#include "localization.h"
#include "modal.h"

using namespace vlr::forms;

DlgSetups::DlgSetups() : Form("DlgSetups", Style::Dialog) {}

void DlgSetups::Design(QWidget* client) {
  SetCaption("Save/Load Waveform Generator Settings");
  SetBorderStyle(vbFixedDialog);
  Move(0, 0, 4680, 2610);
  auto* frame = new Frame(client, "Frame1");
  frame->Move(120, 60, 4335, 1095);
  optSave_ = new OptionButton(frame, "optSave");
  optSave_->Move(240, 300, 3855, 315);
  optLoad_ = new OptionButton(frame, "optLoad");
  optLoad_->Move(240, 660, 3855, 315);
  auto* separator = new Frame(client, "Frame2");
  separator->Move(120, 1320, 4335, 30);
  cmdOK_ = new CommandButton(client, "cmdOK");
  cmdOK_->Move(120, 1560, 1335, 375);
  cmdOK_->SetCaption("OK");
  cmdOK_->Click = [this] { OK_Click(); };
  cmdCancel_ = new CommandButton(client, "cmdCancel");
  cmdCancel_->Move(1620, 1560, 1335, 375);
  cmdCancel_->SetCaption("Cancel");
  cmdCancel_->SetCancel(true);
  cmdCancel_->Click = [this] {
    m_bOKClose = false;
    Hide();
  };
  cmdClose_ = new CommandButton(client, "cmdClose");
  cmdClose_->Move(3120, 1560, 1335, 375);
  cmdClose_->SetCaption("Close");
  cmdClose_->Click = [this] {
    m_bSave = optSave_->Value();
    m_bOKClose = false;
    Hide();
  };
}

void DlgSetups::Form_Load() {
  // No trap: a failure here makes the caller's modal display fail.
  SetCaption(LoadText(118));
  // Without a current resource the controls keep the fonts they were created with.
  if (CComPtr<IVlrResource> current = GetCurrentResource()) {
    CComBSTR font;
    LONG size = 0;
    ThrowIfFailed(current->get_FontName(&font));
    ThrowIfFailed(current->get_FontSize(&size));
    for (Control* c : Controls()) {
      c->SetFontName(to_utf8(std::u16string_view(font.m_str ? font.m_str : u"", font.Length())));
      c->SetFontSize(size);
    }
  }
  // Restores the direction last kept by OK or Close; the first showing starts with save.
  if (m_bSave) optSave_->SetValue(true);
  else optLoad_->SetValue(true);
  optSave_->SetCaption(LoadText(119));
  optLoad_->SetCaption(LoadText(120));
  cmdOK_->SetCaption(LoadText(1000));
  cmdCancel_->SetCaption(LoadText(1002));
  cmdClose_->SetCaption(LoadText(1003));
}

// Closing the window without a button counts as Cancel, so the caller never acts on the
// choice of an earlier use.
void DlgSetups::Form_QueryUnload(int&, int UnloadMode) {
  if (UnloadMode == vbFormControlMenu) m_bOKClose = false;
}

void DlgSetups::OK_Click() {
  Trapped("OK_Click", kDetails, -1, [this] {
    // Set before the file dialog opens; both cancel branches below take it back.
    m_bOKClose = true;
    ComDlg32::SetDialogOwner(hWnd());
    const std::string filter = LoadText(121);
    bool cancelled = false;
    if (optSave_->Value()) {
      m_bSave = true;
      // Repeats while the chosen file is read-only: picking a file with mode 0444 shows the
      // message and asks again, and a name that does not exist yet ends the loop. The break on
      // cancel skips the check, so no message appears for a cancelled choice.
      do {
        m_strFileName = FileFunctions::SaveFileAs(cancelled, filter, "Setup FilePath", "ArbSettings", ".wfg");
        if (cancelled) {
          m_bOKClose = false;
          break;
        }
      } while (IsFileReadOnly(m_strFileName));
    } else if (optLoad_->Value()) {
      m_bSave = false;
      m_strFileName = FileFunctions::OpenFileName(cancelled, filter, "Setup FilePath", "ArbSettings");
      if (cancelled) m_bOKClose = false;
    }
  });
  Hide();
}

// Looks at the permission bits of owner, group and others together: 0444 counts as read-only, 0644
// does not.
bool DlgSetups::IsFileReadOnly(const std::string& fileName) {
  try {
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0) return false;  // not there yet
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0) return false;
    MessageBoxA(hWnd(), LoadText(133).c_str(), fileName.c_str(), MB_OK);
    return true;
  } catch (...) {
    // If the message cannot be prepared, the answer is false, which ends the caller's loop.
    return false;
  }
}
