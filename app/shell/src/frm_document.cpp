/*
 * Hosts a wave view control in an MDI child window and keeps the window's editing state beside it:
 * mode, selected segment, zoom level, markers, captions and the changed flag. Form_Load creates
 * the control, connects its events and attaches a new wave data object, which is listed under the
 * window's Tag until Form_Unload removes it. Setters store a flag and pass it to the view, while
 * view events flow back through the WaveView_ handlers to the status bar, menus and toolbar.
 * Before the control exists View returns an empty pointer, so methods test for it or raise an
 * error.
 */
#include "frm_document.h"

#include <QMdiArea>

#include <cmath>
#include <set>

#include "application.h"
#include "clipboard.h"
#include "gdi.h"
#include "edit_command.h"
#include "frm_main.h"
#include "help_command.h"
#include "file_command.h"
#include "math_command.h"
#include "frm_add_waveform.h"
#include "insert_segment.h"
#include "late_call.h"
#include "mod_methods.h"
#include "toolbar_art.h"
#include "trap.h"
#include "view_command.h"

using namespace vlr::forms;
using shell::Check;

namespace {


// The view's events by dispatch id.
constexpr DISPID kDocumentChanged = 1;
constexpr DISPID kDisplayChanged = 2;
constexpr DISPID kMouseUp = 6;
constexpr DISPID kMouseMove = 7;
constexpr DISPID kDblClick = 8;

// The composite view: the wave view with its horizontal and vertical rulers.
constexpr const char* kViewProgID = "VlrWaveformEditor.VlrWaveViewWithRulersCtl";
constexpr const char* kReadOnlySuffix = " (Read Only)";
// OLE colours run blue, green, red from the high byte. Cyan marks free markers and magenta pinned
// ones, see SetMarkersPinned.
constexpr OLE_COLOR kMarkerCyan = 0xFFFF00;
constexpr OLE_COLOR kMarkerMagenta = 0xFF00FF;

// The constructor and destructor keep this set in step with the windows that exist. Alive can then
// test a kept pointer by its value, without touching the object behind it.
std::set<const frmDocument*>& LiveDocuments() {
  static std::set<const frmDocument*> live;
  return live;
}

// Automation passes arguments in reverse, so index 0 is the last one. The caller must have checked
// cArgs. An argument that cannot be converted counts as 0.
LONG LongArg(const DISPPARAMS* p, UINT fromLast) {
  CComVariant v(p->rgvarg[fromLast]);
  return SUCCEEDED(v.ChangeType(VT_I4)) ? v.lVal : 0;
}
double DoubleArg(const DISPPARAMS* p, UINT fromLast) {
  CComVariant v(p->rgvarg[fromLast]);
  return SUCCEEDED(v.ChangeType(VT_R8)) ? v.dblVal : 0.0;
}

// Rounds to the nearest integer, ties to even, as the run time's CLng does.
LONG RoundEven(double v) { return static_cast<LONG>(std::nearbyint(v)); }

// Dereferences without a test, so it needs a living application object. Code that may run without
// one uses TheApplication or MainWindowIfAny and checks the result.
CApplication& App_() { return *TheApplication(); }

// A copy of a bitmap the caller owns (the clipboard keeps its own).
HBITMAP DuplicateBitmap(HBITMAP source) {
  BITMAP info{};
  // A handle that is not a bitmap gives null, before any device context has been acquired.
  if (!GetObject(source, sizeof info, &info)) return nullptr;
  HDC screen = GetDC(nullptr);
  HDC from = CreateCompatibleDC(screen);
  HDC to = CreateCompatibleDC(screen);
  HBITMAP copy = CreateCompatibleBitmap(screen, info.bmWidth, info.bmHeight);
  HGDIOBJ oldFrom = SelectObject(from, source);
  HGDIOBJ oldTo = SelectObject(to, copy);
  BitBlt(to, 0, 0, info.bmWidth, info.bmHeight, from, 0, 0, SRCCOPY);
  // Both bitmaps must be out of their device contexts before those are deleted: the source still
  // belongs to the clipboard and the copy goes to the caller.
  SelectObject(from, oldFrom);
  SelectObject(to, oldTo);
  DeleteDC(from);
  DeleteDC(to);
  ReleaseDC(nullptr, screen);
  return copy;
}

// Asks MainFormMade first, so that looking for the main window does not create it.
frmMain* MainWindowIfAny() {
  CApplication* app = TheApplication();
  return app && app->MainFormMade() ? &app->TheMainForm() : nullptr;
}

}  // namespace

frmDocument::frmDocument() : Form("frmDocument", Style::MDIChild) { LiveDocuments().insert(this); }

frmDocument::~frmDocument() { LiveDocuments().erase(this); }

bool frmDocument::Alive(const frmDocument* document) { return LiveDocuments().count(document) != 0; }

