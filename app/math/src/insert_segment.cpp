/*
 * Builds waveform segments, generated or from caller data, and puts them into a view's document.
 * The add methods check the room first, then create a segment or take one from the modal dialog,
 * and finally hand it to InsertSegmentIntoView, which replaces the selection or appends at the
 * end. The selection is read from the view anew at each stage, so the view, not this class, holds
 * that state. Main steps run inside Trap under a location string, while the insertion and the room
 * count drop their errors without a message.
 */
#include "insert_segment.h"

#include <algorithm>

#include "codepage.h"
#include "frm_add_waveform.h"
#include "mod_methods.h"
#include "runtime.h"
#include "trap.h"
#include "view_calls.h"

using vlr::math::Check;
using vlr::math::Trap;

namespace {

// Smallest free room that counts: RemainingPoints turns anything below it into 0.
constexpr LONG kMinRoom = 8;
constexpr const char16_t* kArbitraryProgID = u"Velorin.ArbitrarySegment.1";

// Runs a step whose failure is skipped without a message.
template <class Body>
void Quietly(Body&& body) {
  // Only ErrorRaised is caught here; any other exception passes through to the caller. What the
  // body did before the error stays done.
  try {
    body();
  } catch (const vlr::forms::ErrorRaised&) {
    // Cleared so that later code reading Err does not take the skipped failure for its own.
    vlr::forms::Err().Clear();
  }
}

// The returned pointer owns the only reference taken here. The segment is created in process and
// has no data points set yet, so callers fill it before inserting it.
CComPtr<IVlrInsertableSegment> NewSegment(const CLSID& clsid) {
  CComPtr<IVlrInsertableSegment> segment;
  Check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVlrInsertableSegment,
                         reinterpret_cast<void**>(&segment)));
  return segment;
}

// Elements of the first dimension of an array, 0 for Empty.
LONG ElementCount(const VARIANT& data) {
  const VARIANT* v = &data;
  // A Variant passed by reference wraps the real one; a single level is unwrapped, so the tests
  // below see the inner type.
  if (v->vt == (VT_VARIANT | VT_BYREF) && v->pvarVal) v = v->pvarVal;
  if (v->vt == VT_EMPTY) return 0;
  // A scalar raises error 13 instead of counting as one element, and an array type with a null
  // array pointer raises error 9.
  if ((v->vt & VT_ARRAY) == 0) vlr::forms::RaiseError(13);
  SAFEARRAY* sa = (v->vt & VT_BYREF) ? (v->pparray ? *v->pparray : nullptr) : v->parray;
  if (!sa) vlr::forms::RaiseError(9);
  LONG lower = 0, upper = -1;
  Check(SafeArrayGetLBound(sa, 1, &lower));
  Check(SafeArrayGetUBound(sa, 1, &upper));
  // Both bounds are inclusive: 0 to 99 gives 100, 1 to 100 also gives 100, and a zero-length array
  // with bounds 0 and -1 gives 0.
  return upper - lower + 1;
}

}  // namespace

CInsertSegment::CInsertSegment(MathHost& host) : host_(host) {}

CInsertSegment::~CInsertSegment() = default;

// A view that is passed in is used as it is, with no need for an active document. Otherwise the
// active document's view is taken, and error 91 is raised when there is no document or view, so
// the result is never null.
CComPtr<IDispatch> CInsertSegment::TargetView(IDispatch* view) {
  if (view) return CComPtr<IDispatch>(view);
  MathDocument* doc = host_.ActiveDocument();
  if (!doc) vlr::forms::RaiseError(91);
  CComPtr<IDispatch> active = doc->WaveView();
  if (!active) vlr::forms::RaiseError(91);
  return active;
}

