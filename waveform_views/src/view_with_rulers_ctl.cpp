/*
 * Hosts a wave view and two rulers in one dialog-based control and keeps their settings in step.
 * The dialog template gives each inner control an initial stream; OnInitDialog then binds the
 * three, and from there property puts go to the inner controls as well as to the composite's own
 * copies. Ruler settings and a loaded stream that arrive earlier wait in m_pending and
 * m_pendingStream and are replayed at binding, the stream first. The relay methods pass events on
 * to the composite's own clients, and Unbind undoes the binding when the window is destroyed or
 * the object is released.
 */
#include "view_with_rulers_ctl.h"

#include <cmath>

#include "atl_font.h"
#include "view_errors.h"
#include "wave_view_ctl.h"

namespace {

constexpr LONG IDS_NOT_ATTACHED_TO_DOCUMENT = 3000;

// A control's initialisation stream: the version word, the extent (HIMETRIC), the properties in
// the control's map order, then what the control adds after them.
std::vector<BYTE> InitStream(SIZEL extent, std::initializer_list<CComVariant> values, std::vector<BYTE> tail = {}) {
  // The stream is memory that goes with its last reference, so the bytes are copied out before
  // returning. An empty vector means that the stream or one of the values could not be written.
  CComPtr<IStream> stm;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stm))) return {};
  const DWORD header[3] = {ATL_PERSIST_VERSION, static_cast<DWORD>(extent.cx), static_cast<DWORD>(extent.cy)};
  stm->Write(header, sizeof(header), nullptr);
  // The stream carries no property names: each value is known by its position alone, so the lists
  // below must keep the order of the receiving control's map.
  for (const CComVariant& v : values)
    if (FAILED(AtlVariantWriteToStream(v, stm))) return {};
  if (!tail.empty()) stm->Write(tail.data(), static_cast<ULONG>(tail.size()), nullptr);
  STATSTG st{};
  stm->Stat(&st, STATFLAG_NONAME);
  std::vector<BYTE> bytes(static_cast<size_t>(st.cbSize.QuadPart));
  LARGE_INTEGER zero{};
  // Writing left the position at the end; without the rewind the read would return no bytes.
  stm->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  stm->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
  return bytes;
}

CComVariant Bool(bool b) {
  CComVariant v;
  // The type tag is written to the stream ahead of the value, so a boolean has to be tagged
  // VT_BOOL and hold -1 or 0, not a plain 1.
  v.vt = VT_BOOL;
  v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}
CComVariant Color(OLE_COLOR c) {
  CComVariant v;
  v.vt = VT_UI4;
  v.ulVal = c;
  return v;
}

// The rulers' starting font: "MS Sans Serif" 7.8 points.
CComVariant RulerFont() {
  CY size{};
  // CY counts ten-thousandths, so 78000 is 7.8.
  size.int64 = 78000;
  FONTDESC desc{sizeof(FONTDESC), const_cast<LPOLESTR>(u"MS Sans Serif"), size, 400, 0, FALSE, FALSE, FALSE};
  CComPtr<IFontDisp> font;
  OleCreateFontIndirect(&desc, IID_IFontDisp, reinterpret_cast<void**>(&font));
  CComVariant v;
  v.vt = VT_DISPATCH;
  // If the font cannot be created the variant stays a null object, which still fills the font's
  // position in the list.
  v.pdispVal = nullptr;
  if (font) font.CopyTo(reinterpret_cast<IFontDisp**>(&v.pdispVal));
  return v;
}

std::vector<BYTE> RulerInit(SIZEL extent, LONG type, double low, double high) {
  // The ruler's type is written a second time after the properties, as a four-byte little-endian
  // number: type 1 becomes 01 00 00 00. This form holds for types 0 to 255.
  const std::vector<BYTE> trailing = {static_cast<BYTE>(type), 0, 0, 0};
  return InitStream(extent,
                    {Bool(true), Bool(true), CComVariant(LONG{1}), Color(0), Color(0), Color(0xC0C0C0), RulerFont(),
                     CComVariant(100.0), CComVariant(0.0), CComVariant(type), CComVariant(low), CComVariant(high),
                     Bool(true), Bool(true), Bool(true), CComVariant(1.0), CComVariant(1.0), Bool(true)},
                    trailing);
}

std::vector<BYTE> ViewInit() {
  // HIMETRIC units are hundredths of a millimetre, so 10160 x 5080 is 4 by 2 inches, or 384 x 192
  // pixels at 96 dpi. Colours are 0x00BBGGRR: the second one, 0x00FFFF, is yellow and, like the
  // black before it, matches what ResetToDefaults gives the composite.
  return InitStream(SIZEL{10160, 5080},
                    {Color(0x000000), Color(0x00FFFF), CComVariant(LONG{200}), CComVariant(-1.0), CComVariant(1.0),
                     Bool(true), CComVariant(LONG{12}), Bool(true), Color(0x7F7F7F), CComVariant(LONG{10}),
                     CComVariant(LONG{8}), Bool(true), Color(0xFFFF00), Bool(false), Bool(false), Bool(false),
                     Color(0x7F7FFF), CComVariant(LONG{1}), Color(0xC8C8C8), CComVariant(LONG{0}), Bool(true),
                     Bool(true), Color(0x80FF80), CComVariant(LONG{0}), CComVariant(LONG{3})});
}

