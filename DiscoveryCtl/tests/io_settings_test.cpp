// The settings object as a host uses it: what it keeps, what it saves to a property bag and how
// it restores a connection, probing a loopback instrument through the registered I/O manager.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "VlrCollection.h"
#include "codepage.h"
#include "io_settings.h"
#include "shared_resources.h"
#include "stream.h"
// After the runtime's headers: the process headers they pull in define names they use.
#include "regsvr_runner.h"
#include "scpi_responder.h"

namespace {

// Puts values into a settings object through its COM interface, reads them back, and moves them
// through property bags to prove what a save writes and what a restore brings back. The fixture
// gives each of its tests a fresh object, a registered I/O manager and a responder that answers
// *IDN? on the loopback. The save and restore tests follow one path: connect, write to a bag,
// often replace the object, read the bag, then compare host, address and collection. The last test
// needs no fixture and pins down the collection's own rules, which the restore tests lean on for
// keys and duplicates.
constexpr HRESULT kVbTypeMismatch = static_cast<HRESULT>(0x800A000Du);
// The low word of these codes is the Visual Basic run-time error number: 5 here, 13 above, 9 for a
// subscript out of range and 0x1C9 = 457 for a key already in use.
constexpr HRESULT kVbInvalidCall = static_cast<HRESULT>(0x800A0005u);
constexpr HRESULT kVbSubscript = static_cast<HRESULT>(0x800A0009u);
constexpr HRESULT kVbDuplicateKey = static_cast<HRESULT>(0x800A01C9u);

// The length comes from the BSTR itself, so embedded nulls survive. A null BSTR and an empty one
// both give empty text and cannot be told apart here.
std::u16string Text(BSTR b) { return b ? std::u16string(b, SysStringLen(b)) : std::u16string(); }

// Each text is added both as item and as key, at the end, so the order given is the order kept.
// Keys ignore case, so two texts that differ only in case would make the second Add fail.
CComPtr<_Collection> NewCollection(const std::vector<std::u16string>& keyed_by_themselves = {}) {
  CComPtr<_Collection> c;
  EXPECT_EQ(S_OK, CVlrCollection::Create(&c));
  for (const std::u16string& s : keyed_by_themselves) {
    CComVariant item(s.c_str()), key(s.c_str());
    EXPECT_EQ(S_OK, c->Add(&item, &key, nullptr, nullptr));
  }
  return c;
}

// Walks the collection by index, which starts at 1. An item that is not text becomes a marker
// instead of being skipped, so positions and the count still show in a comparison.
std::vector<std::u16string> Items(_Collection* c) {
  std::vector<std::u16string> items;
  LONG count = 0;
  EXPECT_EQ(S_OK, c->Count(&count));
  for (LONG i = 1; i <= count; ++i) {
    CComVariant index(i), item;
    EXPECT_EQ(S_OK, c->Item(&index, &item));
    items.push_back(item.vt == VT_BSTR ? Text(item.bstrVal) : u"<not text>");
  }
  return items;
}

// Shared ground for the settings tests. The helpers that return a value use EXPECT, because
// gtest's ASSERT can only leave a void function; they return a null pointer or a marker text that
// the calling test then fails on.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registration comes first because Open creates the I/O manager by its class id, which needs
    // the registry entry.
    auto r = vlr::testing::regsvr({"-s", vlr::testing::module_path("VlrIOUtils.so")});
    ASSERT_EQ(0, r.status) << r.output;
    // SUCCEEDED also accepts S_FALSE, the result when COM is already initialized on this thread.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    // The tests expect exactly this text wherever the object falls back to the local host, so it
    // is set before the first settings object exists.
    ThreadSharedResources().local_host = u"My Computer";
    settings = New();
    instrument.Answer("*IDN?", "VELORIN,81470A,0,1.0\n");
  }
  void TearDown() override {
    // The object and the shared resources hold COM references, so both are let go before
    // CoUninitialize ends COM on the thread.
    settings = nullptr;
    ReleaseAllSharedResources();
    CoUninitialize();
  }

  // Builds the object straight from its class, without the registry. CreateInstance hands it over
  // with no reference counted; the QueryInterface takes the first one, and the returned pointer
  // owns it.
  static CComPtr<_CIOSettings> New() {
    CComObject<CIOSettings>* object = nullptr;
    EXPECT_EQ(S_OK, CComObject<CIOSettings>::CreateInstance(&object));
    CComPtr<_CIOSettings> s;
    object->QueryInterface(IID__CIOSettings, reinterpret_cast<void**>(&s));
    return s;
  }

  // Opens a session through the manager as a host would, independent of the settings object. The
  // result is null when either the manager or the session could not be had.
  static CComPtr<IVlrIOSession> Open(const std::string& address) {
    CComPtr<IVlrIOManager> manager;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_VlrIOManager, nullptr, CLSCTX_ALL, IID_IVlrIOManager,
                                     reinterpret_cast<void**>(&manager)));
    CComPtr<IVlrIOSession> session;
    if (manager) {
      EXPECT_EQ(S_OK, manager->Open(CComBSTR(from_utf8(address).c_str()), &session)) << address;
    }
    return session;
  }

  std::u16string SelectedHost() {
    CComVariant host;
    EXPECT_EQ(S_OK, settings->get_SelectedHost(&host));
    EXPECT_EQ(VT_BSTR, host.vt);
    return host.vt == VT_BSTR ? Text(host.bstrVal) : u"<not text>";
  }
  std::u16string ConnectedAddress() {
    CComPtr<IDispatch> object;
    EXPECT_EQ(S_OK, settings->get_IOObject(&object));
    CComPtr<IVlrIOSession> session = CComPtr<IVlrIOSession>::from(object.operator->());
    if (!session) return u"<none>";
    CComBSTR address;
    EXPECT_EQ(S_OK, session->get_Address(&address));
    return Text(address);
  }

  static CComPtr<IPropertyBag> NewBag() {
    CComPtr<IPropertyBag> bag;
    EXPECT_EQ(S_OK, VlrCreatePropertyBag(&bag));
    return bag;
  }
  static void Put(IPropertyBag* bag, const std::u16string& name, CComVariant value) {
    ASSERT_EQ(S_OK, bag->Write(name.c_str(), &value));
  }
  // The value as stored (its own type), VT_ERROR when the bag has no such key.
  static CComVariant Stored(IPropertyBag* bag, const std::u16string& name) {
    // The variant starts as VT_EMPTY, which tells the bag to return the value in its stored type.
    // A preset type would ask for a conversion and hide the VT_I2 and VT_I4 difference the save
    // test checks.
    CComVariant value;
    if (FAILED(bag->Read(name.c_str(), &value, nullptr))) {
      value.Clear();
      value.vt = VT_ERROR;
    }
    return value;
  }
  // WriteProperties takes the address of an IUnknown pointer, as a Visual Basic ByRef argument is
  // passed. The smart pointer keeps the reference during the call; raw only borrows it. Read below
  // works the same way.
  HRESULT Write(IPropertyBag* bag) {
    CComPtr<IUnknown> unknown = CComPtr<IUnknown>::from(bag);
    IUnknown* raw = unknown;
    return settings->WriteProperties(&raw);
  }
  HRESULT Read(IPropertyBag* bag) {
    CComPtr<IUnknown> unknown = CComPtr<IUnknown>::from(bag);
    IUnknown* raw = unknown;
    return settings->ReadProperties(&raw);
  }
  // A failed ASSERT leaves only this helper, not the test that called it; the failure is still
  // recorded.
  void Connect(const std::string& address) {
    CComPtr<IVlrIOSession> session = Open(address);
    ASSERT_TRUE(session);
    ASSERT_EQ(S_OK, settings->put_IOObject(session));
  }

  ScpiResponder instrument;
  CComPtr<_CIOSettings> settings;
};

