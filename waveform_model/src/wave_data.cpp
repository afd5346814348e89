#include "wave_data.h"

#include <optional>
#include <vector>

#include "arbitrary_segment.h"
#include "point_array.h"
#include "segments.h"
#include "wave_math.h"

namespace {

enum : LONG { IDS_REPLACE = 2910 };

HRESULT NewArbitrarySegment(IVlrArbitrarySegment** out) {
  CComObject<CVlrArbitrarySegment>* segment = nullptr;
  HRESULT hr = CComObject<CVlrArbitrarySegment>::CreateInstance(&segment);
  if (FAILED(hr)) return hr;
  return segment->QueryInterface(IID_IVlrArbitrarySegment, reinterpret_cast<void**>(out));
}

HRESULT SegmentLength(IVlrSegments* segments, LONG index, IVlrInsertableSegment** segment, LONG* n) {
  HRESULT hr = segments->get_Item(index, segment);
  if (FAILED(hr)) return hr;
  return (*segment)->get_DataPoints(n);
}

// Points [from, to) of one segment: an arbitrary segment's own store, any other kind's points
// through its interface.
struct SegmentSpan {
  CComPtr<IVlrInsertableSegment> segment;  // keeps the store alive
  CComVariant copy;
  std::optional<CVlrPointArrayView> view;
  const LONG* data = nullptr;
  LONG count = 0;

  HRESULT Read(IVlrInsertableSegment* from, LONG begin, LONG end) {
    segment = from;
    if (auto* arbitrary = AtlGetThis<CVlrArbitrarySegment>(from)) {
      arbitrary->ClampRange(&begin, &end);
      if (static_cast<LONG>(arbitrary->m_codes.size()) < end)
        return ReportError(CLSID_VlrArbitrarySegment, IDS_DATA_ERROR, GUID_NULL, DISP_E_EXCEPTION);
      data = arbitrary->m_codes.data() + begin;
      count = end - begin;
      return S_OK;
    }
    HRESULT hr = from->get_PointsInRange(begin, end, &copy);
    if (FAILED(hr)) return hr;
    view.emplace(&copy, VT_I4, false);
    // The same refusal the new segment gives points it cannot take.
    if (view->Status() != S_OK)
      return ReportError(CLSID_VlrArbitrarySegment, IDS_ERROR, GUID_NULL, DISP_E_EXCEPTION);
    data = view->Points();
    count = view->Count();
    return S_OK;
  }
};

HRESULT ManagerClipboard(IVlrClipboard** clipboard) {
  if (!g_pWaveformManager) return E_UNEXPECTED;
  HRESULT hr = g_pWaveformManager->get_Clipboard(clipboard);
  if (FAILED(hr)) return hr;
  return *clipboard ? S_OK : E_UNEXPECTED;
}

}  // namespace

void CVlrCheckPoint::Clear(bool removeSegments) {
  if (busy) return;
  busy = TRUE;
  named = FALSE;
  committed = FALSE;
  action.Empty();
  if (snapshot) {
    CComPtr<IVlrSegments> held;
    held.Attach(snapshot.Detach());
    if (removeSegments) held->RemoveAll();
  }
  busy = FALSE;
}

void CVlrCheckPoint::Record(BSTR name, IVlrSegments* collection) {
  if (!named) {
    action = name;
    named = TRUE;
  }
  if (!committed) snapshot = collection;
}

HRESULT CVlrWaveData::CCollectionSink::CheckPointPush(BSTR PendingOperation, BSTR, LONG) {
  return m_owner->CheckPointPush(PendingOperation);
}

HRESULT CVlrWaveData::CCollectionSink::Changed(LONG lHint, LONG lParam) {
  // Only a step that photographed the document can be undone; a change outside any bracket
  // leaves nothing to go back to.
  if (m_owner->m_undoRedo && m_owner->m_undo.snapshot) m_owner->m_undo.Commit();
  m_owner->FireChanged(lHint, lParam);
  return S_OK;
}

HRESULT CVlrWaveData::CCollectionSink::CheckPointPop(LONG Result) { return m_owner->CheckPointPop(Result); }

