/*
 * Converts between property values and the text kept in the settings store, with the type the
 * caller presets in the variant deciding what Read gives back.
 */
#include "reg_property_bag.h"

#include "app_settings.h"

HRESULT CRegPropertyBag::Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog*) {
  if (!pszPropName || !pVar) return E_POINTER;
  LONG status = ERROR_SUCCESS;
  const std::u16string text = GetSetting(app_, kControlSettingsSection, pszPropName, u"", &status);
  if (status != ERROR_SUCCESS) return E_INVALIDARG;
  // Must be taken before VariantClear, which resets the type to VT_EMPTY.
  const VARTYPE want = pVar->vt;
  CComVariant stored(CComBSTR(text.c_str()));
  VariantClear(pVar);
  if (want == VT_EMPTY || want == VT_BSTR) return VariantCopy(pVar, &stored);
  // Booleans are kept as the forms run time writes them.
  if (want == VT_BOOL && (text == u"True" || text == u"False")) {
    pVar->vt = VT_BOOL;
    pVar->boolVal = text == u"True" ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  // Also handles a Boolean stored as a number, such as "-1".
  return VariantChangeType(pVar, &stored, 0, want);
}

HRESULT CRegPropertyBag::Write(LPCOLESTR pszPropName, VARIANT* pVar) {
  if (!pszPropName || !pVar) return E_POINTER;
  // Stays empty when the value has no text form, and is then stored so.
  std::u16string text;
  if (pVar->vt == VT_BOOL) {
    text = pVar->boolVal ? u"True" : u"False";
  } else {
    CComVariant asText;
    if (SUCCEEDED(VariantChangeType(&asText, pVar, 0, VT_BSTR)) && asText.bstrVal)
      text.assign(asText.bstrVal, SysStringLen(asText.bstrVal));
  }
  SaveSetting(app_, kControlSettingsSection, pszPropName, text);
  return S_OK;
}

CComPtr<IPropertyBag> CRegPropertyBag::Create(std::u16string app) {
  CComObject<CRegPropertyBag>* bag = nullptr;
  if (FAILED(CComObject<CRegPropertyBag>::CreateInstance(&bag))) return nullptr;
  // CreateInstance hands out an object with no references, so this pointer takes the first one
  // before anything else happens.
  CComPtr<IPropertyBag> keep(static_cast<IPropertyBag*>(bag));
  bag->SetApplication(std::move(app));
  return keep;
}
