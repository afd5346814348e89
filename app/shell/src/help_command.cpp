/*
 * Carries out the Help commands: the About box and the jumps into the help file. The help members
 * differ only in the command and data they hand to ShowHelp, which checks that the program has a
 * help file and opens it through WinHelp with the main window as owner.
 */
#include "help_command.h"

#include "application.h"
#include "frm_about.h"
#include "frm_main.h"
#include "help.h"
#include "mod_methods.h"
#include "modal.h"
#include "runtime.h"
#include "trap.h"

namespace {
}

bool CHelp::CanShowAbout() const { return true; }

HRESULT CHelp::ShowAbout() {
  shell::Trap("Help.ShowAbout()", kDetails, shell::kNoMessage, [] { ShowAboutForm(); });
  return S_OK;
}

void CHelp::ShowHelp(const char* location, UINT command, ULONG_PTR data) {
  shell::Trap(location, kDetails, shell::kNoMessage, [&] {
    CApplication* app = TheApplication();
    HWND owner = app && app->MainFormMade() ? app->TheMainForm().hWnd() : nullptr;
    if (vlr::forms::App().HelpFile.empty()) {
      MessageBoxA(owner, "Unable to display Help Contents. There is no Help associated with this project.", "Vov",
                  MB_OK | MB_ICONINFORMATION);
      return;
    }
    // The empty name selects the program's own help file; on a negative answer the copy runs
    // before WinHelp is called.
    std::string name;
    if (!HelpFileExists(name)) CopyHelpFiles();
    const std::string file = GetFullHelpFileName() + ">Second";
    WinHelpA(owner, file.c_str(), command, data);
  });
}

HRESULT CHelp::ShowContentAndIndex() {
  ShowHelp("Help.ShowContentAndIndex()", HELP_FINDER, 0);
  return S_OK;
}

HRESULT CHelp::ShowUsingHelp() {
  ShowHelp("Help.ShowUsingHelp()", HELP_CONTEXT, 2);
  return S_OK;
}

void CHelp::ContentItem(LONG contextId) { ShowHelp("Help.ContentItem()", HELP_CONTEXT, static_cast<ULONG_PTR>(contextId)); }
