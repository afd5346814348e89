// The store of instrument states: automatic recall, names, deleting, validity and their number.
#include "subsystem_members.h"

namespace memory {

const MemberRow kRecallAutoPut{":MEMory:STAT:RECall:AUTO ", 440, Report::X, 603};
const MemberRow kRecallAutoGet{":MEMory:STATe:RECall:AUTO?", 441, Report::R, 603};
const MemberRow kStateDelete{":MEMory:STATe:DELete ", 329, Report::X, 601};
const MemberRow kNamePut{":MEMory:STATe:NAME ", 442, Report::X, 602};
const MemberRow kNameGet{":MEMory:STATe:NAME? ", 443, Report::R, 602};
const MemberRow kValidGet{":MEMory:STATe:VALid? ", 444, Report::R, 604};
const MemberRow kNumberOfStatesGet{":MEMory:NSTates?", 445, Report::R, 605};

}  // namespace memory

HRESULT CVlr81470Memory::put_Recall_Auto(STATE newVal) { return PutState(memory::kRecallAutoPut, newVal); }
HRESULT CVlr81470Memory::get_Recall_Auto(STATE* pVal) { return GetState(memory::kRecallAutoGet, StateReply::kDouble, pVal); }
HRESULT CVlr81470Memory::get_NumberOfStates(SHORT* pVal) { return GetInteger(memory::kNumberOfStatesGet, pVal); }

HRESULT CVlr81470Memory::State_Delete(SHORT Location) {
  return Guarded(memory::kStateDelete, [&] { return SendPlain(memory::kStateDelete, IntegerText(Location)); });
}

HRESULT CVlr81470Memory::put_Name(SHORT Location, VARIANT LocName) {
  return Guarded(memory::kNamePut, [&] {
    std::string value = IntegerText(Location);
    // Only a string names the location; anything else leaves the instrument's default name.
    if (LocName.vt == VT_BSTR) {
      const std::u16string_view name =
          LocName.bstrVal ? std::u16string_view(LocName.bstrVal, SysStringLen(LocName.bstrVal)) : std::u16string_view();
      if (!SplicesSafely(name)) return Refuse(memory::kNamePut);
      value += ", " + to_ansi(name);
    }
    return SendPlain(memory::kNamePut, value);
  });
}

HRESULT CVlr81470Memory::get_Name(SHORT Location, VARIANT* LocName) {
  if (!LocName) return E_POINTER;
  return Guarded(memory::kNameGet, [&]() -> HRESULT {
    Exchange x(link());
    if (HRESULT hr = Connected(x, memory::kNameGet.help); FAILED(hr)) return hr;
    CComVariant result;
    const HRESULT hr = Query(x, std::string(memory::kNameGet.command) + IntegerText(Location), &result);
    if (FAILED(hr) || result.vt != VT_BSTR) return Fail(x, memory::kNameGet);
    // The reply as the session gave it, line feed included.
    VariantInit(LocName);
    result.Detach(LocName);
    return hr;
  });
}

HRESULT CVlr81470Memory::get_Valid(SHORT Location, VARIANT_BOOL* IsValid) {
  if (!IsValid) return E_POINTER;
  return Guarded(memory::kValidGet, [&]() -> HRESULT {
    Exchange x(link());
    if (HRESULT hr = Connected(x, memory::kValidGet.help); FAILED(hr)) return hr;
    CComVariant result;
    result.vt = VT_R8;
    result.dblVal = 0;
    const HRESULT hr = Query(x, std::string(memory::kValidGet.command) + IntegerText(Location), &result);
    if (FAILED(hr) || (result.vt != VT_R8 && FAILED(VariantChangeType(&result, &result, 0, VT_R8))))
      return Fail(x, memory::kValidGet);
    *IsValid = result.dblVal == 1.0 ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
  });
}