HRESULT CVlrWaveData::FinalConstruct() {
  CComObject<CVlrSegments>* segments = nullptr;
  HRESULT hr = CComObject<CVlrSegments>::CreateInstance(&segments);
  if (FAILED(hr)) return hr;
  m_segments = segments;
  return Listen();
}

void CVlrWaveData::FinalRelease() {
  StopListening();
  m_segments.Release();
  m_name.Empty();
}

CVlrWaveData::~CVlrWaveData() {
  m_undo.Clear(true);
  m_redo.Clear(true);
}

void CVlrWaveData::StopListening() {
  if (m_segments && m_sink.DispEventCookie()) m_sink.DispEventUnadvise(m_segments);
}

HRESULT CVlrWaveData::Listen() { return m_segments ? m_sink.DispEventAdvise(m_segments) : E_UNEXPECTED; }

void CVlrWaveData::FireChanged(LONG lHint, LONG lParam) {
  Fire_Changed(FindPoint(DIID__IVlrWaveDataEvents), lHint, lParam);
}

HRESULT CVlrWaveData::get_Segments(IVlrSegments** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = m_segments;
  if (*pVal) (*pVal)->AddRef();
  return S_OK;
}

HRESULT CVlrWaveData::get_Points(VARIANT* pVal) {
  if (!pVal) return E_POINTER;
  VariantInit(pVal);
  LONG n = 0;
  HRESULT hr = get_DataPoints(&n);
  if (FAILED(hr)) return hr;
  return get_PointsInRange(0, n, pVal);
}

HRESULT CVlrWaveData::put_Points(VARIANT newVal) {
  LONG n = 0;
  HRESULT hr = get_DataPoints(&n);
  if (FAILED(hr)) return hr;
  return Replace(0, n, newVal);
}

HRESULT CVlrWaveData::get_DataPoints(LONG* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = 0;
  LONG count = 0;
  HRESULT hr = m_segments->get_Count(&count);
  if (FAILED(hr)) return hr;
  for (LONG i = 1; i <= count; ++i) {
    CComPtr<IVlrInsertableSegment> segment;
    LONG n = 0;
    hr = SegmentLength(m_segments, i, &segment, &n);
    if (FAILED(hr)) return hr;
    *pVal += n;
  }
  return S_OK;
}

HRESULT CVlrWaveData::put_DataPoints(LONG newVal) {
  LONG n = 0;
  HRESULT hr = get_DataPoints(&n);
  if (FAILED(hr)) return hr;
  if (newVal == n) return S_OK;
  if (newVal > kVlrMaxPoints) return E_OUTOFMEMORY;
  CComVariant points;
  hr = get_Points(&points);
  if (FAILED(hr)) return hr;
  CComPtr<IVlrWaveMath> math;
  if (g_pWaveformManager) {
    hr = g_pWaveformManager->get_Math(&math);
    if (FAILED(hr)) return hr;
  }
  if (!math) {
    CComObject<CVlrWaveMath>* direct = nullptr;
    hr = CComObject<CVlrWaveMath>::CreateInstance(&direct);
    if (FAILED(hr)) return hr;
    math = direct;
  }
  CComVariant resampled;
  hr = math->Interpolate(nullptr, points, newVal, &resampled);
  if (FAILED(hr)) return hr;
  return put_Points(resampled);
}

HRESULT CVlrWaveData::get_Name(BSTR* pVal) {
  if (pVal) *pVal = m_name.Copy();
  return S_OK;
}

HRESULT CVlrWaveData::get_PointsInRange(LONG From, LONG To, VARIANT* pVal) {
  if (!pVal) return E_POINTER;
  VariantInit(pVal);
  LONG count = 0;
  HRESULT hr = m_segments->get_Count(&count);
  if (FAILED(hr)) return hr;
  // Each segment clips the range to its own points; their answers are laid end to end.
  std::vector<LONG> points;
  long long before = 0;
  for (LONG i = 1; i <= count; ++i) {
    CComPtr<IVlrInsertableSegment> segment;
    LONG n = 0;
    hr = SegmentLength(m_segments, i, &segment, &n);
    if (FAILED(hr)) break;
    long long from = From - before, to = To - before;
    before += n;
    if (to <= 0 || from >= n) continue;
    CComVariant part;
    hr = segment->get_PointsInRange(static_cast<LONG>(from), static_cast<LONG>(to), &part);
    if (FAILED(hr)) break;
    CVlrPointArrayView view(&part);
    if (view.Status() != S_OK) {
      // The refusal the arbitrary segment gives points it cannot take.
      hr = ReportError(CLSID_VlrArbitrarySegment, IDS_ERROR, GUID_NULL, DISP_E_EXCEPTION);
      break;
    }
    points.insert(points.end(), view.Points(), view.Points() + view.Count());
  }
  // A walk that failed hands back nothing rather than the points before the failure.
  if (FAILED(hr)) return hr;
  if (!points.empty() &&
      FillVariantArray(pVal, points.data(), static_cast<LONG>(points.size()), 1, VT_I4) != 0)
    return E_OUTOFMEMORY;
  return hr;
}

