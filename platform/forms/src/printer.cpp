// The printer object over the window layer's printer DC.
#include "printer.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "forms_internal.h"
#include "runtime.h"
#include "standard_controls.h"

namespace vlr::forms {
namespace {

std::mutex g_mutex;
std::optional<std::vector<PrinterFacts>> g_override;

struct Paper {
  SHORT id;
  int tenth_mm_w, tenth_mm_h;
  QPageSize::PageSizeId qt;
};
constexpr Paper kPapers[] = {
    {DMPAPER_LETTER, 2159, 2794, QPageSize::Letter}, {DMPAPER_LEGAL, 2159, 3556, QPageSize::Legal},
    {DMPAPER_A3, 2970, 4200, QPageSize::A3},         {DMPAPER_A4, 2100, 2970, QPageSize::A4},
    {DMPAPER_A5, 1480, 2100, QPageSize::A5},
};
const Paper* FindPaper(SHORT id) {
  for (const auto& p : kPapers)
    if (p.id == id) return &p;
  return nullptr;
}

}  // namespace

void EnsureQtApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "vlr";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // kept for the process
}

SIZE PaperThousandths(SHORT paper_size, SHORT orientation, bool hundredths_mm) {
  const Paper* p = FindPaper(paper_size);
  if (!p) p = &kPapers[0];
  SIZE s = hundredths_mm ? SIZE{p->tenth_mm_w * 10, p->tenth_mm_h * 10}
                         : SIZE{static_cast<LONG>(std::lround(p->tenth_mm_w * 100.0 / 25.4)),
                                static_cast<LONG>(std::lround(p->tenth_mm_h * 100.0 / 25.4))};
  if (orientation == DMORIENT_LANDSCAPE) std::swap(s.cx, s.cy);
  return s;
}

HDC CreatePrinterDCFor(const PrinterFacts& printer) {
  const int dpi = ThePrinter().Resolution();
  const SIZE t = PaperThousandths(printer.paper_size, printer.orientation);
  return VlrCreatePrinterDC(static_cast<int>(std::lround(t.cx * dpi / 1000.0)),
                            static_cast<int>(std::lround(t.cy * dpi / 1000.0)), dpi, dpi);
}

void SetInstalledPrinters(std::vector<PrinterFacts> printers) {
  std::lock_guard lock(g_mutex);
  g_override = std::move(printers);
}
void UseSystemPrinters() {
  std::lock_guard lock(g_mutex);
  g_override.reset();
}

std::vector<PrinterFacts> InstalledPrinters() {
  {
    std::lock_guard lock(g_mutex);
    if (g_override) return *g_override;
  }
  std::vector<PrinterFacts> out;
  const QString def = QPrinterInfo::defaultPrinterName();
  for (const QPrinterInfo& info : QPrinterInfo::availablePrinters()) {
    PrinterFacts f;
    f.device = info.printerName().toStdString();
    f.driver = info.makeAndModel().toStdString();
    f.port = info.location().toStdString();
    if (info.defaultPageSize().id() == QPageSize::A4) f.paper_size = DMPAPER_A4;
    if (info.printerName() == def)
      out.insert(out.begin(), f);
    else
      out.push_back(f);
  }
  PrinterFacts pdf;
  pdf.device = kPdfPrinterName;
  pdf.driver = "PDF";
  pdf.port = "FILE:";
  out.push_back(pdf);
  return out;
}
std::vector<PrinterFacts> Printers() { return InstalledPrinters(); }

Printer& ThePrinter() {
  static Printer* p = new Printer();  // lives as long as the process, like the run time's
  return *p;
}

Printer::Printer() {
  const auto all = InstalledPrinters();
  if (!all.empty()) facts_ = all.front();
}

Printer::~Printer() {
  KillDoc();
  if (done_) DeleteDC(done_);
}

bool Printer::SetPrinter(const std::string& name) {
  for (const auto& p : InstalledPrinters())
    if (p.device == name) {
      facts_ = p;
      return true;
    }
  return false;
}

