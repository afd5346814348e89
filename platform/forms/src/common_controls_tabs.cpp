// ListView (report view), TabStrip and the tabbed dialog.
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTabBar>

#include "common_controls.h"

namespace vlr::forms {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Column 0 of a row stores the address of its ListItem under this role; AddItem writes it and
// ItemOf reads it back.
constexpr int kItemRole = Qt::UserRole + 1;

// A value other than right or center falls to left, and the text is centred vertically in each
// case.
Qt::Alignment ColumnAlignment(int alignment) {
  const Qt::Alignment h = alignment == lvwColumnRight ? Qt::AlignRight : alignment == lvwColumnCenter ? Qt::AlignHCenter : Qt::AlignLeft;
  return h | Qt::AlignVCenter;
}

// Without FullRowSelect only the first column shows the selection; GridLines rules every cell.
class ReportDelegate : public QStyledItemDelegate {
 public:
  explicit ReportDelegate(ListView* view) : QStyledItemDelegate(view), view_(view) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // The option arrives const, so the selected state is cleared in a copy and the base class
    // paints from that.
    QStyleOptionViewItem o(option);
    if (!view_->FullRowSelect() && index.column() > 0) o.state &= ~QStyle::State_Selected;
    QStyledItemDelegate::paint(p, o, index);
    if (!view_->GridLines()) return;
    // Drawn after the base class so that the lines lie on top of the cell's background. Only the
    // right and bottom edges are ruled, since the neighbours supply the other two. Save and
    // restore keep the pen from leaking into the next cell, which shares the painter.
    p->save();
    p->setPen(view_->palette().color(QPalette::Mid));
    p->drawLine(o.rect.topRight(), o.rect.bottomRight());
    p->drawLine(o.rect.bottomLeft(), o.rect.bottomRight());
    p->restore();
  }

 private:
  ListView* view_;
};

}  // namespace

// ---- ListView

void ColumnHeader::SetText(const std::string& text) {
  text_ = text;
  view_->ApplyColumns();
}

// Columns count from 1 and tree sections from 0, so column 3 reads section 2.
float ColumnHeader::Width() const { return static_cast<float>(PixelsToTwips(view_->columnWidth(static_cast<int>(Index() - 1)))); }

void ColumnHeader::SetWidth(float twips) {
  if (twips < 0) RaiseError(vbErrInvalidProperty);
  // Adding 0.5 before the cast rounds to the nearest twip: 1439.6 becomes 1440. That holds only
  // for non-negative numbers, which the check above ensures.
  view_->setColumnWidth(static_cast<int>(Index() - 1), TwipsToPixels(static_cast<int>(twips + 0.5f)));
}

void ColumnHeader::SetAlignment(int alignment) {
  if (alignment < lvwColumnLeft || alignment > lvwColumnCenter) RaiseError(vbErrInvalidProperty);
  alignment_ = alignment;
  view_->ApplyColumns();
}

// A ListItem owns its tree row, and deleting a QTreeWidgetItem takes it out of its tree. Rows must
// therefore go by way of items_; calling QTreeWidget::clear() directly would free them first and
// lead to a second delete here.
ListItem::~ListItem() { delete item_; }

std::string ListItem::Text() const { return texts_[0]; }

void ListItem::SetText(const std::string& text) {
  texts_[0] = text;
  Show();
}

// Sub-item 1 is the second column, as texts_[0] is the item's own text. With three columns, 1 and
// 2 are valid, and one that was never set reads as empty.
std::string ListItem::SubItems(long i) const {
  if (i < 1 || i >= view_->columns_.Count()) RaiseError(vbErrInvalidProperty);
  return static_cast<size_t>(i) < texts_.size() ? texts_[static_cast<size_t>(i)] : std::string();
}