HRESULT CVlrWaveData::get_Parent(IVlrWaveformManager** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = g_pWaveformManager;
  if (*pVal) (*pVal)->AddRef();
  return S_OK;
}

void CVlrWaveData::ClampRange(LONG* from, LONG* to) {
  LONG n = 0;
  get_DataPoints(&n);
  *from = std::clamp(*from, 0, n);
  *to = std::clamp(*to, 0, n);
  if (*to < *from) *to = *from;
}

HRESULT CVlrWaveData::Replace(LONG From, LONG To, VARIANT Points) {
  CComBSTR action = LoadResourceText(IDS_REPLACE);
  CheckPointPush(action);
  m_segments->FreezeEvents(VARIANT_TRUE);
  // The collection may be exchanged by an undo inside the bracket; hold the one we edit.
  CComPtr<IVlrSegments> segments = m_segments;
  ClampRange(&From, &To);
  HRESULT hr = S_OK;
  CComPtr<IVlrArbitrarySegment> fresh;
  hr = NewArbitrarySegment(&fresh);
  if (SUCCEEDED(hr)) hr = fresh->put_Points(Points);
  if (SUCCEEDED(hr)) {
    LONG sF = 1, oF = 0, sT = 1, oT = 0, count = 0;
    bool absorb = From != To;
    hr = OffsetToSegment(From, &sF, &oF);
    if (SUCCEEDED(hr)) hr = OffsetToSegment(To, &sT, &oT);
    if (SUCCEEDED(hr)) hr = segments->get_Count(&count);
    // Head and tail are read in place and joined to the new points in one buffer below.
    SegmentSpan head, tail;
    for (LONG s = sF; SUCCEEDED(hr) && s <= sT && s <= count; ++s) {
      CComPtr<IVlrInsertableSegment> segment;
      LONG n = 0;
      hr = SegmentLength(segments, s, &segment, &n);
      if (FAILED(hr)) break;
      if (s == sF) {
        if (oF == n) {
          sF = sF + 1;
          continue;
        }
        hr = head.Read(segment, 0, oF);
        if (FAILED(hr)) break;
        absorb = true;
      }
      if (s == sT) {
        if (oT == 0) {
          sT = sT - 1;
        } else if (oT < n) {
          hr = tail.Read(segment, oT, n);
          if (FAILED(hr)) break;
          absorb = true;
        }
      }
    }
    if (SUCCEEDED(hr)) {
      CVlrArbitrarySegment* built = AtlGetThis<CVlrArbitrarySegment>(fresh);
      hr = built ? built->Surround(head.data, head.count, tail.data, tail.count) : E_UNEXPECTED;
    }
    if (SUCCEEDED(hr)) {
      CComPtr<IVlrInsertableSegment> insertable;
      hr = fresh->QueryInterface(IID_IVlrInsertableSegment, reinterpret_cast<void**>(&insertable));
      // The new segment is ours alone, so the collection keeps it rather than a copy of it.
      if (SUCCEEDED(hr)) hr = segments->Add((sF - 1) | CVlrSegments::kStoreItself, insertable);
    }
    if (SUCCEEDED(hr) && absorb && sF <= sT) {
      for (LONG k = 0; k < sT - sF + 1; ++k) {
        hr = segments->Remove(sF + 1);
        if (FAILED(hr)) break;
      }
    }
  }
  segments->FreezeEvents(VARIANT_FALSE);
  CheckPointPop(hr);
  return hr;
}

