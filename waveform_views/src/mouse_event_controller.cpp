/*
 * Each handler turns one window message into calls on the view, which does the drawing and
 * selecting. A press sets LeftButtonDown and runs the mode's begin and down calls, moves run its
 * drag call, and the release runs its end and up calls. A line outlives the button: LineInProgress
 * stays set from its first click until a right release, a loss of focus or a cancel. In the button
 * and move handlers the first failed HRESULT stops the remaining operation calls and becomes the
 * result, but the view's Notify call still follows a failure. Initialize has to store a view
 * before the mouse does anything.
 */
#include "mouse_event_controller.h"

#include "view_errors.h"
#include "wave_view_ctl.h"

namespace {

// 3007 reports a mode refused by SetMode, 3008 a failed coordinate conversion, 3009 and 3010 a
// failed ClipCursor call when the confinement is set and when it is lifted.
enum : LONG {
  IDS_MODE_UNRECOGNIZED = 3007,
  IDS_CLIENT_TO_SCREEN = 3008,
  IDS_CONFINE = 3009,
  IDS_UNCONFINE = 3010,
};

constexpr WORD kFreehandCursorId = 125;
constexpr WORD kLineDrawCursorId = 126;
constexpr WORD kZoomCursorId = 127;

// The system cross stands in for a missing resource, because OnSetCursor takes a null cursor as a
// sign to leave the pointer to Windows. Cursors from LoadCursor are shared, so they are not
// destroyed anywhere.
HCURSOR ModuleCursor(WORD id) {
  HCURSOR c = LoadCursorW(_Module.GetModuleInstance(), MAKEINTRESOURCEW(id));
  return c ? c : LoadCursorW(nullptr, IDC_CROSS);
}

// The signed macros matter while the mouse is captured: five pixels left of the client area the
// low word is 0xFFFB, which must be read as -5 and not as 65531.
LONG XOf(LPARAM lParam) { return GET_X_LPARAM(lParam); }
LONG YOf(LPARAM lParam) { return GET_Y_LPARAM(lParam); }

}  // namespace

HRESULT CVlrMouseEventController::Report(LONG id, HRESULT hr, std::initializer_list<AtlMessageArg> args) {
  return View ? View->ReportViewError(id, hr, args) : hr;
}

HRESULT CVlrMouseEventController::Initialize(CVlrWaveViewCtl* view, LONG) {
  if (!view) return E_INVALIDARG;
  // A plain pointer without a reference of its own: the view has to outlive the controller's use
  // of it.
  View = view;
  FreehandCursor = ModuleCursor(kFreehandCursorId);
  LineDrawCursor = ModuleCursor(kLineDrawCursorId);
  ZoomCursor = ModuleCursor(kZoomCursorId);
  ZoomBoxCursor = nullptr;
  MoveCursor = LoadCursorW(nullptr, IDC_SIZEALL);
  return S_OK;
}

HRESULT CVlrMouseEventController::SetMode(LONG mode) {
  if (IsValidMode(mode) != TRUE) return Report(IDS_MODE_UNRECOGNIZED, E_INVALIDARG, {mode});
  // A gesture of the old mode does not outlive it: no capture or confinement is left behind.
  CancelGestures();
  // Assigned only after CancelGestures, which passes the old Mode to the view's
  // CancelMouseOperation. A refused mode returned earlier, so it leaves the mode and a running
  // gesture as they were.
  Mode = mode;
  // CancelGestures returns at once when there is no view, so the flag is cleared here as well.
  LineInProgress = FALSE;
  switch (mode) {
    case dtEditingModeFreehandDraw: CurrentCursor = FreehandCursor; break;
    case dtEditingModeLineDraw: CurrentCursor = LineDrawCursor; break;
    case dtEditingModeZoom: CurrentCursor = ZoomCursor; break;
    case dtEditingModeZoomBox: CurrentCursor = ZoomBoxCursor; break;
    default: CurrentCursor = nullptr; break;
  }
  return S_OK;
}

void CVlrMouseEventController::Capture() {
  if (View && View->m_hWnd) SetCapture(View->m_hWnd);
}

