/*
 * Moves the settings of one or more rulers into a dialog page and back. SetObjects keeps the
 * rulers and connects m_sink to each one's property notifications. ReadFromRuler copies the first
 * ruler's values into the members, and ExchangeFields carries them on to the controls. Apply runs
 * the same path backwards through WriteToRulers. Check boxes exist twice, as a VARIANT_BOOL for
 * the ruler and a LONG for the dialog, and must be converted on each way.
 */
#include "ruler_prop.h"

#include "controls.h"
#include "dialog.h"
#include "page_fields.h"
#include "ruler_ctl.h"

namespace {

enum : int {
  IDC_VERTICAL = 220,
  IDC_HORIZONTAL = 221,
  IDC_MARKERS = 222,
  IDC_SEG_MARKERS = 223,
  IDC_MIN = 224,
  IDC_MAX = 225,
  IDC_MARKER_LOW = 226,
  IDC_MARKER_HIGH = 227,
  IDC_TICKS = 228,
  IDC_SELECTION = 230,
  IDC_SELECTION_LOW = 231,
  IDC_SELECTION_HIGH = 232,
};

// The second number of each pair is a control of the dialog, for example 220 for IDC_VERTICAL. The
// edit fields have no entry, as their text comes from ExchangeFields.
const std::vector<std::pair<LONG, int>> kLabels = {
    {2340, 520}, {2341, 220}, {2342, 221}, {2343, 521}, {2344, 522}, {2345, 228}, {2346, 223}, {2349, 530}, {2350, 523},
    {2351, 524}, {2352, 525}, {2353, 222}, {2354, 526}, {2355, 527}, {2356, 528}, {2357, 529}, {2358, 230}};

// The orientation pair: each button stands for its value of the ruler's Type.
void ExchangeRadio(HWND dialog, bool save, LONG& type) {
  if (save) {
    // With neither button checked the type becomes -1, which is also the value m_type starts with.
    // Showing -1 leaves both buttons clear.
    type = IsDlgButtonChecked(dialog, IDC_VERTICAL) == 1     ? dtRulerTypeVertical
           : IsDlgButtonChecked(dialog, IDC_HORIZONTAL) == 1 ? dtRulerTypeHorizontal
                                                             : -1;
    return;
  }
  CheckDlgButton(dialog, IDC_VERTICAL, type == dtRulerTypeVertical ? 1 : 0);
  CheckDlgButton(dialog, IDC_HORIZONTAL, type == dtRulerTypeHorizontal ? 1 : 0);
}

}  // namespace

HRESULT CVlrRulerProp::CSink::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // The pointer is handed out without AddRef because the sink's counts are constants. The sink
  // lives exactly as long as the page that contains it.
  if (riid != IID_IUnknown && riid != IID_IPropertyNotifySink) return E_NOINTERFACE;
  *ppv = static_cast<IPropertyNotifySink*>(this);
  return S_OK;
}

CVlrRulerProp::CVlrRulerProp()
    : CPropertyPageBase(_Module.GetModuleInstance(), IDD_VLR_RULER_PAGE, VlrPageString(205), VlrPageString(207),
                        VlrPageString(206)),
      m_sink(this) {}

// The connections must end here, since they point at m_sink, which is destroyed with the page.
CVlrRulerProp::~CVlrRulerProp() { ReleaseRulers(); }

void CVlrRulerProp::ReleaseRulers() {
  for (size_t i = 0; i < m_rulers.size() && m_rulers[i]; ++i) {
    CComPtr<IConnectionPointContainer> cpc = CComPtr<IConnectionPointContainer>::from(m_rulers[i].operator->());
    CComPtr<IConnectionPoint> cp;
    // A cookie of 0 means that no connection was made in SetObjects, so there is nothing to undo.
    if (cpc && m_cookies[i] && SUCCEEDED(cpc->FindConnectionPoint(IID_IPropertyNotifySink, &cp)))
      cp->Unadvise(m_cookies[i]);
  }
  m_rulers.clear();
  m_cookies.clear();
  CPropertyPageBase::SetObjects(0, nullptr);
}

