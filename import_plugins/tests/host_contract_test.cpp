// Both plug-in modules as the application's plug-in host reaches them: registered with
// regsvr, created by ProgID, called by member name only, and releasing writes the settings.
#include <gtest/gtest.h>

#include <QTest>

#include <string>
#include <vector>

#include "app_settings.h"
#include "locale_test_switches.h"
#include "plugin_env.h"
#include "registry.h"
#include "sim_scope.h"

using namespace vlr::forms;

namespace {

// What differs between the two modules. fresh_result is the value WaveFormResult has on an object
// that has not run a request, and component_text is the number of the text ComponentID returns.
struct Family {
  const char* module;
  const char16_t* progid;
  const char* clsid;
  const char16_t* section;
  LONG fresh_result;
  LONG component_text;
  const PlugInFamily* family;
};
// The order matters: tests take index 0 as the first family and index 1 as the second.
const Family kFamilies[] = {
    {"wave72xxx.so", u"wave72xxx.CWaveForm", "{6B0EFE64-8003-11D4-86E1-080009DD8E18}", u"72xxx_WaveForm", 1, 514,
     &FirstFamily()},
    {"WaveSpectrial.so", u"WaveSpectrial.CWaveForm", "{D31C1AF9-6D0E-11D6-BAB2-0060B0FBCCAA}", u"Spectrial_WaveForm", 0,
     515, &SecondFamily()},
};

// Outcome of one call by name. When the object raised an exception, hr holds the code from the
// exception record rather than DISP_E_EXCEPTION, and error holds its description.
struct Reply {
  HRESULT hr = E_FAIL;
  CComVariant value;
  std::string error;
};

// Answers DISPID_UNKNOWN for a name the object does not know, so callers test the identifier and
// need no separate result code. The cast is there because the interface takes names as non-const
// pointers.
DISPID IdOf(IDispatch* object, const char16_t* name) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  return id;
}

// By name, arguments in the caller's order, as the host calls.
Reply Call(IDispatch* object, const char16_t* name, WORD flags, std::vector<VARIANT> args = {}) {
  // Looks the name up afresh on each call, because the same member has a different identifier in
  // each module.
  Reply r;
  const DISPID id = IdOf(object, name);
  if (id == DISPID_UNKNOWN) {
    r.hr = DISP_E_UNKNOWNNAME;
    return r;
  }
  // Automation expects the last argument first, so {wform, time} is passed as {time, wform}. The
  // variants are copied as plain structures; whatever they point to stays with the caller.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  // A property put must name its value argument with DISPID_PROPERTYPUT, and it has no result,
  // which is why a null result pointer is passed for it below.
  if (flags == DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &put;
    params.cNamedArgs = 1;
  }
  EXCEPINFO info{};
  r.hr = object->Invoke(id, IID_NULL, 0, flags, &params, flags == DISPATCH_PROPERTYPUT ? nullptr : &r.value, &info,
                        nullptr);
  if (r.hr == DISP_E_EXCEPTION) {
    r.hr = info.scode;
    if (info.bstrDescription) r.error = to_utf8(std::u16string_view(info.bstrDescription, SysStringLen(info.bstrDescription)));
  }
  // The caller of Invoke owns the strings in the exception record. They are freed on every path,
  // which is harmless when they are null.
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  return r;
}

VARIANT Long(LONG v) {
  VARIANT x;
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}

// The marker text separates a value that was never written from one written as an empty string;
// the tests rely on both outcomes.
std::string Stored(const char16_t* section, const char16_t* key) {
  return to_utf8(GetSetting(kPlugInSettingsApp, section, key, u"<missing>"));
}

// Registers both modules before each test, so that objects are created through the registry as the
// host does it.
class HostContract : public PlugInTest {
 protected:
  void SetUp() override {
    PlugInTest::SetUp();
    for (const Family& f : kFamilies) ASSERT_NO_FATAL_FAILURE(RegisterModule(f.module));
    // The texts the plug-ins should show come from the same language object.
    ASSERT_TRUE(MLocaleGen::openlang(1));
  }
  static HRESULT Create(const Family& f, CComPtr<IDispatch>& out, std::string* error = nullptr) {
    CLSID clsid{};
    // An unknown ProgID ends the call here, before any object is created and without touching the
    // error text.
    HRESULT hr = CLSIDFromProgID(f.progid, &clsid);
    if (FAILED(hr)) return hr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&out));
    CComPtr<IErrorInfo> info;
    // Reading the thread's error object also removes it, so this is done only when the caller
    // asks, and directly after the creation attempt. The result has the form "source:
    // description".
    if (error && GetErrorInfo(0, &info) == S_OK && info) {
      CComBSTR source, text;
      info->GetSource(&source);
      info->GetDescription(&text);
      *error = to_utf8(std::u16string_view(source.m_str, source.Length())) + ": " +
               to_utf8(std::u16string_view(text.m_str, text.Length()));
    }
    return hr;
  }
};

