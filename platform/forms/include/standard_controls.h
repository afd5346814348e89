#pragma once
// The standard controls of the forms: Label, Frame, Image, Line, Shape, TextBox, CommandButton,
// CheckBox, OptionButton, ComboBox, ListBox and PictureBox, with the run time's properties,
// methods and events, and control arrays with Load and Unload at run time.
//
// Events are std::function members named as the run time names them; an empty one is not
// raised. Colours are OLE_COLOR (0x00BBGGRR, or 0x80000000 | a system colour index). Geometry is
// in twips (Control). Each control works on any QWidget parent.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "control.h"
#include "picture.h"
#include "printer.h"
#include "runtime.h"
#include "win.h"

class QLineEdit;
class QPlainTextEdit;

namespace vlr::forms {

// System colours as OLE_COLOR.
inline constexpr OLE_COLOR vbWindowBackground = 0x80000005;
inline constexpr OLE_COLOR vbWindowText = 0x80000008;
inline constexpr OLE_COLOR vbButtonFace = 0x8000000F;
inline constexpr OLE_COLOR vbButtonText = 0x80000012;
inline constexpr OLE_COLOR vbBlack = 0x000000;
inline constexpr OLE_COLOR vbWhite = 0xFFFFFF;

// The colour an OLE_COLOR stands for (a system colour through GetSysColor).
COLORREF ColorRefOf(OLE_COLOR color);

// Alignment of labels.
inline constexpr int vbLeftJustify = 0;
inline constexpr int vbRightJustify = 1;
inline constexpr int vbCenter = 2;
// BackStyle.
inline constexpr int vbTransparent = 0;
inline constexpr int vbOpaque = 1;

// What every standard control adds to Control: colours, validation, focus and key events.
class StandardControl : public Control {
 public:
  explicit StandardControl(QWidget* self, OLE_COLOR back, OLE_COLOR fore);
  ~StandardControl() override;

  OLE_COLOR BackColor() const { return back_; }
  void SetBackColor(OLE_COLOR color);
  OLE_COLOR ForeColor() const { return fore_; }
  void SetForeColor(OLE_COLOR color);
  // Whether moving the focus to this control first runs the Validate of the control losing it.
  bool CausesValidation() const { return causes_validation_; }
  void SetCausesValidation(bool on) { causes_validation_ = on; }
  // The caption of the controls that have one; the others raise error 438, as a late-bound
  // call of a member the control lacks does.
  virtual std::string Caption() const;
  virtual void SetCaption(const std::string& caption);

  std::function<void()> GotFocus;
  std::function<void()> LostFocus;
  // Raised when the focus is about to leave for a control whose CausesValidation is true;
  // Cancel = true keeps the focus here.
  std::function<void(bool& Cancel)> Validate;
  // KeyCode is the virtual-key code; Shift the vbShiftMask/vbCtrlMask/vbAltMask bits (1, 2, 4,
  // as form.h names them). KeyDown
  // setting KeyCode = 0 swallows the key.
  std::function<void(int& KeyCode, int Shift)> KeyDown;
  std::function<void(int& KeyCode, int Shift)> KeyUp;
  // The character typed; the handler may change it, or drop it with KeyAscii = 0.
  std::function<void(int& KeyAscii)> KeyPress;

 protected:
  // What Load copies from the array's first member besides the class's own properties.
  void CopyCommonFrom(const StandardControl& other);
  // The widget that receives the control's keys (an inner editor for some controls).
  void WatchKeys(QWidget* target);
  // Whether the control takes a character the user typed (after KeyPress); false drops it.
  virtual bool AcceptChar(int /*key_ascii*/) { return true; }
  // Replaces a rewritten character in the key target; the default sends it as a key.
  virtual void InsertChar(QWidget* target, int key_ascii);
  virtual void ApplyColors();

 private:
  friend class KeyWatcher;
  bool HandleKey(QWidget* target, QEvent* event);

