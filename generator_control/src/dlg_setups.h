#pragma once
// The setup-file dialog: save the generator's settings to a file or load them from one. It only
// chooses; the caller hands the chosen name to the generator's setup object.
#include <string>

#include "form.h"
#include "standard_controls.h"

class DlgSetups : public vlr::forms::Form {
 public:
  DlgSetups();

  // Fields of the form object, kept while its window is unloaded and loaded again.
  bool m_bOKClose = false;    // OK ended the dialog with a file chosen
  std::string m_strFileName;  // the full path chosen; empty after a cancelled file dialog
  bool m_bSave = true;        // true: save the settings, false: load them

  // Shows message 133 with the file's path as title when the file is read-only.
  bool IsFileReadOnly(const std::string& fileName);

 protected:
  void Design(QWidget* client) override;
  void Form_Load() override;
  void Form_QueryUnload(int& Cancel, int UnloadMode) override;

 private:
  void OK_Click();

  vlr::forms::OptionButton* optSave_ = nullptr;
  vlr::forms::OptionButton* optLoad_ = nullptr;
  vlr::forms::CommandButton* cmdOK_ = nullptr;
  vlr::forms::CommandButton* cmdCancel_ = nullptr;
  vlr::forms::CommandButton* cmdClose_ = nullptr;
};