TEST_F(Settings, KeepsWhatTheHostPutsAndHandsTheSameObjectsBack) {
  CComPtr<_Collection> models = NewCollection({u"81470A"});
  ASSERT_EQ(S_OK, settings->put_SupportedModels(models));
  // The very collection: an item added after the put is seen.
  CComVariant later(u"81430A"), key(u"81430A");
  ASSERT_EQ(S_OK, models->Add(&later, &key, nullptr, nullptr));
  CComPtr<_Collection> back;
  ASSERT_EQ(S_OK, settings->get_SupportedModels(&back));
  EXPECT_EQ(models.operator->(), back.operator->());
  EXPECT_EQ((std::vector<std::u16string>{u"81470A", u"81430A"}), Items(back));

  // A collection that was never put reads back as S_OK with a null pointer, not as an error, so
  // callers have to test the pointer.
  CComPtr<_Collection> none;
  ASSERT_EQ(S_OK, settings->get_Hosts(&none));
  EXPECT_FALSE(none);
  ASSERT_EQ(S_OK, settings->get_IOConfigurationObjects(&none));
  EXPECT_FALSE(none);

  ASSERT_EQ(S_OK, settings->put_InstrumentClass(CComBSTR(u"Arb")));
  ASSERT_EQ(S_OK, settings->put_AutomationServerVersion(CComBSTR(u"2.1")));
  CComBSTR instrument_class, version;
  ASSERT_EQ(S_OK, settings->get_InstrumentClass(&instrument_class));
  ASSERT_EQ(S_OK, settings->get_AutomationServerVersion(&version));
  EXPECT_EQ(u"Arb", Text(instrument_class));
  EXPECT_EQ(u"2.1", Text(version));
}