HRESULT CVlrRulerProp::SetObjects(ULONG cObjects, IUnknown** ppUnk) {
  if (!ppUnk) return E_POINTER;
  ReleaseRulers();
  if (cObjects == 0) return S_OK;
  // The interfaces are collected in a local list first. If one object is null or no ruler, the
  // page returns with no ruler kept and no connection made.
  std::vector<CComPtr<IVlrRulerCtl>> rulers(cObjects);
  for (ULONG i = 0; i < cObjects; ++i) {
    if (!ppUnk[i]) return E_POINTER;
    HRESULT hr = ppUnk[i]->QueryInterface(IID_IVlrRulerCtl, reinterpret_cast<void**>(&rulers[i]));
    if (FAILED(hr)) return hr;  // no ruler is edited
  }
  m_rulers = std::move(rulers);
  m_cookies.assign(cObjects, 0);
  // A ruler that offers no connection is still edited. Its cookie stays 0 and its changes merely
  // go unnoticed.
  for (ULONG i = 0; i < cObjects; ++i) {
    CComPtr<IConnectionPointContainer> cpc = CComPtr<IConnectionPointContainer>::from(m_rulers[i].operator->());
    CComPtr<IConnectionPoint> cp;
    if (cpc && SUCCEEDED(cpc->FindConnectionPoint(IID_IPropertyNotifySink, &cp)))
      cp->Advise(static_cast<IPropertyNotifySink*>(&m_sink), &m_cookies[i]);
  }
  return CPropertyPageBase::SetObjects(cObjects, ppUnk);
}

// Stops at the first field that fails. When saving, the members before that field already hold the
// new input, so the caller must not go on to use them.
bool CVlrRulerProp::ExchangeFields(bool save) {
  HWND d = m_hWnd;
  if (!VlrExchangeCheck(d, IDC_TICKS, save, m_ticksCheck)) return false;
  if (!VlrExchangeDouble(d, IDC_MIN, save, m_min) || !VlrExchangeDouble(d, IDC_MAX, save, m_max)) return false;
  ExchangeRadio(d, save, m_type);
  return VlrExchangeCheck(d, IDC_SEG_MARKERS, save, m_segMarkersCheck) &&
         VlrExchangeCheck(d, IDC_MARKERS, save, m_markersCheck) &&
         VlrExchangeDouble(d, IDC_MARKER_LOW, save, m_markerLow) &&
         VlrExchangeDouble(d, IDC_MARKER_HIGH, save, m_markerHigh) &&
         VlrExchangeCheck(d, IDC_SELECTION, save, m_selectionCheck) &&
         VlrExchangeDouble(d, IDC_SELECTION_LOW, save, m_selectionLow) &&
         VlrExchangeDouble(d, IDC_SELECTION_HIGH, save, m_selectionHigh);
}

void CVlrRulerProp::ReadFromRuler() {
  // The getters below store straight into the page's members, so input not yet applied is
  // overwritten by a reload.
  if (m_rulers.empty() || !m_rulers[0]) return;
  IVlrRulerCtl* r = m_rulers[0];
  VlrRulerType type{};
  if (SUCCEEDED(r->get_Type(&type))) m_type = type;
  r->get_MinValue(&m_min);
  r->get_MaxValue(&m_max);
  r->get_DrawTickmarks(&m_ticks);
  r->get_SegMarkersVisible(&m_segMarkers);
  r->get_MarkersVisible(&m_markers);
  r->get_MarkerLow(&m_markerLow);
  r->get_MarkerHigh(&m_markerHigh);
  r->get_SelectionLow(&m_selectionLow);
  r->get_SelectionHigh(&m_selectionHigh);
  r->get_SelectionMarkersVisible(&m_selection);
  m_ticksCheck = VlrCheckOf(m_ticks);
  m_segMarkersCheck = VlrCheckOf(m_segMarkers);
  m_markersCheck = VlrCheckOf(m_markers);
  m_selectionCheck = VlrCheckOf(m_selection);
  // Without a window only the members are filled. WM_INITDIALOG reads the ruler again once the
  // controls exist.
  if (m_hWnd) ExchangeFields(false);
}

