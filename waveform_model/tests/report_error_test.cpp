// Error information as automation clients see it: texts from the manager's current resource
// object, formatted only through the checked formatter.
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "errorinfo.h"
#include "segment_test_support.h"
#include "generated_segments.h"
#include "arbitrary_segment.h"
#include "segments.h"
#include "testmain/test_env.h"
#include "wave_data.h"
#include "wave_math.h"
#include "waveform_module.h"

namespace {

// A resource object whose string table the test fills.
class FakeResource : public CComObjectRootEx<CComSingleThreadModel>, public IDispatchImpl<FakeResource, IVlrResource> {
 public:
  BEGIN_COM_MAP(FakeResource)
  COM_INTERFACE_ENTRY(IVlrResource)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  HRESULT get_FontName(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_FontSize(LONG*) override { return E_NOTIMPL; }
  HRESULT get_CodePage(LONG*) override { return E_NOTIMPL; }
  HRESULT LoadResString(LONG id, BSTR* text) override {
    auto it = strings.find(id);
    if (it == strings.end()) return E_FAIL;
    *text = SysAllocString(it->second.c_str());
    return S_OK;
  }
  HRESULT LoadResPicture(LONG, LONG, IPictureDisp**) override { return E_NOTIMPL; }
  HRESULT LoadResData(LONG, LONG, VARIANT*) override { return E_NOTIMPL; }
  HRESULT Mask(LONG, BSTR*) override { return E_NOTIMPL; }
  HRESULT get_Language(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_CountryCode(LONG*) override { return E_NOTIMPL; }
  HRESULT get_PrimaryLanguageID(SHORT*) override { return E_NOTIMPL; }
  HRESULT get_SecondaryLanguageID(SHORT*) override { return E_NOTIMPL; }
  HRESULT get_Version(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_HelpfileName(BSTR*) override { return E_NOTIMPL; }
  std::map<LONG, std::u16string> strings;
};

// Stands in for the waveform manager: only its resource object matters here.
class FakeManager : public CComObjectRootEx<CComSingleThreadModel>,
                    public IDispatchImpl<FakeManager, IVlrWaveformManager> {
 public:
  BEGIN_COM_MAP(FakeManager)
  COM_INTERFACE_ENTRY(IVlrWaveformManager)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  HRESULT get_SegmentsInfo(IVlrSegmentsInfo**) override { return E_NOTIMPL; }
  HRESULT get_Math(IVlrWaveMath**) override { return E_NOTIMPL; }
  HRESULT get_Clipboard(IVlrClipboard**) override { return E_NOTIMPL; }
  HRESULT get_WaveDataList(IVlrWaveDataList**) override { return E_NOTIMPL; }
  HRESULT get_ClipboardWaveData(IVlrWaveData**) override { return E_NOTIMPL; }
  HRESULT get_CountryCode(LONG*) override { return E_NOTIMPL; }
  HRESULT put_CountryCode(LONG) override { return E_NOTIMPL; }
  HRESULT get_Resource(IVlrResource** pVal) override {
    *pVal = resource;
    if (*pVal) (*pVal)->AddRef();
    return S_OK;
  }
  CComPtr<IVlrResource> resource;
};

// A segment kind whose points are not what it says: its points fall short of its DataPoints, or
// its range answers something that is not points at all.
const SegmentKindInfo kFaultyKind{&CLSID_VlrClipboardSegment, segDataPointsGet, 0, 0, 0, 0};

class CFaultySegment : public CVlrSegmentImpl<CFaultySegment, IVlrClipboardSegment, &CLSID_VlrClipboardSegment,
                                              &IID_IVlrClipboardSegment> {
 public:
  CFaultySegment() : CVlrSegmentImpl(kFaultyKind) {}
  BEGIN_COM_MAP(CFaultySegment)
  COM_INTERFACE_ENTRY(IVlrClipboardSegment)
  COM_INTERFACE_ENTRY2(IVlrInsertableSegment, IVlrClipboardSegment)
  COM_INTERFACE_ENTRY2(IDispatch, IVlrClipboardSegment)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  COM_INTERFACE_ENTRY(IConnectionPointContainer)
  END_COM_MAP()

  HRESULT get_Points(VARIANT* pVal) override {
    VariantInit(pVal);
    const LONG two[] = {1, 2};
    return FillVariantArray(pVal, two, 2, 1, VT_I4);
  }
  HRESULT get_PointsInRange(LONG From, LONG To, VARIANT* pVal) override {
    if (!textRange) return CVlrSegmentImpl::get_PointsInRange(From, To, pVal);
    VariantInit(pVal);
    pVal->vt = VT_BSTR;
    pVal->bstrVal = SysAllocString(u"no points");
    return S_OK;
  }
  void Generate() {}
  void CopyParametersTo(CFaultySegment*) const {}

  bool textRange = false;
};

class ReportErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CComObject<FakeResource>::CreateInstance(&resource_);
    resource_->AddRef();
    CComObject<FakeManager>::CreateInstance(&manager_);
    manager_->AddRef();
    manager_->resource = resource_;
    g_pWaveformManager = manager_;
    g_pWaveformManagerObject = reinterpret_cast<CVlrWaveformManager*>(manager_);
  }
  void TearDown() override {
    g_pWaveformManagerObject = nullptr;
    g_pWaveformManager = nullptr;
    manager_->Release();
    resource_->Release();
  }
  // The message id a report carried: every text of the table is "#" and its id.
  void NumberEveryMessage() {
    for (LONG id : {2910, 2915, 2916, 2917, 2918}) resource_->strings[id] = u"#" + from_utf8(std::to_string(id));
    for (LONG id = 3500; id <= 3508; ++id) resource_->strings[id] = u"#" + from_utf8(std::to_string(id));
    for (LONG id = 3600; id <= 3606; ++id) resource_->strings[id] = u"#" + from_utf8(std::to_string(id));
  }
  // The text and interface of the error information set, which reading takes away.
  static std::pair<std::u16string, GUID> Reported() {
    CComPtr<IErrorInfo> info;
    GUID iid = IID_IDispatch;
    if (GetErrorInfo(0, &info) != S_OK || !info) return {u"<none>", iid};
    CComBSTR text;
    info->GetDescription(&text);
    info->GetGUID(&iid);
    return {std::u16string(text.m_str, text.Length()), iid};
  }
  static std::u16string Description() {
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info) return u"<none>";
    CComBSTR text;
    info->GetDescription(&text);
    return std::u16string(text.m_str, text.Length());
  }
  CComObject<FakeResource>* resource_ = nullptr;
  CComObject<FakeManager>* manager_ = nullptr;
};

TEST_F(ReportErrorTest, TextsAreFormattedOnlyWhenTheirConversionsMatch) {
  struct Case {
    std::u16string text;
    std::initializer_list<AtlMessageArg> args;
    std::u16string expected;
  } cases[] = {
      {u"Argument error", {}, u"Argument error"},
      {u"Index %ld of %d", {LONG(4), LONG(3)}, u"Index 4 of 3"},
      // A text from another component that asks for more than it is given is shown as it stands.
      {u"bad %s%s%n", {LONG(1)}, u"bad %s%s%n"},
  };
  for (const Case& c : cases) {
    resource_->strings[3500] = c.text;
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(DISP_E_EXCEPTION, ReportError(CLSID_VlrSegments, 3500, GUID_NULL, DISP_E_EXCEPTION, c.args));
    EXPECT_EQ(c.expected, Description());
  }
}

TEST_F(ReportErrorTest, MissingTextsAndMissingResources) {
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(DISP_E_EXCEPTION, ReportError(CLSID_VlrSegments, 3501, GUID_NULL, DISP_E_EXCEPTION));
  EXPECT_EQ(u"Unknown Error", Description());

  manager_->resource = nullptr;
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(E_FAIL, ReportError(CLSID_VlrSegments, 3500, GUID_NULL, E_FAIL));
  EXPECT_EQ(u"<none>", Description());
}

TEST_F(ReportErrorTest, SegmentsReportTheirFailuresWithTheLibrarysTexts) {
  resource_->strings[3506] = u"Must be positive";
  resource_->strings[3501] = u"Invalid index";
  CComPtr<IVlrInsertableSegment> sine = MakeObject<CVlrSineSegment, IVlrInsertableSegment>();
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(DISP_E_EXCEPTION, sine->put_Cycles(0.0));
  EXPECT_EQ(u"Must be positive", Description());
  // The test's registry is empty, so the kind's ProgID cannot be found.
  resource_->strings[3503] = u"Class not registered";
  CComBSTR progid;
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(DISP_E_EXCEPTION, sine->get_ProgID(&progid));
  EXPECT_EQ(u"Class not registered", Description());
  CComPtr<IVlrSegments> coll = MakeObject<CVlrSegments, IVlrSegments>();
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(DISP_E_EXCEPTION, coll->Remove(1));
  EXPECT_EQ(u"Invalid index", Description());
}

}  // namespace

