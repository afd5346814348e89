/*
 * Holds the connection settings in memory and moves a connection to and from a property bag.
 * Saving writes the host, the session's address and the host list; restoring reads them back,
 * creates an I/O manager on that host, opens the address and keeps the session only once it has
 * answered a query. The entry names and the 1-based numbering of hosts are shared by Save and
 * Restore and must change together. Save's errors reach the caller, while ReadProperties turns a
 * failed Restore into the local host with no session.
 */
#include "io_settings.h"

#include <new>
#include <string>

#include "VlrCollection.h"
#include "codepage.h"
#include "shared_resources.h"
#include "stream.h"

namespace {

// The run time's type mismatch, as assigning an object of the wrong kind raises it.
constexpr HRESULT kTypeMismatch = static_cast<HRESULT>(0x800A000Du);

// Takes the length from the BSTR, so embedded null characters survive; a null BSTR counts as empty
// text.
std::u16string TextOf(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// The manager on a host: this computer's for the local-host text (in any case), else the one
// that the computer of that name offers.
HRESULT CreateManager(const std::u16string& host, IVlrIOManager** manager) {
  *manager = nullptr;
  if (IsLocalHost(host))
    return CoCreateInstance(CLSID_VlrIOManager, nullptr, CLSCTX_ALL, IID_IVlrIOManager,
                            reinterpret_cast<void**>(manager));
  // The name is looked up in this computer's registry, so the class must be registered here as
  // well, even though the object is created elsewhere.
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(u"VlrIOUtils.VlrIOManager", &clsid);
  if (FAILED(hr)) return hr;
  // COSERVERINFO takes a writable pointer, hence a copy, which must live until the creation call
  // returns.
  std::u16string name = host;
  COSERVERINFO server{};
  server.pwszName = name.data();
  MULTI_QI qi{&IID_IVlrIOManager, nullptr, S_OK};
  hr = CoCreateInstanceEx(clsid, nullptr, CLSCTX_REMOTE_SERVER, &server, 1, &qi);
  if (FAILED(hr)) return hr;
  // The call and the single interface asked for report separately, so both results are checked.
  // The pointer arrives with a reference, which passes to the caller.
  if (FAILED(qi.hr)) return qi.hr;
  *manager = static_cast<IVlrIOManager*>(qi.pItf);
  return S_OK;
}

// Reads a property as the type wanted; with a default, a missing one reads as the default.
HRESULT ReadAs(IPropertyBag* bag, const std::u16string& name, VARTYPE type, const VARIANT* fallback,
               CComVariant& value) {
  // Read takes the incoming variant type as the type wanted. Clearing first keeps a value left
  // from an earlier entry from steering this one.
  value.Clear();
  HRESULT hr = bag->Read(name.c_str(), &value, nullptr);
  // Any failed read counts as a missing entry, whatever its error code; without a fallback that
  // code goes back to the caller.
  if (FAILED(hr)) {
    if (!fallback) return hr;
    value = CComVariant(*fallback);
  }
  return value.ChangeType(type);
}

HRESULT Write(IPropertyBag* bag, const std::u16string& name, CComVariant value) {
  return bag->Write(name.c_str(), &value);
}

}  // namespace

void CIOSettings::ObjectMain(bool starting) {
  if (!starting) ReleaseAllSharedResources();
}

HRESULT CIOSettings::Get(const std::u16string& field, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(field.data(), static_cast<UINT>(field.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CIOSettings::Put(std::u16string& field, BSTR value) {
  try {
    // The new text is built in full before it is assigned, so running out of memory leaves the old
    // value in place.
    field = TextOf(value);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CIOSettings::get_IOObject(IDispatch** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = io_object_;
  // The caller receives its own reference and must release it; with no session it gets null and
  // S_OK.
  if (*pVal) (*pVal)->AddRef();
  return S_OK;
}

HRESULT CIOSettings::put_IOObject(IDispatch* newVal) {
  if (!newVal) {
    io_object_ = nullptr;
    return S_OK;
  }
  CComPtr<IVlrIOSession> session = CComPtr<IVlrIOSession>::from(newVal);
  if (!session)
    return AtlReportError(CLSID_CIOSettings, "Type mismatch", IID__CIOSettings, kTypeMismatch);
  io_object_ = session;
  return S_OK;
}

HRESULT CIOSettings::get_SelectedHost(VARIANT* pVal) {
  if (!pVal) return E_POINTER;
  VariantInit(pVal);
  pVal->vt = VT_BSTR;
  pVal->bstrVal = SysAllocStringLen(selected_host_.data(), static_cast<UINT>(selected_host_.size()));
  if (!pVal->bstrVal) {
    // An empty variant is safe for the caller to clear and does not pass for a valid empty string.
    pVal->vt = VT_EMPTY;
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CIOSettings::put_SelectedHost(VARIANT newVal) {
  // As the forms' run time turns a Variant into text: booleans read "True" and "False".
  CComVariant text;
  HRESULT hr = VariantChangeType(&text, &newVal, VARIANT_ALPHABOOL, VT_BSTR);
  if (FAILED(hr)) return hr;
  try {
    selected_host_ = TextOf(text.bstrVal);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CIOSettings::WriteProperties(IUnknown** PropBag) {
  // A C++ exception must not cross the COM boundary, so it becomes an error code here.
  try {
    return Save(PropBag);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CIOSettings::Save(IUnknown** PropBag) {
  if (!io_object_) return S_OK;  // without a connection nothing is saved, not even the hosts
  if (!PropBag || !*PropBag) return E_POINTER;
  CComPtr<IPropertyBag> bag = CComPtr<IPropertyBag>::from(*PropBag);
  if (!bag) return E_NOINTERFACE;

  // An unset host is stored by the local-host text, because Restore insists on a host entry
  // whenever a connection name is present.
  const std::u16string host = selected_host_.empty() ? LocalHostText() : selected_host_;
  HRESULT hr = Write(bag, u"IOSettingSelectedHost", CComVariant(host.c_str()));
  if (FAILED(hr)) return hr;
  CComBSTR address;
  if (FAILED(hr = io_object_->get_Address(&address))) return hr;
  if (FAILED(hr = Write(bag, u"IOSettingConnectionName", CComVariant(address.m_str ? address.m_str : u""))))
    return hr;

  // No collection is a 16-bit 0; a collection, even an empty one, its 32-bit count.
  if (!hosts_) return Write(bag, u"IOSettingNumHosts", CComVariant(static_cast<SHORT>(0)));
  LONG count = 0;
  if (FAILED(hr = hosts_->Count(&count))) return hr;
  if (FAILED(hr = Write(bag, u"IOSettingNumHosts", CComVariant(count)))) return hr;
  // The collection counts from 1, and so do the names: two hosts give IOSettingNumHosts 2,
  // IOSettingHost1 and IOSettingHost2.
  for (LONG k = 1; k <= count; ++k) {
    CComVariant index(k);
    CComVariant entry;
    if (FAILED(hr = hosts_->Item(&index, &entry))) return hr;
    if (FAILED(hr = Write(bag, u"IOSettingHost" + from_utf8(std::to_string(k)), entry))) return hr;
  }
  return S_OK;
}

HRESULT CIOSettings::ReadProperties(IUnknown** PropBag) {
  CComPtr<IPropertyBag> bag;
  if (PropBag && *PropBag) bag = CComPtr<IPropertyBag>::from(*PropBag);
  HRESULT hr = E_POINTER;
  try {
    if (bag) hr = Restore(bag);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  // A null bag or an object that is no property bag also ends here, through the initial E_POINTER.
  // The host list is not reset, so hosts already read remain.
  if (FAILED(hr)) {
    selected_host_ = LocalHostText();
    io_object_ = nullptr;
  }
  // Whatever failed on the way is not the caller's.
  SetErrorInfo(0, nullptr);
  return S_OK;
}

HRESULT CIOSettings::Restore(IPropertyBag* bag) {
  CComVariant value;
  const CComVariant no_hosts(static_cast<SHORT>(0));
  // Save may have stored the count with 16 or 32 bits; both are converted, so a 32-bit 3 arrives
  // as the 16-bit 3.
  HRESULT hr = ReadAs(bag, u"IOSettingNumHosts", VT_I2, &no_hosts, value);
  if (FAILED(hr)) return hr;
  const SHORT hosts = value.iVal;
  if (hosts > 0) {
    CComPtr<_Collection> restored;
    if (FAILED(hr = CVlrCollection::Create(&restored))) return hr;
    hosts_ = restored;  // what is added before a failure stays
    for (SHORT k = 1; k <= hosts; ++k) {
      if (FAILED(hr = ReadAs(bag, u"IOSettingHost" + from_utf8(std::to_string(k)), VT_BSTR, nullptr, value)))
        return hr;
      // The host's text serves as its key too, so the entry can be looked up by name.
      CComVariant key(value);
      if (FAILED(hr = restored->Add(&value, &key, nullptr, nullptr))) return hr;
    }
  }

  const CComVariant no_name(u"");
  if (FAILED(hr = ReadAs(bag, u"IOSettingConnectionName", VT_BSTR, &no_name, value))) return hr;
  const std::u16string name = TextOf(value.bstrVal);
  // A bag without a connection is no error: the selected host and any session already held stay as
  // they are.
  if (name.empty()) return S_OK;

  if (FAILED(hr = ReadAs(bag, u"IOSettingSelectedHost", VT_BSTR, nullptr, value))) return hr;
  selected_host_ = TextOf(value.bstrVal);

  CComPtr<IVlrIOManager> manager;
  if (FAILED(hr = CreateManager(selected_host_, &manager))) return hr;
  CComPtr<IVlrIOSession> session;
  CComBSTR address(name.c_str());
  if (FAILED(hr = manager->Open(address, &session))) return hr;
  if (!session) return E_FAIL;
  // The instrument must answer within a second; its own time-out is kept for later.
  LONG kept = 0;
  if (FAILED(hr = session->get_Timeout(&kept))) return hr;
  // The limit is in milliseconds. On any failure from here on the local session is released
  // unstored, so io_object_ never ends up with the short time-out.
  if (FAILED(hr = session->put_Timeout(1000))) return hr;
  // The reply is not examined; it is enough that the query succeeds.
  CComVariant reply;
  if (FAILED(hr = session->Query(CComVariant(u"*IDN?"), &reply))) return hr;
  if (FAILED(hr = session->put_Timeout(kept))) return hr;
  io_object_ = session;
  return S_OK;
}
