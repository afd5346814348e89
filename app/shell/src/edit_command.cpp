/*
 * Carries out the editing commands on the active document: undo and redo, clipboard, editing modes
 * and markers. The document is looked up afresh at each call, and the mode and marker flags are
 * read from it, not kept here. Command bodies run inside Quietly or Trap, where the helpers below
 * may raise when a document, view or data object is missing. Mode changes are announced through
 * RaiseModeChanged, menus are brought up to date by RefreshMenus or AfterUndoRedo, and the _CEdit
 * methods at the end translate between VARIANT_BOOL and the bool methods.
 */
#include "edit_command.h"

#include <cmath>

#include "application.h"
#include "frm_document.h"
#include "frm_main.h"
#include "insert_segment.h"
#include "late_call.h"
#include "menu.h"
#include "mod_methods.h"
#include "trap.h"

using shell::Check;

namespace {


// Null when there is no application or no active document window, so callers test the result. The
// pointer is not owned.
frmDocument* Active() {
  CApplication* app = TheApplication();
  return app ? app->ActiveDocumentWindow() : nullptr;
}

// For bodies that run under Quietly or Trap, as its callers here do: it raises error 91 in place
// of returning null, so the reference needs no test.
frmDocument& ActiveOrRaise() {
  frmDocument* doc = Active();
  if (!doc) vlr::forms::RaiseError(91);
  return *doc;
}

// The returned smart pointer keeps the view referenced while the caller works with it; a missing
// view raises, so the result is never null.
CComPtr<IVlrWaveViewCtl> ViewOf(frmDocument& doc) {
  CComPtr<IVlrWaveViewCtl> view = doc.View();
  if (!view) vlr::forms::RaiseError(91);
  return view;
}

CComPtr<IVlrWaveData> DataOf(frmDocument& doc) {
  CComPtr<IVlrWaveData> data = doc.DocumentData();
  if (!data) vlr::forms::RaiseError(91);
  return data;
}

// May be called before the main form exists: MainFormMade is asked first, and without a form
// nothing happens.
void RefreshMenus() {
  if (CApplication* app = TheApplication(); app && app->MainFormMade()) app->TheMainForm().UpdateMenuButtons();
}

// The value argument is worked out before this runs, so a getter given a null pointer still
// evaluates its property before it answers E_POINTER.
HRESULT Out(bool value, VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// Lets the Can... queries answer false with no document open, without going through a raised
// error.
bool Open() {
  CApplication* app = TheApplication();
  return app && app->DocumentTotal() > 0;
}

}  // namespace

// ---- Undo and redo

bool CEdit::CanUndo() {
  // Stays false unless the body reaches the assignment, so a body cut short by an error leaves the
  // answer at "cannot". The other queries built this way rely on the same start value.
  bool can = false;
  shell::Quietly([&] {
    std::string action;
    if (Open()) can = ActiveOrRaise().CanUndo(action);
  });
  return can;
}

bool CEdit::CanRedo() {
  bool can = false;
  shell::Quietly([&] {
    std::string action;
    if (Open()) can = ActiveOrRaise().CanRedo(action);
  });
  return can;
}

// Having nothing to undo is not an error: the body returns early and the client still gets S_OK.
// The captions are rebuilt only after the data object has accepted the undo.
HRESULT CEdit::Undo() {
  shell::Quietly([&] {
    if (!CanUndo() || !Active()) return;
    Check(DataOf(ActiveOrRaise())->Undo());
    AfterUndoRedo();
  });
  return S_OK;
}

HRESULT CEdit::Redo() {
  shell::Quietly([&] {
    if (!CanRedo() || !Active()) return;
    Check(DataOf(ActiveOrRaise())->Redo());
    AfterUndoRedo();
  });
  return S_OK;
}

// Rebuilds both menu captions from the document's present undo state, then the buttons, and
// finally clears the selection. It also serves ResetUndoRedo, and copes with there being no
// document.
void CEdit::AfterUndoRedo() {
  shell::Quietly([&] {
    CApplication* app = TheApplication();
    if (!app || !app->MainFormMade()) return;
    frmMain& main = app->TheMainForm();
    frmDocument* doc = Active();
    auto caption = [&](const char* item, bool undo) {
      shell::Quietly([&] {
        vlr::forms::Menu& menu = main.Menus(item);
        // The menu's Tag holds the resource number of its plain text. Starting from that text each
        // time keeps earlier action names from piling up: plain text "Undo" with action "Cut"
        // gives "Undo Cut", and plain "Undo" again once no action is left.
        std::string text = LoadResString(std::stol(menu.Tag()));
        std::string action;
        if (doc && (undo ? doc->CanUndo(action) : doc->CanRedo(action)) && !action.empty()) text += " " + action;
        menu.SetCaption(text);
      });
    };
    caption("mnuEditRedo", false);
    caption("mnuEditUndo", true);
    main.UpdateMenuButtons();
    if (doc) doc->ClearSelection();
  });
}

void CEdit::ResetUndoRedo() {
  shell::Quietly([&] { Check(DataOf(ActiveOrRaise())->ClearUndoRedo()); });
  // Outside the block above, so the captions are recomputed as a separate step after the history
  // has been cleared.
  AfterUndoRedo();
}

// ---- Clipboard

bool CEdit::CanCut() {
  // There is no Open() test here: without a document ActiveOrRaise raises before the assignment,
  // and the answer stays false.
  bool can = false;
  shell::Quietly([&] { can = !ActiveOrRaise().IsSelectionEmpty(); });
  return can;
}

bool CEdit::CanCopy() { return CanCut(); }

HRESULT CEdit::Cut() {
  shell::Trap("Edit.Cut()", kDetails, shell::kNoMessage, [&] {
    Check(ViewOf(ActiveOrRaise())->Cut());
    RefreshMenus();
  });
  return S_OK;
}

HRESULT CEdit::Copy() {
  shell::Trap("Edit.Copy()", kDetails, shell::kNoMessage, [&] {
    Check(ViewOf(ActiveOrRaise())->Copy());
    RefreshMenus();
  });
  return S_OK;
}

// Answers whether the clipboard's points fit. False also covers no open document, an empty
// clipboard and a missing insertion object.
bool CEdit::CanPaste() {
  bool can = false;
  if (!Open()) return false;
  shell::Trap("Edit.GetCanPaste()", kDetails, shell::kNoMessage, [&] {
    LONG count = 0;
    if (IsClipboardEmpty(&count)) return;
    frmDocument& doc = ActiveOrRaise();
    CComPtr<IVlrWaveViewCtl> view = ViewOf(doc);
    LONG left = 0, right = 0;
    Check(view->get_SelectionLeft(&left));
    Check(view->get_SelectionRight(&right));
    // The room the view has left, as the insertion object counts it.
    if (!insertSegment_) return;
    // The room the view has left, as the insertion commands count it.
    const LONG room = insertSegment_->RemainingPoints(doc.ViewDispatch());
    // Pasting replaces the selection, so its width counts as room. With 100 points left, a
    // selection from 10 to 30 and 120 points on the clipboard, 100 + 20 - 120 = 0 and the paste is
    // allowed; 121 points would be refused.
    can = room + (right - left) - count >= 0;
  });
  return can;
}

HRESULT CEdit::Paste() {
  shell::Trap("Edit.Paste()", kDetails, shell::kNoMessage, [&] {
    frmDocument& doc = ActiveOrRaise();
    CComPtr<IVlrWaveViewCtl> view = ViewOf(doc);
    LONG left = 0, right = 0;
    Check(view->get_SelectionLeft(&left));
    Check(view->get_SelectionRight(&right));
    // Equal ends mean that no range is selected. The clipboard is then appended after the last
    // point: with 1000 points in the document and 200 on the clipboard, the call is Paste(1000,
    // 1200). A real range is left to the view, which replaces its own selection.
    if ((left == 0 && right == 0) || left == right) {
      CComPtr<IVlrWaveData> data = DataOf(doc);
      LONG n = 0, c = 0;
      Check(data->get_DataPoints(&n));
      CComPtr<IVlrWaveData> clip;
      Check(GetWaveformManager()->get_ClipboardWaveData(&clip));
      Check(clip->get_DataPoints(&c));
      Check(data->Paste(n, n + c));
    } else {
      Check(view->Paste());
    }
    // Both branches end with the selection reset to 0, 0, which the test above treats as no
    // selection, so a second paste appends.
    Check(view->SetSelection(0, 0));
    RefreshMenus();
  });
  return S_OK;
}

// The caller owns one reference to the object and must release it. Without an application or
// insertion object the answer is S_OK with a null pointer, so clients must test it.
HRESULT CEdit::InsertSegment(_CInsertSegment** pVal) {
  if (!pVal) return E_POINTER;
  CApplication* app = TheApplication();
  *pVal = app && insertSegment_ ? app->InsertSegmentObject() : nullptr;
  if (*pVal) (*pVal)->AddRef();
  return S_OK;
}

HRESULT CEdit::SelectAll() {
  shell::Trap("Edit.SelectAll()", kDetails, shell::kNoMessage, [&] {
    frmDocument& doc = ActiveOrRaise();
    LONG n = 0;
    Check(DataOf(doc)->get_DataPoints(&n));
    // The right end is the index of the last point: 500 points give 0 to 499. An empty document is
    // skipped, since its right end would be -1.
    if (n != 0) Check(ViewOf(doc)->SetSelection(0, n - 1));
    // Tested first so that a document already in select mode does not cause another mode-changed
    // event.
    if (doc.EditMode() != kModeSelect) SetSelectMode(true);
    RefreshMenus();
  });
  return S_OK;
}

// ---- Modes

bool CEdit::SelectMode() {
  frmDocument* doc = Active();
  return doc && doc->EditMode() == kModeSelect;
}
bool CEdit::FreehandMode() {
  frmDocument* doc = Active();
  return doc && doc->EditMode() == kModeFreeHand;
}
bool CEdit::LineDrawMode() {
  frmDocument* doc = Active();
  return doc && doc->EditMode() == kModeLineDraw;
}
bool CEdit::MarkerMode() {
  frmDocument* doc = Active();
  return doc && doc->EditMode() == kModeMarker;
}

// Tells the in-process handler first, then the clients connected to the event interface. The event
// argument is passed by reference to a local copy, so it is valid only during the call and
// anything a client writes there is dropped.
void CEdit::RaiseModeChanged(LONG mode) {
  if (ModeChangedHandler) ModeChangedHandler(mode);
  CComVariant arg;
  LONG value = mode;
  arg.vt = VT_BYREF | VT_I4;
  arg.plVal = &value;
  if (CComConnectionPoint* point = FindPoint(DIID___CEdit)) point->FireDispatch(1, &arg, 1);
}

void CEdit::SetSelectMode(bool on) {
  frmDocument* doc = Active();
  if (!doc) return;
  if (on) doc->SetEditMode(kModeSelect);
  RaiseModeChanged(kModeSelect);
}

// Shared by the freehand and line modes. Switching either off always lands in select mode,
// whatever mode the document was in.
void CEdit::DrawMode(LONG mode, bool on) {
  frmDocument* doc = Active();
  if (!doc) return;
  if (!on) {
    doc->SetEditMode(kModeSelect);
    RaiseModeChanged(kModeSelect);
    return;
  }
  doc->SetEditMode(mode);
  shell::Quietly([&] {
    CComPtr<IVlrWaveData> data = DataOf(*doc);
    CComPtr<IVlrSegments> segments;
    Check(data->get_Segments(&segments));
    LONG count = 0;
    Check(segments->get_Count(&count));
    // Drawing needs something to draw on, so a document with no segments or with zero length goes
    // on to receive a starting point.
    if (count != 0 && doc->WaveformLength() != 0) return;
    if (!insertSegment_) return;
    // One point of 0 to draw from in an empty document.
    CComVariant points;
    // The variant takes over the array and frees it when the block ends. SafeArrayCreateVector
    // zeroes its elements, which supplies the single 0.
    points.vt = VT_ARRAY | VT_I4;
    points.parray = SafeArrayCreateVector(VT_I4, 0, 1);
    insertSegment_->AddArbitrary(points, doc->ViewDispatch(), false);
  });
  RaiseModeChanged(mode);
}

void CEdit::SetFreehandMode(bool on) { DrawMode(kModeFreeHand, on); }
void CEdit::SetLineDrawMode(bool on) { DrawMode(kModeLineDraw, on); }

void CEdit::SetMarkerMode(bool on) {
  shell::Trap("Edit.LetMarkerMode()", kDetails, shell::kNoMessage, [&] {
    frmDocument* doc = Active();
    if (!doc) return;
    if (on) {
      // Both pairs of markers are placed and switched on before the mode changes, so they are
      // ready when listeners hear of it.
      InitXMarkers();
      InitYMarkers();
      doc->SetEditMode(kModeMarker);
      RaiseModeChanged(kModeMarker);
    } else {
      doc->SetEditMode(kModeSelect);
      RaiseModeChanged(kModeSelect);
    }
  });
}

// ---- Markers

void CEdit::InitXMarkers() {
  shell::Trap("Edit.InitXMarkers()", kDetails, shell::kNoMessage, [&] {
    frmDocument& doc = ActiveOrRaise();
    CComPtr<IVlrWaveViewCtl> view = ViewOf(doc);
    LONG left = 0, right = 0;
    Check(view->get_MarkerLeft(&left));
    Check(view->get_MarkerRight(&right));
    // Both markers at 0 is taken as not yet placed; positions set earlier are kept. The defaults
    // lie at 20% and 80% of the displayed points: 1000 points give 200 and 800.
    if (left == 0 && right == 0) {
      LONG points = 0;
      Check(view->get_DisplayNumPoints(&points));
      Check(view->put_MarkerRight(static_cast<LONG>(std::nearbyint(points * 0.8))));
      Check(view->put_MarkerLeft(static_cast<LONG>(std::nearbyint(points * 0.2))));
    }
    doc.SetXMarkersOn(true);
  });
}

void CEdit::InitYMarkers() {
  shell::Quietly([&] {
    frmDocument& doc = ActiveOrRaise();
    CComPtr<IVlrWaveViewCtl> view = ViewOf(doc);
    double bottom = 0, top = 0;
    Check(view->get_MarkerBottom(&bottom));
    Check(view->get_MarkerTop(&top));
    // The same rule for the vertical pair, with fixed defaults of -0.5 and 0.5.
    if (bottom == 0.0 && top == 0.0) {
      Check(view->put_MarkerBottom(-0.5));
      Check(view->put_MarkerTop(0.5));
    }
    doc.SetYMarkersOn(true);
  });
}

void CEdit::HideXMarkers() {
  shell::Quietly([&] { ActiveOrRaise().SetXMarkersOn(false); });
}

void CEdit::HideYMarkers() {
  shell::Quietly([&] { ActiveOrRaise().SetYMarkersOn(false); });
}

bool CEdit::XMarkers() {
  frmDocument* doc = Active();
  return doc && doc->XMarkersOn();
}

bool CEdit::YMarkers() {
  frmDocument* doc = Active();
  return doc && doc->YMarkersOn();
}

void CEdit::SetXMarkers(bool on) {
  shell::Trap("Edit.LetXMarkers()", kDetails, shell::kNoMessage, [&] {
    frmDocument& doc = ActiveOrRaise();
    if (on) {
      InitXMarkers();
      doc.SetEditMode(kModeMarker);
    } else {
      HideXMarkers();
      // Marker mode ends only when the other pair is off too: hiding X while Y is still shown
      // leaves the mode alone. A document in another mode keeps it.
      if (!doc.YMarkersOn() && doc.EditMode() == kModeMarker) doc.SetEditMode(kModeSelect);
    }
    RefreshMenus();
  });
}

void CEdit::SetYMarkers(bool on) {
  shell::Trap("Edit.LetYMarkers()", kDetails, shell::kNoMessage, [&] {
    frmDocument& doc = ActiveOrRaise();
    if (on) {
      InitYMarkers();
      doc.SetEditMode(kModeMarker);
    } else {
      HideYMarkers();
      if (!doc.XMarkersOn() && doc.EditMode() == kModeMarker) doc.SetEditMode(kModeSelect);
    }
    RefreshMenus();
  });
}

bool CEdit::CanPinMarkers() { return YMarkers() || XMarkers(); }

bool CEdit::PinMarkers() {
  frmDocument* doc = Active();
  return doc && doc->MarkersPinned();
}

// Does nothing unless at least one pair of markers is shown. Pinning confines drawing to the
// markers and converts the data between the X markers; unpinning lifts the limit and returns to
// marker mode.
void CEdit::SetPinMarkers(bool on) {
  shell::Trap("Edit.LetPinMarkers()", kDetails, shell::kNoMessage, [&] {
    if (!CanPinMarkers()) return;
    frmDocument& doc = ActiveOrRaise();
    CComPtr<IVlrWaveViewCtl> view = ViewOf(doc);
    doc.SetMarkersPinned(on);
    Check(view->put_ConfineDrawingToMarkers(on ? VARIANT_TRUE : VARIANT_FALSE));
    if (on) {
      LONG left = 0, right = 0;
      Check(view->get_MarkerLeft(&left));
      Check(view->get_MarkerRight(&right));
      Check(DataOf(doc)->ConvertToArb(left, right));
      // Marker mode gives way to select mode once the markers are fixed, while a drawing mode is
      // kept so that drawing can go on inside them.
      if (doc.EditMode() == kModeMarker) doc.SetEditMode(kModeSelect);
    } else {
      doc.SetEditMode(kModeMarker);
    }
    RefreshMenus();
  });
}

// ---- _CEdit

HRESULT CEdit::get_CanUndo(VARIANT_BOOL* pVal) { return Out(CanUndo(), pVal); }
HRESULT CEdit::get_CanRedo(VARIANT_BOOL* pVal) { return Out(CanRedo(), pVal); }
HRESULT CEdit::get_CanCut(VARIANT_BOOL* pVal) { return Out(CanCut(), pVal); }
HRESULT CEdit::get_CanCopy(VARIANT_BOOL* pVal) { return Out(CanCopy(), pVal); }
HRESULT CEdit::get_CanPaste(VARIANT_BOOL* pVal) { return Out(CanPaste(), pVal); }
HRESULT CEdit::get_SelectMode(VARIANT_BOOL* pVal) { return Out(SelectMode(), pVal); }
HRESULT CEdit::put_SelectMode(VARIANT_BOOL v) {
  // Any value other than VARIANT_FALSE counts as on, so a client passing 1 in place of
  // VARIANT_TRUE (-1) is understood.
  SetSelectMode(v != VARIANT_FALSE);
  return S_OK;
}
HRESULT CEdit::get_FreehandMode(VARIANT_BOOL* pVal) { return Out(FreehandMode(), pVal); }
HRESULT CEdit::put_FreehandMode(VARIANT_BOOL v) {
  SetFreehandMode(v != VARIANT_FALSE);
  return S_OK;
}
HRESULT CEdit::get_LineDrawMode(VARIANT_BOOL* pVal) { return Out(LineDrawMode(), pVal); }
HRESULT CEdit::put_LineDrawMode(VARIANT_BOOL v) {
  SetLineDrawMode(v != VARIANT_FALSE);
  return S_OK;
}
HRESULT CEdit::get_MarkerMode(VARIANT_BOOL* pVal) { return Out(MarkerMode(), pVal); }
HRESULT CEdit::put_MarkerMode(VARIANT_BOOL v) {
  SetMarkerMode(v != VARIANT_FALSE);
  return S_OK;
}
HRESULT CEdit::get_YMarkers(VARIANT_BOOL* pVal) { return Out(YMarkers(), pVal); }
// The marker setters take their value by reference, unlike the mode setters, so a null pointer is
// refused before it is read.
HRESULT CEdit::put_YMarkers(VARIANT_BOOL* v) {
  if (!v) return E_POINTER;
  SetYMarkers(*v != VARIANT_FALSE);
  return S_OK;
}
HRESULT CEdit::get_XMarkers(VARIANT_BOOL* pVal) { return Out(XMarkers(), pVal); }
HRESULT CEdit::put_XMarkers(VARIANT_BOOL* v) {
  if (!v) return E_POINTER;
  SetXMarkers(*v != VARIANT_FALSE);
  return S_OK;
}
HRESULT CEdit::get_CanPinMarkers(VARIANT_BOOL* pVal) { return Out(CanPinMarkers(), pVal); }
HRESULT CEdit::get_PinMarkers(VARIANT_BOOL* pVal) { return Out(PinMarkers(), pVal); }
HRESULT CEdit::put_PinMarkers(VARIANT_BOOL* v) {
  if (!v) return E_POINTER;
  SetPinMarkers(*v != VARIANT_FALSE);
  return S_OK;
}
