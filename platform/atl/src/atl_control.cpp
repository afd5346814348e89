// The control base: activation, the control's window, drawing and ambient properties.
#include "atl_control.h"

#include <algorithm>
#include <string>

#include "atl_proppage.h"
#include "guid_string.h"
#include "registry.h"

namespace {

constexpr int kHiMetricPerInch = 2540;
constexpr int kScreenDpi = 96;  // fixed, so sizes are the same on every desktop

CComControlBase* g_creating = nullptr;  // the control whose window is being created

// The class's short name as the registry keeps it: AuxUserType\2, else the class key's own
// value; empty when neither is there.
std::u16string ShortUserType(const CLSID& clsid) {
  OLECHAR guid[40];
  if (StringFromGUID2(clsid, guid, 40) == 0) return {};
  const std::u16string key = u"CLSID\\" + std::u16string(guid);
  for (const std::u16string& sub : {key + u"\\AuxUserType\\2", key}) {
    OLECHAR name[256];
    LONG bytes = sizeof name;
    if (RegQueryValue(HKEY_CLASSES_ROOT, sub.c_str(), name, &bytes) == ERROR_SUCCESS && name[0]) return name;
  }
  return {};
}

bool registerControlClass() {
  static const bool done = [] {
    WNDCLASSW wc{};
    // A control draws relative to its size: a new width or height repaints it whole.
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = &DefWindowProcW;
    wc.lpszClassName = reinterpret_cast<LPCWSTR>(u"VlrAtlControlWindow");
    // Every module holding the control base registers the class; the first one's stands.
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof(existing);
    return RegisterClassW(&wc) != 0 || GetClassInfoExW(nullptr, wc.lpszClassName, &existing);
  }();
  return done;
}

}  // namespace

void AtlHiMetricToPixel(const SIZEL* himetric, SIZEL* pixels) {
  pixels->cx = MulDiv(himetric->cx, kScreenDpi, kHiMetricPerInch);
  pixels->cy = MulDiv(himetric->cy, kScreenDpi, kHiMetricPerInch);
}

void AtlPixelToHiMetric(const SIZEL* pixels, SIZEL* himetric) {
  himetric->cx = MulDiv(pixels->cx, kHiMetricPerInch, kScreenDpi);
  himetric->cy = MulDiv(pixels->cy, kHiMetricPerInch, kScreenDpi);
}

CComControlBase::CComControlBase() = default;

CComControlBase::~CComControlBase() {
  if (m_hWnd) {
    SetWindowLongPtrW(m_hWnd, GWLP_USERDATA, 0);
    DestroyWindow(m_hWnd);
  }
}

HRESULT CComControlBase::OnDraw(ATL_DRAWINFO&) { return S_OK; }
HRESULT CComControlBase::OnAmbientPropertyChange(DISPID) { return S_OK; }
BOOL CComControlBase::ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&) { return FALSE; }

HRESULT CComControlBase::GetAmbientProperty(DISPID dispid, VARIANT& var) {
  CComPtr<IDispatch> disp = CComPtr<IDispatch>::from(m_spClientSite.get());
  if (!disp) return E_FAIL;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VariantClear(&var);
  return disp->Invoke(dispid, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &var, nullptr, nullptr);
}

namespace {
template <class V>
HRESULT ambientAs(CComControlBase& c, DISPID id, VARTYPE vt, V& out, V (*pick)(const VARIANT&)) {
  CComVariant v;
  HRESULT hr = c.GetAmbientProperty(id, v);
  if (FAILED(hr)) return hr;
  if (FAILED(VariantChangeType(&v, &v, 0, vt))) return DISP_E_TYPEMISMATCH;
  out = pick(v);
  return S_OK;
}
}  // namespace