// These nine wrappers differ only in the Kind they pass; AddGenerated looks up everything else
// from it.
void CInsertSegment::AddDC(VARIANT_BOOL Dialog, SegmentParameters& p, IDispatch* v) { AddGenerated(Kind::DC, Dialog, p, v); }
void CInsertSegment::AddNoise(VARIANT_BOOL Dialog, SegmentParameters& p, IDispatch* v) { AddGenerated(Kind::Noise, Dialog, p, v); }
void CInsertSegment::AddExpFall(VARIANT_BOOL Dialog, SegmentParameters& p, IDispatch* v) { AddGenerated(Kind::ExpFall, Dialog, p, v); }
void CInsertSegment::AddExpRise(VARIANT_BOOL Dialog, SegmentParameters& p, IDispatch* v) { AddGenerated(Kind::ExpRise, Dialog, p, v); }
void CInsertSegment::AddSinc(VARIANT_BOOL Dialog, SegmentParameters& p, IDispatch* v) { AddGenerated(Kind::Sinc, Dialog, p, v); }
void CInsertSegment::AddRamp(VARIANT_BOOL Dialog, SegmentParameters& p, IDispatch* v) { AddGenerated(Kind::Ramp, Dialog, p, v); }
void CInsertSegment::AddSquare(VARIANT_BOOL Dialog, SegmentParameters& p, IDispatch* v) { AddGenerated(Kind::Square, Dialog, p, v); }
void CInsertSegment::AddTriangle(VARIANT_BOOL Dialog, SegmentParameters& p, IDispatch* v) { AddGenerated(Kind::Triangle, Dialog, p, v); }
void CInsertSegment::AddSine(VARIANT_BOOL Dialog, SegmentParameters& p, IDispatch* v) { AddGenerated(Kind::Sine, Dialog, p, v); }

// p is the caller's own structure: its Points is overwritten with the count that fits, so the
// caller can see the size used. The other parameters are only read here.
void CInsertSegment::AddGenerated(Kind kind, VARIANT_BOOL Dialog, SegmentParameters& p, IDispatch* WaveViewCtl) {
  struct Row {
    const char* location;
    const CLSID* clsid;
    const char16_t* name;  // the kind's Name, which the dialog knows it by
  };
  // Indexed by the numeric value of Kind, so the rows must stay in the order of that enumeration.
  // The names must also match the literals that SegmentFromDialog compares with.
  static const Row rows[] = {
      {"Edit.InsertSegment.AddDC()", &CLSID_VlrDCSegment, u"DC"},
      {"Edit.InsertSegment.AddNoise()", &CLSID_VlrNoiseSegment, u"Noise"},
      {"Edit.InsertSegment.AddExpFall()", &CLSID_VlrExpFallSegment, u"Exp Fall"},
      {"Edit.InsertSegment.AddExpRise()", &CLSID_VlrExpRiseSegment, u"Exp Rise"},
      {"Edit.InsertSegment.AddSinc()", &CLSID_VlrSincSegment, u"Sinc"},
      {"Edit.InsertSegment.AddRamp()", &CLSID_VlrSawToothSegment, u"SawTooth"},
      {"Edit.InsertSegment.AddSquare()", &CLSID_VlrSquareSegment, u"Square"},
      {"Edit.InsertSegment.AddTriangle()", &CLSID_VlrTriangleSegment, u"Triangle"},
      {"Edit.InsertSegment.AddSine()", &CLSID_VlrSineSegment, u"Sine"},
  };
  const Row& row = rows[static_cast<int>(kind)];
  // Without an active document nothing happens and no message appears, even when the caller passes
  // a view.
  if (!host_.ActiveDocument()) return;
  Trap(host_, row.location, [&] {
    CComPtr<IVlrInsertableSegment> segment;
    // VARIANT_TRUE is -1, so a caller passing 1 gets the path without the dialog.
    if (Dialog == VARIANT_TRUE) {
      segment = SegmentFromDialog(to_utf8(row.name), p, WaveViewCtl);
      // A null segment means no room or a dialog that was not confirmed; the return leaves only
      // the lambda and inserts nothing.
      if (!segment) return;
    } else {
      LONG room = 0;
      if (!CanAddWaveform(&room, WaveViewCtl)) return;
      LONG selectionPoints = 0;
      // A replaced selection gets a segment of exactly its own size.
      if (CanAddSegment(WaveViewCtl, selectionPoints))
        p.Points = selectionPoints;
      else
        p.Points = std::min(p.Points, room);
      segment = NewSegment(*row.clsid);
      Check(segment->put_DataPoints(p.Points));
      // Each kind receives only the parameters that apply to it: DC has just an offset, noise adds
      // an amplitude, and the periodic kinds also take cycles and phase.
      if (kind == Kind::DC) {
        Check(segment->put_Offset(p.Offset));
      } else if (kind == Kind::Noise) {
        Check(segment->put_Amplitude(p.Amplitude));
        Check(segment->put_Offset(p.Offset));
      } else {
        Check(segment->put_Cycles(static_cast<double>(p.Cycles)));
        Check(segment->put_Amplitude(p.Amplitude));
        Check(segment->put_Offset(p.Offset));
        Check(segment->put_Phase(p.Phase));
        // The extra parameter of these four kinds sits on an interface of their own.
        // QueryInterface reaches it on the same object, so the value set there belongs to the
        // segment inserted below.
        if (kind == Kind::Square) {
          CComPtr<IVlrSquareSegment> square;
          Check(segment->QueryInterface(IID_IVlrSquareSegment, reinterpret_cast<void**>(&square)));
          Check(square->put_DutyCycle(p.DutyCycle));
        } else if (kind == Kind::Sinc) {
          CComPtr<IVlrSincSegment> sinc;
          Check(segment->QueryInterface(IID_IVlrSincSegment, reinterpret_cast<void**>(&sinc)));
          Check(sinc->put_ZeroCrossing(static_cast<double>(p.ZeroCrossings)));
        } else if (kind == Kind::ExpFall) {
          CComPtr<IVlrExpFallSegment> fall;
          Check(segment->QueryInterface(IID_IVlrExpFallSegment, reinterpret_cast<void**>(&fall)));
          Check(fall->put_DampFactor(p.DampFactor));
        } else if (kind == Kind::ExpRise) {
          CComPtr<IVlrExpRiseSegment> rise;
          Check(segment->QueryInterface(IID_IVlrExpRiseSegment, reinterpret_cast<void**>(&rise)));
          Check(rise->put_DampFactor(p.DampFactor));
        }
      }
    }
    // The target view is looked up again here because the dialog may have been open in between;
    // the selection at this moment decides between replacing and appending.
    InsertSegmentIntoView(TargetView(WaveViewCtl), segment);
  });
}