void frmDocument::Design(QWidget* client) {
  SetCaption("Form1");
  SetKeyPreview(true);
  SetIcon(ProgramIcon());
  // A new window takes most of the frame's client area, as the desktop sizes a new document.
  int width = 9000, height = 5400;
  if (MDIForm* frame = TheMDIForm()) {
    const QSize area = frame->MdiArea()->viewport()->size();
    // A very small area, as before the frame has been laid out, keeps the default size. Otherwise
    // 1000 by 700 pixels gives a window of 750 by 525, converted to twips.
    if (area.width() > 100 && area.height() > 80) {
      width = PixelsToTwips(area.width() * 3 / 4);
      height = PixelsToTwips(area.height() * 3 / 4);
    }
  }
  Move(0, 0, width, height);
  // This makes just the host; the control inside it is created in Form_Load, and until then View
  // and ViewDispatch return empty pointers.
  WaveView_ = new AxControl(client, "WaveView");
}

// Display options start as copies of the application's settings, so a later change in one window
// stays with that window. Segment numbers count from 1, and -1 means that none is selected. The
// window counts as changed until Form_Load finishes.
void frmDocument::Form_Initialize() {
  CApplication* app = TheApplication();
  editMode_ = kModeSelect;
  readOnly_ = false;
  xMarkersOn_ = yMarkersOn_ = markersPinned_ = false;
  selectedSegment_ = -1;
  zoomLevel_ = 1;
  lastXSpan_ = lastYSpan_ = 0;
  if (app) {
    gridOn_ = app->GridOn;
    connectDots_ = app->ConnectDots;
    segmentMarkers_ = app->SegmentMarks;
    expandToFit_ = app->ExpandToFit;
  }
  dirty_ = true;
  memoryName_ = "VOLATILE";
  frequency_ = 1000.0;
  amplitude_ = 0.1;
  offset_ = 0.0;
}

// Prefers the composite's interface and falls back to the plain wave view's. The result is empty
// before loading and before the control is created, so it must be tested.
CComPtr<IVlrWaveViewCtl> frmDocument::View() {
  if (!Loaded() || !WaveView_ || !WaveView_->Created()) return {};
  // The composite answers for the wave view's members through its own interface.
  if (auto rulers = CComPtr<IVlrWaveViewWithRulersCtl>::from(WaveView_->Unknown()))
    return CComPtr<IVlrWaveViewCtl>(static_cast<IVlrWaveViewCtl*>(rulers.get()));
  return CComPtr<IVlrWaveViewCtl>::from(WaveView_->Unknown());
}

// For properties called by name, such as the ruler width or the marker handles, which the plain
// wave view may not have.
CComPtr<IDispatch> frmDocument::ViewDispatch() {
  CComPtr<IDispatch> d;
  if (Loaded() && WaveView_ && WaveView_->Created()) WaveView_->Object(&d);
  return d;
}

// For callers that cannot go on without data. The error it raises has to be caught by a
// surrounding Trap or Quietly, or by the caller.
CComPtr<IVlrWaveData> frmDocument::DataOrRaise() {
  CComPtr<IVlrWaveData> data = DocumentData();
  if (!data) vlr::forms::RaiseError(91);
  return data;
}

CComPtr<IVlrWaveData> frmDocument::DocumentData() {
  CComPtr<IVlrWaveData> data;
  if (CComPtr<IVlrWaveViewCtl> view = View()) view->get_Document(&data);
  return data;
}