void ListItem::SetSubItems(long i, const std::string& text) {
  if (i < 1 || i >= view_->columns_.Count()) RaiseError(vbErrInvalidProperty);
  // The list grows only as far as needed: setting sub-item 3 first leaves 1 and 2 as empty
  // strings.
  if (texts_.size() <= static_cast<size_t>(i)) texts_.resize(static_cast<size_t>(i) + 1);
  texts_[static_cast<size_t>(i)] = text;
  Show();
}

void ListItem::SetBold(bool on) {
  bold_ = on;
  Show();
}

bool ListItem::Selected() const { return item_->isSelected(); }

void ListItem::SetSelected(bool on) {
  // In single selection mode, making the row current also selects it and deselects the former one.
  if (on)
    view_->setCurrentItem(item_);
  else
    item_->setSelected(false);
}

void ListItem::SetSmallIcon(const IndexOrKey& icon) {
  small_icon_ = icon;
  Show();
}

// Pushes the item's texts, font, alignment and icon into its tree row. The setters call it after a
// change, and so do ApplyColumns and SetSmallIcons, because a row's look also depends on the
// columns and the image list. item_ must already exist.
void ListItem::Show() {
  QFont f = view_->font();
  f.setBold(bold_);
  // Column 0 is written even while the view has no columns.
  const int columns = std::max(1, view_->columnCount());
  for (int c = 0; c < columns; ++c) {
    item_->setText(c, static_cast<size_t>(c) < texts_.size() ? Q(texts_[static_cast<size_t>(c)]) : QString());
    item_->setFont(c, f);
    // The first column stays left-aligned whatever its header says; column c takes its alignment
    // from entry c + 1 of the 1-based collection.
    const int alignment = c > 0 && c < view_->columns_.Count() ? view_->columns_(c + 1).Alignment() : lvwColumnLeft;
    item_->setTextAlignment(c, ColumnAlignment(alignment));
  }
  QImage icon;
  // A numeric icon of 0 means no icon and is not looked up. An index or key that is not found
  // leaves the image null, which clears the row's icon below.
  const long* none = std::get_if<long>(&small_icon_);
  if (view_->small_icons_ && !(none && *none == 0))
    if (const ListImage* image = view_->small_icons_->ListImages().Find(small_icon_)) icon = image->Drawn();
  item_->setIcon(0, icon.isNull() ? QIcon() : QIcon(QPixmap::fromImage(icon)));
}

ListView::ListView(QWidget* parent, const std::string& name) : QTreeWidget(parent), Control(this) {
  SetName(name);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  // Qt may then measure one row for all of them, so rows must not differ in height.
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setAllColumnsShowFocus(true);
  setColumnCount(0);
  // A stretched last column would fill the free space and ignore its set width.
  header()->setStretchLastSection(false);
  header()->setMinimumSectionSize(0);
  header()->setSectionsClickable(true);
  setItemDelegate(new ReportDelegate(this));
  // Sections count from 0 and columns_ from 1. The bound keeps a section without a ColumnHeader
  // out of the collection.
  connect(header(), &QHeaderView::sectionClicked, this, [this](int section) {
    if (ColumnClick && section < columns_.Count()) ColumnClick(columns_(section + 1));
  });
  connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* row, int) {
    if (ListItem* item = ItemOf(row); item && ItemClick) ItemClick(*item);
  });
  ApplyPalette();
}

// Members are destroyed before the QTreeWidget base, so the ListItems delete their rows while the
// tree still exists.
ListView::~ListView() = default;

