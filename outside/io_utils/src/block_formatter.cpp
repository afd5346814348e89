#include "block_formatter.h"

#include <cstring>

#include "codepage.h"
#include "io_utils/io_block.h"
#include "safearray_overwrite.h"

const char* const CVlrBlockFormatter::kRegistryScript = R"(
HKCR
{
  VlrIOUtils.VlrBlockFormatter.1 = s 'Block formatter' { CLSID = s '{AFF8D8E2-CE0D-11D3-98BB-00108301CB39}' }
  VlrIOUtils.VlrBlockFormatter = s 'Block formatter'
  {
    CLSID = s '{AFF8D8E2-CE0D-11D3-98BB-00108301CB39}'
    CurVer = s 'VlrIOUtils.VlrBlockFormatter.1'
  }
  NoRemove CLSID
  {
    ForceRemove {AFF8D8E2-CE0D-11D3-98BB-00108301CB39} = s 'Block formatter'
    {
      ProgID = s 'VlrIOUtils.VlrBlockFormatter.1'
      VersionIndependentProgID = s 'VlrIOUtils.VlrBlockFormatter'
      InprocServer32 = s '%MODULE%' { val ThreadingModel = s 'Both' }
      TypeLib = s '{AFF8D8E0-CE0D-11D3-98BB-00108301CB39}'
    }
  }
})";

HRESULT CVlrBlockFormatter::FormatBlock(VARIANT Data, LONG ElementType, LONG ByteOrder, VARIANT Header, VARIANT* Bytes,
                                        LONG* Count) {
  if (!Bytes || !Count) return E_POINTER;
  VariantInit(Bytes);
  *Count = 0;
  auto fail = [](HRESULT hr, const std::string& why) {
    return AtlReportError(CLSID_VlrBlockFormatter, why.c_str(), IID_IVlrBlockFormatter, hr);
  };
  const VARIANT& data = Data.vt == (VT_BYREF | VT_VARIANT) ? *Data.pvarVal : Data;
  if (!(data.vt & VT_ARRAY)) return fail(E_INVALIDARG, "FormatBlock takes an array of numbers");
  SAFEARRAY* psa = (data.vt & VT_BYREF) ? *data.pparray : data.parray;
  if (ElementType == 0) ElementType = vlr::io::BlockElementOf(static_cast<VARTYPE>(data.vt & VT_TYPEMASK));
  if (ElementType < 1 || ElementType > 5)
    return fail(E_INVALIDARG, "the element type is 1 (byte), 2 (16-bit), 3 (32-bit), 4 (float) or 5 (double)");

  std::string header;
  const VARIANT& h = Header.vt == (VT_BYREF | VT_VARIANT) ? *Header.pvarVal : Header;
  if (h.vt != VT_EMPTY && h.vt != VT_ERROR) {
    CComVariant text;
    if (FAILED(VariantChangeType(&text, &h, 0, VT_BSTR))) return fail(DISP_E_TYPEMISMATCH, "the header must be text");
    header = to_ansi(std::u16string_view(text.bstrVal, SysStringLen(text.bstrVal)));
  }
  SAFEARRAY* bytes = nullptr;
  std::size_t size = 0;
  vlr::io::Status s = vlr::io::FormatBlockInto(
      psa, static_cast<vlr::io::BlockElement>(ElementType), ByteOrder == 1, header, [&](std::size_t n) -> uint8_t* {
        void* raw = nullptr;
        // The formatter writes every byte of the block, or the block is thrown away.
        bytes = vlr::com::CreateVectorForOverwrite(VT_UI1, 0, static_cast<ULONG>(n));
        if (!bytes || FAILED(SafeArrayAccessData(bytes, &raw))) return nullptr;
        size = n;
        return static_cast<uint8_t*>(raw);
      });
  if (size) SafeArrayUnaccessData(bytes);
  if (!s.ok()) {
    if (bytes) SafeArrayDestroy(bytes);
    return fail(s.hr, s.message);
  }
  Bytes->vt = VT_ARRAY | VT_UI1;
  Bytes->parray = bytes;
  *Count = static_cast<LONG>(size);
  return S_OK;
}
