/*
 * Moves the properties of one view between the view object, the page's members and the dialog's
 * controls. SetObjects reads the view into the members, and Activate fills the lists and shows the
 * members in the controls. Changes in the dialog only mark the page dirty; OnApply reads the
 * controls back and writes the properties to the view. Type and mode are linked: the mode list
 * depends on the type, and two tables translate between list positions and mode values.
 */
#include "wave_view_prop.h"

#include <string>
#include <vector>

#include "controls.h"
#include "dialog.h"
#include "page_fields.h"

namespace {

enum : int {
  IDC_SIZE_TO_DOC = 110,
  IDC_RESTRICT = 111,
  IDC_YMIN = 112,
  IDC_YMAX = 115,
  IDC_NUM_POINTS = 117,
  IDC_BITS = 119,
  IDC_X_LINES = 121,
  IDC_Y_LINES = 123,
  IDC_GRID = 124,
  IDC_TYPE = 504,
  IDC_MODE = 505,
  IDC_CURSOR = 508,
  IDC_STYLE = 509,
  IDC_PIXELS_PER_DOT = 511,
  IDC_X_MARKERS = 513,
  IDC_Y_MARKERS = 514,
  IDC_ATTACH = 516,
  IDC_ZOOM_BOX = 517,
};

// Six entries for each view type, with -1 where the type has no such mode or list position. The
// tables undo each other: thumbnail (1) in mode 5 reads entry 1 * 6 + 5 = 11, list position 1, and
// position 1 reads entry 7 of the second table, mode 5 again.
constexpr LONG kModeToListIndex[12] = {0, 1, 2, 3, 4, -1, 0, -1, -1, -1, -1, 1};
constexpr LONG kListIndexToMode[12] = {0, 1, 2, 3, 4, -1, 0, 5, -1, -1, -1, -1};
// Indexed by view type: the mode selected when the user switches to that type.
constexpr LONG kDefaultMode[2] = {dtEditingModeEditSelect, dtEditingModeZoomBox};

// The second number of a pair is a control of the dialog: 110 is IDC_SIZE_TO_DOC and 513 is
// IDC_X_MARKERS.
const std::vector<std::pair<LONG, int>> kLabels = {
    {2300, 500}, {2301, 113}, {2302, 114}, {2303, 110}, {2304, 116}, {2305, 501}, {2306, 120}, {2307, 122},
    {2308, 124}, {2309, 502}, {2310, 118}, {2311, 111}, {2312, 503}, {2313, 513}, {2314, 514}, {2315, 507},
    {2316, 506}, {2317, 510}, {2318, 512}, {2319, 508}, {2320, 515}, {2321, 516}, {2322, 517}};

// Named(5, u"Zoom Box") gives "5 - Zoom Box". The number shown is the property value, which can
// differ from the list position. Widening char by char works because to_string yields only ASCII
// digits and a sign.
std::u16string Named(LONG value, const char16_t* name) {
  const std::string n = std::to_string(value);
  return std::u16string(n.begin(), n.end()) + u" - " + name;
}

}  // namespace

// m_iid is a reference, so iid must outlive the page; the derived pages pass interface id
// constants.
CVlrWaveViewPageBase::CVlrWaveViewPageBase(REFIID iid, UINT title, UINT doc, UINT help)
    : CPropertyPageBase(_Module.GetModuleInstance(), IDD_VLR_WAVE_VIEW_PAGE, VlrPageString(title), VlrPageString(doc),
                        VlrPageString(help)),
      m_iid(iid) {}

// Neither lookup checks its arguments. Callers must keep mode or index within 0..5 and type within
// 0..1, or the read leaves the table.
LONG CVlrWaveViewPageBase::ModeToListIndex(LONG mode, LONG type) { return kModeToListIndex[type * 6 + mode]; }
LONG CVlrWaveViewPageBase::ListIndexToMode(LONG index, LONG type) { return kListIndexToMode[type * 6 + index]; }

// The pointer obtained for m_iid is used as IVlrWaveViewCtl, so an interface given to the
// constructor must start with the same methods in the same order. The result is null when no
// object is set or it lacks the interface.
CComPtr<IVlrWaveViewCtl> CVlrWaveViewPageBase::View() const {
  if (m_ppUnk.empty() || !m_ppUnk[0]) return nullptr;
  CComPtr<IVlrWaveViewCtl> view;
  if (FAILED(m_ppUnk[0]->QueryInterface(m_iid, reinterpret_cast<void**>(&view)))) return nullptr;
  return view;
}

