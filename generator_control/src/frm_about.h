#pragma once
// The control's about box: the product texts, the version, and the one place where a user picks
// the control's language among the installed ones whose fonts are usable.
#include <array>
#include <string>

#include "form.h"
#include "standard_controls.h"

inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 0;
inline constexpr int kVersionRevision = 0;

class FrmAbout : public vlr::forms::Form {
 public:
  FrmAbout() : Form("FrmAbout", Style::Dialog) {}

  // True when the user switched the language in this box; false after every load.
  bool m_bCountryCodeChanged = false;

  // Applies the current language's font and texts.
  void Update();
  void StartSysInfo();
  // A registry value as text; false (and an empty value) when it cannot be read.
  bool GetKeyValue(HKEY root, const std::string& keyName, const std::string& valueName, std::string& value);

 protected:
  void Design(QWidget* client) override;
  void Form_Load() override;

 private:
  void Update_Combobox();
  void OK_Click();

  std::array<LONG, 101> countryCodes_{};
  vlr::forms::Label* lblTitle_ = nullptr;
  vlr::forms::Label* lblVersion_ = nullptr;
  vlr::forms::Label* lblDescription_ = nullptr;
  vlr::forms::Label* lblLanguage_ = nullptr;
  vlr::forms::ComboBox* cmbLanguages_ = nullptr;
  vlr::forms::CommandButton* cmdOK_ = nullptr;
  vlr::forms::CommandButton* cmdSysInfo_ = nullptr;
};
