/*
 * Shows open documents as printed sheets and prints them, with one, two or four to a sheet.
 * PrintPreview and PrintToPrinter are the ways in: they load the form, refill the document lists,
 * bring the print list up to date and match the layout to the printer. DrawPage is a template
 * drawing on either the preview box or the printer, so screen and paper share the same arithmetic
 * in inches. Print list entries carry indexes into the document lists as item data, so fillListBox
 * must come before SyncPrintList. The chosen layout is kept in layout_ and perPage_.
 */
#include "frm_print_preview.h"

#include <algorithm>
#include <cmath>

#include "file_host.h"
#include "mod_printer.h"
#include "picture.h"
#include "printer.h"
#include "runtime.h"
#include "vb_format.h"

using namespace vlr::forms;

namespace {

constexpr int kWaitCursor = 11;
constexpr int kDefaultCursor = 0;
// Controls of the tab that is not showing are parked at this position, so ShowSettingsTab and
// ShowPreviewTab have to place their controls again each time.
constexpr int kOutOfSight = -20000;
// OLE gives picture sizes in hundredths of a millimetre, and an inch is 25.4 mm.
constexpr double kHimetricPerInch = 2540;

// Row 0 of the table is filler, so a row's number equals its button's index. Row n + 3 is the
// portrait twin of landscape row n, and SyncOrientation adds or subtracts 3 on that footing.
struct Layout {
  int perPage;
  int orientation;
  int left, top;  // the button in the layout frame, twips
};
// Index 1 to 6; the portrait layouts are 4 to 6.
constexpr Layout kLayouts[] = {
    {0, 0, 0, 0},
    {1, vbPRORLandscape, 240, 360},  {2, vbPRORLandscape, 2880, 960}, {4, vbPRORLandscape, 240, 1560},
    {1, vbPRORPortrait, 2880, 360},  {2, vbPRORPortrait, 240, 960},   {4, vbPRORPortrait, 2880, 1560},
};

// Runs each step whatever the one before it did.
template <class Step>
void Ignoring(Step&& step) {
  // Only ErrorRaised is swallowed; other exceptions still reach the caller.
  try {
    step();
  } catch (const ErrorRaised&) {
  }
}

// Prints text at (x, y), tab characters moving on to the next half-inch stop as a page does.
template <class Target>
void PrintAt(Target& target, double x, double y, const std::string& text) {
  // Measured in the target's own units, so the target must be scaled in inches.
  constexpr double kTabStop = 0.5;
  size_t from = 0;
  for (;;) {
    const size_t tab = text.find('\t', from);
    const std::string part = text.substr(from, tab == std::string::npos ? std::string::npos : tab - from);
    // Set anew for each part, so it does not matter where the previous Print left the current
    // point.
    target.SetCurrentX(x);
    target.SetCurrentY(y);
    if (!part.empty()) target.Print(part);
    if (tab == std::string::npos) break;
    // Text ending at 1.2 gives floor(2.4) + 1 = 3 and goes on at 1.5. Text ending exactly on a
    // stop, at 1.0, also goes on at 1.5, so an empty part between two tabs still advances one
    // stop.
    x = (std::floor((x + target.TextWidth(part)) / kTabStop) + 1) * kTabStop;
    from = tab + 1;
  }
}

}  // namespace

frmPrintPreview::frmPrintPreview(FileHost& host) : Form("frmPrintPreview", Style::Dialog), host_(host) {}

