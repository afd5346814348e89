#pragma once
// frmPrintPreview: prints the pictures of open documents one, two or four to a page, each under
// its caption and below a page header, and shows the first page scaled on its preview tab. All
// drawing is in inches. The form is hidden, never unloaded, so its lists and choices stay.
#include <array>
#include <string>

#include "common_controls.h"
#include "form.h"
#include "standard_controls.h"

class FileHost;

class frmPrintPreview : public vlr::forms::Form {
 public:
  static constexpr LONG kHelpContext = 74;

  explicit frmPrintPreview(FileHost& host);

  // Shows the form (not modal) on its preview tab.
  void PrintPreview();
  // Shows the form on its settings tab, or prints at once without it.
  void PrintToPrinter(bool ShowDialog);

  // A caption as the lists show it: no extension, and a long path cut in the middle
  // ("/ . . . /waveform12").
  static std::string ShortenDocumentName(const std::string& caption);

  // The layout (1 to 6: landscape 1, 2, 4 per page, then portrait) and what it puts on a page.
  int LayoutIndex() const { return layout_; }
  int PerPage() const { return perPage_; }
  bool PortraitLayout() const { return layout_ >= 4; }

  vlr::forms::TabStrip* TabStrip1 = nullptr;
  vlr::forms::PictureBox* picPreview = nullptr;
  vlr::forms::PictureBox* picSourcePicture = nullptr;
  vlr::forms::Label* lblAvailable = nullptr;
  vlr::forms::Label* lblPrintList = nullptr;
  vlr::forms::ListBox* lstAllDocList = nullptr;
  vlr::forms::ListBox* lstFullName = nullptr;
  vlr::forms::ListBox* lstPrintList = nullptr;
  vlr::forms::CommandButton* cmdAdd = nullptr;
  vlr::forms::CommandButton* cmdRemove = nullptr;
  vlr::forms::CommandButton* cmdProperties = nullptr;
  vlr::forms::CommandButton* cmdPrint = nullptr;
  vlr::forms::CommandButton* cmdClose = nullptr;
  vlr::forms::CommandButton* cmdHelp = nullptr;
  vlr::forms::Frame* fraLayout = nullptr;
  vlr::forms::ControlArray<vlr::forms::OptionButton> optLayout{"optLayout"};
  std::array<vlr::forms::PictureBox*, 6> picLayout{};
  vlr::forms::CheckBox* chkIncludeBorder = nullptr;
  vlr::forms::CheckBox* chkFitToPage = nullptr;
  vlr::forms::CheckBox* chkBackground = nullptr;

 protected:
  void Design(QWidget* client) override;
  void Form_Load() override;
  void Form_KeyDown(int& KeyCode, int Shift) override;

 private:
  struct Page {
    double W, H;    // the paper, inches
    double mx, my;  // the unprintable margins
    double P, Q;    // the extent drawn on, from the printable area's corner
  };

  void fillListBox();
  void SyncPrintList();
  void SyncOrientation();
  void SelectTab(int index);
  void ShowPreviewTab();
  void ShowSettingsTab();
  void GraphicsPreview();
  void PrintAllPages();
  Page PageGeometry();
  template <class Target>
  void DrawPage(Target& target, const Page& page, int first, int last);
  template <class Target>
  void DrawPicture(Target& target, const Page& page, int slot);
  template <class Target>
  void DrawBorders(Target& target, const Page& page);
  void LoadSourcePicture(int index);
  void DrawLayoutPictures();

  void cmdAdd_Click();
  void cmdRemove_Click();
  void lstAllDocList_Click();
  void lstPrintList_Click();
  void cmdProperties_Click();
  void cmdPrint_Click();
  void cmdClose_Click();
  void optLayout_Click(int index);
  void TabStrip1_Click();

  FileHost& host_;
  int layout_ = 1;
  int perPage_ = 1;
};
