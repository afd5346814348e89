#pragma once
// The printer object of the forms run time. Drawing goes through the window layer's printer DC
// (gdi.h), page by page; EndDoc hands the pages to the printer, or to a PDF file when one is
// set as the output, which needs no printer at all.
#include <memory>
#include <string>
#include <vector>

#include "common_dialogs.h"
#include "picture.h"
#include "win.h"

namespace vlr::forms {

// ScaleMode values.
inline constexpr int vbUser = 0;
inline constexpr int vbTwips = 1;
inline constexpr int vbPoints = 2;
inline constexpr int vbPixels = 3;
inline constexpr int vbCharacters = 4;
inline constexpr int vbInches = 5;
inline constexpr int vbMillimeters = 6;
inline constexpr int vbCentimeters = 7;
// Orientation and paper sizes are the DMORIENT_ and DMPAPER_ values.
inline constexpr int vbPRORPortrait = DMORIENT_PORTRAIT;
inline constexpr int vbPRORLandscape = DMORIENT_LANDSCAPE;

// The printer every machine has, after the system's own (the default when there are none):
// printing to it writes a PDF file, asked for with the save dialog unless SetOutputFile named one.
inline constexpr const char* kPdfPrinterName = "PDF File";

// Replaces the system's printers for the process (an empty list: no printer installed, not even
// the PDF printer); the first is the default. UseSystemPrinters puts the system's list back.
void SetInstalledPrinters(std::vector<PrinterFacts> printers);
void UseSystemPrinters();

class Printer {
 public:
  Printer();  // the default printer, or none
  ~Printer();
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  // Makes `name` the current printer; false when no installed printer has that name.
  bool SetPrinter(const std::string& name);
  bool HasPrinter() const { return !facts_.device.empty(); }
  const PrinterFacts& Facts() const { return facts_; }
  std::string DeviceName() const { return facts_.device; }
  std::string DriverName() const { return facts_.driver; }
  std::string Port() const { return facts_.port; }

  // Page settings apply from the next document.
  int Orientation() const { return facts_.orientation; }
  void SetOrientation(int orientation);  // error 380 for anything but 1 or 2
  int PaperSize() const { return facts_.paper_size; }
  void SetPaperSize(int paper);          // error 380 for a size we do not know
  int Copies() const { return facts_.copies; }
  void SetCopies(int copies);
  int Duplex() const { return facts_.duplex; }
  void SetDuplex(int duplex) { facts_.duplex = static_cast<SHORT>(duplex); }
  // Pixels per inch of the pages (the printer's resolution; 300 unless set).
  int Resolution() const { return dpi_; }
  void SetResolution(int dpi);
  // Print to a PDF file instead of the printer ("" for the printer again).
  void SetOutputFile(const std::string& pdf_path) { output_ = pdf_path; }

  // Page size in twips, the scale's extent in the scale's units.
  double Width() const;
  double Height() const;
  double TwipsPerPixelX() const { return 1440.0 / dpi_; }
  double TwipsPerPixelY() const { return 1440.0 / dpi_; }
  int ScaleMode() const { return scale_mode_; }
  void SetScaleMode(int mode);
  double ScaleWidth() const;
  double ScaleHeight() const;
  double ScaleX(double value, int from_mode, int to_mode) const;
  double ScaleY(double value, int from_mode, int to_mode) const;
  double CurrentX() const { return x_; }
  double CurrentY() const { return y_; }
  void SetCurrentX(double x) { x_ = x; }
  void SetCurrentY(double y) { y_ = y; }
  COLORREF ForeColor() const { return fore_; }
  void SetForeColor(COLORREF c) { fore_ = c; }
  int DrawWidth() const { return draw_width_; }
  void SetDrawWidth(int pixels) { draw_width_ = pixels < 1 ? 1 : pixels; }
  std::string FontName() const { return font_name_; }
  void SetFontName(const std::string& name);
  double FontSize() const { return font_size_; }
  void SetFontSize(double points);
  double TextWidth(const std::string& text);
  double TextHeight(const std::string& text);

  // Drawing starts the document and its first page when none is open.
  // Print writes the text at CurrentX/CurrentY and moves to the start of the next line.
  void Print(const std::string& text);
  // A line from (x1, y1) to (x2, y2) in the scale's units; with `box` a rectangle, `fill`
  // filled. The point after ends at (x2, y2).
  void Line(double x1, double y1, double x2, double y2, COLORREF color, bool box = false,
            bool fill = false);
  void Line(double x1, double y1, double x2, double y2) { Line(x1, y1, x2, y2, fore_); }
  void PaintPicture(IPicture* picture, double x, double y, double width = -1, double height = -1);
  void NewPage();
  // Ends the document: the pages go out. Answers false (and raises nothing) when nothing was
  // drawn or the PDF printer's file dialog was cancelled; error 482 "Printer error" when the
  // output cannot take them.
  bool EndDoc();
  void KillDoc();
  int Page() const { return page_; }
  HDC hDC();  // the page's device context, starting the document if needed

  // The pages of the last document ended or the one open, as images for tests and previews.
  int PageCount() const;
  HBITMAP PageBitmap(int page) const;  // 1-based; the caller deletes it

 private:
  void StartIfNeeded();
  void ApplyFont();
  void ReleaseFont(HDC dc);
  int ToPixelsX(double v) const;
  int ToPixelsY(double v) const;
  double UnitsPerInch(int mode) const;
  void PageExtent(int* w, int* h) const;  // pixels

  PrinterFacts facts_;
  std::string output_;
  int dpi_ = 300;
  int scale_mode_ = vbTwips;
  double x_ = 0, y_ = 0;
  COLORREF fore_ = 0;
  int draw_width_ = 1;
  std::string font_name_ = "Arial";
  double font_size_ = 10;
  HDC dc_ = nullptr;
  HFONT font_ = nullptr;
  bool page_open_ = false;
  int page_ = 0;
  HDC done_ = nullptr;  // the printer DC of the last ended document, kept for its pages
};

// The run time's Printer and Printers.
Printer& ThePrinter();
std::vector<PrinterFacts> Printers();

}  // namespace vlr::forms