  OLE_COLOR back_;
  OLE_COLOR fore_;
  std::vector<QPointer<QWidget>> key_targets_;  // inner widgets that name this control
  bool causes_validation_ = true;
  bool reinjecting_ = false;
};

// The standard control a widget belongs to (an inner editor names its text box), or null.
StandardControl* StandardControlOf(QWidget* widget);
// Runs the Validate of the control that has the focus on `form`, as a form does before it acts
// on its controls (an OK button that may have the focus without validating); false when the
// control keeps the focus (Cancel).
bool ValidateControls(QWidget* form);

// ---- Label
class Label : public QLabel, public StandardControl {
 public:
  explicit Label(QWidget* parent, const std::string& name = {});

  std::string Caption() const override;
  void SetCaption(const std::string& caption) override;
  // The label grows or shrinks to its caption; with WordWrap the width stays and the height
  // follows the wrapped text.
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool on);
  int Alignment() const { return alignment_; }
  void SetAlignment(int alignment);
  bool WordWrap() const { return wordWrap(); }
  void SetWordWrap(bool on);
  int BackStyle() const { return back_style_; }
  void SetBackStyle(int style);

  std::function<void()> Click;
  std::function<void()> DblClick;

  void CopyFrom(const Label& other);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void ApplyColors() override;

 private:
  void FitToCaption();
  bool auto_size_ = false;
  int alignment_ = vbLeftJustify;
  int back_style_ = vbOpaque;
};

// ---- Frame: a captioned container.
class Frame : public QGroupBox, public StandardControl {
 public:
  explicit Frame(QWidget* parent, const std::string& name = {});
  std::string Caption() const override;
  void SetCaption(const std::string& caption) override;
  void CopyFrom(const Frame& other);

 protected:
  // Only the frame's own colours: the text and list colours of the controls inside stay theirs.
  void ApplyColors() override;
};

// ---- Image: a picture, at its own size or stretched to the control.
class Image : public QWidget, public StandardControl {
 public:
  explicit Image(QWidget* parent, const std::string& name = {});
  IPicture* Picture() const { return picture_; }
  // Without Stretch the control takes the picture's size.
  void SetPicture(IPicture* picture);
  bool Stretch() const { return stretch_; }
  void SetStretch(bool on);
  std::function<void()> Click;
  void CopyFrom(const Image& other);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  CComPtr<IPicture> picture_;
  QImage image_;
  bool stretch_ = false;
};

// ---- Line: a straight line between two points of the parent, in twips.
class Line : public QWidget, public StandardControl {
 public:
  explicit Line(QWidget* parent, const std::string& name = {});
  int X1() const { return x1_; }
  int Y1() const { return y1_; }
  int X2() const { return x2_; }
  int Y2() const { return y2_; }
  void SetX1(int twips);
  void SetY1(int twips);
  void SetX2(int twips);
  void SetY2(int twips);
  OLE_COLOR BorderColor() const { return border_color_; }
  void SetBorderColor(OLE_COLOR color);
  int BorderWidth() const { return border_width_; }  // pixels
  void SetBorderWidth(int pixels);
  void CopyFrom(const Line& other);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Place();
  int x1_ = 0, y1_ = 0, x2_ = 0, y2_ = 0;
  OLE_COLOR border_color_ = vbWindowText;
  int border_width_ = 1;
};

// ---- Shape
inline constexpr int vbShapeRectangle = 0;
inline constexpr int vbShapeSquare = 1;
inline constexpr int vbShapeOval = 2;
inline constexpr int vbShapeCircle = 3;
inline constexpr int vbShapeRoundedRectangle = 4;
inline constexpr int vbShapeRoundedSquare = 5;
// FillStyle of shapes and picture boxes.
inline constexpr int vbFSSolid = 0;
inline constexpr int vbFSTransparent = 1;
inline constexpr int vbHorizontalLine = 2;
inline constexpr int vbVerticalLine = 3;
inline constexpr int vbUpwardDiagonal = 4;
inline constexpr int vbDownwardDiagonal = 5;
inline constexpr int vbCross = 6;
inline constexpr int vbDiagonalCross = 7;