HRESULT CComControlBase::GetAmbientUserMode(BOOL& b) {
  return ambientAs<BOOL>(*this, DISPID_AMBIENT_USERMODE, VT_BOOL, b,
                         [](const VARIANT& v) -> BOOL { return v.boolVal != VARIANT_FALSE; });
}
HRESULT CComControlBase::GetAmbientBackColor(OLE_COLOR& c) {
  return ambientAs<OLE_COLOR>(*this, DISPID_AMBIENT_BACKCOLOR, VT_UI4, c,
                              [](const VARIANT& v) -> OLE_COLOR { return v.ulVal; });
}
HRESULT CComControlBase::GetAmbientForeColor(OLE_COLOR& c) {
  return ambientAs<OLE_COLOR>(*this, DISPID_AMBIENT_FORECOLOR, VT_UI4, c,
                              [](const VARIANT& v) -> OLE_COLOR { return v.ulVal; });
}
HRESULT CComControlBase::GetAmbientLocaleID(LCID& l) {
  return ambientAs<LCID>(*this, DISPID_AMBIENT_LOCALEID, VT_UI4, l,
                         [](const VARIANT& v) -> LCID { return static_cast<LCID>(v.ulVal); });
}
HRESULT CComControlBase::GetAmbientAppearance(short& a) {
  return ambientAs<short>(*this, DISPID_AMBIENT_APPEARANCE, VT_I2, a,
                          [](const VARIANT& v) -> short { return v.iVal; });
}
HRESULT CComControlBase::GetAmbientMessageReflect(BOOL& b) {
  return ambientAs<BOOL>(*this, DISPID_AMBIENT_MESSAGEREFLECT, VT_BOOL, b,
                         [](const VARIANT& v) -> BOOL { return v.boolVal != VARIANT_FALSE; });
}
HRESULT CComControlBase::GetAmbientDisplayName(BSTR& name) {
  CComVariant v;
  HRESULT hr = GetAmbientProperty(DISPID_AMBIENT_DISPLAYNAME, v);
  if (FAILED(hr)) return hr;
  if (v.vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
  name = SysAllocStringLen(v.bstrVal, SysStringLen(v.bstrVal));
  return S_OK;
}
HRESULT CComControlBase::GetAmbientFont(IFont** pp) {
  if (!pp) return E_POINTER;
  *pp = nullptr;
  CComVariant v;
  HRESULT hr = GetAmbientProperty(DISPID_AMBIENT_FONT, v);
  if (FAILED(hr)) return hr;
  if ((v.vt != VT_DISPATCH && v.vt != VT_UNKNOWN) || !v.punkVal) return E_FAIL;
  return v.punkVal->QueryInterface(IID_IFont, reinterpret_cast<void**>(pp));
}

HRESULT CComControlBase::FireViewChange() {
  if (m_bInPlaceActive && m_hWnd) {
    InvalidateRect(m_hWnd, nullptr, FALSE);
    return S_OK;
  }
  if (m_spAdviseSink) m_spAdviseSink->OnViewChange(DVASPECT_CONTENT, -1);
  return S_OK;
}

void CComControlBase::SendOnDataChange(DWORD) {
  // A sink may unadvise from inside its notification, so walk a copy.
  const std::vector<CComPtr<IAdviseSink>> sinks = m_dataAdvise;
  for (const auto& s : sinks)
    if (s) s->OnDataChange(nullptr, nullptr);
}

HRESULT CComControlBase::FireOnRequestEdit(DISPID id) {
  if (EventsFrozen()) return S_OK;
  return CFirePropNotifyEvent::FireOnRequestEdit(ControlUnknown(), id);
}

HRESULT CComControlBase::FireOnChanged(DISPID id) {
  if (EventsFrozen()) return S_OK;
  return CFirePropNotifyEvent::FireOnChanged(ControlUnknown(), id);
}

HRESULT CComControlBase::CtlFreezeEvents(BOOL bFreeze) {
  if (bFreeze)
    ++m_nFreezeEvents;
  else if (m_nFreezeEvents > 0)
    --m_nFreezeEvents;
  return S_OK;
}

HRESULT CComControlBase::OleSetClientSite(IOleClientSite* site) {
  m_spClientSite = site;
  return S_OK;
}

HRESULT CComControlBase::OleSetExtent(DWORD aspect, SIZEL* p) {
  if (!p) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (p->cx != m_sizeExtent.cx || p->cy != m_sizeExtent.cy) {
    m_sizeExtent = *p;
    m_bRequiresSave = TRUE;
  }
  return S_OK;
}

HRESULT CComControlBase::OleGetExtent(DWORD aspect, SIZEL* p) {
  if (!p) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  *p = m_sizeExtent;
  return S_OK;
}

HRESULT CComControlBase::OleAdvise(IAdviseSink* sink, DWORD* cookie) {
  if (!sink || !cookie) return E_POINTER;
  m_oleAdvise.emplace_back(sink);
  *cookie = static_cast<DWORD>(m_oleAdvise.size());
  return S_OK;
}

HRESULT CComControlBase::OleUnadvise(DWORD cookie) {
  if (cookie == 0 || cookie > m_oleAdvise.size() || !m_oleAdvise[cookie - 1]) return OLE_E_NOCONNECTION;
  m_oleAdvise[cookie - 1] = nullptr;
  return S_OK;
}

HRESULT CComControlBase::OleClose(DWORD opt) {
  IPInPlaceDeactivate();
  if (m_bRequiresSave && m_spClientSite && opt == OLECLOSE_SAVEIFDIRTY) m_spClientSite->SaveObject();
  const std::vector<CComPtr<IAdviseSink>> sinks = std::move(m_oleAdvise);
  m_oleAdvise.clear();
  for (const auto& s : sinks)
    if (s) s->OnClose();
  m_spAdviseSink = nullptr;
  m_dataAdvise.clear();
  return S_OK;
}

HRESULT CComControlBase::OleDoVerb(LONG verb, IOleClientSite* active, HWND parent, LPCRECT pos) {
  if (!m_spClientSite && active) m_spClientSite = active;
  switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_INPLACEACTIVATE:
    case OLEIVERB_UIACTIVATE:
      return InPlaceActivate(verb, pos);
    case OLEIVERB_HIDE:
      IPUIDeactivate();
      if (m_hWnd) ShowWindow(m_hWnd, SW_HIDE);
      return S_OK;
    case OLEIVERB_PROPERTIES: return DoVerbProperties(pos, parent);
    default:
      return verb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
  }
}

