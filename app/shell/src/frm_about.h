#pragma once
// frmAbout: the program's title, version and the maker's web link, and the choice of language
// among the installed resource objects.
#include <string>

#include "common_controls.h"
#include "form.h"
#include "standard_controls.h"

class frmAbout : public vlr::forms::Form {
 public:
  frmAbout() : Form("frmAbout", Style::Dialog) {}

  // Opens the configured link as a click on it does.
  void OpenLink();
  // The caption and the version label as localized, followed by the title and the version number.
  void AddTitleAndVersion();

 protected:
  void Design(QWidget* client) override;
  void Form_Load() override;

 private:
  void OpenUrl(const std::string& address);

  vlr::forms::TabbedDialog* AboutTab_ = nullptr;
  vlr::forms::Label* lblVersion_ = nullptr;
  vlr::forms::Label* lblHyperLink_ = nullptr;
  vlr::forms::Label* lblLanguage_ = nullptr;
  vlr::forms::ComboBox* cboLanguages_ = nullptr;
  std::string captionText_;
};

// The one About box, made at its first use; ShowAboutForm opens it modally over the main window.
frmAbout& AboutForm();
void ShowAboutForm();
void ReleaseAboutForm();

// The program's version, as the About box shows it.
inline constexpr int kAppMajor = 1, kAppMinor = 0, kAppRevision = 0;

// The maker's web page, the link's default.
inline constexpr const char* kMakerWebAddress = "https://www.velorin.example/ferrowave";
