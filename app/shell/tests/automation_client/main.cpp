// A client program of the editor's automation server, as a user's script would be: it creates
// the Application by its ProgID and drives it late-bound, printing what it saw, one fact a line.
//   vlr_editor_client road   the whole road: a document, points put and read back, Visible True
//                            and False, DocumentCount, everything released; then it waits for its
//                            input to close
//   vlr_editor_client busy   opens a document, then puts large arrays until it is killed
#include <cstdio>
#include <string>

#include "late_bound.h"

using namespace editor_client;

namespace {

int Fail(const char* what, HRESULT hr) {
  std::printf("failed %s 0x%08X\n", what, static_cast<unsigned>(hr));
  std::fflush(stdout);
  return 1;
}

void Say(const std::string& fact) {
  std::printf("%s\n", fact.c_str());
  std::fflush(stdout);
}

int Road(IDispatch* app) {
  CComVariant visible;
  if (HRESULT hr = Call(app, u"Visible", DISPATCH_PROPERTYGET, {}, &visible); FAILED(hr)) return Fail("Visible", hr);
  Say(std::string("visible-at-start ") + (visible.vt == VT_BOOL && visible.boolVal == VARIANT_TRUE ? "1" : "0"));
  CComVariant count;
  if (HRESULT hr = Call(app, u"DocumentCount", DISPATCH_PROPERTYGET, {}, &count); FAILED(hr))
    return Fail("DocumentCount", hr);
  Say("documents-at-start " + std::to_string(count.lVal));

  CComPtr<IDispatch> file = Object(app, u"File");
  if (!file) return Fail("File", E_POINTER);
  CComVariant name;
  if (HRESULT hr = Call(file, u"NewWaveform", DISPATCH_METHOD, {CComVariant(u"Scripted")}, &name); FAILED(hr))
    return Fail("NewWaveform", hr);
  Say("document " + Text(name));
  CComPtr<IDispatch> waveform = Object(app, u"Waveforms", {name});
  if (!waveform) return Fail("Waveforms", E_POINTER);
  const std::vector<LONG> points = TestPoints();
  if (HRESULT hr = Call(waveform, u"Data", DISPATCH_PROPERTYPUT, {Points(points)}); FAILED(hr)) return Fail("Data put", hr);
  CComVariant back;
  if (HRESULT hr = Call(waveform, u"Data", DISPATCH_PROPERTYGET, {CComVariant(2L)}, &back); FAILED(hr))
    return Fail("Data get", hr);
  const std::vector<LONG> got = PointsOf(back);
  Say("points-read " + std::to_string(got.size()));
  Say(std::string("points-equal ") + (got == points ? "1" : "0"));
  CComVariant length;
  if (HRESULT hr = Call(waveform, u"Length", DISPATCH_PROPERTYGET, {}, &length); FAILED(hr)) return Fail("Length", hr);
  Say("length " + std::to_string(length.lVal));

  for (bool shown : {true, false}) {
    if (HRESULT hr = Call(app, u"Visible", DISPATCH_PROPERTYPUT, {CComVariant(shown)}); FAILED(hr))
      return Fail("Visible put", hr);
    visible.Clear();
    if (HRESULT hr = Call(app, u"Visible", DISPATCH_PROPERTYGET, {}, &visible); FAILED(hr)) return Fail("Visible", hr);
    CComVariant active;
    if (HRESULT hr = Call(waveform, u"Active", DISPATCH_PROPERTYGET, {}, &active); FAILED(hr)) return Fail("Active", hr);
    Say(std::string(shown ? "visible-after-true " : "visible-after-false ") +
        (visible.vt == VT_BOOL && visible.boolVal == VARIANT_TRUE ? "1" : "0") + " active " +
        (active.vt == VT_BOOL && active.boolVal == VARIANT_TRUE ? "1" : "0"));
  }
  count.Clear();
  if (HRESULT hr = Call(app, u"DocumentCount", DISPATCH_PROPERTYGET, {}, &count); FAILED(hr))
    return Fail("DocumentCount", hr);
  Say("documents " + std::to_string(count.lVal));

  waveform = nullptr;
  file = nullptr;
  return 0;
}

int Busy(IDispatch* app) {
  CComPtr<IDispatch> file = Object(app, u"File");
  CComVariant name;
  if (HRESULT hr = Call(file, u"NewWaveform", DISPATCH_METHOD, {CComVariant(u"Busy")}, &name); FAILED(hr))
    return Fail("NewWaveform", hr);
  CComPtr<IDispatch> waveform = Object(app, u"Waveforms", {name});
  if (!waveform) return Fail("Waveforms", E_POINTER);
  Say("document " + Text(name));
  const CComVariant points = Points(TestPoints(16000));
  for (;;) {
    Say("calling");
    CComVariant back;
    if (HRESULT hr = Call(waveform, u"Data", DISPATCH_PROPERTYGET, {CComVariant(2L)}, &back); FAILED(hr))
      return Fail("Data get", hr);
    if (HRESULT hr = Call(waveform, u"Data", DISPATCH_PROPERTYPUT, {points}); FAILED(hr)) return Fail("Data put", hr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "road";
  CoInitialize(nullptr);
  CLSID clsid{};
  if (HRESULT hr = CLSIDFromProgID(u"vlrWaveformEditor.Application", &clsid); FAILED(hr)) return Fail("ProgID", hr);
  int rc = 0;
  {
    CComPtr<IDispatch> app;
    if (HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, reinterpret_cast<void**>(&app));
        FAILED(hr))
      return Fail("creation", hr);
    Say("created");
    rc = mode == "busy" ? Busy(app) : Road(app);
  }
  if (rc == 0) Say("released");
  // Stays on the bus until its starter closes the input: the editor's end is then the release's
  // doing, not the client's leaving.
  while (std::fgetc(stdin) != EOF) {
  }
  CoUninitialize();
  return rc;
}