HRESULT CComControlBase::DoVerbProperties(LPCRECT, HWND parent) {
  // The container gets the first say; when it shows no frame, the control shows its own.
  CComPtr<IOleControlSite> cs = CComPtr<IOleControlSite>::from(m_spClientSite.get());
  if (cs) {
    const HRESULT hr = cs->ShowPropertyFrame();
    if (SUCCEEDED(hr)) return hr;
  }
  CComPtr<IUnknown> self(ControlUnknown());  // kept while the frame runs, whatever the pages do
  const std::u16string caption = ShortUserType(ControlCLSID());
  return VlrShowObjectPropertyFrame(parent, caption.c_str(), self.get());
}

HRESULT CComControlBase::InPlaceActivate(LONG verb, const RECT* prcPosRect) {
  if (!m_spClientSite) return E_UNEXPECTED;
  if (!m_bInPlaceActive) {
    CComPtr<IOleInPlaceSite> site = CComPtr<IOleInPlaceSite>::from(m_spClientSite.get());
    if (!site) return E_FAIL;
    if (site->CanInPlaceActivate() != S_OK) return E_FAIL;
    CComPtr<IOleInPlaceSiteEx> ex = CComPtr<IOleInPlaceSiteEx>::from(site.get());
    BOOL noRedraw = FALSE;
    HRESULT hr = ex ? ex->OnInPlaceActivateEx(&noRedraw, 0) : site->OnInPlaceActivate();
    if (FAILED(hr)) return hr;
    m_spInPlaceSite = site;
    m_bInPlaceActive = true;
  }
  HWND parent = nullptr;
  if (FAILED(m_spInPlaceSite->GetWindow(&parent)) || !parent) return E_FAIL;
  CComPtr<IOleInPlaceFrame> frame;
  CComPtr<IOleInPlaceUIWindow> doc;
  RECT pos{}, clip{};
  OLEINPLACEFRAMEINFO info{sizeof(OLEINPLACEFRAMEINFO), FALSE, nullptr, nullptr, 0};
  m_spInPlaceSite->GetWindowContext(&frame, &doc, &pos, &clip, &info);
  if (prcPosRect) pos = *prcPosRect;
  if (!m_hWnd) {
    HRESULT hr = CreateControlWindow(parent, pos);
    if (FAILED(hr)) return hr;
  } else {
    IPSetObjectRects(&pos, &clip);
  }
  ShowWindow(m_hWnd, SW_SHOWNA);
  if (verb == OLEIVERB_UIACTIVATE || (verb == OLEIVERB_PRIMARY && !(ControlMiscStatus() & OLEMISC_NOUIACTIVATE)))
    return UIActivate();
  return S_OK;
}