void CInsertSegment::AddArbitrary(const VARIANT& wfData, IDispatch* WaveViewCtl, bool NormalizeData) {
  if (!host_.ActiveDocument()) return;
  Trap(host_, "Edit.InsertSegment.AddArbitrary()", [&] {
    LONG room = 0;
    if (!CanAddWaveform(&room, WaveViewCtl)) return;
    CComPtr<IVlrInsertableSegment> segment = NewSegment(CLSID_VlrArbitrarySegment);
    // The room is above 0 once CanAddWaveform has agreed, so n is 0 only for Empty or a
    // zero-length array. Such a segment is still inserted, without points.
    const LONG n = std::min(ElementCount(wfData), room);
    Check(segment->put_DataPoints(n));
    Check(segment->put_Cycles(1.0));
    // Points replaces the whole content: the segment holds every element, the room only
    // decides whether anything goes in.
    if (n != 0) {
      if (NormalizeData) {
        LONG bits = 32;
        Check(segment->put_Points(NormalizeWaveformData(host_, wfData, false, bits)));
      } else {
        Check(segment->put_Points(wfData));
      }
    }
    InsertSegmentIntoView(TargetView(WaveViewCtl), segment);
  });
}

// Answers without raising an ErrorRaised: a failure gives false and 0 points. RemainingPoints may
// be null when the caller needs only the answer.
bool CInsertSegment::CanAddWaveform(LONG* RemainingPoints, IDispatch* WaveViewCtl) {
  LONG remaining = 0;
  bool can = false;
  if (WaveViewCtl || host_.ActiveDocument()) {
    try {
      CComPtr<IDispatch> view = TargetView(WaveViewCtl);
      // The out parameter hides the method of the same name, hence the explicit this.
      const LONG room = this->RemainingPoints(view);
      LONG selectionPoints = 0;
      // The return value is not needed, since selectionPoints is 0 whenever the answer is no.
      CanAddSegment(view, selectionPoints);
      can = room != 0 || selectionPoints != 0;
      // Selected points can be overwritten, so they count as available: 100 free and 50 selected
      // give 150, and a full view with 50 selected still gives 50.
      remaining = room + selectionPoints;
    } catch (const vlr::forms::ErrorRaised&) {
      vlr::forms::Err().Clear();
      remaining = 0;
      can = false;
    }
  }
  if (RemainingPoints) *RemainingPoints = remaining;
  return can;
}

