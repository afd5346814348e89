#pragma once
// The common base of the wave view's graphic objects: colours, the enabled and dirty flags, the
// coordinate model and the owning view, and conversions on a DC that carries the view's mapping.
#include "view_data.h"
#include "view_errors.h"

class VlrViewGraphic {
 public:
  BOOL Dirty = FALSE;
  COLORREF BackColor = RGB(0, 0, 0);
  COLORREF ForeColor = RGB(0, 0, 0);
  BOOL Enabled = FALSE;
  VlrViewData* Model = nullptr;
  CVlrWaveViewServices* View = nullptr;  // m_pwvcWaveViewCtl

  HRESULT Initialize(VlrViewData* model, CVlrWaveViewServices* view);
  HRESULT SetBackColor(OLE_COLOR color);
  HRESULT SetForeColor(OLE_COLOR color);
  COLORREF GetForeColor() const { return ForeColor; }
  COLORREF GetBackColor() const { return BackColor; }
  HRESULT SetEnabled(BOOL enabled);
  // Error information from a literal text (ANSI), with the wave view's class as source.
  HRESULT ReportObjectError(const char* text, REFIID iid, HRESULT hr) const;

  static HRESULT LogicalXToDeviceX(HDC hdc, LONG x, LONG* out);
  static HRESULT LogicalYToDeviceY(HDC hdc, LONG y, LONG* out);
  static HRESULT DeviceToLogical(HDC hdc, LONG x, LONG y, POINT* out);
  static HRESULT DeviceRectToLogical(HDC hdc, const RECT& in, RECT* out);
  static void NormalizeRect(RECT* r);

 protected:
  VlrViewGraphic(COLORREF fore, COLORREF back, BOOL enabled) : BackColor(back), ForeColor(fore), Enabled(enabled) {}
  ~VlrViewGraphic() = default;
  // Reports a numbered message through the view.
  HRESULT Report(LONG id, HRESULT hr, std::initializer_list<AtlMessageArg> args = {}) const;
  // E_UNEXPECTED, with 3001 reported, when there is no model.
  HRESULT NoModel() const { return Report(IDS_VIEW_INVALID_MODEL, E_UNEXPECTED); }
};

// A pen (solid, width 0) and a solid brush selected into a DC for one drawing, optionally with
// R2_XORPEN; everything is restored and deleted when it goes.
class VlrDrawingTools {
 public:
  VlrDrawingTools(HDC hdc, COLORREF pen, COLORREF brush, bool xorPen);
  ~VlrDrawingTools();
  VlrDrawingTools(const VlrDrawingTools&) = delete;
  VlrDrawingTools& operator=(const VlrDrawingTools&) = delete;

 private:
  HDC m_hdc;
  HPEN m_pen;
  HBRUSH m_brush;
  HGDIOBJ m_oldPen;
  HGDIOBJ m_oldBrush;
  bool m_xor;
  int m_oldRop = 0;
};

// Line from (x1, y1) to (x2, y2) in logical units, the end point excluded.
void DrawLogicalLine(HDC hdc, LONG x1, LONG y1, LONG x2, LONG y2);