HRESULT CComControlBase::UIActivate() {
  if (!m_bInPlaceActive) return E_UNEXPECTED;
  if (!m_bUIActive) {
    m_bUIActive = true;
    if (m_spInPlaceSite) m_spInPlaceSite->OnUIActivate();
  }
  if (m_hWnd && GetFocus() != m_hWnd) SetFocus(m_hWnd);
  return S_OK;
}

HRESULT CComControlBase::CreateControlWindow(HWND parent, const RECT& pos) {
  if (!registerControlClass()) return E_FAIL;
  g_creating = this;
  HWND h = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(u"VlrAtlControlWindow"), nullptr,
                           WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP, pos.left, pos.top,
                           pos.right - pos.left, pos.bottom - pos.top, parent, nullptr, nullptr, nullptr);
  g_creating = nullptr;
  if (!h) return E_FAIL;
  m_hWnd = h;
  m_rcPos = pos;
  SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CComControlBase::WindowProc));
  return S_OK;
}

HRESULT CComControlBase::IPUIDeactivate() {
  if (!m_bUIActive) return S_OK;
  m_bUIActive = false;
  if (m_spInPlaceSite) m_spInPlaceSite->OnUIDeactivate(FALSE);
  return S_OK;
}

HRESULT CComControlBase::IPInPlaceDeactivate() {
  if (!m_bInPlaceActive) return S_OK;
  IPUIDeactivate();
  m_bInPlaceActive = false;
  if (m_hWnd) {
    HWND h = std::exchange(m_hWnd, nullptr);
    SetWindowLongPtrW(h, GWLP_USERDATA, 0);
    DestroyWindow(h);
  }
  CComPtr<IOleInPlaceSite> site = std::move(m_spInPlaceSite);
  if (site) site->OnInPlaceDeactivate();
  return S_OK;
}

HRESULT CComControlBase::IPSetObjectRects(LPCRECT pos, LPCRECT) {
  if (!pos) return E_POINTER;
  m_rcPos = *pos;
  if (m_hWnd) MoveWindow(m_hWnd, pos->left, pos->top, pos->right - pos->left, pos->bottom - pos->top, TRUE);
  return S_OK;
}

HRESULT CComControlBase::IPOnWindowMessage(UINT msg, WPARAM w, LPARAM l, LRESULT* r) {
  if (!r) return E_POINTER;
  // Windowed only: messages come through the control's own window.
  if (!m_hWnd) return E_UNEXPECTED;
  *r = SendMessageW(m_hWnd, msg, w, l);
  return S_OK;
}

HRESULT CComControlBase::VODraw(DWORD aspect, DVTARGETDEVICE* ptd, HDC hicTarget, HDC hdcDraw, LPCRECTL bounds,
                                LPCRECTL wbounds) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!hdcDraw) return E_INVALIDARG;
  RECTL rc{};
  if (bounds) {
    rc = *bounds;
  } else {
    if (!m_bInPlaceActive) return E_INVALIDARG;
    rc = RECTL{m_rcPos.left, m_rcPos.top, m_rcPos.right, m_rcPos.bottom};
  }
  ATL_DRAWINFO di{};
  di.cbSize = sizeof(di);
  di.dwDrawAspect = aspect;
  di.lindex = -1;
  di.ptd = ptd;
  di.hicTargetDev = hicTarget;
  di.hdcDraw = hdcDraw;
  di.prcBounds = &rc;
  di.prcWBounds = wbounds;
  const int saved = SaveDC(hdcDraw);
  HRESULT hr = OnDraw(di);
  if (saved) RestoreDC(hdcDraw, saved);
  return hr;
}

HRESULT CComControlBase::AdviseSinkOn(REFIID iid, IUnknown* sink, DWORD* cookie) {
  *cookie = 0;
  CComPtr<IConnectionPointContainer> cpc = CComPtr<IConnectionPointContainer>::from(ControlUnknown());
  if (!cpc) return E_NOINTERFACE;
  CComPtr<IConnectionPoint> cp;
  HRESULT hr = cpc->FindConnectionPoint(iid, &cp);
  if (FAILED(hr)) return hr;
  return cp->Advise(sink, cookie);
}

