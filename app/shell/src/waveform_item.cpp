/*
 * Carries length, points, activation and caption between automation callers and one document
 * window. The methods reach the window through Window(), which checks it before use, and do their
 * work inside Trap or Quietly. Reading hands out the document's points as they are or converted to
 * doubles; writing turns a one-dimensional array into 32-bit points and passes them to the
 * insertion commands or, without those, places them directly. SetDocument must come first: until
 * then the length reads 0, the data reads empty and written data is ignored.
 */
#include "waveform_item.h"

#include <cmath>
#include <limits>
#include <vector>

#include "application.h"
#include "edit_command.h"
#include "frm_document.h"
#include "insert_segment.h"
#include "late_call.h"
#include "mod_methods.h"
#include "trap.h"

using shell::Check;

namespace {

constexpr LONG kDataDoubles = 1;
constexpr LONG kDataLongs = 2;
constexpr LONG kFullScale = 2147483647;

// The values of a one-dimensional array (by value or by reference) as doubles.
std::vector<double> Values(const VARIANT& array) {
  // A caller may pass a reference to another variant, so the chain is followed to the real value.
  const VARIANT* v = &array;
  while (v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
  SAFEARRAY* psa = nullptr;
  if (v->vt & VT_ARRAY) psa = (v->vt & VT_BYREF) ? *v->pparray : v->parray;
  // A scalar, a null array and an array of several dimensions all end here, before any bound is
  // read.
  if (!psa || SafeArrayGetDim(psa) != 1) vlr::forms::RaiseError(13);
  LONG lo = 0, hi = -1;
  Check(SafeArrayGetLBound(psa, 1, &lo));
  Check(SafeArrayGetUBound(psa, 1, &hi));
  VARTYPE vt = VT_EMPTY;
  Check(SafeArrayGetVartype(psa, &vt));
  std::vector<double> out;
  // Both bounds are inclusive: 0 to 299 gives 300 elements, while 0 to -1 gives none and the loop
  // is skipped.
  out.reserve(static_cast<size_t>(hi - lo + 1));
  for (LONG i = lo; i <= hi; ++i) {
    CComVariant element;
    if (vt == VT_VARIANT) {
      Check(SafeArrayGetElement(psa, &i, &element));
    } else {
      // Typed arrays yield the bare element, so it is written straight into the variant's value
      // area; vt is set first so that ChangeType knows how to read it.
      element.vt = vt;
      Check(SafeArrayGetElement(psa, &i, &element.lVal));
    }
    Check(element.ChangeType(VT_R8));
    out.push_back(element.dblVal);
  }
  return out;
}

// A value taken as a 32-bit point: rounded to the nearest integer, a value beyond the 32-bit
// range saturating to full scale of its sign.
LONG ToPoint(double v) {
  const double r = std::nearbyint(v);
  // Tested while still a double, because casting an out-of-range value is undefined. 3e9 gives
  // 2147483647 and -3e9 gives -2147483647, but exactly -2147483648 is in range and passes
  // unchanged.
  if (r > 2147483647.0 || r < -2147483648.0) return v > 0 ? kFullScale : -kFullScale;
  return static_cast<LONG>(r);
}

CComVariant LongArray(const std::vector<LONG>& points) {
  CComVariant array;
  // The variant owns the array from its creation, so the array is freed with it on an early exit.
  array.vt = VT_ARRAY | VT_I4;
  array.parray = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(points.size()));
  if (!array.parray) vlr::forms::RaiseError(7);
  void* data = nullptr;
  Check(SafeArrayAccessData(array.parray, &data));
  std::copy(points.begin(), points.end(), static_cast<LONG*>(data));
  SafeArrayUnaccessData(array.parray);
  return array;
}

// An omitted, empty or unconvertible type becomes 0, which matches no case in get_Data and leaves
// its result empty. The conversion works on a copy, so the caller's variant is untouched.
LONG DataTypeOf(const VARIANT& type) {
  CComVariant t(type);
  if (t.vt == VT_ERROR || t.vt == VT_EMPTY) return 0;
  return SUCCEEDED(t.ChangeType(VT_I4)) ? t.lVal : 0;
}

}  // namespace

void CWaveform::SetDocument(frmDocument* document) {
  // The window is not owned and may be destroyed while the wrapper lives on, so other methods go
  // through Window() instead of using the pointer.
  document_ = document;
  hasDocument_ = document != nullptr;
}

// Alive() has to be asked before Loaded(), since the pointer may refer to a destroyed window and
// must not be followed until then.
frmDocument& CWaveform::Window() {
  if (!document_) vlr::forms::RaiseError(91);
  // The window was closed: its object is gone or unloaded.
  if (!frmDocument::Alive(document_) || !document_->Loaded()) vlr::forms::RaiseError(364);
  return *document_;
}

HRESULT CWaveform::get_Length(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = 0;
  if (!hasDocument_) return S_OK;
  shell::Trap("Waveforms.Length()", kDetails, shell::kNoMessage, [&] {
    frmDocument& doc = Window();
    CComPtr<IVlrWaveData> data = doc.DocumentData();
    if (!data) vlr::forms::RaiseError(91);
    Check(data->get_DataPoints(pVal));
  });
  return S_OK;
}