bool CInsertSegment::CanAddSegment(IDispatch* view, LONG& selectionPoints) {
  selectionPoints = 0;
  bool can = false;
  Trap(host_, "Edit.InsertSegment.CanAddSegment()", [&] {
    CComPtr<IDispatch> target = TargetView(view);
    // The ends are inclusive, so the width is one less than the number of points: a selection from
    // 10 to 19 has width 9 and holds 10 points.
    const LONG width = vlr::math::SelectionRight(target) - vlr::math::SelectionLeft(target);
    // Width 0 or 1 is no selection: a segment is appended instead.
    if (width >= 2) {
      selectionPoints = width + 1;
      can = true;
    }
  });
  if (!can) selectionPoints = 0;
  return can;
}

// Errors are dropped in both branches, so the caller is not told when nothing was inserted.
void CInsertSegment::InsertSegmentIntoView(IDispatch* view, IVlrInsertableSegment* segment) {
  LONG selectionPoints = 0;
  if (CanAddSegment(view, selectionPoints)) {
    Quietly([&] {
      CComPtr<IVlrWaveData> doc = vlr::math::ViewDocument(view);
      // The ends must be read before the selection is cleared below, as they say which points to
      // replace.
      const LONG left = vlr::math::SelectionLeft(view);
      const LONG right = vlr::math::SelectionRight(view);
      if (!segment) vlr::forms::RaiseError(91);
      CComVariant points;
      Check(segment->get_Points(&points));
      // The library's ranges are half-open; the view's selection ends are inclusive.
      Check(doc->Replace(left, right + 1, points));
    });
    // A step of its own, so the selection is cleared even when the replacement above failed.
    Quietly([&] {
      if (MathDocument* active = host_.ActiveDocument()) active->ClearSelection();
    });
  } else {
    Quietly([&] {
      CComPtr<IVlrWaveData> doc = vlr::math::ViewDocument(view);
      CComPtr<IVlrSegments> segments;
      Check(doc->get_Segments(&segments));
      if (!segments) vlr::forms::RaiseError(91);
      LONG count = 0;
      Check(segments->get_Count(&count));
      // Segment positions start at 1, so count + 1 places the new segment after the last one.
      Check(segments->Add(count + 1, segment));
    });
  }
}

// Returns the number of names, or 0 after a trapped failure; names may then be partly filled, so
// callers should go by the return value.
LONG CInsertSegment::BuiltInWaveforms(std::vector<std::string>& names, SegmentNameType nameType) {
  LONG found = 0;
  Trap(host_, "Edit.InsertSegment.BuiltInWaveforms()", [&] {
    CComPtr<IVlrWaveformManager> manager = host_.GetWaveformManager();
    if (!manager) vlr::forms::RaiseError(91);
    CComPtr<IVlrSegmentsInfo> info;
    Check(manager->get_SegmentsInfo(&info));
    if (!info) vlr::forms::RaiseError(91);
    LONG count = 0;
    Check(info->get_Count(&count));
    // One entry less than the registered kinds, for the arbitrary one left out: 10 kinds give 9
    // names. The maximum keeps an empty list from asking for a negative size.
    names.assign(static_cast<size_t>(std::max<LONG>(count - 1, 0)), std::string());
    LONG skipped = 0;
    size_t next = 0;
    for (LONG i = 1; i <= count; ++i) {
      CComPtr<IVlrSegmentInfo> item;
      Check(info->get_Item(i, &item));
      if (!item) vlr::forms::RaiseError(91);
      CComBSTR progId;
      Check(item->get_ProgID(&progId));
      const std::u16string id = progId.m_str ? std::u16string(progId.m_str, progId.Length()) : std::u16string();
      if (id == kArbitraryProgID) {
        ++skipped;
        continue;
      }
      // The array has room for all but the arbitrary kind.
      if (next >= names.size()) vlr::forms::RaiseError(9);
      if (nameType == wfProgID) {
        names[next++] = to_utf8(id);
      } else {
        // The display name is known only to the segment itself, so one is created for each kind
        // and released again; ProgIDs need no such objects.
        CLSID clsid;
        Check(CLSIDFromProgID(id.c_str(), &clsid));
        CComPtr<IVlrInsertableSegment> segment = NewSegment(clsid);
        CComBSTR name;
        Check(segment->get_Name(&name));
        names[next++] = name.m_str ? to_utf8(std::u16string_view(name.m_str, name.Length())) : std::string();
      }
    }
    // Set only after the whole loop has succeeded, which keeps the result at 0 on any error.
    found = count - skipped;
  });
  return found;
}

