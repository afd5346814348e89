#pragma once
// A host for the file format tests: the active document is a real document of the registered
// waveform library with its send parameters; the insertion commands record their arguments and
// append the segment to that document; every report is kept with the error pending in Err.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "codepage.h"
#include "file_host.h"
#include "regsvr_runner.h"
#include "runtime.h"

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
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = 0;
  ASSERT_EQ(S_OK, object->GetIDsOfNames(IID_NULL, names, 1, 0, &id)) << to_utf8(name);
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&value, &named, 1, 1};
  ASSERT_EQ(S_OK, object->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr))
      << to_utf8(name);
}
inline CComVariant GetProperty(IDispatch* object, const char16_t* name) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = 0;
  CComVariant value;
  EXPECT_EQ(S_OK, object->GetIDsOfNames(IID_NULL, names, 1, 0, &id)) << to_utf8(name);
  DISPPARAMS none{};
  EXPECT_EQ(S_OK, object->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr));
  return value;
}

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
  void CleanIt() override { clean = true; }
  HBITMAP GetPicture(bool borders, bool white) override {
    pictureAsked.push_back({borders, white});
    return std::exchange(picture, nullptr);
  }

  std::string name = "VOLATILE";
  double frequency = 1000.0, amplitude = 0.1, offset = 0.0;
  bool clean = false;
  HBITMAP picture = nullptr;  // handed over once
  std::vector<std::pair<bool, bool>> pictureAsked;
  CComPtr<IVlrWaveData> data_;
};

// One insertion command as the host was asked for it.
struct Insert {
  std::string kind;
  std::vector<double> args;
  bool operator==(const Insert&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Insert& c) {
  os << c.kind << "(";
  for (double a : c.args) os << a << " ";
  return os << ")";
}

class FakeFileHost : public FileHost {
 public:
  void HandleError(const std::string& location, LONG kind, LONG messageId, const std::string&) override {
    reports.push_back({location, kind, messageId, vlr::forms::Err().Number});
  }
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

  // Appends a segment of the kind ("Sine", "ExpRise", ...) to the active document.
  void Append(const std::string& kind, LONG points, std::vector<std::pair<const char16_t*, CComVariant>> properties) {
    ASSERT_NE(nullptr, active);
    CLSID clsid{};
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
    ASSERT_EQ(S_OK, segments->Add(count, segment));
  }

  std::vector<Report> reports;
  std::vector<Insert> inserts;
  FakeDocument* active = nullptr;
  CComPtr<IVlrWaveformManager> manager;

 private:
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
    host.active = document.get();
    folder = std::filesystem::path(std::getenv("VLR_REGISTRY")) / "files";
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    documents.clear();
    document.reset();
    host.manager.Release();
    CoUninitialize();
  }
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
    std::ofstream(path, std::ios::binary) << bytes;
  }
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
    LONG n = -1;
    SegmentsOf(d)->get_Count(&n);
    return n;
  }

  FakeFileHost host;
  std::unique_ptr<FakeDocument> document;
  std::vector<std::unique_ptr<FakeDocument>> documents;
  std::filesystem::path folder;
};
