// The discovery control's parts: where they stand, their tags (the string ids the resource
// agent writes into them) and the picture of the connected mark.
#include <QPainter>
#include <QPalette>
#include <QResizeEvent>

#include "common_controls.h"
#include "discovery_ctl.h"
#include "standard_controls.h"

using namespace vlr::forms;

namespace {

// The connected mark: a green dot with a dark rim on the list's mask colour.
QImage ConnectedMark() {
  // The list's pictures are 16 by 16, and a new QImage has undefined pixels, so the fill must come
  // before any drawing. With the one-pixel pen the 11 by 11 ellipse covers pixels 2 to 13 each way
  // and leaves a margin of two on every side.
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(QColor(0xC0, 0xC0, 0xC0));
  QPainter p(&image);
  p.setPen(QColor(0x00, 0x60, 0x00));
  p.setBrush(QColor(0x00, 0xC0, 0x00));
  p.drawEllipse(2, 2, 11, 11);
  return image;
}

struct ColumnTag {
  const char* tag;  // also the column's text until the resources are applied
  const char* text;
};
// The constructor walks this table once: text becomes the column heading and tag goes into the
// column's Tag, where the string id stays with the column.
constexpr ColumnTag kColumns[] = {{"319", "Instrument Type"}, {"321", "Name"}, {"322", "Manufacturer"}, {"323", "Address"}};

}  // namespace

DiscoveryFace::DiscoveryFace() {
  // The size is set while no part exists yet. A hidden widget puts off its resize event until it
  // is shown, so LayOut does not run here over null pointers.
  setObjectName("VlrDiscoveryCtl");
  resize(640, 300);
  // The control's own background, the button face its frames and labels are drawn in.
  const COLORREF face = vlr::forms::ColorRefOf(vlr::forms::vbButtonFace);
  QPalette palette = this->palette();
  // A COLORREF holds red in its low byte, then green, then blue, the reverse of QColor's usual hex
  // form. By the same order 0x00008000 below is a dark green and 0x000000C0 a red.
  palette.setColor(QPalette::Window, QColor(face & 0xFF, (face >> 8) & 0xFF, (face >> 16) & 0xFF));
  setPalette(palette);
  // Without this a child widget lets its parent's background show through, and the palette colour
  // set above would not be painted.
  setAutoFillBackground(true);

  Frame1 = new Frame(this, "Frame1");
  Frame1->SetTag("300");
  Frame1->SetCaption("Select Address(es)");
  availableAddressList = new ListBox(Frame1, "availableAddressList");
  availableAddressList->SetMultiSelect(vbMultiSelectExtended);
  // Qt otherwise reports mouse moves only while a button is held; the control's handler for moves
  // over this list needs them without one.
  availableAddressList->setMouseTracking(true);
  identifyInstrumentBtn = new CommandButton(Frame1, "identifyInstrumentBtn");
  identifyInstrumentBtn->SetTag("302");
  identifyInstrumentBtn->SetCaption("Identify Instrument(s)");
  advancedBtn = new CommandButton(Frame1, "advancedBtn");
  advancedBtn->SetTag("311");
  advancedBtn->SetCaption("Advanced...");

  hostLabel = new Label(this, "hostLabel");
  hostLabel->SetTag("301");
  hostLabel->SetCaption("My Computer");

  IdentifiedInstrumentsFrame = new Frame(this, "IdentifiedInstrumentsFrame");
  IdentifiedInstrumentsFrame->SetTag("303");
  IdentifiedInstrumentsFrame->SetCaption("Identified Instruments");
  instrListView = new ListView(IdentifiedInstrumentsFrame, "instrListView");
  instrListView->SetFullRowSelect(true);
  // Keeps the chosen row visible after the focus moves on, for instance to the Connect button.
  instrListView->SetHideSelection(false);
  for (const ColumnTag& c : kColumns) instrListView->AddColumn(0, {}, c.text).Tag = c.tag;
  ImageList1 = new ImageList(this, "ImageList1");
  ImageList1->SetImageWidth(16);
  ImageList1->SetImageHeight(16);
  ImageList1->Add(0, {}, ConnectedMark());
  // The image list is a child widget that only supplies pictures. Hiding it explicitly keeps it
  // from appearing when the face is shown.
  ImageList1->hide();
  instrListView->SetSmallIcons(ImageList1);

  connectBtn = new CommandButton(IdentifiedInstrumentsFrame, "connectBtn");
  connectBtn->SetTag("309");
  connectBtn->SetCaption("Connect");
  connectBtn->SetEnabled(false);
  disconnectBtn = new CommandButton(IdentifiedInstrumentsFrame, "disconnectBtn");
  disconnectBtn->SetTag("310");
  disconnectBtn->SetCaption("Disconnect");
  disconnectBtn->SetEnabled(false);
  ConnectedMsg = new Label(IdentifiedInstrumentsFrame, "ConnectedMsg");
  ConnectedMsg->SetTag("351");
  ConnectedMsg->SetCaption("Connected");
  ConnectedMsg->SetForeColor(0x00008000);
  NotConnectedMsg = new Label(IdentifiedInstrumentsFrame, "NotConnectedMsg");
  NotConnectedMsg->SetTag("352");
  NotConnectedMsg->SetCaption("Not Connected");
  NotConnectedMsg->SetForeColor(0x000000C0);
  supportInstrumentsLabel = new Label(IdentifiedInstrumentsFrame, "supportInstrumentsLabel");
  supportInstrumentsLabel->SetTag("308");
  supportInstrumentsLabel->SetCaption("Instrument(s) with Instrument Type in bold are supported.");
  supportInstrumentsLabel->SetWordWrap(true);
  // Must stay last, because LayOut uses the parts without checking their pointers.
  LayOut();
}

