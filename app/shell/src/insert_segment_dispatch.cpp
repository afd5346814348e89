/*
 * Passes segment insertion calls from automation clients on to the application's CInsertSegment.
 * The members with shape parameters put their pointers into an Arguments and go through the helper
 * Add, which reads the values in, runs the command and writes them back. AddArbitrary and
 * get_CanAddWaveform have other arguments and call the command object directly. Both routes run
 * inside shell::AutomationCall with the object that Commands finds.
 */
#include "insert_segment_dispatch.h"

#include "application.h"
#include "automation_call.h"
#include "insert_segment.h"
#include "mod_methods.h"

namespace {

constexpr const char* kSource = "Vlr81470App.CInsertSegment";

// Looked up anew for each call. The result is null without an Application object and goes to
// AutomationCall untested.
CInsertSegment* Commands() {
  CApplication* app = TheApplication();
  return app ? app->InsertSegmentCommands() : nullptr;
}

// The by-reference arguments of one Add member: read in before the command, written back after
// it. An argument the member lacks stays at its default and is not written anywhere.
struct Arguments {
  // These pointers belong to the client and are only borrowed for the call. Null stands both for a
  // parameter the member does not have and for one the client passed as null.
  LONG* points = nullptr;
  DOUBLE* amplitude = nullptr;
  DOUBLE* offset = nullptr;
  LONG* cycles = nullptr;
  DOUBLE* phase = nullptr;
  DOUBLE* dutyCycle = nullptr;
  DOUBLE* dampFactor = nullptr;
  LONG* zeroCrossings = nullptr;

  // AddDC with Points at 500 and Offset at 0.5 fills those two fields; the other six stay as
  // SegmentParameters constructs them.
  SegmentParameters In() const {
    SegmentParameters p;
    if (points) p.Points = *points;
    if (amplitude) p.Amplitude = *amplitude;
    if (offset) p.Offset = *offset;
    if (cycles) p.Cycles = *cycles;
    if (phase) p.Phase = *phase;
    if (dutyCycle) p.DutyCycle = *dutyCycle;
    if (dampFactor) p.DampFactor = *dampFactor;
    if (zeroCrossings) p.ZeroCrossings = *zeroCrossings;
    return p;
  }
  // Must cover the same fields as In. A field handled only there would reach the command, but its
  // changed value would never get back to the client.
  void Out(const SegmentParameters& p) const {
    if (points) *points = p.Points;
    if (amplitude) *amplitude = p.Amplitude;
    if (offset) *offset = p.Offset;
    if (cycles) *cycles = p.Cycles;
    if (phase) *phase = p.Phase;
    if (dutyCycle) *dutyCycle = p.DutyCycle;
    if (dampFactor) *dampFactor = p.DampFactor;
    if (zeroCrossings) *zeroCrossings = p.ZeroCrossings;
  }
};

using AddMember = void (CInsertSegment::*)(VARIANT_BOOL, SegmentParameters&, IDispatch*);

// Dialog is the one pointer that must not be null. Its value is passed on as a copy, so the
// client's flag stays as it was.
HRESULT Add(AddMember member, VARIANT_BOOL* Dialog, const Arguments& args, IDispatch** WaveViewCtl) {
  if (!Dialog) return E_POINTER;
  return shell::AutomationCall(kSource, Commands(), [&](CInsertSegment& commands) {
    // The command works on this local copy. If it leaves by an exception, Out is skipped and the
    // client's variables keep their old values.
    SegmentParameters p = args.In();
    (commands.*member)(*Dialog, p, WaveViewCtl ? *WaveViewCtl : nullptr);
    args.Out(p);
  });
}

}  // namespace

// The designated initializers have to follow the order of the fields in Arguments, and the
// pointers left out stay null. Here that means everything but the points and the offset.
HRESULT CInsertSegmentDispatch::AddDC(VARIANT_BOOL* Dialog, LONG* Points, DOUBLE* Offset, IDispatch** WaveViewCtl) {
  return Add(&CInsertSegment::AddDC, Dialog, {.points = Points, .offset = Offset}, WaveViewCtl);
}

// Takes an amplitude on top of what AddDC has, but no cycles or phase.
HRESULT CInsertSegmentDispatch::AddNoise(VARIANT_BOOL* Dialog, LONG* Points, DOUBLE* Amplitude, DOUBLE* Offset,
                                         IDispatch** WaveViewCtl) {
  return Add(&CInsertSegment::AddNoise, Dialog, {.points = Points, .amplitude = Amplitude, .offset = Offset},
             WaveViewCtl);
}

// Has the same arguments as AddExpRise; only the member pointer tells the two apart, so a change
// to one list normally belongs in both.
HRESULT CInsertSegmentDispatch::AddExpFall(VARIANT_BOOL* Dialog, LONG* Points, DOUBLE* Amplitude, DOUBLE* Offset,
                                           LONG* Cycles, DOUBLE* Phase, DOUBLE* DampFactor, IDispatch** WaveViewCtl) {
  return Add(&CInsertSegment::AddExpFall, Dialog,
             {.points = Points, .amplitude = Amplitude, .offset = Offset, .cycles = Cycles, .phase = Phase,
              .dampFactor = DampFactor},
             WaveViewCtl);
}