// Builds the controls and wires their handlers. The two lists, their labels and the Add and Remove
// buttons get no position here, because ShowSettingsTab places them.
void frmPrintPreview::Design(QWidget* client) {
  SetBorderStyle(vbFixedDialog);
  SetKeyPreview(true);
  SetCaption("Print");
  SetTag("1026");
  client->resize(TwipsToPixels(7680), TwipsToPixels(6735) - 360);

  TabStrip1 = new TabStrip(client, "TabStrip1");
  TabStrip1->SetTag("1191");
  TabStrip1->Move(60, 60, 7560, 5640);
  TabStrip1->Add(1, "Preview", "Preview");
  TabStrip1->Add(2, "Layout", "Page Layout");
  TabStrip1->Click = [this] { TabStrip1_Click(); };

  picPreview = new PictureBox(client, "picPreview");
  picPreview->SetAutoRedraw(true);
  picPreview->Move(110, 350, 7460, 5240);
  // Never seen: it carries one document's picture, with the caption as its tool tip, from
  // LoadSourcePicture to DrawPicture.
  picSourcePicture = new PictureBox(client, "picSourcePicture");
  picSourcePicture->SetAutoRedraw(true);
  picSourcePicture->SetAutoSize(true);
  picSourcePicture->Move(kOutOfSight, kOutOfSight, 1440, 1440);
  picSourcePicture->SetVisible(false);

  lblAvailable = new Label(client, "lblAvailable");
  lblAvailable->SetCaption("Available:");
  lblAvailable->SetTag("1189");
  lblPrintList = new Label(client, "lblPrintList");
  lblPrintList->SetCaption("Print List:");
  lblPrintList->SetTag("1190");
  lstAllDocList = new ListBox(client, "lstAllDocList");
  // Runs parallel to lstAllDocList: the same index means the same document, here with its full
  // caption and there with the shortened one.
  lstFullName = new ListBox(client, "lstFullName");
  lstFullName->SetVisible(false);
  lstPrintList = new ListBox(client, "lstPrintList");
  lstAllDocList->Click = [this] { lstAllDocList_Click(); };
  lstAllDocList->DblClick = [this] { cmdAdd_Click(); };
  lstPrintList->Click = [this] { lstPrintList_Click(); };
  lstPrintList->DblClick = [this] { cmdRemove_Click(); };

  struct Button {
    // A reference to the form's own pointer, so the loop below fills in the members themselves.
    CommandButton*& control;
    const char* name;
    const char* caption;
    const char* tag;
  };
  const Button buttons[] = {
      {cmdAdd, "cmdAdd", "Add >", "1193"},          {cmdRemove, "cmdRemove", "< Remove", "1194"},
      {cmdProperties, "cmdProperties", "Printer Setup", "1103"}, {cmdPrint, "cmdPrint", "&Print", "1010"},
      {cmdClose, "cmdClose", "&Close", "1003"},     {cmdHelp, "cmdHelp", "&Help", "1019"},
  };
  for (const Button& b : buttons) {
    b.control = new CommandButton(client, b.name);
    b.control->SetCaption(b.caption);
    b.control->SetTag(b.tag);
  }
  cmdProperties->Move(240, 5820, 1575, 375);
  cmdPrint->Move(3240, 5820, 1215, 375);
  cmdClose->Move(4680, 5820, 1215, 375);
  cmdHelp->Move(6120, 5820, 1215, 375);
  cmdAdd->Click = [this] { cmdAdd_Click(); };
  cmdRemove->Click = [this] { cmdRemove_Click(); };
  cmdProperties->Click = [this] { cmdProperties_Click(); };
  cmdPrint->Click = [this] { cmdPrint_Click(); };
  cmdClose->Click = [this] { cmdClose_Click(); };
  cmdHelp->Click = [this] { host_.ContentItem(kHelpContext); };

  fraLayout = new Frame(client, "fraLayout");
  fraLayout->SetCaption("Layout");
  fraLayout->SetTag("1202");
  fraLayout->Move(240, 480, 7200, 2040);
  const char* captions[] = {"", "1 per Page", "2 per Page", "4 per Page", "1 per Page", "2 per Page", "4 per Page"};
  const char* tags[] = {"", "1197", "1198", "1199", "1197", "1198", "1199"};
  for (int i = 1; i <= 6; ++i) {
    // The buttons are numbered from 1 as in kLayouts, while picLayout counts from 0, hence the i -
    // 1 below.
    OptionButton* option = optLayout.Add(new OptionButton(fraLayout, "optLayout"), i);
    option->SetCaption(captions[i]);
    option->SetTag(tags[i]);
    option->Move(kLayouts[i].left, kLayouts[i].top, 1335, 375);
    option->Click = [this, i] { optLayout_Click(i); };
    picLayout[static_cast<size_t>(i - 1)] = new PictureBox(fraLayout, "picLayout" + std::to_string(i));
    picLayout[static_cast<size_t>(i - 1)]->SetAutoRedraw(true);
    const bool portrait = i >= 4;
    picLayout[static_cast<size_t>(i - 1)]->Move(kLayouts[i].left + 1440, kLayouts[i].top - 60, portrait ? 390 : 510,
                                                portrait ? 510 : 390);
  }
  chkIncludeBorder = new CheckBox(fraLayout, "chkIncludeBorder");
  chkIncludeBorder->SetCaption("Include Borders");
  chkIncludeBorder->SetTag("1203");
  chkIncludeBorder->Move(5040, 360, 2040, 375);
  chkFitToPage = new CheckBox(fraLayout, "chkFitToPage");
  chkFitToPage->SetCaption("Fit to Page");
  chkFitToPage->SetTag("1200");
  chkFitToPage->Move(5040, 960, 2040, 375);
  chkBackground = new CheckBox(fraLayout, "chkBackground");
  chkBackground->SetCaption("White Background");
  chkBackground->SetTag("1201");
  chkBackground->Move(5040, 1560, 2040, 375);
  chkBackground->SetValue(vbChecked);
}