void DiscoveryFace::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

// Also called directly: a hidden widget gets its resize event only when it is shown, and the
// column widths are worked out from the list's width before that.
void DiscoveryFace::LayOut() {
  // The left frame keeps a fixed width and the right side takes the rest. At 640 by 300 Frame1 is
  // 292 high: the list runs from 20 to 228, the identify button from 232 to 256 and the advanced
  // button from 260 to 284.
  const int w = width(), h = height();
  constexpr int kGap = 4, kButton = 24, kLeft = 200;

  Frame1->setGeometry(kGap, kGap, kLeft, h - 2 * kGap);
  const int fw = Frame1->width(), fh = Frame1->height();
  // The buttons and margins take 84 pixels, so a frame lower than that gives the list height 0
  // instead of a negative one.
  availableAddressList->setGeometry(8, 20, fw - 16, std::max(0, fh - 28 - 2 * (kButton + kGap)));
  identifyInstrumentBtn->setGeometry(8, fh - 8 - 2 * kButton - kGap, fw - 16, kButton);
  advancedBtn->setGeometry(8, fh - 8 - kButton, fw - 16, kButton);

  const int right = kLeft + 2 * kGap;
  hostLabel->setGeometry(right, kGap, std::max(0, w - right - kGap), 16);
  IdentifiedInstrumentsFrame->setGeometry(right, 22, std::max(0, w - right - kGap), std::max(0, h - 22 - kGap));
  // Read only after setGeometry, which updates the size at once even on a hidden widget. At 640 by
  // 300 this gives 428 by 274, the list ends at 202 and the button row starts at 206.
  const int iw = IdentifiedInstrumentsFrame->width(), ih = IdentifiedInstrumentsFrame->height();
  instrListView->setGeometry(8, 20, std::max(0, iw - 16), std::max(0, ih - 28 - kButton - 36 - kGap));
  const int row = ih - 8 - 36 - kButton;
  connectBtn->setGeometry(8, row, 96, kButton);
  disconnectBtn->setGeometry(112, row, 96, kButton);
  // Both messages get the same rectangle, so they are readable only when one of them is hidden.
  // The 224 is the left edge at 216 plus a right margin of 8.
  ConnectedMsg->setGeometry(216, row, std::max(0, iw - 224), kButton + 8);
  NotConnectedMsg->setGeometry(216, row, std::max(0, iw - 224), kButton + 8);
  supportInstrumentsLabel->setGeometry(8, ih - 8 - 32, std::max(0, iw - 16), 32);
}
