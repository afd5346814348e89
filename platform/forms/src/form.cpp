// Forms: load and unload, the event order, show and the modal seam, properties in twips.
#include "form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "forms_internal.h"
#include "menu.h"
#include "runtime.h"
#include "standard_controls.h"

namespace vlr::forms {
namespace {

constexpr const char* kFormProperty = "vlrForm";
// Order of creation of every widget, so the Controls collection can list them as made.
constexpr const char* kSequenceProperty = "vlrSeq";

std::vector<Form*> g_forms;  // load order
Form* g_active = nullptr;    // the active top-level form
MDIForm* g_mdi = nullptr;

QString Q(const std::string& s) { return QString::fromUtf8(s.c_str()); }
std::string U(const QString& s) { return s.toUtf8().toStdString(); }

bool Listed(const Form* f) { return std::find(g_forms.begin(), g_forms.end(), f) != g_forms.end(); }

void MarkForm(QWidget* w, Form* f) {
  if (w) w->setProperty(kFormProperty, f ? QVariant::fromValue(reinterpret_cast<quintptr>(f)) : QVariant());
}

bool Offscreen() {
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  return qpa && std::strcmp(qpa, "offscreen") == 0;
}

// Virtual-key codes of the keys a form's KeyDown tells apart.
int KeyCodeOf(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return vbKeyF1 + (key - Qt::Key_F1);
  struct Pair {
    int qt, vk;
  };
  static constexpr Pair kKeys[] = {
      {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09},    {Qt::Key_Backtab, 0x09},  {Qt::Key_Return, 0x0D},
      {Qt::Key_Enter, 0x0D},     {Qt::Key_Shift, 0x10},  {Qt::Key_Control, 0x11},  {Qt::Key_Alt, 0x12},
      {Qt::Key_Pause, 0x13},     {Qt::Key_Escape, 0x1B}, {Qt::Key_Space, 0x20},    {Qt::Key_PageUp, 0x21},
      {Qt::Key_PageDown, 0x22},  {Qt::Key_End, 0x23},    {Qt::Key_Home, 0x24},     {Qt::Key_Left, 0x25},
      {Qt::Key_Up, 0x26},        {Qt::Key_Right, 0x27},  {Qt::Key_Down, 0x28},     {Qt::Key_Insert, 0x2D},
      {Qt::Key_Delete, 0x2E},
  };
  for (const auto& p : kKeys)
    if (p.qt == key) return p.vk;
  return 0;
}

int ShiftOf(Qt::KeyboardModifiers m) {
  return ((m & Qt::ShiftModifier) ? vbShiftMask : 0) | ((m & Qt::ControlModifier) ? vbCtrlMask : 0) |
         ((m & Qt::AltModifier) ? vbAltMask : 0);
}

// The MousePointer values as the desktop's cursor shapes; vbIconPointer has no counterpart
// and shows the arrow.
bool CursorFor(int pointer, Qt::CursorShape* shape) {
  static constexpr Qt::CursorShape kShapes[] = {
      Qt::ArrowCursor,    Qt::ArrowCursor,     Qt::CrossCursor,   Qt::IBeamCursor,
      Qt::ArrowCursor,    Qt::SizeAllCursor,   Qt::SizeBDiagCursor, Qt::SizeVerCursor,
      Qt::SizeFDiagCursor, Qt::SizeHorCursor,  Qt::UpArrowCursor, Qt::WaitCursor,
      Qt::ForbiddenCursor, Qt::BusyCursor,     Qt::WhatsThisCursor, Qt::SizeAllCursor,
  };
  if (pointer < 0 || pointer >= static_cast<int>(std::size(kShapes))) return false;
  *shape = kShapes[pointer];
  return true;
}

void CheckPointer(int pointer) {
  Qt::CursorShape unused;
  if (pointer != vbCustom && !CursorFor(pointer, &unused)) RaiseError(vbErrInvalidProperty);
}

// Once an MDI child is activated, its focus goes back to the control that last had it, as the
// platform does it. The area restores only a widget that takes the focus itself; when the last
// one was a part that takes none (a control's own window in its site), the focus goes to the
// nearest one around it that does, and a focus left on the child's frame goes to the first
// control that takes it.
void FocusControlOf(QMdiSubWindow* sub, QWidget* last) {
  QWidget* now = QApplication::focusWidget();
  if (now != sub && !sub->isAncestorOf(now)) return;
  auto takes = [](QWidget* c) { return c->focusPolicy() != Qt::NoFocus && c->isEnabled() && c->isVisible(); };
  if (last && sub->isAncestorOf(last) && !last->hasFocus() && last->focusPolicy() == Qt::NoFocus) {
    for (QWidget* c = last->parentWidget(); c && c != sub; c = c->parentWidget())
      if (takes(c)) {
        if (c != now) c->setFocus(Qt::OtherFocusReason);
        return;
      }
  }
  if (now != sub) return;
  for (QWidget* c = sub->nextInFocusChain(); c && c != sub; c = c->nextInFocusChain())
    if (sub->isAncestorOf(c) && takes(c)) return c->setFocus(Qt::OtherFocusReason);
}

}  // namespace

// Sees the events of every form's window, and the keys before the controls get them.
class FormHub : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    const QEvent::Type t = e->type();
    if (t == QEvent::ChildAdded) {
      QObject* child = static_cast<QChildEvent*>(e)->child();
      if (child->isWidgetType() && !child->property(kSequenceProperty).isValid())
        child->setProperty(kSequenceProperty, ++sequence_);
      return false;
    }
    if (t == QEvent::KeyPress) return Key(o, static_cast<QKeyEvent*>(e));
    seen_key_ = nullptr;
    if (!o->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(o);
    if (t == QEvent::FocusIn) NoteFocus(w);
    const QVariant v = w->property(kFormProperty);
    if (!v.isValid()) return false;
    Form* f = reinterpret_cast<Form*>(v.value<quintptr>());
    if (f->client_ == w && f->window_ != w) {
      // Resize follows the client area, so ScaleWidth and ScaleHeight are the new ones then.
      if (t == QEvent::Resize && !f->in_load_) f->Form_Resize();
      return false;
    }
    if (f->window_ != w) return false;
    switch (t) {
      case QEvent::Close:
        if (f->unloading_) return false;
        e->ignore();
        f->Unload(vbFormControlMenu);
        return true;
      case QEvent::Resize:
        f->LayoutClient();
        return false;
      case QEvent::WindowStateChange:
        f->Form_Resize();
        return false;
      case QEvent::WindowActivate:
        if (f->style_ != Form::Style::MDIChild) f->Activated();
        return false;
      case QEvent::Hide:
        // A minimized window is not hidden: its modal display goes on.
        if (w->isHidden()) f->EndModal();
        return false;
      default:
        return false;
    }
  }

