/*
 * Gives the graphic objects their shared state changes, error reports and coordinate conversions,
 * and the GDI helpers they draw with. The conversions rely on the mapping already set on the DC.
 * VlrDrawingTools lends its pen and brush to a DC for its own lifetime.
 */
#include "view_graphic.h"

#include <algorithm>
#include <utility>

#include "view_errors.h"

HRESULT VlrViewGraphic::Initialize(VlrViewData* model, CVlrWaveViewServices* view) {
  if (!model) return E_INVALIDARG;
  Model = model;
  View = view;
  return S_OK;
}

namespace {
COLORREF Translate(OLE_COLOR color) {
  COLORREF out = 0;
  // A colour that cannot be translated is used as the raw value instead of failing the setter.
  return SUCCEEDED(OleTranslateColor(color, nullptr, &out)) ? out : static_cast<COLORREF>(color);
}
}  // namespace

HRESULT VlrViewGraphic::SetBackColor(OLE_COLOR color) {
  BackColor = Translate(color);
  return S_OK;
}

HRESULT VlrViewGraphic::SetForeColor(OLE_COLOR color) {
  ForeColor = Translate(color);
  return S_OK;
}

HRESULT VlrViewGraphic::SetEnabled(BOOL enabled) {
  // Just the value 1 switches on; VARIANT_TRUE, which is -1, would count as off.
  const BOOL on = enabled == TRUE ? TRUE : FALSE;
  // Going from off to on sets Dirty; switching off leaves the flag as it was.
  if (on && Enabled != TRUE) Dirty = TRUE;
  Enabled = on;
  return S_OK;
}

HRESULT VlrViewGraphic::ReportObjectError(const char* text, REFIID iid, HRESULT hr) const {
  if (!View) return hr;
  AtlReportError(kClsidVlrWaveViewCtl, text, iid, hr);
  return hr;
}

HRESULT VlrViewGraphic::Report(LONG id, HRESULT hr, std::initializer_list<AtlMessageArg> args) const {
  return ReportError(View, View ? View->ViewResource() : nullptr, id, GUID_NULL, hr, args);
}

HRESULT VlrViewGraphic::LogicalXToDeviceX(HDC hdc, LONG x, LONG* out) {
  if (!hdc) return E_INVALIDARG;
  POINT p{x, 0};
  if (!LPtoDP(hdc, &p, 1)) return E_UNEXPECTED;
  *out = p.x;
  return S_OK;
}

HRESULT VlrViewGraphic::LogicalYToDeviceY(HDC hdc, LONG y, LONG* out) {
  if (!hdc) return E_INVALIDARG;
  POINT p{0, y};
  if (!LPtoDP(hdc, &p, 1)) return E_UNEXPECTED;
  *out = p.y;
  return S_OK;
}

HRESULT VlrViewGraphic::DeviceToLogical(HDC hdc, LONG x, LONG y, POINT* out) {
  POINT p{x, y};
  if (!hdc || !DPtoLP(hdc, &p, 1)) return E_UNEXPECTED;
  *out = p;
  return S_OK;
}

HRESULT VlrViewGraphic::DeviceRectToLogical(HDC hdc, const RECT& in, RECT* out) {
  // Two opposite corners suffice for a scaling mapping. With y upward the logical top can exceed
  // the bottom, which NormalizeRect puts in order.
  POINT corners[2] = {{in.left, in.top}, {in.right, in.bottom}};
  if (!hdc || !DPtoLP(hdc, corners, 2)) return E_UNEXPECTED;
  *out = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  return S_OK;
}

void VlrViewGraphic::NormalizeRect(RECT* r) {
  if (r->left > r->right) std::swap(r->left, r->right);
  if (r->top > r->bottom) std::swap(r->top, r->bottom);
}

VlrDrawingTools::VlrDrawingTools(HDC hdc, COLORREF pen, COLORREF brush, bool xorPen) : m_hdc(hdc), m_xor(xorPen) {
  // Width 0 gives a one-pixel line whatever the mapping's scale.
  m_pen = CreatePen(PS_SOLID, 0, pen);
  m_brush = CreateSolidBrush(brush);
  m_oldPen = SelectObject(hdc, m_pen);
  m_oldBrush = SelectObject(hdc, m_brush);
  if (m_xor) {
    m_oldRop = GetROP2(hdc);
    SetROP2(hdc, R2_XORPEN);
  }
}

VlrDrawingTools::~VlrDrawingTools() {
  // A DC that answered no raster operation goes back to the ordinary one.
  if (m_xor) SetROP2(m_hdc, m_oldRop == 0 ? R2_COPYPEN : m_oldRop);
  // The old objects go back first, because GDI does not properly delete a pen or brush that is
  // still selected.
  SelectObject(m_hdc, m_oldPen);
  SelectObject(m_hdc, m_oldBrush);
  DeleteObject(m_pen);
  DeleteObject(m_brush);
}

void DrawLogicalLine(HDC hdc, LONG x1, LONG y1, LONG x2, LONG y2) {
  MoveToEx(hdc, x1, y1, nullptr);
  LineTo(hdc, x2, y2);
}