class Shape : public QWidget, public StandardControl {
 public:
  explicit Shape(QWidget* parent, const std::string& name = {});
  int ShapeKind() const { return shape_; }
  void SetShape(int shape);
  int FillStyle() const { return fill_style_; }
  void SetFillStyle(int style);
  OLE_COLOR FillColor() const { return fill_color_; }
  void SetFillColor(OLE_COLOR color);
  OLE_COLOR BorderColor() const { return border_color_; }
  void SetBorderColor(OLE_COLOR color);
  int BorderWidth() const { return border_width_; }
  void SetBorderWidth(int pixels);
  void CopyFrom(const Shape& other);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int shape_ = vbShapeRectangle;
  int fill_style_ = vbFSTransparent;
  OLE_COLOR fill_color_ = vbBlack;
  OLE_COLOR border_color_ = vbWindowText;
  int border_width_ = 1;
};

// ---- TextBox. MultiLine is chosen when the box is made, as it is fixed at run time. A
// multi-line box's Text, selection and MaxLength count each line break as CR LF.
class TextBox : public QWidget, public StandardControl {
 public:
  explicit TextBox(QWidget* parent, const std::string& name = {}, bool multi_line = false);
  ~TextBox() override;

  std::string Text() const;
  // Raises Change when the text differs from what it was.
  void SetText(const std::string& text);
  int MaxLength() const { return max_length_; }  // 0: no limit
  void SetMaxLength(int length);
  bool Locked() const { return locked_; }
  void SetLocked(bool on);
  bool MultiLine() const { return multi_line_; }
  std::string PasswordChar() const { return password_char_; }
  void SetPasswordChar(const std::string& ch);
  int SelStart() const;
  void SetSelStart(int start);  // moves the caret there; SelLength becomes 0
  int SelLength() const;
  void SetSelLength(int length);
  std::string SelText() const;
  void SetSelText(const std::string& text);  // replaces the selection

  // The inner editor, where the keys and the focus go.
  QWidget* Editor() const;

  std::function<void()> Change;

  void CopyFrom(const TextBox& other);

 protected:
  bool AcceptChar(int key_ascii) override;
  void InsertChar(QWidget* target, int key_ascii) override;
  void ApplyColors() override;

 private:
  void TextEdited();
  int TextLength() const;  // in the characters Text counts
  QLineEdit* line_ = nullptr;
  QPlainTextEdit* plain_ = nullptr;
  bool multi_line_;
  int max_length_ = 0;
  bool locked_ = false;
  std::string password_char_;
  QString last_text_;
};

// ---- CommandButton
class CommandButton : public QPushButton, public StandardControl {
 public:
  explicit CommandButton(QWidget* parent, const std::string& name = {});
  std::string Caption() const override;
  void SetCaption(const std::string& caption) override;  // "&" marks the access key
  // Enter anywhere on the button's form presses the Default button, Esc the Cancel button.
  bool Default() const { return default_; }
  void SetDefault(bool on);
  bool Cancel() const { return cancel_; }
  void SetCancel(bool on);
  bool Value() const { return false; }
  void SetValue(bool on);  // true presses the button
  std::function<void()> Click;
  void CopyFrom(const CommandButton& other);

 private:
  bool default_ = false;
  bool cancel_ = false;
};

// ---- CheckBox
inline constexpr int vbUnchecked = 0;
inline constexpr int vbChecked = 1;
inline constexpr int vbGrayed = 2;

class CheckBox : public QCheckBox, public StandardControl {
 public:
  explicit CheckBox(QWidget* parent, const std::string& name = {});
  std::string Caption() const override;
  void SetCaption(const std::string& caption) override;
  int Value() const;
  // Raises Click when the value changes, as a user's click does; an unchanged value raises none.
  void SetValue(int value);
  std::function<void()> Click;
  void CopyFrom(const CheckBox& other);

 protected:
  void nextCheckState() override;
};

// ---- OptionButton: one per container is on.
class OptionButton : public QRadioButton, public StandardControl {
 public:
  explicit OptionButton(QWidget* parent, const std::string& name = {});
  std::string Caption() const override;
  void SetCaption(const std::string& caption) override;
  bool Value() const { return isChecked(); }
  void SetValue(bool on);  // true turns the others of the container off and raises Click
  std::function<void()> Click;
  void CopyFrom(const OptionButton& other);
};

