#pragma once
// Forms. A form object lives as long as its owner keeps it and keeps its fields all that time;
// its window comes and goes: Load builds the window and the controls Design puts on it, Unload
// destroys them, and the next use of the form loads it afresh (Load runs again, properties
// set at run time are back to what Design gives them).
//
// The events are virtual members a form overrides, raised in the run time's order: Initialize
// at the first use of the object, Load before the first Resize and Activate, QueryUnload and
// then Unload (either may cancel), Terminate when the object goes (FormPtr).
#include <QCursor>
#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "control.h"
#include "printer.h"
#include "win.h"

class QEventLoop;
class QMainWindow;
class QMdiArea;
class QMdiSubWindow;
class QMenuBar;

namespace vlr::forms {

class Menu;
class MDIForm;

// Show.
inline constexpr int vbModeless = 0;
inline constexpr int vbModal = 1;
// Why a form is being unloaded: QueryUnload's UnloadMode.
inline constexpr int vbFormControlMenu = 0;  // its own close box or window menu
inline constexpr int vbFormCode = 1;         // Unload in code
inline constexpr int vbAppWindows = 2;       // the desktop session ends
inline constexpr int vbAppTaskManager = 3;   // the task manager ends the program
inline constexpr int vbFormMDIForm = 4;      // the MDI frame it belongs to is closing
// WindowState.
inline constexpr int vbNormal = 0;
inline constexpr int vbMinimized = 1;
inline constexpr int vbMaximized = 2;
// BorderStyle.
inline constexpr int vbBSNone = 0;
inline constexpr int vbFixedSingle = 1;
inline constexpr int vbSizable = 2;
inline constexpr int vbFixedDialog = 3;
inline constexpr int vbFixedToolWindow = 4;
inline constexpr int vbSizableToolWindow = 5;
// StartUpPosition.
inline constexpr int vbStartUpManual = 0;
inline constexpr int vbStartUpOwner = 1;
inline constexpr int vbStartUpScreen = 2;
inline constexpr int vbStartUpWindowsDefault = 3;
// ScaleMode: vbTwips and vbPixels of printer.h.
// MousePointer.
inline constexpr int vbDefault = 0;
inline constexpr int vbArrow = 1;
inline constexpr int vbCrosshair = 2;
inline constexpr int vbIbeam = 3;
inline constexpr int vbIconPointer = 4;
inline constexpr int vbSizePointer = 5;
inline constexpr int vbSizeNESW = 6;
inline constexpr int vbSizeNS = 7;
inline constexpr int vbSizeNWSE = 8;
inline constexpr int vbSizeWE = 9;
inline constexpr int vbUpArrow = 10;
inline constexpr int vbHourglass = 11;
inline constexpr int vbNoDrop = 12;
inline constexpr int vbArrowHourglass = 13;
inline constexpr int vbArrowQuestion = 14;
inline constexpr int vbSizeAll = 15;
inline constexpr int vbCustom = 99;  // the MouseIcon
// Arrange.
inline constexpr int vbCascade = 0;
inline constexpr int vbTileHorizontal = 1;
inline constexpr int vbTileVertical = 2;
inline constexpr int vbArrangeIcons = 3;
// KeyDown's Shift argument.
inline constexpr int vbShiftMask = 1;
inline constexpr int vbCtrlMask = 2;
inline constexpr int vbAltMask = 4;
// Key codes are the virtual-key codes (messages.h): vbKeyF1 is VK_F1.
inline constexpr int vbKeyBack = 0x08;
inline constexpr int vbKeyTab = 0x09;
inline constexpr int vbKeyReturn = 0x0D;
inline constexpr int vbKeyEscape = 0x1B;
inline constexpr int vbKeyF1 = 0x70;

// Errors of forms (those of control arrays are in control.h).
inline constexpr LONG vbErrAlreadyShown = 400;        // Show vbModal of a form on show
inline constexpr LONG vbErrControlNotFound = 730;     // "Control 'name' not found"

// A form's controls: every Control among the form's widgets, in creation order. Names are
// compared without regard to case, as the run time looks them up.
class Controls {
 public:
  long Count() const { return static_cast<long>(items_.size()); }
  // 0-based, in creation order; error 9 past the end.
  vlr::forms::Control& operator[](long i) const;
  // The control of that name (the first element of an array); error 730 when there is none.
  vlr::forms::Control& operator()(const std::string& name) const;
  // An element of a control array; error 340 when the array has no such index, 343 when the
  // control is not in an array, 730 when there is no control of that name.
  vlr::forms::Control& operator()(const std::string& name, int index) const;
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  friend class Form;
  std::vector<vlr::forms::Control*> items_;
};

class Form {
 public:
  enum class Style {
    Window,    // a top-level window
    Dialog,    // a top-level dialog (QDialog)
    MDIChild,  // a document window inside the MDI frame
    MDIFrame,  // the MDI frame itself (MDIForm)
  };
  // `name` is the form's own name (frmSendWaveform): the window's objectName and its first
  // caption.
  explicit Form(std::string name, Style style = Style::Window);
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  const std::string& Name() const { return name_; }
  Style style() const { return style_; }

