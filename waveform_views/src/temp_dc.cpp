/*
 * Lends a window's device context with an anisotropic mapping, one at a time: GetTempDC gives back
 * the one still held before taking another, and the destructor returns the last.
 */
#include "temp_dc.h"

VlrTempDC::~VlrTempDC() { ReleaseTempDC(); }

HDC VlrTempDC::GetTempDC(HWND hwnd, LONG vpOrgX, LONG vpOrgY, LONG vpExtX, LONG vpExtY, LONG winOrgX, LONG winOrgY,
                         LONG winExtX, LONG winExtY) {
  if (!hwnd) return nullptr;
  ReleaseTempDC();
  m_hwnd = hwnd;
  m_hdc = GetDC(hwnd);
  if (!m_hdc) {
    m_hwnd = nullptr;
    return nullptr;
  }
  // Under the default MM_TEXT the extents below would be ignored, so the mode is set first.
  SetMapMode(m_hdc, MM_ANISOTROPIC);
  SetViewportOrgEx(m_hdc, vpOrgX, vpOrgY, nullptr);
  SetViewportExtEx(m_hdc, vpExtX, vpExtY, nullptr);
  SetWindowOrgEx(m_hdc, winOrgX, winOrgY, nullptr);
  SetWindowExtEx(m_hdc, winExtX, winExtY, nullptr);
  return m_hdc;
}

HRESULT VlrTempDC::ReleaseTempDC() {
  if (!m_hdc) return 0;
  const int released = ReleaseDC(m_hwnd, m_hdc);
  m_hdc = nullptr;
  m_hwnd = nullptr;
  return released != 0 ? static_cast<HRESULT>(released) : E_UNEXPECTED;
}