HRESULT CVlrWaveViewPageBase::SetObjects(ULONG cObjects, IUnknown** ppUnk) {
  if (cObjects != 1) return E_INVALIDARG;
  if (!ppUnk || !ppUnk[0]) return E_INVALIDARG;
  CComPtr<IVlrWaveViewCtl> view;
  // The interface is tested before the base class gets the object, so an unsuitable object does
  // not replace the current one.
  if (FAILED(ppUnk[0]->QueryInterface(m_iid, reinterpret_cast<void**>(&view))) || !view) return E_INVALIDARG;
  const HRESULT hr = CPropertyPageBase::SetObjects(cObjects, ppUnk);
  view->get_RestrictToQuantizationLevels(&m_restrict);
  view->get_DisplayWidthEqualsDocWidth(&m_sizeToDoc);
  view->get_DisplayYMin(&m_yMin);
  view->get_DisplayYMax(&m_yMax);
  view->get_DisplayNumPoints(&m_numPoints);
  LONG bits = 0;
  view->get_NumQuantizationBits(&bits);
  // The list starts at 1 bit, so 16 bits is position 15. OnApply adds the 1 back.
  m_bitsIndex = bits - 1;
  view->get_NumXGridLines(&m_xLines);
  view->get_NumYGridLines(&m_yLines);
  view->get_GridEnabled(&m_grid);
  view->get_XMarkersEnabled(&m_xMarkers);
  view->get_YMarkersEnabled(&m_yMarkers);
  view->get_CursorEnabled(&m_cursor);
  WaveformViewType type{};
  view->get_Type(&type);
  m_typeIndex = type;
  WaveformEditingMode mode{};
  view->get_Mode(&mode);
  // The range test protects the table lookup; a mode or type outside it leaves the list without a
  // selection.
  m_modeIndex = mode >= 0 && mode <= 5 && type >= 0 && type <= 1 ? ModeToListIndex(mode, type) : -1;
  view->get_AttachToThumbnailEnabled(&m_attach);
  view->get_ThumbnailZoomBoxEnabled(&m_zoomBox);
  view->get_WaveformStyle(&m_styleIndex);
  view->get_NumPixelsPerDot(&m_pixelsPerDot);
  m_restrictCheck = VlrCheckOf(m_restrict);
  m_sizeToDocCheck = VlrCheckOf(m_sizeToDoc);
  m_gridCheck = VlrCheckOf(m_grid);
  m_xMarkersCheck = VlrCheckOf(m_xMarkers);
  m_yMarkersCheck = VlrCheckOf(m_yMarkers);
  m_cursorCheck = VlrCheckOf(m_cursor);
  m_attachCheck = VlrCheckOf(m_attach);
  m_zoomBoxCheck = VlrCheckOf(m_zoomBox);
  return hr;
}

// One routine serves both directions so that each control stays tied to one member. The chain
// stops at the first field that fails: when saving, members before it already hold new values and
// those after it keep their old ones.
bool CVlrWaveViewPageBase::ExchangeFields(bool save) {
  HWND d = m_hWnd;
  return VlrExchangeCheck(d, IDC_RESTRICT, save, m_restrictCheck) &&
         VlrExchangeCheck(d, IDC_SIZE_TO_DOC, save, m_sizeToDocCheck) &&
         VlrExchangeDouble(d, IDC_YMIN, save, m_yMin) && VlrExchangeDouble(d, IDC_YMAX, save, m_yMax) &&
         VlrExchangeInt(d, IDC_NUM_POINTS, save, m_numPoints) &&
         VlrExchangeListIndex(d, IDC_BITS, save, m_bitsIndex) && VlrExchangeInt(d, IDC_X_LINES, save, m_xLines) &&
         VlrExchangeInt(d, IDC_Y_LINES, save, m_yLines) && VlrExchangeCheck(d, IDC_GRID, save, m_gridCheck) &&
         VlrExchangeCheck(d, IDC_X_MARKERS, save, m_xMarkersCheck) &&
         VlrExchangeCheck(d, IDC_Y_MARKERS, save, m_yMarkersCheck) &&
         VlrExchangeCheck(d, IDC_CURSOR, save, m_cursorCheck) && VlrExchangeListIndex(d, IDC_TYPE, save, m_typeIndex) &&
         VlrExchangeListIndex(d, IDC_MODE, save, m_modeIndex) &&
         VlrExchangeCheck(d, IDC_ATTACH, save, m_attachCheck) &&
         VlrExchangeCheck(d, IDC_ZOOM_BOX, save, m_zoomBoxCheck) &&
         VlrExchangeListIndex(d, IDC_STYLE, save, m_styleIndex) &&
         VlrExchangeInt(d, IDC_PIXELS_PER_DOT, save, m_pixelsPerDot);
}