// Checks the members one by one through late binding, including the exact variant type of each
// result, since a caller by name sees that type and not a declared one.
TEST_F(HostContract, EachPlugInAnswersTheHostsMembersByNameInAnyCase) {
  DISPID get_waveform[2] = {};
  for (size_t i = 0; i < 2; ++i) {
    const Family& f = kFamilies[i];
    CComPtr<IDispatch> plugin;
    ASSERT_EQ(Create(f, plugin), S_OK) << f.module;
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(f.progid, &clsid), S_OK);
    // The braced form of an identifier takes 38 characters and a terminator, so 40 is enough.
    OLECHAR text[40];
    StringFromGUID2(clsid, text, 40);
    EXPECT_EQ(to_utf8(text), f.clsid);

    // Two of the members are listed in two spellings, because names must be found whatever their
    // case.
    for (const char16_t* name : {u"CountryCode", u"countrycode", u"GetWaveform", u"getWaveform", u"ComponentID",
                                 u"CType", u"WaveFormResult", u"Execute", u"module"})
      EXPECT_NE(IdOf(plugin, name), DISPID_UNKNOWN) << f.module << " " << to_utf8(name);
    get_waveform[i] = IdOf(plugin, u"GetWaveform");

    Reply r = Call(plugin, u"WaveFormResult", DISPATCH_PROPERTYGET);
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.value.vt, VT_I4);
    EXPECT_EQ(r.value.lVal, f.fresh_result) << f.module;
    r = Call(plugin, u"CType", DISPATCH_PROPERTYGET);
    EXPECT_EQ(r.value.vt, VT_I2);
    EXPECT_EQ(r.value.iVal, 6);
    r = Call(plugin, u"ComponentID", DISPATCH_PROPERTYGET);
    ASSERT_EQ(r.value.vt, VT_BSTR);
    EXPECT_EQ(to_utf8(std::u16string_view(r.value.bstrVal, SysStringLen(r.value.bstrVal))),
              MLocaleGen::resString(f.component_text));
    EXPECT_FALSE(MLocaleGen::resString(f.component_text).empty());

    // Execute does nothing and says true, whatever it is given.
    LONG action = 99;
    CComVariant data(u"anything");
    // Both arguments go in by reference, so a write by Execute would be visible in action; the
    // value 99 is checked again after the call.
    VARIANT a, d;
    a.vt = VT_BYREF | VT_I4;
    a.plVal = &action;
    d.vt = VT_BYREF | VT_VARIANT;
    d.pvarVal = &data;
    r = Call(plugin, u"Execute", DISPATCH_METHOD, {a, d});
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.value.vt, VT_BOOL);
    EXPECT_EQ(r.value.boolVal, VARIANT_TRUE);
    EXPECT_EQ(action, 99);

    // module keeps whatever it is given.
    ASSERT_EQ(Call(plugin, u"module", DISPATCH_PROPERTYPUT, {Long(12)}).hr, S_OK);
    r = Call(plugin, u"module", DISPATCH_PROPERTYGET);
    EXPECT_EQ(r.value.vt, VT_I4);
    EXPECT_EQ(r.value.lVal, 12);
  }
  // The two libraries give the same member different dispatch identifiers.
  EXPECT_NE(get_waveform[0], get_waveform[1]);
}

// A client built against the earlier identifier must still get the object. Both queries have to
// lead to the same interface pointer, and the earlier identifier must have its own registry entry.
TEST_F(HostContract, TheFirstFamilyAlsoAnswersItsEarlierInterfaceIdentifier) {
  CComPtr<IDispatch> plugin;
  ASSERT_EQ(Create(kFamilies[0], plugin), S_OK);
  const IID earlier = make_guid("6B0EFE63-8003-11D4-86E1-080009DD8E18");
  const IID current = make_guid("D44FAA48-6D0E-11D6-BAB2-0060B0FBCCAA");
  CComPtr<IUnknown> a, b;
  ASSERT_EQ(plugin->QueryInterface(earlier, reinterpret_cast<void**>(&a)), S_OK);
  ASSERT_EQ(plugin->QueryInterface(current, reinterpret_cast<void**>(&b)), S_OK);
  EXPECT_EQ(a.get(), b.get());
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, u"Interface\\{6B0EFE63-8003-11D4-86E1-080009DD8E18}", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  if (key) RegCloseKey(key);
}

