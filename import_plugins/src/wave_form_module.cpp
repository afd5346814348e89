/*
 * Runs one acquisition from the set-up form to the caller's array. RunGetWaveform shows the form,
 * takes the open session from it and calls AcquireWaveform for the first family or callscope for
 * the second. Both send text commands, read the scaling values and a block of samples, and turn
 * the samples into 16-bit codes. Failures travel as exceptions up to RunGetWaveform, which leaves
 * the result code of a failed acquisition at not completed. The caller's arguments change only in
 * Deliver, after the last step that can fail.
 */
#include "wave_form_module.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "atl.h"
#include "form.h"
#include "fsetup.h"
#include "mglobal.h"
#include "mlocale_gen.h"
#include "runtime.h"
#include "scope_session.h"
#include "vb_conv.h"

namespace MWaveFormModule {

namespace {

// The rounding of the forms run time: halves to the even neighbour.
double RoundEven(double v) { return std::nearbyint(v); }

// The limits are tested before the cast because converting a double outside the 16-bit range is
// undefined; 40000 becomes 32767.
std::int16_t Clamp16(double s) {
  if (s < -32768) return -32768;
  if (s > 32767) return 32767;
  return static_cast<std::int16_t>(s);
}

// The codes as the caller's VARIANT: an array of 16-bit integers from 0. Nothing is touched
// unless the whole array could be made.
void Deliver(const std::vector<std::int16_t>& codes, double time, VARIANT* wform, double* wTime) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_I2, 0, static_cast<ULONG>(codes.size()));
  if (!psa) vlr::forms::Err().Raise(E_OUTOFMEMORY, "MWaveFormModule", "out of memory");
  std::int16_t* data = nullptr;
  SafeArrayAccessData(psa, reinterpret_cast<void**>(&data));
  std::copy(codes.begin(), codes.end(), data);
  SafeArrayUnaccessData(psa);
  // A host passing its VARIANT by reference may hand a reference to a VARIANT.
  VARIANT* target = wform->vt == (VT_BYREF | VT_VARIANT) ? wform->pvarVal : wform;
  // Clearing frees what the caller's variant held; after that the variant owns the new array.
  VariantClear(target);
  target->vt = VT_ARRAY | VT_I2;
  target->parray = psa;
  *wTime = time;
}

}  // namespace

// ASRL is the VISA prefix of serial resources. Such a link gets 20 ms after a command, others go
// on at once.
void PaceSerial(IVlrIOSession* session) {
  if (ScopeSession(session).InterfaceType().find("ASRL") != std::string::npos) PlugInSleep(20);
}

void RunGetWaveform(VARIANT* wform, double* wTime) {
  const bool second = MGlobal::Family().kind == ScopeFamily::Second;
  try {
    MGlobal::SetResultCode(kResultNotCompleted);
    CComPtr<IVlrIOSession> session;
    {
      auto form = vlr::forms::NewForm<Fsetup>();
      form->Show(vlr::forms::vbModal);
      if (second) vlr::forms::DoEvents();
      // Show has run the load by now, so an error kept from it can be thrown here, before the
      // session is used.
      form->RaiseLoadFailure();
      // The smart pointer takes its own reference, which keeps the session open after the form is
      // gone.
      session = form->device();
      form->Unload();
    }
    if (session && MGlobal::resultCode() != kResultNotCompleted) {
      // The form's OK has moved the code on; it goes back to not completed so that an exception
      // below leaves it there. Success is set only once the data is delivered.
      MGlobal::SetResultCode(kResultNotCompleted);
      if (second)
        callscope(session, wform, wTime);
      else
        AcquireWaveform(session, wform, wTime);
      MGlobal::SetResultCode(kResultSuccess);
    }
  } catch (const vlr::forms::ErrorRaised& e) {
    // The set-up form's failed language check has shown its own message.
    if (e.err().Number != Fsetup::kErrLanguage) PlugInMessage(MLocaleGen::resString(508));
  } catch (const std::exception&) {
    PlugInMessage(MLocaleGen::resString(508));
  }
}