 private:
  // What an MDI child gives its focus back to when it is activated again.
  static void NoteFocus(QWidget* w) {
    Form* f = Form::Of(w);
    if (f && f->style_ == Form::Style::MDIChild && w != f->window_ && f->window_ && f->window_->isAncestorOf(w))
      f->last_focus_ = w;
  }
  bool Key(QObject* o, QKeyEvent* e) {
    if (rewriting_ || ControlResendingKey() || !o->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(o);
    // Keys inside an open menu are the menu's.
    if (w->inherits("QMenu") || w->inherits("QMenuBar")) return false;
    Form* f = Form::Of(w);
    if (!f || !f->Loaded()) return false;
    // A dialog's own Escape handling would hide it; a form closes on Escape only through a
    // Cancel button of its own.
    if (w == f->window_ && f->style_ == Form::Style::Dialog && e->key() == Qt::Key_Escape) return true;
    // An ignored key travels on to the parents: the form previews it once, at the first.
    if (seen_key_ == e && seen_target_ && w->isAncestorOf(seen_target_)) return false;
    seen_key_ = e;
    seen_target_ = w;
    const bool own = w == f->window_ || w == f->client_;
    if (!f->loaded_.key_preview && !own) return false;
    int code = KeyCodeOf(e->key());
    if (code && !f->KeyDown(code, ShiftOf(e->modifiers()))) return true;
    if (!f->Loaded() || e->text().size() != 1) return false;
    const int ascii = e->text().at(0).unicode();
    const int out = f->KeyPress(ascii);
    if (out == 0) return true;
    if (out == ascii) return false;
    QKeyEvent changed(QEvent::KeyPress, e->key(), e->modifiers(), QString(QChar(out)), e->isAutoRepeat());
    rewriting_ = true;
    QCoreApplication::sendEvent(o, &changed);
    rewriting_ = false;
    return true;
  }

  qulonglong sequence_ = 0;
  const QEvent* seen_key_ = nullptr;
  QPointer<QWidget> seen_target_;
  bool rewriting_ = false;
};

namespace {
void EnsureHub() {
  EnsureQtApplication();
  static FormHub* hub = [] {
    auto* h = new FormHub;
    QCoreApplication::instance()->installEventFilter(h);
    return h;
  }();
  (void)hub;
}
}  // namespace

// ---- Controls

Control& Controls::operator[](long i) const {
  if (i < 0 || i >= Count()) RaiseError(vbErrSubscript);
  return *items_[static_cast<size_t>(i)];
}

Control& Controls::operator()(const std::string& name) const {
  for (Control* c : items_)
    if (QString::compare(c->widget()->objectName(), Q(name), Qt::CaseInsensitive) == 0) return *c;
  Err().Raise(vbErrControlNotFound, {}, "Control '" + name + "' not found");
}

Control& Controls::operator()(const std::string& name, int index) const {
  bool named = false, array = false;
  for (Control* c : items_) {
    if (QString::compare(c->widget()->objectName(), Q(name), Qt::CaseInsensitive) != 0) continue;
    named = true;
    if (c->Index() >= 0) array = true;
    if (c->Index() == index) return *c;
  }
  if (!named) Err().Raise(vbErrControlNotFound, {}, "Control '" + name + "' not found");
  if (!array) Err().Raise(vbErrNotAnArray, {}, "Object not an array");
  Err().Raise(vbErrNoSuchArrayElement, {}, "Control array element '" + std::to_string(index) + "' doesn't exist");
}

// ---- Form

Form::Form(std::string name, Style style) : name_(std::move(name)), style_(style) {}

Form::~Form() {
  g_forms.erase(std::remove(g_forms.begin(), g_forms.end(), this), g_forms.end());
  if (g_active == this) g_active = nullptr;
  if (g_mdi && g_mdi->active_child_ == this) g_mdi->active_child_ = nullptr;
  DestroyWindows();
}

void Form::DestroyWindows() {
  loaded_.menus.clear();
  if (window_) {
    MarkForm(window_, nullptr);
    MarkForm(client_, nullptr);
    delete window_.data();
  }
  for (auto& w : discarded_) delete w.data();
  discarded_.clear();
}

void Form::Use() {
  if (initialized_) return;
  initialized_ = true;
  Form_Initialize();
}

Form* Form::Of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant v = w->property(kFormProperty);
    if (v.isValid()) return reinterpret_cast<Form*>(v.value<quintptr>());
  }
  return nullptr;
}

