// Property-map persistence: the stream's bytes, loading, storages and property bags.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "atl_font.h"
#include "atl_persist.h"
#include "bstr.h"
#include "variant.h"

namespace {

constexpr CLSID kHolderClsid = make_guid("3C0E9B30-52A1-4C7B-9F0E-6D1A2B3C4D01");
constexpr CLSID kSomePage = make_guid("3C0E9B30-52A1-4C7B-9F0E-6D1A2B3C4D02");

// A small map with every scalar kind of value and a page entry that stores nothing.
struct SmallMap {
  BEGIN_PROP_MAP(SmallMap)
    PROP_ENTRY_TYPE("Count", 1, CLSID_NULL, VT_I4)
    PROP_ENTRY_TYPE("Color", 2, CLSID_NULL, VT_UI4)
    PROP_PAGE(kSomePage)
    PROP_ENTRY_TYPE("YMin", 3, CLSID_NULL, VT_R8)
    PROP_ENTRY_TYPE("Enabled", 4, CLSID_NULL, VT_BOOL)
    PROP_ENTRY_TYPE("Level", 5, CLSID_NULL, VT_I2)
    PROP_ENTRY_TYPE("Title", 6, CLSID_NULL, VT_BSTR)
  END_PROP_MAP()
};

struct FontMap {
  BEGIN_PROP_MAP(FontMap)
    PROP_ENTRY_TYPE("Count", 1, CLSID_NULL, VT_I4)
    PROP_ENTRY_TYPE("Font", 9, CLSID_NULL, VT_DISPATCH)
  END_PROP_MAP()
};

// An object whose IDispatch keeps its property values by dispatch id and records every put;
// one dispatch id can be made to refuse its put.
template <class Map>
class CHolder : public CComObjectRootEx<CComSingleThreadModel>,
                public IDispatch,
                public IPersistStreamInitImpl<CHolder<Map>>,
                public IPersistStorageImpl<CHolder<Map>>,
                public IPersistPropertyBagImpl<CHolder<Map>> {
 public:
  BEGIN_COM_MAP(CHolder)
    COM_INTERFACE_ENTRY(IDispatch)
    COM_INTERFACE_ENTRY(IPersistStreamInit)
    COM_INTERFACE_ENTRY2(IPersist, IPersistStreamInit)
    COM_INTERFACE_ENTRY(IPersistStorage)
    COM_INTERFACE_ENTRY(IPersistPropertyBag)
  END_COM_MAP()

  static const CLSID& GetObjectCLSID() { return kHolderClsid; }
  static const ATL_PROPMAP_ENTRY* GetPropertyMap() { return Map::GetPropertyMap(); }

  BOOL m_bRequiresSave = FALSE;
  SIZEL m_sizeExtent{5080, 2540};
  std::map<DISPID, CComVariant> values;
  std::vector<std::pair<DISPID, WORD>> puts;
  DISPID refuse = DISPID_UNKNOWN;

  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* dp, VARIANT* result, EXCEPINFO*, UINT*) override {
    auto it = values.find(id);
    if (it == values.end()) return DISP_E_MEMBERNOTFOUND;
    if (flags == DISPATCH_PROPERTYGET) {
      if (dp->cArgs != 0 || !result) return E_INVALIDARG;
      return VariantCopy(result, &it->second);
    }
    if (dp->cArgs != 1 || dp->cNamedArgs != 1 || dp->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return DISP_E_BADPARAMCOUNT;
    puts.emplace_back(id, flags);
    if (id == refuse) return E_INVALIDARG;
    return it->second.Copy(&dp->rgvarg[0]);
  }
};

template <class Map>
CComPtr<CComObject<CHolder<Map>>> makeHolder() {
  CComObject<CHolder<Map>>* p = nullptr;
  EXPECT_EQ(CComObject<CHolder<Map>>::CreateInstance(&p), S_OK);
  CComPtr<CComObject<CHolder<Map>>> h(p);
  h->values[1] = CComVariant(LONG{200});
  h->values[2] = CComVariant(ULONG{0x0000FFFF});
  h->values[3] = CComVariant(-1.0);
  h->values[4] = CComVariant(true);
  h->values[5] = CComVariant(SHORT{12});
  h->values[6] = CComVariant(u"Ab");
  return h;
}

std::vector<unsigned char> bytesOf(IStream* s) {
  LARGE_INTEGER zero{};
  EXPECT_EQ(s->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
  std::vector<unsigned char> out;
  unsigned char buf[64];
  ULONG n = 0;
  do {
    EXPECT_EQ(s->Read(buf, sizeof buf, &n), S_OK);
    out.insert(out.end(), buf, buf + n);
  } while (n == sizeof buf);
  return out;
}

CComPtr<IStream> streamOf(const std::vector<unsigned char>& bytes) {
  CComPtr<IStream> s;
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  EXPECT_EQ(s->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);
  LARGE_INTEGER zero{};
  EXPECT_EQ(s->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
  return s;
}

// The small map at its initial values, written out by hand from the layout.
const std::vector<unsigned char> kSmallStream = {
    0x00, 0x03, 0x00, 0x00,                                      // version 0x0300
    0xD8, 0x13, 0x00, 0x00,                                      // cx 5080
    0xEC, 0x09, 0x00, 0x00,                                      // cy 2540
    0x03, 0x00, 0xC8, 0x00, 0x00, 0x00,                          // VT_I4 200
    0x13, 0x00, 0xFF, 0xFF, 0x00, 0x00,                          // VT_UI4 0x0000FFFF
    0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0xBF,  // VT_R8 -1.0
    0x0B, 0x00, 0xFF, 0xFF,                                      // VT_BOOL VARIANT_TRUE
    0x02, 0x00, 0x0C, 0x00,                                      // VT_I2 12
    0x08, 0x00, 0x06, 0x00, 0x00, 0x00, 'A', 0x00, 'b', 0x00, 0x00, 0x00,  // VT_BSTR "Ab" with its null
};

TEST(PropertyMapStream, SaveWritesTheLayoutByteForByte) {
  auto h = makeHolder<SmallMap>();
  CComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  CComPtr<IPersistStreamInit> p = CComPtr<IPersistStreamInit>::from(h->GetUnknown());
  ASSERT_EQ(p->Save(s, TRUE), S_OK);
  EXPECT_EQ(bytesOf(s), kSmallStream);
  for (auto& [id, flags] : h->puts) ADD_FAILURE() << "save put property " << id;
}

TEST(PropertyMapStream, ValuesAreStoredAsTheEntrysType) {
  // A getter answering another type is written as the map says.
  auto h = makeHolder<SmallMap>();
  h->values[1] = CComVariant(SHORT{200});
  h->values[4] = CComVariant(LONG{1});
  CComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  ASSERT_EQ(AtlIPersistStreamInit_Save(s, TRUE, SmallMap::GetPropertyMap(), h, h->m_sizeExtent), S_OK);
  EXPECT_EQ(bytesOf(s), kSmallStream);
}

TEST(PropertyMapStream, LoadPutsEachValueInMapOrder) {
  auto h = makeHolder<SmallMap>();
  h->values[1] = CComVariant(LONG{0});
  h->values[6] = CComVariant(u"");
  h->m_bRequiresSave = TRUE;
  CComPtr<IPersistStreamInit> p = CComPtr<IPersistStreamInit>::from(h->GetUnknown());
  ASSERT_EQ(p->Load(streamOf(kSmallStream)), S_OK);
  const std::vector<std::pair<DISPID, WORD>> expectedPuts = {
      {1, DISPATCH_PROPERTYPUT}, {2, DISPATCH_PROPERTYPUT}, {3, DISPATCH_PROPERTYPUT},
      {4, DISPATCH_PROPERTYPUT}, {5, DISPATCH_PROPERTYPUT}, {6, DISPATCH_PROPERTYPUT}};
  EXPECT_EQ(h->puts, expectedPuts);
  EXPECT_EQ(h->values[1].vt, VT_I4);
  EXPECT_EQ(h->values[1].lVal, 200);
  EXPECT_EQ(std::u16string(h->values[6].bstrVal), u"Ab");
  EXPECT_EQ(h->m_sizeExtent.cx, 5080);
  EXPECT_EQ(h->m_sizeExtent.cy, 2540);
  EXPECT_EQ(p->IsDirty(), S_FALSE) << "a successful load leaves the object clean";
}

TEST(PropertyMapStream, VersionWordDecides) {
  struct Case {
    DWORD version;
    HRESULT hr;
  } cases[] = {{0x0300, S_OK}, {0x0200, S_OK}, {0x0301, E_FAIL}, {0x0400, E_FAIL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    std::vector<unsigned char> bytes = kSmallStream;
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(c.version >> (8 * i));
    auto h = makeHolder<SmallMap>();
    CComPtr<IPersistStreamInit> p = CComPtr<IPersistStreamInit>::from(h->GetUnknown());
    EXPECT_EQ(p->Load(streamOf(bytes)), c.hr);
    if (FAILED(c.hr)) {
      EXPECT_TRUE(h->puts.empty()) << "a refused stream puts nothing";
    }
  }
}

TEST(PropertyMapStream, ShortStreamsAndRefusedPutsFail) {
  // Cut inside the head, inside a value and inside the string; the puts made before stay made.
  struct Case {
    size_t length;
    size_t putsBefore;
  } cases[] = {{3, 0}, {12, 0}, {16, 0}, {18, 1}, {27, 2}, {50, 5}, {kSmallStream.size() - 1, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    auto h = makeHolder<SmallMap>();
    std::vector<unsigned char> bytes(kSmallStream.begin(), kSmallStream.begin() + static_cast<long>(c.length));
    EXPECT_EQ(AtlIPersistStreamInit_Load(streamOf(bytes), SmallMap::GetPropertyMap(), h, &h->m_sizeExtent), E_FAIL);
    EXPECT_EQ(h->puts.size(), c.putsBefore);
  }
  auto h = makeHolder<SmallMap>();
  h->refuse = 3;
  h->m_bRequiresSave = TRUE;
  CComPtr<IPersistStreamInit> p = CComPtr<IPersistStreamInit>::from(h->GetUnknown());
  EXPECT_EQ(p->Load(streamOf(kSmallStream)), E_FAIL);
  EXPECT_EQ(h->puts.size(), 3u) << "the load ends at the refused put";
  EXPECT_EQ(p->IsDirty(), S_OK) << "a failed load leaves the dirty flag";
}

// A stream over another that records the largest read asked of it.
struct ReadRecordingStream : IStream {
  explicit ReadRecordingStream(CComPtr<IStream> s) : inner(std::move(s)) {}
  CComPtr<IStream> inner;
  ULONG largestRead = 0;
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    largestRead = std::max(largestRead, cb);
    return inner->Read(pv, cb, pcbRead);
  }
  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override { return inner->Write(pv, cb, pcbWritten); }
  HRESULT Seek(LARGE_INTEGER d, DWORD o, ULARGE_INTEGER* p) override { return inner->Seek(d, o, p); }
  HRESULT SetSize(ULARGE_INTEGER n) override { return inner->SetSize(n); }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return S_OK; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG* st, DWORD flag) override { return inner->Stat(st, flag); }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }
};

TEST(PropertyMapStream, StoredTextLengthBeyondTheStreamFailsWithoutReadingThatMuch) {
  struct Case {
    std::vector<unsigned char> bytes;
  } cases[] = {
      {{0x08, 0x00, 0xFE, 0xFF, 0xFF, 0xFF}},                          // 4 GiB promised, nothing there
      {{0x08, 0x00, 0x00, 0x00, 0x02, 0x00, 'A', 0x00, 'b', 0x00}},    // 128 KiB promised, 4 bytes there
  };
  for (const Case& c : cases) {
    ReadRecordingStream s(streamOf(c.bytes));
    CComVariant v;
    EXPECT_EQ(AtlVariantReadFromStream(&v, &s), E_FAIL);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_LE(s.largestRead, 64u * 1024) << "reads stay bounded whatever the stored length says";
  }
  // A long text that is all there still loads.
  const std::u16string text(100000, u'x');
  CComPtr<IStream> st;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &st), S_OK);
  ASSERT_EQ(AtlVariantWriteToStream(CComVariant(text.c_str()), st), S_OK);
  LARGE_INTEGER zero{};
  ASSERT_EQ(st->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
  CComVariant back;
  ASSERT_EQ(AtlVariantReadFromStream(&back, st), S_OK);
  ASSERT_EQ(back.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(back.bstrVal, SysStringLen(back.bstrVal)), text);
}

TEST(PropertyMapStream, DirtyFlagFollowsSaveAndLoad) {
  struct Case {
    BOOL clearDirty;
    HRESULT dirtyAfter;
  } cases[] = {{TRUE, S_FALSE}, {FALSE, S_OK}};
  for (const Case& c : cases) {
    auto h = makeHolder<SmallMap>();
    h->m_bRequiresSave = TRUE;
    CComPtr<IPersistStreamInit> p = CComPtr<IPersistStreamInit>::from(h->GetUnknown());
    CComPtr<IStream> s;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
    ASSERT_EQ(p->Save(s, c.clearDirty), S_OK);
    EXPECT_EQ(p->IsDirty(), c.dirtyAfter);
  }
  auto h = makeHolder<SmallMap>();
  CComPtr<IPersistStreamInit> p = CComPtr<IPersistStreamInit>::from(h->GetUnknown());
  CLSID cls{};
  EXPECT_EQ(p->GetClassID(&cls), S_OK);
  EXPECT_EQ(cls, kHolderClsid);
  ULARGE_INTEGER size{};
  EXPECT_EQ(p->GetSizeMax(&size), E_NOTIMPL);
  EXPECT_EQ(p->Load(nullptr), E_POINTER);
}

TEST(PropertyMapStream, ObjectsAreTheirClsidAndTheirOwnStream) {
  auto h = makeHolder<FontMap>();
  CComPtr<IFont> font;
  ASSERT_EQ(AtlCreateStdFont(IID_IFont, reinterpret_cast<void**>(&font)), S_OK);
  ASSERT_EQ(font->put_Name(CComBSTR(u"Arial")), S_OK);
  ASSERT_EQ(font->put_Italic(TRUE), S_OK);
  h->values[9] = CComVariant(static_cast<IDispatch*>(CComPtr<IFontDisp>::from(font.get()).get()));
  CComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  ASSERT_EQ(AtlIPersistStreamInit_Save(s, TRUE, FontMap::GetPropertyMap(), h, h->m_sizeExtent), S_OK);
  const std::vector<unsigned char> bytes = bytesOf(s);
  // head 12, the VT_I4 entry 6, then VT_DISPATCH and the standard font's CLSID.
  const std::vector<unsigned char> objectHead = {0x09, 0x00, 0x03, 0x52, 0xE3, 0x0B, 0x91, 0x8F, 0xCE,
                                                 0x11, 0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51};
  ASSERT_GT(bytes.size(), 18 + objectHead.size());
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 18, bytes.begin() + 18 + 18), objectHead);

  auto other = makeHolder<FontMap>();
  other->values[9] = CComVariant(static_cast<IDispatch*>(nullptr));
  ASSERT_EQ(AtlIPersistStreamInit_Load(streamOf(bytes), FontMap::GetPropertyMap(), other, &other->m_sizeExtent), S_OK);
  ASSERT_EQ(other->puts.size(), 2u);
  EXPECT_EQ(other->puts[1], std::make_pair(DISPID{9}, DISPATCH_PROPERTYPUTREF));
  ASSERT_EQ(other->values[9].vt, VT_DISPATCH);
  CComPtr<IFont> loaded = CComPtr<IFont>::from(other->values[9].pdispVal);
  ASSERT_TRUE(loaded);
  EXPECT_NE(loaded.get(), font.get()) << "a new object, loaded from the stream";
  EXPECT_EQ(loaded->IsEqual(font), S_OK);

  // An object persisting through IPersistStreamInit only: its CLSID, then its own stream.
  auto inner = makeHolder<SmallMap>();
  h->values[9] = CComVariant(static_cast<IDispatch*>(inner.get()));
  CComPtr<IStream> nested;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &nested), S_OK);
  ASSERT_EQ(AtlIPersistStreamInit_Save(nested, TRUE, FontMap::GetPropertyMap(), h, h->m_sizeExtent), S_OK);
  const std::vector<unsigned char> nestedBytes = bytesOf(nested);
  const std::vector<unsigned char> holderClsid = {0x30, 0x9B, 0x0E, 0x3C, 0xA1, 0x52, 0x7B, 0x4C,
                                                  0x9F, 0x0E, 0x6D, 0x1A, 0x2B, 0x3C, 0x4D, 0x01};
  ASSERT_EQ(nestedBytes.size(), 20 + 16 + kSmallStream.size());
  EXPECT_EQ(std::vector<unsigned char>(nestedBytes.begin() + 20, nestedBytes.begin() + 36), holderClsid);
  EXPECT_EQ(std::vector<unsigned char>(nestedBytes.begin() + 36, nestedBytes.end()), kSmallStream);
  // Its class is registered nowhere, so it cannot be made again.
  EXPECT_TRUE(FAILED(
      AtlIPersistStreamInit_Load(streamOf(nestedBytes), FontMap::GetPropertyMap(), other, &other->m_sizeExtent)));

  // No object: CLSID_NULL, loaded back as a null reference.
  h->values[9] = CComVariant(static_cast<IDispatch*>(nullptr));
  CComPtr<IStream> empty;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &empty), S_OK);
  ASSERT_EQ(AtlIPersistStreamInit_Save(empty, TRUE, FontMap::GetPropertyMap(), h, h->m_sizeExtent), S_OK);
  const std::vector<unsigned char> emptyBytes = bytesOf(empty);
  ASSERT_EQ(emptyBytes.size(), 18u + 2 + 16);
  EXPECT_EQ(std::vector<unsigned char>(emptyBytes.begin() + 20, emptyBytes.end()), std::vector<unsigned char>(16, 0));
  ASSERT_EQ(AtlIPersistStreamInit_Load(streamOf(emptyBytes), FontMap::GetPropertyMap(), other, &other->m_sizeExtent),
            S_OK);
  EXPECT_EQ(other->values[9].vt, VT_DISPATCH);
  EXPECT_EQ(other->values[9].pdispVal, nullptr);
}