void Printer::SetOrientation(int orientation) {
  if (orientation != DMORIENT_PORTRAIT && orientation != DMORIENT_LANDSCAPE) RaiseError(vbErrInvalidProperty);
  facts_.orientation = static_cast<SHORT>(orientation);
}
void Printer::SetPaperSize(int paper) {
  if (!FindPaper(static_cast<SHORT>(paper))) RaiseError(vbErrInvalidProperty);
  facts_.paper_size = static_cast<SHORT>(paper);
}
void Printer::SetCopies(int copies) {
  if (copies < 1 || copies > 0x7FFF) RaiseError(vbErrInvalidProperty);
  facts_.copies = static_cast<SHORT>(copies);
}
void Printer::SetResolution(int dpi) {
  if (dpi < 24 || dpi > 2400) RaiseError(vbErrInvalidProperty);
  dpi_ = dpi;
}

void Printer::PageExtent(int* w, int* h) const {
  const SIZE t = PaperThousandths(facts_.paper_size, facts_.orientation);
  *w = static_cast<int>(std::lround(t.cx * dpi_ / 1000.0));
  *h = static_cast<int>(std::lround(t.cy * dpi_ / 1000.0));
}

double Printer::UnitsPerInch(int mode) const {
  const double units = ScaleUnitsPerInch(mode, dpi_);
  return units > 0 ? units : 1440;  // twips for the scales we do not keep
}

double Printer::Width() const {
  int w, h;
  PageExtent(&w, &h);
  return w * TwipsPerPixelX();
}
double Printer::Height() const {
  int w, h;
  PageExtent(&w, &h);
  return h * TwipsPerPixelY();
}
void Printer::SetScaleMode(int mode) {
  if (mode < vbTwips || mode > vbCentimeters || mode == vbCharacters) RaiseError(vbErrInvalidProperty);
  // The current position stays where it is on the page.
  x_ = ScaleX(x_, scale_mode_, mode);
  y_ = ScaleY(y_, scale_mode_, mode);
  scale_mode_ = mode;
}
double Printer::ScaleWidth() const { return ScaleX(Width(), vbTwips, scale_mode_); }
double Printer::ScaleHeight() const { return ScaleY(Height(), vbTwips, scale_mode_); }
double Printer::ScaleX(double v, int from, int to) const { return v / UnitsPerInch(from) * UnitsPerInch(to); }
double Printer::ScaleY(double v, int from, int to) const { return ScaleX(v, from, to); }
int Printer::ToPixelsX(double v) const { return static_cast<int>(std::lround(ScaleX(v, scale_mode_, vbPixels))); }
int Printer::ToPixelsY(double v) const { return static_cast<int>(std::lround(ScaleY(v, scale_mode_, vbPixels))); }

void Printer::SetFontName(const std::string& name) {
  font_name_ = name;
  if (dc_) ApplyFont();
}
void Printer::SetFontSize(double points) {
  if (points <= 0) RaiseError(vbErrInvalidProperty);
  font_size_ = points;
  if (dc_) ApplyFont();
}

void Printer::ApplyFont() {
  HFONT f = CreateFontA(-static_cast<int>(std::lround(font_size_ * dpi_ / 72.0)), 0, 0, 0, FW_NORMAL, 0, 0,
                        0, ANSI_CHARSET, 0, 0, NONANTIALIASED_QUALITY, 0, font_name_.c_str());
  SelectObject(dc_, f);
  if (font_) DeleteObject(font_);
  font_ = f;
}