void frmPrintPreview::Form_Load() {
  // A failure here must not keep the form from loading; captions not yet replaced stay as Design
  // set them.
  Ignoring([&] { host_.LocalizeForm(*this); });
  DrawLayoutPictures();
  // Layout 2 and then 1: the form always starts at one landscape page per sheet.
  optLayout(2).SetValue(true);
  optLayout(1).SetValue(true);
  ShowSettingsTab();
}

void frmPrintPreview::Form_KeyDown(int& KeyCode, int Shift) {
  if (KeyCode == vbKeyF1 && Shift == 0) {
    // Zeroing the code uses up the key, so the control with the focus does not see it too.
    KeyCode = 0;
    host_.ContentItem(kHelpContext);
  }
}

// The small page pictures beside the layout buttons: the page and its cells.
void frmPrintPreview::DrawLayoutPictures() {
  for (int i = 1; i <= 6; ++i) {
    PictureBox& box = *picLayout[static_cast<size_t>(i - 1)];
    box.SetBackColor(RGB(255, 255, 255));
    box.Cls();
    // In pixels, so that the outline ends on the box's last column and row, not beyond them.
    box.SetScaleMode(vbPixels);
    const double w = box.ScaleWidth() - 1, h = box.ScaleHeight() - 1;
    box.Line(0, 0, w, h, RGB(0, 0, 0), true);
    const bool portrait = i >= 4;
    // Two portrait pages lie one above the other and need a horizontal line, two landscape pages
    // lie side by side and need a vertical one, and four need both. DrawBorders follows the same
    // rule on the real sheet.
    if (kLayouts[i].perPage >= 2) {
      if (portrait || kLayouts[i].perPage == 4) box.Line(0.1 * w, 0.5 * h, 0.9 * w, 0.5 * h, RGB(0, 0, 0));
      if (!portrait || kLayouts[i].perPage == 4) box.Line(0.5 * w, 0.1 * h, 0.5 * w, 0.9 * h, RGB(0, 0, 0));
    }
  }
}