// The list members ComboBox and ListBox share.
class ListMembers {
 public:
  virtual ~ListMembers() = default;
  // Adds at `index` (-1: the end, or the sorted place when Sorted); NewIndex is where it went.
  void AddItem(const std::string& text, int index = -1);
  void RemoveItem(int index);
  void Clear();
  std::string List(int index) const;
  void SetList(int index, const std::string& text);
  int ListCount() const;
  LONG ItemData(int index) const;
  void SetItemData(int index, LONG data);
  int NewIndex() const { return new_index_; }
  bool Sorted() const { return sorted_; }
  void SetSorted(bool on) { sorted_ = on; }

 protected:
  virtual int RowCount() const = 0;
  virtual QString RowText(int row) const = 0;
  virtual void InsertRow(int row, const QString& text) = 0;
  virtual void RemoveRow(int row) = 0;
  virtual void ClearRows() = 0;
  virtual void SetRowText(int row, const QString& text) = 0;
  virtual QVariant RowData(int row) const = 0;
  virtual void SetRowData(int row, const QVariant& data) = 0;
  void CheckIndex(int index) const;  // error 381 outside the list

 private:
  int new_index_ = -1;
  bool sorted_ = false;
};

// ---- ComboBox
inline constexpr int vbComboDropDown = 0;
inline constexpr int vbComboSimple = 1;
inline constexpr int vbComboDropDownList = 2;

class ComboBox : public QComboBox, public StandardControl, public ListMembers {
 public:
  explicit ComboBox(QWidget* parent, const std::string& name = {}, int style = vbComboDropDown);
  int Style() const { return style_; }
  int ListIndex() const { return currentIndex(); }
  // -1 for none; a change raises Click.
  void SetListIndex(int index);
  std::string Text() const;
  // In a drop-down list, selects the entry with that text; in an editable combo, raises Change.
  void SetText(const std::string& text);
  int SelStart() const;
  void SetSelStart(int start);
  int SelLength() const;
  void SetSelLength(int length);

  std::function<void()> Click;
  std::function<void()> Change;
  std::function<void()> DropDown;

  void CopyFrom(const ComboBox& other);

 protected:
  int RowCount() const override { return count(); }
  QString RowText(int row) const override { return itemText(row); }
  void InsertRow(int row, const QString& text) override;
  void RemoveRow(int row) override;
  void ClearRows() override;
  void SetRowText(int row, const QString& text) override { setItemText(row, text); }
  void SetRowData(int row, const QVariant& data) override { setItemData(row, data, Qt::UserRole + 1); }
  QVariant RowData(int row) const override { return itemData(row, Qt::UserRole + 1); }
  void showPopup() override;
  bool AcceptChar(int key_ascii) override;

 private:
  int style_;
  int quiet_ = 0;  // list edits that must raise no Click
};

// ---- ListBox
inline constexpr int vbMultiSelectNone = 0;
inline constexpr int vbMultiSelectSimple = 1;
inline constexpr int vbMultiSelectExtended = 2;

class ListBox : public QListWidget, public StandardControl, public ListMembers {
 public:
  explicit ListBox(QWidget* parent, const std::string& name = {});
  int ListIndex() const { return currentRow(); }
  // -1 for none; a change raises Click.
  void SetListIndex(int index);
  std::string Text() const;  // the entry at ListIndex
  int MultiSelect() const { return multi_select_; }
  void SetMultiSelect(int mode);
  bool Selected(int index) const;
  void SetSelected(int index, bool on);
  int SelCount() const;
  int TopIndex() const;
  void SetTopIndex(int index);

  std::function<void()> Click;
  std::function<void()> DblClick;

  void CopyFrom(const ListBox& other);

