#pragma once
// What the wave view's drawing objects ask of the view that owns them. The wave view control
// implements it; the objects keep a pointer to it for error reporting, the stock colours, zoom
// and the document's change handling.
#include <initializer_list>

#include "VlrWaveformEditor_disp.h"
#include "atl.h"
#include "win.h"

class VlrWaveViewMarkers;

class CVlrWaveViewServices {
 public:
  // The view's own resource object (its texts); null when it has none.
  virtual IVlrResource* ViewResource() = 0;
  // The waveform manager the view was created with; null when there is none.
  virtual IVlrWaveformManager* ViewWaveformManager() = 0;
  // The stock ForeColor and BackColor, as put (not yet translated).
  virtual OLE_COLOR ViewForeColor() = 0;
  virtual OLE_COLOR ViewBackColor() = 0;
  // The client area in pixels.
  virtual SIZE ViewClientSize() = 0;
  // The view's markers, to which strokes are confined; may be null.
  virtual VlrWaveViewMarkers* ViewMarkers() = 0;
  // The view's SetZoom: zooms and runs the layout pass.
  virtual HRESULT ViewSetZoom(LONG left, LONG right, double bottom, double top) = 0;
  // While set, the view ignores its document's Changed events.
  virtual void ViewIgnoreDocumentChanged(BOOL ignore) = 0;
  // The view's handling of its document's Changed event (re-read, layout, redraw, events).
  virtual HRESULT ViewDocumentChanged() = 0;
  // Redraws grid and markers inside the logical rectangle (x1, y1)-(x2, y2).
  virtual HRESULT ViewRepaintGridMarkers(HDC hdc, LONG x1, LONG y1, LONG x2, LONG y2) = 0;

 protected:
  ~CVlrWaveViewServices() = default;
};