void AcquireWaveform(IVlrIOSession* session, VARIANT* wform, double* wTime) {
  ScopeSession io(session);
  // For this family numPoints never answers less than 100, so n is safe to use as a size and n - 1
  // is positive.
  const LONG n = MGlobal::numPoints();
  const LONG channel = MGlobal::scopeChannel();
  std::vector<double> preamble(11);

  io.Output("waveform:points " + std::to_string(n));
  PaceSerial(session);
  io.Output("waveform:source Channel" + std::to_string(channel));
  PaceSerial(session);
  if (MGlobal::digitizeFirst()) {
    io.Output(":digitize chan" + std::to_string(channel));
    PlugInSleep(500);
  }
  PaceSerial(session);
  io.Output("waveform:preamble?");
  PaceSerial(session);
  io.EnterNumbers(preamble);
  io.Output("waveform:format byte");
  PaceSerial(session);
  io.Output("waveform:data?");
  PaceSerial(session);
  std::vector<std::int16_t> samples = io.EnterBlock("I1");
  // A block short of the points asked for would leave codes nobody measured.
  if (samples.size() < static_cast<size_t>(n))
    vlr::forms::Err().Raise(kErrShortRecord, "AcquireWaveform",
                            "the instrument sent " + std::to_string(samples.size()) + " of " + std::to_string(n) +
                                " points");
  // A longer block is cut to n, so that the array and the time span below agree.
  samples.resize(static_cast<size_t>(n));

  const double y = RoundEven(preamble[9]);
  // Scales 127 steps to full range. With y = 0, a sample of 64 gives 16512.504 and so 16513, and
  // -128 gives -33025, which is clamped to -32768.
  for (std::int16_t& sample : samples) sample = Clamp16(RoundEven((sample - y) * 32767.0 / 127.0));

  // The seconds the record spans: N - 1 increments.
  const double time = static_cast<double>(n - 1) * preamble[4];
  Deliver(samples, time, wform, wTime);
}

