/*
 * Keeps one floating tool window that hosts the waveform control in its thumbnail mode.
 * UpdateThumbnailWindow decides from the Application object whether the window should show, makes
 * the form at the first need and otherwise hides it; ReleaseThumbnailWindow unloads and drops it.
 * Loading sets the control up first and then hooks its events, which drive the caption and the
 * topmost switch. The window's left and top pass through the settings between one unload and the
 * next load.
 */
#include "frm_thumbnail.h"

#include "app_settings.h"
#include "application.h"
#include "frm_document.h"
#include "frm_main.h"
#include "mod_methods.h"
#include "runtime.h"
#include "trap.h"
#include "codepage.h"
#include "vb_conv.h"
#include "view_command.h"

using namespace vlr::forms;

namespace {

constexpr DISPID kDocumentChanged = 1, kDisplayChanged = 2, kMouseDown = 5;
constexpr const char* kThumbnailProgID = "VlrWaveformEditor.VlrWaveViewCtl";
constexpr const char* kTopMostTip = "TopMost Window (right click to make Normal)";
constexpr const char* kNormalTip = "Normal Window (right click to make TopMost)";
constexpr LONG kDefaultPosition = 100;  // twips

FormPtr<frmThumbnail>& Instance() {
  static FormPtr<frmThumbnail> form;
  return form;
}

// Automation stores arguments last to first, so with four of them index 3 is the first and index 2
// the second. The value is converted in a copy, and an absent or unconvertible argument counts as
// 0.
LONG Arg(const DISPPARAMS* p, UINT fromLast) {
  if (fromLast >= p->cArgs) return 0;
  CComVariant v(p->rgvarg[fromLast]);
  return SUCCEEDED(v.ChangeType(VT_I4)) ? v.lVal : 0;
}

LONG StoredPosition(const char16_t* key) {
  const std::u16string text =
      GetSetting(u"Velorin\\Ferrowave\\Arb Application", u"Settings", key, u"100");
  const auto n = vb::CLng(to_utf8(text));
  return n.ok() ? n.value : kDefaultPosition;
}

std::string ActiveCaption() {
  CApplication* app = TheApplication();
  frmDocument* doc = app ? app->ActiveDocumentWindow() : nullptr;
  return doc ? doc->Caption() : std::string();
}

}  // namespace

