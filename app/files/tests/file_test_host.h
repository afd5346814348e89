/*
 * Lets file format code run against real waveform objects while the windows, dialogs and messages
 * around them are replaced by recorded values. Code under test calls the host; an insertion is
 * first noted in a list, then built as a COM segment and added to the active document, so a test
 * can check both the call and the resulting points. The pointer to the active document is shared
 * state: opening, focusing and unloading documents all move it. The library must be registered and
 * COM initialised before the first document is made, and all COM references must be dropped before
 * COM is shut down.
 */
#pragma once
// A host for the file format tests: the active document is a real document of the registered
// waveform library with its send parameters; the insertion commands record their arguments and
// append the segment to that document; every report is kept with the error pending in Err.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "codepage.h"
#include "file_host.h"
#include "regsvr_runner.h"
#include "runtime.h"

// Equality is memberwise, so a test can compare the whole list of reports with an expected one in
// a single check.
struct Report {
  std::string location;
  LONG kind;
  LONG messageId;
  LONG errNumber;
  bool operator==(const Report&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Report& r) {
  return os << "{" << r.location << ", kind " << r.kind << ", id " << r.messageId << ", err " << r.errNumber << "}";
}

// A property of a segment by name; the tests pass only values the library accepts.
inline void PutProperty(IDispatch* object, const char16_t* name, VARIANT value) {
  // GetIDsOfNames takes non-const strings, hence the cast.
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = 0;
  ASSERT_EQ(S_OK, object->GetIDsOfNames(IID_NULL, names, 1, 0, &id)) << to_utf8(name);
  // A property put must pass its new value as an argument named DISPID_PROPERTYPUT; without that
  // name Invoke would not see a valid put.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&value, &named, 1, 1};
  ASSERT_EQ(S_OK, object->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr))
      << to_utf8(name);
}
// Uses EXPECT because ASSERT cannot return from a function with a result. After a failed lookup
// the Invoke is still tried, and the test is already marked as failed.
inline CComVariant GetProperty(IDispatch* object, const char16_t* name) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = 0;
  CComVariant value;
  EXPECT_EQ(S_OK, object->GetIDsOfNames(IID_NULL, names, 1, 0, &id)) << to_utf8(name);
  DISPPARAMS none{};
  EXPECT_EQ(S_OK, object->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr));
  return value;
}

// Copies the points into a zero-based array of 32-bit integers; three points give bounds 0 to 2.
// The returned variant owns the array and destroys it, so callers must not.
inline CComVariant PointArray(const std::vector<std::int32_t>& points) {
  CComVariant v;
  SAFEARRAY* sa = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(points.size()));
  void* data = nullptr;
  SafeArrayAccessData(sa, &data);
  std::copy(points.begin(), points.end(), static_cast<std::int32_t*>(data));
  SafeArrayUnaccessData(sa);
  v.vt = VT_ARRAY | VT_I4;
  v.parray = sa;
  return v;
}
// Copies the elements out and leaves the array with its variant. An empty variant, or an array
// without elements, gives an empty vector: bounds 0 and -1 make -1 - 0 + 1 = 0 elements.
inline std::vector<std::int32_t> PointsOf(const VARIANT& v) {
  if (v.vt == VT_EMPTY) return {};
  EXPECT_EQ(VT_ARRAY | VT_I4, v.vt);
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(v.parray, 1, &lower);
  SafeArrayGetUBound(v.parray, 1, &upper);
  void* data = nullptr;
  SafeArrayAccessData(v.parray, &data);
  std::vector<std::int32_t> out(static_cast<std::int32_t*>(data), static_cast<std::int32_t*>(data) + (upper - lower + 1));
  SafeArrayUnaccessData(v.parray);
  return out;
}

