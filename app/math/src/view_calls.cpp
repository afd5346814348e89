/*
 * Reaches a view's members by name through IDispatch. The property and method helpers funnel into
 * one Invoke, which looks up the name, lays out the arguments and turns a failure into a raised
 * run-time error. The conversions and selection helpers build on these, so callers work with plain
 * values and do not check HRESULTs. Because errors leave as exceptions, callers need a Trap or a
 * handler of their own.
 */
#include "view_calls.h"

#include <vector>

#include "codepage.h"
#include "runtime.h"
#include "trap.h"
#include "vb_conv.h"

namespace vlr::math {

namespace {

constexpr LONG kObjectNotSet = 91;
constexpr LONG kTypeMismatch = 13;

DISPID IdOf(IDispatch* object, const char16_t* name) {
  if (!object) vlr::forms::RaiseError(kObjectNotSet);
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR n = const_cast<LPOLESTR>(name);
  const HRESULT hr = object->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) vlr::forms::RaiseError(438);  // the object has no such member
  return id;
}

// args in declaration order.
CComVariant Invoke(IDispatch* object, const char16_t* name, WORD flags, std::vector<CComVariant> args) {
  // Also the null check: IdOf raises 91 before object is used below.
  const DISPID id = IdOf(object, name);
  std::vector<VARIANT> rg;
  // IDispatch wants arguments last first, so for SetSelection(10, 20) rg[0] is 20. These are
  // shallow copies; args still owns the strings and objects and must outlive the call.
  for (auto it = args.rbegin(); it != args.rend(); ++it) rg.push_back(*it);
  // Automation requires the new value of a property put to be passed as a named argument with this
  // id.
  DISPID putId = DISPID_PROPERTYPUT;
  const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  DISPPARAMS dp{rg.empty() ? nullptr : rg.data(), put ? &putId : nullptr, static_cast<UINT>(rg.size()), put ? 1u : 0u};
  CComVariant result;
  EXCEPINFO ei{};
  UINT argErr = 0;
  const HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &dp, put ? nullptr : &result, &ei, &argErr);
  if (hr == DISP_E_EXCEPTION) {
    const std::string source = ei.bstrSource ? to_utf8(std::u16string_view(ei.bstrSource, SysStringLen(ei.bstrSource))) : "";
    const std::string text =
        ei.bstrDescription ? to_utf8(std::u16string_view(ei.bstrDescription, SysStringLen(ei.bstrDescription))) : "";
    const HRESULT code = ei.scode ? ei.scode : E_FAIL;
    // The strings belong to the caller after an exception. They are copied and freed first,
    // because Raise does not return.
    SysFreeString(ei.bstrSource);
    SysFreeString(ei.bstrDescription);
    SysFreeString(ei.bstrHelpFile);
    vlr::forms::Err().Raise(code, source, text);
  }
  if (FAILED(hr)) RaiseHresult(hr);
  return result;
}

}  // namespace

CComVariant GetProperty(IDispatch* object, const char16_t* name) {
  // Both flags are passed, so a member that the object implements as a method without arguments
  // can be read too.
  return Invoke(object, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {});
}

void PutProperty(IDispatch* object, const char16_t* name, const VARIANT& value) {
  Invoke(object, name, DISPATCH_PROPERTYPUT, {CComVariant(value)});
}

void PutRefProperty(IDispatch* object, const char16_t* name, IUnknown* value) {
  CComVariant v;
  CComPtr<IDispatch> d;
  // A null value, or an object without IDispatch, leaves d null and sets the property to Nothing.
  if (value) value->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d));
  v.vt = VT_DISPATCH;
  // Detach hands the reference to v, which releases it.
  v.pdispVal = d.Detach();
  Invoke(object, name, DISPATCH_PROPERTYPUTREF, {v});
}

CComVariant CallMethod(IDispatch* object, const char16_t* name, std::initializer_list<CComVariant> args) {
  return Invoke(object, name, DISPATCH_METHOD, std::vector<CComVariant>(args));
}

LONG ToLong(const VARIANT& v) {
  CComVariant c;
  const HRESULT hr = VariantChangeType(&c, &v, 0, VT_I4);
  if (hr == DISP_E_OVERFLOW) vlr::forms::RaiseError(6);
  if (FAILED(hr)) vlr::forms::RaiseError(kTypeMismatch);
  return c.lVal;
}

double ToDouble(const VARIANT& v) {
  CComVariant c;
  if (FAILED(VariantChangeType(&c, &v, 0, VT_R8))) vlr::forms::RaiseError(kTypeMismatch);
  return c.dblVal;
}

bool ToBool(const VARIANT& v) {
  CComVariant c;
  if (FAILED(VariantChangeType(&c, &v, 0, VT_BOOL))) vlr::forms::RaiseError(kTypeMismatch);
  return c.boolVal != VARIANT_FALSE;
}

CComPtr<IVlrWaveData> ViewDocument(IDispatch* view) {
  CComVariant v = GetProperty(view, u"Document");
  CComPtr<IVlrWaveData> doc;
  // The object may come as either type; both pointers share the same storage. One that lacks
  // IVlrWaveData counts as no document.
  if ((v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN) && v.punkVal)
    v.punkVal->QueryInterface(IID_IVlrWaveData, reinterpret_cast<void**>(&doc));
  if (!doc) vlr::forms::RaiseError(kObjectNotSet);
  return doc;
}

LONG SelectionLeft(IDispatch* view) { return ToLong(GetProperty(view, u"SelectionLeft")); }
LONG SelectionRight(IDispatch* view) { return ToLong(GetProperty(view, u"SelectionRight")); }
void SetSelection(IDispatch* view, LONG left, LONG right) {
  CallMethod(view, u"SetSelection", {CComVariant(left), CComVariant(right)});
}

void Check(HRESULT hr) {
  // Success codes other than S_OK, such as S_FALSE, pass.
  if (FAILED(hr)) RaiseHresult(hr);
}

}  // namespace vlr::math
