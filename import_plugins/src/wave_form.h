#pragma once
// CWaveForm, the plug-in's one class: the contract the application's plug-in host drives by
// member name. Each module instantiates it over its own interface, class identifier and
// family; everything else is the shared state, language and acquisition code.
//
//   using CWaveForm = CWaveFormT<_CWaveForm, &CLSID_CWaveForm, &FirstFamily, &kScript, &kEarlierIID>;
//
// `alias` is an earlier identifier of the interface that is answered as the same interface
// (the interface's own identifier when there is none).
#include <exception>
#include <string>

#include "app_settings.h"
#include "atl.h"
#include "codepage.h"
#include "mglobal.h"
#include "mlocale_gen.h"
#include "runtime.h"
#include "vb_conv.h"
#include "wave_form_module.h"

// The host reads CType as these bits: wtNewDocument + wtNormalize, no input waveform.
inline constexpr SHORT kWaveformToolType = 6;

// The error of a raised run-time error, as a result code with its error information. Basic
// error numbers become the run time's own results (13: 0x800A000D).
inline HRESULT ReportRaised(const vlr::forms::ErrObject& e, REFIID iid) {
  const HRESULT hr = e.Number > 0 && e.Number < 0x10000 ? static_cast<HRESULT>(0x800A0000 | e.Number) : e.Number;
  CComPtr<ICreateErrorInfo> create;
  if (SUCCEEDED(CreateErrorInfo(&create))) {
    create->SetGUID(iid);
    const std::u16string source = from_utf8(e.Source), description = from_utf8(e.Description);
    create->SetSource(const_cast<LPOLESTR>(source.c_str()));
    create->SetDescription(const_cast<LPOLESTR>(description.c_str()));
    SetErrorInfo(0, CComPtr<IErrorInfo>::from(create.get()));
  }
  return hr;
}

template <class I, const CLSID* pclsid, const PlugInFamily& (*family)(), const char* const* script,
          const IID* alias = &__uuidof(I)>
class CWaveFormT : public CComObjectRootEx<CComSingleThreadModel>,
                   public CComCoClass<CWaveFormT<I, pclsid, family, script, alias>, pclsid>,
                   public IDispatchImpl<CWaveFormT<I, pclsid, family, script, alias>, I>,
                   public ISupportErrorInfoImpl<&__uuidof(I)> {
 public:
  static HRESULT UpdateRegistry(BOOL bRegister) { return _Module.UpdateRegistryFromScript(*script, bRegister); }
  DECLARE_NOT_AGGREGATABLE(CWaveFormT)
  BEGIN_COM_MAP(CWaveFormT)
  COM_INTERFACE_ENTRY(I)
  COM_INTERFACE_ENTRY_IID(*alias, I)
  COM_INTERFACE_ENTRY(IDispatch)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  HRESULT FinalConstruct() {
    const PlugInFamily& f = family();
    MGlobal::SetFamily(f);
    try {
      if (f.kind == ScopeFamily::First) MGlobal::SetResultCode(kResultSuccess);
      MGlobal::SetScopeAddress(to_utf8(Stored(u"Addr", u"")));
      MGlobal::SetScopeChannel(Number(u"Chan"));
      if (f.kind == ScopeFamily::First) MGlobal::SetPointsIndex(Number(u"Cbo_Idx"));
      ++t_live;
      counted_ = true;
      SelectLanguage(1);
    } catch (const vlr::forms::ErrorRaised& e) {
      Uncount();
      return ReportRaised(e.err(), __uuidof(I));
    } catch (const std::exception&) {
      Uncount();
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  void FinalRelease() {
    if (!counted_) return;
    // Failures to write are not reported: the object is going either way.
    const PlugInFamily& f = family();
    SaveSetting(kPlugInSettingsApp, f.settings_section, u"Addr", from_utf8(MGlobal::scopeAddress()));
    SaveSetting(kPlugInSettingsApp, f.settings_section, u"Chan", from_utf8(std::to_string(MGlobal::scopeChannel())));
    if (f.kind == ScopeFamily::First)
      SaveSetting(kPlugInSettingsApp, f.settings_section, u"Cbo_Idx",
                  from_utf8(std::to_string(MGlobal::pointsIndex())));
    Uncount();
  }

  HRESULT getWaveform(VARIANT* wform, DOUBLE* wTime) override {
    if (!wform || !wTime) return E_POINTER;
    MGlobal::SetFamily(family());
    MWaveFormModule::RunGetWaveform(wform, wTime);
    return S_OK;
  }
  HRESULT get_ComponentID(BSTR* pVal) override {
    if (!pVal) return E_POINTER;
    *pVal = SysAllocString(from_utf8(MGlobal::ComponentID()).c_str());
    return *pVal ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT get_countryCode(LONG* pVal) override {
    if (!pVal) return E_POINTER;
    *pVal = MGlobal::langCountry();
    return S_OK;
  }
  HRESULT put_countryCode(LONG newVal) override {
    try {
      SelectLanguage(newVal);
    } catch (const vlr::forms::ErrorRaised& e) {
      return ReportRaised(e.err(), __uuidof(I));
    }
    return S_OK;
  }
  HRESULT get_WaveFormResult(LONG* pVal) override {
    if (!pVal) return E_POINTER;
    *pVal = MGlobal::resultCode();
    return S_OK;
  }
  HRESULT get_module(VARIANT* pVal) override {
    if (!pVal) return E_POINTER;
    VariantInit(pVal);
    return VariantCopy(pVal, &module_);
  }
  HRESULT put_module(VARIANT newVal) override { return module_.Copy(&newVal); }
  HRESULT putref_module(VARIANT newVal) override { return module_.Copy(&newVal); }
  HRESULT get_CType(VARIANT* pVal) override {
    if (!pVal) return E_POINTER;
    VariantInit(pVal);
    pVal->vt = VT_I2;
    pVal->iVal = kWaveformToolType;
    return S_OK;
  }
  HRESULT Execute(LONG* Action, VARIANT* data, VARIANT_BOOL* pVal) override {
    (void)Action, (void)data;
    if (!pVal) return E_POINTER;
    *pVal = VARIANT_TRUE;
    return S_OK;
  }

 private:
  static std::u16string Stored(std::u16string_view key, std::u16string_view def) {
    return GetSetting(kPlugInSettingsApp, family().settings_section, key, def);
  }
  // A stored text that is no number (edited by hand, or by another program) reads as the default,
  // so that the plug-in still starts.
  static LONG Number(std::u16string_view key) {
    const std::string text = to_utf8(Stored(key, u"0"));
    const vb::VbResult<std::int32_t> n = vb::CLng(text);
    return n.ok() ? n.value : 0;
  }
  static void SelectLanguage(LONG country) {
    MGlobal::SetLangCountry(country);
    MLocaleGen::closeLang();
    MLocaleGen::openlang(country);
  }
  void Uncount() {
    if (!counted_) return;
    counted_ = false;
    // The language object goes with the last object of the thread.
    if (--t_live == 0) MLocaleGen::closeLang();
  }

  static inline thread_local int t_live = 0;
  bool counted_ = false;
  CComVariant module_;
};