class FakeDocument : public FileDocument {
 public:
  explicit FakeDocument(CComPtr<IVlrWaveData> data) : data_(std::move(data)) {}
  void GetWaveformParameters(std::string& n, double& f, double& a, double& o) override {
    n = name, f = frequency, a = amplitude, o = offset;
  }
  void SetWaveformParameters(const std::string& n, double f, double a, double o) override {
    name = n, frequency = f, amplitude = a, offset = o;
  }
  CComPtr<IVlrWaveData> Document() override { return data_; }
  // Clears the dirty state, since IsDirty is simply the opposite of this flag. Changing the
  // parameters does not set it back; a test does that through the field.
  void CleanIt() override { clean = true; }
  // The request is recorded first, so it is kept even when no picture results. The factory wins
  // over the stored handle; without a factory the handle is swapped for null, so a second call
  // returns null and one bitmap never reaches two callers.
  HBITMAP GetPicture(bool borders, bool white) override {
    pictureAsked.push_back({borders, white});
    if (makePicture) return makePicture(borders, white);
    return std::exchange(picture, nullptr);
  }
  // Adds the suffix for display only, for instance "Waveform (Read Only)"; GetCaption returns the
  // bare "Waveform".
  std::string Caption() override { return readOnly ? caption + " (Read Only)" : caption; }
  void SetCaption(const std::string& c) override { caption = c; }
  std::string GetCaption() override { return caption; }
  std::string Tag() override { return tag; }
  bool IsDirty() override { return !clean; }
  // Zero when the document was made without waveform data.
  LONG WaveformLength() override {
    LONG n = 0;
    if (data_) data_->get_DataPoints(&n);
    return n;
  }
  // Does nothing until FakeFileHost::Adopt has installed the callback.
  void SetFocus() override {
    if (onFocus) onFocus(this);
  }

  std::string name = "VOLATILE";
  double frequency = 1000.0, amplitude = 0.1, offset = 0.0;
  // A document made directly starts out dirty, whereas LoadNewDoc marks the ones it opens as
  // clean.
  bool clean = false;
  HBITMAP picture = nullptr;  // handed over once
  std::function<HBITMAP(bool, bool)> makePicture;  // a fresh picture at every call, when set
  std::string caption = "Waveform", tag = "Waveform";
  bool readOnly = false;
  std::function<void(FakeDocument*)> onFocus;
  std::vector<std::pair<bool, bool>> pictureAsked;
  CComPtr<IVlrWaveData> data_;
};

// One insertion command as the host was asked for it.
struct Insert {
  std::string kind;
  // The arguments in call order, with integers widened to double so that one list holds them all.
  // A LONG fits in a double exactly, so comparing is still exact for them.
  std::vector<double> args;
  bool operator==(const Insert&) const = default;
};
// Prints a call as, for example, "DC(100 0.5 )" when a comparison fails.
inline std::ostream& operator<<(std::ostream& os, const Insert& c) {
  os << c.kind << "(";
  for (double a : c.args) os << a << " ";
  return os << ")";
}

class FakeFileHost : public FileHost {
 public:
  // The message text is dropped, so two reports that differ only in their text compare equal. The
  // error number is read at the moment of the call.
  void HandleError(const std::string& location, LONG kind, LONG messageId, const std::string&) override {
    reports.push_back({location, kind, messageId, vlr::forms::Err().Number});
  }
  // Created on first use and then shared by all documents of the test. A failed creation leaves
  // the pointer null, and the next call tries again.
  CComPtr<IVlrWaveformManager> GetWaveformManager() override {
    if (!manager)
      CoCreateInstance(CLSID_VlrWaveformManager, nullptr, CLSCTX_INPROC_SERVER, IID_IVlrWaveformManager,
                       reinterpret_cast<void**>(&manager));
    return manager;
  }
  FileDocument* ActiveDocument() override { return active; }
  HWND MainWindow() override { return nullptr; }

