/*
 * Drives a Printer object the way a form's code would and checks its scales, its errors, its page
 * pixels and the PDF it writes. The fixture swaps the process-wide printer list for one laser and
 * fixes 96 dots an inch, so twips divided by 15 give pixels. Drawing calls fill the current page,
 * NewPage starts another, and EndDoc writes the file or KillDoc drops the document. After EndDoc
 * the tests read the pages back as bitmaps and count page objects in the PDF bytes. The last test
 * uses the system's list and scripted answers to the file dialog.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "forms.h"
#include "modal.h"

namespace fs = std::filesystem;
using namespace vlr::forms;

namespace {

PrinterFacts Laser() {
  PrinterFacts f;
  f.device = "Office Laser";
  f.driver = "laser-drv";
  f.port = "lpt1";
  return f;
}

// GetPixel needs a device context, so the bitmap is selected into a temporary one. The old object
// goes back before DeleteDC, which leaves the bitmap free for the next call and still the caller's
// to delete.
COLORREF PixelOf(HBITMAP bmp, int x, int y) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bmp);
  const COLORREF c = GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteDC(dc);
  return c;
}

// Counts pixels with the right and bottom edges left out, as a RECT is meant. A point outside the
// bitmap would count too, since GetPixel gives CLR_INVALID there, which is not white.
int CountNonWhite(HBITMAP bmp, RECT r) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bmp);
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) n += GetPixel(dc, x, y) != RGB(255, 255, 255);
  SelectObject(dc, old);
  DeleteDC(dc);
  return n;
}

class PrinterObject : public ::testing::Test {
 protected:
  void SetUp() override {
    SetInstalledPrinters({Laser()});
    printer_ = std::make_unique<Printer>();
    // 1440 twips an inch over 96 dots gives 15 twips a pixel, so positions in whole inches fall on
    // whole pixels.
    printer_->SetResolution(96);
    // The process id keeps test runs going on at the same time from sharing one file.
    pdf_ = fs::temp_directory_path() / ("forms_print_" + std::to_string(getpid()) + ".pdf");
  }
  void TearDown() override {
    printer_.reset();
    fs::remove(pdf_);
    // The printer list outlives the fixture, so the replacement made in SetUp, or by a test, is
    // undone here.
    UseSystemPrinters();
  }
  std::unique_ptr<Printer> printer_;
  fs::path pdf_;
};

// Letter paper, 8.5 by 11 inches, in each scale.
TEST_F(PrinterObject, ScalesOfTheLetterPage) {
  // Each row is 8.5 by 11 inches times the units in an inch: 8.5 x 1440 = 12240 twips, 8.5 x 72 =
  // 612 points, 8.5 x 25.4 = 215.9 mm.
  struct Case {
    int mode;
    double width, height;
  } cases[] = {
      {vbTwips, 12240, 15840}, {vbPixels, 816, 1056},   {vbPoints, 612, 792},
      {vbInches, 8.5, 11},     {vbMillimeters, 215.9, 279.4}, {vbCentimeters, 21.59, 27.94},
  };
  EXPECT_DOUBLE_EQ(printer_->TwipsPerPixelX(), 15.0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    printer_->SetScaleMode(c.mode);
    EXPECT_NEAR(printer_->ScaleWidth(), c.width, 1e-9);
    EXPECT_NEAR(printer_->ScaleHeight(), c.height, 1e-9);
  }
  // The printer's own resolution: 300 dots an inch make 4.8 twips a dot.
  printer_->SetResolution(300);
  // The loop left the scale in centimetres, so pixels are chosen again; 8.5 x 300 = 2550.
  printer_->SetScaleMode(vbPixels);
  EXPECT_DOUBLE_EQ(printer_->TwipsPerPixelX(), 4.8);
  EXPECT_NEAR(printer_->ScaleWidth(), 2550, 1e-9);
  // Landscape swaps the sides: 11 x 300 = 3300 pixels. Width stays in twips whatever the scale
  // mode, 11 x 1440 = 15840.
  printer_->SetOrientation(vbPRORLandscape);
  EXPECT_NEAR(printer_->ScaleWidth(), 3300, 1e-9);
  EXPECT_NEAR(printer_->Width(), 15840, 1e-9);
}

TEST_F(PrinterObject, BadSettingsAreError380) {
  // The unary plus turns each lambda into a plain function pointer; without it the four have
  // different types and the braced list would not compile.
  for (auto set : {+[](Printer& p) { p.SetOrientation(3); }, +[](Printer& p) { p.SetPaperSize(999); },
                   +[](Printer& p) { p.SetScaleMode(vbCharacters); }, +[](Printer& p) { p.SetCopies(0); }}) {
    try {
      set(*printer_);
      ADD_FAILURE() << "no error raised";
    } catch (const ErrorRaised& e) {
      EXPECT_EQ(e.err().Number, vbErrInvalidProperty);
    }
  }
}

TEST_F(PrinterObject, NoPrinterInstalled) {
  SetInstalledPrinters({});
  // Built after the list was emptied, unlike printer_, which was made while the laser was
  // installed. Construction raises nothing; the error comes with the first Print.
  Printer none;
  EXPECT_TRUE(Printers().empty());
  EXPECT_FALSE(none.HasPrinter());
  EXPECT_FALSE(none.SetPrinter("Office Laser"));
  try {
    none.Print("x");
    ADD_FAILURE() << "printing without a printer raised nothing";
  } catch (const ErrorRaised& e) {
    EXPECT_EQ(e.err().Number, vbErrPrinter);
    EXPECT_EQ(e.err().Description, "Printer error");
  }
  // A PDF file needs no printer.
  none.SetResolution(96);
  none.SetOutputFile(pdf_.string());
  none.Line(0, 0, 1440, 1440);
  EXPECT_TRUE(none.EndDoc());
  EXPECT_TRUE(fs::exists(pdf_));
}

TEST_F(PrinterObject, PdfHasThePagesAndTheirDrawings) {
  printer_->SetOutputFile(pdf_.string());
  // Page 1: a filled red box one inch in from the corner, one inch wide; a line of text below.
  printer_->Line(1440, 1440, 2880, 2880, RGB(255, 0, 0), true, true);
  // These twips are pixel (96, 288), the top left corner of the text rectangle checked further
  // down.
  printer_->SetCurrentX(1440);
  printer_->SetCurrentY(4320);
  // A 4 x 4 green picture stretched to an inch, three inches in.
  std::vector<DWORD> green(16, 0x0000FF00);
  PICTDESC desc{};
  desc.cbSizeofstruct = sizeof desc;
  desc.picType = PICTYPE_BITMAP;
  // Green is the middle byte of the DWORD, so the colour reads the same in RGB and BGR order.
  desc.bmp.hbitmap = CreateBitmap(4, 4, 1, 32, green.data());
  IPicture* picture = nullptr;
  // TRUE hands the bitmap to the picture, which deletes it on its last Release; the test must not
  // delete it as well.
  ASSERT_EQ(OleCreatePictureIndirect(&desc, IID_IPicture, TRUE, reinterpret_cast<void**>(&picture)), S_OK);
  printer_->PaintPicture(picture, 4320, 1440, 1440, 1440);
  // The test's reference goes before EndDoc, so the green pixels checked later may not depend on
  // the caller keeping the picture.
  picture->Release();
  // Measured while the scale is still twips; the text rectangle below divides it by 15 to get
  // pixels.
  const double line = printer_->TextHeight("Hello");
  printer_->Print("Hello");
  // Print ends its line: X returns to 0, not to the 1440 it started from, and Y moves down one
  // text height.
  EXPECT_EQ(printer_->CurrentX(), 0);
  EXPECT_DOUBLE_EQ(printer_->CurrentY(), 4320 + line);
  EXPECT_EQ(printer_->Page(), 1);
  printer_->NewPage();
  EXPECT_EQ(printer_->Page(), 2);
  // Page 2: a blue line across at two inches, in pixels.
  printer_->SetScaleMode(vbPixels);
  // The page is 816 pixels wide, so 815 is its last column.
  printer_->Line(0, 192, 815, 192, RGB(0, 0, 255));
  EXPECT_EQ(printer_->CurrentX(), 815);
  ASSERT_TRUE(printer_->EndDoc());

  ASSERT_EQ(printer_->PageCount(), 2);
  HBITMAP p1 = printer_->PageBitmap(1);
  HBITMAP p2 = printer_->PageBitmap(2);
  // The points straddle the edges. The box keeps both corners, 1440 / 15 = 96 to 2880 / 15 = 192,
  // so 193 is white. The picture covers 96 pixels from 288, so 383 is green and 384 white. On page
  // 2, (150, 150) shows that the box did not carry over.
  struct Case {
    HBITMAP page;
    int x, y;
    COLORREF expect;
  } cases[] = {
      {p1, 96, 96, RGB(255, 0, 0)},   {p1, 192, 192, RGB(255, 0, 0)}, {p1, 95, 96, RGB(255, 255, 255)},
      {p1, 193, 150, RGB(255, 255, 255)}, {p1, 288, 96, RGB(0, 255, 0)},  {p1, 383, 191, RGB(0, 255, 0)},
      {p1, 384, 150, RGB(255, 255, 255)}, {p1, 300, 192, RGB(255, 255, 255)}, {p2, 0, 192, RGB(0, 0, 255)}, {p2, 815, 192, RGB(0, 0, 255)},
      {p2, 400, 191, RGB(255, 255, 255)}, {p2, 150, 150, RGB(255, 255, 255)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(PixelOf(c.page, c.x, c.y), c.expect);
  }
  // The text is on page 1 where it was put, and nowhere on page 2.
  const RECT text{96, 288, 96 + 200, 288 + static_cast<LONG>(line / 15)};
  // A low threshold, so the check does not hang on the font's exact shapes. The blue line of page
  // 2 is at row 192, above this rectangle.
  EXPECT_GT(CountNonWhite(p1, text), 10);
  EXPECT_EQ(CountNonWhite(p2, text), 0);
  DeleteObject(p1);
  DeleteObject(p2);

  std::ifstream in(pdf_, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  const std::string pdf = all.str();
  ASSERT_EQ(pdf.rfind("%PDF-", 0), 0u);
  // The [^s] keeps the page tree node, /Type /Pages, out of the count, leaving one match for each
  // page object.
  const std::regex page("/Type\\s*/Page[^s]");
  EXPECT_EQ(std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), std::sregex_iterator()), 2);
}

