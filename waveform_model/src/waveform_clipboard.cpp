#include "waveform_clipboard.h"

#include <cstring>
#include <map>
#include <new>

#include "clipboard.h"
#include "gdi.h"
#include "insertable_segment_base.h"
#include "messages.h"
#include "point_array.h"
#include "waveform_clipboard_codec.h"
#include "window.h"

namespace {

constexpr char16_t kViewerClass[] = u"KORDA0001";
UINT g_privateFormat = 0;
// The next window of the clipboard viewer chain, for each of our viewer windows: a process that
// makes a second clipboard object has two of them in the chain, one after the other, and one
// shared "next" would send each notification round to the window itself without end.
std::map<HWND, HWND>& NextViewers() {
  static std::map<HWND, HWND>* next = new std::map<HWND, HWND>;
  return *next;
}

CVlrClipboard* ObjectOf(HWND hwnd) { return reinterpret_cast<CVlrClipboard*>(GetWindowLongPtrW(hwnd, 0)); }

// A global block holding bytes; null when the memory cannot be had.
HGLOBAL BlockOf(const void* bytes, std::size_t size) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (!h) return nullptr;
  void* at = GlobalLock(h);
  if (!at) {
    GlobalFree(h);
    return nullptr;
  }
  std::memcpy(at, bytes, size);
  GlobalUnlock(h);
  return h;
}

}  // namespace

UINT CVlrClipboard::PrivateFormat() {
  if (!g_privateFormat) g_privateFormat = RegisterClipboardFormatA(kVlrClipboardFormatName);
  return g_privateFormat;
}

HRESULT CVlrClipboard::Create(IVlrClipboard** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CComObject<CVlrClipboard>* p = nullptr;
  HRESULT hr = CComObject<CVlrClipboard>::CreateInstance(&p);
  if (FAILED(hr)) return hr;
  CComPtr<IVlrClipboard> hold;
  p->QueryInterface(IID_IVlrClipboard, reinterpret_cast<void**>(&hold));
  if (!p->MakeViewer()) return S_FALSE;
  *out = hold.Detach();
  return S_OK;
}

bool CVlrClipboard::MakeViewer() {
  PrivateFormat();
  HINSTANCE instance = _Module.GetModuleInstance();
  WNDCLASSEXW known{};
  // The class outlives any one object; a second object of the process reuses it.
  if (!GetClassInfoExW(instance, kViewerClass, &known)) {
    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &CVlrClipboard::ViewerProc;
    wc.cbWndExtra = sizeof(LONG_PTR);  // the object
    wc.hInstance = instance;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<LONG_PTR>(COLOR_WINDOW + 1));
    wc.lpszClassName = kViewerClass;
    if (!RegisterClassW(&wc)) return false;
  }
  HWND hwnd = CreateWindowExW(0, kViewerClass, u"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
  if (!hwnd) return false;
  ShowWindow(hwnd, SW_HIDE);
  UpdateWindow(hwnd);
  SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(this));
  m_viewer = hwnd;
  m_active = true;
  return true;
}

void CVlrClipboard::FinalRelease() {
  if (m_openCount > 0) {
    m_openCount = 0;
    CloseClipboard();
  }
  m_kept.clear();
  // The window stays in the chain; later messages reach no object.
  if (m_viewer) SetWindowLongPtrW(m_viewer, 0, 0);
  m_active = false;
}

