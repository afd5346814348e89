// Text and numbers in both directions: VariantChangeType from any text to every scalar type
// and back to text, the forms run time's conversions, and Format with any pattern.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "bstr.h"
#include "codepage.h"
#include "variant.h"
#include "vb_conv.h"
#include "vb_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  double value;
  std::memcpy(&value, data, sizeof value);
  const uint8_t flags = data[8];
  const std::string_view text(reinterpret_cast<const char*>(data) + 9, size - 9);

  static const VARTYPE kTargets[] = {VT_I1, VT_UI1, VT_I2, VT_UI2, VT_I4,  VT_UI4,  VT_I8,
                                     VT_UI8, VT_R4, VT_R8, VT_CY,  VT_BOOL, VT_DATE, VT_BSTR};
  CComVariant source(CComBSTR(from_utf8(text).c_str()));
  for (VARTYPE vt : kTargets) {
    CComVariant converted;
    if (SUCCEEDED(VariantChangeType(&converted, &source, static_cast<USHORT>(flags & 0x0F), vt))) {
      CComVariant back;
      (void)VariantChangeType(&back, &converted, 0, VT_BSTR);
    }
  }
  CComVariant number(value);
  for (VARTYPE vt : kTargets) {
    CComVariant converted;
    (void)VariantChangeType(&converted, &number, 0, vt);
  }

  (void)vb::CLng(text);
  (void)vb::CInt(text);
  (void)vb::CDbl(text);
  (void)vb::CSng(text);
  (void)vb::CBool(text);
  (void)vb::Val(text);
  (void)vb::CStr(value);
  (void)vb::Str(value);
  (void)vb::Round(value, flags % 23);
  (void)vb::Format(value, text);
  return 0;
}