// ClipCursor takes screen coordinates and leaves out the right and bottom edges. For a client size
// of 800 by 200 at screen position (100, 50) the rectangle is 100..901 by 50..250, so the pointer
// reaches x 900, one column past the client area, and y 249.
HRESULT CVlrMouseEventController::ConfineMouseCursorToClientArea() {
  if (!View) return E_UNEXPECTED;
  const SIZE client = View->ViewClientSize();
  POINT corners[2] = {{0, 0}, {client.cx + 1, client.cy}};
  if (!ClientToScreen(View->m_hWnd, &corners[0]) || !ClientToScreen(View->m_hWnd, &corners[1]))
    return Report(IDS_CLIENT_TO_SCREEN, E_UNEXPECTED);
  RECT r{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  if (!ClipCursor(&r)) return Report(IDS_CONFINE, E_UNEXPECTED);
  return S_OK;
}

HRESULT CVlrMouseEventController::ReleaseMouseCursor() {
  if (!ClipCursor(nullptr)) return Report(IDS_UNCONFINE, E_UNEXPECTED);
  return S_OK;
}

void CVlrMouseEventController::CancelGestures() {
  if (!View) return;
  if (LeftButtonDown == TRUE) {
    LeftButtonDown = FALSE;
    // The capture is given up only if the view's window holds it, so that another window's capture
    // is not ended.
    if (GetCapture() == View->m_hWnd && View->m_hWnd) ReleaseCapture();
    View->CancelMouseOperation(Mode);
  }
  // While the button is held on a line click both blocks run: the first ends the press, the second
  // lifts the confinement and drops the line.
  if (LineInProgress == TRUE) {
    LineInProgress = FALSE;
    if (GetCapture() == View->m_hWnd && View->m_hWnd) ReleaseCapture();
    ReleaseMouseCursor();
    View->CancelLine();
  }
}

LRESULT CVlrMouseEventController::OnLButtonDown(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  handled = TRUE;
  if (!View) return 0;
  const LONG x = XOf(lParam), y = YOf(lParam);
  HRESULT r = S_OK;
  if (LeftButtonDown != TRUE) {
    LeftButtonDown = TRUE;
    if (Mode >= dtEditingModeEditSelect && Mode <= dtEditingModeZoomBox) {
      // A return inside the lambda leaves the operation only; NotifyLeftButtonDown below still
      // runs and r keeps the failure.
      [&] {
        if (FAILED(r = View->BeginMouseOperation(x, y))) return;
        if (FAILED(r = View->put_CursorDevicePos(x))) return;
        if (FAILED(r = View->SetDeviceSelection(x, x))) return;
        switch (Mode) {
          case dtEditingModeEditSelect: Capture(); break;
          case dtEditingModeFreehandDraw:
            Capture();
            r = View->HandleFreehandDown(x, y);
            break;
          case dtEditingModeLineDraw: {
            // The first click captures and confines the mouse for the whole line. Later clicks
            // find LineInProgress set and pass VARIANT_FALSE to continue the same line.
            const bool first = LineInProgress != TRUE;
            if (first) {
              Capture();
              ConfineMouseCursorToClientArea();
              LineInProgress = TRUE;
            }
            r = View->HandleLineClick(x, y, first ? VARIANT_TRUE : VARIANT_FALSE);
            break;
          }
          case dtEditingModeZoom:
            Capture();
            r = View->HandleZoomDown(x, y);
            break;
          case dtEditingModeZoomBox:
            Capture();
            r = View->HandleZoomBoxDown(x, y);
            break;
          default: break;
        }
      }();
    }
  }
  View->NotifyLeftButtonDown(x, y, static_cast<LONG>(wParam));
  return r;
}

LRESULT CVlrMouseEventController::OnLButtonUp(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  handled = TRUE;
  if (!View) return 0;
  const LONG x = XOf(lParam), y = YOf(lParam);
  // Only a release of a press the view handled ends an operation: a stray release (the press
  // went to another window) must not write the previous stroke again.
  const BOOL pressed = LeftButtonDown;
  LeftButtonDown = FALSE;
  HRESULT r = S_OK;
  // Line mode has no case below, so its release calls EndMouseOperation and keeps the capture,
  // which the line still needs between clicks.
  if (pressed == TRUE && Mode >= dtEditingModeEditSelect && Mode <= dtEditingModeZoomBox) {
    r = View->EndMouseOperation(x, y);
    if (SUCCEEDED(r)) {
      switch (Mode) {
        case dtEditingModeEditSelect: ReleaseCapture(); break;
        case dtEditingModeFreehandDraw:
          ReleaseCapture();
          r = View->HandleFreehandUp(x, y);
          break;
        case dtEditingModeZoom:
          ReleaseCapture();
          r = View->HandleZoomUp(x, y);
          break;
        case dtEditingModeZoomBox:
          ReleaseCapture();
          r = View->HandleZoomBoxUp(x, y);
          break;
        default: break;
      }
    }
  }
  View->NotifyLeftButtonUp(x, y, static_cast<LONG>(wParam));
  return r;
}

LRESULT CVlrMouseEventController::OnMouseMove(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  handled = TRUE;
  if (!View) return 0;
  const LONG x = XOf(lParam), y = YOf(lParam);
  HRESULT r = S_OK;
  // Line mode passes without a pressed button, because the line follows the mouse between its
  // clicks.
  if (Mode >= dtEditingModeEditSelect && Mode <= dtEditingModeZoomBox &&
      (LeftButtonDown == TRUE || Mode == dtEditingModeLineDraw)) {
    [&] {
      if (FAILED(r = View->PrepareMouseMove(x, y))) return;
      switch (Mode) {
        case dtEditingModeEditSelect: {
          LONG anchor = 0;
          // Read before the put_CursorDevicePos below replaces it: the drag gets the position left
          // by the press or by the previous move, together with the new x.
          if (FAILED(r = View->get_CursorDevicePos(&anchor))) return;
          r = View->HandleSelectDrag(anchor, x);
          break;
        }
        case dtEditingModeFreehandDraw:
          // The stroke moves the cursor line itself.
          r = View->HandleFreehandMove(x, y);
          return;
        case dtEditingModeLineDraw:
          if (LineInProgress != TRUE) return;
          r = View->HandleLineMove(x, y);
          break;
        case dtEditingModeZoom: r = View->HandleZoomMove(x, y); break;
        case dtEditingModeZoomBox: r = View->HandleZoomBoxMove(x, y); break;
        default: break;
      }
      if (SUCCEEDED(r)) r = View->put_CursorDevicePos(x);
    }();
  }
  View->NotifyMouseMove(x, y, static_cast<LONG>(wParam));
  return r;
}

LRESULT CVlrMouseEventController::OnRButtonDown(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  handled = TRUE;
  if (View) View->NotifyRightButtonDown(XOf(lParam), YOf(lParam), static_cast<LONG>(wParam));
  return 0;
}

LRESULT CVlrMouseEventController::OnRButtonUp(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  handled = TRUE;
  if (!View) return 0;
  const LONG x = XOf(lParam), y = YOf(lParam);
  HRESULT r = S_OK;
  // A right release ends a running line. If that succeeds the message is used up and the view gets
  // no right-button notification; after a failure it does.
  if (LineInProgress == TRUE) {
    ReleaseCapture();
    ReleaseMouseCursor();
    LineInProgress = FALSE;
    r = View->HandleLineEnd(x, y);
    if (SUCCEEDED(r)) return r;
  }
  View->NotifyRightButtonUp(x, y, static_cast<LONG>(wParam));
  return r;
}

// Windows sends this message in place of the second press, so LeftButtonDown stays FALSE and the
// release that follows ends no operation.
LRESULT CVlrMouseEventController::OnLButtonDblClk(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  handled = TRUE;
  if (!View) return 0;
  const LONG x = XOf(lParam), y = YOf(lParam);
  const HRESULT r = View->HandleDoubleClickSelect(x);
  View->NotifyLeftDoubleClick(x, y, static_cast<LONG>(wParam));
  return r;
}

LRESULT CVlrMouseEventController::OnRButtonDblClk(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  handled = TRUE;
  if (View) View->NotifyRightDoubleClick(XOf(lParam), YOf(lParam), static_cast<LONG>(wParam));
  return 0;
}

LRESULT CVlrMouseEventController::OnKillFocus(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = TRUE;
  if (!View) return 0;
  // No mouse position comes with this message, so the gesture is finished with (0, 0) in place of
  // the release point.
  if (LeftButtonDown == TRUE) {
    LeftButtonDown = FALSE;
    if (FAILED(View->EndMouseOperation(0, 0))) return 0;
    HRESULT r = S_OK;
    switch (Mode) {
      case dtEditingModeEditSelect: ReleaseCapture(); break;
      case dtEditingModeFreehandDraw:
        ReleaseCapture();
        r = View->HandleFreehandUp(0, 0);
        break;
      case dtEditingModeZoom:
        // An unfinished zoom box is dropped: a later release must not zoom to it.
        ReleaseCapture();
        View->CancelZoomBox();
        break;
      case dtEditingModeZoomBox:
        ReleaseCapture();
        r = View->HandleZoomBoxUp(0, 0);
        break;
      default: break;
    }
    if (FAILED(r)) return 0;
  }
  if (LineInProgress == TRUE) {
    ReleaseCapture();
    ReleaseMouseCursor();
    LineInProgress = FALSE;
    View->HandleLineEnd(0, 0);
  }
  return 0;
}

LRESULT CVlrMouseEventController::OnSetCursor(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = TRUE;
  // The pointer in this mode depends on where the mouse is, so it is chosen anew for each message.
  // It starts as ZoomBoxCursor, and any failing step in the chain leaves it at that.
  if (Mode == dtEditingModeZoomBox) {
    CurrentCursor = ZoomBoxCursor;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    POINT p{};
    if (View && SUCCEEDED(View->get_ThumbnailZoomBoxEnabled(&enabled)) && enabled == VARIANT_TRUE &&
        GetCursorPos(&p) && ScreenToClient(View->m_hWnd, &p)) {
      VARIANT_BOOL over = VARIANT_FALSE;
      if (SUCCEEDED(View->HitTestThumbnailZoomBox(p.x, p.y, &over)) && over == VARIANT_TRUE) CurrentCursor = MoveCursor;
    }
  }
  if (!CurrentCursor) {
    // An unhandled message goes on to the default processing, which can show the window class's
    // pointer.
    handled = FALSE;
    return 0;
  }
  SetCursor(CurrentCursor);
  return 0;
}