std::string frmPrintPreview::ShortenDocumentName(const std::string& caption) {
  // The extension goes; a point in a folder's name is no extension.
  const size_t slash = caption.rfind('/');
  // The first three characters are never searched for the point. From there the first point ends
  // the name, so "/home/u/a.tar.gz" becomes "/home/u/a".
  const size_t from = std::max<size_t>(3, slash == std::string::npos ? 0 : slash + 1);
  const size_t dot = from < caption.size() ? caption.find('.', from) : std::string::npos;
  const std::string name = dot == std::string::npos ? caption : caption.substr(0, dot);
  constexpr size_t kMost = 35;
  const std::string kGap = " . . . /";
  if (name.size() <= kMost) return name;
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = name.find('/', start)) != std::string::npos; start = at + 1) parts.push_back(name.substr(start, at - start));
  const std::string last = name.substr(start);
  // Space left for leading folders. In "/home/someone/documents/reports/first-half" the last part
  // has 10 characters and the gap 8, leaving 17: "/home/someone/" takes 14, "documents/" no longer
  // fits, and the result is "/home/someone/ . . . /first-half". The sum is signed because a long
  // last part makes it negative.
  const long room = static_cast<long>(kMost) - static_cast<long>(last.size()) - static_cast<long>(kGap.size());
  // The last part is returned whole, so the result can be longer than kMost.
  if (room < 3) return last;
  std::string taken;
  for (const std::string& part : parts) {
    if (static_cast<long>(taken.size() + part.size() + 1) > room) break;
    taken += part + "/";
  }
  return taken + kGap + last;
}

// Fills both lists in one pass to keep their indexes equal. Null documents are skipped, so an
// index here is not a position in host_.Documents().
void frmPrintPreview::fillListBox() {
  lstAllDocList->Clear();
  lstFullName->Clear();
  FileDocument* active = host_.ActiveDocument();
  const std::string activeCaption = active ? active->Caption() : std::string();
  for (FileDocument* document : host_.Documents()) {
    if (!document) continue;
    const std::string caption = document->Caption();
    lstFullName->AddItem(caption);
    lstAllDocList->AddItem(ShortenDocumentName(caption));
    if (active && caption == activeCaption) lstAllDocList->SetListIndex(lstAllDocList->NewIndex());
  }
}

// Repairs the print list after fillListBox has rebuilt the document lists, since documents may
// have been opened or closed since the form was last used.
void frmPrintPreview::SyncPrintList() {
  for (int i = 0; i < lstPrintList->ListCount();) {
    const std::string text = lstPrintList->List(i);
    int found = -1;
    for (int j = 0; j < lstAllDocList->ListCount() && found < 0; ++j)
      if (lstAllDocList->List(j) == text) found = j;
    if (found >= 0) {
      // With A, B and C open, an entry for B holds 1; once A is closed B stands at 0, and the
      // entry must say so or LoadSourcePicture would fetch C.
      lstPrintList->SetItemData(i, found);
      ++i;
    } else {
      lstPrintList->RemoveItem(i);  // the next entry takes its place
    }
  }
  // A list of two or more is taken as the user's own choice and kept. A shorter one is replaced by
  // the active document, or left empty when there is none.
  if (lstPrintList->ListCount() > 1) return;
  lstPrintList->Clear();
  FileDocument* active = host_.ActiveDocument();
  if (!active) return;
  const std::string caption = active->Caption();
  for (int j = 0; j < lstFullName->ListCount(); ++j)
    if (lstFullName->List(j) == caption) {
      // cmdAdd_Click adds whatever is selected, so the selection has to be made first.
      lstAllDocList->SetListIndex(j);
      cmdAdd_Click();
      return;
    }
}

// Follows an orientation set on the printer itself while keeping the number of pages per sheet:
// landscape layout 2 becomes 5, and portrait layout 6 becomes 3.
void frmPrintPreview::SyncOrientation() {
  const int orientation = ThePrinter().Orientation();
  if (orientation == vbPRORLandscape && PortraitLayout())
    optLayout(layout_ - 3).SetValue(true);
  else if (orientation == vbPRORPortrait && !PortraitLayout())
    optLayout(layout_ + 3).SetValue(true);
}