void Form::CreateWindowWidgets() {
  if (style_ == Style::MDIChild) {
    MDIForm* mdi = TheMDIForm();
    if (!mdi) throw std::logic_error("the document window " + name_ + " has no MDI frame");
    // A document window brings its frame with it.
    mdi->EnsureLoaded();
    if (mdi->window_->isHidden()) mdi->Show();
    client_ = new QWidget;
    auto* sub = mdi->MdiArea()->addSubWindow(client_);
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    window_ = sub;
    return;
  }
  window_ = style_ == Style::Dialog ? new QDialog : new QWidget(nullptr, Qt::Window);
  client_ = new QWidget(window_);
}

void Form::Load() { EnsureLoaded(); }

void Form::EnsureLoaded() {
  if (Loaded()) return;
  Use();
  if (Loaded()) return;  // Initialize used the form
  EnsureHub();
  g_forms.erase(std::remove(g_forms.begin(), g_forms.end(), this), g_forms.end());
  loaded_ = LoadState{};
  CreateWindowWidgets();
  // A form is drawn in the button face colour, as the labels, frames and buttons on it are;
  // without it they would stand as grey boxes on the toolkit's lighter window colour.
  {
    const COLORREF face = ColorRefOf(vbButtonFace);
    const QColor colour(face & 0xFF, (face >> 8) & 0xFF, (face >> 16) & 0xFF);
    QPalette p = window_->palette();
    p.setColor(QPalette::Window, colour);
    p.setColor(QPalette::Button, colour);
    window_->setPalette(p);
  }
  window_->setObjectName(Q(name_));
  window_->setWindowTitle(Q(name_));
  MarkForm(window_, this);
  MarkForm(client_, this);
  // The native window exists from the load on, so the frame and the owner are known before
  // the first show.
  if (window_->isWindow()) window_->winId();
  g_forms.push_back(this);
  const QSize before = window_->size();
  Design(client_);
  // A dialog whose design gives it no size fits its controls, with the margin they keep on the
  // left and top, rather than keeping the toolkit's default window.
  if (style_ == Style::Dialog && window_->size() == before) {
    const QRect used = client_->childrenRect();
    if (used.isValid()) {
      const int margin = std::clamp(std::min(used.left(), used.top()), 4, 16);
      ResizeWindow(used.right() + 1 + margin, used.bottom() + 1 + margin);
    }
  }
  LayoutClient();
  in_load_ = true;
  Form_Load();
  in_load_ = false;
  if (Loaded() && style_ == Style::MDIChild) {
    window_->show();
    g_mdi->MdiArea()->setActiveSubWindow(static_cast<QMdiSubWindow*>(window_.data()));
    g_mdi->RefreshWindowList();
  }
}

