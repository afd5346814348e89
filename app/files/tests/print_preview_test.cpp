// Printing and the print preview: the captions as the lists show them, the layouts and the
// printer's orientation, the printer set-up, and the pages that reach a PDF through the PDF
// printer, rendered back with pdftoppm to see where each picture lies.
#include "frm_print_preview.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common_dialogs.h"
#include "file_command.h"
#include "file_test_host.h"
#include "modal.h"
#include "printer.h"

using vlr::forms::ScriptedDialogAnswerer;
using vlr::forms::ThePrinter;

namespace {

constexpr COLORREF kWave = RGB(0, 0, 255);

// A picture of the view: 200 by 100 pixels of one colour, a fresh bitmap at every call.
HBITMAP WavePicture(bool, bool) {
  std::vector<DWORD> pixels(200 * 100, 0x000000FF);
  return CreateBitmap(200, 100, 1, 32, pixels.data());
}

struct Rgb {
  int r, g, b;
};

// A page rendered at `dpi` as rows of pixels, read from pdftoppm's PPM.
struct Rendered {
  int width = 0, height = 0;
  std::vector<unsigned char> data;
  Rgb At(double xInch, double yInch, int dpi) const {
    const int x = static_cast<int>(xInch * dpi), y = static_cast<int>(yInch * dpi);
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {data.at(i), data.at(i + 1), data.at(i + 2)};
  }
};
bool IsWave(Rgb c) { return c.r < 60 && c.g < 60 && c.b > 200; }
bool IsWhite(Rgb c) { return c.r > 230 && c.g > 230 && c.b > 230; }

std::string Output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
  pclose(p);
  return out;
}

Rendered Render(const std::string& pdf, int page, int dpi, const std::string& prefix) {
  Rendered r;
  const std::string command = "pdftoppm -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " +
                              std::to_string(page) + " -singlefile '" + pdf + "' '" + prefix + "'";
  EXPECT_EQ(0, std::system(command.c_str())) << command << " (pdftoppm comes with poppler-utils)";
  std::ifstream in(prefix + ".ppm", std::ios::binary);
  std::string magic;
  int max = 0;
  in >> magic >> r.width >> r.height >> max;
  in.get();
  EXPECT_EQ("P6", magic);
  r.data.resize(static_cast<size_t>(r.width) * r.height * 3);
  in.read(reinterpret_cast<char*>(r.data.data()), static_cast<std::streamsize>(r.data.size()));
  return r;
}

class PrintTest : public FileFormatsTest {
 protected:
  void SetUp() override {
    FileFormatsTest::SetUp();
    host.active = nullptr;
    vlr::forms::UseSystemPrinters();
    ASSERT_TRUE(ThePrinter().SetPrinter(vlr::forms::kPdfPrinterName));
    ThePrinter().SetResolution(100);
    ThePrinter().SetPaperSize(DMPAPER_LETTER);
    ASSERT_EQ(S_OK, CFile::Create(host, &file));
    answerer = std::make_shared<ScriptedDialogAnswerer>();
    scope = std::make_unique<vlr::win::ScopedModalAnswerer>(answerer);
    pdf = PathOf("printed.pdf");
    std::filesystem::remove(pdf);
  }
  void TearDown() override {
    EXPECT_EQ(0u, answerer->pending()) << "a scripted answer was never asked for";
    file.Release();  // the forms go with it
    scope.reset();
    ThePrinter().SetOutputFile("");
    FileFormatsTest::TearDown();
  }
  void OpenDocuments(int count) {
    for (int i = 1; i <= count; ++i) {
      host.LoadNewDoc("Wave" + std::to_string(i), false);
      host.active->makePicture = WavePicture;
    }
  }
  // Every open document on the print list, in order.
  void ListAll(frmPrintPreview& form) {
    form.lstPrintList->Clear();
    for (int i = 0; i < form.lstAllDocList->ListCount(); ++i) {
      form.lstAllDocList->SetListIndex(i);
      form.cmdAdd->SetValue(true);
    }
  }
  int PageCount() {
    const std::string info = Output("pdfinfo '" + pdf + "'");
    const size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
  }
  std::string PageSize() {
    const std::string info = Output("pdfinfo '" + pdf + "'");
    const size_t at = info.find("Page size:");
    if (at == std::string::npos) return {};
    std::string size = info.substr(at + 10, info.find('\n', at) - at - 10);
    size.erase(0, size.find_first_not_of(' '));
    return size.substr(0, size.find(" pts") + 4);
  }

  CComPtr<CFile> file;
  std::shared_ptr<ScriptedDialogAnswerer> answerer;
  std::unique_ptr<vlr::win::ScopedModalAnswerer> scope;
  std::string pdf;
};