// The steps are guarded one by one, so a failure in one does not stop the later ones. Their order
// matters: caption, Tag, control, data, then the application's settings.
void frmDocument::Form_Load() {
  CApplication& app = App_();
  shell::Quietly([&] { SetCaption(app.NewDocName()); });
  shell::Quietly([&] { ::LocalizeForm(*this); });
  // The Tag freezes the first caption as the key of the wave data. Form_Unload looks the data up
  // by it, so later caption changes, such as the read-only suffix, do no harm.
  shell::Quietly([&] { SetTag(Caption()); });
  shell::Quietly([&] {
    // Leaves 85 twips at the left, top and right and 2 at the bottom. The maximum stops a tiny
    // window from giving a negative size. Form_Resize repeats the same numbers.
    WaveView_->Move(85, 85, std::max(0, ScaleWidth() - 170), std::max(0, ScaleHeight() - 87));
    Check(WaveView_->Create(kViewProgID));
    CComPtr<IVlrWaveViewCtl> view = View();
    if (!view) vlr::forms::RaiseError(91);
    // The values the window gives the view when it is made.
    view->put_BackColor(0);
    view->put_ForeColor(0xFFFF);
    // The stored width rule comes first, so the display width that follows is accepted.
    view->put_DisplayWidthEqualsDocWidth(VARIANT_FALSE);
    view->put_DisplayNumPoints(2000);
    view->put_DisplayYMin(-1.0);
    view->put_DisplayYMax(1.0);
    view->put_RestrictToQuantizationLevels(VARIANT_TRUE);
    view->put_NumQuantizationBits(12);
    view->put_GridColor(0x7F7F7F);
    view->put_NumXGridLines(10);
    view->put_NumYGridLines(8);
    view->put_MarkerColor(kMarkerCyan);
    view->put_CursorColor(0x7F7FFF);
    view->put_RubberBandColor(0xC8D0D4);
    view->put_NumPixelsPerDot(3);
    view->put_AttachToThumbnailEnabled(VARIANT_TRUE);
    view->put_ThumbnailZoomBoxEnabled(VARIANT_TRUE);
    view->put_ThumbnailZoomBoxColor(0x80FF80);
    if (auto rulers = CComPtr<IVlrWaveViewWithRulersCtl>::from(WaveView_->Unknown())) {
      rulers->put_RulerBackColor(0x8000000F);
      rulers->put_RulerForeColor(0);
      rulers->put_HorizRulerHeight(36);
      rulers->put_VerticalRulerWidth(36);
      rulers->put_SelectionMarkersEnabled(VARIANT_FALSE);
      rulers->put_SegmentMarkersEnabled(VARIANT_TRUE);
    }
    // Connected after the values above are set, so setting them does not reach the handlers.
    SinkViewEvents();
  });
  shell::Quietly([&] {
    CComPtr<IVlrWaveDataList> list;
    CComPtr<IVlrWaveformManager> manager = GetWaveformManager();
    if (!manager) vlr::forms::RaiseError(91);
    Check(manager->get_WaveDataList(&list));
    CComPtr<IVlrWaveData> data;
    // The name comes from the Tag, the same key that Form_Unload removes.
    Check(list->NewWaveData(CComBSTR(from_utf8(Tag())), VARIANT_TRUE, &data));
    Check(View()->putref_Document(data));
  });
  // A second pass puts the application's settings over the fixed starting values; the horizontal
  // ruler, for instance, goes from 36 to 24.
  shell::Quietly([&] {
    CComPtr<IVlrWaveViewCtl> view = View();
    if (!view) return;
    view->put_CursorEnabled(VARIANT_FALSE);
    view->put_DisplayNumPoints(app.DisplayLength);
    view->put_DisplayWidthEqualsDocWidth(expandToFit_ ? VARIANT_TRUE : VARIANT_FALSE);
    view->put_DisplayYMax(app.YMax);
    view->put_DisplayYMin(app.YMin);
    view->put_NumQuantizationBits(app.QuantizationBits);
    view->put_RestrictToQuantizationLevels(app.QuantizationLevel ? VARIANT_TRUE : VARIANT_FALSE);
    view->put_Mode(static_cast<WaveformEditingMode>(1));
    view->put_GridEnabled(gridOn_ ? VARIANT_TRUE : VARIANT_FALSE);
    if (auto rulers = CComPtr<IVlrWaveViewWithRulersCtl>::from(WaveView_->Unknown())) {
      rulers->put_SegmentMarkersEnabled(segmentMarkers_ ? VARIANT_TRUE : VARIANT_FALSE);
      rulers->put_HorizRulerHeight(24);
      rulers->put_VerticalRulerWidth(34);
    }
    view->put_WaveformStyle(connectDots_ ? 0 : 1);
  });
  shell::Quietly([&] { app.TheMainForm().UpdateMenuButtons(); });
  // Has to be last: attaching the data can raise DocumentChanged, which sets the flag, and a new
  // window must not start as changed.
  dirty_ = false;
}

void frmDocument::SinkViewEvents() {
  WaveView_->SetEventHandler(kDocumentChanged, [this](DISPPARAMS*) { WaveView_DocumentChanged(); });
  WaveView_->SetEventHandler(kDisplayChanged, [this](DISPPARAMS*) { WaveView_DisplayChanged(); });
  WaveView_->SetEventHandler(kMouseUp, [this](DISPPARAMS* p) {
    // With four arguments index 3 is the first, the button, and index 0 the last, the y value. The
    // count test guards the reads in LongArg and DoubleArg.
    if (p->cArgs >= 4) WaveView_MouseUp(LongArg(p, 3), LongArg(p, 2), LongArg(p, 1), DoubleArg(p, 0));
  });
  WaveView_->SetEventHandler(kMouseMove, [this](DISPPARAMS* p) {
    if (p->cArgs >= 4) WaveView_MouseMove(LongArg(p, 3), LongArg(p, 2), LongArg(p, 1), DoubleArg(p, 0));
  });
  WaveView_->SetEventHandler(kDblClick, [this](DISPPARAMS* p) {
    if (p->cArgs >= 4) WaveView_DblClick(LongArg(p, 3), LongArg(p, 2), LongArg(p, 1), DoubleArg(p, 0));
  });
}

