// The private channel's VARIANTs as a server reads them from a peer: anything read is written
// again and must read back to the same bytes.
#include <cstdint>
#include <cstring>

#include "variant.h"
#include "wire_frames.h"

namespace {

// Objects are refused: the fuzzer has no bridge to hand them to.
struct NoObjects final : vlr::com::wire::ObjectSide {
  HRESULT put(IUnknown*, QDBusObjectPath&) override { return DISP_E_TYPEMISMATCH; }
  HRESULT get(const QDBusObjectPath&, IDispatch**, QString& why) override {
    why = "no objects here";
    return E_INVALIDARG;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vlr::com::wire;
  NoObjects side;
  FrameReader r(reinterpret_cast<const char*>(data), size);
  // Several VARIANTs one after another, as an Invoke's arguments come.
  for (int i = 0; i < 8 && r.left(); ++i) {
    const size_t before = r.left();
    CComVariant v;
    QString why;
    if (!get_variant(r, v, side, why)) break;
    FrameWriter again;
    if (FAILED(put_variant(again, v, side))) __builtin_trap();
    const QByteArray bytes = again.done();
    FrameReader back(bytes.constData(), size_t(bytes.size()));
    CComVariant w;
    if (!get_variant(back, w, side, why) || back.left()) __builtin_trap();
    // Booleans read from any nonzero value are written as VARIANT_TRUE and "/" as no object as "";
    // every other scalar keeps its bytes.
    const bool normalised = v.vt == VT_BOOL || v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN || (v.vt & VT_ARRAY);
    if (!normalised && size_t(bytes.size()) != before - r.left()) __builtin_trap();
  }
  return 0;
}