TEST_F(Settings, SelectedHostIsKeptAsText) {
  EXPECT_EQ(u"", SelectedHost());
  struct Case {
    CComVariant given;
    const char16_t* kept;
  };
  // Values that are not text are converted on the way in: 42 is kept as "42", true as "True", and
  // an empty variant as the empty text.
  const Case cases[] = {
      {CComVariant(u"labhost"), u"labhost"},
      {CComVariant(LONG{42}), u"42"},
      {CComVariant(true), u"True"},
      {CComVariant(), u""},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(S_OK, settings->put_SelectedHost(c.given));
    EXPECT_EQ(c.kept, SelectedHost());
  }
  // The table ends with the empty text, so a real host is put first. Otherwise the refused Null
  // could not be told from one that cleared the host.
  ASSERT_EQ(S_OK, settings->put_SelectedHost(CComVariant(u"labhost")));
  CComVariant null;
  null.vt = VT_NULL;
  EXPECT_TRUE(FAILED(settings->put_SelectedHost(null)));
  EXPECT_EQ(u"labhost", SelectedHost());
}

TEST_F(Settings, IOObjectTakesOnlyASessionAndNothingEmptiesIt) {
  Connect(instrument.Address());
  const std::u16string address = ConnectedAddress();
  EXPECT_EQ(from_utf8(instrument.Address()), address);

  // An object without the session interface is refused; the session stays.
  CComPtr<_Collection> not_a_session = NewCollection();
  EXPECT_EQ(kVbTypeMismatch, settings->put_IOObject(not_a_session));
  EXPECT_EQ(address, ConnectedAddress());

  ASSERT_EQ(S_OK, settings->put_IOObject(nullptr));
  CComPtr<IDispatch> object;
  ASSERT_EQ(S_OK, settings->get_IOObject(&object));
  EXPECT_FALSE(object);
}

TEST_F(Settings, SavingWithoutAConnectionWritesNoKeyAtAll) {
  // Host and hosts are set on purpose: their keys must stay out of the bag too, since the
  // connection decides whether anything is saved.
  ASSERT_EQ(S_OK, settings->put_Hosts(NewCollection({u"alpha"})));
  ASSERT_EQ(S_OK, settings->put_SelectedHost(CComVariant(u"alpha")));
  CComPtr<IPropertyBag> bag = NewBag();
  ASSERT_EQ(S_OK, Write(bag));
  for (const char16_t* key : {u"IOSettingSelectedHost", u"IOSettingConnectionName", u"IOSettingNumHosts",
                              u"IOSettingHost1"})
    EXPECT_EQ(VT_ERROR, Stored(bag, key).vt) << to_utf8(key);
}