HRESULT CWaveform::get_Data(VARIANT DataType, VARIANT* pVal) {
  if (!pVal) return E_POINTER;
  // The caller's variant may hold garbage, so it is made empty before any path can return.
  VariantInit(pVal);
  if (!hasDocument_) return S_OK;
  shell::Trap("Waveforms.GetData()", kDetails, shell::kNoMessage, [&] {
    frmDocument& doc = Window();
    CComPtr<IVlrWaveData> data = doc.DocumentData();
    if (!data) vlr::forms::RaiseError(91);
    CComVariant points;
    Check(data->get_Points(&points));
    switch (DataTypeOf(DataType)) {
      case kDataDoubles: {
        CComPtr<IVlrWaveMath> math;
        Check(GetWaveformManager()->get_Math(&math));
        CComVariant doubles;
        Check(math->ConvertToDouble(points, &doubles));
        doubles.Detach(pVal);
        break;
      }
      case kDataLongs:
        // The document's 32-bit points as they are: a 12-bit normalisation would saturate them.
        points.Detach(pVal);
        break;
      default:
        break;
    }
  });
  return S_OK;
}

HRESULT CWaveform::put_Data(VARIANT newVal) {
  if (!hasDocument_) return S_OK;
  shell::Trap("Waveforms.LetData()", kDetails, shell::kNoMessage, [&] {
    frmDocument& doc = Window();
    std::vector<LONG> points;
    for (double v : Values(newVal)) points.push_back(ToPoint(v));
    CComVariant array = LongArray(points);
    CApplication* app = TheApplication();
    // The return below leaves only the lambda, so put_Data still reports S_OK.
    if (CInsertSegment* insert = app->InsertSegmentCommands()) {
      insert->AddArbitrary(array, doc.ViewDispatch(), false);
      return;
    }
    // Without the insertion commands the points go in as one arbitrary segment at the end (or
    // in place of a selection), as many as the document has room for.
    CComPtr<IVlrWaveViewCtl> viewCtl = doc.View();
    CComPtr<IVlrWaveData> data = doc.DocumentData();
    if (!viewCtl || !data) vlr::forms::RaiseError(91);
    LONG left = 0, right = 0, width = 0;
    VARIANT_BOOL fit = VARIANT_FALSE;
    Check(viewCtl->get_SelectionLeft(&left));
    Check(viewCtl->get_SelectionRight(&right));
    Check(viewCtl->get_DisplayWidthEqualsDocWidth(&fit));
    Check(viewCtl->get_DisplayNumPoints(&width));
    // Room is the display length less the points already present, and under 8 counts as none. With
    // length 1000 and 995 points, 5 becomes 0; a selection from 10 to 19 then adds its own 10
    // points, so at most 10 new ones fit.
    LONG room = (fit ? app->DisplayLength : width) - doc.WaveformLength();
    if (room < 8) room = 0;
    // The selection must span at least three points, as from 10 to 12, to be replaced; anything
    // narrower means appending.
    const bool replace = right - left >= 2;
    if (replace) room += right - left + 1;
    // Negative room is raised to 0 before the cast, which would otherwise turn it into a huge
    // size. Surplus points are dropped from the end.
    const size_t n = std::min(points.size(), static_cast<size_t>(std::max<LONG>(room, 0)));
    if (n == 0) return;
    points.resize(n);
    CComPtr<IVlrInsertableSegment> segment;
    Check(CoCreateInstance(CLSID_VlrArbitrarySegment, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IVlrInsertableSegment),
                           reinterpret_cast<void**>(&segment)));
    Check(segment->put_Points(LongArray(points)));
    if (replace) {
      CComVariant pts;
      Check(segment->get_Points(&pts));
      Check(data->Replace(left, right + 1, pts));
    } else {
      CComPtr<IVlrSegments> segments;
      Check(data->get_Segments(&segments));
      LONG count = 0;
      Check(segments->get_Count(&count));
      // Using the current count as the index places the segment after the existing ones.
      Check(segments->Add(count, segment));
    }
  });
  return S_OK;
}

HRESULT CWaveform::get_Active(VARIANT_BOOL* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = VARIANT_FALSE;
  shell::Quietly([&] {
    frmDocument& doc = Window();
    // The windows are matched by caption, not by pointer; if either is unavailable, the preset
    // VARIANT_FALSE remains.
    frmDocument* active = TheApplication()->ActiveDocumentWindow();
    if (!active) vlr::forms::RaiseError(91);
    *pVal = doc.Caption() == active->Caption() ? VARIANT_TRUE : VARIANT_FALSE;
  });
  return S_OK;
}

HRESULT CWaveform::put_Active(VARIANT_BOOL* newVal) {
  if (!newVal) return E_POINTER;
  shell::Quietly([&] {
    // Setting false does nothing, as no other window is chosen instead, and a hidden application
    // is not brought up by activating a document.
    if (*newVal == VARIANT_FALSE || !TheApplication()->IsVisible()) return;
    Window().Show();
  });
  return S_OK;
}

HRESULT CWaveform::get_Caption(VARIANT* pVal) {
  if (!pVal) return E_POINTER;
  VariantInit(pVal);
  shell::Quietly([&] {
    CComVariant caption(CComBSTR(from_utf8(Window().GetCaption())));
    caption.Detach(pVal);
  });
  return S_OK;
}