// The view's map has 7 VT_UI4, 8 VT_I4, 2 VT_R8 and 8 VT_BOOL entries; its stream is 154 bytes.
struct ViewLikeMap {
  BEGIN_PROP_MAP(ViewLikeMap)
    PROP_ENTRY_TYPE("BackColor", -501, CLSID_NULL, VT_UI4)
    PROP_ENTRY_TYPE("ForeColor", -513, CLSID_NULL, VT_UI4)
    PROP_ENTRY_TYPE("DisplayNumPoints", 0x03, CLSID_NULL, VT_I4)
    PROP_ENTRY_TYPE("DisplayYMin", 0x01, CLSID_NULL, VT_R8)
    PROP_ENTRY_TYPE("DisplayYMax", 0x02, CLSID_NULL, VT_R8)
    PROP_ENTRY_TYPE("RestrictToQuantizationLevels", 0x07, CLSID_NULL, VT_BOOL)
    PROP_ENTRY_TYPE("NumQuantizationBits", 0x06, CLSID_NULL, VT_I4)
    PROP_ENTRY_TYPE("DisplayWidthEqualsDocWidth", 0x05, CLSID_NULL, VT_BOOL)
    PROP_ENTRY_TYPE("GridColor", 0x0C, CLSID_NULL, VT_UI4)
    PROP_ENTRY_TYPE("NumXGridLines", 0x0D, CLSID_NULL, VT_I4)
    PROP_ENTRY_TYPE("NumYGridLines", 0x0E, CLSID_NULL, VT_I4)
    PROP_ENTRY_TYPE("GridEnabled", 0x19, CLSID_NULL, VT_BOOL)
    PROP_ENTRY_TYPE("MarkerColor", 0x18, CLSID_NULL, VT_UI4)
    PROP_ENTRY_TYPE("XMarkersEnabled", 0x1A, CLSID_NULL, VT_BOOL)
    PROP_ENTRY_TYPE("YMarkersEnabled", 0x1B, CLSID_NULL, VT_BOOL)
    PROP_ENTRY_TYPE("CursorEnabled", 0x20, CLSID_NULL, VT_BOOL)
    PROP_ENTRY_TYPE("CursorColor", 0x21, CLSID_NULL, VT_UI4)
    PROP_ENTRY_TYPE("Mode", 0x25, CLSID_NULL, VT_I4)
    PROP_ENTRY_TYPE("RubberBandColor", 0x26, CLSID_NULL, VT_UI4)
    PROP_ENTRY_TYPE("Type", 0x28, CLSID_NULL, VT_I4)
    PROP_ENTRY_TYPE("AttachToThumbnailEnabled", 0x29, CLSID_NULL, VT_BOOL)
    PROP_ENTRY_TYPE("ThumbnailZoomBoxEnabled", 0x2F, CLSID_NULL, VT_BOOL)
    PROP_ENTRY_TYPE("ThumbnailZoomBoxColor", 0x30, CLSID_NULL, VT_UI4)
    PROP_ENTRY_TYPE("WaveformStyle", 0x32, CLSID_NULL, VT_I4)
    PROP_ENTRY_TYPE("NumPixelsPerDot", 0x33, CLSID_NULL, VT_I4)
  END_PROP_MAP()
};