// The toolbar is shared by the windows, so it is refreshed for the one that becomes active.
void frmDocument::Form_Activate() {
  shell::Quietly([] { App_().SetToolBarStates(); });
}

void frmDocument::Form_KeyDown(int& KeyCode, int Shift) {
  if (KeyCode == vbKeyF1 && Shift == 0) {
    // Setting the code to 0 consumes the key, so F1 is not handled a second time.
    KeyCode = 0;
    App_().HelpObject().ShowContentAndIndex();
  }
}

// Decides by the reason for closing: the window's own close command asks about this waveform,
// closing the frame asks about all of them, and other reasons pass without a question.
void frmDocument::Form_QueryUnload(int& Cancel, int UnloadMode) {
  shell::Trap("Form.Unload()", kDetails, shell::kNoMessage, [&] {
    CFile* file = App_().FileCommands();
    // CloseWaveform unloads this window while the outer query is still running; the flag lets that
    // inner query through without asking twice.
    if (!file || closingByFile_) return;
    if (UnloadMode == vbFormControlMenu) {
      // The File object asks and, when the user agrees, closes the window itself.
      closingByFile_ = true;
      const bool closed = file->CloseWaveform(true);
      closingByFile_ = false;
      // Its own unload of this window waits for this one, which then goes on.
      Cancel = closed ? 0 : 1;
    } else if (UnloadMode == vbFormMDIForm) {
      // Only a cancelled save keeps the window open; other results let the frame go on closing.
      if (file->SaveAllWaveforms() == CFile::kCancelled) Cancel = 1;
    }
  });
}

void frmDocument::Form_Resize() {
  shell::Trap("Form_Resize", kLogOnly, shell::kNoMessage, [&] {
    // The margins below are in twips, so another scale mode would misplace the view. The separate
    // trap lets the move be tried even if this fails.
    if (ScaleMode() != vbTwips) SetScaleMode(vbTwips);
  });
  shell::Trap("Form_Resize", kLogOnly, shell::kNoMessage, [&] {
    // A resize can arrive before Design has made the control.
    if (WaveView_) WaveView_->Move(85, 85, std::max(0, ScaleWidth() - 170), std::max(0, ScaleHeight() - 87));
  });
}

// Takes the data out of the list, then detaches it from the view, and tells the application last.
// The first two are guarded, so the application hears of the unload even if they fail.
void frmDocument::Form_Unload(int&) {
  shell::Trap("Child_Form()", kDetails, shell::kNoMessage, [&] {
    CComPtr<IVlrWaveformManager> manager = GetWaveformManager();
    if (!manager) vlr::forms::RaiseError(91);
    CComPtr<IVlrWaveDataList> list;
    Check(manager->get_WaveDataList(&list));
    CComVariant key(CComBSTR(from_utf8(Tag())));
    Check(list->Remove(&key));
  });
  shell::Quietly([&] {
    if (CComPtr<IVlrWaveViewCtl> view = View()) view->putref_Document(nullptr);
  });
  if (CApplication* app = TheApplication()) app->DocumentUnloaded(*this);
}

LONG frmDocument::SegmentSelected() {
  Use();
  return selectedSegment_;
}

// The number of points in the data, not the number displayed. It is 0 without data or on failure,
// which IsSelectionEmpty treats as nothing selected.
LONG frmDocument::WaveformLength() {
  LONG n = 0;
  shell::Quietly([&] {
    CComPtr<IVlrWaveData> data = DocumentData();
    if (data) Check(data->get_DataPoints(&n));
  });
  return n;
}

// Returns an empty pointer when no segment is selected or the lookup fails. The collection counts
// from 1, like selectedSegment_, so the number is passed unchanged.
CComPtr<IVlrInsertableSegment> frmDocument::GetCurrentSegment() {
  CComPtr<IVlrInsertableSegment> segment;
  shell::Trap("GetCurrentSegment()", kDetails, shell::kNoMessage, [&] {
    if (selectedSegment_ < 1) return;
    CComPtr<IVlrSegments> segments;
    Check(DataOrRaise()->get_Segments(&segments));
    Check(segments->get_Item(selectedSegment_, &segment));
  });
  return segment;
}

// Strips the suffix only when the window is read-only and the caption really ends with it. "Wave1
// (Read Only)" has 17 characters, the suffix 12, so "Wave1" remains.
std::string frmDocument::GetCaption() {
  std::string caption = Caption();
  const std::string suffix = kReadOnlySuffix;
  if (readOnly_ && caption.size() >= suffix.size() && caption.compare(caption.size() - suffix.size(), suffix.size(), suffix) == 0)
    caption.resize(caption.size() - suffix.size());
  return caption;
}