LONG Trunc(double d) {
  // NaN passes through clamp unchanged and has no integer value, so it is answered here with 0.
  // Other values are cut toward zero and limited before the cast, which would be undefined outside
  // the LONG range: 2.9 gives 2, -2.9 gives -2 and 1e12 gives 2147483647.
  if (std::isnan(d)) return 0;
  return static_cast<LONG>(std::clamp(std::trunc(d), -2147483648.0, 2147483647.0));
}

LONG Width(const RECT& r) { return r.right - r.left; }
LONG Height(const RECT& r) { return r.bottom - r.top; }

}  // namespace

bool CVlrWaveViewWithRulersCtl::GetDialogTemplate(VlrDialogTemplate* out) {
  if (!VlrLoadDialogTemplate(_Module.GetModuleInstance(), MAKEINTRESOURCEA(IDD_VLR_WAVE_VIEW_WITH_RULERS), out))
    return false;
  // The three streams are built on the first call and shared by later instances. The vertical
  // ruler is type 0 with its range running from 5 down to 0, the horizontal one type 1 running
  // from 0 up to 5.
  static const std::vector<BYTE> vertical = RulerInit(SIZEL{762, 5080}, 0, 5, 0);
  static const std::vector<BYTE> horizontal = RulerInit(SIZEL{10160, 762}, 1, 0, 5);
  static const std::vector<BYTE> view = ViewInit();
  for (VlrDialogItem& item : out->items) {
    if (item.id == IDC_VLR_VERT_RULER) item.creationData = vertical;
    if (item.id == IDC_VLR_HORIZ_RULER) item.creationData = horizontal;
    if (item.id == IDC_VLR_INNER_VIEW) item.creationData = view;
  }
  return true;
}

HRESULT CVlrWaveViewWithRulersCtl::CNotifySink::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // The sink answers for these two interfaces alone. It is a member of the composite, not an
  // object with a life of its own, and this call counts no reference.
  if (riid != IID_IUnknown && riid != IID_IPropertyNotifySink) return E_NOINTERFACE;
  *ppv = static_cast<IPropertyNotifySink*>(this);
  return S_OK;
}

CVlrWaveViewWithRulersCtl::CVlrWaveViewWithRulersCtl() : m_viewSink(this), m_notifySink(this) { ResetToDefaults(); }

CVlrWaveViewWithRulersCtl::~CVlrWaveViewWithRulersCtl() = default;

void CVlrWaveViewWithRulersCtl::ResetToDefaults() {
  // Changes the members alone: no inner control is told and no change is fired, so it suits the
  // time before binding, where the constructor and InitNew call it.
  m_backColor = 0;
  m_foreColor = 0x00FFFF;
  m_rulerBackColor = 0xC8C8C8;
  m_rulerForeColor = 0;
  m_horizRulerHeight = 36;
  m_verticalRulerWidth = 36;
  m_selectionMarkersEnabled = TRUE;
  m_segmentMarkersEnabled = TRUE;
  m_markerHandlesEnabled = TRUE;
}

HRESULT CVlrWaveViewWithRulersCtl::FinalConstruct() {
  HRESULT hr = CoCreateInstance(CLSID_VlrWaveformManager, nullptr, CLSCTX_ALL, IID_IVlrWaveformManager,
                                reinterpret_cast<void**>(&m_manager));
  // Without the manager the control is not created: the failure is returned together with error
  // information.
  if (FAILED(hr))
    return AtlReportError(CLSID_VlrWaveViewWithRulersCtl, u"Failed to create instance of WaveformManager object",
                          IID_IVlrWaveViewWithRulersCtl, hr);
  return S_OK;
}

void CVlrWaveViewWithRulersCtl::FinalRelease() {
  Unbind();
  m_manager.Release();
  m_pendingStream.Release();
  m_pFont.Release();
}

void CVlrWaveViewWithRulersCtl::Unbind() {
  // Both connections must be cut while m_view is still held, since they are reached through it. A
  // second call finds null pointers and a zero cookie and does nothing, which matters because
  // WM_DESTROY and FinalRelease both come here.
  if (m_view) {
    if (m_notifyCookie) {
      CComPtr<IConnectionPointContainer> cpc = CComPtr<IConnectionPointContainer>::from(m_view.operator->());
      CComPtr<IConnectionPoint> cp;
      if (cpc && SUCCEEDED(cpc->FindConnectionPoint(IID_IPropertyNotifySink, &cp))) cp->Unadvise(m_notifyCookie);
      m_notifyCookie = 0;
    }
    if (m_viewSink.DispEventCookie()) m_viewSink.DispEventUnadvise(m_view);
  }
  m_view.Release();
  // This is a plain pointer into the object that m_view kept alive, so it is cleared together with
  // it.
  m_viewObject = nullptr;
  m_hRuler.Release();
  m_vRuler.Release();
}