TEST(PropertyMapStream, TheViewsMixOfTypesGives154Bytes) {
  auto h = makeHolder<ViewLikeMap>();
  h->values.clear();
  for (const ATL_PROPMAP_ENTRY* e = ViewLikeMap::GetPropertyMap(); e->szDesc; ++e) {
    CComVariant v;
    v.vt = e->vt;  // zero of the entry's type
    h->values[e->dispid] = v;
  }
  CComPtr<IStream> s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s), S_OK);
  ASSERT_EQ(AtlIPersistStreamInit_Save(s, TRUE, ViewLikeMap::GetPropertyMap(), h, SIZEL{5080, 5080}), S_OK);
  const std::vector<unsigned char> bytes = bytesOf(s);
  ASSERT_EQ(bytes.size(), 154u);
  const std::vector<unsigned char> head = {0x00, 0x03, 0x00, 0x00, 0xD8, 0x13, 0x00, 0x00, 0xD8, 0x13, 0x00, 0x00};
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 12), head);
}

TEST(PropertyMapStorage, ContentsStreamHoldsTheObjectsStream) {
  auto h = makeHolder<SmallMap>();
  CComPtr<IStorage> stg;
  ASSERT_EQ(VlrCreateMemoryStorage(&stg), S_OK);
  CComPtr<IPersistStorage> ps = CComPtr<IPersistStorage>::from(h->GetUnknown());
  ASSERT_EQ(ps->Save(stg, TRUE), S_OK);
  CComPtr<IStream> contents;
  ASSERT_EQ(stg->OpenStream(u"Contents", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &contents), S_OK);
  EXPECT_EQ(bytesOf(contents), kSmallStream);

  auto other = makeHolder<SmallMap>();
  other->values[1] = CComVariant(LONG{7});
  CComPtr<IPersistStorage> ops = CComPtr<IPersistStorage>::from(other->GetUnknown());
  ASSERT_EQ(ops->Load(stg), S_OK);
  EXPECT_EQ(other->values[1].lVal, 200);

  CComPtr<IStorage> emptyStg;
  ASSERT_EQ(VlrCreateMemoryStorage(&emptyStg), S_OK);
  EXPECT_EQ(ops->Load(emptyStg), STG_E_FILENOTFOUND);
}