 protected:
  int RowCount() const override { return count(); }
  QString RowText(int row) const override;
  void InsertRow(int row, const QString& text) override;
  void RemoveRow(int row) override;
  void ClearRows() override;
  void SetRowText(int row, const QString& text) override;
  QVariant RowData(int row) const override;
  void SetRowData(int row, const QVariant& data) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  int multi_select_ = vbMultiSelectNone;
  int quiet_ = 0;
  bool clicked_ = false;  // a Click went out during the current mouse press
};

// ---- Scale modes (vbUser, vbTwips, ... are those of printer.h): units per inch at `dpi`;
// 0 for the user scale, which has none of its own.
double ScaleUnitsPerInch(int scale_mode, double dpi);

// ---- PictureBox: draws through a device context into an image of its client area. With
// AutoRedraw the image is kept and shown at every repaint; without it, Paint is raised at every
// repaint so the program draws again.
class PictureBox : public QWidget, public StandardControl {
 public:
  explicit PictureBox(QWidget* parent, const std::string& name = {});
  ~PictureBox() override;

  bool AutoRedraw() const { return auto_redraw_; }
  void SetAutoRedraw(bool on) { auto_redraw_ = on; }
  // The picture stands at the top left under the drawing; AutoSize sizes the box to it.
  IPicture* Picture() const { return picture_; }
  void SetPicture(IPicture* picture);
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool on);

  int ScaleMode() const { return scale_mode_; }
  // A named unit puts the origin back at the top left; vbUser keeps the current scale.
  void SetScaleMode(int mode);
  double ScaleLeft() const { return scale_left_; }
  double ScaleTop() const { return scale_top_; }
  double ScaleWidth() const;
  double ScaleHeight() const;
  // Setting any of these makes the scale the user's own.
  void SetScaleLeft(double v);
  void SetScaleTop(double v);
  void SetScaleWidth(double v);
  void SetScaleHeight(double v);
  // (x1, y1) becomes the top left, (x2, y2) the bottom right.
  void Scale(double x1, double y1, double x2, double y2);
  void Scale();  // back to twips
  double ScaleX(double value, int from_mode, int to_mode) const;
  double ScaleY(double value, int from_mode, int to_mode) const;

  double CurrentX() const { return x_; }
  double CurrentY() const { return y_; }
  void SetCurrentX(double x) { x_ = x; }
  void SetCurrentY(double y) { y_ = y; }
  int DrawWidth() const { return draw_width_; }
  void SetDrawWidth(int pixels);
  int FillStyle() const { return fill_style_; }
  void SetFillStyle(int style);
  OLE_COLOR FillColor() const { return fill_color_; }
  void SetFillColor(OLE_COLOR color) { fill_color_ = color; }

  // Clears to BackColor (and the picture); the current point goes to the top left.
  void Cls();
  // With `box` a rectangle (filled with FillColor/FillStyle), with `fill` filled in `color`.
  void Line(double x1, double y1, double x2, double y2, OLE_COLOR color, bool box = false,
            bool fill = false);
  void Line(double x1, double y1, double x2, double y2) { Line(x1, y1, x2, y2, ForeColor()); }
  void PSet(double x, double y, OLE_COLOR color);
  void PSet(double x, double y) { PSet(x, y, ForeColor()); }
  // The colour at a point, -1 outside the box.
  LONG Point(double x, double y);
  // Writes at the current point; with `new_line` the current point goes to the next line at the
  // left edge, otherwise it follows the text.
  void Print(const std::string& text, bool new_line = true);
  double TextWidth(const std::string& text);
  double TextHeight(const std::string& text);
  // Without a size the picture keeps its own.
  void PaintPicture(IPicture* picture, double x, double y, double width = -1, double height = -1);

  // The device context over the box's image; valid until the box is resized or goes.
  HDC hDC();
  // A copy of what the box shows.
  QImage Snapshot();

  std::function<void()> Paint;
  std::function<void()> Click;
  std::function<void()> Resize;

  void CopyFrom(const PictureBox& other);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void ApplyColors() override;  // a new BackColor clears the box

 private:
  void EnsureSurface();
  void SelectFont();
  int ToPixelX(double x) const;
  int ToPixelY(double y) const;
  double UnitsPerPixelX() const;
  double UnitsPerPixelY() const;

  bool auto_redraw_ = false;
  bool auto_size_ = false;
  CComPtr<IPicture> picture_;
  int scale_mode_ = vbTwips;
  double scale_left_ = 0, scale_top_ = 0;
  double user_width_ = 0, user_height_ = 0;  // the user scale's extent
  double x_ = 0, y_ = 0;
  int draw_width_ = 1;
  int fill_style_ = vbFSTransparent;
  OLE_COLOR fill_color_ = vbBlack;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_bitmap_ = nullptr;
  HFONT font_ = nullptr;
  bool painting_ = false;
};

