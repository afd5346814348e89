#pragma once
// The short-lived device context of the view's window with the view's mapping, used outside
// painting.
#include "view_data.h"

// A device context of the view's window with the view's mapping, held for a short while.
class VlrTempDC {
 public:
  VlrTempDC() = default;
  ~VlrTempDC();
  VlrTempDC(const VlrTempDC&) = delete;
  VlrTempDC& operator=(const VlrTempDC&) = delete;

  HDC GetTempDC(HWND hwnd, LONG vpOrgX, LONG vpOrgY, LONG vpExtX, LONG vpExtY, LONG winOrgX, LONG winOrgY,
                LONG winExtX, LONG winExtY);
  // The model's mapping, in the order the view passes it.
  HDC GetTempDC(HWND hwnd, const VlrViewData& model) {
    return GetTempDC(hwnd, model.ViewportOrg.x, model.ViewportOrg.y, model.ViewportExt.x, model.ViewportExt.y,
                     model.WindowOrg.x, model.WindowOrg.y, model.WindowExt.x, model.WindowExt.y);
  }
  HRESULT ReleaseTempDC();
  HDC Dc() const { return m_hdc; }
  HWND Window() const { return m_hwnd; }

 private:
  HDC m_hdc = nullptr;
  HWND m_hwnd = nullptr;
};
