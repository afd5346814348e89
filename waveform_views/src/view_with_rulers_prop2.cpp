/*
 * Edits the two ruler sizes and two marker switches of a single composite. SetObjects copies the
 * values from the control into members, Activate shows them in the fields, and OnApply reads the
 * fields back and writes all four to the control. Edits in between only mark the page dirty.
 */
#include "view_with_rulers_prop2.h"

#include "controls.h"
#include "dialog.h"
#include "page_fields.h"

namespace {

enum : int {
  IDC_HEIGHT = 537,
  IDC_WIDTH = 538,
  IDC_SELECTION = 545,
  IDC_SEGMENTS = 546,
};

const std::vector<std::pair<LONG, int>> kLabels = {{2380, 535}, {2381, 536}, {2382, IDC_SELECTION}, {2383, IDC_SEGMENTS}};

}  // namespace

CVlrWaveViewWithRulersProp2::CVlrWaveViewWithRulersProp2()
    : CPropertyPageBase(_Module.GetModuleInstance(), IDD_VLR_RULERS_PAGE, VlrPageString(539), VlrPageString(541),
                        VlrPageString(540)) {}

CComPtr<IVlrWaveViewWithRulersCtl> CVlrWaveViewWithRulersProp2::Composite() const {
  if (m_ppUnk.empty() || !m_ppUnk[0]) return nullptr;
  return CComPtr<IVlrWaveViewWithRulersCtl>::from(m_ppUnk[0].get());
}

// The checks come before the base call, so a refused object leaves the page's present one in
// place.
HRESULT CVlrWaveViewWithRulersProp2::SetObjects(ULONG cObjects, IUnknown** ppUnk) {
  if (cObjects != 1 || !ppUnk || !ppUnk[0]) return E_INVALIDARG;
  CComPtr<IVlrWaveViewWithRulersCtl> composite = CComPtr<IVlrWaveViewWithRulersCtl>::from(ppUnk[0]);
  if (!composite) return E_INVALIDARG;
  const HRESULT hr = CPropertyPageBase::SetObjects(cObjects, ppUnk);
  composite->get_HorizRulerHeight(&m_height);
  composite->get_VerticalRulerWidth(&m_width);
  composite->get_SelectionMarkersEnabled(&m_selection);
  composite->get_SegmentMarkersEnabled(&m_segments);
  m_selectionCheck = VlrCheckOf(m_selection);
  m_segmentsCheck = VlrCheckOf(m_segments);
  return hr;
}

// Stops at the first field that fails, which keeps the focus there. On a save with a bad width,
// m_height is already new while both check values are still the old ones.
bool CVlrWaveViewWithRulersProp2::ExchangeFields(bool save) {
  return VlrExchangeInt(m_hWnd, IDC_HEIGHT, save, m_height) && VlrExchangeInt(m_hWnd, IDC_WIDTH, save, m_width) &&
         VlrExchangeCheck(m_hWnd, IDC_SELECTION, save, m_selectionCheck) &&
         VlrExchangeCheck(m_hWnd, IDC_SEGMENTS, save, m_segmentsCheck);
}

// The base call comes first because it creates the window that the labels and fields need.
HRESULT CVlrWaveViewWithRulersProp2::Activate(HWND hWndParent, LPCRECT pRect, BOOL bModal) {
  CComPtr<IVlrWaveViewWithRulersCtl> composite = Composite();
  HRESULT hr = CPropertyPageBase::Activate(hWndParent, pRect, bModal);
  if (FAILED(hr)) return hr;
  hr = VlrLoadPageLabels(m_hWnd, kLabels);
  if (FAILED(hr)) return hr;
  ExchangeFields(false);
  return composite ? S_OK : E_UNEXPECTED;
}

INT_PTR CVlrWaveViewWithRulersProp2::OnPageMessage(UINT msg, WPARAM wparam, LPARAM) {
  if (msg != WM_COMMAND) return FALSE;
  const int id = LOWORD(wparam);
  const UINT code = HIWORD(wparam);
  if ((id == IDC_HEIGHT || id == IDC_WIDTH) && code == EN_CHANGE) SetDirty(TRUE);
  if ((id == IDC_SELECTION || id == IDC_SEGMENTS) && code == BN_CLICKED) SetDirty(TRUE);
  // Reports every command from the four fields as handled, even codes that do not make the page
  // dirty.
  return id == IDC_HEIGHT || id == IDC_WIDTH || id == IDC_SELECTION || id == IDC_SEGMENTS;
}

HRESULT CVlrWaveViewWithRulersProp2::OnApply() {
  CComPtr<IVlrWaveViewWithRulersCtl> composite = Composite();
  if (!composite) return E_UNEXPECTED;
  if (!ExchangeFields(true)) return E_FAIL;  // the field that failed has the focus
  m_selection = VlrBoolOf(m_selectionCheck);
  m_segments = VlrBoolOf(m_segmentsCheck);
  bool refused = false;
  // A refused value shows its error but does not stop the later writes: if the height is refused,
  // the width is still tried, and the result is E_FAIL.
  auto write = [&](HRESULT hr) {
    if (FAILED(hr)) {
      refused = true;
      VlrShowPageErrorInfo(m_hWnd, composite, IID_IVlrWaveViewWithRulersCtl);
    }
  };
  write(composite->put_HorizRulerHeight(m_height));
  write(composite->put_VerticalRulerWidth(m_width));
  write(composite->put_SelectionMarkersEnabled(m_selection));
  write(composite->put_SegmentMarkersEnabled(m_segments));
  return refused ? E_FAIL : S_OK;
}