// The same document may be added more than once. The selection then moves down one, so repeated
// clicks add successive documents, and it stays put on the last entry.
void frmPrintPreview::cmdAdd_Click() {
  const int at = lstAllDocList->ListIndex();
  if (at < 0) return;
  lstPrintList->AddItem(lstAllDocList->List(at));
  lstPrintList->SetItemData(lstPrintList->NewIndex(), at);
  if (at < lstAllDocList->ListCount() - 1) lstAllDocList->SetListIndex(at + 1);
}

void frmPrintPreview::cmdRemove_Click() {
  const int at = lstPrintList->ListIndex();
  if (at < 0) return;
  lstPrintList->RemoveItem(at);
  const int left = lstPrintList->ListCount();
  // Removing entry 1 of several selects the one that moved up into its place; removing the last of
  // four, at 3, selects 2.
  if (left > 0) lstPrintList->SetListIndex(std::min(at, left - 1));
}

// Clearing one list's selection from the other's Click raises a Click with no selection: that one
// changes nothing.
void frmPrintPreview::lstAllDocList_Click() {
  if (lstAllDocList->ListIndex() < 0) return;
  // The list clicked last decides which of the two buttons can act; lstPrintList_Click sets them
  // the other way round.
  cmdAdd->SetEnabled(true);
  cmdRemove->SetEnabled(false);
  lstPrintList->SetListIndex(-1);
}

void frmPrintPreview::lstPrintList_Click() {
  if (lstPrintList->ListIndex() < 0) return;
  cmdAdd->SetEnabled(false);
  cmdRemove->SetEnabled(true);
  lstAllDocList->SetListIndex(-1);
}

void frmPrintPreview::cmdProperties_Click() {
  host_.SetMousePointer(kWaitCursor);
  bool cancelled = false;
  modPrinter::ShowPrinterDialog(this, modPrinter::kPrinterSetupFlags, cancelled);
  // The cancelled flag is not needed here, because SyncOrientation compares the printer with the
  // layout and changes nothing when they agree.
  SyncOrientation();
  host_.SetMousePointer(kDefaultCursor);
}

// Each step is guarded separately, so a page that fails still leaves the document ended, the
// pointer restored and the form hidden.
void frmPrintPreview::cmdPrint_Click() {
  Printer& printer = ThePrinter();
  Ignoring([&] { host_.SetMousePointer(kWaitCursor); });
  // Must come before the pages: DrawPage gives its coordinates in inches, and PageGeometry puts
  // back the mode it finds.
  Ignoring([&] { printer.SetScaleMode(vbInches); });
  Ignoring([&] { PrintAllPages(); });
  Ignoring([&] { printer.EndDoc(); });
  Ignoring([&] { host_.SetMousePointer(kDefaultCursor); });
  Ignoring([&] { Hide(); });
}

// Hiding leaves the form loaded, so the print list is still there for SyncPrintList at the next
// call.
void frmPrintPreview::cmdClose_Click() { Hide(); }

void frmPrintPreview::optLayout_Click(int index) {
  // Both fields are set before the printer is touched, so the choice stands even when the printer
  // refuses the orientation.
  layout_ = index;
  perPage_ = kLayouts[index].perPage;
  Ignoring([&] { ThePrinter().SetOrientation(kLayouts[index].orientation); });
}

void frmPrintPreview::SelectTab(int index) { TabStrip1->SetSelectedItem(&TabStrip1->Tabs()(index)); }

void frmPrintPreview::TabStrip1_Click() {
  if (TabStrip1->SelectedItem() == &TabStrip1->Tabs()(1))
    ShowPreviewTab();
  else
    ShowSettingsTab();
}