TEST_F(Settings, SavingWritesHostConnectionAndHostsWithTheirTypes) {
  Connect(instrument.Address());
  const std::u16string address = from_utf8(instrument.Address());
  struct Case {
    const char* name;
    bool with_hosts;
    std::vector<std::u16string> hosts;
    std::u16string selected;
    std::u16string saved_host;  // the empty host saves as the local-host text
    VARTYPE count_type;
  };
  // The count's type depends on the collection: with none at all it is a 16-bit 0, with an empty
  // one a 32-bit 0. The first case also shows an empty selected host saved as "My Computer".
  const Case cases[] = {
      {"no collection", false, {}, u"", u"My Computer", VT_I2},
      {"empty collection", true, {}, u"labhost", u"labhost", VT_I4},
      {"two hosts", true, {u"alpha", u"My Computer"}, u"alpha", u"alpha", VT_I4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(S_OK, settings->put_Hosts(c.with_hosts ? NewCollection(c.hosts) : CComPtr<_Collection>()));
    ASSERT_EQ(S_OK, settings->put_SelectedHost(CComVariant(c.selected.c_str())));
    CComPtr<IPropertyBag> bag = NewBag();
    ASSERT_EQ(S_OK, Write(bag));

    CComVariant host = Stored(bag, u"IOSettingSelectedHost");
    ASSERT_EQ(VT_BSTR, host.vt);
    EXPECT_EQ(c.saved_host, Text(host.bstrVal));
    CComVariant name = Stored(bag, u"IOSettingConnectionName");
    ASSERT_EQ(VT_BSTR, name.vt);
    EXPECT_EQ(address, Text(name.bstrVal));
    CComVariant count = Stored(bag, u"IOSettingNumHosts");
    // The type is checked before ChangeType, which would make both integer widths look alike.
    // After it, lVal can be read for each case.
    ASSERT_EQ(c.count_type, count.vt);
    ASSERT_EQ(S_OK, count.ChangeType(VT_I4));
    EXPECT_EQ(static_cast<LONG>(c.hosts.size()), count.lVal);
    for (size_t k = 0; k < c.hosts.size(); ++k) {
      // Host keys are numbered from 1, so hosts[0] is stored under IOSettingHost1.
      CComVariant entry = Stored(bag, u"IOSettingHost" + from_utf8(std::to_string(k + 1)));
      ASSERT_EQ(VT_BSTR, entry.vt);
      EXPECT_EQ(c.hosts[k], Text(entry.bstrVal));
    }
    // The key after the last host must be absent: with two hosts that is IOSettingHost3, and with
    // none it is IOSettingHost1.
    EXPECT_EQ(VT_ERROR, Stored(bag, u"IOSettingHost" + from_utf8(std::to_string(c.hosts.size() + 1))).vt);
  }
}

// A bag that refuses one key and keeps the others in a real bag.
class RefusingBag : public CComObjectRootEx<CComSingleThreadModel>, public IPropertyBag {
 public:
  BEGIN_COM_MAP(RefusingBag)
  COM_INTERFACE_ENTRY(IPropertyBag)
  END_COM_MAP()
  HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) override { return inner->Read(name, value, log); }
  HRESULT Write(LPCOLESTR name, VARIANT* value) override {
    // Returns before the inner bag is touched, so a refused key leaves no trace there. The code
    // differs from a plain failure, which lets a test see that it reached the caller unchanged.
    if (std::u16string(name) == refused) return STG_E_ACCESSDENIED;
    return inner->Write(name, value);
  }
  CComPtr<IPropertyBag> inner;
  std::u16string refused;
};