HRESULT CVlrWaveViewWithRulersCtl::SetClientSite(IOleClientSite* site) {
  // The default font is fetched once, for the first non-null site, and after the base class has
  // taken that site. A font that is already set is kept.
  const bool first = site && !m_siteSeen;
  HRESULT hr = CComCompositeControl<CVlrWaveViewWithRulersCtl>::SetClientSite(site);
  if (first) {
    m_siteSeen = true;
    if (!m_pFont) m_pFont = VlrDefaultRulerFont(*this);
  }
  return hr;
}

// Dialog initialisation: bind the three controls, load a pending stream through them, give the
// view to the rulers and take the rulers' settings.
HRESULT CVlrWaveViewWithRulersCtl::OnInitDialog() {
  BOOL userMode = TRUE;
  if (FAILED(GetAmbientUserMode(userMode))) return E_FAIL;
  SetChildrenUserMode(userMode != FALSE);

  CComPtr<IVlrWaveViewCtl> view;
  CComPtr<IVlrRulerCtl> horizontal, vertical;
  // All three controls are fetched into locals first, so when one is missing the composite stays
  // wholly unbound instead of half bound.
  HRESULT hr = GetDlgControl(IDC_VLR_INNER_VIEW, IID_IVlrWaveViewCtl, reinterpret_cast<void**>(&view));
  if (SUCCEEDED(hr)) hr = GetDlgControl(IDC_VLR_HORIZ_RULER, IID_IVlrRulerCtl, reinterpret_cast<void**>(&horizontal));
  if (SUCCEEDED(hr)) hr = GetDlgControl(IDC_VLR_VERT_RULER, IID_IVlrRulerCtl, reinterpret_cast<void**>(&vertical));
  if (FAILED(hr)) return hr;
  m_view = view;
  m_viewObject = AtlGetThis<CVlrWaveViewCtl>(view);
  m_hRuler = horizontal;
  m_vRuler = vertical;
  m_viewSink.DispEventAdvise(m_view);

  // What a client put before the rulers existed is applied once they do, after the stream and
  // the rulers' own settings, so the client's word is the last.
  struct Pending {
    // The values are copied along with the flags because loading the stream and ReadRulerSettings
    // both overwrite the members they come from.
    std::bitset<kSettings> which;
    OLE_COLOR back, fore;
    LONG height, width;
    BOOL selection, segments, handles;
  } pending{m_pending, m_rulerBackColor, m_rulerForeColor, m_horizRulerHeight, m_verticalRulerWidth,
            m_selectionMarkersEnabled, m_segmentMarkersEnabled, m_markerHandlesEnabled};
  m_pending.reset();

  if (m_pendingStream) {
    // The view's property checking is off while the stored values arrive one at a time in map
    // order, and is switched on again whether or not the load succeeds. If it cannot be switched
    // off, the stream is dropped unread.
    if (SUCCEEDED(m_view->put_PropertyCheckingEnabled(VARIANT_FALSE))) {
      // The load puts each value through the composite's own dispatch interface, so the ordinary
      // setters run and pass it to the controls bound above. Those setters may mark the control as
      // changed, hence the flag is cleared afterwards.
      if (SUCCEEDED(AtlIPersistStreamInit_Load(m_pendingStream, GetPropertyMap(),
                                               vlr::atl::detail::dispatchOf(this), &m_sizeExtent)))
        m_bRequiresSave = FALSE;
      m_view->put_PropertyCheckingEnabled(VARIANT_TRUE);
    }
    m_pendingStream.Release();
  }

  hr = m_hRuler->putref_WaveView(m_view);
  if (SUCCEEDED(hr)) hr = m_vRuler->putref_WaveView(m_view);
  if (FAILED(hr)) return hr;

  // A control made by InitNew has no stored settings, so it takes over what the rulers really have
  // and gives them its font. A loaded one keeps the values from its stream.
  if (m_createdNew) {
    hr = ReadRulerSettings();
    if (SUCCEEDED(hr) && m_pFont) {
      m_vRuler->putref_Font(m_pFont);
      m_hRuler->putref_Font(m_pFont);
    }
  }

  auto bools = [](BOOL b) { return b == TRUE ? VARIANT_TRUE : VARIANT_FALSE; };
  // The replay uses the public setters. Both rulers are bound by now, so the values reach them and
  // do not end up in m_pending again.
  if (pending.which[kRulerBack]) put_RulerBackColor(pending.back);
  if (pending.which[kRulerFore]) put_RulerForeColor(pending.fore);
  if (pending.which[kHorizHeight]) put_HorizRulerHeight(pending.height);
  if (pending.which[kVertWidth]) put_VerticalRulerWidth(pending.width);
  if (pending.which[kSelMarkers]) put_SelectionMarkersEnabled(bools(pending.selection));
  if (pending.which[kSegMarkers]) put_SegmentMarkersEnabled(bools(pending.segments));
  if (pending.which[kHandles]) put_MarkerHandlesEnabled(bools(pending.handles));

  CComPtr<IConnectionPointContainer> cpc = CComPtr<IConnectionPointContainer>::from(m_view.operator->());
  CComPtr<IConnectionPoint> cp;
  // Advised last, so that the property changes made during the set-up above do not come back
  // through this sink.
  if (cpc && SUCCEEDED(cpc->FindConnectionPoint(IID_IPropertyNotifySink, &cp)))
    cp->Advise(static_cast<IPropertyNotifySink*>(&m_notifySink), &m_notifyCookie);
  return S_OK;
}