void frmPrintPreview::ShowPreviewTab() {
  for (Control* c : std::initializer_list<Control*>{lblAvailable, lblPrintList, lstAllDocList, lstPrintList, cmdAdd,
                                                    cmdRemove, fraLayout})
    c->SetLeft(kOutOfSight);
  // Below the row of tabs where that row is taller than 350 twips would leave room for.
  picPreview->Move(TabStrip1->Left() + 50, std::max(350, TabStrip1->ClientTop()), picPreview->Width(),
                   picPreview->Height());
  picPreview->SetVisible(true);
  picPreview->raise();
  // Comes last because GraphicsPreview sizes the box from its left and top.
  GraphicsPreview();
}

void frmPrintPreview::ShowSettingsTab() {
  fraLayout->Move(240, 480, 7200, 2040);
  // Centres the buttons between the two lists: for a button 1215 wide, 3600 + 240 - 607 = 3233,
  // with the middle at about 3840, halfway from 3000 to 4680.
  const int addLeft = fraLayout->Width() / 2 + 240 - cmdAdd->Width() / 2;
  cmdAdd->Move(addLeft, 3480, 1215, 375);
  cmdRemove->Move(addLeft, 4080, 1215, 375);
  lblAvailable->Move(240, 2640, 2760, 255);
  lblPrintList->Move(4680, 2640, 2760, 255);
  lstAllDocList->Move(240, 2880, 2760, 2640);
  lstPrintList->Move(4680, 2880, 2760, 2640);
  // These controls share a parent with the tab strip and the preview box and would be hidden
  // behind them if not raised.
  for (QWidget* w : std::initializer_list<QWidget*>{fraLayout, cmdAdd, cmdRemove, lblAvailable, lblPrintList,
                                                    lstAllDocList, lstPrintList})
    w->raise();
  picPreview->SetLeft(kOutOfSight);
}

// Measures the sheet in inches, taking the unprintable margins to be equal on opposite sides. For
// paper 11 wide with 10.5 printable, mx is 0.25 and P is 10.75, the distance from the left
// printable edge to the paper's right edge.
frmPrintPreview::Page frmPrintPreview::PageGeometry() {
  Printer& printer = ThePrinter();
  Page page{};
  page.W = printer.Width() / 1440;
  page.H = printer.Height() / 1440;
  // The caller's scale mode is put back below, because printing relies on the inches that
  // cmdPrint_Click has set.
  const int mode = printer.ScaleMode();
  printer.SetScaleMode(vbInches);
  page.mx = (page.W - printer.ScaleWidth()) / 2;
  page.my = (page.H - printer.ScaleHeight()) / 2;
  printer.SetScaleMode(mode);
  page.P = page.W - page.mx;
  page.Q = page.H - page.my;
  return page;
}

void frmPrintPreview::PrintAllPages() {
  const Page page = PageGeometry();
  Printer& printer = ThePrinter();
  // Five entries at two per sheet start sheets at 0, 2 and 4. NewPage runs before each sheet but
  // the first, so no blank one follows the last. perPage_ must be at least 1 or the loop would not
  // advance.
  for (int first = 0; first < lstPrintList->ListCount(); first += perPage_) {
    if (first > 0) printer.NewPage();
    DrawPage(printer, page, first, first + perPage_ - 1);
  }
}