void frmDocument::SetReadOnly(bool readOnly) {
  Use();
  shell::Quietly([&] {
    // Acts on a change of state only, so repeated calls cannot add the suffix twice.
    if (readOnly && !readOnly_) {
      readOnly_ = true;
      SetCaption(Caption() + kReadOnlySuffix);
    } else if (!readOnly && readOnly_) {
      // Must be read while readOnly_ is still true, because GetCaption removes the suffix only
      // then.
      const std::string plain = GetCaption();
      readOnly_ = false;
      SetCaption(plain);
    }
  });
}

// Starts from true, so a missing view or a failed call counts as empty. Bounds 10 and 10 are
// empty, 10 and 20 are not.
bool frmDocument::IsSelectionEmpty() {
  bool empty = true;
  shell::Quietly([&] {
    if (WaveformLength() == 0) return;
    CComPtr<IVlrWaveViewCtl> view = View();
    if (!view) return;
    LONG left = 0, right = 0;
    Check(view->get_SelectionLeft(&left));
    Check(view->get_SelectionRight(&right));
    empty = (left == 0 && right == 0) || left == right;
  });
  return empty;
}

// The flag is kept even when there is no view to receive it, as in the three setters that follow.
void frmDocument::SetExpandToFit(bool on) {
  Use();
  expandToFit_ = on;
  if (CComPtr<IVlrWaveViewCtl> view = View()) view->put_DisplayWidthEqualsDocWidth(on ? VARIANT_TRUE : VARIANT_FALSE);
}

void frmDocument::SetSegmentMarkers(bool on) {
  Use();
  segmentMarkers_ = on;
  // The plain wave view has no segment markers of its own; the composite view shows them.
  if (CComPtr<IDispatch> view = ViewDispatch())
    shell::Quietly([&] { CallByName(view, u"SegmentMarkersEnabled", DISPATCH_PROPERTYPUT, {CComVariant(on)}); });
}

void frmDocument::SetConnectDots(bool on) {
  Use();
  connectDots_ = on;
  if (CComPtr<IVlrWaveViewCtl> view = View()) view->put_WaveformStyle(on ? 0 : 1);
}

void frmDocument::SetGridOn(bool on) {
  Use();
  gridOn_ = on;
  if (CComPtr<IVlrWaveViewCtl> view = View()) view->put_GridEnabled(on ? VARIANT_TRUE : VARIANT_FALSE);
}

bool frmDocument::CanDoMath() {
  bool can = false;
  shell::Quietly([&] { can = !IsSelectionEmpty(); });
  return can;
}

// Shows the middle half of the current range in both directions. From 0 to 1000 points, h is 500
// and both sides move in by 250, giving 250 to 750. A height range of 0 to 1 has s at 0.5 and
// becomes 0.25 to 0.75.
void frmDocument::ZoomIn() {
  Use();
  // Levels start at 1, so at most five steps in are possible.
  if (zoomLevel_ >= 6) return;
  shell::Trap("Waveform.ZoomIn()", kDetails, shell::kNoMessage, [&] {
    CComPtr<IVlrWaveViewCtl> view = View();
    if (!view) vlr::forms::RaiseError(91);
    const LONG old = zoomLevel_;
    ++zoomLevel_;
    // Widens the ruler with the level: 48 on the step from 1 to 2, 76 from 5 to 6. It is guarded
    // on its own, so a view without this property still zooms.
    shell::Quietly([&] { CallByName(ViewDispatch(), u"VerticalRulerWidth", DISPATCH_PROPERTYPUT, {CComVariant(41 + 7 * old)}); });
    LONG l = 0, r = 0;
    double b = 0, t = 0;
    Check(view->get_ZoomRectLeft(&l));
    Check(view->get_ZoomRectRight(&r));
    Check(view->get_ZoomRectBottom(&b));
    Check(view->get_ZoomRectTop(&t));
    const LONG h = RoundEven((r - l) / 2.0);
    const LONG newLeft = l + RoundEven(h / 2.0);
    const LONG newRight = r - RoundEven(h / 2.0);
    // Half the height of the range shown, so a range off centre zooms in about its middle too.
    const double s = (t - b) / 2.0;
    Check(view->SetZoom(newLeft, newRight, b + s / 2.0, t - s / 2.0));
  });
}

// Returns to level 1 in one go, however many steps were taken in. The ruler goes back to the width
// of 34 that Form_Load gave it.
void frmDocument::ZoomOut() {
  Use();
  if (zoomLevel_ < 2) return;
  shell::Trap("Waveform.ZoomOut()", kDetails, shell::kNoMessage, [&] {
    CComPtr<IVlrWaveViewCtl> view = View();
    if (!view) vlr::forms::RaiseError(91);
    zoomLevel_ = 1;
    Check(view->ZoomOut(2));
    shell::Quietly([&] { CallByName(ViewDispatch(), u"VerticalRulerWidth", DISPATCH_PROPERTYPUT, {CComVariant(34L)}); });
  });
}