void Form::LayoutClient() {
  if (!window_ || !client_ || style_ == Style::MDIChild || style_ == Style::MDIFrame) return;
  int top = 0;
  if (menu_bar_) {
    bool any = false;
    for (QAction* a : menu_bar_->actions()) any = any || a->isVisible();
    menu_bar_->setVisible(any);
    if (any) {
      top = menu_bar_->heightForWidth(window_->width());
      if (top <= 0) top = menu_bar_->sizeHint().height();
      menu_bar_->setGeometry(0, 0, window_->width(), top);
    }
  }
  client_->setGeometry(0, top, window_->width(), std::max(0, window_->height() - top));
}

void Form::Activated() {
  if (g_active == this) return;
  Form* old = g_active;
  g_active = this;
  if (old && Listed(old) && old->Loaded()) old->Form_Deactivate();
  if (g_active == this && Loaded()) Form_Activate();
}

void Form::Place(Form* owner) {
  if (loaded_.placed || style_ == Style::MDIChild) return;
  loaded_.placed = true;
  const int p = loaded_.startup_position;
  if (p != vbStartUpOwner && p != vbStartUpScreen) return;
  QRect base;
  if (p == vbStartUpOwner && owner && owner->Loaded()) {
    QWidget* ow = owner->window_;
    base = ow->isWindow() ? ow->frameGeometry() : QRect(ow->mapToGlobal(QPoint(0, 0)), ow->size());
  } else if (QScreen* s = QGuiApplication::primaryScreen()) {
    base = s->geometry();
  }
  const QSize size = window_->frameGeometry().size();
  window_->move(base.x() + (base.width() - size.width()) / 2, base.y() + (base.height() - size.height()) / 2);
}

// An owned window stays above its owner and has no task-bar button of its own.
void Form::SetOwner(Form* owner) {
  if (style_ == Style::MDIChild) return;
  // A fixed dialog shown without an owner is owned by the active form: dialogs have no
  // task-bar button.
  if (!owner && loaded_.border_style == vbFixedDialog && g_active != this && Listed(g_active)) owner = g_active;
  if (!owner || !owner->Loaded() || owner == this) return;
  QWidget* top = owner->window_->window();
  top->winId();
  window_->winId();  // a change of border style may have dropped the native window
  if (QWindow* h = window_->windowHandle()) h->setTransientParent(top->windowHandle());
}

void Form::Show(int modal, Form* owner) {
  EnsureLoaded();
  if (!Loaded()) return;  // it unloaded itself in Load
  if (modal == vbModal) {
    if (!window_->isHidden()) Err().Raise(vbErrAlreadyShown, {}, "Form already displayed; can't show modally");
    ShowModal(owner);
    return;
  }
  if (style_ == Style::MDIChild) {
    window_->show();
    g_mdi->MdiArea()->setActiveSubWindow(static_cast<QMdiSubWindow*>(window_.data()));
    return;
  }
  SetOwner(owner);
  Place(owner);
  window_->show();
  window_->raise();
  window_->activateWindow();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  if (Loaded() && !window_->isHidden()) Activated();
}

void Form::ShowModal(Form* owner) {
  Form* previous = g_active;
  SetOwner(owner);
  Place(owner);
  window_->setWindowModality(Qt::ApplicationModal);
  window_->show();
  window_->raise();
  window_->activateWindow();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // Activate may unload or hide the form, which ends its modal display at once.
  if (Loaded() && !window_->isHidden()) Activated();
  if (Loaded() && !window_->isHidden()) {
    if (auto answerer = win::GetModalAnswerer()) {
      FormRequest r(*this);
      r.owner = owner ? owner->hWnd() : nullptr;
      if (answerer->Answer(r) == 0) Unanswered("modal form " + name_, "the installed answerer gave no answer");
      if (Loaded() && !window_->isHidden())
        Unanswered("modal form " + name_, "the answerer left it on show");
    } else {
      // Nobody could press a button on an offscreen desktop: stop instead of waiting forever.
      if (Offscreen()) Unanswered("modal form " + name_, "no answerer is installed");
      QEventLoop loop;
      modal_loop_ = &loop;
      loop.exec(QEventLoop::DialogExec);
      modal_loop_ = nullptr;
    }
  }
  if (Loaded()) window_->setWindowModality(Qt::NonModal);
  // The form that was active before gets the activation back.
  if (previous && previous != this && Listed(previous) && previous->Loaded() && !previous->window_->isHidden())
    previous->Activated();
}