TEST(ShortenDocumentName, LongPathsAreCutInTheMiddleAndExtensionsDropped) {
  const std::string first(22, 'f');
  const struct {
    std::string caption, shown;
  } cases[] = {
      {"/" + first + "/two/three/waveform12.wvf", "/ . . . /waveform12"},
      {"/home/user/waves/sine.wvf", "/home/user/waves/sine"},
      {"Waveform(2)", "Waveform(2)"},
      // A point in a folder's name is no extension.
      {"/home/user/.local/share/velorin/wave.csv", "/home/user/.local/ . . . /wave"},
      {"/abcdef/" + std::string(30, 'n') + ".txt", std::string(30, 'n')},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shown, frmPrintPreview::ShortenDocumentName(c.caption)) << c.caption;
}

TEST_F(PrintTest, APdfPrinterMakesAPrinterAvailableOnAnyMachine) {
  EXPECT_FALSE(ThePrinter().DeviceName().empty());
  OpenDocuments(1);
  EXPECT_TRUE(file->HasPrinter());
  vlr::forms::SetInstalledPrinters({});
  EXPECT_FALSE(file->HasPrinter());
  vlr::forms::UseSystemPrinters();
}

TEST_F(PrintTest, FiveDocumentsAtFourPerPageGiveTwoPagesInTheirCells) {
  OpenDocuments(5);
  frmPrintPreview& form = file->PrintPreviewForm();
  form.Load();
  form.optLayout(3).SetValue(true);
  ASSERT_EQ(4, form.PerPage());
  EXPECT_EQ(vlr::forms::vbPRORLandscape, ThePrinter().Orientation());
  file->PrintWaveform(true);  // the settings tab, on show
  ListAll(form);
  ASSERT_EQ(5, form.lstPrintList->ListCount());
  answerer->ThenChooseFile(pdf);
  form.cmdPrint->SetValue(true);
  EXPECT_FALSE(form.Visible());

  ASSERT_EQ(2, PageCount());
  EXPECT_EQ("792 x 612 pts", PageSize());
  // 11 by 8.5 inches; a 2:1 picture keeps its proportions across its cell's 4.95 inches.
  constexpr int dpi = 30;
  const Rendered one = Render(pdf, 1, dpi, PathOf("page1")), two = Render(pdf, 2, dpi, PathOf("page2"));
  ASSERT_EQ(330, one.width);
  ASSERT_EQ(255, one.height);
  const double left[] = {0.55, 5.5, 0.55, 5.5}, top[] = {0.425, 0.425, 4.25, 4.25};
  for (int slot = 0; slot < 4; ++slot) {
    SCOPED_TRACE(slot);
    // Inside the picture (about 0.2 inches of caption above it) and below it, where the cell is empty.
    EXPECT_TRUE(IsWave(one.At(left[slot] + 2.4, top[slot] + 1.3, dpi)));
    EXPECT_TRUE(IsWhite(one.At(left[slot] + 2.4, top[slot] + 3.5, dpi)));
    // Beside it, in the page's margin: the picture ends where its cell does.
    EXPECT_TRUE(IsWhite(one.At(slot % 2 == 0 ? 0.3 : 10.7, top[slot] + 1.3, dpi)));
    EXPECT_TRUE(IsWave(one.At(slot % 2 == 0 ? 0.65 : 10.35, top[slot] + 1.3, dpi)));
    EXPECT_EQ(slot == 0, IsWave(two.At(left[slot] + 2.4, top[slot] + 1.3, dpi)));
  }
  EXPECT_EQ(1u, host.active->pictureAsked.size());  // Wave5 printed once, on page 2
}

TEST_F(PrintTest, EachLayoutSetsItsOrientationAndTheSetUpDialogMovesTheLayout) {
  OpenDocuments(1);
  frmPrintPreview& form = file->PrintPreviewForm();
  form.Load();
  EXPECT_EQ(1, form.LayoutIndex());  // a fresh form starts at one landscape page
  const struct {
    int layout, perPage, orientation;
  } layouts[] = {{1, 1, 2}, {2, 2, 2}, {3, 4, 2}, {4, 1, 1}, {5, 2, 1}, {6, 4, 1}};
  for (const auto& l : layouts) {
    form.optLayout(l.layout).SetValue(true);
    EXPECT_EQ(l.perPage, form.PerPage()) << l.layout;
    EXPECT_EQ(l.orientation, ThePrinter().Orientation()) << l.layout;
  }

  // Landscape two per page, then portrait chosen in the printer set-up: portrait two per page.
  form.optLayout(2).SetValue(true);
  answerer->Then([](vlr::win::ModalRequest& r) -> LONG_PTR {
    auto& p = static_cast<vlr::forms::PrintDialogRequest&>(r);
    p.printer.orientation = DMORIENT_PORTRAIT;
    return IDOK;
  });
  form.cmdProperties->SetValue(true);
  EXPECT_EQ(5, form.LayoutIndex());
  EXPECT_TRUE(form.optLayout(5).Value());

  // A cancelled set-up leaves the printer and the layout as they were.
  const std::string device = ThePrinter().DeviceName();
  answerer->ThenCancel();
  form.cmdProperties->SetValue(true);
  EXPECT_EQ(device, ThePrinter().DeviceName());
  EXPECT_EQ(DMORIENT_PORTRAIT, ThePrinter().Orientation());
  EXPECT_EQ(5, form.LayoutIndex());
}