void frmPrintPreview::GraphicsPreview() {
  try {
    const Page page = PageGeometry();
    Printer& printer = ThePrinter();
    // Goes back to the full room first, because the previous preview shrank one side.
    picPreview->Move(picPreview->Left(), picPreview->Top(), TabStrip1->Width() - 100,
                     TabStrip1->Height() - picPreview->Top() - 50);
    // The box keeps the paper's proportions: the side with room to spare shrinks.
    const double boxW = picPreview->Width() / 1440.0, boxH = picPreview->Height() / 1440.0;
    // In a box of 7460 by 5240 twips, landscape paper of 11 by 8.5 inches gives rx 0.471 and ry
    // 0.428. The smaller one rules, so the height stays and the width becomes 6781.
    const double ry = boxH / page.H, rx = boxW / page.W;
    double scale;
    if (ry < rx) {
      scale = ry;
      picPreview->SetWidth(static_cast<int>(std::lround(page.W * scale * 1440)));
    } else {
      scale = rx;
      picPreview->SetHeight(static_cast<int>(std::lround(page.H * scale * 1440)));
    }
    picPreview->Scale(-page.mx, -page.my, page.W, page.H);
    picPreview->SetFontName(printer.FontName());
    // Text shrinks with the page, so 10 points at a scale of 0.43 become 4.3, but never less than
    // 1.
    picPreview->SetFontSize(std::max(1.0, printer.FontSize() * scale));
    picPreview->SetForeColor(printer.ForeColor());
    picPreview->SetBackColor(RGB(255, 255, 255));
    // Cls clears what was drawn but not an assigned picture, so both have to go.
    picPreview->SetPicture(nullptr);
    picPreview->Cls();
    // The preview shows the first sheet only.
    DrawPage(*picPreview, page, 0, perPage_ - 1);
  } catch (const ErrorRaised&) {
    host_.HandleError("GraphicsPreview()", 3, -1, {});
  }
}

template <class Target>
void frmPrintPreview::DrawPage(Target& target, const Page& page, int first, int last) {
  // Cuts a part-filled sheet short. With an empty list last becomes -1, and just the heading and
  // any borders are drawn.
  last = std::min(last, lstPrintList->ListCount() - 1);
  PrintAt(target, 0.05 * page.P, 0.1,
          App().Title + "\t\t" + vb::FormatDatePicture(vb::Now(), "dddd, MMMM d, yyyy"));
  for (int i = first; i <= last; ++i) {
    lstPrintList->SetListIndex(i);
    // Leaves the picture and caption in picSourcePicture, where DrawPicture picks them up, so the
    // two calls must stay paired in this order.
    LoadSourcePicture(lstPrintList->ItemData(i));
    // first is a multiple of perPage_, so slots run from 1: at four per sheet, entry 6 lands in
    // slot 3 of the second sheet.
    DrawPicture(target, page, i % perPage_ + 1);
  }
  if (chkIncludeBorder->Value() == vbChecked) DrawBorders(target, page);
}

template <class Target>
void frmPrintPreview::DrawPicture(Target& target, const Page& page, int slot) {
  IPicture* picture = picSourcePicture->Picture();
  if (!picture) return;
  OLE_XSIZE_HIMETRIC hw = 0;
  OLE_YSIZE_HIMETRIC hh = 0;
  picture->get_Width(&hw);
  picture->get_Height(&hh);
  // Height over width. Zero stands for an unknown width, and the picture then simply fills its
  // cell.
  const double aspect = hw > 0 ? (hh / kHimetricPerInch) / (hw / kHimetricPerInch) : 0;
  const std::string caption = picSourcePicture->ToolTipText();
  // Height of the caption line in inches, taken off the cell so that the picture fits beneath it.
  const double th = picSourcePicture->ScaleY(picSourcePicture->TextHeight(caption), picSourcePicture->ScaleMode(),
                                             vbTwips) / 1440;
  const double P = page.P, Q = page.Q;
  double cellW, cellH, x, y;
  // Cells start at 5% of the sheet, or at 50% for the second column or row. Four slots run left to
  // right and then down: 1 and 3 are on the left, 1 and 2 at the top.
  if (perPage_ == 1) {
    cellW = 0.9 * P, cellH = 0.9 * Q - th, x = 0.05 * P, y = 0.05 * Q;
  } else if (perPage_ == 2 && !PortraitLayout()) {
    cellW = 0.45 * P, cellH = 0.9 * Q - th, x = slot == 1 ? 0.05 * P : 0.5 * P, y = 0.05 * Q;
  } else if (perPage_ == 2) {
    cellW = 0.9 * P, cellH = 0.45 * Q - th, x = 0.05 * P, y = slot == 1 ? 0.05 * Q : 0.5 * Q;
  } else {
    cellW = 0.45 * P, cellH = 0.45 * Q - th;
    x = slot == 1 || slot == 3 ? 0.05 * P : 0.5 * P;
    y = slot <= 2 ? 0.05 * Q : 0.5 * Q;
  }
  double w = cellW, h = cellH;
  if (aspect != 0 && chkFitToPage->Value() != vbChecked) {
    // True when the picture at full cell width is lower than the cell. In a cell of 9 by 6, an
    // aspect of 0.5 gives 9 by 4.5, while an aspect of 1 is held by the height and gives 6 by 6.
    if (1 / cellW > aspect / cellH) {
      w = cellW, h = aspect * cellW;
    } else {
      h = cellH, w = cellH / aspect;
    }
  }
  PrintAt(target, x, y, caption);
  target.PaintPicture(picture, x, y + th, w, h);
}

