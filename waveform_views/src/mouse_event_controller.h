#pragma once
// The wave view's mouse controller: receives the view's mouse messages and the loss of the
// focus, keeps the state that spans several messages (editing mode, left button, line in
// progress), captures and confines the mouse, picks the pointer for the mode and calls the
// view's mouse operations in a fixed order per message and mode.
#include "VlrWaveformEditor_disp.h"
#include "atl.h"
#include "win.h"

class CVlrWaveViewCtl;

class CVlrMouseEventController {
 public:
  LONG Mode = dtEditingModeEditSelect;
  BOOL LeftButtonDown = FALSE;
  BOOL LineInProgress = FALSE;
  HCURSOR CurrentCursor = nullptr;
  HCURSOR FreehandCursor = nullptr;
  HCURSOR LineDrawCursor = nullptr;
  HCURSOR ZoomCursor = nullptr;
  HCURSOR ZoomBoxCursor = nullptr;
  HCURSOR MoveCursor = nullptr;
  CVlrWaveViewCtl* View = nullptr;

  HRESULT Initialize(CVlrWaveViewCtl* view, LONG instanceNumber);
  HRESULT SetMode(LONG mode);
  static BOOL IsValidMode(LONG mode) { return mode >= 0 && mode < 6 ? TRUE : FALSE; }
  HRESULT ConfineMouseCursorToClientArea();
  HRESULT ReleaseMouseCursor();
  // Ends whatever gesture is under way without applying it: the capture is released, the
  // confinement lifted, a rubber band or an unwritten line taken off. For a mode change, the
  // view's destruction and its hiding.
  void CancelGestures();

  LRESULT OnLButtonDown(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnLButtonUp(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnMouseMove(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnRButtonDown(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnRButtonUp(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnLButtonDblClk(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnRButtonDblClk(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnKillFocus(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);
  LRESULT OnSetCursor(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled);

 private:
  void Capture();
  HRESULT Report(LONG id, HRESULT hr, std::initializer_list<AtlMessageArg> args = {});
};