TEST_F(PrinterObject, KillDocPrintsNothing) {
  printer_->SetOutputFile(pdf_.string());
  printer_->Line(0, 0, 100, 100);
  // Dropping the document takes the page already drawn with it, so EndDoc has nothing to finish
  // and returns false.
  printer_->KillDoc();
  EXPECT_EQ(printer_->PageCount(), 0);
  EXPECT_FALSE(printer_->EndDoc());
  EXPECT_FALSE(fs::exists(pdf_));
}

}  // namespace

namespace {

// The system's printers end with the PDF printer, so a machine without any can still print; it
// asks where the file goes.
TEST_F(PrinterObject, ThePdfPrinterIsAlwaysThereAndAsksForItsFile) {
  // Puts the system's list back in place of the laser that SetUp installed.
  UseSystemPrinters();
  const std::vector<PrinterFacts> all = Printers();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().device, kPdfPrinterName);
  Printer pdf;
  ASSERT_TRUE(pdf.SetPrinter(kPdfPrinterName));
  EXPECT_TRUE(pdf.HasPrinter());
  pdf.SetResolution(96);

  auto answerer = std::make_shared<ScriptedDialogAnswerer>();
  vlr::win::ScopedModalAnswerer scope(answerer);
  // Answers are queued ahead, because the dialog opens inside EndDoc and the test cannot act while
  // it is up.
  answerer->ThenCancel();
  pdf.Line(0, 0, 1440, 1440);
  EXPECT_FALSE(pdf.EndDoc());
  EXPECT_FALSE(fs::exists(pdf_));

  // The same Printer goes on after the cancel. Two pages in the file, not three, show that the
  // cancelled page was dropped.
  answerer->ThenChooseFile(pdf_.string());
  pdf.Line(0, 0, 1440, 1440);
  pdf.NewPage();
  pdf.Line(0, 0, 1440, 1440);
  EXPECT_TRUE(pdf.EndDoc());
  // One dialog for each EndDoc, the cancelled one included, and none for NewPage.
  ASSERT_EQ(2u, answerer->files.size());
  EXPECT_EQ(answerer->files[1].kind, kSaveFileDialog);
  EXPECT_EQ(answerer->files[1].filters, (std::vector<std::pair<std::string, std::string>>{{"PDF (*.pdf)", "*.pdf"}}));
  std::ifstream in(pdf_, std::ios::binary);
  std::stringstream all_bytes;
  all_bytes << in.rdbuf();
  const std::string bytes = all_bytes.str();
  ASSERT_EQ(bytes.rfind("%PDF-", 0), 0u);
  const std::regex page("/Type\\s*/Page[^s]");
  EXPECT_EQ(std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), page), std::sregex_iterator()), 2);
}

}  // namespace
