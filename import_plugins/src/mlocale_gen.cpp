/*
 * Finds a language object by country code through the locale manager and keeps it per thread,
 * where the text and font readers use it until closeLang drops it. openlang has to come first:
 * with no object held, the readers answer an empty text or 0 and raise nothing.
 */
#include "mlocale_gen.h"

#include "VlrLocale.h"
#include "atl.h"
#include "codepage.h"
#include "runtime.h"

namespace {

// Per thread, like the state module; dropped by closeLang when the last object goes.
thread_local CComPtr<IVlrResource> t_resource;

CComPtr<IVlrResource> FindCountry(LONG code) {
  CComPtr<IVlrResourceManager> manager;
  if (FAILED(CoCreateInstance(CLSID_VlrResourceManager, nullptr, CLSCTX_INPROC_SERVER, IID_IVlrResourceManager,
                              reinterpret_cast<void**>(&manager))))
    return nullptr;
  CComPtr<IVlrResourceCollection> objects;
  if (FAILED(manager->Resources(CComBSTR(MLocaleGen::kResourceCategory), &objects)) || !objects) return nullptr;
  LONG count = 0;
  if (FAILED(objects->get_Count(&count))) return nullptr;
  // Items are counted from 0. One that cannot be fetched or tells no country is passed over, and
  // the first match wins.
  for (LONG i = 0; i < count; ++i) {
    CComPtr<IVlrResource> item;
    LONG country = 0;
    if (SUCCEEDED(objects->get_Item(CComVariant(i), &item)) && item && SUCCEEDED(item->get_CountryCode(&country)) &&
        country == code)
      return item;
  }
  return nullptr;
}

}  // namespace

namespace MLocaleGen {

bool openlang(LONG code) {
  if (CComPtr<IVlrResource> found = FindCountry(code)) {
    t_resource = found;
    return true;
  }
  // Country 1 ends the fallback: the raise leaves the function here, which keeps the call below
  // from recursing without end. With no object for 44, openlang(44) selects country 1 and answers
  // false.
  if (code == 1) vlr::forms::Err().Raise(kErrNoLanguage, "openlang", "Did not find language");
  openlang(1);
  return false;
}

void closeLang() { t_resource = nullptr; }

std::string resString(LONG id) {
  CComBSTR text;
  if (!t_resource || FAILED(t_resource->LoadResString(id, &text))) return {};
  return to_utf8(std::u16string_view(text.m_str, text.Length()));
}

std::string resFontName() {
  CComBSTR name;
  if (!t_resource || FAILED(t_resource->get_FontName(&name))) return {};
  return to_utf8(std::u16string_view(name.m_str, name.Length()));
}

LONG resFontSize() {
  LONG size = 0;
  if (!t_resource || FAILED(t_resource->get_FontSize(&size))) return 0;
  return size;
}

IVlrResource* langResource() { return t_resource; }

}  // namespace MLocaleGen