LRESULT CVlrClipboard::ViewerProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_CREATE:
      NextViewers()[hwnd] = SetClipboardViewer(hwnd);
      return 0;
    case WM_DRAWCLIPBOARD: {
      if (HWND next = NextViewers()[hwnd]) SendMessageW(next, msg, wparam, lparam);
      CVlrClipboard* self = ObjectOf(hwnd);
      if (self && self->m_active) {
        CComPtr<IVlrClipboard> hold(self);  // a sink may drop the last other reference
        Fire_Changed(self->Point());
      }
      return 0;
    }
    case WM_CHANGECBCHAIN: {
      HWND& next = NextViewers()[hwnd];
      if (reinterpret_cast<HWND>(wparam) == next)
        next = reinterpret_cast<HWND>(lparam);
      else if (next)
        SendMessageW(next, msg, wparam, lparam);
      return 0;
    }
    case WM_RENDERFORMAT:
      if (CVlrClipboard* self = ObjectOf(hwnd)) self->RenderText();
      return 0;
    case WM_RENDERALLFORMATS:
      if (OpenClipboard(hwnd)) {
        if (GetClipboardOwner() == hwnd)
          if (CVlrClipboard* self = ObjectOf(hwnd)) self->RenderText();
        CloseClipboard();
      }
      return 0;
    case WM_DESTROY: {
      ChangeClipboardChain(hwnd, NextViewers()[hwnd]);
      NextViewers().erase(hwnd);
      CVlrClipboard* self = ObjectOf(hwnd);
      SetWindowLongPtrW(hwnd, 0, 0);
      if (self) {
        CComPtr<IVlrClipboard> hold(self);
        self->m_viewer = nullptr;
        Fire_Closed(self->Point());
      }
      PostQuitMessage(0);
      return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

void CVlrClipboard::RenderText() {
  std::string text;
  try {
    text = RenderClipboardText(m_kept.data(), m_kept.size());
  } catch (const std::bad_alloc&) {
    return;
  }
  if (text.empty()) return;
  HGLOBAL h = BlockOf(text.data(), text.size());
  if (h && !SetClipboardData(CF_TEXT, h)) GlobalFree(h);
}

HRESULT CVlrClipboard::Open() {
  if (m_openCount++ == 0 && !OpenClipboard(m_viewer)) return S_FALSE;
  return S_OK;
}

HRESULT CVlrClipboard::Close() {
  if (--m_openCount <= 0) {
    m_openCount = 0;
    if (!CloseClipboard()) return S_FALSE;
  }
  return S_OK;
}

HRESULT CVlrClipboard::Empty() {
  Open();
  EmptyClipboard();
  return Close();
}

// Opens for a write; on failure the count is put back without closing a clipboard that some
// other window of this thread may hold open.
bool CVlrClipboard::OpenForWrite() {
  if (Open() == S_OK) return true;
  --m_openCount;
  return false;
}

HRESULT CVlrClipboard::put_Points(VARIANT newVal) {
  CComVariant copy;
  if (FAILED(VariantCopy(&copy, &newVal))) {
    copy.Clear();
    copy.vt = VT_ERROR;
  }
  CVlrPointArrayView view(&copy);
  if (view.Status() != S_OK) return S_FALSE;
  // Nothing to write: another program's contents stay where they are.
  const LONG n = view.Count();
  if (n <= 0) return S_FALSE;
  if (n > kMaxSegmentPoints) return E_OUTOFMEMORY;

  std::vector<unsigned char> block;
  try {
    block = BuildClipboardBlock(view.Points(), n);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (!OpenForWrite()) return CLIPBRD_E_CANT_OPEN;
  if (GetClipboardOwner() != m_viewer) Empty();
  HGLOBAL h = BlockOf(block.data(), block.size());
  if (!h) {
    Close();
    return E_OUTOFMEMORY;
  }
  if (!SetClipboardData(PrivateFormat(), h)) {
    GlobalFree(h);
    Close();
    return CLIPBRD_E_CANT_SET;
  }
  m_kept.swap(block);
  // The private block is there; a text form that cannot be offered leaves a partial success.
  HRESULT hr = SetClipboardData(CF_TEXT, nullptr) ? S_OK : S_FALSE;
  Close();
  return hr;
}

HRESULT CVlrClipboard::get_Points(VARIANT* pVal) {
  if (!pVal) return E_POINTER;
  VariantInit(pVal);
  const bool opened = OpenForWrite();
  UINT formats[2] = {PrivateFormat(), CF_TEXT};
  HRESULT hr = S_OK;
  const int format = opened ? GetPriorityClipboardFormat(formats, 2) : 0;
  if (format > 0) {
    HANDLE h = GetClipboardData(static_cast<UINT>(format));
    const void* at = h ? GlobalLock(h) : nullptr;
    if (at) {
      const std::size_t size = GlobalSize(h);
      if (static_cast<UINT>(format) == PrivateFormat()) {
        hr = ReadClipboardBlock(at, size, pVal);
      } else {
        const char* text = static_cast<const char*>(at);
        hr = ParseClipboardText(text, strnlen(text, size), pVal);
      }
      GlobalUnlock(h);
    }
  }
  if (opened) Close();
  // Only a waveform too large to take is an error; anything else without points is VT_EMPTY.
  return hr == E_OUTOFMEMORY ? hr : S_OK;
}

HRESULT CVlrClipboard::CopyWindowAsBMP(LONG hWnd, LONG* pRect) {
  HWND window = VlrHandleFromLong<HWND>(hWnd);
  const bool opened = OpenForWrite();
  if (!IsWindow(window)) {
    if (opened) Close();
    return S_OK;
  }
  HRESULT hr = S_OK;
  if (GetClipboardOwner() != m_viewer) {
    hr = Empty();
    if (FAILED(hr)) {
      if (opened) Close();
      return hr;
    }
  }
  RECT r{};
  if (pRect && pRect[2] > pRect[0] && pRect[3] > pRect[1])
    r = RECT{pRect[0], pRect[1], pRect[2], pRect[3]};
  else
    GetClientRect(window, &r);
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  if (HDC dc = GetDC(window)) {
    if (HDC memory = CreateCompatibleDC(dc)) {
      if (HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height)) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        StretchBlt(memory, 0, 0, width, height, dc, r.left, r.top, width, height, SRCCOPY);
        SelectObject(memory, old);
        if (!SetClipboardData(CF_BITMAP, reinterpret_cast<HANDLE>(bitmap))) DeleteObject(bitmap);
      }
      DeleteDC(memory);
    }
    ReleaseDC(window, dc);
  }
  if (opened) Close();
  return hr;
}
