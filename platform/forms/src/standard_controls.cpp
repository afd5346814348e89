// What the standard controls share (colours, focus with validation, key events, Default and
// Cancel buttons), and the simple controls: Label, Frame, Image, Line, Shape, the buttons.
#include "standard_controls.h"
#include "forms_internal.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <cmath>
#include <initializer_list>

namespace vlr::forms {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
QColor QColorOf(OLE_COLOR c) {
  const COLORREF rgb = ColorRefOf(c);
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

// The widget a control's keys arrive at may be an inner editor; it names its control here.
constexpr const char* kOwnerProperty = "vlrStandardControl";

StandardControl* OwnerOf(QWidget* w) {
  if (!w) return nullptr;
  const QVariant v = w->property(kOwnerProperty);
  if (v.isValid()) return reinterpret_cast<StandardControl*>(v.value<quintptr>());
  return dynamic_cast<StandardControl*>(Control::Of(w));
}

// The Shift argument of KeyDown and KeyUp: 1 Shift, 2 Ctrl, 4 Alt.
constexpr int kShiftMask = 1;
int ShiftOf(Qt::KeyboardModifiers m) {
  return ((m & Qt::ShiftModifier) ? kShiftMask : 0) | ((m & Qt::ControlModifier) ? 2 : 0) |
         ((m & Qt::AltModifier) ? 4 : 0);
}

struct KeyCode {
  int qt;
  int vk;
};
constexpr KeyCode kKeyCodes[] = {
    {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Tab, VK_TAB},       {Qt::Key_Return, VK_RETURN},
    {Qt::Key_Enter, VK_RETURN},   {Qt::Key_Escape, VK_ESCAPE}, {Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, VK_PRIOR},   {Qt::Key_PageDown, VK_NEXT}, {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME},      {Qt::Key_Left, VK_LEFT},     {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},    {Qt::Key_Down, VK_DOWN},     {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},  {Qt::Key_Shift, VK_SHIFT},   {Qt::Key_Control, VK_CONTROL},
    {Qt::Key_Alt, VK_MENU},
};

// The virtual-key code of a key event, 0 for keys the controls do not name.
int VirtualKeyOf(const QKeyEvent* e) {
  const int k = e->key();
  if (k >= Qt::Key_A && k <= Qt::Key_Z) return 'A' + (k - Qt::Key_A);
  if (k >= Qt::Key_0 && k <= Qt::Key_9) return '0' + (k - Qt::Key_0);
  if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return static_cast<int>(VK_F1) + (k - Qt::Key_F1);
  for (const auto& m : kKeyCodes)
    if (m.qt == k) return m.vk;
  return 0;
}

// The character a key press types (the KeyAscii of KeyPress), 0 for none.
int CharOf(const QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 0;  // moves the focus
    default: break;
  }
  const QString t = e->text();
  if (t.size() != 1) return 0;
  const int c = t.at(0).unicode();
  if (e->modifiers() & Qt::ControlModifier) {
    if (c >= 'a' && c <= 'z') return c - 'a' + 1;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
  }
  return c > 0 && c < 256 ? c : 0;
}

// The key a character comes from; Qt's key codes of printable ASCII are the upper-case codes.
int QtKeyOfChar(int c) {
  switch (c) {
    case 8: return Qt::Key_Backspace;
    case 13: return Qt::Key_Return;
    case 27: return Qt::Key_Escape;
    default: break;
  }
  if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
  if (c >= 32 && c < 127) return c;
  return Qt::Key_unknown;
}

CommandButton* FindButton(QWidget* anywhere, bool want_default) {
  QWidget* form = anywhere->window();
  for (CommandButton* b : form->findChildren<CommandButton*>()) {
    if ((want_default ? b->Default() : b->Cancel()) && b->isVisibleTo(form) && b->isEnabled()) return b;
  }
  return nullptr;
}

// Focus moves: Validate of the control left, then LostFocus, then GotFocus of the new one.
// Validation belongs to moves within one form: a message box a Validate shows takes the focus
// without validating again.
bool g_restoring_focus = false;
bool g_validating = false;
void OnFocusChanged(QWidget* old, QWidget* now) {
  // A window giving up the focus (deactivated, closing) is no move between controls.
  if (g_restoring_focus || !now) return;
  StandardControl* from = OwnerOf(old);
  StandardControl* to = OwnerOf(now);
  if (from == to) return;
  if (from && from->Validate && !g_validating && now->window() == old->window()) {
    const bool validates = to ? to->CausesValidation() : true;
    if (validates) {
      bool cancel = false;
      g_validating = true;
      from->Validate(cancel);
      g_validating = false;
      if (cancel) {
        g_restoring_focus = true;
        old->setFocus(Qt::OtherFocusReason);
        g_restoring_focus = false;
        return;
      }
    }
  }
  if (from && from->LostFocus) from->LostFocus();
  if (to && to->GotFocus) to->GotFocus();
}

void WatchFocusOnce() {
  static bool connected = false;
  if (connected || !qApp) return;
  QObject::connect(qApp, &QApplication::focusChanged, qApp, &OnFocusChanged);
  connected = true;
}

}  // namespace