// Created on first use and kept, so later calls get the same form.
frmAddWaveform& CInsertSegment::SegmentDialog() {
  if (!dialog_) dialog_ = vlr::forms::NewForm<frmAddWaveform>(host_, *this);
  return *dialog_;
}

// Returns null when there is no room or the dialog ends without confirmation. p.Points is lowered
// to the room, free and selected points together, before the dialog sees it.
CComPtr<IVlrInsertableSegment> CInsertSegment::SegmentFromDialog(const std::string& kindName, SegmentParameters& p,
                                                                 IDispatch* WaveViewCtl) {
  CComPtr<IDispatch> view = TargetView(WaveViewCtl);
  LONG room = 0;
  if (!CanAddWaveform(&room, view)) return {};
  p.Points = std::min(p.Points, room);
  // Of the parameters the dialog uses only the points and, for Defaults, the cycles; a kind
  // without cycles gives the default.
  const bool periodic = kindName != "DC" && kindName != "Noise";
  LONG cycles = periodic ? p.Cycles : 1;
  double amplitude = kindName == "DC" ? 1.0 : p.Amplitude, offset = p.Offset, phase = periodic ? p.Phase : 0.0;
  double duty = kindName == "Square" ? p.DutyCycle : 0.5;
  double damp = kindName == "Exp Fall" || kindName == "Exp Rise" ? p.DampFactor : -5.0;
  LONG zero = kindName == "Sinc" ? p.ZeroCrossings : 10;
  frmAddWaveform& dialog = SegmentDialog();
  // The form is reused, so the parameters and the waveform name are set again before each Show;
  // the modal call returns only when the user is done.
  dialog.SetSendParameters(p.Points, amplitude, offset, cycles, phase, duty, damp, zero);
  std::string name = kindName;
  bool fullLength = false, currentSegment = false;
  dialog.SetWaveformName(name, p.Points, fullLength, currentSegment);
  dialog.Show(vlr::forms::vbModal, host_.MainForm());
  if (host_.Visible()) host_.FocusMainForm();
  if (dialog.ExitStatus() != 1) return {};
  return dialog.GetSegment();
}

// Free points are the view's capacity less the sum over all segments. An error on the way leaves
// the room at 0, which makes a view that can't be read look full.
LONG CInsertSegment::RemainingPoints(IDispatch* view) {
  LONG room = 0;
  Quietly([&] {
    CComPtr<IVlrWaveData> doc = vlr::math::ViewDocument(view);
    CComPtr<IVlrSegments> segments;
    Check(doc->get_Segments(&segments));
    if (!segments) vlr::forms::RaiseError(91);
    LONG count = 0;
    Check(segments->get_Count(&count));
    LONG used = 0;
    for (LONG i = 1; i <= count; ++i) {
      CComPtr<IVlrInsertableSegment> segment;
      Check(segments->get_Item(i, &segment));
      LONG points = 0;
      // A missing item adds nothing to the sum instead of stopping the count.
      if (segment) Check(segment->get_DataPoints(&points));
      used += points;
    }
    const bool docWidth = vlr::math::ToBool(vlr::math::GetProperty(view, u"DisplayWidthEqualsDocWidth"));
    const LONG capacity =
        docWidth ? host_.DisplayLength() : vlr::math::ToLong(vlr::math::GetProperty(view, u"DisplayNumPoints"));
    // May go negative when the segments exceed the capacity; the test below turns that into 0.
    // With a capacity of 1000, 992 used points leave 8 and 993 leave 0.
    room = capacity - used;
  });
  // A room of a few points is no room: segments need at least 8.
  return room < kMinRoom ? 0 : room;
}