// Setting a country without texts succeeds and reads back as 49, while the component text is the
// one for country 1. The stored code and the language in use are therefore separate.
TEST_F(HostContract, ACountryWithoutTextsFallsBackToCountryOneAndKeepsTheCode) {
  for (const Family& f : kFamilies) {
    CComPtr<IDispatch> plugin;
    ASSERT_EQ(Create(f, plugin), S_OK);
    EXPECT_EQ(Call(plugin, u"CountryCode", DISPATCH_PROPERTYPUT, {Long(49)}).hr, S_OK);
    Reply r = Call(plugin, u"CountryCode", DISPATCH_PROPERTYGET);
    EXPECT_EQ(r.value.lVal, 49) << f.module;
    r = Call(plugin, u"ComponentID", DISPATCH_PROPERTYGET);
    ASSERT_EQ(r.value.vt, VT_BSTR);
    EXPECT_EQ(to_utf8(std::u16string_view(r.value.bstrVal, SysStringLen(r.value.bstrVal))),
              MLocaleGen::resString(f.component_text));
  }
}

TEST_F(HostContract, WithoutAnyLanguageObjectNoPlugInCanBeCreated) {
  // From here the language object cannot be created, which makes the creation of either plug-in
  // fail as a whole rather than give an object without texts.
  ASSERT_EQ(VlrLocaleRefuseCreation(true), ERROR_SUCCESS);
  for (const Family& f : kFamilies) {
    CComPtr<IDispatch> plugin;
    std::string error;
    // The cast is needed because the constant is too large for a signed 32-bit number, while
    // result codes are signed and negative on failure.
    EXPECT_EQ(Create(f, plugin, &error), static_cast<HRESULT>(0x80040200)) << f.module;
    EXPECT_EQ(error, "openlang: Did not find language");
    EXPECT_FALSE(plugin);
    // A creation that failed writes nothing back.
    EXPECT_EQ(Stored(f.section, u"Addr"), "<missing>");
  }
}

// The settings live in the object between creation and release. The points index is stored by the
// first family only, so for the second it stays missing after release.
TEST_F(HostContract, SettingsAreReadAtCreationAndWrittenAtRelease) {
  for (const Family& f : kFamilies) {
    const bool first = f.family->kind == ScopeFamily::First;
    SaveSetting(kPlugInSettingsApp, f.section, u"Addr", u"GPIB0::7::INSTR");
    SaveSetting(kPlugInSettingsApp, f.section, u"Chan", u"3");
    SaveSetting(kPlugInSettingsApp, f.section, u"Cbo_Idx", u"2");
    CComPtr<IDispatch> plugin;
    ASSERT_EQ(Create(f, plugin), S_OK);
    // What goes back at release is what the object read, not what the store still holds.
    DeleteSetting(kPlugInSettingsApp, f.section);
    // Drops the only reference, which destroys the object and writes the settings. It also empties
    // the pointer, so the same variable can receive the next object.
    plugin.Release();
    EXPECT_EQ(Stored(f.section, u"Addr"), "GPIB0::7::INSTR") << f.module;
    EXPECT_EQ(Stored(f.section, u"Chan"), "3") << f.module;
    EXPECT_EQ(Stored(f.section, u"Cbo_Idx"), first ? "2" : "<missing>") << f.module;

    // Nothing stored: the defaults are written back.
    DeleteSetting(kPlugInSettingsApp, f.section);
    ASSERT_EQ(Create(f, plugin), S_OK);
    plugin.Release();
    EXPECT_EQ(Stored(f.section, u"Addr"), "");
    EXPECT_EQ(Stored(f.section, u"Chan"), "0");
    EXPECT_EQ(Stored(f.section, u"Cbo_Idx"), first ? "0" : "<missing>");
  }
}