HRESULT CVlrWaveData::Clone(BSTR, IVlrWaveData** pVal) {
  CComObject<CVlrWaveData>* copy = nullptr;
  HRESULT hr = CComObject<CVlrWaveData>::CreateInstance(&copy);
  if (FAILED(hr)) return hr;
  CComPtr<IVlrWaveData> keep(copy);
  CComPtr<IVlrSegments> snapshot;
  hr = TakeSnapshot(&snapshot);
  if (FAILED(hr)) return hr;
  hr = copy->RestoreSnapshot(snapshot);
  if (FAILED(hr)) return hr;
  if (!pVal) return E_POINTER;
  *pVal = keep.Detach();
  return S_OK;
}

HRESULT CVlrWaveData::Cut(LONG From, LONG To) {
  HRESULT hr = Copy(From, To);
  // Nothing is taken away unless it reached the clipboard.
  if (FAILED(hr)) return hr;
  VARIANT none;
  VariantInit(&none);
  return Replace(From, To, none);
}

HRESULT CVlrWaveData::Copy(LONG From, LONG To) {
  CComVariant points;
  HRESULT hr = get_PointsInRange(From, To, &points);
  if (FAILED(hr)) return hr;
  CComPtr<IVlrClipboard> clipboard;
  hr = ManagerClipboard(&clipboard);
  if (FAILED(hr)) return hr;
  return clipboard->put_Points(points);
}

HRESULT CVlrWaveData::Paste(LONG From, LONG To) {
  CComPtr<IVlrClipboard> clipboard;
  HRESULT hr = ManagerClipboard(&clipboard);
  if (FAILED(hr)) return hr;
  CComVariant points;
  hr = clipboard->get_Points(&points);
  if (FAILED(hr)) return hr;
  return Replace(From, To, points);
}

HRESULT CVlrWaveData::OffsetToSegment(LONG offset, LONG* segment, LONG* segOffset) {
  *segment = 1;
  *segOffset = offset;
  LONG count = 0;
  HRESULT hr = m_segments->get_Count(&count);
  if (FAILED(hr)) return hr;
  for (LONG i = 1; i <= count; ++i) {
    CComPtr<IVlrInsertableSegment> item;
    LONG n = 0;
    hr = SegmentLength(m_segments, i, &item, &n);
    if (FAILED(hr)) return hr;
    if (static_cast<long long>(*segOffset) - n < 0) break;
    if (i == count) {
      // At or beyond the end: the end of the last segment.
      *segOffset = n;
      break;
    }
    *segOffset -= n;
    *segment = i + 1;
  }
  return S_OK;
}

HRESULT CVlrWaveData::OffsetToSegmentIndex(LONG Offset, LONG* SegOffset, LONG* lSegIndex) {
  LONG s = 1, o = 0;
  HRESULT hr = OffsetToSegment(Offset, &s, &o);
  if (SegOffset) *SegOffset = o;
  if (lSegIndex) *lSegIndex = s - 1;
  return hr;
}

HRESULT CVlrWaveData::IsInArbSegment(LONG Offset, VARIANT_BOOL* Val) {
  LONG s = 1, o = 0;
  HRESULT hr = OffsetToSegment(Offset, &s, &o);
  if (FAILED(hr)) return hr;
  return m_segments->IsArbSegment(s, Val);
}

HRESULT CVlrWaveData::ConvertToArb(LONG From, LONG To) {
  CComVariant points;
  HRESULT hr = get_PointsInRange(From, To, &points);
  if (FAILED(hr)) return hr;
  return Replace(From, To, points);
}

HRESULT CVlrWaveData::SegmentBounds(LONG segIndex, LONG* left, LONG* right) {
  *left = 0;
  *right = 0;
  LONG count = 0;
  HRESULT hr = m_segments->get_Count(&count);
  for (LONG i = 0; SUCCEEDED(hr) && i <= segIndex && i < count; ++i) {
    CComPtr<IVlrInsertableSegment> item;
    LONG n = 0;
    hr = SegmentLength(m_segments, i + 1, &item, &n);
    if (FAILED(hr)) break;
    if (i < segIndex) *left += n;
    if (i == segIndex) *right = *left + n - 1;
  }
  if (*left < 0) *left = 0;
  if (*right < 0) *right = 0;
  return hr;
}