ColumnHeader& ListView::AddColumn(long index, const std::string& key, const std::string& text, float width_twips,
                                  int alignment) {
  if (alignment < lvwColumnLeft || alignment > lvwColumnCenter) RaiseError(vbErrInvalidProperty);
  // Widths belong to places; keep them while the columns move.
  std::vector<int> widths;
  for (int c = 0; c < columnCount(); ++c) widths.push_back(columnWidth(c));
  auto made = std::make_unique<ColumnHeader>();
  made->view_ = this;
  made->text_ = text;
  made->alignment_ = alignment;
  ColumnHeader& col = columns_.Insert(index, key, std::move(made));
  // With widths 100 and 50 and a new column of 80 pixels placed second, the list becomes 100, 80,
  // 50. It is written back in full after ApplyColumns, because the tree itself adds its new column
  // at the end.
  widths.insert(widths.begin() + (col.Index() - 1), TwipsToPixels(static_cast<int>(width_twips + 0.5f)));
  ApplyColumns();
  for (size_t c = 0; c < widths.size(); ++c) setColumnWidth(static_cast<int>(c), widths[c]);
  return col;
}

// Brings the tree in line with columns_: the count, the header texts and alignments, then the
// rows. Widths are not set here; AddColumn restores them itself.
void ListView::ApplyColumns() {
  setColumnCount(static_cast<int>(columns_.Count()));
  auto* head = headerItem();
  for (const auto& c : columns_) {
    const int at = static_cast<int>(c->Index() - 1);
    head->setText(at, Q(c->text_));
    head->setTextAlignment(at, ColumnAlignment(at == 0 ? lvwColumnLeft : c->alignment_));
  }
  for (const auto& item : items_) item->Show();
}

ListItem& ListView::AddItem(long index, const std::string& key, const std::string& text, const IndexOrKey& small_icon) {
  auto made = std::make_unique<ListItem>();
  made->view_ = this;
  made->texts_[0] = text;
  made->small_icon_ = small_icon;
  ListItem& item = items_.Insert(index, key, std::move(made));
  item.item_ = new QTreeWidgetItem;
  // The row keeps a bare address, so the ListItem must stay where it is in memory as long as the
  // row lives.
  item.item_->setData(0, kItemRole, QVariant::fromValue(reinterpret_cast<quintptr>(&item)));
  // The row goes in at the item's own place, so that tree order and items_ order match.
  insertTopLevelItem(static_cast<int>(item.Index() - 1), item.item_);
  item.Show();
  return item;
}

void ListView::RemoveItem(const IndexOrKey& at) { items_.Remove(at); }
void ListView::ClearItems() { items_.Clear(); }

ListItem* ListView::ItemOf(const QTreeWidgetItem* row) const {
  if (!row) return nullptr;
  return reinterpret_cast<ListItem*>(row->data(0, kItemRole).value<quintptr>());
}

ListItem* ListView::SelectedItem() const {
  const auto rows = selectedItems();
  return rows.isEmpty() ? nullptr : ItemOf(rows.first());
}

void ListView::SetSelectedItem(ListItem* item) {
  if (item)
    item->SetSelected(true);
  else
    clearSelection();
}

void ListView::SetSmallIcons(ImageList* images) {
  small_icons_ = images;
  if (images && images->ImageWidth() > 0) setIconSize(QSize(images->ImageWidth(), images->ImageHeight()));
  // Rows hold their own pixmaps, so they must be drawn again from the new list; a null list clears
  // the icons.
  for (const auto& item : items_) item->Show();
}

void ListView::SetHideSelection(bool on) {
  hide_selection_ = on;
  ApplyPalette();
}

void ListView::SetFullRowSelect(bool on) {
  full_row_select_ = on;
  // ReportDelegate reads the flag while painting, so a repaint is enough.
  viewport()->update();
}

void ListView::SetGridLines(bool on) {
  grid_lines_ = on;
  viewport()->update();
}

void ListView::ApplyPalette() {
  QPalette p = palette();
  const QPalette base = QPalette();
  if (hide_selection_) {
    // Without the focus the selection does not show.
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Inactive, QPalette::Base));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Inactive, QPalette::Text));
  } else {
    // Set explicitly rather than left alone, because the palette may still hold the hidden colours
    // from an earlier call.
    p.setColor(QPalette::Inactive, QPalette::Highlight, base.color(QPalette::Inactive, QPalette::Button));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, base.color(QPalette::Inactive, QPalette::ButtonText));
  }
  setPalette(p);
}