TEST_F(PrintTest, FitToPageStretchesEveryPictureOverItsCell) {
  OpenDocuments(2);
  frmPrintPreview& form = file->PrintPreviewForm();
  form.Load();
  form.optLayout(5).SetValue(true);  // portrait, one above the other
  form.chkFitToPage->SetValue(vlr::forms::vbChecked);
  ThePrinter().SetOutputFile(pdf);
  file->PrintWaveform(true);
  ListAll(form);
  form.cmdPrint->SetValue(true);
  ASSERT_EQ(1, PageCount());
  EXPECT_EQ("612 x 792 pts", PageSize());
  constexpr int dpi = 30;
  const Rendered page = Render(pdf, 1, dpi, PathOf("fit"));
  // 8.5 by 11 inches: cells 7.65 inches wide from 0.425 in, from 0.55 and 5.5 inches down.
  for (double top : {0.55, 5.5}) {
    EXPECT_TRUE(IsWave(page.At(0.6, top + 2.5, dpi))) << top;
    EXPECT_TRUE(IsWave(page.At(7.9, top + 4.5, dpi))) << top;  // kept proportions would end at 3.8 in
    EXPECT_TRUE(IsWhite(page.At(8.3, top + 2.5, dpi))) << top;
  }
}

TEST_F(PrintTest, ThePreviewShowsTheFirstPageOnly) {
  OpenDocuments(3);
  frmPrintPreview& form = file->PrintPreviewForm();
  form.Load();
  form.optLayout(2).SetValue(true);  // landscape, side by side
  file->PrintWaveform(true);
  ListAll(form);
  form.cmdClose->SetValue(true);
  file->ShowPrintPreview();
  EXPECT_TRUE(form.Visible());
  EXPECT_EQ(3, form.lstPrintList->ListCount());
  const QImage shown = form.picPreview->Snapshot();
  ASSERT_FALSE(shown.isNull());
  // The box has the paper's proportions; its pixels per inch follow from its width.
  EXPECT_NEAR(11.0 / 8.5, double(shown.width()) / shown.height(), 0.02);
  const double perInch = shown.width() / 11.0;
  const auto at = [&](double x, double y) { return shown.pixelColor(int(x * perInch), int(y * perInch)); };
  EXPECT_EQ(QColor(0, 0, 255), at(0.55 + 2.4, 0.425 + 1.6));
  EXPECT_EQ(QColor(0, 0, 255), at(5.5 + 2.4, 0.425 + 1.6));
  EXPECT_FALSE(host.windows[0]->pictureAsked.empty());
  EXPECT_TRUE(host.windows[2]->pictureAsked.empty());  // the third belongs to page 2
}