// Also hands back the name of the action for the caller to show. On failure it returns false and
// leaves action untouched, so the caller should look at the result first.
bool frmDocument::CanRedo(std::string& action) {
  bool can = false;
  shell::Quietly([&] {
    CComBSTR name;
    VARIANT_BOOL v = VARIANT_FALSE;
    Check(DataOrRaise()->get_CanRedo(&name, &v));
    can = v != VARIANT_FALSE;
    action = to_utf8(name.view());
  });
  return can;
}

bool frmDocument::CanUndo(std::string& action) {
  bool can = false;
  shell::Quietly([&] {
    CComBSTR name;
    VARIANT_BOOL v = VARIANT_FALSE;
    Check(DataOrRaise()->get_CanUndo(&name, &v));
    can = v != VARIANT_FALSE;
    action = to_utf8(name.view());
  });
  return can;
}

void frmDocument::SetMarkersPinned(bool on) {
  Use();
  markersPinned_ = on;
  shell::Quietly([&] {
    // The colour is how the user sees that the markers are pinned.
    if (CComPtr<IVlrWaveViewCtl> view = View()) Check(view->put_MarkerColor(on ? kMarkerMagenta : kMarkerCyan));
  });
}

void frmDocument::SetYMarkersOn(bool on) {
  Use();
  yMarkersOn_ = on;
  // Unlike in SetMarkersPinned, a failure here is not swallowed: Check stands outside a guard, so
  // the caller must be ready for the error. SetXMarkersOn and the two display point methods work
  // the same way.
  if (CComPtr<IVlrWaveViewCtl> view = View()) Check(view->put_YMarkersEnabled(on ? VARIANT_TRUE : VARIANT_FALSE));
}

void frmDocument::SetXMarkersOn(bool on) {
  Use();
  xMarkersOn_ = on;
  if (CComPtr<IVlrWaveViewCtl> view = View()) Check(view->put_XMarkersEnabled(on ? VARIANT_TRUE : VARIANT_FALSE));
}

LONG frmDocument::DisplayPoints() {
  LONG n = 0;
  if (CComPtr<IVlrWaveViewCtl> view = View()) Check(view->get_DisplayNumPoints(&n));
  return n;
}

void frmDocument::SetDisplayPoints(LONG points) {
  if (CComPtr<IVlrWaveViewCtl> view = View()) Check(view->put_DisplayNumPoints(points));
}

// Clears the changed flag, which WaveView_DocumentChanged sets again at the next change of the
// data.
void frmDocument::CleanIt() {
  Use();
  dirty_ = false;
}

// Prepares the view, pointer and marker handles for the mode, and records the mode last. A failed
// view call or an unknown mode therefore leaves the former mode in force, and the status bar and
// menus are not refreshed.
void frmDocument::SetEditMode(LONG mode) {
  Use();
  shell::Trap("Document.EditMode()", kDetails, shell::kNoMessage, [&] {
    CComPtr<IVlrWaveViewCtl> view = View();
    auto viewMode = [&](LONG m) {
      if (view) Check(view->put_Mode(static_cast<WaveformEditingMode>(m)));
    };
    // Called by name and guarded, so a view without handles does not stop the change of mode.
    auto handles = [&](bool on) {
      if (CComPtr<IDispatch> d = ViewDispatch())
        shell::Quietly([&] { CallByName(d, u"MarkerHandlesEnabled", DISPATCH_PROPERTYPUT, {CComVariant(on)}); });
    };
    switch (mode) {
      case kModeSelect:
        SetMousePointer(vbDefault);
        handles(false);
        viewMode(1);
        break;
      case kModeFreeHand:
      case kModeLineDraw:
        // Drawing starts without a selection, and this also forgets the selected segment.
        ClearSelection();
        handles(false);
        SetMousePointer(vbDefault);
        // The number goes to the view unchanged, so these two constants must equal the view's own
        // mode values. The other cases pass fixed numbers.
        viewMode(mode);
        App_().EditObject().ResetUndoRedo();
        break;
      case kModeZoom:
        handles(false);
        SetMousePointer(vbDefault);
        viewMode(4);
        break;
      case kModeMarker:
        // The view itself stays in mode 1, as for selecting; the handles, the pointer and
        // editMode_ are what set marker mode apart.
        handles(true);
        SetMouseIcon(MarkerCursor());
        SetMousePointer(vbCustom);
        viewMode(1);
        break;
      // Changes nothing in the view or the pointer; the mode is just recorded and shown.
      case kModeWait:
        break;
      default:
        // The error is filled in by hand because nothing was raised here, and Report needs a
        // number and text to show. The return skips the assignment of editMode_.
        vlr::forms::Err().Clear();
        vlr::forms::Err().Number = 380;
        vlr::forms::Err().Description = vlr::forms::ErrorDescription(380);
        shell::Report("ChildDoc.EditMode", kMessage, 999);
        return;
    }
    editMode_ = mode;
    if (frmMain* main = MainWindowIfAny()) {
      main->UpdateStatusBar(mode, 0, 0, WaveformLength());
      main->UpdateMenuButtons();
    }
  });
}

