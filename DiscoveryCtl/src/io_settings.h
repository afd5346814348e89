#pragma once
// The connection settings a host hands to the discovery control and reads back: the instrument
// class and supported models it looks for, remote hosts, configuration objects, the chosen host
// and the opened session. Host and control hold the same object; nothing is copied. The
// connection can be saved to a property bag and restored, probing the instrument on the way.
#include <string>

#include "VlrDiscovery_disp.h"
#include "VlrIOUtils.h"
#include "atl.h"

class CIOSettings : public CComObjectRootEx<CComSingleThreadModel>,
                    public CComCoClass<CIOSettings, &CLSID_CIOSettings>,
                    public IDispatchImpl<CIOSettings, _CIOSettings>,
                    public ISupportErrorInfo {
 public:
  DECLARE_REGISTRY_RESOURCEID(2)
  BEGIN_COM_MAP(CIOSettings)
  COM_INTERFACE_ENTRY(_CIOSettings)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  // The module's termination drops the thread-shared resources while their modules are loaded.
  static void ObjectMain(bool starting);

  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override {
    return riid == IID__CIOSettings ? S_OK : S_FALSE;
  }

  HRESULT get_SupportedModels(_Collection** pVal) override { return Get(supported_models_, pVal); }
  HRESULT put_SupportedModels(_Collection* newVal) override { return Put(supported_models_, newVal); }
  HRESULT get_AutomationServerVersion(BSTR* pVal) override { return Get(automation_server_version_, pVal); }
  HRESULT put_AutomationServerVersion(BSTR newVal) override { return Put(automation_server_version_, newVal); }
  HRESULT get_InstrumentClass(BSTR* pVal) override { return Get(instrument_class_, pVal); }
  HRESULT put_InstrumentClass(BSTR newVal) override { return Put(instrument_class_, newVal); }
  HRESULT get_Hosts(_Collection** pVal) override { return Get(hosts_, pVal); }
  HRESULT put_Hosts(_Collection* newVal) override { return Put(hosts_, newVal); }
  // The session as an object; putting anything that is not an I/O session fails with a type
  // mismatch and keeps the previous one; Nothing empties it.
  HRESULT get_IOObject(IDispatch** pVal) override;
  HRESULT put_IOObject(IDispatch* newVal) override;
  // Kept as text; a Variant that does not convert to text (a Null) fails and changes nothing.
  HRESULT get_SelectedHost(VARIANT* pVal) override;
  HRESULT put_SelectedHost(VARIANT newVal) override;
  HRESULT get_IOConfigurationObjects(_Collection** pVal) override { return Get(configuration_objects_, pVal); }
  HRESULT put_IOConfigurationObjects(_Collection* newVal) override { return Put(configuration_objects_, newVal); }
  // The bag is an IPropertyBag. Restoring never fails: whatever goes wrong leaves the local host
  // selected and no session.
  HRESULT ReadProperties(IUnknown** PropBag) override;
  // Writes nothing without a session; errors of the bag or the session reach the caller.
  HRESULT WriteProperties(IUnknown** PropBag) override;

 private:
  static HRESULT Get(const CComPtr<_Collection>& field, _Collection** out) {
    if (!out) return E_POINTER;
    return field.CopyTo(out);
  }
  static HRESULT Put(CComPtr<_Collection>& field, _Collection* value) {
    field = value;
    return S_OK;
  }
  static HRESULT Get(const std::u16string& field, BSTR* out);
  static HRESULT Put(std::u16string& field, BSTR value);
  HRESULT Restore(IPropertyBag* bag);
  HRESULT Save(IUnknown** PropBag);

  CComPtr<_Collection> supported_models_;
  std::u16string automation_server_version_;
  std::u16string instrument_class_;
  CComPtr<_Collection> hosts_;
  CComPtr<IVlrIOSession> io_object_;
  std::u16string selected_host_;
  CComPtr<_Collection> configuration_objects_;
};
