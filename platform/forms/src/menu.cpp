// Menu entries of forms: captions, shortcuts, checks, arrays loaded at run time, the opening
// event, the window list and pop-up menus through the modal seam.
#include "menu.h"

#include <QAction>
#include <QCursor>
#include <QKeySequence>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime.h"

namespace vlr::forms {
namespace {

constexpr const char* kMenuProperty = "vlrMenu";

QString Q(const std::string& s) { return QString::fromUtf8(s.c_str()); }
std::string U(const QString& s) { return s.toUtf8().toStdString(); }

Menu* MenuOf(const QAction* a) {
  const QVariant v = a ? a->property(kMenuProperty) : QVariant();
  return v.isValid() ? reinterpret_cast<Menu*>(v.value<quintptr>()) : nullptr;
}

bool SameName(const std::string& a, const std::string& b) {
  return QString::compare(Q(a), Q(b), Qt::CaseInsensitive) == 0;
}

[[noreturn]] void NotFound(const std::string& name) {
  Err().Raise(vbErrControlNotFound, {}, "Control '" + name + "' not found");
}
[[noreturn]] void NoElement(int index) {
  Err().Raise(vbErrNoSuchArrayElement, {}, "Control array element '" + std::to_string(index) + "' doesn't exist");
}

}  // namespace

Menu::Menu(Form* form, Menu* parent, QAction* action, int index, bool from_design)
    : form_(form), parent_(parent), action_(action), index_(index), from_design_(from_design) {
  action->setProperty(kMenuProperty, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
  // A check mark does not toggle itself when the entry is chosen; only Checked sets it.
  QObject::connect(action, &QAction::triggered, action, [this] {
    if (action_->isCheckable()) action_->setChecked(checked_);
    if (!menu_) Raise();
  });
}

Menu::~Menu() {
  if (action_) {
    QObject::disconnect(action_, nullptr, nullptr, nullptr);
    action_->setProperty(kMenuProperty, QVariant());
  }
  if (menu_) QObject::disconnect(menu_, &QMenu::aboutToShow, nullptr, nullptr);
}

void Menu::Raise() {
  if (click_) click_(index_);
}

QMenu* Menu::EnsureMenu() {
  if (menu_) return menu_;
  menu_ = new QMenu(form_->window_);
  action_->setMenu(menu_.data());
  QObject::connect(menu_.data(), &QMenu::aboutToShow, menu_.data(), [this] {
    Raise();
    if (window_list_) RefreshWindowList();
  });
  return menu_;
}

Menu& Menu::Insert(const std::string& name, const std::string& caption, const std::string& shortcut,
                   int index, QAction* before) {
  QMenu* m = EnsureMenu();
  auto* a = new QAction(m);
  a->setObjectName(Q(name));
  m->insertAction(before, a);
  auto* entry = new Menu(form_, this, a, index, true);
  form_->loaded_.menus.emplace_back(entry);
  entry->SetCaption(caption);
  entry->SetShortcut(shortcut);
  return *entry;
}

Menu& Menu::Add(const std::string& name, const std::string& caption, const std::string& shortcut) {
  return Insert(name, caption, shortcut, -1, nullptr);
}
Menu& Menu::AddArray(const std::string& name, const std::string& caption, const std::string& shortcut) {
  return Insert(name, caption, shortcut, 0, nullptr);
}

std::string Menu::Name() const { return U(action_->objectName()); }
std::string Menu::Caption() const { return action_->isSeparator() ? "-" : U(action_->text()); }
void Menu::SetCaption(const std::string& caption) {
  const bool separator = caption == "-";
  action_->setSeparator(separator);
  // A separator that keeps a text is drawn as a titled section, its "-" showing beside the line.
  action_->setText(separator ? QString() : Q(caption));
}
bool Menu::Checked() const { return checked_; }
void Menu::SetChecked(bool on) {
  checked_ = on;
  if (on) action_->setCheckable(true);
  action_->setChecked(on);
}
bool Menu::Enabled() const { return action_->isEnabled(); }
void Menu::SetEnabled(bool on) { action_->setEnabled(on); }
bool Menu::Visible() const { return action_->isVisible(); }
void Menu::SetVisible(bool on) {
  action_->setVisible(on);
  if (!parent_) form_->LayoutClient();  // the menu bar shows while a top menu does
}
std::string Menu::Shortcut() const { return U(action_->shortcut().toString(QKeySequence::PortableText)); }
void Menu::SetShortcut(const std::string& shortcut) {
  action_->setShortcut(QKeySequence::fromString(Q(shortcut), QKeySequence::PortableText));
}
std::string Menu::Tag() const { return U(action_->property("tag").toString()); }
void Menu::SetTag(const std::string& tag) { action_->setProperty("tag", Q(tag)); }

void Menu::SetWindowList(bool on) {
  window_list_ = on;
  EnsureMenu();
  RefreshWindowList();
}

void Menu::RefreshWindowList() {
  // An entry may be the one being chosen right now: it goes from the event loop.
  for (auto& a : window_entries_)
    if (a) {
      if (menu_) menu_->removeAction(a);
      a->deleteLater();
    }
  window_entries_.clear();
  MDIForm* mdi = TheMDIForm();
  if (!window_list_ || !menu_ || !mdi || !mdi->Loaded()) return;
  const auto children = mdi->Children();
  if (children.empty()) return;
  bool others = false;
  for (QAction* a : menu_->actions()) others = others || (a->isVisible() && !a->isSeparator());
  if (others) window_entries_.emplace_back(menu_->addSeparator());
  Form* active = mdi->ActiveForm();
  int n = 0;
  for (Form* f : children) {
    auto* a = menu_->addAction(QString("&%1 %2").arg(++n).arg(Q(f->Caption())));
    a->setCheckable(true);
    a->setChecked(f == active);
    // Choosing an entry activates its window; the list is rebuilt whenever a window goes.
    QObject::connect(a, &QAction::triggered, a, [f] {
      if (f->Loaded()) TheMDIForm()->MdiArea()->setActiveSubWindow(static_cast<QMdiSubWindow*>(f->Window()));
    });
    window_entries_.emplace_back(a);
  }
}

std::vector<Menu*> Menu::Entries() const {
  std::vector<Menu*> out;
  if (!menu_) return out;
  for (QAction* a : menu_->actions())
    if (Menu* m = MenuOf(a)) out.push_back(m);
  return out;
}

Menu& Menu::Item(int index) const {
  if (index_ < 0) Err().Raise(vbErrNotAnArray, {}, "Object not an array");
  for (auto& m : form_->loaded_.menus)
    if (m->parent_ == parent_ && m->index_ == index && SameName(m->Name(), Name())) return *m;
  NoElement(index);
}

std::vector<int> Menu::Indexes() const {
  std::vector<int> out;
  if (index_ < 0) return out;
  for (auto& m : form_->loaded_.menus)
    if (m->parent_ == parent_ && m->index_ >= 0 && SameName(m->Name(), Name())) out.push_back(m->index_);
  std::sort(out.begin(), out.end());
  return out;
}

Menu& Menu::Load(int index) {
  if (index_ < 0) Err().Raise(vbErrNotAnArray, {}, "Object not an array");
  if (index < 0) RaiseError(vbErrInvalidProperty);
  Menu* first = nullptr;
  QAction* last = nullptr;
  const QList<QAction*> siblings = parent_ ? parent_->menu_->actions() : form_->menu_bar_->actions();
  for (QAction* a : siblings) {
    Menu* m = MenuOf(a);
    if (!m || m->index_ < 0 || !SameName(m->Name(), Name())) continue;
    if (m->index_ == index) Err().Raise(vbErrAlreadyLoaded, {}, "Object already loaded");
    if (!first || m->index_ < first->index_) first = m;
    last = a;
  }
  const int at = static_cast<int>(siblings.indexOf(last)) + 1;
  QAction* before = at < siblings.size() ? siblings[at] : nullptr;
  Menu* entry;
  if (parent_) {
    entry = &parent_->Insert(Name(), first->Caption(), {}, index, before);
  } else {
    auto* a = new QAction(form_->menu_bar_);
    a->setObjectName(action_->objectName());
    form_->menu_bar_->insertAction(before, a);
    entry = new Menu(form_, nullptr, a, index, false);
    form_->loaded_.menus.emplace_back(entry);
    entry->SetCaption(first->Caption());
  }
  entry->from_design_ = false;
  entry->SetChecked(first->Checked());
  entry->SetEnabled(first->Enabled());
  entry->SetTag(first->Tag());
  entry->click_ = first->click_;
  entry->SetVisible(false);
  return *entry;
}

void Menu::Unload() {
  if (from_design_) Err().Raise(vbErrCantUnloadDesignTime, {}, "Can't unload controls created at design time");
  QPointer<QAction> a = action_;
  auto& menus = form_->loaded_.menus;
  auto it = std::find_if(menus.begin(), menus.end(), [this](const auto& m) { return m.get() == this; });
  std::unique_ptr<Menu> self = std::move(*it);
  menus.erase(it);
  self.reset();
  if (a) {
    // The entry may be in the middle of its own Click: it goes from the event loop.
    if (auto* owner = qobject_cast<QWidget*>(a->parent())) owner->removeAction(a);
    a->deleteLater();
  }
}

void Menu::OnClick(std::function<void()> handler) {
  click_ = [h = std::move(handler)](int) { h(); };
}
void Menu::OnClick(std::function<void(int Index)> handler) { click_ = std::move(handler); }

void Menu::Click() {
  if (!action_ || !action_->isEnabled() || !action_->isVisible()) return;
  if (menu_)
    Raise();
  else
    action_->trigger();
}

// ---- Form's menu members

Menu& Form::AddMenu(const std::string& name, const std::string& caption) {
  EnsureLoaded();
  if (!menu_bar_) {
    if (style_ == Style::MDIFrame) {
      menu_bar_ = static_cast<QMainWindow*>(window_.data())->menuBar();
    } else {
      // A document window's menus serve as pop-up menus; they are not shown in a bar.
      menu_bar_ = new QMenuBar(style_ == Style::MDIChild ? client_.data() : window_.data());
      if (style_ == Style::MDIChild) menu_bar_->hide();
    }
  }
  auto* a = new QAction(menu_bar_);
  a->setObjectName(Q(name));
  menu_bar_->addAction(a);
  auto* entry = new Menu(this, nullptr, a, -1, true);
  loaded_.menus.emplace_back(entry);
  entry->SetCaption(caption);
  LayoutClient();
  return *entry;
}

Menu* Form::FindMenu(const std::string& name, int index) const {
  for (auto& m : loaded_.menus)
    if (SameName(m->Name(), name) && (index == -2 || m->Index() == index)) return m.get();
  return nullptr;
}

Menu& Form::Menus(const std::string& name) {
  EnsureLoaded();
  if (Menu* m = FindMenu(name, -2)) {
    // The lowest element of an array.
    if (m->Index() >= 0) return m->Item(m->Indexes().front());
    return *m;
  }
  NotFound(name);
}

Menu& Form::Menus(const std::string& name, int index) {
  return Menus(name).Item(index);
}

namespace {
Menu* FindEntry(Menu& menu, const std::string& name, int index) {
  for (Menu* m : menu.Entries()) {
    if (SameName(m->Name(), name) && (index < 0 || m->Index() == index)) return m;
    if (Menu* deeper = FindEntry(*m, name, index)) return deeper;
  }
  return nullptr;
}
}  // namespace

void Form::PopupMenu(Menu& menu, int x, int y) {
  EnsureLoaded();
  QMenu* m = menu.EnsureMenu();
  QPoint at = client_->mapFromGlobal(QCursor::pos());
  if (x >= 0 && y >= 0)
    at = loaded_.scale_mode == vbPixels ? QPoint(x, y) : QPoint(TwipsToPixels(x), TwipsToPixels(y));
  const std::string what = "pop-up menu " + menu.Name() + " of " + name_;
  if (auto answerer = win::GetModalAnswerer()) {
    menu.Raise();  // the menu opens
    PopupMenuRequest r(*this, menu);
    r.owner = hWnd();
    r.where = POINT{at.x(), at.y()};
    const LONG_PTR answer = answerer->Answer(r);
    if (answer == 0) Unanswered(what, "the installed answerer gave no answer");
    if (answer == IDOK && !r.chosen.empty()) {
      Menu* chosen = FindEntry(menu, r.chosen, r.chosen_index);
      if (!chosen) Unanswered(what, "the answerer chose an entry the menu does not have");
      chosen->Click();
    }
    return;
  }
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  if (qpa && std::strcmp(qpa, "offscreen") == 0) Unanswered(what, "no answerer is installed");
  m->exec(client_->mapToGlobal(at));
}

}  // namespace vlr::forms