  void AddSine(LONG p, double a, double o, LONG c, double ph) override { Periodic("Sine", p, a, o, c, ph); }
  void AddTriangle(LONG p, double a, double o, LONG c, double ph) override { Periodic("Triangle", p, a, o, c, ph); }
  // Recorded under the kind "SawTooth", because the same string also selects the segment class;
  // expected lists must use that name.
  void AddRamp(LONG p, double a, double o, LONG c, double ph) override { Periodic("SawTooth", p, a, o, c, ph); }
  void AddSquare(LONG p, double a, double o, LONG c, double ph, double duty) override {
    Periodic("Square", p, a, o, c, ph, u"DutyCycle", duty);
  }
  void AddSinc(LONG p, double a, double o, LONG c, double ph, LONG zeros) override {
    Periodic("Sinc", p, a, o, c, ph, u"ZeroCrossing", zeros);
  }
  void AddExpRise(LONG p, double a, double o, LONG c, double ph, double damp) override {
    Periodic("ExpRise", p, a, o, c, ph, u"DampFactor", damp);
  }
  void AddExpFall(LONG p, double a, double o, LONG c, double ph, double damp) override {
    Periodic("ExpFall", p, a, o, c, ph, u"DampFactor", damp);
  }
  // Like the other insertions it records before it appends, so the call is kept even if building
  // the segment fails.
  void AddDC(LONG p, double o) override {
    inserts.push_back({"DC", {double(p), o}});
    Append("DC", p, {{u"Offset", CComVariant(o)}});
  }
  void AddNoise(LONG p, double a, double o) override {
    inserts.push_back({"Noise", {double(p), a, o}});
    Append("Noise", p, {{u"Amplitude", CComVariant(a)}, {u"Offset", CComVariant(o)}});
  }
  void AddArbitrary(const std::vector<std::int32_t>& points) override {
    inserts.push_back({"Arbitrary", std::vector<double>(points.begin(), points.end())});
    Append("Arbitrary", static_cast<LONG>(points.size()), {{u"Points", PointArray(points)}});
  }
  // Builds the same kind of segment as AddArbitrary but from an array of doubles, and records it
  // under its own name so a test can tell which command was used.
  void AddArbitraryFractions(const std::vector<double>& fractions) override {
    inserts.push_back({"ArbitraryFractions", fractions});
    CComVariant v;
    v.vt = VT_ARRAY | VT_R8;
    v.parray = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(fractions.size()));
    void* data = nullptr;
    SafeArrayAccessData(v.parray, &data);
    std::copy(fractions.begin(), fractions.end(), static_cast<double*>(data));
    SafeArrayUnaccessData(v.parray);
    Append("Arbitrary", static_cast<LONG>(fractions.size()), {{u"Points", v}});
  }

  // ---- Document windows: documents opened by LoadNewDoc are owned here, in opening order.
  std::string LoadNewDoc(const std::string& name, bool readOnly) override {
    // Recorded before the limit is checked, so refused calls appear here too.
    loadNewDocCalls.push_back(name);
    // Adopted documents count as well. At the limit, the call leaves a report, returns an empty
    // name and keeps the active document as it is.
    if (static_cast<LONG>(Documents().size()) >= maxDocuments) {
      reports.push_back({"File.New", 5, 1008, 0});
      return {};
    }
    std::string unique = name;
    // With "Wave" open, the next is "Wave(2)", then "Wave(3)". Find compares tags, so giving a
    // document another caption does not free its name.
    for (int n = 2; Find(unique); ++n) unique = name + "(" + std::to_string(n) + ")";
    CComPtr<IVlrWaveDataList> list;
    EXPECT_EQ(S_OK, GetWaveformManager()->get_WaveDataList(&list));
    CComPtr<IVlrWaveData> data;
    EXPECT_EQ(S_OK, list->NewWaveData(CComBSTR(from_utf8(unique).c_str()), VARIANT_FALSE, &data));
    auto document = std::make_unique<FakeDocument>(data);
    document->caption = document->tag = unique;
    document->readOnly = readOnly;
    document->clean = true;
    Adopt(document.get());
    active = document.get();
    // Moving the unique_ptr does not move the document, so the raw pointers already stored in
    // windows and active stay valid.
    owned.push_back(std::move(document));
    return unique;
  }
  // Makes a document of the test's own one of the windows.
  void Adopt(FakeDocument* document) {
    // Focusing makes the document active and notes its bare caption. The callback holds a pointer
    // to this host, so the host must outlive every use of it.
    document->onFocus = [this](FakeDocument* d) {
      active = d;
      focused.push_back(d->caption);
    };
    // Only the pointer is kept: the caller still owns the document and must keep it alive while it
    // is listed. Adopting does not make it active.
    windows.push_back(document);
  }
  FakeDocument* Find(const std::string& tag) {
    for (FakeDocument* d : windows)
      if (d->tag == tag) return d;
    return nullptr;
  }
  LONG DocumentCount() override { return static_cast<LONG>(windows.size()); }
  std::vector<FileDocument*> Documents() override { return {windows.begin(), windows.end()}; }
  // Takes the document off the window list but leaves it in owned, so pointers a test still holds
  // remain valid. If it was active, the last remaining window takes over: of A, B and C with B
  // active, unloading B activates C. Unloading the last one leaves no active document.
  void UnloadDoc(FileDocument& document) override {
    unloaded.push_back(static_cast<FakeDocument&>(document).caption);
    std::erase(windows, &document);
    if (active == &document) active = windows.empty() ? nullptr : windows.back();
  }
  bool Visible() override { return visible; }
  vlr::forms::Form* MainForm() override { return nullptr; }
  void SetMousePointer(int pointer) override { pointers.push_back(pointer); }
  void FocusMainWindow() override { ++mainFocused; }
  std::string LoadResString(LONG id) override {
    static const std::map<LONG, std::string> texts = {
        {1106, "Save Waveform As ..."}, {1107, "Save Waveform"}, {1135, "Open Waveform File"},
        {1137, "Load 81470 Waveform Generator Setup File"}, {1138, "Save 81470 Waveform Generator Setup File"},
        {1157, "Save Changes to "}, {1178, "Unknown type of file or bad data format."}};
    const auto it = texts.find(id);
    // An id outside the table yields a recognisable text, such as "#42" for 42.
    return it == texts.end() ? "#" + std::to_string(id) : it->second;
  }
  void LocalizeForm(vlr::forms::Form&) override { ++localized; }
  void ContentItem(LONG id) override { helpContexts.push_back(id); }
  void ShowProperties() override { ++propertiesShown; }
  void ReleaseApplication() override { ++released; }
  // Needs both an instrument object and the flag; setting connected alone has no effect.
  bool IsConnected() override { return arb != nullptr && connected; }
  CComPtr<IVlr81470Server> GetArb() override { return arb; }
  void CommandError(const std::string& prefix, bool show) override { errorChecks.push_back({prefix, show}); }
  void WaitMilliseconds(double ms) override { waits.push_back(ms); }

  // Appends a segment of the kind ("Sine", "ExpRise", ...) to the active document.
  void Append(const std::string& kind, LONG points, std::vector<std::pair<const char16_t*, CComVariant>> properties) {
    // A failed ASSERT here ends only this function: the caller goes on, with nothing added to the
    // document.
    ASSERT_NE(nullptr, active);
    CLSID clsid{};
    // The kind is part of the class name, so "Sine" looks up a ProgID ending in "SineSegment.1". A
    // new kind must therefore match a registered class exactly.
    ASSERT_EQ(S_OK, CLSIDFromProgID(from_utf8("Velorin." + kind + "Segment.1").c_str(), &clsid)) << kind;
    CComPtr<IVlrInsertableSegment> segment;
    ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVlrInsertableSegment,
                                     reinterpret_cast<void**>(&segment)));
    PutProperty(segment, u"DataPoints", CComVariant(points));
    for (auto& [name, value] : properties) PutProperty(segment, name, value);
    CComPtr<IVlrSegments> segments;
    ASSERT_EQ(S_OK, active->Document()->get_Segments(&segments));
    LONG count = 0;
    segments->get_Count(&count);
    // The current count is used as the position, which places the segment after the existing ones.
    ASSERT_EQ(S_OK, segments->Add(count, segment));
  }

  std::vector<Report> reports;
  std::vector<Insert> inserts;
  FakeDocument* active = nullptr;
  CComPtr<IVlrWaveformManager> manager;
  std::vector<FakeDocument*> windows;
  // Keeps documents opened by LoadNewDoc alive, even after unloading, until TearDown.
  std::vector<std::unique_ptr<FakeDocument>> owned;
  std::vector<std::string> loadNewDocCalls, unloaded, focused;
  LONG maxDocuments = 15;
  bool visible = true;
  std::vector<int> pointers;
  int mainFocused = 0, localized = 0, propertiesShown = 0, released = 0;
  std::vector<LONG> helpContexts;
  CComPtr<IVlr81470Server> arb;
  bool connected = false;
  std::vector<std::pair<std::string, bool>> errorChecks;
  std::vector<double> waits;

 private:
  // Records the call and builds the matching property list for the repeating shapes.
  // AddSquare(100, 1, 0, 2, 90, 50) is recorded as "Square" with 100, 1, 0, 2, 90, 50, and the
  // last value also becomes DutyCycle; without an extra name only five arguments are recorded.
  void Periodic(const char* kind, LONG p, double a, double o, LONG c, double ph, const char16_t* extra = nullptr,
                double value = 0) {
    Insert call{kind, {double(p), a, o, double(c), ph}};
    std::vector<std::pair<const char16_t*, CComVariant>> props = {
        {u"Amplitude", CComVariant(a)}, {u"Offset", CComVariant(o)}, {u"Cycles", CComVariant(double(c))},
        {u"Phase", CComVariant(ph)}};
    if (extra) {
      call.args.push_back(value);
      props.push_back({extra, CComVariant(value)});
    }
    inserts.push_back(call);
    Append(kind, p, std::move(props));
  }
};