TEST_F(Settings, ABagThatFailsStopsTheSaveAndKeepsWhatWasWritten) {
  Connect(instrument.Address());
  ASSERT_EQ(S_OK, settings->put_Hosts(NewCollection({u"alpha", u"beta"})));
  CComObject<RefusingBag>* refusing = nullptr;
  ASSERT_EQ(S_OK, CComObject<RefusingBag>::CreateInstance(&refusing));
  // This pointer takes the reference that keeps the bag alive; refusing stays a plain pointer for
  // reaching inner and refused, and is valid only as long as bag is.
  CComPtr<IPropertyBag> bag(refusing);
  refusing->inner = NewBag();
  refusing->refused = u"IOSettingHost2";
  // With alpha and beta as hosts, the refused key is beta's. The bag's own error comes back, and
  // the checks below show that the connection name and alpha were written earlier and are not
  // rolled back.
  EXPECT_EQ(STG_E_ACCESSDENIED, Write(bag));
  EXPECT_EQ(VT_BSTR, Stored(refusing->inner, u"IOSettingConnectionName").vt);
  EXPECT_EQ(VT_BSTR, Stored(refusing->inner, u"IOSettingHost1").vt);
  EXPECT_EQ(VT_ERROR, Stored(refusing->inner, u"IOSettingHost2").vt);
}

TEST_F(Settings, RestoringProbesTheInstrumentAndKeepsItsSession) {
  Connect(instrument.Address());
  ASSERT_EQ(S_OK, settings->put_Hosts(NewCollection({u"alpha", u"My Computer"})));
  ASSERT_EQ(S_OK, settings->put_SelectedHost(CComVariant(u"My Computer")));
  CComPtr<IPropertyBag> bag = NewBag();
  ASSERT_EQ(S_OK, Write(bag));
  // The responder's log covers the whole test, so the count is taken just before the restore and
  // only messages beyond it belong to the probe.
  const size_t before = instrument.Messages().size();

  // A new object replaces the saved one, so whatever is read back below can have come only from
  // the bag.
  settings = New();
  ASSERT_EQ(S_OK, Read(bag));
  EXPECT_EQ(u"My Computer", SelectedHost());
  EXPECT_EQ(from_utf8(instrument.Address()), ConnectedAddress());
  CComPtr<_Collection> hosts;
  ASSERT_EQ(S_OK, settings->get_Hosts(&hosts));
  ASSERT_TRUE(hosts);
  EXPECT_EQ((std::vector<std::u16string>{u"alpha", u"My Computer"}), Items(hosts));
  CComVariant key(u"ALPHA"), found;
  EXPECT_EQ(S_OK, hosts->Item(&key, &found));  // each entry under itself as key

  // The probe is one identification, and the session's own time-out comes back.
  const std::vector<std::string> messages = instrument.Messages();
  ASSERT_EQ(before + 1, messages.size());
  EXPECT_EQ("*IDN?", messages.back());
  CComPtr<IDispatch> object;
  ASSERT_EQ(S_OK, settings->get_IOObject(&object));
  CComPtr<IVlrIOSession> session = CComPtr<IVlrIOSession>::from(object.operator->());
  LONG timeout = 0;
  ASSERT_EQ(S_OK, session->get_Timeout(&timeout));
  // In milliseconds. The probe waits about one second, so a session still carrying the probe's
  // limit would show a smaller value here.
  EXPECT_EQ(2000, timeout);
}

TEST_F(Settings, TheLocalHostInAnotherCaseIsThisComputer) {
  Connect(instrument.Address());
  ASSERT_EQ(S_OK, settings->put_SelectedHost(CComVariant(u"my COMPUTER")));
  CComPtr<IPropertyBag> bag = NewBag();
  ASSERT_EQ(S_OK, Write(bag));
  settings = New();
  ASSERT_EQ(S_OK, Read(bag));
  // A host taken for a remote one would leave no session, so getting the address back shows that
  // the comparison with "My Computer" ignored case.
  EXPECT_EQ(from_utf8(instrument.Address()), ConnectedAddress());
}