// With a view, the list follows the view's own type. Without one it follows the type selected in
// the dialog, which the view does not have until the page is applied.
void CVlrWaveViewPageBase::FillModeList(IVlrWaveViewCtl* view) {
  LONG type = 0;
  if (view) {
    WaveformViewType t{};
    view->get_Type(&t);
    type = t;
  } else {
    type = static_cast<LONG>(SendMessageW(GetDlgItem(m_hWnd, IDC_TYPE), CB_GETCURSEL, 0, 0));
  }
  // The order of the entries must match kListIndexToMode, since only the position is read back. A
  // type list without a selection gives -1 and gets the longer list.
  if (type == dtViewTypeThumbnail)
    VlrFillPageList(m_hWnd, IDC_MODE, {Named(0, u"View Only"), Named(5, u"Zoom Box")});
  else
    VlrFillPageList(m_hWnd, IDC_MODE,
                    {Named(0, u"View Only"), Named(1, u"Edit Select"), Named(2, u"Freehand Draw"),
                     Named(3, u"Line Draw"), Named(4, u"Zoom")});
}

HRESULT CVlrWaveViewPageBase::Activate(HWND hWndParent, LPCRECT pRect, BOOL bModal) {
  CComPtr<IVlrWaveViewCtl> view = View();
  HRESULT hr = CPropertyPageBase::Activate(hWndParent, pRect, bModal);
  if (FAILED(hr)) return hr;
  hr = VlrLoadPageLabels(m_hWnd, kLabels);
  if (FAILED(hr)) return hr;
  std::vector<std::u16string> bits;
  for (int i = 1; i <= 32; ++i) {
    const std::string n = std::to_string(i);
    bits.emplace_back(n.begin(), n.end());
  }
  VlrFillPageList(m_hWnd, IDC_BITS, bits);
  VlrFillPageList(m_hWnd, IDC_TYPE, {Named(0, u"Editable"), Named(1, u"Thumbnail")});
  FillModeList(view);
  VlrFillPageList(m_hWnd, IDC_STYLE, {Named(0, u"Lines"), Named(1, u"Unconnected Dots"), Named(2, u"Dots and Lines")});
  // The lists have to be filled by now, because a position cannot be selected in an empty list.
  ExchangeFields(false);
  if (!view) return E_UNEXPECTED;
  VARIANT_BOOL sizeToDoc = VARIANT_FALSE;
  view->get_DisplayWidthEqualsDocWidth(&sizeToDoc);
  // While the display width follows the document, the number of points is not for the user to
  // edit.
  SendMessageW(GetDlgItem(m_hWnd, IDC_NUM_POINTS), EM_SETREADONLY, sizeToDoc == VARIANT_TRUE, 0);
  WaveformViewType type{};
  view->get_Type(&type);
  if (type == dtViewTypeThumbnail) EnableWindow(GetDlgItem(m_hWnd, IDC_SIZE_TO_DOC), FALSE);
  return S_OK;
}

// The old mode selection belonged to the other type's list, so after the refill the default mode
// of the new type is selected.
void CVlrWaveViewPageBase::OnViewTypeChanged() {
  FillModeList(nullptr);
  const LONG type = static_cast<LONG>(SendMessageW(GetDlgItem(m_hWnd, IDC_TYPE), CB_GETCURSEL, 0, 0));
  if (type == 0 || type == 1)
    SendMessageW(GetDlgItem(m_hWnd, IDC_MODE), CB_SETCURSEL,
                 static_cast<WPARAM>(ModeToListIndex(kDefaultMode[type], type)), 0);
  HWND sizeToDoc = GetDlgItem(m_hWnd, IDC_SIZE_TO_DOC);
  if (type == dtViewTypeThumbnail) {
    // CheckDlgButton sends no BN_CLICKED, so OnSizeToDocClicked does not run and the points field
    // has to be made editable here.
    CheckDlgButton(m_hWnd, IDC_SIZE_TO_DOC, 0);
    EnableWindow(sizeToDoc, FALSE);
    SendMessageW(GetDlgItem(m_hWnd, IDC_NUM_POINTS), EM_SETREADONLY, FALSE, 0);
  } else {
    EnableWindow(sizeToDoc, TRUE);
  }
  SetDirty(TRUE);
}

void CVlrWaveViewPageBase::OnSizeToDocClicked() {
  const bool checked = IsDlgButtonChecked(m_hWnd, IDC_SIZE_TO_DOC) == 1;
  SendMessageW(GetDlgItem(m_hWnd, IDC_NUM_POINTS), EM_SETREADONLY, checked, 0);
  SetDirty(TRUE);
}