template <class Target>
void frmPrintPreview::DrawBorders(Target& target, const Page& page) {
  const double P = page.P, Q = page.Q;
  const COLORREF black = RGB(0, 0, 0);
  // The final true asks for a rectangle instead of a diagonal line.
  target.Line(0.05 * P, 0.05 * Q, 0.95 * P, 0.95 * Q, black, true);
  const bool horizontal = (perPage_ == 2 && PortraitLayout()) || perPage_ == 4;
  const bool vertical = (perPage_ == 2 && !PortraitLayout()) || perPage_ == 4;
  if (horizontal) target.Line(0.05 * P, 0.5 * Q, 0.95 * P, 0.5 * Q, black);
  if (vertical) target.Line(0.5 * P, 0.05 * Q, 0.5 * P, 0.95 * Q, black);
}

void frmPrintPreview::LoadSourcePicture(int index) {
  if (index < 0 || index >= lstFullName->ListCount()) return;
  // The search goes by full caption, since shortened names can coincide.
  const std::string caption = lstFullName->List(index);
  for (FileDocument* document : host_.Documents()) {
    if (!document || document->Caption() != caption) continue;
    HBITMAP bitmap = document->GetPicture(chkIncludeBorder->Value() == vbChecked, chkBackground->Value() == vbChecked);
    if (!bitmap) break;  // the window has reported why
    PICTDESC desc{};
    desc.cbSizeofstruct = sizeof desc;
    desc.picType = PICTYPE_BITMAP;
    desc.bmp.hbitmap = bitmap;
    CComPtr<IPicture> picture;
    // TRUE hands the bitmap over to the picture object, which deletes it in the end. On failure
    // nobody has taken it, so it is deleted here.
    if (FAILED(OleCreatePictureIndirect(&desc, IID_IPicture, TRUE, reinterpret_cast<void**>(&picture)))) {
      DeleteObject(bitmap);
      break;
    }
    picSourcePicture->SetPicture(picture);
    picSourcePicture->SetToolTipText(caption);
    break;
  }
  if (Loaded() && Visible()) Ignoring([&] { Window()->activateWindow(); });
}

// Load comes first because it creates the controls. Tab 1 is selected last: its Click handler
// draws the preview, which needs the print list and the orientation settled.
void frmPrintPreview::PrintPreview() {
  host_.SetMousePointer(kWaitCursor);
  Load();
  fillListBox();
  SyncPrintList();
  SelectTab(2);
  SyncOrientation();
  SelectTab(1);
  host_.SetMousePointer(kDefaultCursor);
  Show(vbModeless);
}

void frmPrintPreview::PrintToPrinter(bool ShowDialog) {
  host_.SetMousePointer(kWaitCursor);
  Load();
  SelectTab(2);
  fillListBox();
  SyncPrintList();
  SyncOrientation();
  if (ShowDialog) {
    host_.SetMousePointer(kDefaultCursor);
    Show(vbModeless);
  } else {
    // Prints without showing the form, using the layout and options it currently holds.
    cmdPrint_Click();
    host_.SetMousePointer(kDefaultCursor);
  }
}