namespace {

CComVariant ByReference(VARTYPE vt, void* target) {
  CComVariant v;
  v.vt = static_cast<VARTYPE>(VT_BYREF | vt);
  v.byref = target;
  return v;
}

TEST_F(ReportErrorTest, EachFailureCarriesItsMessageAndNoInterface) {
  NumberEveryMessage();
  CComPtr<IVlrWaveMath> math = MakeObject<CVlrWaveMath, IVlrWaveMath>();
  static LONG scalar = 5;
  static double value = 0.5;
  struct Case {
    const char* what;
    std::function<HRESULT()> call;
    std::u16string text;
  };
  const Case cases[] = {
      {"negative data points",
       [] { return MakeObject<CVlrSineSegment, IVlrInsertableSegment>()->put_DataPoints(-1); }, u"#3507"},
      {"points the arbitrary segment cannot take",
       [] { return MakeObject<CVlrArbitrarySegment, IVlrInsertableSegment>()->put_Points(CComVariant(u"x")); },
       u"#3508"},
      {"points short of the segment's count",
       [] {
         CComObject<CFaultySegment>* faulty = nullptr;
         CComObject<CFaultySegment>::CreateInstance(&faulty);
         CComPtr<IVlrInsertableSegment> hold(faulty);
         faulty->m_dataPoints = 5;
         CComVariant out;
         return hold->get_PointsInRange(0, 5, &out);
       },
       u"#3502"},
      {"negative new size", [&] {
         CComVariant out;
         return math->Interpolate(nullptr, PointsVariant({1, 2}), -1, &out);
       },
       u"#3603"},
      {"unknown unary code", [&] {
         CComBSTR code(u"sqrt");
         CComVariant out;
         return math->Unary(code, PointsVariant({1}), &out);
       },
       u"#3600"},
      {"unary of a referenced integer", [&] {
         CComBSTR code(u"abs");
         CComVariant out;
         return math->Unary(code, ByReference(VT_I4, &scalar), &out);
       },
       u"#3500"},
      {"binary with a referenced double", [&] {
         CComBSTR code(u"add");
         VARIANT_BOOL overflow = VARIANT_FALSE;
         CComVariant out;
         return math->Binary(code, PointsVariant({1}), ByReference(VT_R8, &value), static_cast<VlrMathOptions>(0),
                             &overflow, &out);
       },
       u"#3500"},
      {"resampling a referenced integer", [&] {
         CComVariant out;
         return math->Interpolate(nullptr, ByReference(VT_I4, &scalar), 3, &out);
       },
       u"#3500"},
      {"doubles of a referenced double", [&] {
         CComVariant out;
         return math->ConvertToDouble(ByReference(VT_R8, &value), &out);
       },
       u"#3500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(DISP_E_EXCEPTION, c.call());
    EXPECT_EQ(std::make_pair(c.text, GUID_NULL), Reported());
  }
  // A reference to a point array is still read through.
  CComVariant array = PointsVariant({3, -4});
  CComVariant out;
  CComBSTR abs(u"abs");
  ASSERT_EQ(S_OK, math->Unary(abs, ByReference(static_cast<VARTYPE>(VT_ARRAY | VT_I4), &array.parray), &out));
  EXPECT_EQ(PointsOf(&out), (std::vector<LONG>{3, 4}));
}

TEST_F(ReportErrorTest, AnUnreadableRegistryIsReportedAsSuch) {
  NumberEveryMessage();
  const std::string hive = vlr::testing::registry_dir() + "/HKEY_CLASSES_ROOT.hive";
  std::string kept;
  bool existed = false;
  {
    std::ifstream in(hive, std::ios::binary);
    existed = static_cast<bool>(in);
    kept.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  {
    std::ofstream out(hive, std::ios::trunc);
    out << "\x01\x02 not a hive {{{\n";
  }
  CComBSTR progid;
  SetErrorInfo(0, nullptr);
  HRESULT hr = MakeObject<CVlrSineSegment, IVlrInsertableSegment>()->get_ProgID(&progid);
  std::u16string text = Description();
  if (existed) {
    std::ofstream(hive, std::ios::binary | std::ios::trunc) << kept;
  } else {
    std::remove(hive.c_str());
  }
  EXPECT_EQ(DISP_E_EXCEPTION, hr);
  EXPECT_EQ(u"#3504", text);
}

// A document whose middle segment answers its range with something that is not points.
TEST_F(ReportErrorTest, ADocumentWhoseSegmentCannotBeReadHandsBackNothing) {
  NumberEveryMessage();
  CComPtr<IVlrWaveData> doc = MakeObject<CVlrWaveData, IVlrWaveData>();
  CComPtr<IVlrSegments> segments;
  ASSERT_EQ(S_OK, doc->get_Segments(&segments));
  CComPtr<IVlrInsertableSegment> sine = MakeObject<CVlrSineSegment, IVlrInsertableSegment>();
  ASSERT_EQ(S_OK, segments->Add(0, sine));
  CComObject<CFaultySegment>* faulty = nullptr;
  ASSERT_EQ(S_OK, CComObject<CFaultySegment>::CreateInstance(&faulty));
  CComPtr<IVlrInsertableSegment> hold(faulty);
  faulty->m_dataPoints = 2;
  faulty->textRange = true;
  ASSERT_EQ(S_OK, segments->Add(1 | CVlrSegments::kStoreItself, hold));

  CComVariant out;
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(DISP_E_EXCEPTION, doc->get_PointsInRange(0, 34, &out));
  EXPECT_EQ(VT_EMPTY, out.vt);
  EXPECT_EQ(std::make_pair(std::u16string(u"#3508"), GUID_NULL), Reported());
  // The points before the unreadable segment alone still read.
  CComVariant first;
  ASSERT_EQ(S_OK, doc->get_PointsInRange(0, 32, &first));
  EXPECT_EQ(32u, PointsOf(&first).size());
}

}  // namespace