StandardControl* StandardControlOf(QWidget* widget) { return OwnerOf(widget); }

bool ValidateControls(QWidget* form) {
  QWidget* focus = form ? form->focusWidget() : nullptr;
  StandardControl* control = OwnerOf(focus);
  if (!control || !control->Validate || g_validating) return true;
  bool cancel = false;
  g_validating = true;
  control->Validate(cancel);
  g_validating = false;
  return !cancel;
}

COLORREF ColorRefOf(OLE_COLOR color) {
  COLORREF out = 0;
  if (FAILED(OleTranslateColor(color, nullptr, &out))) return color & 0xFFFFFF;
  return out;
}

// Sees the keys of a control's key target before the widget does, and the presses of a mouse
// whose focus move a Validate refused.
class KeyWatcher : public QObject {
 public:
  KeyWatcher(StandardControl* control, QObject* parent) : QObject(parent), control_(control) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type t = event->type();
    if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick) {
      // The press has given the focus by now; a control that takes it on a click but has not
      // got it (nor its focus proxy inside it) was refused, and a refused click does nothing:
      // no Click, no toggle.
      auto* w = static_cast<QWidget*>(watched);
      const QWidget* focus = w->window()->focusWidget();
      return (w->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus && w->isEnabled() && focus &&
             focus != w && !w->isAncestorOf(focus);
    }
    if (t != QEvent::KeyPress && t != QEvent::KeyRelease) return false;
    return control_->HandleKey(static_cast<QWidget*>(watched), event);
  }

 private:
  StandardControl* control_;
};

StandardControl::StandardControl(QWidget* self, OLE_COLOR back, OLE_COLOR fore)
    : Control(self), back_(back), fore_(fore) {
  WatchFocusOnce();
}

// Inner widgets outlive this part of the control by a moment (the widget part deletes them);
// a focus change then must not find it.
StandardControl::~StandardControl() {
  for (const QPointer<QWidget>& target : key_targets_)
    if (target) target->setProperty(kOwnerProperty, QVariant());
}

void StandardControl::SetBackColor(OLE_COLOR color) {
  back_ = color;
  ApplyColors();
}
void StandardControl::SetForeColor(OLE_COLOR color) {
  fore_ = color;
  ApplyColors();
}

namespace {

// The fore colour is an enabled control's text only: the disabled group keeps the system's grey
// text, for the control and for the controls inside it (a frame's buttons inherit its palette).
void SetForeColour(QPalette& p, const QColor& fore, std::initializer_list<QPalette::ColorRole> roles) {
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
    for (const QPalette::ColorRole role : roles) p.setColor(group, role, fore);
}

}  // namespace

void StandardControl::ApplyColors() {
  QPalette p = widget()->palette();
  const QColor back = QColorOf(back_), fore = QColorOf(fore_);
  p.setColor(QPalette::Window, back);
  p.setColor(QPalette::Base, back);
  p.setColor(QPalette::Button, back);
  SetForeColour(p, fore, {QPalette::WindowText, QPalette::Text, QPalette::ButtonText});
  widget()->setPalette(p);
}