void ListView::mouseReleaseEvent(QMouseEvent* e) {
  // The base class goes first and emits itemClicked, so ItemClick runs before Click. Click also
  // fires on empty space, where there is no item.
  QTreeWidget::mouseReleaseEvent(e);
  if (Click) Click();
}

void ListView::mouseDoubleClickEvent(QMouseEvent* e) {
  QTreeWidget::mouseDoubleClickEvent(e);
  if (DblClick) DblClick();
}

// ---- TabStrip

void Tab::SetCaption(const std::string& text) {
  caption_ = text;
  // Relies on the bar keeping its tabs in the order of tabs_.
  strip_->bar_->setTabText(static_cast<int>(Index() - 1), Q(text));
}

void Tab::SetToolTipText(const std::string& text) {
  tooltip_ = text;
  strip_->bar_->setTabToolTip(static_cast<int>(Index() - 1), Q(text));
}

bool Tab::Selected() const { return strip_->bar_->currentIndex() == Index() - 1; }

void Tab::SetSelected(bool on) {
  // Switching a tab off does nothing; to leave it, another tab has to be selected.
  if (on) strip_->SetSelectedItem(this);
}

TabStrip::TabStrip(QWidget* parent, const std::string& name) : QWidget(parent), Control(this) {
  SetName(name);
  bar_ = new QTabBar(this);
  bar_->setDrawBase(false);
  connect(bar_, &QTabBar::currentChanged, this, [this](int index) {
    // Skips the changes Rebuild causes while it refills the bar, and an index already handled.
    // last_ and selected_ are updated before Click, so the handler sees the new tab.
    if (rebuilding_ || index == last_) return;
    last_ = index;
    selected_ = SelectedItem();
    if (Click && index >= 0) Click();
  });
}

TabStrip::~TabStrip() = default;

Tab& TabStrip::Add(long index, const std::string& key, const std::string& caption) {
  auto made = std::make_unique<Tab>();
  made->strip_ = this;
  made->caption_ = caption;
  return tabs_.Insert(index, key, std::move(made));
}

void TabStrip::Remove(const IndexOrKey& at) { tabs_.Remove(at); }

// Empties the bar and refills it from tabs_. The old selection is only compared by address, so it
// may name a tab that is already gone; the first tab is then selected.
void TabStrip::Rebuild() {
  // The selected tab stays selected while others come and go; no Click for that.
  const Tab* kept = selected_;
  rebuilding_ = true;
  while (bar_->count() > 0) bar_->removeTab(0);
  int select = 0;
  for (const auto& t : tabs_) {
    const int at = bar_->addTab(Q(t->caption_));
    bar_->setTabToolTip(at, Q(t->tooltip_));
    if (t.get() == kept) select = at;
  }
  bar_->setCurrentIndex(tabs_.Count() > 0 ? select : -1);
  // Set while the guard is still on, so the next real change is compared with the right index.
  last_ = bar_->currentIndex();
  selected_ = SelectedItem();
  rebuilding_ = false;
  // The bar's height follows its size hint, which can change with the tabs. The null event asks
  // for the layout alone, without the base class.
  resizeEvent(nullptr);
}

Tab* TabStrip::SelectedItem() const {
  const int at = bar_->currentIndex();
  return at >= 0 && at < tabs_.Count() ? &tabs_(at + 1) : nullptr;
}

void TabStrip::SetSelectedItem(Tab* tab) {
  if (tab) bar_->setCurrentIndex(static_cast<int>(tab->Index() - 1));
}