// Records what the bag reported.
class CErrorLog : public IErrorLog {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IErrorLog) {
      *ppv = static_cast<IErrorLog*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT AddError(LPCOLESTR name, EXCEPINFO* info) override {
    names.emplace_back(name);
    codes.push_back(info ? info->scode : S_OK);
    return S_OK;
  }
  std::vector<std::u16string> names;
  std::vector<HRESULT> codes;
};

TEST(PropertyMapBag, RoundTripByName) {
  auto h = makeHolder<SmallMap>();
  CComPtr<IPropertyBag> bag;
  ASSERT_EQ(VlrCreatePropertyBag(&bag), S_OK);
  CComPtr<IPersistPropertyBag> pb = CComPtr<IPersistPropertyBag>::from(h->GetUnknown());
  ASSERT_EQ(pb->Save(bag, TRUE, TRUE), S_OK);

  struct Case {
    const OLECHAR* name;
    CComVariant expected;
  } cases[] = {{u"_cx", CComVariant(ULONG{5080})}, {u"_cy", CComVariant(ULONG{2540})},
               {u"Count", CComVariant(LONG{200})}, {u"Color", CComVariant(ULONG{0xFFFF})},
               {u"YMin", CComVariant(-1.0)},        {u"Enabled", CComVariant(true)},
               {u"Level", CComVariant(SHORT{12})},  {u"Title", CComVariant(u"Ab")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::u16string(c.name).size());
    CComVariant v;
    ASSERT_EQ(bag->Read(c.name, &v, nullptr), S_OK);
    EXPECT_TRUE(v == c.expected);
  }

  auto other = makeHolder<SmallMap>();
  other->values[1] = CComVariant(LONG{0});
  other->m_sizeExtent = SIZEL{1, 1};
  CComPtr<IPersistPropertyBag> opb = CComPtr<IPersistPropertyBag>::from(other->GetUnknown());
  ASSERT_EQ(opb->Load(bag, nullptr), S_OK);
  EXPECT_EQ(other->values[1].lVal, 200);
  EXPECT_EQ(other->m_sizeExtent.cx, 5080);
  EXPECT_EQ(other->m_sizeExtent.cy, 2540);
  EXPECT_EQ(other->puts.size(), 6u);
}