void callscope(IVlrIOSession* session, VARIANT* wform, double* wTime) {
  ScopeSession io(session);
  const std::string channel = std::to_string(MGlobal::scopeChannel());
  std::string error_text;
  auto fail = [&] { vlr::forms::Err().Raise(kErrCallscope, "callscope", error_text); };
  // Val reads the leading number of the reply: 0,"No error" passes, while -113,"Undefined header"
  // raises with the whole reply as its description.
  auto check = [&] {
    error_text = io.Query(":syst:err?");
    if (vb::Val(error_text) != 0) fail();
  };
  auto number = [&](const std::string& query) {
    io.Output(query);
    PaceSerial(session);
    const double v = io.EnterNumber();
    check();
    return v;
  };

  try {
    // Drains errors left by earlier commands, one per query, so the checks below see only this
    // run's. The limit of 32 ends the loop when the instrument keeps reporting errors.
    for (int i = 0; i < 32; ++i) {
      error_text = io.Query("syst:err?");
      if (vb::Val(error_text) == 0) break;
    }
    io.Output("*cls");
    io.Output(":acq:points auto");
    PaceSerial(session);
    error_text = io.Query(":syst:err?");
    // An instrument that refuses automatic length is asked for 5000 points; if it refuses that
    // too, check raises.
    if (vb::Val(error_text) != 0) {
      io.Output(":acq:points 5000");
      PaceSerial(session);
      check();
    }
    io.Output("wav:form word");
    PaceSerial(session);
    check();
    io.Output(":dig chan" + channel);
    PaceSerial(session);
    check();
    io.Output(":chan" + channel + ":display on");
    PaceSerial(session);
    check();
    io.Output(":syst:header off");
    PaceSerial(session);
    check();
    std::string points = io.Query("waveform:points?");
    // The reply comes with its line end.
    while (!points.empty() && std::isspace(static_cast<unsigned char>(points.back()))) points.pop_back();
    PaceSerial(session);
    check();
    const vb::VbResult<std::int32_t> n = vb::CLng(points);
    if (!n.ok() || n.value < 0) {
      error_text = "the record length \"" + points + "\" is no whole number";
      fail();
    }
    // Here the count is what the instrument reports, not a choice made in the form.
    MGlobal::SetNumPoints(n.value);
    io.Output("waveform:source Channel" + channel);
    check();
    PaceSerial(session);

    const double xdis = number(":wav:xdis?");
    const double xor_ = number(":wav:xor?");
    const double xrange = number(":wav:xrange?");
    const double yinc = number(":wav:yinc?");
    const double yor = number(":wav:yor?");
    const double ydis = number(":wav:ydis?");
    const double yref = number(":wav:yref?");
    const double xinc = number(":wav:xinc?");
    const double chan_range = number(":chan" + channel + ":range?");

    io.Output("waveform:data?");
    PaceSerial(session);
    std::vector<std::int16_t> raw = io.EnterBlock("I2BE");
    check();
    // Surplus elements are dropped. A short block stays short, and the range test below refuses a
    // window that runs past its end.
    if (raw.size() > static_cast<size_t>(n.value)) raw.resize(static_cast<size_t>(n.value));

    // Finds the screen's window in the record. With xor_ -2, xdis -1, xrange 4 and xinc 0.01,
    // first is 100 and last is 500; both ends count, so 401 codes span 4 seconds.
    const double first = RoundEven(std::fabs(xor_ - xdis) / xinc);
    const double last = RoundEven(std::fabs(xrange) / xinc + first);
    const double offset = std::fabs(yor - ydis) / yinc;
    // The raw code that lies at ydis. With yref 0, yor 0 and yinc 0.001, a ydis of 0.5 gives 500
    // and -0.5 gives -500.
    const double centre = ydis >= yor ? yref + offset : yref - offset;
    // Half the channel's range in raw codes, which is to fill 32767. A range of 8 with yinc 0.001
    // gives 4000 and a scale of 8.19175.
    const double half = (chan_range / yinc) * 0.5;
    const double scale = std::fabs(32767.0 / half);
    // A zero or non-finite vertical scale would carry NaN into the integer codes.
    if (!std::isfinite(yinc) || yinc == 0 || !std::isfinite(chan_range) || chan_range == 0 || !std::isfinite(centre) ||
        !std::isfinite(scale) || scale == 0) {
      error_text = "the vertical scale (increment, range or centre) is unusable";
      fail();
    }
    // Tested as doubles, before the casts to size_t, which cannot take negative or non-finite
    // values. A zero xinc ends here too, as its divisions give infinity or NaN.
    if (!std::isfinite(first) || !std::isfinite(last) || !std::isfinite(scale) || first < 0 || last < first ||
        last >= static_cast<double>(raw.size())) {
      error_text = "the screen's part of the record lies outside the record";
      fail();
    }
    const auto from = static_cast<size_t>(first), to = static_cast<size_t>(last);
    std::vector<std::int16_t> result(to - from + 1);
    for (size_t i = from; i <= to; ++i) {
      // With centre 500 and scale 8.19175, raw 4500 gives 32767; raw 4700 would give 34405 and is
      // clamped.
      const double d = RoundEven(raw[i] - centre);
      result[i - from] = Clamp16(RoundEven(d * scale));
    }
    // The instrument runs again before the caller's arguments change, so a failure of this last
    // command leaves them as they were.
    io.Output(":run");
    PaceSerial(session);
    Deliver(result, (last - first) * xinc, wform, wTime);
  } catch (const vlr::forms::ErrorRaised& e) {
    // An error that fail() raised passes unchanged; other run-time errors are raised again under
    // kErrCallscope.
    if (e.err().Number == kErrCallscope) throw;
    if (error_text.empty()) error_text = e.err().Description;
    fail();
  }
}

}  // namespace MWaveFormModule
