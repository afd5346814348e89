/*
 * Turns a message id into COM error information and finds the resource object that supplies the
 * texts.
 */
#include "view_errors.h"

HRESULT ReportError(CVlrWaveViewServices* view, IVlrResource* resource, LONG messageId, REFIID iid, HRESULT hr,
                    std::initializer_list<AtlMessageArg> args) {
  if (!view || !resource) return hr;
  std::u16string text = u"Unknown Error";
  CComBSTR format;
  // The text comes from another component: it is only ever used through the checked formatter.
  if (SUCCEEDED(resource->LoadResString(messageId, &format)) && format)
    text = AtlFormatMessage(std::u16string_view(format.m_str, format.Length()), args);
  AtlReportError(kClsidVlrWaveViewCtl, reinterpret_cast<LPCOLESTR>(text.c_str()), iid, hr);
  // The caller's hr comes back unchanged whether or not a text was found, so a failing method can
  // return this call directly.
  return hr;
}

HRESULT GetResourceObject(IVlrWaveformManager* manager, REFCLSID fallback, IVlrResource** out) {
  if (!manager) return S_OK;
  HRESULT hr = manager->get_Resource(out);
  // A failed get_Resource is replaced by the result of creating the fallback object.
  if (FAILED(hr))
    hr = CoCreateInstance(fallback, nullptr, CLSCTX_ALL, __uuidof(IVlrResource), reinterpret_cast<void**>(out));
  return hr;
}