void StandardControl::CopyCommonFrom(const StandardControl& o) {
  SetTag(o.Tag());
  SetToolTipText(o.ToolTipText());
  SetEnabled(o.Enabled());
  widget()->setFont(o.widget()->font());
  SetFontCharset(o.FontCharset());
  back_ = o.back_;
  fore_ = o.fore_;
  ApplyColors();
  causes_validation_ = o.causes_validation_;
  // The members of an array share their event procedures.
  GotFocus = o.GotFocus;
  LostFocus = o.LostFocus;
  Validate = o.Validate;
  KeyDown = o.KeyDown;
  KeyUp = o.KeyUp;
  KeyPress = o.KeyPress;
}

std::string StandardControl::Caption() const { RaiseError(vbErrNoMember); }
void StandardControl::SetCaption(const std::string&) { RaiseError(vbErrNoMember); }

void StandardControl::WatchKeys(QWidget* target) {
  if (target != widget()) {
    target->setProperty(kOwnerProperty, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
    key_targets_.emplace_back(target);
  }
  target->installEventFilter(new KeyWatcher(this, target));
}

namespace {
int g_resending = 0;
}  // namespace

bool ControlResendingKey() { return g_resending > 0; }

void StandardControl::InsertChar(QWidget* target, int key_ascii) {
  QKeyEvent again(QEvent::KeyPress, QtKeyOfChar(key_ascii), Qt::NoModifier, QString(QChar(key_ascii)));
  reinjecting_ = true;
  ++g_resending;
  QApplication::sendEvent(target, &again);
  --g_resending;
  reinjecting_ = false;
}

bool StandardControl::HandleKey(QWidget* target, QEvent* event) {
  if (reinjecting_) return false;
  auto* e = static_cast<QKeyEvent*>(event);
  const int shift = ShiftOf(e->modifiers());
  if (event->type() == QEvent::KeyRelease) {
    if (KeyUp && !e->isAutoRepeat()) {
      int code = VirtualKeyOf(e);
      if (code) KeyUp(code, shift);
    }
    return false;
  }
  const bool enter = (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !(shift & ~kShiftMask);
  const bool esc = e->key() == Qt::Key_Escape && shift == 0;
  if (enter || esc) {
    auto* self_button = dynamic_cast<CommandButton*>(this);
    auto* box = dynamic_cast<TextBox*>(this);
    CommandButton* button = nullptr;
    if (enter && self_button)
      button = self_button;  // Enter on a focused button presses that one
    else if (enter && !(box && box->MultiLine()))
      button = FindButton(widget(), true);
    else if (esc)
      button = FindButton(widget(), false);
    if (button) {
      button->click();
      return true;
    }
  }
  int code = VirtualKeyOf(e);
  if (KeyDown && code) {
    KeyDown(code, shift);
    if (code == 0) return true;  // the handler swallowed the key
  }
  const int typed = CharOf(e);
  if (!typed) return false;
  int k = typed;
  if (KeyPress) KeyPress(k);
  if (k == 0) return true;
  if (!AcceptChar(k)) return true;
  if (k != typed) {
    InsertChar(target, k);
    return true;
  }
  return false;
}

// ---- Label
Label::Label(QWidget* parent, const std::string& name) : QLabel(parent), StandardControl(this, vbButtonFace, vbButtonText) {
  SetName(name);
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  ApplyColors();
}

std::string Label::Caption() const { return text().toStdString(); }
void Label::SetCaption(const std::string& caption) {
  setText(Q(caption));
  FitToCaption();
}
void Label::SetAutoSize(bool on) {
  auto_size_ = on;
  FitToCaption();
}
void Label::SetAlignment(int alignment) {
  if (alignment < vbLeftJustify || alignment > vbCenter) RaiseError(vbErrInvalidProperty);
  alignment_ = alignment;
  const Qt::Alignment h = alignment == vbRightJustify ? Qt::AlignRight
                          : alignment == vbCenter     ? Qt::AlignHCenter
                                                      : Qt::AlignLeft;
  setAlignment(h | Qt::AlignTop);
}
void Label::SetWordWrap(bool on) {
  setWordWrap(on);
  FitToCaption();
}
void Label::SetBackStyle(int style) {
  if (style != vbTransparent && style != vbOpaque) RaiseError(vbErrInvalidProperty);
  back_style_ = style;
  ApplyColors();
}

void Label::ApplyColors() {
  StandardControl::ApplyColors();
  setAutoFillBackground(back_style_ == vbOpaque);
}

void Label::FitToCaption() {
  if (!auto_size_) return;
  if (wordWrap()) {
    resize(width(), heightForWidth(width()));
  } else {
    const QSize s = fontMetrics().size(0, text());
    resize(s.width() + 2 * margin() + 2 * frameWidth(), s.height() + 2 * margin() + 2 * frameWidth());
  }
}

void Label::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) FitToCaption();
}
void Label::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && Click) Click();
}
void Label::mouseDoubleClickEvent(QMouseEvent* event) {
  QLabel::mouseDoubleClickEvent(event);
  if (DblClick) DblClick();
}

