/*
 * Calls a member of a COM object by its name: CallByName looks up the id, packs the arguments,
 * invokes the member and raises a run time error on failure, and BoolByName reads a truth value
 * through it.
 */
#include "late_call.h"

#include <string>
#include <vector>

#include "codepage.h"
#include "runtime.h"

CComVariant CallByName(IDispatch* object, const char16_t* name, WORD flags, std::initializer_list<CComVariant> args) {
  const std::string member = to_utf8(name);
  if (!object) vlr::forms::Err().Raise(91, member, "Object variable or With block variable not set");
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  if (HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id); FAILED(hr))
    vlr::forms::Err().Raise(438, member, "Object doesn't support this property or method");
  // Invoke wants the last argument first, so a, b, c goes in as c, b, a. The copies are shallow
  // and args still owns the contents, so they must not be cleared here.
  std::vector<VARIANT> reversed;
  for (auto it = std::rbegin(args); it != std::rend(args); ++it) reversed.push_back(*it);
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  const bool putting = flags == DISPATCH_PROPERTYPUT || flags == DISPATCH_PROPERTYPUTREF;
  if (putting) {
    // A put must name its value as DISPID_PROPERTYPUT. As the caller's last argument, the value
    // lands at index 0, where named arguments belong.
    params.rgdispidNamedArgs = &put;
    params.cNamedArgs = 1;
  }
  CComVariant result;
  EXCEPINFO info{};
  HRESULT hr = object->Invoke(id, IID_NULL, 0, flags, &params, putting ? nullptr : &result, &info, nullptr);
  std::string description = member + " failed";
  if (hr == DISP_E_EXCEPTION) {
    if (info.scode) hr = info.scode;
    if (info.bstrDescription) description = to_utf8(std::u16string_view(info.bstrDescription, SysStringLen(info.bstrDescription)));
  }
  // The caller of Invoke owns these strings, so they are freed before an error is raised; null is
  // allowed.
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  if (FAILED(hr)) vlr::forms::Err().Raise(hr, member, description);
  return result;
}

bool BoolByName(IDispatch* object, const char16_t* name) {
  CComVariant v = CallByName(object, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD);
  if (FAILED(v.ChangeType(VT_BOOL))) vlr::forms::RaiseError(13);
  return v.boolVal != VARIANT_FALSE;
}