HRESULT CVlrWaveViewWithRulersCtl::ReadRulerSettings() {
  VARIANT_BOOL b = VARIANT_FALSE;
  if (m_hRuler) {
    // The height and width are measured from the ruler windows, not asked from the rulers, so they
    // are in the composite's client pixels.
    m_horizRulerHeight = Height(ChildRect(IDC_VLR_HORIZ_RULER));
    FireOnChanged(503);
    m_hRuler->get_SelectionMarkersVisible(&b);
    m_selectionMarkersEnabled = b == VARIANT_TRUE ? TRUE : FALSE;
    FireOnChanged(505);
    m_hRuler->get_SegMarkersVisible(&b);
    m_segmentMarkersEnabled = b == VARIANT_TRUE ? TRUE : FALSE;
    FireOnChanged(506);
    m_hRuler->get_MarkersVisible(&b);
  } else if (m_vRuler) {
    // The horizontal ruler is the main source; the vertical one is asked for the handles when
    // there is no horizontal one. With neither, b is still VARIANT_FALSE and the handles read as
    // off.
    m_vRuler->get_MarkersVisible(&b);
  }
  m_markerHandlesEnabled = b == VARIANT_TRUE ? TRUE : FALSE;
  FireOnChanged(507);
  m_verticalRulerWidth = Width(ChildRect(IDC_VLR_VERT_RULER));
  FireOnChanged(504);
  return S_OK;
}

// Layout.

