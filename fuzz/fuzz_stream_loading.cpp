// Values and property maps loaded from a stream of any bytes: every stored length and type is
// checked against what the stream really holds.
#include <cstdint>

#include "atl_persist.h"
#include "variant.h"

namespace {

// An object whose properties take whatever the stream gives them.
struct AnyProperties : IDispatch {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return S_OK; }
};

struct Map {
  BEGIN_PROP_MAP(Map)
    PROP_ENTRY_TYPE("Count", 1, CLSID_NULL, VT_I4)
    PROP_ENTRY_TYPE("Title", 2, CLSID_NULL, VT_BSTR)
    PROP_ENTRY_TYPE("Level", 3, CLSID_NULL, VT_R8)
    PROP_ENTRY_TYPE("Font", 4, CLSID_NULL, VT_DISPATCH)
    PROP_ENTRY_TYPE("Any", 5, CLSID_NULL, VT_VARIANT)
  END_PROP_MAP()
};

CComPtr<IStream> StreamOf(const uint8_t* data, size_t size) {
  CComPtr<IStream> s;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &s))) return s;
  s->Write(data, static_cast<ULONG>(size), nullptr);
  LARGE_INTEGER zero{};
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (CComPtr<IStream> s = StreamOf(data, size)) {
    for (int i = 0; i < 8; ++i) {
      CComVariant v;
      if (FAILED(AtlVariantReadFromStream(&v, s))) break;
    }
  }
  if (CComPtr<IStream> s = StreamOf(data, size)) {
    AnyProperties object;
    SIZEL extent{};
    (void)AtlIPersistStreamInit_Load(s, Map::GetPropertyMap(), &object, &extent);
  }
  return 0;
}