void frmDocument::ClearSelection() {
  shell::Quietly([&] {
    if (CComPtr<IVlrWaveViewCtl> view = View()) Check(view->SetSelection(0, 0));
  });
  // Outside the guard, so the segment is forgotten even if the view call fails.
  selectedSegment_ = -1;
}

void frmDocument::GetWaveformParameters(std::string& name, double& frequency, double& amplitude, double& offset) {
  Use();
  name = memoryName_;
  frequency = frequency_;
  amplitude = amplitude_;
  offset = offset_;
}

void frmDocument::SetWaveformParameters(const std::string& name, double frequency, double amplitude, double offset) {
  Use();
  memoryName_ = name;
  frequency_ = frequency;
  amplitude_ = amplitude;
  offset_ = offset;
}

// The view can hand over its picture only by way of the clipboard here, so the clipboard's former
// content is replaced. The result is a duplicate that the caller must delete, or null on failure.
HBITMAP frmDocument::GetPicture(bool, bool whiteBackground) {
  HBITMAP picture = nullptr;
  CComPtr<IVlrWaveViewCtl> view = View();
  OLE_COLOR back = 0, fore = 0;
  bool swapped = false;
  shell::Trap("MDI_Child.GetPicture()", kDetails, shell::kNoMessage, [&] {
    if (!view) vlr::forms::RaiseError(91);
    if (whiteBackground) {
      Check(view->get_BackColor(&back));
      Check(view->get_ForeColor(&fore));
      // Set once both old colours are known and before either is changed, so a failure in the
      // lines below still gets the colours restored.
      swapped = true;
      Check(view->put_BackColor(0xFFFFFF));
      Check(view->put_ForeColor(0));
    }
    Check(view->Copy());
    if (!OpenClipboard(hWnd())) vlr::forms::RaiseError(521);
    HANDLE h = GetClipboardData(CF_BITMAP);
    if (h) picture = DuplicateBitmap(static_cast<HBITMAP>(h));
    // Closed before the test that may raise an error; otherwise the clipboard would stay open and
    // blocked for other programs.
    CloseClipboard();
    if (!picture) vlr::forms::RaiseError(521);
  });
  // This runs after a failure too. The flag can be true only if the view was there, so the pointer
  // needs no new test.
  if (swapped) {
    view->put_BackColor(back);
    view->put_ForeColor(fore);
  }
  return picture;
}

void frmDocument::UpdateStatus(LONG x, double y) {
  if (frmMain* main = MainWindowIfAny()) main->UpdateStatusBar(editMode_, x, y, WaveformLength());
}

void frmDocument::WaveView_DocumentChanged() {
  shell::Quietly([&] {
    if (!View()) return;
    if (frmMain* main = MainWindowIfAny()) main->UpdateStatusBar(editMode_, 0, 0, DisplayPoints());
    App_().SetToolBarStates();
  });
  // Outside the guard, so the change is recorded even when the status bar or toolbar could not be
  // refreshed.
  dirty_ = true;
}

// In select mode it works out whether the selection is exactly one segment, in marker mode it
// reports the distance between the markers, and in other modes it just refreshes the status bar.
void frmDocument::WaveView_DisplayChanged() {
  shell::Quietly([&] {
    CComPtr<IVlrWaveViewCtl> view = View();
    if (!view) return;
    frmMain* main = MainWindowIfAny();
    if (editMode_ == kModeSelect) {
      LONG left = 0, right = 0;
      Check(view->get_SelectionLeft(&left));
      Check(view->get_SelectionRight(&right));
      if ((left == 0 && right == 0) || left == right) {
        selectedSegment_ = -1;
      } else {
        CComPtr<IVlrSegments> segments;
        Check(DataOrRaise()->get_Segments(&segments));
        LONG count = 0;
        Check(segments->get_Count(&count));
        for (LONG i = 1; i <= count; ++i) {
          LONG l = 0, r = 0;
          // Bounds are asked for by a zero-based index while selectedSegment_ counts from 1, so
          // the second segment is i = 2 and index 1. A segment whose bounds cannot be read is
          // skipped rather than ending the search.
          if (SUCCEEDED(DataOrRaise()->GetSegmentBounds(i - 1, &l, &r)) && l == left && r == right) {
            selectedSegment_ = i;
            if (main) main->UpdateMenuButtons();
            break;
          }
        }
      }
      UpdateStatus(0, 0);
    } else if (editMode_ == kModeMarker) {
      LONG ml = 0, mr = 0;
      double mb = 0, mt = 0;
      Check(view->get_MarkerLeft(&ml));
      Check(view->get_MarkerRight(&mr));
      // The X distance is compared first, and a change in it ends the handler; the Y distance is
      // looked at when X is unchanged. Moving both X markers by the same amount keeps mr - ml
      // equal and so is not reported here.
      if (mr - ml != lastXSpan_) {
        lastXSpan_ = mr - ml;
        if (main) main->UpdateStatusBar(kModeXMarkers, ml, mr, lastXSpan_);
        return;
      }
      Check(view->get_MarkerTop(&mt));
      Check(view->get_MarkerBottom(&mb));
      if (mt - mb != static_cast<double>(lastYSpan_)) {
        lastYSpan_ = RoundEven(mt - mb);
        if (main) main->UpdateStatusBar(kModeYMarkers, mt, mb, lastYSpan_);
      }
    } else {
      UpdateStatus(0, 0);
    }
  });
}