HRESULT CVlrRulerProp::Activate(HWND hWndParent, LPCRECT pRect, BOOL bModal) {
  HRESULT hr = CPropertyPageBase::Activate(hWndParent, pRect, bModal);
  if (FAILED(hr)) return hr;
  if (m_pendingProperty != -1) {
    EditProperty(m_pendingProperty);
    m_pendingProperty = -1;
  }
  return VlrLoadPageLabels(m_hWnd, kLabels);
}

HRESULT CVlrRulerProp::EditProperty(DISPID dispID) {
  m_pendingProperty = dispID;
  return S_OK;
}

HRESULT CVlrRulerProp::OnChanged(DISPID) {
  // Each put in WriteToRulers can notify the page. Reloading then would lose values still to be
  // written: with 10 and 50 entered over 0 and 100, the notification for the new minimum would set
  // m_max back to 100.
  if (m_writing == 0) ReadFromRuler();
  return S_OK;
}

HRESULT CVlrRulerProp::WriteToRulers() {
  if (m_hWnd && !ExchangeFields(true)) return E_FAIL;  // the field that failed has the focus
  m_ticks = VlrBoolOf(m_ticksCheck);
  m_segMarkers = VlrBoolOf(m_segMarkersCheck);
  m_markers = VlrBoolOf(m_markersCheck);
  m_selection = VlrBoolOf(m_selectionCheck);
  bool refused = false;
  // The values the first ruler reports after its own write are the ones the next ruler gets.
  for (size_t i = 0; i < m_rulers.size(); ++i) {
    CComPtr<IVlrRulerCtl> ruler = m_rulers[i];
    // FireViewChange is called on the ruler object itself, so the interface pointer is traced back
    // to its implementation.
    CVlrRulerCtl* object = AtlGetThis<CVlrRulerCtl>(ruler);
    if (!object) break;
    m_writing = 1;
    // A refused value is shown to the user and remembered, but the remaining properties are still
    // written.
    auto write = [&](HRESULT hr) {
      if (FAILED(hr)) {
        refused = true;
        VlrShowPageErrorInfo(m_hWnd, ruler, IID_IVlrRulerCtl);
      }
    };
    write(ruler->put_Type(static_cast<VlrRulerType>(m_type)));
    write(ruler->put_MinValue(m_min));
    write(ruler->put_MaxValue(m_max));
    write(ruler->put_DrawTickmarks(m_ticks));
    write(ruler->put_SegMarkersVisible(m_segMarkers));
    write(ruler->put_MarkersVisible(m_markers));
    write(ruler->put_MarkerLow(m_markerLow));
    write(ruler->put_MarkerHigh(m_markerHigh));
    write(ruler->put_SelectionMarkersVisible(m_selection));
    write(ruler->put_SelectionLow(m_selectionLow));
    write(ruler->put_SelectionHigh(m_selectionHigh));
    m_writing = 0;
    // m_writing is back at 0 here, so notifications reload the page again. The explicit read below
    // picks up whatever the ruler made of the values.
    object->FireViewChange();
    ReadFromRuler();
  }
  return refused ? E_FAIL : S_OK;
}

HRESULT CVlrRulerProp::Apply() {
  const HRESULT hr = WriteToRulers();
  if (FAILED(hr)) {
    SetDirty(TRUE);
    return hr;
  }
  // Cleared only after the write, because the reload inside it can change the edit fields, and any
  // EN_CHANGE marks the page dirty.
  SetDirty(FALSE);
  return S_OK;
}

INT_PTR CVlrRulerProp::OnPageMessage(UINT msg, WPARAM wparam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    ReadFromRuler();
    // TRUE lets the system give the focus to the default control.
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  const int id = LOWORD(wparam);
  const UINT code = HIWORD(wparam);
  switch (id) {
    case IDC_MIN:
    case IDC_MAX:
    case IDC_MARKER_LOW:
    case IDC_MARKER_HIGH:
    case IDC_SELECTION_LOW:
    case IDC_SELECTION_HIGH:
      if (code == EN_CHANGE) SetDirty(TRUE);
      return TRUE;
    case IDC_VERTICAL:
    case IDC_HORIZONTAL:
    case IDC_TICKS:
    case IDC_SEG_MARKERS:
    case IDC_MARKERS:
    case IDC_SELECTION:
      if (code == BN_CLICKED) SetDirty(TRUE);
      return TRUE;
    default:
      return FALSE;
  }
}
