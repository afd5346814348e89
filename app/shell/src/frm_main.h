#pragma once
// frmMain, the MDI frame of the program: the menus, the standard and the waveform toolbars, the
// six-panel status bar and the area of the document windows. It holds no document state: every
// menu item and button forwards to a command object, and UpdateMenuButtons re-evaluates what is
// enabled, checked and pressed.
#include <string>

#include "form.h"

namespace vlr::forms {
class Toolbar;
class StatusBar;
class ImageList;
class Menu;
}  // namespace vlr::forms

class frmMain : public vlr::forms::MDIForm {
 public:
  frmMain();

  void UpdateMenuButtons();
  void UpdateStatusBar(LONG mode, double x, double y, LONG length);
  void UpdateStrings();
  bool AnyDocumentDirty();
  void ShowModeHint(LONG mode);

  vlr::forms::Toolbar* StandardBar() { return tbToolBar_; }
  vlr::forms::Toolbar* DocumentBar() { return tbDocument_; }
  vlr::forms::StatusBar* Status() { return sbStatusBar_; }
  // Panel i (1 to 6) of the status bar.
  void SetPanel(int panel, const std::string& text, int bevel = -1);
  std::string PanelText(int panel);

  // The refreshes a menu runs when it opens.
  void EditRefresh();
  void ViewRefresh();
  void MathRefresh();

 protected:
  void Design(QWidget* client) override;
  void Form_Load() override;
  void Form_Resize() override;
  void Form_Unload(int& Cancel) override;

 private:
  void BuildMenus();
  void BuildToolbars();
  void BuildStatusBar();
  void UpdateToolbars(long documents);
  void StandardButtonClick(const std::string& key);
  void DocumentButtonClick(const std::string& key);
  void InsertSegment(const std::string& kind, bool dialog);
  void Enable(const char* name, bool on);
  void Check(const char* name, bool on);
  vlr::forms::Menu& M(const char* name);

  vlr::forms::Toolbar* tbToolBar_ = nullptr;
  vlr::forms::Toolbar* tbDocument_ = nullptr;
  vlr::forms::StatusBar* sbStatusBar_ = nullptr;
  vlr::forms::ImageList* imlToolbarIcons_ = nullptr;
  vlr::forms::ImageList* imlVovToolbarIcons_ = nullptr;
  LONG lastStatusMode_ = 6;
};