TEST(PropertyMapBag, LoadCoercesToTheCurrentTypeAndKeepsWhatIsMissing) {
  CComPtr<IPropertyBag> bag;
  ASSERT_EQ(VlrCreatePropertyBag(&bag), S_OK);
  CComVariant count(u"42"), level(2.6), enabled(u"abc");
  ASSERT_EQ(bag->Write(u"count", &count), S_OK);  // names ignore case
  ASSERT_EQ(bag->Write(u"Level", &level), S_OK);
  ASSERT_EQ(bag->Write(u"Enabled", &enabled), S_OK);

  auto h = makeHolder<SmallMap>();
  CErrorLog log;
  CComPtr<IPersistPropertyBag> pb = CComPtr<IPersistPropertyBag>::from(h->GetUnknown());
  ASSERT_EQ(pb->Load(bag, &log), S_OK);
  EXPECT_EQ(h->values[1].vt, VT_I4);
  EXPECT_EQ(h->values[1].lVal, 42);
  EXPECT_EQ(h->values[5].vt, VT_I2);
  EXPECT_EQ(h->values[5].iVal, 3) << "2.6 rounds to 3";
  // "abc" is no boolean: the bag logs it and the property keeps its value.
  EXPECT_EQ(h->values[4].boolVal, VARIANT_TRUE);
  ASSERT_EQ(log.names.size(), 1u);
  EXPECT_EQ(log.names[0], u"Enabled");
  EXPECT_EQ(log.codes[0], DISP_E_TYPEMISMATCH);
  EXPECT_EQ(h->values[3].dblVal, -1.0) << "missing from the bag";
  EXPECT_EQ(h->m_sizeExtent.cx, 5080);
  const std::vector<DISPID> putIds = [&] {
    std::vector<DISPID> ids;
    for (auto& p : h->puts) ids.push_back(p.first);
    return ids;
  }();
  EXPECT_EQ(putIds, (std::vector<DISPID>{1, 5}));

  auto refusing = makeHolder<SmallMap>();
  refusing->refuse = 5;
  CComPtr<IPersistPropertyBag> rpb = CComPtr<IPersistPropertyBag>::from(refusing->GetUnknown());
  EXPECT_EQ(rpb->Load(bag, nullptr), E_FAIL);
}

TEST(PropertyBag, ReadAsTheTypeAskedFor) {
  CComPtr<IPropertyBag> bag;
  ASSERT_EQ(VlrCreatePropertyBag(&bag), S_OK);
  CComVariant stored(LONG{-7});
  ASSERT_EQ(bag->Write(u"Value", &stored), S_OK);
  struct Case {
    VARTYPE asked;
    HRESULT hr;
    CComVariant expected;
  } cases[] = {{VT_EMPTY, S_OK, CComVariant(LONG{-7})},
               {VT_BSTR, S_OK, CComVariant(u"-7")},
               {VT_R8, S_OK, CComVariant(-7.0)},
               {VT_BOOL, S_OK, CComVariant(true)},
               {VT_UI1, E_FAIL, CComVariant()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    CComVariant v;
    v.vt = c.asked;
    EXPECT_EQ(bag->Read(u"VALUE", &v, nullptr), c.hr);
    if (c.hr == S_OK) {
      EXPECT_TRUE(v == c.expected);
    }
  }
  CComVariant v;
  EXPECT_EQ(bag->Read(u"Missing", &v, nullptr), E_INVALIDARG);
}

}  // namespace