// The waveform library registered into the test's own registry, a document active, a folder
// for the files.
class FileFormatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = vlr::testing::regsvr({"-s", vlr::testing::module_path("VlrWaveformEditor.so")});
    ASSERT_EQ(0, r.status) << r.output;
    CoInitialize(nullptr);
    document = NewDocument(u"Wave1");
    // The document is active but not in the window list, so DocumentCount is still 0. A test that
    // needs it as a window must call Adopt.
    host.active = document.get();
    // VLR_REGISTRY must be set in the environment, since a path cannot be built from a null
    // pointer.
    folder = std::filesystem::path(std::getenv("VLR_REGISTRY")) / "files";
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    // The raw pointers go first, then the documents they refer to, then the remaining COM
    // references. All of this has to happen before CoUninitialize, because releasing an object
    // afterwards could call into a library that is already unloaded.
    host.windows.clear();
    host.active = nullptr;
    host.owned.clear();
    host.arb.Release();
    documents.clear();
    document.reset();
    host.manager.Release();
    CoUninitialize();
  }
  // The caller owns the result; it is neither active nor listed as a window. The name is passed on
  // without the uniqueness search of LoadNewDoc.
  std::unique_ptr<FakeDocument> NewDocument(const char16_t* name) {
    CComPtr<IVlrWaveDataList> list;
    EXPECT_EQ(S_OK, host.GetWaveformManager()->get_WaveDataList(&list));
    CComPtr<IVlrWaveData> data;
    if (list) {
      EXPECT_EQ(S_OK, list->NewWaveData(CComBSTR(name), VARIANT_FALSE, &data));
    }
    return std::make_unique<FakeDocument>(data);
  }
  std::string PathOf(const std::string& name) const { return (folder / name).string(); }
  void WriteBytes(const std::string& path, const std::string& bytes) {
    // Binary mode keeps line ends unchanged, and the temporary stream closes at the end of the
    // statement, so the file is complete on return.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // A missing file reads as an empty string, just like an empty one.
  std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }
  std::vector<std::int32_t> DocumentPoints(FakeDocument& d) {
    CComVariant v;
    EXPECT_EQ(S_OK, d.Document()->get_Points(&v));
    return PointsOf(v);
  }
  CComPtr<IVlrSegments> SegmentsOf(FakeDocument& d) {
    CComPtr<IVlrSegments> s;
    EXPECT_EQ(S_OK, d.Document()->get_Segments(&s));
    return s;
  }
  LONG SegmentCount(FakeDocument& d) {
    // Starts at -1 so that a failed count cannot pass for an empty document.
    LONG n = -1;
    SegmentsOf(d)->get_Count(&n);
    return n;
  }

  // Declared before the documents and so destroyed after them, as their focus callbacks point to
  // it.
  FakeFileHost host;
  std::unique_ptr<FakeDocument> document;
  // Holds further documents a test makes, so that TearDown can release them in time.
  std::vector<std::unique_ptr<FakeDocument>> documents;
  std::filesystem::path folder;
};
