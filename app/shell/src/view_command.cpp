/*
 * Implements the View commands in two layers: plain bool methods do the work, and the COM methods
 * wrap them, converting VARIANT_BOOL values and returning HRESULTs. The toolbar, status bar and
 * thumbnail settings are flags kept in the object and pushed out to the windows, so their getters
 * report the flag and not the widget. Grid, dots, segment markers and zoom go to the active
 * document, which is looked up again on every call. Setters return S_OK even when there is no
 * application or document to act on.
 */
#include "view_command.h"

#include "frm_thumbnail.h"

#include <QMainWindow>
#include <QStatusBar>

#include "application.h"
#include "common_controls.h"
#include "frm_document.h"
#include "frm_main.h"
#include "menu.h"
#include "mod_methods.h"
#include "modal.h"
#include "runtime.h"
#include "trap.h"

namespace {


// Null both when there is no application and when it has no active document window, so callers
// need a single test.
frmDocument* Active() {
  CApplication* app = TheApplication();
  return app ? app->ActiveDocumentWindow() : nullptr;
}

frmMain* Main() {
  CApplication* app = TheApplication();
  return app ? &app->TheMainForm() : nullptr;
}

// VARIANT_TRUE is -1, so the bool is mapped explicitly instead of being cast.
HRESULT Out(bool value, VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

}  // namespace

void CView::SetStandardToolbar(bool on) {
  // The flag is stored even without a main window; the menu check mark and the bar's visibility
  // are then changed together so that they agree.
  standardToolbar_ = on;
  if (frmMain* main = Main()) {
    main->Menus("mnuViewToolbar").SetChecked(on);
    main->StandardBar()->setVisible(on);
  }
}

void CView::SetWaveformToolbar(bool on) {
  waveformToolbar_ = on;
  if (frmMain* main = Main()) {
    main->Menus("mnuViewWaveformToolBar").SetChecked(on);
    main->DocumentBar()->setVisible(on);
  }
}

void CView::SetStatusBar(bool on) {
  statusBar_ = on;
  if (frmMain* main = Main()) {
    main->Menus("mnuViewStatusBar").SetChecked(on);
    main->Status()->setVisible(on);
  }
}

void CView::SetThumbnailView(bool on) {
  // Stored before the update call, which is passed no argument and so cannot be told the new state
  // directly.
  thumbnailView_ = on;
  UpdateThumbnailWindow();
}

bool CView::GridOn() {
  if (frmDocument* doc = Active()) return doc->GridOn();
  // With no document open, the application-wide setting is reported instead.
  CApplication* app = TheApplication();
  return app && app->GridOn;
}

void CView::SetGridOn(bool on) {
  // Changes the active document only; with none open, the application-wide value that GridOn()
  // falls back to stays as it was.
  if (frmDocument* doc = Active()) doc->SetGridOn(on);
}

bool CView::ConnectDots() {
  if (frmDocument* doc = Active()) return doc->ConnectDots();
  CApplication* app = TheApplication();
  return app && app->ConnectDots;
}

void CView::SetConnectDots(bool on) {
  if (frmDocument* doc = Active()) doc->SetConnectDots(on);
}

bool CView::SegmentMarkers() {
  if (frmDocument* doc = Active()) return doc->SegmentMarkers();
  CApplication* app = TheApplication();
  return app && app->SegmentMarks;
}

void CView::SetSegmentMarkers(bool on) {
  if (frmDocument* doc = Active()) doc->SetSegmentMarkers(on);
}

// Tells the program's own handler first, then the COM sinks. The sinks get the mode by reference
// to a local copy, so the pointer is valid only during the call, and a sink that writes to it does
// not alter the document's mode.
void CView::RaiseModeChanged(LONG mode) {
  if (ModeChangedHandler) ModeChangedHandler(mode);
  CComVariant arg;
  LONG value = mode;
  arg.vt = VT_BYREF | VT_I4;
  arg.plVal = &value;
  if (CComConnectionPoint* point = FindPoint(DIID___CView)) point->FireDispatch(1, &arg, 1);
}

bool CView::ZoomMode() {
  frmDocument* doc = Active();
  return doc && doc->EditMode() == kModeZoom;
}

void CView::SetZoomMode(bool on) {
  shell::Quietly([&] {
    frmDocument* doc = Active();
    if (!doc) return;
    // Switching zoom off selects kModeSelect whatever mode was set before; the earlier mode is not
    // restored. The event is raised on every call with a document, even if the mode is unchanged.
    const LONG mode = on ? kModeZoom : kModeSelect;
    doc->SetEditMode(mode);
    RaiseModeChanged(mode);
  });
}

void CView::DoZoomIn(bool dialog) {
  shell::Trap("View.ZoomIn()", kDetails, shell::kNoMessage, [&] {
    frmDocument* doc = Active();
    if (!doc) return;
    if (dialog) MessageBoxA(Main()->hWnd(), "Insert ZoomIn Dialog Here!", vlr::forms::App().Title.c_str(), MB_OK);
    else doc->ZoomIn();
    // Main() is not null here, because Active() can only find a document through an existing
    // application. The refresh follows the zoom step so that the buttons are updated from the new
    // state.
    Main()->UpdateMenuButtons();
  });
}

void CView::DoZoomOut(bool dialog) {
  shell::Trap("View.ZoomOut()", kDetails, shell::kNoMessage, [&] {
    frmDocument* doc = Active();
    if (!doc) return;
    if (dialog) MessageBoxA(Main()->hWnd(), "Insert ZoomIn Dialog Here!", vlr::forms::App().Title.c_str(), MB_OK);
    else doc->ZoomOut();
    Main()->UpdateMenuButtons();
  });
}

bool CView::CanZoomIn() {
  frmDocument* doc = Active();
  return doc && doc->CanZoomIn();
}

bool CView::CanZoomOut() {
  frmDocument* doc = Active();
  return doc && doc->CanZoomOut();
}

HRESULT CView::put_StandardToolbar(VARIANT_BOOL v) {
  // Comparing with VARIANT_FALSE accepts any nonzero value as on, so a client passing 1 gets the
  // same result as one passing -1.
  SetStandardToolbar(v != VARIANT_FALSE);
  return S_OK;
}
HRESULT CView::get_StandardToolbar(VARIANT_BOOL* pVal) { return Out(standardToolbar_, pVal); }
HRESULT CView::put_WaveformToolbar(VARIANT_BOOL v) {
  SetWaveformToolbar(v != VARIANT_FALSE);
  return S_OK;
}
HRESULT CView::get_WaveformToolbar(VARIANT_BOOL* pVal) { return Out(waveformToolbar_, pVal); }
HRESULT CView::put_StatusBar(VARIANT_BOOL v) {
  SetStatusBar(v != VARIANT_FALSE);
  return S_OK;
}
HRESULT CView::get_StatusBar(VARIANT_BOOL* pVal) { return Out(statusBar_, pVal); }
HRESULT CView::put_ThumbnailView(VARIANT_BOOL v) {
  SetThumbnailView(v != VARIANT_FALSE);
  return S_OK;
}
HRESULT CView::get_ThumbnailView(VARIANT_BOOL* pVal) { return Out(thumbnailView_, pVal); }
HRESULT CView::get_GridOn(VARIANT_BOOL* pVal) { return Out(GridOn(), pVal); }
HRESULT CView::put_GridOn(VARIANT_BOOL* v) {
  // This setter receives its value by pointer, unlike the other property setters here, so null has
  // to be refused before reading it.
  if (!v) return E_POINTER;
  SetGridOn(*v != VARIANT_FALSE);
  return S_OK;
}
HRESULT CView::put_ZoomMode(VARIANT_BOOL v) {
  SetZoomMode(v != VARIANT_FALSE);
  return S_OK;
}
HRESULT CView::get_ZoomMode(VARIANT_BOOL* pVal) { return Out(ZoomMode(), pVal); }
HRESULT CView::ZoomIn(VARIANT_BOOL* Dialog) {
  // A null Dialog counts as false, so a caller that passes none zooms directly.
  DoZoomIn(Dialog && *Dialog != VARIANT_FALSE);
  return S_OK;
}
HRESULT CView::get_CanZoomIn(VARIANT_BOOL* pVal) { return Out(CanZoomIn(), pVal); }
HRESULT CView::ZoomOut(VARIANT_BOOL* Dialog) {
  DoZoomOut(Dialog && *Dialog != VARIANT_FALSE);
  return S_OK;
}
HRESULT CView::get_CanZoomOut(VARIANT_BOOL* pVal) { return Out(CanZoomOut(), pVal); }
HRESULT CView::put_ConnectDots(VARIANT_BOOL v) {
  SetConnectDots(v != VARIANT_FALSE);
  return S_OK;
}
HRESULT CView::get_ConnectDots(VARIANT_BOOL* pVal) { return Out(ConnectDots(), pVal); }
HRESULT CView::put_SegmentMarkers(VARIANT_BOOL v) {
  SetSegmentMarkers(v != VARIANT_FALSE);
  return S_OK;
}
HRESULT CView::get_SegmentMarkers(VARIANT_BOOL* pVal) { return Out(SegmentMarkers(), pVal); }