HRESULT CInsertSegmentDispatch::AddExpRise(VARIANT_BOOL* Dialog, LONG* Points, DOUBLE* Amplitude, DOUBLE* Offset,
                                           LONG* Cycles, DOUBLE* Phase, DOUBLE* DampFactor, IDispatch** WaveViewCtl) {
  return Add(&CInsertSegment::AddExpRise, Dialog,
             {.points = Points, .amplitude = Amplitude, .offset = Offset, .cycles = Cycles, .phase = Phase,
              .dampFactor = DampFactor},
             WaveViewCtl);
}

// The one member that fills zeroCrossings, which is a whole number like the points and the cycles.
HRESULT CInsertSegmentDispatch::AddSinc(VARIANT_BOOL* Dialog, LONG* Points, DOUBLE* Amplitude, DOUBLE* Offset,
                                        LONG* Cycles, DOUBLE* Phase, LONG* ZeroCrossings, IDispatch** WaveViewCtl) {
  return Add(&CInsertSegment::AddSinc, Dialog,
             {.points = Points, .amplitude = Amplitude, .offset = Offset, .cycles = Cycles, .phase = Phase,
              .zeroCrossings = ZeroCrossings},
             WaveViewCtl);
}

HRESULT CInsertSegmentDispatch::AddRamp(VARIANT_BOOL* Dialog, LONG* Points, DOUBLE* Amplitude, DOUBLE* Offset,
                                        LONG* Cycles, DOUBLE* Phase, IDispatch** WaveViewCtl) {
  return Add(&CInsertSegment::AddRamp, Dialog,
             {.points = Points, .amplitude = Amplitude, .offset = Offset, .cycles = Cycles, .phase = Phase},
             WaveViewCtl);
}

// The one member that fills dutyCycle.
HRESULT CInsertSegmentDispatch::AddSquare(VARIANT_BOOL* Dialog, LONG* Points, DOUBLE* Amplitude, DOUBLE* Offset,
                                          LONG* Cycles, DOUBLE* Phase, DOUBLE* DutyCycle, IDispatch** WaveViewCtl) {
  return Add(&CInsertSegment::AddSquare, Dialog,
             {.points = Points, .amplitude = Amplitude, .offset = Offset, .cycles = Cycles, .phase = Phase,
              .dutyCycle = DutyCycle},
             WaveViewCtl);
}

HRESULT CInsertSegmentDispatch::AddTriangle(VARIANT_BOOL* Dialog, LONG* Points, DOUBLE* Amplitude, DOUBLE* Offset,
                                            LONG* Cycles, DOUBLE* Phase, IDispatch** WaveViewCtl) {
  return Add(&CInsertSegment::AddTriangle, Dialog,
             {.points = Points, .amplitude = Amplitude, .offset = Offset, .cycles = Cycles, .phase = Phase},
             WaveViewCtl);
}

HRESULT CInsertSegmentDispatch::AddSine(VARIANT_BOOL* Dialog, LONG* Points, DOUBLE* Amplitude, DOUBLE* Offset,
                                        LONG* Cycles, DOUBLE* Phase, IDispatch** WaveViewCtl) {
  return Add(&CInsertSegment::AddSine, Dialog,
             {.points = Points, .amplitude = Amplitude, .offset = Offset, .cycles = Cycles, .phase = Phase},
             WaveViewCtl);
}

// The data travels in a VARIANT whose type is not checked here. A null NormalizeData means no
// normalizing, and a nonzero value means yes, so 1 counts the same as VARIANT_TRUE, which is -1.
HRESULT CInsertSegmentDispatch::AddArbitrary(VARIANT* wfData, IDispatch** WaveViewCtl, VARIANT_BOOL* NormalizeData) {
  if (!wfData) return E_POINTER;
  return shell::AutomationCall(kSource, Commands(), [&](CInsertSegment& commands) {
    commands.AddArbitrary(*wfData, WaveViewCtl ? *WaveViewCtl : nullptr,
                          NormalizeData && *NormalizeData != VARIANT_FALSE);
  });
}

HRESULT CInsertSegmentDispatch::get_CanAddWaveform(LONG* RemainingPoints, IDispatch** WaveViewCtl,
                                                   VARIANT_BOOL* pVal) {
  // The answer is set to false before the call, so a client finds a defined value even when the
  // call fails.
  if (!pVal) return E_POINTER;
  *pVal = VARIANT_FALSE;
  return shell::AutomationCall(kSource, Commands(), [&](CInsertSegment& commands) {
    // The room is always asked for in a local, so a client that wants only the yes or no may pass
    // a null RemainingPoints.
    LONG room = 0;
    const bool can = commands.CanAddWaveform(&room, WaveViewCtl ? *WaveViewCtl : nullptr);
    if (RemainingPoints) *RemainingPoints = room;
    *pVal = can ? VARIANT_TRUE : VARIANT_FALSE;
  });
}