  // ---- Lifecycle
  void Load();
  // Loads the form when needed and shows it. vbModal returns once the form is hidden or
  // unloaded: through the modal seam when an answerer is installed (it drives the form from
  // inside Answer), else in an event loop of its own. Error 400 for vbModal on a form that
  // is already on show.
  void Show(int modal = vbModeless, Form* owner = nullptr);
  void Hide();
  // QueryUnload, then Unload; false when one of them cancelled and the form stays loaded.
  // The MDI frame: its QueryUnload, then every document window's with vbFormMDIForm (one
  // refusal keeps them all), then their Unloads, then its own.
  bool Unload(int unload_mode = vbFormCode);
  bool Loaded() const { return window_ != nullptr; }
  bool Visible();
  void SetVisible(bool on);

  // ---- Properties (each loads the form, as using them does in the run time)
  std::string Caption();
  void SetCaption(const std::string& caption);
  std::string Tag();
  void SetTag(const std::string& tag);
  bool KeyPreview();
  void SetKeyPreview(bool on);
  int BorderStyle();
  void SetBorderStyle(int style);
  int StartUpPosition();
  void SetStartUpPosition(int position);
  // Outer geometry in twips: the screen for a top-level form, the MDI frame's client area
  // for a child.
  int Left();
  int Top();
  int Width();
  int Height();
  void SetLeft(int twips);
  void SetTop(int twips);
  void SetWidth(int twips);
  void SetHeight(int twips);
  void Move(int left, int top, int width, int height);
  // The client area in ScaleMode units (twips unless set to pixels).
  int ScaleMode();
  void SetScaleMode(int mode);
  int ScaleWidth();
  int ScaleHeight();
  int WindowState();
  void SetWindowState(int state);
  int MousePointer();
  void SetMousePointer(int pointer);
  void SetMouseIcon(const QCursor& cursor);  // shown with vbCustom
  void SetIcon(const QIcon& icon);
  QIcon Icon();

  // ---- Controls and menus
  vlr::forms::Controls Controls();
  // A menu entry by name (and index for an array); error 730 when there is none, 340 for a
  // missing index.
  Menu& Menus(const std::string& name);
  Menu& Menus(const std::string& name, int index);
  // Adds a menu to the form's menu bar; Design builds the menus with it.
  Menu& AddMenu(const std::string& name, const std::string& caption);
  // Shows `menu`'s entries as a pop-up menu at the pointer (or at x, y: client twips) and
  // returns after an entry was chosen (its Click has run then) or the menu was dismissed.
  // The menu's own Click runs first, as when it drops down. Through the modal seam.
  void PopupMenu(Menu& menu, int x = -1, int y = -1);

  // ---- The widgets (each loads the form)
  QWidget* Window();  // the top-level widget: QWidget, QDialog, QMdiSubWindow or QMainWindow
  QWidget* Client();  // where the controls are: ScaleWidth x ScaleHeight
  HWND hWnd();
  // The form behind a widget of its window, null for none.
  static Form* Of(const QWidget* widget);

 protected:
  // Puts the controls and menus on a fresh window and sets the form's properties, before
  // Load; runs at every load.
  virtual void Design(QWidget* client) { (void)client; }
  // Raises Initialize the first time the form is used. Every member of Form does it; a public
  // member a derived form adds calls it before it reads fields Form_Initialize sets.
  void Use();