void Form::EndModal() {
  if (modal_loop_) modal_loop_->quit();
}

void Form::Unanswered(const std::string& what, const char* why) const {
  std::fprintf(stderr, "forms: the %s was not answered: %s\n", what.c_str(), why);
  std::fflush(stderr);
  std::abort();
}

void Form::Hide() {
  EnsureLoaded();
  if (!Loaded()) return;
  window_->hide();
  EndModal();
  if (g_active == this) g_active = nullptr;
}

bool Form::Visible() {
  EnsureLoaded();
  return Loaded() && !window_->isHidden();
}

void Form::SetVisible(bool on) {
  if (on)
    Show();
  else
    Hide();
}

bool Form::Unload(int unload_mode) {
  if (!Loaded()) return true;
  if (unloading_) return false;
  unloading_ = true;
  struct Done {
    Form* f;
    ~Done() { f->unloading_ = false; }
  } done{this};
  int cancel = 0;
  Form_QueryUnload(cancel, unload_mode);
  if (cancel) return false;
  if (!Loaded()) return true;
  if (style_ == Style::MDIFrame) {
    // Every document window is asked before any goes; one refusal keeps them all.
    const auto children = static_cast<MDIForm*>(this)->Children();
    for (Form* c : children) {
      if (!Listed(c) || !c->Loaded()) continue;
      int child_cancel = 0;
      c->Form_QueryUnload(child_cancel, vbFormMDIForm);
      if (child_cancel) return false;
    }
    for (Form* c : children) {
      if (!Listed(c) || !c->Loaded()) continue;
      int child_cancel = 0;
      c->unloading_ = true;
      c->Form_Unload(child_cancel);
      c->unloading_ = false;
      if (child_cancel) return false;
      if (c->Loaded()) c->Teardown();
    }
  }
  Form_Unload(cancel);
  if (cancel) return false;
  if (Loaded()) Teardown();
  return true;
}

void Form::Teardown() {
  EndModal();
  g_forms.erase(std::remove(g_forms.begin(), g_forms.end(), this), g_forms.end());
  if (g_active == this) g_active = nullptr;
  MDIForm* mdi = style_ == Style::MDIChild ? g_mdi : nullptr;
  const bool was_active_child = mdi && mdi->active_child_ == this;
  if (was_active_child) mdi->active_child_ = nullptr;
  QPointer<QWidget> w = window_;
  MarkForm(window_, nullptr);
  MarkForm(client_, nullptr);
  window_ = nullptr;
  client_ = nullptr;
  menu_bar_ = nullptr;
  // The entries' handlers go before the widgets, which may still be in the middle of an
  // event (a button's Click that unloads its form): they are deleted from the event loop.
  loaded_.menus.clear();
  loaded_ = LoadState{};
  if (w) {
    w->hide();
    w->deleteLater();
    discarded_.erase(std::remove(discarded_.begin(), discarded_.end(), nullptr), discarded_.end());
    discarded_.push_back(w);
  }
  // The window used last before this one becomes the active document window.
  if (was_active_child && mdi->Loaded()) {
    const auto history = mdi->MdiArea()->subWindowList(QMdiArea::ActivationHistoryOrder);
    for (auto it = history.rbegin(); it != history.rend(); ++it)
      if (*it != w && !(*it)->isHidden() && Of(*it)) {
        mdi->MdiArea()->setActiveSubWindow(*it);
        break;
      }
  }
  if (mdi) mdi->RefreshWindowList();
}

void Form::Finish() {
  if (Loaded()) {
    Unload(vbFormCode);
    if (Loaded()) Teardown();
  }
  if (initialized_) Form_Terminate();
}

void FormDeleter::operator()(Form* form) const {
  if (!form) return;
  form->Finish();
  delete form;
}

// ---- Properties

std::string Form::Caption() {
  EnsureLoaded();
  return U(window_->windowTitle());
}
void Form::SetCaption(const std::string& caption) {
  EnsureLoaded();
  window_->setWindowTitle(Q(caption));
  if (style_ == Style::MDIChild && g_mdi) g_mdi->RefreshWindowList();
}
std::string Form::Tag() {
  EnsureLoaded();
  return U(window_->property("tag").toString());
}
void Form::SetTag(const std::string& tag) {
  EnsureLoaded();
  window_->setProperty("tag", Q(tag));
}
bool Form::KeyPreview() {
  EnsureLoaded();
  return loaded_.key_preview;
}
void Form::SetKeyPreview(bool on) {
  EnsureLoaded();
  loaded_.key_preview = on;
}
int Form::StartUpPosition() {
  EnsureLoaded();
  return loaded_.startup_position;
}
void Form::SetStartUpPosition(int position) {
  EnsureLoaded();
  if (position < vbStartUpManual || position > vbStartUpWindowsDefault) RaiseError(vbErrInvalidProperty);
  loaded_.startup_position = position;
}