void Label::CopyFrom(const Label& o) {
  CopyCommonFrom(o);
  setText(o.text());
  back_style_ = o.back_style_;
  ApplyColors();
  setWordWrap(o.wordWrap());
  SetAlignment(o.alignment_);
  auto_size_ = o.auto_size_;
  Click = o.Click;
  DblClick = o.DblClick;
}

// ---- Frame
Frame::Frame(QWidget* parent, const std::string& name) : QGroupBox(parent), StandardControl(this, vbButtonFace, vbButtonText) {
  SetName(name);
  // An etched line around the face: the default style fills a frame lighter than the face, so
  // every label in it would stand as a darker box.
  static QStyle* const etched = QStyleFactory::create("Windows");
  if (etched) setStyle(etched);
  ApplyColors();
}
std::string Frame::Caption() const { return title().toStdString(); }
void Frame::SetCaption(const std::string& caption) { setTitle(Q(caption)); }
void Frame::ApplyColors() {
  QPalette p = palette();
  const QColor back = QColorOf(BackColor()), fore = QColorOf(ForeColor());
  p.setColor(QPalette::Window, back);
  p.setColor(QPalette::Button, back);
  SetForeColour(p, fore, {QPalette::WindowText, QPalette::ButtonText});
  setPalette(p);
}
void Frame::CopyFrom(const Frame& o) {
  CopyCommonFrom(o);
  setTitle(o.title());
}

// ---- Image
namespace {

// The picture drawn at `w` x `h` pixels.
QImage RenderPicture(IPicture* picture, int w, int h) {
  if (!picture || w <= 0 || h <= 0) return {};
  OLE_XSIZE_HIMETRIC hw = 0;
  OLE_YSIZE_HIMETRIC hh = 0;
  picture->get_Width(&hw);
  picture->get_Height(&hh);
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateBitmap(w, h, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, bmp);
  picture->Render(dc, 0, 0, w, h, 0, hh, hw, -hh, nullptr);
  SelectObject(dc, old);
  QImage img = ImageOfBitmap(dc, bmp, w, h);
  DeleteObject(bmp);
  DeleteDC(dc);
  return img;
}

QSize PictureSizePixels(IPicture* picture) {
  OLE_XSIZE_HIMETRIC hw = 0;
  OLE_YSIZE_HIMETRIC hh = 0;
  if (!picture) return {};
  picture->get_Width(&hw);
  picture->get_Height(&hh);
  return QSize(static_cast<int>(std::lround(hw * 96.0 / 2540.0)), static_cast<int>(std::lround(hh * 96.0 / 2540.0)));
}

}  // namespace

Image::Image(QWidget* parent, const std::string& name) : QWidget(parent), StandardControl(this, vbButtonFace, vbButtonText) {
  SetName(name);
}

void Image::SetPicture(IPicture* picture) {
  picture_ = picture;
  if (picture_ && !stretch_) resize(PictureSizePixels(picture_));
  image_ = QImage();
  update();
}
void Image::SetStretch(bool on) {
  stretch_ = on;
  if (!stretch_ && picture_) resize(PictureSizePixels(picture_));
  image_ = QImage();
  update();
}

void Image::paintEvent(QPaintEvent*) {
  if (!picture_) return;
  const QSize want = stretch_ ? size() : PictureSizePixels(picture_);
  if (image_.size() != want) image_ = RenderPicture(picture_, want.width(), want.height());
  QPainter p(this);
  p.drawImage(0, 0, image_);
}
void Image::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && Click) Click();
}
void Image::CopyFrom(const Image& o) {
  CopyCommonFrom(o);
  stretch_ = o.stretch_;
  SetPicture(o.picture_);
  Click = o.Click;
}