void Printer::StartIfNeeded() {
  if (!HasPrinter() && output_.empty()) RaiseError(vbErrPrinter);
  if (!dc_) {
    EnsureQtApplication();  // text on the page needs Qt's fonts
    int w, h;
    PageExtent(&w, &h);
    dc_ = VlrCreatePrinterDC(w, h, dpi_, dpi_);
    DOCINFOA di{sizeof(DOCINFOA), App().Title.c_str(), nullptr, nullptr, 0};
    if (!dc_ || StartDoc(dc_, &di) <= 0) RaiseError(vbErrPrinter);
    ApplyFont();
    SetBkMode(dc_, TRANSPARENT);
    page_ = 0;
  }
  if (!page_open_) {
    StartPage(dc_);
    page_open_ = true;
    ++page_;
  }
}

HDC Printer::hDC() {
  StartIfNeeded();
  return dc_;
}

double Printer::TextWidth(const std::string& text) {
  StartIfNeeded();
  SIZE s{};
  GetTextExtentPoint32A(dc_, text.c_str(), static_cast<int>(text.size()), &s);
  return ScaleX(s.cx, vbPixels, scale_mode_);
}
double Printer::TextHeight(const std::string&) {
  StartIfNeeded();
  TEXTMETRICA tm{};
  GetTextMetricsA(dc_, &tm);
  return ScaleY(tm.tmHeight + tm.tmExternalLeading, vbPixels, scale_mode_);
}

void Printer::Print(const std::string& text) {
  StartIfNeeded();
  SetTextColor(dc_, fore_);
  TextOutA(dc_, ToPixelsX(x_), ToPixelsY(y_), text.c_str(), static_cast<int>(text.size()));
  y_ += TextHeight(text);
  x_ = 0;
}

void Printer::Line(double x1, double y1, double x2, double y2, COLORREF color, bool box, bool fill) {
  StartIfNeeded();
  const int px1 = ToPixelsX(x1), py1 = ToPixelsY(y1), px2 = ToPixelsX(x2), py2 = ToPixelsY(y2);
  HPEN pen = CreatePen(PS_SOLID, draw_width_, color);
  HGDIOBJ old_pen = SelectObject(dc_, pen);
  if (box) {
    RECT rc{std::min(px1, px2), std::min(py1, py2), std::max(px1, px2) + 1, std::max(py1, py2) + 1};
    if (fill) {
      HBRUSH b = CreateSolidBrush(color);
      FillRect(dc_, &rc, b);
      DeleteObject(b);
    } else {
      HGDIOBJ old_brush = SelectObject(dc_, GetStockObject(NULL_BRUSH));
      Rectangle(dc_, rc.left, rc.top, rc.right, rc.bottom);
      SelectObject(dc_, old_brush);
    }
  } else {
    MoveToEx(dc_, px1, py1, nullptr);
    LineTo(dc_, px2, py2);
    SetPixel(dc_, px2, py2, color);  // the run time draws the end point too
  }
  SelectObject(dc_, old_pen);
  DeleteObject(pen);
  x_ = x2;
  y_ = y2;
}

void Printer::PaintPicture(IPicture* picture, double x, double y, double width, double height) {
  if (!picture) RaiseError(vbErrInvalidCall);
  StartIfNeeded();
  OLE_XSIZE_HIMETRIC hw = 0;
  OLE_YSIZE_HIMETRIC hh = 0;
  picture->get_Width(&hw);
  picture->get_Height(&hh);
  // Without a size the picture keeps its own size on the page.
  const int pw = width < 0 ? static_cast<int>(std::lround(hw * dpi_ / 2540.0)) : ToPixelsX(width);
  const int ph = height < 0 ? static_cast<int>(std::lround(hh * dpi_ / 2540.0)) : ToPixelsY(height);
  if (FAILED(picture->Render(dc_, ToPixelsX(x), ToPixelsY(y), pw, ph, 0, hh, hw, -hh, nullptr)))
    RaiseError(vbErrInvalidCall);
}

void Printer::NewPage() {
  StartIfNeeded();
  EndPage(dc_);
  page_open_ = false;
  x_ = y_ = 0;
  StartIfNeeded();
}

void Printer::ReleaseFont(HDC dc) {
  if (!font_) return;
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font_);
  font_ = nullptr;
}