// The client area is given in twips in the parent's coordinates, 2 pixels inside the frame. A
// strip of 200 by 100 pixels with a bar 20 high has a client area of 196 by 76.
int TabStrip::ClientLeft() const { return PixelsToTwips(x() + 2); }
int TabStrip::ClientTop() const { return PixelsToTwips(y() + bar_->height() + 2); }
int TabStrip::ClientWidth() const { return PixelsToTwips(std::max(0, width() - 4)); }
int TabStrip::ClientHeight() const { return PixelsToTwips(std::max(0, height() - bar_->height() - 4)); }

void TabStrip::resizeEvent(QResizeEvent* e) {
  if (e) QWidget::resizeEvent(e);
  bar_->setGeometry(0, 0, width(), bar_->sizeHint().height());
}

void TabStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(QPalette::Dark));
  // drawRect covers one pixel more than the size given. At height 100 with a bar of 20, the frame
  // runs from row 19, the bar's last, to row 99.
  p.drawRect(QRect(0, bar_->height() - 1, width() - 1, height() - bar_->height()));
}

// ---- The tabbed dialog

TabbedDialog::TabbedDialog(QWidget* parent, const std::string& name) : QTabWidget(parent), Control(this) {
  SetName(name);
  connect(this, &QTabWidget::currentChanged, this, [this](int tab) {
    // Click receives the tab that was left, not the new one. last_ moves on before the call, so a
    // handler that switches tabs again still gets the right previous tab. An index of -1, meaning
    // no page, raises no Click.
    const int previous = last_;
    last_ = tab;
    if (previous >= 0 && tab >= 0 && tab != previous && Click) Click(previous);
  });
}

TabbedDialog::~TabbedDialog() = default;

void TabbedDialog::SetTabs(int n) {
  if (n < 1) RaiseError(vbErrInvalidProperty);
  while (count() < n) {
    // A page shows the face colour of its form: the default style's pane is lighter, and the
    // labels on the page would stand as darker boxes.
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    // count() is read before the page is added, so the first page is Tab 0, in step with the
    // 0-based numbers of the other methods.
    addTab(page, QStringLiteral("Tab %1").arg(count()));
  }
  // Pages go from the end, so the lower numbers keep theirs. removeTab does not delete the page,
  // so it is deleted here, together with its child widgets.
  while (count() > n) {
    QWidget* page = QTabWidget::widget(count() - 1);
    removeTab(count() - 1);
    delete page;
  }
}

// Tab numbers start at 0. The methods that take one call this first, so a bad number raises an
// error where Qt would quietly ignore it.
void TabbedDialog::Check(int tab) const {
  if (tab < 0 || tab >= count()) RaiseError(vbErrInvalidProperty);
}

void TabbedDialog::SetTab(int tab) {
  Check(tab);
  setCurrentIndex(tab);
}

std::string TabbedDialog::TabCaption(int tab) const {
  Check(tab);
  return tabText(tab).toStdString();
}

void TabbedDialog::SetTabCaption(int tab, const std::string& text) {
  Check(tab);
  setTabText(tab, Q(text));
}

std::string TabbedDialog::TabToolTipText(int tab) const {
  Check(tab);
  return tabToolTip(tab).toStdString();
}

void TabbedDialog::SetTabToolTipText(int tab, const std::string& text) {
  Check(tab);
  setTabToolTip(tab, Q(text));
}

bool TabbedDialog::TabEnabled(int tab) const {
  Check(tab);
  return isTabEnabled(tab);
}

void TabbedDialog::SetTabEnabled(int tab, bool on) {
  Check(tab);
  setTabEnabled(tab, on);
}

bool TabbedDialog::TabVisible(int tab) const {
  Check(tab);
  return isTabVisible(tab);
}

void TabbedDialog::SetTabVisible(int tab, bool on) {
  Check(tab);
  setTabVisible(tab, on);
}

// The page still belongs to the tab widget, and SetTabs deletes it when the count drops below it.
QWidget* TabbedDialog::Page(int tab) const {
  Check(tab);
  return QTabWidget::widget(tab);
}

}  // namespace vlr::forms