// ---- Line
Line::Line(QWidget* parent, const std::string& name) : QWidget(parent), StandardControl(this, vbButtonFace, vbWindowText) {
  SetName(name);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  Place();
}

void Line::SetX1(int t) { x1_ = t; Place(); }
void Line::SetY1(int t) { y1_ = t; Place(); }
void Line::SetX2(int t) { x2_ = t; Place(); }
void Line::SetY2(int t) { y2_ = t; Place(); }
void Line::SetBorderColor(OLE_COLOR c) {
  border_color_ = c;
  update();
}
void Line::SetBorderWidth(int px) {
  if (px < 1) RaiseError(vbErrInvalidProperty);
  border_width_ = px;
  Place();
}

// The widget covers the line's bounding box, widened by the pen.
void Line::Place() {
  const int ax = TwipsToPixels(x1_), ay = TwipsToPixels(y1_), bx = TwipsToPixels(x2_), by = TwipsToPixels(y2_);
  const int pad = border_width_ / 2;
  setGeometry(std::min(ax, bx) - pad, std::min(ay, by) - pad, std::abs(bx - ax) + border_width_,
              std::abs(by - ay) + border_width_);
  update();
}

void Line::paintEvent(QPaintEvent*) {
  const QPoint o = pos();
  const QPoint a(TwipsToPixels(x1_) - o.x(), TwipsToPixels(y1_) - o.y());
  const QPoint b(TwipsToPixels(x2_) - o.x(), TwipsToPixels(y2_) - o.y());
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, false);
  if (border_width_ == 1) {
    p.setPen(QPen(QColorOf(border_color_), 0));
  } else {
    p.setPen(QPen(QColorOf(border_color_), border_width_, Qt::SolidLine, Qt::SquareCap));
  }
  p.drawLine(a, b);
}

void Line::CopyFrom(const Line& o) {
  CopyCommonFrom(o);
  x1_ = o.x1_;
  y1_ = o.y1_;
  x2_ = o.x2_;
  y2_ = o.y2_;
  border_color_ = o.border_color_;
  border_width_ = o.border_width_;
  Place();
}