int Form::BorderStyle() {
  EnsureLoaded();
  return loaded_.border_style;
}
void Form::SetBorderStyle(int style) {
  EnsureLoaded();
  if (style < vbBSNone || style > vbSizableToolWindow) RaiseError(vbErrInvalidProperty);
  loaded_.border_style = style;
  ApplyBorderStyle();
}

bool Form::Fixed() const {
  const int b = loaded_.border_style;
  return b == vbFixedSingle || b == vbFixedDialog || b == vbFixedToolWindow;
}

void Form::ApplyBorderStyle() {
  if (!window_->isWindow()) return;
  const int b = loaded_.border_style;
  Qt::WindowFlags type = style_ == Style::Dialog ? Qt::Dialog : Qt::Window;
  Qt::WindowFlags hints = Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint;
  switch (b) {
    case vbBSNone: hints = Qt::FramelessWindowHint; break;
    case vbFixedSingle: hints |= Qt::WindowMinimizeButtonHint; break;
    case vbSizable: hints |= Qt::WindowMinMaxButtonsHint; break;
    // A fixed dialog has no minimize or maximize box and no task-bar button: a dialog window.
    case vbFixedDialog: type = Qt::Dialog; hints |= Qt::MSWindowsFixedSizeDialogHint; break;
    default: type = Qt::Tool; break;
  }
  const bool shown = !window_->isHidden();
  window_->setWindowFlags(type | hints);
  if (Fixed())
    window_->setFixedSize(window_->size());
  else {
    window_->setMinimumSize(0, 0);
    window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  if (shown) window_->show();
}

void Form::ResizeWindow(int width_px, int height_px) {
  if (Fixed() && window_->isWindow())
    window_->setFixedSize(width_px, height_px);
  else
    window_->resize(width_px, height_px);
  LayoutClient();
}

// Outer geometry: the frame of a top-level window, the sub-window inside the MDI frame.
int Form::Left() {
  EnsureLoaded();
  return PixelsToTwips(window_->isWindow() ? window_->frameGeometry().x() : window_->x());
}
int Form::Top() {
  EnsureLoaded();
  return PixelsToTwips(window_->isWindow() ? window_->frameGeometry().y() : window_->y());
}
int Form::Width() {
  EnsureLoaded();
  return PixelsToTwips(window_->isWindow() ? window_->frameGeometry().width() : window_->width());
}
int Form::Height() {
  EnsureLoaded();
  return PixelsToTwips(window_->isWindow() ? window_->frameGeometry().height() : window_->height());
}
void Form::SetLeft(int twips) { Move(twips, Top(), Width(), Height()); }
void Form::SetTop(int twips) { Move(Left(), twips, Width(), Height()); }
void Form::SetWidth(int twips) { Move(Left(), Top(), twips, Height()); }
void Form::SetHeight(int twips) { Move(Left(), Top(), Width(), twips); }
void Form::Move(int left, int top, int width, int height) {
  EnsureLoaded();
  int w = TwipsToPixels(width), h = TwipsToPixels(height);
  if (window_->isWindow()) {
    const QRect frame = window_->frameGeometry();
    w -= frame.width() - window_->width();
    h -= frame.height() - window_->height();
  }
  window_->move(TwipsToPixels(left), TwipsToPixels(top));
  ResizeWindow(std::max(0, w), std::max(0, h));
}

int Form::ScaleMode() {
  EnsureLoaded();
  return loaded_.scale_mode;
}
void Form::SetScaleMode(int mode) {
  EnsureLoaded();
  if (mode != vbTwips && mode != vbPixels) RaiseError(vbErrInvalidProperty);
  loaded_.scale_mode = mode;
}
int Form::ScaleWidth() {
  EnsureLoaded();
  LayoutClient();
  const int px = client_->width();
  return loaded_.scale_mode == vbPixels ? px : PixelsToTwips(px);
}
int Form::ScaleHeight() {
  EnsureLoaded();
  LayoutClient();
  const int px = client_->height();
  return loaded_.scale_mode == vbPixels ? px : PixelsToTwips(px);
}

int Form::WindowState() {
  EnsureLoaded();
  const Qt::WindowStates s = window_->windowState();
  if (s & Qt::WindowMinimized) return vbMinimized;
  if (s & Qt::WindowMaximized) return vbMaximized;
  return vbNormal;
}
void Form::SetWindowState(int state) {
  EnsureLoaded();
  Qt::WindowStates s = window_->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
  if (state == vbMinimized)
    s |= Qt::WindowMinimized;
  else if (state == vbMaximized)
    s |= Qt::WindowMaximized;
  else if (state != vbNormal)
    RaiseError(vbErrInvalidProperty);
  if (style_ == Style::MDIChild && !window_->isHidden()) {
    auto* sub = static_cast<QMdiSubWindow*>(window_.data());
    if (state == vbMinimized)
      sub->showMinimized();
    else if (state == vbMaximized)
      sub->showMaximized();
    else
      sub->showNormal();
    return;
  }
  window_->setWindowState(s);
}

int Form::MousePointer() {
  EnsureLoaded();
  return loaded_.mouse_pointer;
}
void Form::SetMousePointer(int pointer) {
  EnsureLoaded();
  CheckPointer(pointer);
  loaded_.mouse_pointer = pointer;
  Qt::CursorShape shape;
  if (pointer == vbDefault)
    window_->unsetCursor();
  else if (pointer == vbCustom)
    window_->setCursor(loaded_.mouse_icon);
  else if (CursorFor(pointer, &shape))
    window_->setCursor(QCursor(shape));
}
void Form::SetMouseIcon(const QCursor& cursor) {
  EnsureLoaded();
  loaded_.mouse_icon = cursor;
  if (loaded_.mouse_pointer == vbCustom) window_->setCursor(cursor);
}
void Form::SetIcon(const QIcon& icon) {
  EnsureLoaded();
  window_->setWindowIcon(icon);
}
QIcon Form::Icon() {
  EnsureLoaded();
  return window_->windowIcon();
}

QWidget* Form::Window() {
  EnsureLoaded();
  return window_;
}
QWidget* Form::Client() {
  EnsureLoaded();
  return client_;
}
HWND Form::hWnd() {
  EnsureLoaded();
  return VlrWindowFromWidget(window_);
}

vlr::forms::Controls Form::Controls() {
  EnsureLoaded();
  vlr::forms::Controls c;
  for (QWidget* w : window_->findChildren<QWidget*>()) {
    Control* control = Control::Of(w);
    // Controls of the document windows inside an MDI frame are theirs, not the frame's.
    if (control && Of(w) == this) c.items_.push_back(control);
  }
  std::stable_sort(c.items_.begin(), c.items_.end(), [](Control* a, Control* b) {
    return a->widget()->property(kSequenceProperty).toULongLong() <
           b->widget()->property(kSequenceProperty).toULongLong();
  });
  return c;
}

// ---- The MDI frame

MDIForm::MDIForm(std::string name) : Form(std::move(name), Style::MDIFrame) { g_mdi = this; }

MDIForm::~MDIForm() {
  // The frame's window goes while this object is whole: its signals reach this object.
  DestroyWindows();
  if (g_mdi == this) g_mdi = nullptr;
}

void MDIForm::CreateWindowWidgets() {
  auto* main = new QMainWindow;
  auto* area = new QMdiArea(main);
  main->setCentralWidget(area);
  QObject::connect(area, &QMdiArea::subWindowActivated, area, [this](QMdiSubWindow* sub) {
    ChildActivated(sub);
    // After the area's own focus handling, which follows this signal.
    if (Form* f = sub ? Of(sub) : nullptr) {
      QPointer<QMdiSubWindow> child = sub;
      QPointer<QWidget> last = f->last_focus_;
      QTimer::singleShot(0, sub, [child, last] {
        if (child) FocusControlOf(child, last);
      });
    }
  });
  window_ = main;
  client_ = area;
  active_child_ = nullptr;
}

QMainWindow* MDIForm::MainWindow() {
  EnsureLoaded();
  return static_cast<QMainWindow*>(window_.data());
}
QMdiArea* MDIForm::MdiArea() {
  EnsureLoaded();
  return static_cast<QMdiArea*>(client_.data());
}

Form* MDIForm::ActiveForm() { return active_child_ && Listed(active_child_) ? active_child_ : nullptr; }

std::vector<Form*> MDIForm::Children() const {
  std::vector<Form*> out;
  for (Form* f : g_forms)
    if (f->style_ == Style::MDIChild && f->Loaded()) out.push_back(f);
  return out;
}

void MDIForm::ChildActivated(QMdiSubWindow* sub) {
  // The area reports no window when the frame itself loses the activation: the child stays
  // the active one.
  if (!sub) return;
  Form* f = Of(sub);
  if (!f || f == active_child_ || !f->Loaded() || f->window_ != sub) return;
  Form* old = active_child_;
  active_child_ = f;
  if (old && Listed(old) && old->Loaded()) old->Form_Deactivate();
  if (active_child_ == f && f->Loaded()) f->Form_Activate();
  RefreshWindowList();
}

void MDIForm::RefreshWindowList() {
  if (!Loaded()) return;
  for (auto& m : loaded_.menus)
    if (m->WindowList()) m->RefreshWindowList();
}

void MDIForm::Arrange(int arrangement) {
  EnsureLoaded();
  if (arrangement < vbCascade || arrangement > vbArrangeIcons) RaiseError(vbErrInvalidProperty);
  std::vector<QMdiSubWindow*> normal, icons;
  for (Form* f : Children()) {
    auto* sub = static_cast<QMdiSubWindow*>(f->window_.data());
    if (sub->isHidden()) continue;
    (sub->isMinimized() ? icons : normal).push_back(sub);
  }
  const QRect area = MdiArea()->viewport()->rect();
  if (arrangement == vbArrangeIcons) {
    // Minimized windows in a row along the bottom, from the left.
    int x = 0;
    for (QMdiSubWindow* s : icons) {
      s->move(x, area.height() - s->height());
      x += s->width();
    }
    return;
  }
  const int n = static_cast<int>(normal.size());
  if (n == 0) return;
  for (QMdiSubWindow* s : normal)
    if (s->isMaximized()) s->showNormal();
  if (arrangement == vbCascade) {
    // Each one a title bar lower and further right than the one before, all of one size; the
    // active one last, in front.
    auto active = std::find(normal.begin(), normal.end(), MdiArea()->currentSubWindow());
    if (active != normal.end()) std::rotate(active, active + 1, normal.end());
    const int step = normal.front()->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, normal.front());
    const int w = std::max(area.width() - (n - 1) * step, area.width() / 2);
    const int h = std::max(area.height() - (n - 1) * step, area.height() / 2);
    for (int i = 0; i < n; ++i) {
      normal[static_cast<size_t>(i)]->setGeometry(i * step, i * step, w, h);
      normal[static_cast<size_t>(i)]->raise();
    }
    return;
  }
  // Tiled: one above the other (horizontal) or side by side (vertical), the last one taking
  // what the division leaves.
  const bool rows = arrangement == vbTileHorizontal;
  const int total = rows ? area.height() : area.width();
  const int each = total / n;
  for (int i = 0; i < n; ++i) {
    const int start = i * each;
    const int size = i == n - 1 ? total - start : each;
    if (rows)
      normal[static_cast<size_t>(i)]->setGeometry(0, start, area.width(), size);
    else
      normal[static_cast<size_t>(i)]->setGeometry(start, 0, size, area.height());
  }
}