// Handles only WM_COMMAND, with the control id in the low word and the notification code in the
// high word. Other notifications from the listed controls count as handled but do not mark the
// page dirty.
INT_PTR CVlrWaveViewPageBase::OnPageMessage(UINT msg, WPARAM wparam, LPARAM) {
  if (msg != WM_COMMAND) return FALSE;
  const int id = LOWORD(wparam);
  const UINT code = HIWORD(wparam);
  switch (id) {
    case IDC_RESTRICT:
    case IDC_GRID:
    case IDC_X_MARKERS:
    case IDC_Y_MARKERS:
    case IDC_CURSOR:
    case IDC_ATTACH:
    case IDC_ZOOM_BOX:
      if (code == BN_CLICKED) SetDirty(TRUE);
      return TRUE;
    case IDC_SIZE_TO_DOC:
      if (code == BN_CLICKED) OnSizeToDocClicked();
      return TRUE;
    case IDC_YMIN:
    case IDC_YMAX:
    case IDC_NUM_POINTS:
    case IDC_X_LINES:
    case IDC_Y_LINES:
    case IDC_PIXELS_PER_DOT:
      if (code == EN_CHANGE) SetDirty(TRUE);
      return TRUE;
    case IDC_BITS:
    case IDC_MODE:
    case IDC_STYLE:
      if (code == CBN_SELCHANGE) SetDirty(TRUE);
      return TRUE;
    case IDC_TYPE:
      if (code == CBN_SELCHANGE) OnViewTypeChanged();
      return TRUE;
    default:
      return FALSE;
  }
}

HRESULT CVlrWaveViewPageBase::OnApply() {
  CComPtr<IVlrWaveViewCtl> view = View();
  if (!view) return E_UNEXPECTED;
  if (!ExchangeFields(true)) return E_FAIL;  // the field that failed has the focus

  m_restrict = VlrBoolOf(m_restrictCheck);
  m_sizeToDoc = VlrBoolOf(m_sizeToDocCheck);
  m_grid = VlrBoolOf(m_gridCheck);
  m_xMarkers = VlrBoolOf(m_xMarkersCheck);
  m_yMarkers = VlrBoolOf(m_yMarkersCheck);
  m_cursor = VlrBoolOf(m_cursorCheck);
  m_attach = VlrBoolOf(m_attachCheck);
  m_zoomBox = VlrBoolOf(m_zoomBoxCheck);
  // Without a selected type or mode there is nothing to look up in the tables: left as it is.
  const bool haveType = m_typeIndex == 0 || m_typeIndex == 1;
  // -1 marks a mode that is not to be written, including a list position for which the table has
  // no mode.
  const LONG mode = haveType && m_modeIndex >= 0 && m_modeIndex <= 5 ? ListIndexToMode(m_modeIndex, m_typeIndex) : -1;

  bool refused = false;
  auto write = [&](HRESULT hr) {
    if (FAILED(hr)) {
      refused = true;
      VlrShowPageErrorInfo(m_hWnd, view, m_iid);
    }
  };
  write(view->put_RestrictToQuantizationLevels(m_restrict));
  // Type, number of points and width setting depend on each other, so checking is off while they
  // change one by one. The view's earlier setting is put back before the remaining properties are
  // written.
  VARIANT_BOOL checking = VARIANT_TRUE;
  write(view->get_PropertyCheckingEnabled(&checking));
  write(view->put_PropertyCheckingEnabled(VARIANT_FALSE));
  if (haveType) write(view->put_Type(static_cast<WaveformViewType>(m_typeIndex)));
  write(view->put_DisplayNumPoints(m_numPoints));
  write(view->put_DisplayWidthEqualsDocWidth(m_sizeToDoc));
  write(view->put_PropertyCheckingEnabled(checking));
  write(view->put_DisplayYMin(m_yMin));
  write(view->put_DisplayYMax(m_yMax));
  write(view->put_NumQuantizationBits(m_bitsIndex + 1));
  write(view->put_NumXGridLines(m_xLines));
  write(view->put_NumYGridLines(m_yLines));
  write(view->put_GridEnabled(m_grid));
  write(view->put_XMarkersEnabled(m_xMarkers));
  write(view->put_YMarkersEnabled(m_yMarkers));
  write(view->put_CursorEnabled(m_cursor));
  // The mode was looked up for the selected type, so it is written after that type.
  if (mode >= 0) write(view->put_Mode(static_cast<WaveformEditingMode>(mode)));
  write(view->put_AttachToThumbnailEnabled(m_attach));
  write(view->put_ThumbnailZoomBoxEnabled(m_zoomBox));
  write(view->put_WaveformStyle(m_styleIndex));
  write(view->put_NumPixelsPerDot(m_pixelsPerDot));
  return refused ? E_FAIL : S_OK;
}