// ---- Shape
Shape::Shape(QWidget* parent, const std::string& name) : QWidget(parent), StandardControl(this, vbWindowBackground, vbWindowText) {
  SetName(name);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Shape::SetShape(int shape) {
  if (shape < vbShapeRectangle || shape > vbShapeRoundedSquare) RaiseError(vbErrInvalidProperty);
  shape_ = shape;
  update();
}
void Shape::SetFillStyle(int style) {
  if (style < vbFSSolid || style > vbDiagonalCross) RaiseError(vbErrInvalidProperty);
  fill_style_ = style;
  update();
}
void Shape::SetFillColor(OLE_COLOR c) {
  fill_color_ = c;
  update();
}
void Shape::SetBorderColor(OLE_COLOR c) {
  border_color_ = c;
  update();
}
void Shape::SetBorderWidth(int px) {
  if (px < 1) RaiseError(vbErrInvalidProperty);
  border_width_ = px;
  update();
}

void Shape::paintEvent(QPaintEvent*) {
  QRect r = rect();
  if (shape_ == vbShapeSquare || shape_ == vbShapeCircle || shape_ == vbShapeRoundedSquare) {
    const int side = std::min(r.width(), r.height());
    r = QRect(r.x() + (r.width() - side) / 2, r.y() + (r.height() - side) / 2, side, side);
  }
  // The pen lies inside the shape's box.
  const int inset = border_width_ / 2;
  r.adjust(inset, inset, -(border_width_ - inset), -(border_width_ - inset));
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(QColorOf(border_color_), border_width_ == 1 ? 0 : border_width_));
  static constexpr Qt::BrushStyle kFills[] = {Qt::SolidPattern, Qt::NoBrush,   Qt::HorPattern,   Qt::VerPattern,
                                              Qt::BDiagPattern, Qt::FDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
  p.setBrush(QBrush(QColorOf(fill_color_), kFills[fill_style_]));
  const int radius = std::min(r.width(), r.height()) / 6;
  switch (shape_) {
    case vbShapeOval:
    case vbShapeCircle: p.drawEllipse(r); break;
    case vbShapeRoundedRectangle:
    case vbShapeRoundedSquare: p.drawRoundedRect(r, radius, radius); break;
    default: p.drawRect(r); break;
  }
}

void Shape::CopyFrom(const Shape& o) {
  CopyCommonFrom(o);
  shape_ = o.shape_;
  fill_style_ = o.fill_style_;
  fill_color_ = o.fill_color_;
  border_color_ = o.border_color_;
  border_width_ = o.border_width_;
  update();
}

// ---- CommandButton
CommandButton::CommandButton(QWidget* parent, const std::string& name)
    : QPushButton(parent), StandardControl(this, vbButtonFace, vbButtonText) {
  SetName(name);
  // Enter and Esc are ours to route, not a dialog's.
  setAutoDefault(false);
  WatchKeys(this);
  connect(this, &QPushButton::clicked, this, [this] {
    if (Click) Click();
  });
}
std::string CommandButton::Caption() const { return text().toStdString(); }
void CommandButton::SetCaption(const std::string& caption) { setText(Q(caption)); }
void CommandButton::SetDefault(bool on) {
  // One default button per form.
  if (on)
    for (CommandButton* b : window()->findChildren<CommandButton*>())
      if (b != this) b->default_ = false;
  default_ = on;
  // A dialog presses its default button itself when the focus is on a widget of another kind.
  setDefault(on);
}
void CommandButton::SetCancel(bool on) {
  if (on)
    for (CommandButton* b : window()->findChildren<CommandButton*>())
      if (b != this) b->cancel_ = false;
  cancel_ = on;
}
void CommandButton::SetValue(bool on) {
  if (on) click();
}
void CommandButton::CopyFrom(const CommandButton& o) {
  CopyCommonFrom(o);
  setText(o.text());
  Click = o.Click;
}

// ---- CheckBox
CheckBox::CheckBox(QWidget* parent, const std::string& name) : QCheckBox(parent), StandardControl(this, vbButtonFace, vbButtonText) {
  SetName(name);
  setTristate(true);
  WatchKeys(this);
  connect(this, &QCheckBox::stateChanged, this, [this](int) {
    if (Click) Click();
  });
}
std::string CheckBox::Caption() const { return text().toStdString(); }
void CheckBox::SetCaption(const std::string& caption) { setText(Q(caption)); }
int CheckBox::Value() const {
  switch (checkState()) {
    case Qt::Checked: return vbChecked;
    case Qt::PartiallyChecked: return vbGrayed;
    default: return vbUnchecked;
  }
}
void CheckBox::SetValue(int value) {
  if (value < vbUnchecked || value > vbGrayed) RaiseError(vbErrInvalidProperty);
  setCheckState(value == vbChecked ? Qt::Checked : value == vbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
}
// A user's click never greys the box: checked goes to unchecked, anything else to checked.
void CheckBox::nextCheckState() { setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked); }
void CheckBox::CopyFrom(const CheckBox& o) {
  CopyCommonFrom(o);
  setText(o.text());
  Click = o.Click;
  QSignalBlocker quiet(this);
  setCheckState(o.checkState());
}

// ---- OptionButton
OptionButton::OptionButton(QWidget* parent, const std::string& name)
    : QRadioButton(parent), StandardControl(this, vbButtonFace, vbButtonText) {
  SetName(name);
  WatchKeys(this);
  connect(this, &QRadioButton::toggled, this, [this](bool on) {
    if (on && Click) Click();
  });
}
std::string OptionButton::Caption() const { return text().toStdString(); }
void OptionButton::SetCaption(const std::string& caption) { setText(Q(caption)); }
void OptionButton::SetValue(bool on) {
  if (on) {
    setChecked(true);
    return;
  }
  // The group would keep its only button on; the run time lets code turn it off.
  setAutoExclusive(false);
  setChecked(false);
  setAutoExclusive(true);
}
void OptionButton::CopyFrom(const OptionButton& o) {
  CopyCommonFrom(o);
  setText(o.text());
  Click = o.Click;
}

}  // namespace vlr::forms