  virtual void Form_Initialize() {}
  virtual void Form_Load() {}
  virtual void Form_Activate() {}
  virtual void Form_Deactivate() {}
  virtual void Form_Resize() {}
  virtual void Form_QueryUnload(int& Cancel, int UnloadMode) { (void)Cancel, (void)UnloadMode; }
  virtual void Form_Unload(int& Cancel) { (void)Cancel; }
  virtual void Form_Terminate() {}
  // With KeyPreview (or when the form itself has the focus) the form sees keys before its
  // controls: KeyCode 0 (or KeyAscii 0) swallows the key; a changed KeyAscii is what the
  // control then gets.
  virtual void Form_KeyDown(int& KeyCode, int Shift) { (void)KeyCode, (void)Shift; }
  virtual void Form_KeyPress(int& KeyAscii) { (void)KeyAscii; }

  // The MDI frame makes its own kind of window.
  virtual void CreateWindowWidgets();

 private:
  friend class FormHub;
  friend class MDIForm;
  friend class Menu;
  friend struct FormDeleter;

  // What a load builds and an unload throws away.
  struct LoadState {
    bool key_preview = false;
    int border_style = vbSizable;
    int startup_position = vbStartUpWindowsDefault;
    int scale_mode = vbTwips;
    int mouse_pointer = vbDefault;
    QCursor mouse_icon;
    bool placed = false;  // StartUpPosition applied
    std::vector<std::unique_ptr<Menu>> menus;
  };

  void EnsureLoaded();
  void Teardown();
  void ApplyBorderStyle();
  void Place(Form* owner);
  void SetOwner(Form* owner);
  void LayoutClient();
  void ShowModal(Form* owner);
  void EndModal();
  void Activated();  // raises Deactivate on the form that was active, then Activate here
  bool KeyDown(int& key_code, int shift) { Form_KeyDown(key_code, shift); return key_code != 0; }
  int KeyPress(int key_ascii) { Form_KeyPress(key_ascii); return key_ascii; }
  Menu* FindMenu(const std::string& name, int index) const;
  [[noreturn]] void Unanswered(const std::string& what, const char* why) const;
  bool Fixed() const;
  void ResizeWindow(int width_px, int height_px);
  void Finish();  // the end of the object: unloads it when loaded, then Terminate
  void DestroyWindows();

  QPointer<QWidget> window_;
  QPointer<QWidget> client_;
  QPointer<QMenuBar> menu_bar_;
  QPointer<QWidget> last_focus_;  // an MDI child's: the widget inside it that last had the focus
  std::string name_;
  Style style_;
  bool initialized_ = false;
  bool unloading_ = false;
  bool in_load_ = false;
  LoadState loaded_;
  QEventLoop* modal_loop_ = nullptr;
  std::vector<QPointer<QWidget>> discarded_;  // windows of earlier loads, deleted later
};

// The end of a form object's life: unloaded when it is still loaded (it cannot stay on show
// without its object), then Terminate, then deleted.
struct FormDeleter {
  void operator()(Form* form) const;
};
template <class T>
using FormPtr = std::unique_ptr<T, FormDeleter>;
template <class T, class... A>
FormPtr<T> NewForm(A&&... args) {
  return FormPtr<T>(new T(std::forward<A>(args)...));
}

// The MDI frame: a QMainWindow whose client area (a QMdiArea) holds the document windows. A
// program has one; its children (Style::MDIChild) load it when they load.
class MDIForm : public Form {
 public:
  explicit MDIForm(std::string name);
  ~MDIForm() override;

  QMainWindow* MainWindow();
  QMdiArea* MdiArea();
  // The active document window, null when there is none.
  Form* ActiveForm();
  // The loaded children in load order.
  std::vector<Form*> Children() const;
  void Arrange(int arrangement);

 protected:
  void CreateWindowWidgets() override;

 private:
  friend class Form;
  friend class Menu;
  void ChildActivated(QMdiSubWindow* sub);
  void RefreshWindowList();
  Form* active_child_ = nullptr;
};
// The program's MDI frame, null when there is none.
MDIForm* TheMDIForm();

// The loaded forms in load order.
std::vector<Form*> Forms();

// The Screen object: the pointer over every window of the program, and the active form (the
// active document window when the MDI frame is active).
struct ScreenObject {
  int MousePointer() const;
  void SetMousePointer(int pointer);
  void SetMouseIcon(const QCursor& cursor);
  Form* ActiveForm() const;
};
ScreenObject& Screen();

// A modal form through the modal seam: the answerer drives `form` (its controls by name,
// Hide or Unload) and answers non-zero once the form is off the screen.
struct FormRequest : win::ModalRequest {
  explicit FormRequest(Form& f) : ModalRequest(win::ModalKind::Form), form(f) {}
  Form& form;
};

}  // namespace vlr::forms