// A stored text that cannot be read must not prevent creation, and must not disturb the other
// settings of the section.
TEST_F(HostContract, AStoredNumberThatIsNoNumberReadsAsTheDefault) {
  struct Case {
    const Family* f;
    const char16_t* key;
    const char16_t* stored;
  };
  // The last case is made of digits only but is larger than 2147483647, the highest 32-bit signed
  // value, so it counts as no number. The points index is tried for the first family alone, as the
  // second does not write it.
  const Case cases[] = {{&kFamilies[0], u"Chan", u"two"},
                        {&kFamilies[0], u"Cbo_Idx", u"two"},
                        {&kFamilies[1], u"Chan", u"two"},
                        {&kFamilies[1], u"Chan", u"99999999999"}};
  for (const Case& c : cases) {
    DeleteSetting(kPlugInSettingsApp, c.f->section);
    SaveSetting(kPlugInSettingsApp, c.f->section, u"Addr", u"GPIB0::7::INSTR");
    SaveSetting(kPlugInSettingsApp, c.f->section, c.key, c.stored);
    CComPtr<IDispatch> plugin;
    ASSERT_EQ(Create(*c.f, plugin), S_OK) << c.f->module;
    ASSERT_TRUE(plugin);
    plugin.Release();
    // The default is what the object held: it goes back at release, the rest as stored.
    EXPECT_EQ(Stored(c.f->section, c.key), "0") << c.f->module;
    EXPECT_EQ(Stored(c.f->section, u"Addr"), "GPIB0::7::INSTR") << c.f->module;
  }
}

// Goes through the host's whole sequence twice: the first family's form is cancelled, and the
// second family's is accepted and reads from the simulator.
TEST_F(HostContract, ARequestRunsTheFormsAndLeavesItsOutcomeInWaveFormResult) {
  SimScope sim("72850A");
  // Only the second family gets stored settings, because it alone goes on to open a session. They
  // must be in place before the object is created, as that is when they are read.
  SaveSetting(kPlugInSettingsApp, u"Spectrial_WaveForm", u"Addr", from_utf8(sim.Address()));
  SaveSetting(kPlugInSettingsApp, u"Spectrial_WaveForm", u"Chan", u"1");
  for (const Family& f : kFamilies) {
    CComPtr<IDispatch> plugin;
    ASSERT_EQ(Create(f, plugin), S_OK);
    const bool read = f.family->kind == ScopeFamily::Second;
    // The answer captures read by reference and has to be used up within this turn of the loop;
    // the pending count below confirms that it was.
    answerer_->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
      QTest::mouseClick(FormOf(r).Controls()(read ? "cmdOK" : "cmdCancel").widget(), Qt::LeftButton);
      return IDOK;
    });
    // The host's sequence: country code, kind, request with its two by-reference arguments.
    ASSERT_EQ(Call(plugin, u"CountryCode", DISPATCH_PROPERTYPUT, {Long(1)}).hr, S_OK);
    EXPECT_EQ(Call(plugin, u"CType", DISPATCH_PROPERTYGET).value.iVal, 6);
    CComVariant wform;
    double time = 0;
    // The array comes back through a reference to a variant and the time through a reference to a
    // double, so the results appear in wform and time, not in the reply.
    VARIANT w, t;
    w.vt = VT_BYREF | VT_VARIANT;
    w.pvarVal = &wform;
    t.vt = VT_BYREF | VT_R8;
    t.pdblVal = &time;
    ASSERT_EQ(Call(plugin, u"GetWaveform", DISPATCH_METHOD, {w, t}).hr, S_OK) << f.module;
    EXPECT_EQ(answerer_->pending(), 0u);
    const Reply r = Call(plugin, u"WaveFormResult", DISPATCH_PROPERTYGET);
    // Both values differ from those of a fresh object: the second family goes from 0 to 1, the
    // first from 1 to 2 on cancelling.
    EXPECT_EQ(r.value.lVal, read ? 1 : 2) << f.module;
    if (read) {
      ASSERT_EQ(wform.vt, VT_ARRAY | VT_I2);
      LONG lo = -1, hi = -1;
      SafeArrayGetLBound(wform.parray, 1, &lo);
      SafeArrayGetUBound(wform.parray, 1, &hi);
      EXPECT_EQ(lo, 0);
      // An upper bound of 2000 with a lower bound of 0 means 2001 samples, both edges of the
      // screen included.
      EXPECT_EQ(hi, 2000);
      EXPECT_GT(time, 0);
    } else {
      EXPECT_EQ(wform.vt, VT_EMPTY);
      EXPECT_EQ(time, 0);
    }
  }
}

}  // namespace