MDIForm* TheMDIForm() { return g_mdi; }

std::vector<Form*> Forms() {
  std::vector<Form*> out;
  for (Form* f : g_forms)
    if (f->Loaded()) out.push_back(f);
  return out;
}

// ---- Screen

namespace {
int g_screen_pointer = vbDefault;
QCursor g_screen_icon;
bool g_override = false;

void ApplyScreenPointer() {
  if (g_override) QGuiApplication::restoreOverrideCursor();
  g_override = false;
  Qt::CursorShape shape;
  if (g_screen_pointer == vbDefault) return;
  if (g_screen_pointer == vbCustom)
    QGuiApplication::setOverrideCursor(g_screen_icon);
  else if (CursorFor(g_screen_pointer, &shape))
    QGuiApplication::setOverrideCursor(QCursor(shape));
  g_override = true;
}
}  // namespace

int ScreenObject::MousePointer() const { return g_screen_pointer; }
void ScreenObject::SetMousePointer(int pointer) {
  CheckPointer(pointer);
  EnsureQtApplication();
  g_screen_pointer = pointer;
  ApplyScreenPointer();
}
void ScreenObject::SetMouseIcon(const QCursor& cursor) {
  EnsureQtApplication();
  g_screen_icon = cursor;
  if (g_screen_pointer == vbCustom) ApplyScreenPointer();
}
Form* ScreenObject::ActiveForm() const {
  Form* f = g_active && Listed(g_active) ? g_active : nullptr;
  if (f && f == g_mdi && g_mdi->ActiveForm()) return g_mdi->ActiveForm();
  return f;
}
ScreenObject& Screen() {
  static ScreenObject screen;
  return screen;
}

}  // namespace vlr::forms