// The later of the two separators counts: "a/b\c.wav" gives "c.wav", and a path that ends in a
// separator gives an empty text.
std::string FileNameFromPath(const std::string& path) {
  const std::size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

void frmThumbnail::Design(QWidget* client) {
  SetBorderStyle(vbFixedToolWindow);
  SetCaption("");
  Move(0, 0, 3000, 1800);
  Window()->setWindowFlag(Qt::Tool, true);
  vovThumbnail_ = new AxControl(client, "vovThumbnail");
  vovThumbnail_->Move(0, 0, 3000, 1800);
}

// Null until Form_Load has created the control, so callers must test the result.
CComPtr<IVlrWaveViewCtl> frmThumbnail::View() {
  CComPtr<IVlrWaveViewCtl> view;
  if (vovThumbnail_ && vovThumbnail_->Unknown())
    vovThumbnail_->Unknown()->QueryInterface(__uuidof(IVlrWaveViewCtl), reinterpret_cast<void**>(&view));
  return view;
}

void frmThumbnail::Form_Load() {
  shell::Quietly([&] {
    shell::Check(vovThumbnail_->Create(kThumbnailProgID));
    CComPtr<IVlrWaveViewCtl> view = View();
    if (!view) RaiseError(91);
    // A thumbnail that shows a whole waveform and its zoom box; it is not one to attach to others.
    // Its type is a design-time choice, so the checks are off while it is set.
    view->put_PropertyCheckingEnabled(VARIANT_FALSE);
    view->put_AttachToThumbnailEnabled(VARIANT_FALSE);
    view->put_DisplayWidthEqualsDocWidth(VARIANT_FALSE);
    shell::Check(view->put_Type(dtViewTypeThumbnail));
    shell::Check(view->put_Mode(dtEditingModeZoomBox));
    view->put_PropertyCheckingEnabled(VARIANT_TRUE);
  });
  // A document change shows the bare file name, a display change the full caption. Both leave the
  // caption empty when no document window is active.
  vovThumbnail_->SetEventHandler(kDocumentChanged, [this](DISPPARAMS*) {
    shell::Quietly([&] { SetCaption(FileNameFromPath(ActiveCaption())); });
  });
  vovThumbnail_->SetEventHandler(kDisplayChanged, [this](DISPPARAMS*) {
    shell::Quietly([&] { SetCaption(ActiveCaption()); });
  });
  vovThumbnail_->SetEventHandler(kMouseDown, [this](DISPPARAMS* p) { Thumbnail_MouseDown(Arg(p, 3), Arg(p, 2)); });
  // Each load starts topmost, because only the position is stored. The flag is set before
  // ApplyTopMost, which reads it.
  shell::Quietly([&] {
    SetCaption("");
    topMost_ = true;
    vovThumbnail_->SetToolTipText(kTopMostTip);
    ApplyTopMost();
    SetLeft(StoredPosition(u"ThumbnailLeft"));
    SetTop(StoredPosition(u"ThumbnailTop"));
  });
}

void frmThumbnail::Form_Resize() {
  if (vovThumbnail_) vovThumbnail_->Move(0, 0, ScaleWidth(), ScaleHeight());
}

void frmThumbnail::Form_Unload(int&) {
  shell::Quietly([&] {
    // A minimized window leaves the stored position as it was.
    if (WindowState() == vbMinimized) return;
    // Zero and negative positions are stored as the default: -50 becomes 100, while 240 stays 240.
    auto store = [](const char16_t* key, long value) {
      SaveSetting(u"Velorin\\Ferrowave\\Arb Application", u"Settings", key,
                  from_utf8(std::to_string(value > 0 ? value : kDefaultPosition)));
    };
    store(u"ThumbnailLeft", Left());
    store(u"ThumbnailTop", Top());
  });
}

void frmThumbnail::Thumbnail_MouseDown(LONG button, LONG shift) {
  if (button != 2 || shift != 0) return;  // the right button alone
  topMost_ = !topMost_;
  ApplyTopMost();
  vovThumbnail_->SetToolTipText(topMost_ ? kTopMostTip : kNormalTip);
}

void frmThumbnail::ApplyTopMost() {
  SetTopMost(hWnd(), topMost_);
  // The desktop keeps the window above the others only when its own window says so.
  QWidget* w = Window();
  // Qt hides a window when its flags change, so the visibility is read first and a window that was
  // on screen is shown again. Without this each toggle would make it vanish.
  const bool shown = w->isVisible();
  w->setWindowFlag(Qt::WindowStaysOnTopHint, topMost_);
  if (shown) w->show();
}

frmThumbnail* ThumbnailWindow() { return Instance().get(); }

void UpdateThumbnailWindow() {
  shell::Quietly([] {
    CApplication* app = TheApplication();
    const bool wanted = app && !app->Terminating() && app->IsVisible() && app->ViewObject().ThumbnailView() &&
                        !app->DocumentWindows().empty();
    if (!wanted) {
      // The hidden form is kept, so a later Show reuses it; no form is made merely to be hidden.
      if (Instance() && Instance()->Loaded()) Instance()->Hide();
      return;
    }
    if (!Instance()) Instance() = NewForm<frmThumbnail>();
    Form* owner = app->MainFormMade() ? &app->TheMainForm() : nullptr;
    Instance()->Show(vbModeless, owner);
  });
}

void ReleaseThumbnailWindow() {
  if (Instance()) {
    // Unloading comes before the reset so that Form_Unload can still store the position.
    shell::Quietly([] { Instance()->Unload(); });
    Instance().reset();
  }
}