void frmDocument::WaveView_MouseUp(LONG button, LONG, LONG index, double y) {
  shell::Quietly([&] {
    frmMain* main = MainWindowIfAny();
    // The right button opens the Edit menu and leaves selection and zoom as they are.
    if (button == 2 && main) {
      main->PopupMenu(main->Menus("mnuEdit"));
      return;
    }
    CComPtr<IVlrWaveViewCtl> view = View();
    if (!view) return;
    if (editMode_ == kModeSelect) {
      LONG left = 0, right = 0;
      Check(view->get_SelectionLeft(&left));
      Check(view->get_SelectionRight(&right));
      Check(view->SetSelection(left, right));
    } else if (editMode_ == kModeZoom) {
      // Makes room for longer labels on the vertical ruler after zooming with the mouse; a view
      // without rulers is left as it is.
      shell::Quietly([&] { CallByName(ViewDispatch(), u"VerticalRulerWidth", DISPATCH_PROPERTYPUT, {CComVariant(72L)}); });
    }
    double b = -1.0, t = 1.0;
    Check(view->get_ZoomRectBottom(&b));
    Check(view->get_ZoomRectTop(&t));
    // A height range other than -1 to 1 means the view is zoomed. Level 2 is the lowest at which
    // ZoomOut acts.
    if (b != -1.0 || t != 1.0) zoomLevel_ = 2;
    if (main) {
      main->UpdateStatusBar(editMode_, index, y, WaveformLength());
      main->UpdateMenuButtons();
    }
  });
}

void frmDocument::WaveView_MouseMove(LONG, LONG, LONG index, double y) {
  shell::Quietly([&] { UpdateStatus(index, y); });
}

// Finds the segment under the pointer, then opens the resize command for an arbitrary one or the
// segment dialog for another kind. It acts in select mode only, so clicks while drawing or zooming
// do nothing here.
void frmDocument::WaveView_DblClick(LONG, LONG, LONG index, double) {
  if (editMode_ != kModeSelect) return;
  CComPtr<IVlrWaveData> data = DocumentData();
  if (!data) return;
  LONG offset = 0, segment = -1;
  shell::Quietly([&] {
    Check(data->OffsetToSegmentIndex(index, &offset, &segment));
    // The view data counts segments from 0, selectedSegment_ from 1: index 2 becomes segment 3. If
    // the lookup fails, the former number stays.
    selectedSegment_ = segment + 1;
  });
  LONG left = 0, right = 0;
  // Stops when the segment has no bounds or no width, before a dialog is opened for it.
  if (FAILED(data->GetSegmentBounds(selectedSegment_ - 1, &left, &right)) || right <= left) return;
  CComPtr<IVlrInsertableSegment> seg = GetCurrentSegment();
  CComBSTR name;
  if (seg) seg->get_Name(&name);
  if (name == u"Arbitrary") {
    if (CMath* math = App_().MathCommands()) shell::Quietly([&] { math->ShowResize(); });
  } else if (CInsertSegment* insert = App_().InsertSegmentCommands(); insert && seg) {
    // The segment dialog edits a copy; a changed segment replaces the one clicked.
    shell::Quietly([&] {
      std::string kind = to_utf8(name.view());
      LONG points = 0;
      Check(seg->get_DataPoints(&points));
      bool fullLength = false, current = true;
      frmAddWaveform& dialog = insert->SegmentDialog();
      dialog.SetWaveformName(kind, points, fullLength, current);
      dialog.Show(vbModal, &App_().TheMainForm());
      // The data is touched only if the dialog ended with status 1 and something was changed;
      // otherwise the edited copy is dropped.
      if (dialog.ExitStatus() == 1 && dialog.IsDirty()) {
        CComPtr<IVlrInsertableSegment> edited = dialog.GetSegment();
        CComPtr<IVlrSegments> segments;
        Check(data->get_Segments(&segments));
        if (edited) Check(segments->Replace(selectedSegment_, edited));
      }
    });
  }
  // Reached after either dialog, whether or not the segment was changed, so the view is left
  // without a selection.
  shell::Quietly([&] {
    if (CComPtr<IVlrWaveViewCtl> view = View()) Check(view->SetSelection(0, 0));
  });
}