RECT CVlrWaveViewWithRulersCtl::ChildRect(int id) const {
  RECT r{0, 0, 0, 0};
  CAxHostWindow* host = HostOf(id);
  HWND w = host ? host->ControlWindow() : nullptr;
  if (!w || !Self()) return r;
  GetWindowRect(w, &r);
  // GetWindowRect answers in screen coordinates; mapping both corners from the null window turns
  // them into client coordinates of the composite, which PutChildRect expects. A control without a
  // window gives an empty rectangle at 0, 0.
  MapWindowPoints(nullptr, Self(), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

HRESULT CVlrWaveViewWithRulersCtl::PutChildRect(int id, const RECT& rc) {
  CAxHostWindow* host = HostOf(id);
  return host ? host->SetControlRect(rc) : S_OK;
}

void CVlrWaveViewWithRulersCtl::OnSize(LONG cx, LONG cy) {
  // All three rectangles are read before the first one is changed. For a 600 x 400 composite with
  // rulers 36 thick, the view becomes 564 x 364, the horizontal ruler 566 x 36 and the vertical
  // ruler 36 x 400.
  const RECT view = ChildRect(IDC_VLR_INNER_VIEW);
  const RECT horizontal = ChildRect(IDC_VLR_HORIZ_RULER);
  const RECT vertical = ChildRect(IDC_VLR_VERT_RULER);
  const LONG rulerHeight = HostOf(IDC_VLR_HORIZ_RULER) ? Height(horizontal) : 0;
  const LONG rulerWidth = HostOf(IDC_VLR_VERT_RULER) ? Width(vertical) : 0;
  // Only sizes change; every control keeps its place. The horizontal ruler is always 34 pixels
  // narrower than the composite, whatever the vertical ruler's width.
  PutChildRect(IDC_VLR_INNER_VIEW, RECT{view.left, view.top, view.left + cx - rulerWidth, view.top + cy - rulerHeight});
  PutChildRect(IDC_VLR_HORIZ_RULER, RECT{horizontal.left, horizontal.top, horizontal.left + cx - 34,
                                         horizontal.top + rulerHeight});
  PutChildRect(IDC_VLR_VERT_RULER, RECT{vertical.left, vertical.top, vertical.left + rulerWidth, vertical.top + cy});
}

HRESULT CVlrWaveViewWithRulersCtl::LayoutH(LONG h) {
  // Success without a ruler lets put_HorizRulerHeight store the value for later; the range check
  // below then happens at the replay in OnInitDialog.
  if (!m_hRuler) return S_OK;
  RECT client{};
  GetClientRect(Self(), &client);
  const LONG height = client.bottom;
  if (h < 0 || h > height) return E_INVALIDARG;
  const RECT view = ChildRect(IDC_VLR_INNER_VIEW);
  const RECT horizontal = ChildRect(IDC_VLR_HORIZ_RULER);
  const RECT vertical = ChildRect(IDC_VLR_VERT_RULER);
  // The view and the vertical ruler start where the horizontal ruler ends and take the rest of the
  // height. In a client area 400 high with the ruler at 0, h = 36 gives them 36 to 400. An h of 0
  // or of the full height is accepted.
  const LONG top = horizontal.top + h;
  PutChildRect(IDC_VLR_INNER_VIEW, RECT{view.left, top, view.left + Width(view), top + height - h});
  PutChildRect(IDC_VLR_VERT_RULER, RECT{vertical.left, top, vertical.left + Width(vertical), top + height - h});
  PutChildRect(IDC_VLR_HORIZ_RULER,
               RECT{horizontal.left, horizontal.top, horizontal.left + Width(horizontal), horizontal.top + h});
  return S_OK;
}

HRESULT CVlrWaveViewWithRulersCtl::LayoutW(LONG w) {
  if (!m_vRuler) return S_OK;
  RECT client{};
  GetClientRect(Self(), &client);
  const LONG width = client.right;
  if (w < 0 || w > width) return E_INVALIDARG;
  const RECT view = ChildRect(IDC_VLR_INNER_VIEW);
  const RECT horizontal = ChildRect(IDC_VLR_HORIZ_RULER);
  const RECT vertical = ChildRect(IDC_VLR_VERT_RULER);
  // The same scheme across: with a client width of 600 and the vertical ruler at 0, w = 50 puts
  // the view and the horizontal ruler at 50 to 600.
  const LONG left = vertical.left + w;
  PutChildRect(IDC_VLR_INNER_VIEW, RECT{left, view.top, left + width - w, view.top + Height(view)});
  PutChildRect(IDC_VLR_HORIZ_RULER, RECT{left, horizontal.top, left + width - w, horizontal.top + Height(horizontal)});
  PutChildRect(IDC_VLR_VERT_RULER, RECT{vertical.left, vertical.top, vertical.left + w, vertical.top + Height(vertical)});
  return S_OK;
}

// Members of its own.

HRESULT CVlrWaveViewWithRulersCtl::PutOwnColor(OLE_COLOR& member, OLE_COLOR value, DISPID dispid) {
  // S_FALSE means that a client refused the edit; the member, the save flag and the picture are
  // then left alone.
  if (FireOnRequestEdit(dispid) == S_FALSE) return S_FALSE;
  member = value;
  m_bRequiresSave = TRUE;
  FireOnChanged(dispid);
  FireViewChange();
  return S_OK;
}

HRESULT CVlrWaveViewWithRulersCtl::put_BackColor(OLE_COLOR clr) {
  // The view is asked first. If it fails, the composite keeps its old colour and announces
  // nothing. Before binding, the member alone is set.
  if (m_view) {
    HRESULT hr = m_view->put_BackColor(clr);
    if (FAILED(hr)) return hr;
  }
  return PutOwnColor(m_backColor, clr, DISPID_BACKCOLOR);
}

HRESULT CVlrWaveViewWithRulersCtl::put_ForeColor(OLE_COLOR clr) {
  if (m_view) {
    HRESULT hr = m_view->put_ForeColor(clr);
    if (FAILED(hr)) return hr;
  }
  return PutOwnColor(m_foreColor, clr, DISPID_FORECOLOR);
}

HRESULT CVlrWaveViewWithRulersCtl::get_BackColor(OLE_COLOR* p) {
  if (!p) return E_POINTER;
  *p = m_backColor;
  return S_OK;
}

HRESULT CVlrWaveViewWithRulersCtl::get_ForeColor(OLE_COLOR* p) {
  if (!p) return E_POINTER;
  *p = m_foreColor;
  return S_OK;
}

HRESULT CVlrWaveViewWithRulersCtl::get_Window(LONG* phwnd) {
  if (!phwnd) return E_POINTER;
  *phwnd = static_cast<LONG>(reinterpret_cast<intptr_t>(m_hWnd));
  // Window handles have 32 significant bits even in a 64-bit process, so the narrowing loses
  // nothing. The way back, as in the focus handling below, has to sign-extend.
  return S_OK;
}

HRESULT CVlrWaveViewWithRulersCtl::PutFont(IFontDisp* font, bool clone) {
  // Either ruler may be null before binding and is then skipped; the font kept in m_pFont reaches
  // new controls in OnInitDialog.
  for (IVlrRulerCtl* ruler : {m_hRuler.operator->(), m_vRuler.operator->()}) {
    if (!ruler) continue;
    HRESULT hr = clone ? ruler->put_Font(font) : ruler->putref_Font(font);
    if (FAILED(hr)) return hr;
  }
  if (FireOnRequestEdit(DISPID_FONT) == S_FALSE) return S_FALSE;
  // putref_Font shares the caller's font object, so later changes to it show here too. put_Font
  // keeps a clone, and falls back to sharing the original when cloning fails.
  CComPtr<IFontDisp> kept = font;
  if (clone && font) {
    CComPtr<IFont> f = CComPtr<IFont>::from(font);
    CComPtr<IFont> copy;
    if (f && SUCCEEDED(f->Clone(&copy))) kept = CComPtr<IFontDisp>::from(copy.operator->());
  }
  m_pFont = kept;
  m_bRequiresSave = TRUE;
  FireOnChanged(DISPID_FONT);
  FireViewChange();
  return S_OK;
}

HRESULT CVlrWaveViewWithRulersCtl::putref_Font(IFontDisp* font) { return PutFont(font, false); }
HRESULT CVlrWaveViewWithRulersCtl::put_Font(IFontDisp* font) { return PutFont(font, true); }

HRESULT CVlrWaveViewWithRulersCtl::get_Font(IFontDisp** pp) {
  if (!pp) return E_POINTER;
  return m_pFont.CopyTo(pp);
}

HRESULT CVlrWaveViewWithRulersCtl::PutRulerColor(OLE_COLOR& member, OLE_COLOR value, DISPID dispid, Setting which) {
  HRESULT hr = S_OK;
  // The colour goes to the rulers when both are bound, and otherwise is flagged for OnInitDialog.
  // Dispid 501 selects the background and 502 the foreground.
  if (m_hRuler && m_vRuler) {
    hr = dispid == 501 ? m_hRuler->put_BackColor(value) : m_hRuler->put_ForeColor(value);
    if (FAILED(hr)) return hr;
    hr = dispid == 501 ? m_vRuler->put_BackColor(value) : m_vRuler->put_ForeColor(value);
    if (FAILED(hr)) return hr;
  } else {
    m_pending.set(which);
  }
  // The rulers have been given the colour even when it equals the stored one; what an equal value
  // skips is the change notification.
  if (value == member) return hr;
  member = value;
  FireOnChanged(dispid);
  return hr;
}

HRESULT CVlrWaveViewWithRulersCtl::put_RulerBackColor(OLE_COLOR v) {
  return PutRulerColor(m_rulerBackColor, v, 501, kRulerBack);
}
HRESULT CVlrWaveViewWithRulersCtl::put_RulerForeColor(OLE_COLOR v) {
  return PutRulerColor(m_rulerForeColor, v, 502, kRulerFore);
}

HRESULT CVlrWaveViewWithRulersCtl::put_HorizRulerHeight(LONG h) {
  if (!m_hRuler) m_pending.set(kHorizHeight);
  HRESULT hr = LayoutH(h);
  // A height outside the client area is refused before the member changes, so the stored value
  // stays the one in use.
  if (FAILED(hr)) return hr;
  if (h != m_horizRulerHeight) {
    m_horizRulerHeight = h;
    FireOnChanged(503);
  }
  return hr;
}

HRESULT CVlrWaveViewWithRulersCtl::put_VerticalRulerWidth(LONG w) {
  if (!m_vRuler) m_pending.set(kVertWidth);
  HRESULT hr = LayoutW(w);
  if (FAILED(hr)) return hr;
  if (w != m_verticalRulerWidth) {
    m_verticalRulerWidth = w;
    FireOnChanged(504);
  }
  return hr;
}

HRESULT CVlrWaveViewWithRulersCtl::PutRulerBool(BOOL& member, VARIANT_BOOL value, DISPID dispid, Setting which) {
  HRESULT hr = S_OK;
  // Handles belong to both rulers, and the second is set even if the first fails; the first
  // failure is the one returned. The two marker settings go to the horizontal ruler alone.
  if (which == kHandles) {
    HRESULT h = m_hRuler ? m_hRuler->put_MarkersVisible(value) : S_OK;
    HRESULT v = m_vRuler ? m_vRuler->put_MarkersVisible(value) : S_OK;
    hr = FAILED(h) ? h : FAILED(v) ? v : S_OK;
    if (!m_hRuler && !m_vRuler) m_pending.set(which);
  } else if (m_hRuler) {
    hr = which == kSelMarkers ? m_hRuler->put_SelectionMarkersVisible(value) : m_hRuler->put_SegMarkersVisible(value);
  } else {
    m_pending.set(which);
  }
  if (FAILED(hr)) return hr;
  // Just VARIANT_TRUE (-1) is stored as TRUE; a value of 1 is stored as FALSE.
  const BOOL b = value == VARIANT_TRUE ? TRUE : FALSE;
  if (b != member) {
    member = b;
    FireOnChanged(dispid);
  }
  return hr;
}

HRESULT CVlrWaveViewWithRulersCtl::put_SelectionMarkersEnabled(VARIANT_BOOL v) {
  return PutRulerBool(m_selectionMarkersEnabled, v, 505, kSelMarkers);
}
HRESULT CVlrWaveViewWithRulersCtl::put_SegmentMarkersEnabled(VARIANT_BOOL v) {
  return PutRulerBool(m_segmentMarkersEnabled, v, 506, kSegMarkers);
}
HRESULT CVlrWaveViewWithRulersCtl::put_MarkerHandlesEnabled(VARIANT_BOOL v) {
  return PutRulerBool(m_markerHandlesEnabled, v, 507, kHandles);
}

// The getters of the ruler settings write nothing through a null out-pointer.
HRESULT CVlrWaveViewWithRulersCtl::get_RulerBackColor(OLE_COLOR* p) {
  if (p) *p = m_rulerBackColor;
  return S_OK;
}
HRESULT CVlrWaveViewWithRulersCtl::get_RulerForeColor(OLE_COLOR* p) {
  if (p) *p = m_rulerForeColor;
  return S_OK;
}
HRESULT CVlrWaveViewWithRulersCtl::get_HorizRulerHeight(LONG* p) {
  if (p) *p = m_horizRulerHeight;
  return S_OK;
}
HRESULT CVlrWaveViewWithRulersCtl::get_VerticalRulerWidth(LONG* p) {
  if (p) *p = m_verticalRulerWidth;
  return S_OK;
}
HRESULT CVlrWaveViewWithRulersCtl::get_SelectionMarkersEnabled(VARIANT_BOOL* p) {
  if (p) *p = m_selectionMarkersEnabled == TRUE ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
HRESULT CVlrWaveViewWithRulersCtl::get_SegmentMarkersEnabled(VARIANT_BOOL* p) {
  if (p) *p = m_segmentMarkersEnabled == TRUE ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}
HRESULT CVlrWaveViewWithRulersCtl::get_MarkerHandlesEnabled(VARIANT_BOOL* p) {
  if (p) *p = m_markerHandlesEnabled == TRUE ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// Copy: the composite's picture, then the selected points.

HRESULT CVlrWaveViewWithRulersCtl::ComposePicture() {
  if (!m_hWnd) return S_OK;
  RECT client{};
  GetClientRect(m_hWnd, &client);
  HDC window = GetDC(m_hWnd);
  const COLORREF ground = GetBkColor(window);
  HDC picture = CreateCompatibleDC(window);
  // Made from the window's DC, not from the memory DC: a new memory DC holds a monochrome bitmap,
  // and a bitmap compatible with it would lose the colours.
  HBITMAP bitmap = CreateCompatibleBitmap(window, client.right, client.bottom);
  HGDIOBJ old = SelectObject(picture, bitmap);
  HBRUSH brush = CreateSolidBrush(ground);
  // The ground is painted first so that areas no control covers, and those of controls that fail
  // to draw, have a defined colour.
  FillRect(picture, &client, brush);
  DeleteObject(brush);

  auto draw = [](IUnknown* control, HDC dc, const RECT& at) {
    CComPtr<IViewObject> vo = CComPtr<IViewObject>::from(control);
    if (!vo) return E_NOINTERFACE;
    RECTL bounds{at.left, at.top, at.right, at.bottom};
    return vo->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0);
  };
  const RECT view = ChildRect(IDC_VLR_INNER_VIEW);
  // The view draws at 0, 0 into a DC and bitmap of its own and is then copied to its place, so no
  // mapping it sets can carry over to the DC the rulers are drawn in.
  HDC viewDc = CreateCompatibleDC(window);
  HBITMAP viewBitmap = CreateCompatibleBitmap(window, Width(view), Height(view));
  HGDIOBJ oldView = SelectObject(viewDc, viewBitmap);
  bool ok = m_view && SUCCEEDED(draw(m_view, viewDc, RECT{0, 0, Width(view), Height(view)}));
  SelectObject(viewDc, oldView);
  if (ok) {
    SelectObject(viewDc, viewBitmap);
    BitBlt(picture, view.left, view.top, Width(view), Height(view), viewDc, 0, 0, SRCCOPY);
    SelectObject(viewDc, oldView);
  }
  DeleteDC(viewDc);
  DeleteObject(viewBitmap);
  // The rulers after the view, each only when everything before it was drawn.
  if (ok) ok = m_vRuler && SUCCEEDED(draw(m_vRuler, picture, ChildRect(IDC_VLR_VERT_RULER)));
  if (ok && m_hRuler) draw(m_hRuler, picture, ChildRect(IDC_VLR_HORIZ_RULER));

  // The bitmap has to be out of the DC before it is handed to the clipboard.
  SelectObject(picture, old);
  DeleteDC(picture);
  ReleaseDC(m_hWnd, window);
  // On success the system owns the bitmap and it must not be deleted here. On failure it is still
  // ours. S_FALSE does not count as a failure in Copy, which goes on to the points.
  if (!SetClipboardData(CF_BITMAP, bitmap)) {
    DeleteObject(bitmap);
    return S_FALSE;
  }
  return S_OK;
}

HRESULT CVlrWaveViewWithRulersCtl::Copy() {
  CComPtr<IVlrClipboard> clipboard;
  // When no clipboard object can be had, the picture is left out and the points are still copied.
  if (m_manager && SUCCEEDED(m_manager->get_Clipboard(&clipboard)) && clipboard) {
    HRESULT hr = clipboard->Empty();
    if (FAILED(hr)) return hr;
    hr = clipboard->Open();
    if (FAILED(hr)) return hr;
    const HRESULT composed = ComposePicture();
    // The clipboard is closed before either result is looked at, so no outcome of the picture
    // leaves it open.
    const HRESULT closed = clipboard->Close();
    if (FAILED(composed)) return composed;
    if (FAILED(closed)) return closed;
  }
  CComPtr<IVlrWaveData> document;
  if (m_view) m_view->get_Document(&document);
  if (!document) {
    CComPtr<IVlrResource> resource;
    // The view's own resource object is preferred, then the manager's, then a new fallback object.
    // Without m_viewObject, ReportError sets no text and just E_UNEXPECTED comes back.
    if (m_viewObject) resource = m_viewObject->ViewResource();
    if (!resource) GetResourceObject(m_manager, CLSID_VlrResourceUS, &resource);
    return ReportError(m_viewObject ? static_cast<CVlrWaveViewServices*>(m_viewObject) : nullptr, resource,
                       IDS_NOT_ATTACHED_TO_DOCUMENT, GUID_NULL, E_UNEXPECTED);
  }
  LONG left = 0, right = 0;
  m_view->get_SelectionLeft(&left);
  m_view->get_SelectionRight(&right);
  // The right end is passed one higher: a selection of 10 to 19 becomes Copy(10, 20).
  return document->Copy(left, right + 1);
}

// Events.

void CVlrWaveViewWithRulersCtl::FireEvent(DISPID dispid, VARIANTARG* args, UINT count) {
  // Events raised while the container has them frozen are dropped, not kept for later.
  if (EventsFrozen()) return;
  if (CComConnectionPoint* cp = FindPoint(DIID__IVlrWaveViewWithRulersCtlEvents)) cp->FireDispatch(dispid, args, count);
}

HRESULT CVlrWaveViewWithRulersCtl::Relay(DISPID dispid) {
  FireEvent(dispid, nullptr, 0);
  return S_OK;
}

HRESULT CVlrWaveViewWithRulersCtl::RelayMouse(DISPID dispid, double button, double shift, double index, double y) {
  // The dispatch call takes its arguments last first.
  CComVariant args[4] = {CComVariant(y), CComVariant(Trunc(index)), CComVariant(Trunc(shift)), CComVariant(Trunc(button))};
  FireEvent(dispid, args, 4);
  return S_OK;
}

HRESULT CVlrWaveViewWithRulersCtl::OnChanged(DISPID dispID) {
  FireOnChanged(dispID);
  return S_OK;
}

HRESULT CVlrWaveViewWithRulersCtl::OnRequestEdit(DISPID dispID) {
  FireOnRequestEdit(dispID);
  return S_OK;
}

// Persistence.

HRESULT CVlrWaveViewWithRulersCtl::InitNew() {
  // InitNew and Load share this flag, so an object can be initialised once, by one of them.
  if (m_initialized) return E_UNEXPECTED;
  ResetToDefaults();
  m_initialized = TRUE;
  m_createdNew = TRUE;
  return S_OK;
}

// The stream holds the composite's own data followed by whatever the container keeps after it:
// the data is read entry by entry, as the map lays it out, so that the stream is left just
// past it. It waits in a stream of its own for the inner controls.
HRESULT CVlrWaveViewWithRulersCtl::Load(IStream* pStm) {
  if (m_initialized) return E_UNEXPECTED;
  // Set before anything is read, so a load that fails part way cannot be tried again on the same
  // object.
  m_initialized = TRUE;
  if (!pStm) return S_OK;
  CComPtr<IStream> copy;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &copy))) return S_OK;
  DWORD header[3] = {};
  ULONG read = 0;
  if (FAILED(pStm->Read(header, sizeof(header), &read)) || read != sizeof(header)) return E_FAIL;
  // Data with a higher version word than this build's ATL is refused, since its layout is not
  // known here.
  if (header[0] > ATL_PERSIST_VERSION) return E_FAIL;
  HRESULT hr = copy->Write(header, sizeof(header), nullptr);
  // The map ends at the entry with neither a name nor a page class. Entries with a page class but
  // no name stand for property pages and have no value in the stream, so they are passed over.
  for (const ATL_PROPMAP_ENTRY* e = GetPropertyMap(); SUCCEEDED(hr) && (e->szDesc || e->pclsidPropPage); ++e) {
    if (!e->szDesc) continue;
    CComVariant value;
    hr = AtlVariantReadFromStream(&value, pStm);
    if (SUCCEEDED(hr)) hr = AtlVariantWriteToStream(value, copy);
  }
  if (FAILED(hr)) return hr;
  LARGE_INTEGER zero{};
  // The copy is rewound because OnInitDialog loads it from the header on, which is also where the
  // extent comes from.
  copy->Seek(zero, STREAM_SEEK_SET, nullptr);
  m_pendingStream = copy;
  return S_OK;
}

// The window.

HRESULT CVlrWaveViewWithRulersCtl::OnAmbientPropertyChange(DISPID dispid) {
  return CComCompositeControl<CVlrWaveViewWithRulersCtl>::OnAmbientPropertyChange(dispid);
}

BOOL CVlrWaveViewWithRulersCtl::ProcessWindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (msg) {
    case WM_INITDIALOG:
      OnInitDialog();
      result = TRUE;
      // TRUE as the result lets the dialog manager set the default focus.
      return TRUE;
    case WM_SIZE:
      OnSize(LOWORD(lParam), HIWORD(lParam));
      result = 0;
      return TRUE;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      // The view handles the focus as its own.
      LONG window = 0;
      // The message goes on with its original parameters, and is dropped when the view is unbound
      // or has no window.
      if (m_view && SUCCEEDED(m_view->get_Window(&window)) && window)
        SendMessageW(reinterpret_cast<HWND>(static_cast<intptr_t>(window)), msg, wParam, lParam);
      result = 0;
      return TRUE;
    }
    case WM_DESTROY:
      // The connections and references are given up while the window is going away, not at the
      // final release, which clients may delay by holding the object.
      Unbind();
      result = 0;
      return TRUE;
    default:
      return FALSE;
  }
}