// Each small page picture beside the layout buttons shows its whole page: the outline's four
// edges inside the box, and the dividers of its cells.
TEST_F(PrintTest, EveryLayoutPictureShowsItsWholePageAndItsCells) {
  OpenDocuments(1);
  frmPrintPreview& form = file->PrintPreviewForm();
  file->PrintWaveform(true);  // the settings tab
  const auto dark = [](const QImage& img, int x, int y) { return qGray(img.pixel(x, y)) < 100; };
  // per page 1, 2, 4 for layouts 1 to 6; 2 per page divides a portrait page across, a landscape one down.
  const struct {
    int layout;
    bool across, down;
  } cases[] = {{1, false, false}, {2, false, true}, {3, true, true},
               {4, false, false}, {5, true, false}, {6, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    const QImage img = form.picLayout[static_cast<size_t>(c.layout - 1)]->Snapshot();
    ASSERT_GT(img.width(), 10);
    ASSERT_GT(img.height(), 10);
    const int w = img.width(), h = img.height();
    int top = 0, bottom = 0, left = 0, right = 0;
    for (int x = 0; x < w; ++x) top += dark(img, x, 0), bottom += dark(img, x, h - 1);
    for (int y = 0; y < h; ++y) left += dark(img, 0, y), right += dark(img, w - 1, y);
    EXPECT_EQ(w, top);
    EXPECT_EQ(w, bottom);
    EXPECT_EQ(h, left);
    EXPECT_EQ(h, right);
    EXPECT_EQ(c.across, dark(img, w / 4, h / 2));
    EXPECT_EQ(c.down, dark(img, w / 2, h / 4));
    EXPECT_FALSE(dark(img, w / 4, h / 4));
  }
}

// The preview covers neither the row of tabs above it nor the strip's edges.
TEST_F(PrintTest, ThePreviewLiesInsideTheTabStripsPage) {
  OpenDocuments(1);
  frmPrintPreview& form = file->PrintPreviewForm();
  file->ShowPrintPreview();
  ASSERT_TRUE(form.picPreview->Visible());
  const auto& strip = *form.TabStrip1;
  const auto& box = *form.picPreview;
  EXPECT_GE(box.Top(), strip.ClientTop());
  EXPECT_GE(box.Left(), strip.ClientLeft());
  EXPECT_LE(box.Top() + box.Height(), strip.ClientTop() + strip.ClientHeight());
  EXPECT_LE(box.Left() + box.Width(), strip.ClientLeft() + strip.ClientWidth());
}

TEST_F(PrintTest, AnEmptyPrintListEndsTheJobWithoutAPage) {
  OpenDocuments(1);
  frmPrintPreview& form = file->PrintPreviewForm();
  ThePrinter().SetOutputFile(pdf);
  // A job of one page first: the printer keeps the pages of its last job, and whatever an
  // earlier test printed must not decide what this one sees.
  file->PrintWaveform(true);
  form.cmdPrint->SetValue(true);
  ASSERT_EQ(1, ThePrinter().PageCount());
  ASSERT_TRUE(std::filesystem::remove(pdf));

  file->PrintWaveform(true);
  form.lstPrintList->Clear();
  EXPECT_EQ(0, ThePrinter().Page());
  form.cmdPrint->SetValue(true);
  EXPECT_EQ(1, ThePrinter().PageCount()) << "an empty list started a job of its own";
  EXPECT_EQ(0, ThePrinter().Page());
  EXPECT_FALSE(std::filesystem::exists(pdf));

  // Without any document the print commands only beep.
  host.windows.clear();
  host.active = nullptr;
  file->PrintWaveform(false);
  EXPECT_FALSE(std::filesystem::exists(pdf));
}

}  // namespace

namespace {

TEST_F(PrintTest, ThePrintListFollowsAddRemoveAndClosedDocuments) {
  OpenDocuments(3);
  frmPrintPreview& form = file->PrintPreviewForm();
  file->PrintWaveform(true);
  // The active document is put on a list of one; Add moves on to the next document.
  ASSERT_EQ(1, form.lstPrintList->ListCount());
  EXPECT_EQ("Wave3", form.lstPrintList->List(0));
  form.lstAllDocList->SetListIndex(0);
  form.cmdAdd->SetValue(true);
  EXPECT_EQ(1, form.lstAllDocList->ListIndex());
  form.cmdAdd->SetValue(true);
  EXPECT_EQ((std::vector<std::string>{"Wave3", "Wave1", "Wave2"}),
            (std::vector<std::string>{form.lstPrintList->List(0), form.lstPrintList->List(1),
                                      form.lstPrintList->List(2)}));
  form.lstPrintList->SetListIndex(2);
  form.cmdRemove->SetValue(true);
  EXPECT_EQ(2, form.lstPrintList->ListCount());
  EXPECT_EQ(1, form.lstPrintList->ListIndex());  // the last one left
  form.cmdClose->SetValue(true);

  // Wave1 and Wave2 closed since: what is left is kept under its new index.
  file->CloseWaveform(false);  // Wave3, the active one
  host.active = host.windows[0];
  form.lstPrintList->Clear();
  for (int i : {1, 0, 1}) {
    form.lstAllDocList->SetListIndex(i);
    form.cmdAdd->SetValue(true);
  }
  form.cmdClose->SetValue(true);
  host.UnloadDoc(*host.windows[0]);  // Wave1
  file->PrintWaveform(true);
  ASSERT_EQ(2, form.lstPrintList->ListCount());
  EXPECT_EQ("Wave2", form.lstPrintList->List(0));
  EXPECT_EQ(0, form.lstPrintList->ItemData(0));
  EXPECT_EQ(0, form.lstPrintList->ItemData(1));
}

}  // namespace