// ---- Control arrays: one name, members by Index. Members made with the form are the design-time
// members; Load makes a new one at run time, a copy of the lowest-indexed member's properties
// (not Visible, Index nor TabIndex), hidden until the program shows it.
template <class T>
class ControlArray {
 public:
  explicit ControlArray(std::string name) : name_(std::move(name)) {}
  ControlArray(const ControlArray&) = delete;
  ControlArray& operator=(const ControlArray&) = delete;

  // A member made with the form.
  T* Add(T* member, int index) {
    if (!member || index < 0) RaiseError(vbErrInvalidCall);
    if (Find(index)) RaiseError(vbErrAlreadyLoaded);
    member->SetName(name_);
    member->SetIndex(index);
    members_[index] = Member{member, true};
    return member;
  }

  // Error 360 when the index is taken, 361 when the array has no member to copy.
  T* Load(int index) {
    if (index < 0) RaiseError(vbErrInvalidCall);
    if (Find(index)) RaiseError(vbErrAlreadyLoaded);
    T* first = First();
    if (!first) RaiseError(vbErrCantLoadOrUnload);
    T* made;
    if constexpr (std::is_same_v<T, TextBox>)
      made = new T(first->parentWidget(), name_, first->MultiLine());
    else if constexpr (std::is_same_v<T, ComboBox>)
      made = new T(first->parentWidget(), name_, first->Style());
    else
      made = new T(first->parentWidget(), name_);
    made->CopyFrom(*first);
    made->SetIndex(index);
    made->setGeometry(first->geometry());
    made->hide();
    members_[index] = Member{made, false};
    return made;
  }

  // Error 362 for a member made with the form, 340 for an index not loaded.
  void Unload(int index) {
    auto it = members_.find(index);
    if (it == members_.end() || !it->second.widget) RaiseError(vbErrNoSuchArrayElement);
    if (it->second.design_time) RaiseError(vbErrCantUnloadDesignTime);
    T* gone = it->second.widget;
    members_.erase(it);
    gone->hide();
    // Unload may come from one of the member's own events.
    gone->deleteLater();
  }

  // Null when there is no member at `index`.
  T* Find(int index) const {
    auto it = members_.find(index);
    return it == members_.end() ? nullptr : it->second.widget.data();
  }
  // Error 340 when there is no member at `index`.
  T& operator()(int index) const {
    T* m = Find(index);
    if (!m) RaiseError(vbErrNoSuchArrayElement);
    return *m;
  }
  int Count() const { return static_cast<int>(Members().size()); }
  int LBound() const { return Indexes().empty() ? 0 : Indexes().front(); }
  int UBound() const { return Indexes().empty() ? -1 : Indexes().back(); }
  // The indexes in use, in order.
  std::vector<int> Indexes() const {
    std::vector<int> out;
    for (const auto& [i, m] : members_)
      if (m.widget) out.push_back(i);
    return out;
  }
  std::vector<T*> Members() const {
    std::vector<T*> out;
    for (const auto& [i, m] : members_)
      if (m.widget) out.push_back(m.widget.data());
    return out;
  }
  const std::string& Name() const { return name_; }

 private:
  struct Member {
    QPointer<T> widget;  // the form may destroy its controls before the array goes
    bool design_time = false;
  };
  T* First() const {
    for (const auto& [i, m] : members_)
      if (m.widget) return m.widget.data();
    return nullptr;
  }

  std::string name_;
  std::map<int, Member> members_;
};

}  // namespace vlr::forms