void Printer::KillDoc() {
  if (!dc_) return;
  AbortDoc(dc_);
  ReleaseFont(dc_);
  DeleteDC(dc_);
  dc_ = nullptr;
  page_open_ = false;
  page_ = 0;
  x_ = y_ = 0;
}

int Printer::PageCount() const {
  HDC dc = dc_ ? dc_ : done_;
  return dc ? VlrPrinterPageCount(dc) : 0;
}
HBITMAP Printer::PageBitmap(int page) const {
  HDC dc = dc_ ? dc_ : done_;
  if (!dc || page < 1 || page > VlrPrinterPageCount(dc)) return nullptr;
  return VlrPrinterPageBitmap(dc, page - 1);
}

namespace {

// The PDF printer's file, asked for as a save dialog does; "" when the user cancelled.
std::string AskPdfPath() {
  static const char filter[] = "PDF (*.pdf)\0*.pdf\0";
  std::vector<char> file(4096, '\0');
  const std::string name = (App().Title.empty() ? std::string("Document") : App().Title) + ".pdf";
  name.copy(file.data(), std::min(name.size(), file.size() - 1));
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFilter = filter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrTitle = "Print to PDF File";
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  ofn.lpstrDefExt = "pdf";
  if (!GetSaveFileNameA(&ofn)) return {};
  return file.data();
}

QImage ImageOf(HBITMAP bmp) {
  BITMAP bm{};
  GetObject(bmp, sizeof bm, &bm);
  HDC dc = CreateCompatibleDC(nullptr);
  QImage img = ImageOfBitmap(dc, bmp, bm.bmWidth, bm.bmHeight);
  DeleteDC(dc);
  return img;
}

}  // namespace

bool Printer::EndDoc() {
  if (!dc_) return false;
  if (page_open_) EndPage(dc_);
  page_open_ = false;
  ::EndDoc(dc_);
  ReleaseFont(dc_);
  if (done_) DeleteDC(done_);
  done_ = dc_;
  dc_ = nullptr;
  x_ = y_ = 0;
  const int pages = VlrPrinterPageCount(done_);
  EnsureQtApplication();
  const Paper* paper = FindPaper(facts_.paper_size);
  const QPageLayout layout(QPageSize(paper ? paper->qt : QPageSize::Letter),
                           facts_.orientation == DMORIENT_LANDSCAPE ? QPageLayout::Landscape
                                                                    : QPageLayout::Portrait,
                           QMarginsF());
  std::unique_ptr<QPagedPaintDevice> device;
  std::string pdf_path = output_;
  if (pdf_path.empty() && facts_.device == kPdfPrinterName) {
    pdf_path = AskPdfPath();
    if (pdf_path.empty()) {
      page_ = 0;
      return false;  // the pages stay for PageBitmap; no file is written
    }
  }
  if (!pdf_path.empty()) {
    auto pdf = std::make_unique<QPdfWriter>(QString::fromUtf8(pdf_path.c_str()));
    pdf->setResolution(dpi_);
    pdf->setTitle(QString::fromUtf8(App().Title.c_str()));
    device = std::move(pdf);
  } else {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setPrinterName(QString::fromUtf8(facts_.device.c_str()));
    printer->setCopyCount(facts_.copies);
    printer->setResolution(dpi_);
    device = std::move(printer);
  }
  device->setPageLayout(layout);
  QPainter painter;
  if (!painter.begin(device.get())) RaiseError(vbErrPrinter);
  for (int i = 0; i < pages; ++i) {
    if (i > 0) device->newPage();
    HBITMAP bmp = VlrPrinterPageBitmap(done_, i);
    const QImage img = ImageOf(bmp);
    DeleteObject(bmp);
    painter.drawImage(QRect(0, 0, painter.device()->width(), painter.device()->height()), img);
  }
  page_ = 0;
  return painter.end();
}

}  // namespace vlr::forms