TEST_F(Settings, RestoringWithoutAConnectionNameChangesOnlyTheHosts) {
  Connect(instrument.Address());
  // A host other than the local one is chosen so that an unwanted fallback to "My Computer" would
  // show.
  ASSERT_EQ(S_OK, settings->put_SelectedHost(CComVariant(u"labhost")));
  CComPtr<_Collection> original = NewCollection({u"gamma"});
  ASSERT_EQ(S_OK, settings->put_Hosts(original));
  const std::u16string address = ConnectedAddress();

  struct Case {
    const char* name;
    std::map<std::u16string, CComVariant> bag;
    std::vector<std::u16string> hosts_after;
    bool same_collection;
  };
  // A missing or zero host count leaves the current collection in place. A count of 1 builds a new
  // collection from IOSettingHost1, even though no connection name follows.
  const Case cases[] = {
      {"empty bag", {}, {u"gamma"}, true},
      {"no hosts, empty name", {{u"IOSettingNumHosts", CComVariant(SHORT{0})}, {u"IOSettingConnectionName", CComVariant(u"")}},
       {u"gamma"}, true},
      {"one host, no name", {{u"IOSettingNumHosts", CComVariant(LONG{1})}, {u"IOSettingHost1", CComVariant(u"beta")}},
       {u"beta"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Put back for each case, because a restore with hosts replaces the collection and would leave
    // the next case with the wrong start.
    ASSERT_EQ(S_OK, settings->put_Hosts(original));
    CComPtr<IPropertyBag> bag = NewBag();
    for (const auto& [key, value] : c.bag) Put(bag, key, value);
    ASSERT_EQ(S_OK, Read(bag));
    CComPtr<_Collection> hosts;
    ASSERT_EQ(S_OK, settings->get_Hosts(&hosts));
    // Compares the pointers, not the contents: the same collection object has to remain when the
    // bag brings no hosts.
    EXPECT_EQ(c.same_collection, hosts.operator->() == original.operator->());
    EXPECT_EQ(c.hosts_after, Items(hosts));
    EXPECT_EQ(u"labhost", SelectedHost());
    EXPECT_EQ(address, ConnectedAddress());
  }
}

TEST_F(Settings, EveryFailureWhileRestoringLeavesTheLocalHostAndNoSession) {
  ScpiResponder silent;  // accepts the connection and never answers
  const CComVariant name(from_utf8(instrument.Address()).c_str());
  struct Case {
    const char* name;
    std::map<std::u16string, CComVariant> bag;
    std::vector<std::u16string> hosts_after;  // what the new collection holds
  };
  // In the first two cases the name and host would allow a connection, so the host list alone
  // causes the failure: ALPHA clashes with alpha's key, or IOSettingHost2 is missing. The new
  // collection keeps what was added before that, {alpha}. The other cases carry no host count, so
  // {gamma} stays, and they fail on the selected host or on the connection.
  const Case cases[] = {
      {"two hosts of one name",
       {{u"IOSettingNumHosts", CComVariant(LONG{2})}, {u"IOSettingHost1", CComVariant(u"alpha")},
        {u"IOSettingHost2", CComVariant(u"ALPHA")}, {u"IOSettingConnectionName", name},
        {u"IOSettingSelectedHost", CComVariant(u"My Computer")}},
       {u"alpha"}},
      {"a host key missing",
       {{u"IOSettingNumHosts", CComVariant(LONG{2})}, {u"IOSettingHost1", CComVariant(u"alpha")},
        {u"IOSettingConnectionName", name}, {u"IOSettingSelectedHost", CComVariant(u"My Computer")}},
       {u"alpha"}},
      {"no selected host", {{u"IOSettingConnectionName", name}}, {u"gamma"}},
      {"a remote host", {{u"IOSettingConnectionName", name}, {u"IOSettingSelectedHost", CComVariant(u"farhost")}},
       {u"gamma"}},
      {"nothing listens",
       {{u"IOSettingConnectionName", CComVariant(u"TCPIP0::127.0.0.1::1::SOCKET")},
        {u"IOSettingSelectedHost", CComVariant(u"My Computer")}},
       {u"gamma"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts connected and with another host selected, so the local host and the missing
    // session afterwards are the restore's doing and not left from the case before.
    Connect(instrument.Address());
    ASSERT_EQ(S_OK, settings->put_SelectedHost(CComVariant(u"labhost")));
    ASSERT_EQ(S_OK, settings->put_Hosts(NewCollection({u"gamma"})));
    CComPtr<IPropertyBag> bag = NewBag();
    for (const auto& [key, value] : c.bag) Put(bag, key, value);
    // The failure is not reported through the result: Read returns S_OK, and a host learns of it
    // only from the missing IOObject.
    EXPECT_EQ(S_OK, Read(bag));
    EXPECT_EQ(u"My Computer", SelectedHost());
    EXPECT_EQ(u"<none>", ConnectedAddress());
    CComPtr<_Collection> hosts;
    ASSERT_EQ(S_OK, settings->get_Hosts(&hosts));
    EXPECT_EQ(c.hosts_after, Items(hosts));
  }
}

TEST_F(Settings, AnInstrumentThatDoesNotAnswerWithinASecondIsGivenUp) {
  ScpiResponder silent;
  CComPtr<IPropertyBag> bag = NewBag();
  Put(bag, u"IOSettingConnectionName", CComVariant(from_utf8(silent.Address()).c_str()));
  Put(bag, u"IOSettingSelectedHost", CComVariant(u"My Computer"));
  ASSERT_EQ(S_OK, settings->put_SelectedHost(CComVariant(u"labhost")));
  // The steady clock does not move when the system time is set, so the measured wait is real
  // elapsed time.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(S_OK, Read(bag));
  const auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // The probe's own second, not the session's usual two.
  EXPECT_GE(waited, 1000);
  // Leaves 900 ms for a slow machine and still rules out a wait of the session's full 2000 ms.
  EXPECT_LT(waited, 1900);
  // The responder may record the message a little later than it was sent, so the test waits for it
  // before looking at the log.
  ASSERT_TRUE(silent.WaitMessages(1));
  EXPECT_EQ("*IDN?", silent.Messages().front());
  EXPECT_EQ(u"My Computer", SelectedHost());
  EXPECT_EQ(u"<none>", ConnectedAddress());
}

// A client that knows only the ProgID and the member names, as a script host does.
TEST_F(Settings, RegisteredAndCreatableByItsProgIDWithItsDispatchIds) {
  auto r = vlr::testing::regsvr({"-s", vlr::testing::module_path("VlrDiscovery.so")});
  ASSERT_EQ(0, r.status) << r.output;
  CLSID clsid{};
  ASSERT_EQ(S_OK, CLSIDFromProgID(u"VlrDiscovery.CIOSettings", &clsid));
  EXPECT_TRUE(clsid == CLSID_CIOSettings);
  CComPtr<IDispatch> object;
  ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   reinterpret_cast<void**>(&object)));
  // A second interface on the same object, used at the end to see through the typed getter what
  // was put through Invoke.
  CComPtr<_CIOSettings> early = CComPtr<_CIOSettings>::from(object.operator->());
  EXPECT_TRUE(early);

  struct Case {
    const char16_t* name;
    DISPID id;
  };
  // The ids are written out as numbers because clients compiled against the type library store
  // them, and a changed id would break those clients. The lower-case selectedhost shows that names
  // are looked up without regard to case.
  const Case cases[] = {
      {u"SupportedModels", 0x68030006}, {u"AutomationServerVersion", 0x68030005}, {u"InstrumentClass", 0x68030004},
      {u"Hosts", 0x68030003},           {u"IOObject", 0x68030002},                {u"selectedhost", 0x68030001},
      {u"IOConfigurationObjects", 0x68030000}, {u"ReadProperties", 0x60030007}, {u"WriteProperties", 0x60030008},
  };
  for (const Case& c : cases) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(c.name)};
    DISPID id = 0;
    ASSERT_EQ(S_OK, object->GetIDsOfNames(IID_NULL, names, 1, 0, &id)) << to_utf8(c.name);
    EXPECT_EQ(c.id, id) << to_utf8(c.name);
  }

  CComVariant value(u"Oscilloscope");
  // A property put through IDispatch must pass its value as an argument named DISPID_PROPERTYPUT,
  // hence one argument and one named argument in put. The id used in the call is InstrumentClass
  // from the table above.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS put{&value, &named, 1, 1};
  ASSERT_EQ(S_OK, object->Invoke(0x68030004, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr));
  CComBSTR instrument_class;
  ASSERT_EQ(S_OK, early->get_InstrumentClass(&instrument_class));
  EXPECT_EQ(u"Oscilloscope", Text(instrument_class));
}