HRESULT CComControlBase::QAQuickActivate(QACONTAINER* qac, QACONTROL* q) {
  if (!qac || !q) return E_POINTER;
  if (qac->cbSize < sizeof(QACONTAINER) || q->cbSize < sizeof(QACONTROL)) return E_INVALIDARG;
  OleSetClientSite(qac->pClientSite);
  if (qac->pAdviseSink) m_spAdviseSink = qac->pAdviseSink;
  q->dwEventCookie = 0;
  q->dwPropNotifyCookie = 0;
  if (qac->pPropertyNotifySink) AdviseSinkOn(IID_IPropertyNotifySink, qac->pPropertyNotifySink, &q->dwPropNotifyCookie);
  if (qac->pUnkEventSink) {
    CComPtr<IProvideClassInfo2> pci = CComPtr<IProvideClassInfo2>::from(ControlUnknown());
    GUID events{};
    if (pci && SUCCEEDED(pci->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events)))
      AdviseSinkOn(events, qac->pUnkEventSink, &q->dwEventCookie);
  }
  q->dwMiscStatus = ControlMiscStatus();
  q->dwViewStatus = VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND;
  q->dwPointerActivationPolicy = 0;
  return S_OK;
}

HRESULT CComControlBase::SPPGetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  pages->cElems = 0;
  pages->pElems = nullptr;
  std::vector<CLSID> found;
  for (const ATL_PROPMAP_ENTRY* e = ControlPropertyMap(); e && (e->szDesc || e->pclsidPropPage); ++e) {
    if (!e->pclsidPropPage || *e->pclsidPropPage == CLSID_NULL) continue;
    if (std::find(found.begin(), found.end(), *e->pclsidPropPage) == found.end()) found.push_back(*e->pclsidPropPage);
  }
  if (found.empty()) return S_OK;
  auto* out = static_cast<GUID*>(CoTaskMemAlloc(found.size() * sizeof(GUID)));
  if (!out) return E_OUTOFMEMORY;
  std::copy(found.begin(), found.end(), out);
  pages->cElems = static_cast<ULONG>(found.size());
  pages->pElems = out;
  return S_OK;
}

LRESULT CComControlBase::WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CComControlBase*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hWnd, uMsg, wParam, lParam);
  return self->OnMessage(hWnd, uMsg, wParam, lParam);
}

void CComControlBase::BaseMessage(UINT uMsg) {
  switch (uMsg) {
    case WM_SETFOCUS: {
      if (!m_bUIActive && m_bInPlaceActive) UIActivate();
      CComPtr<IOleControlSite> cs = CComPtr<IOleControlSite>::from(m_spClientSite.get());
      if (cs) cs->OnFocus(TRUE);
      break;
    }
    case WM_KILLFOCUS: {
      CComPtr<IOleControlSite> cs = CComPtr<IOleControlSite>::from(m_spClientSite.get());
      if (cs) cs->OnFocus(FALSE);
      break;
    }
    case WM_MOUSEACTIVATE:
      if (m_bInPlaceActive && !m_bUIActive) UIActivate();
      break;
    default:
      break;
  }
}

LRESULT CComControlBase::OnMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  // Keep the control alive while one of its handlers runs: a handler may make the host let go.
  CComPtr<IUnknown> keep = ControlUnknown();
  switch (uMsg) {
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      HDC dc = BeginPaint(hWnd, &ps);
      RECT client{};
      GetClientRect(hWnd, &client);
      RECTL bounds{client.left, client.top, client.right, client.bottom};
      ATL_DRAWINFO di{};
      di.cbSize = sizeof(di);
      di.dwDrawAspect = DVASPECT_CONTENT;
      di.lindex = -1;
      di.hdcDraw = dc;
      di.prcBounds = &bounds;
      OnDraw(di);
      EndPaint(hWnd, &ps);
      return 0;
    }
    default:
      BaseMessage(uMsg);
      break;
  }
  LRESULT result = 0;
  if (ProcessWindowMessage(hWnd, uMsg, wParam, lParam, result)) return result;
  if (uMsg == WM_MOUSEACTIVATE) return MA_ACTIVATE;
  return DefWindowProcW(hWnd, uMsg, wParam, lParam);
}
