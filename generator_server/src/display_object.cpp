// The display subsystem: state and the user's text.
#include "subsystem_members.h"

namespace display {

const MemberRow kSTATEGet{":DISPlay:STATe?", 225, Report::R, 1901};
const MemberRow kSTATEPut{":DISPlay:STATe ", 226, Report::X, 1901};
const MemberRow kTextClear{":DISPlay:TEXT:CLEar", 280, Report::X, 1902};
const MemberRow kTextGet{":DISPlay:TEXT?", 281, Report::X, 1903};
const MemberRow kTextPut{":DISPlay:TEXT ", 282, Report::X, 1903};

}  // namespace display

HRESULT CVlr81470Display::put_STATE(STATE newVal) { return PutState(display::kSTATEPut, newVal); }
HRESULT CVlr81470Display::Text_Clear() { return Command(display::kTextClear); }
HRESULT CVlr81470Display::get_Text(BSTR* pVal) { return GetText(display::kTextGet, pVal); }

HRESULT CVlr81470Display::get_STATE(STATE* pVal) {
  if (!pVal) return E_POINTER;
  return Guarded(display::kSTATEGet, [&]() -> HRESULT {
    Exchange x(link());
    if (HRESULT hr = Connected(x, display::kSTATEGet.help); FAILED(hr)) return hr;
    // No preset: the text reply is converted to a 32-bit integer.
    CComVariant result;
    const HRESULT hr = Query(x, display::kSTATEGet.command, &result);
    if (FAILED(hr) || FAILED(VariantChangeType(&result, &result, 0, VT_I4))) return Fail(x, display::kSTATEGet);
    if (result.lVal != Vlr81470_State_ON && result.lVal != Vlr81470_State_OFF) return Fail(x, display::kSTATEGet);
    *pVal = static_cast<STATE>(result.lVal);
    return hr;
  });
}

HRESULT CVlr81470Display::put_Text(BSTR newVal) {
  return Guarded(display::kTextPut, [&] {
    const std::u16string_view text = newVal ? std::u16string_view(newVal, SysStringLen(newVal)) : std::u16string_view();
    // The text goes between double quotes, its own quotes doubled, so it stays one string
    // whatever it holds; only a line end would still end the command.
    if (HasControlCharacters(text)) return Refuse(display::kTextPut);
    return SendPlain(display::kTextPut, QuotedString(text));
  });
}