TEST(Collection, ItemsByIndexOrByAKeyThatIgnoresCase) {
  CComPtr<_Collection> c = NewCollection({u"alpha", u"beta"});
  CComVariant plain(u"no key");
  ASSERT_EQ(S_OK, c->Add(&plain, nullptr, nullptr, nullptr));
  // Placing before index 1 turns alpha, beta, no key into first, alpha, beta, no key. The next Add
  // finds its place by key, FIRST matching First, and puts second right behind it.
  CComVariant first(u"first"), first_key(u"First"), before(LONG{1});
  ASSERT_EQ(S_OK, c->Add(&first, &first_key, &before, nullptr));
  CComVariant second(u"second"), after(u"FIRST");
  ASSERT_EQ(S_OK, c->Add(&second, nullptr, nullptr, &after));
  EXPECT_EQ((std::vector<std::u16string>{u"first", u"second", u"alpha", u"beta", u"no key"}), Items(c));

  struct Case {
    CComVariant where;
    HRESULT hr;
    const char16_t* item;
  };
  // With five items, the indexes 1 to 5 are valid, so 0 and 6 are subscript errors, while an
  // unknown key is an invalid call. The double 5.0 counts as an index and finds the last item.
  const Case cases[] = {
      {CComVariant(u"BETA"), S_OK, u"beta"},
      {CComVariant(u"first"), S_OK, u"first"},
      {CComVariant(LONG{2}), S_OK, u"second"},
      {CComVariant(5.0), S_OK, u"no key"},
      {CComVariant(u"gamma"), kVbInvalidCall, nullptr},
      {CComVariant(LONG{0}), kVbSubscript, nullptr},
      {CComVariant(LONG{6}), kVbSubscript, nullptr},
  };
  for (const Case& k : cases) {
    // Item takes a pointer to a variant that is not const, so the constant table entry is copied
    // first.
    CComVariant where(k.where), item;
    EXPECT_EQ(k.hr, c->Item(&where, &item));
    if (k.item) {
      EXPECT_EQ(k.item, Text(item.bstrVal));
    }
  }

  CComVariant dup(u"again"), dup_key(u"ALPHA");
  EXPECT_EQ(kVbDuplicateKey, c->Add(&dup, &dup_key, nullptr, nullptr));
  CComVariant both_before(LONG{1}), both_after(LONG{2});
  // A place may be given as before or after, but not both, even when the two indexes are
  // neighbours.
  EXPECT_EQ(kVbInvalidCall, c->Add(&dup, nullptr, &both_before, &both_after));
  CComVariant remove(u"Alpha");
  ASSERT_EQ(S_OK, c->Remove(&remove));
  // Checked after the two refused Adds as well as the Remove, so it also proves that neither
  // refusal left an item behind.
  EXPECT_EQ((std::vector<std::u16string>{u"first", u"second", u"beta", u"no key"}), Items(c));

  CComPtr<IUnknown> unknown;
  ASSERT_EQ(S_OK, c->_NewEnum(&unknown));
  CComPtr<IEnumVARIANT> items = CComPtr<IEnumVARIANT>::from(unknown.operator->());
  ASSERT_TRUE(items);
  std::vector<std::u16string> walked;
  // Next overwrites the variant without freeing it, so Clear runs between the steps to release the
  // last text. The fetched count may be null because one item is asked for at a time, and the end
  // shows as a result other than S_OK.
  for (CComVariant v; items->Next(1, &v, nullptr) == S_OK; v.Clear()) walked.push_back(Text(v.bstrVal));
  EXPECT_EQ(Items(c), walked);
}

}  // namespace