HRESULT CVlrWaveData::GetSegmentBounds(LONG SegIndex, LONG* SegLeftOffset, LONG* SegRightOffset) {
  LONG left = 0, right = 0;
  HRESULT hr = SegmentBounds(SegIndex, &left, &right);
  if (SegLeftOffset) *SegLeftOffset = left;
  if (SegRightOffset) *SegRightOffset = right;
  return hr;
}

HRESULT CVlrWaveData::IsArbSegment(LONG SegIndex, VARIANT_BOOL* Result) {
  if (Result) *Result = VARIANT_FALSE;
  if (SegIndex < 0) return S_OK;
  return m_segments->IsArbSegment(SegIndex, Result);
}

HRESULT CVlrWaveData::get_CanUndo(BSTR* Action, VARIANT_BOOL* Val) {
  if (!Val) return E_POINTER;
  bool can = m_undoRedo && m_undo.committed;
  if (Action) *Action = can ? m_undo.action.Copy() : SysAllocString(u"");
  *Val = can ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CVlrWaveData::get_CanRedo(BSTR* Action, VARIANT_BOOL* Val) {
  if (!Val) return E_POINTER;
  bool can = m_undoRedo && m_redo.committed;
  if (Action) *Action = can ? m_redo.action.Copy() : SysAllocString(u"");
  *Val = can ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CVlrWaveData::Swap(CVlrCheckPoint& from, CVlrCheckPoint& to, BSTR action) {
  ++m_depth;
  // The present collection itself becomes the other record; no point is copied either way.
  to.Clear(true);
  to.Record(action, m_segments);
  to.Commit();
  HRESULT hr = RestoreSnapshot(from.snapshot);
  from.Clear(false);
  --m_depth;
  FireChanged(0, 0);
  return hr;
}

HRESULT CVlrWaveData::Undo() {
  CComBSTR action;
  VARIANT_BOOL can = VARIANT_FALSE;
  get_CanUndo(&action, &can);
  if (can != VARIANT_TRUE) return S_OK;
  return Swap(m_undo, m_redo, action);
}

HRESULT CVlrWaveData::Redo() {
  CComBSTR action;
  VARIANT_BOOL can = VARIANT_FALSE;
  get_CanRedo(&action, &can);
  if (can != VARIANT_TRUE) return S_OK;
  return Swap(m_redo, m_undo, action);
}

HRESULT CVlrWaveData::ClearUndoRedo() {
  m_redo.Clear(true);
  m_undo.Clear(true);
  return S_OK;
}

HRESULT CVlrWaveData::CheckPointPush(BSTR PendingOperation) {
  HRESULT hr = S_OK;
  if (m_undoRedo && m_depth == 0) {
    m_undo.Clear(true);
    CComPtr<IVlrSegments> snapshot;
    hr = TakeSnapshot(&snapshot);
    if (SUCCEEDED(hr)) m_undo.Record(PendingOperation, snapshot);
  }
  ++m_depth;
  return hr;
}

HRESULT CVlrWaveData::CheckPointPop(LONG) {
  --m_depth;
  if (m_undoRedo && m_depth == 0) {
    if (m_undo.committed) {
      m_redo.Clear(true);
    } else {
      m_undo.Clear(true);
    }
  }
  return S_OK;
}

HRESULT CVlrWaveData::TakeSnapshot(IVlrSegments** snapshot) {
  *snapshot = nullptr;
  CComObject<CVlrSegments>* copy = nullptr;
  HRESULT hr = CComObject<CVlrSegments>::CreateInstance(&copy);
  if (FAILED(hr)) return hr;
  CComPtr<IVlrSegments> keep(copy);
  LONG count = 0;
  hr = m_segments->get_Count(&count);
  if (FAILED(hr)) return hr;
  for (LONG i = 1; i <= count; ++i) {
    CComPtr<IVlrInsertableSegment> item;
    hr = m_segments->get_Item(i, &item);
    if (SUCCEEDED(hr)) hr = keep->Add(i, item);
    if (FAILED(hr)) return hr;
  }
  *snapshot = keep.Detach();
  return S_OK;
}

HRESULT CVlrWaveData::RestoreSnapshot(IVlrSegments* collection) {
  if (!collection) return E_POINTER;
  StopListening();
  m_segments = collection;
  return Listen();
}
