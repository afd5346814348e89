// Serial ports of the discovery control: the address that carries the line settings, the
// default configuration a host hands over, the per-port configurations of a scan, the settings
// dialog and dropping the handshake of a session.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>

#include <string>
#include <vector>

#include "IVlrSerialConfig_disp.h"
#include "VlrDiscovery.h"
#include "VlrIOUtils_disp.h"
#include "activation.h"
#include "atl.h"
#include "builtin_resource.h"
#include "common_dialogs.h"
#include "VlrCollection.h"
#include "builtin_resource.h"
#include "codepage.h"
#include "regsvr_runner.h"
#include "resources_agent.h"
#include "serial_dialog.h"
#include "serial_settings.h"
#include "shared_resources.h"
#include "standard_controls.h"

// After the COM headers: the LOCK_ macros of <fcntl.h> would shadow their names.
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Checks the serial part of vlr::discovery from the smallest pieces up to the whole dialog. The
// early tests call free functions on fake COM objects that log their calls and fail on request.
// The fixtures after them register the real modules, fill the thread's shared resources, and scan
// ports through SerialPorts, whose default configuration seeds each port. The dialog tests queue
// scripted answers first and then call Configure, which runs the queued step while its dialog is
// open and returns an address or a skip. One test goes down to a pseudo-terminal and reads the
// flags the session left on it.
CComBSTR Bstr(const std::string& s) { return CComBSTR(from_utf8(s).c_str()); }

// Uses EXPECT rather than ASSERT because a fatal gtest assertion returns without a value and so
// compiles only in a void function. After a failed creation the test therefore goes on with
// whatever pointer is here.
CComPtr<_Collection> NewCollection() {
  CComPtr<_Collection> c;
  EXPECT_EQ(CVlrCollection::Create(&c), S_OK);
  return c;
}
// Appends an item under a key ("" for none).
void Put(_Collection* c, const VARIANT& item, const std::string& key) {
  // Add takes non-const VARIANT pointers, so the caller's const item is copied into a local first.
  // An empty key becomes a null pointer, not an empty string, so the item goes in with no key at
  // all.
  CComVariant value(item), k;
  if (!key.empty()) k = CComVariant(Bstr(key));
  ASSERT_EQ(c->Add(&value, key.empty() ? nullptr : &k, nullptr, nullptr), S_OK);
}

using vlr::discovery::SerialIdentifyClick;
using vlr::discovery::SerialPorts;

// The thread's shared resources as a control leaves them: the agent, its current resource
// object (the built-in US one unless a test gives another) and the local-host text.
void UseResources(IVlrResource* resource) {
  // Can run twice in a test: the fixture's SetUp installs the built-in texts, and a test may then
  // put its own object over them. The second call keeps the agent that is already there and
  // replaces the resource object and the local-host text.
  DiscoverySharedResources& shared = ThreadSharedResources();
  if (!shared.agent) shared.agent = std::make_shared<CVlrResourcesAgent>();
  CComPtr<IVlrResource> current;
  if (resource) {
    ASSERT_EQ(shared.agent->SetResources(resource), S_OK);
    current = resource;
  } else {
    ASSERT_EQ(shared.agent->LoadResourcesForObject(kDiscoveryResourceCategory, 0, &current), S_OK);
  }
  // Reached only when the agent accepted or loaded an object, since the assertions above return
  // first. A failure up there leaves the earlier shared resource in place.
  shared.resource = current;
  CComBSTR local;
  ASSERT_EQ(current->LoadResString(IDS_DISCOVERY_LOCAL_HOST, &local), S_OK);
  // The length is taken from the BSTR's own prefix, not by looking for a terminator.
  shared.local_host = std::u16string(local.m_str, SysStringLen(local.m_str));
}

// Every call gives a separate settings object, so whatever a test puts into one cannot show up in
// another.
CComPtr<_CIOSettings> NewSettings() {
  CComPtr<_CIOSettings> s;
  EXPECT_EQ(CoCreateInstance(CLSID_CIOSettings, nullptr, CLSCTX_ALL, IID__CIOSettings, reinterpret_cast<void**>(&s)),
            S_OK);
  return s;
}

// A failure whose error information says what went wrong.
void ExpectFailure(HRESULT hr, const std::string& description) {
  // Expects the failing call as its argument or just before it: GetErrorInfo hands over the
  // thread's error object and clears it, so a COM call in between could replace the text. It
  // answers S_FALSE when there is none, which the S_OK comparison below rejects.
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  CComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  CComBSTR text;
  ASSERT_EQ(info->GetDescription(&text), S_OK);
  EXPECT_EQ(text.to_utf8(), description);
}

// Line settings as four numbers in the interface's terms.
struct Line {
  // The tests fill this by position, so the order of the fields matters. {19200, 3, 7, 2} is 19200
  // baud, even parity, 7 data bits and XON/XOFF; parity 1 is none and 2 odd, handshake 3 is
  // RTS/CTS and 4 DTR/DSR.
  LONG baud, parity, bits, handshake;
  bool operator==(const Line&) const = default;
};

// A configuration that writes down each member called; one member can be made to fail.
class RecordingConfig : public CComObjectRootEx<CComSingleThreadModel>,
                        public IDispatchImpl<RecordingConfig, IVlrSerialConfig> {
 public:
  BEGIN_COM_MAP(RecordingConfig)
  COM_INTERFACE_ENTRY(IVlrSerialConfig)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()

  HRESULT get_Parity(LONG* v) override { return Get("Parity", line.parity, v); }
  HRESULT put_Parity(LONG v) override { return Put("Parity", line.parity, v); }
  HRESULT get_BaudRate(LONG* v) override { return Get("BaudRate", line.baud, v); }
  HRESULT put_BaudRate(LONG v) override { return Put("BaudRate", line.baud, v); }
  HRESULT get_DataBits(LONG* v) override { return Get("DataBits", line.bits, v); }
  HRESULT put_DataBits(LONG v) override { return Put("DataBits", line.bits, v); }
  HRESULT get_Handshake(LONG* v) override { return Get("Handshake", line.handshake, v); }
  HRESULT put_Handshake(LONG v) override { return Put("Handshake", line.handshake, v); }

  // The same values a newly created real configuration is expected to hold, as the
  // default-configuration test checks.
  Line line{9600, 1, 8, 4};
  std::vector<std::string> calls;
  // Compared with the whole log entry, so it needs the verb, one space and the member name. Left
  // empty it matches no entry, and every call succeeds.
  std::string failing;  // "get DataBits", say

 private:
  // The call is logged before the failure check, so a refused call still appears in the log. On a
  // refusal the output is not written and the caller's variable keeps its value.
  HRESULT Get(const char* name, LONG value, LONG* out) {
    calls.push_back(std::string("get ") + name);
    if (calls.back() == failing) return E_ACCESSDENIED;
    *out = value;
    return S_OK;
  }
  // Takes the field by reference and changes it only on success; a refused put is logged but
  // leaves the line as it was.
  HRESULT Put(const char* name, LONG& value, LONG v) {
    calls.push_back(std::string("put ") + name);
    if (calls.back() == failing) return E_ACCESSDENIED;
    value = v;
    return S_OK;
  }
};

// The returned smart pointer holds the object's reference, while the raw pointer is only borrowed
// for reading the log and setting failures. It is valid just as long as the smart pointer, or
// another reference, lives.
CComPtr<IVlrSerialConfig> Recording(RecordingConfig** raw, Line line = {9600, 1, 8, 4}) {
  CComObject<RecordingConfig>* p = nullptr;
  EXPECT_EQ(CComObject<RecordingConfig>::CreateInstance(&p), S_OK);
  p->line = line;
  *raw = p;
  return CComPtr<IVlrSerialConfig>(p);
}

// Starts from zeros, so a getter that fails leaves a 0 in its field and shows up in the comparison
// as well as in its own check.
Line LineOf(IVlrSerialConfig* c) {
  Line l{};
  EXPECT_EQ(c->get_BaudRate(&l.baud), S_OK);
  EXPECT_EQ(c->get_Parity(&l.parity), S_OK);
  EXPECT_EQ(c->get_DataBits(&l.bits), S_OK);
  EXPECT_EQ(c->get_Handshake(&l.handshake), S_OK);
  return l;
}

// A failing put ends this helper only, not the test that called it, and the settings put before it
// stay changed.
void SetLine(IVlrSerialConfig* c, const Line& l) {
  ASSERT_EQ(c->put_BaudRate(l.baud), S_OK);
  ASSERT_EQ(c->put_Parity(l.parity), S_OK);
  ASSERT_EQ(c->put_DataBits(l.bits), S_OK);
  ASSERT_EQ(c->put_Handshake(l.handshake), S_OK);
}

// Pins the exact text of the address: port, two colons, then the four keywords in fixed order. An
// unknown code empties only its own value, and the name, equals sign and comma stay. For COM10,
// handshake 1 gives a bare "HANDSHAKE=" at the end while the other three are filled.
TEST(SerialAddress, JoinsThePortAndTheKeywordsOfItsFourSettings) {
  struct Case {
    const char* port;
    Line line;
    const char* address;
  } const kCases[] = {
      {"COM1", {9600, 1, 8, 4}, "COM1::BAUD=9600,PARITY=NONE,SIZE=8,HANDSHAKE=DTR_DSR"},
      {"COM2", {300, 2, 5, 2}, "COM2::BAUD=300,PARITY=ODD,SIZE=5,HANDSHAKE=XON_XOFF"},
      {"COM3", {128000, 3, 7, 3}, "COM3::BAUD=128000,PARITY=EVEN,SIZE=7,HANDSHAKE=RTS_CTS"},
      {"COM10", {115200, 1, 6, 1}, "COM10::BAUD=115200,PARITY=NONE,SIZE=6,HANDSHAKE="},
      // Codes the address does not know give empty keywords.
      {"COM4", {1234, 0, 9, 5}, "COM4::BAUD=,PARITY=,SIZE=,HANDSHAKE="},
      {"COM5", {9601, 4, 4, 0}, "COM5::BAUD=,PARITY=,SIZE=,HANDSHAKE="},
  };
  for (const Case& c : kCases) {
    RecordingConfig* raw = nullptr;
    CComPtr<IVlrSerialConfig> config = Recording(&raw, c.line);
    std::string address;
    ASSERT_EQ(vlr::discovery::BuildSerialAddress(c.port, config, &address), S_OK) << c.address;
    EXPECT_EQ(address, c.address);
  }
  // Every rate of the table, and nothing between them.
  const LONG kRates[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 128000};
  for (LONG r : kRates) {
    EXPECT_EQ(vlr::discovery::BaudKeyword(r), std::to_string(r));
    // Neighbouring rates lie at least 300 apart, so one more than a listed rate is never itself
    // listed: 9600 gives "9600" and 9601 gives an empty keyword.
    EXPECT_EQ(vlr::discovery::BaudKeyword(r + 1), "") << r + 1;
  }
}

// Building reads baud, parity, data bits, handshake, while copying puts baud, data bits,
// handshake, parity. The two orders differ, and the exact logs fix both, so reordering either
// function breaks this test.
TEST(SerialAddress, ReadsAndCopiesTheSettingsInTheirOrderAndStopsAtAFailure) {
  RecordingConfig* from = nullptr;
  RecordingConfig* to = nullptr;
  CComPtr<IVlrSerialConfig> a = Recording(&from, {19200, 3, 7, 2});
  CComPtr<IVlrSerialConfig> b = Recording(&to);
  std::string address;
  ASSERT_EQ(vlr::discovery::BuildSerialAddress("COM1", a, &address), S_OK);
  EXPECT_EQ(from->calls, (std::vector<std::string>{"get BaudRate", "get Parity", "get DataBits", "get Handshake"}));

  from->calls.clear();
  ASSERT_EQ(vlr::discovery::CopySerialConfiguration(a, b), S_OK);
  EXPECT_EQ(to->calls, (std::vector<std::string>{"put BaudRate", "put DataBits", "put Handshake", "put Parity"}));
  EXPECT_EQ(to->line, (Line{19200, 3, 7, 2}));

  // A failing read ends each at once with its result; nothing is half-built.
  from->failing = "get DataBits";
  // A recognisable text is stored first, so the check can tell an output left alone from one that
  // was cleared.
  address = "unchanged";
  EXPECT_EQ(vlr::discovery::BuildSerialAddress("COM1", a, &address), E_ACCESSDENIED);
  EXPECT_EQ(address, "unchanged");
  to->calls.clear();
  EXPECT_EQ(vlr::discovery::CopySerialConfiguration(a, b), E_ACCESSDENIED);
  // The baud rate was already put when the read of the data bits failed. Copying thus goes setting
  // by setting instead of reading all four first, and a target can keep the settings that came
  // before the failure.
  EXPECT_EQ(to->calls, (std::vector<std::string>{"put BaudRate"}));
}

// The test is on the start of the text alone. "telecom-lab" and "XCOM1" contain the letters
// further in and do not count, "ASR" is one letter short, and "CO M1" is broken by the space.
TEST(SerialEntry, IsAnEntryStartingWithComOrAsrlInAnyCase) {
  struct Case {
    const char* entry;
    bool serial;
  } const kCases[] = {
      {"COM1", true},
      {"com12", true},
      {"cOm", true},
      {"ASRL1::INSTR", true},
      {"asrl3::INSTR", true},
      {"TCPIP0::labcomputer::5025::SOCKET", false},
      {"gen.example.com", false},
      {"telecom-lab", false},
      {"XCOM1", false},
      {"ASR", false},
      {"GPIB0::10::INSTR", false},
      {"CO M1", false},
      {"", false},
  };
  for (const Case& c : kCases) EXPECT_EQ(vlr::discovery::IsSerialEntry(c.entry), c.serial) << c.entry;
}

// A session that writes down the handshake options put; one of them can be made to fail.
class RecordingSession : public CComObjectRootEx<CComSingleThreadModel>,
                         public IDispatchImpl<RecordingSession, IVlrSerialSession> {
 public:
  BEGIN_COM_MAP(RecordingSession)
  COM_INTERFACE_ENTRY(IVlrSerialSession)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  HRESULT put_HandshakeOption1(LONG v) override { return Put(1, v); }
  HRESULT put_HandshakeOption2(LONG v) override { return Put(2, v); }
  HRESULT put_HandshakeOption3(LONG v) override { return Put(3, v); }
  // Each entry is the option number, an equals sign and the value, so "2=1" means option 2 was set
  // to 1.
  std::vector<std::string> puts;
  // The number of the option whose put fails. The options are numbered 1 to 3, so 0 lets all of
  // them succeed.
  int failing = 0;

 private:
  // Logs before it decides on the result, so the put that fails is the last entry when the caller
  // stops there.
  HRESULT Put(int option, LONG v) {
    puts.push_back(std::to_string(option) + "=" + std::to_string(v));
    return option == failing ? E_FAIL : S_OK;
  }
};

// An object that is no serial session (as a GPIB, LAN or USB session is not).
class PlainObject : public CComObjectRootEx<CComSingleThreadModel>,
                    public IDispatchImpl<PlainObject, IVlrGpibSession> {
 public:
  // The map offers no IVlrSerialSession, so a query for it fails; that is how DropHandshake meets
  // an object it has to leave alone.
  BEGIN_COM_MAP(PlainObject)
  COM_INTERFACE_ENTRY(IVlrGpibSession)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  HRESULT put_SRQEnable(LONG) override { return S_OK; }
};

// The order is option 2, option 3, option 1, and a failure ends the sequence. With option 2
// failing the log holds "2=1" alone. With option 1 failing it looks the same as full success,
// because option 1 comes last.
TEST(DropHandshake, PutsDtrOnRtsOffNoFlowControlAndStopsQuietlyAtAFailure) {
  struct Case {
    int failing;
    std::vector<std::string> puts;
  } const kCases[] = {
      {0, {"2=1", "3=0", "1=0"}},
      {2, {"2=1"}},
      {3, {"2=1", "3=0"}},
      {1, {"2=1", "3=0", "1=0"}},
  };
  for (const Case& c : kCases) {
    CComObject<RecordingSession>* p = nullptr;
    ASSERT_EQ(CComObject<RecordingSession>::CreateInstance(&p), S_OK);
    // Holds the reference that keeps the session alive, so its log can still be read through the
    // raw pointer after the call.
    CComPtr<IVlrSerialSession> keep(p);
    p->failing = c.failing;
    vlr::discovery::DropHandshake(keep);
    EXPECT_EQ(p->puts, c.puts) << c.failing;
  }
  CComObject<PlainObject>* plain = nullptr;
  ASSERT_EQ(CComObject<PlainObject>::CreateInstance(&plain), S_OK);
  CComPtr<IVlrGpibSession> keep(plain);
  vlr::discovery::DropHandshake(keep);  // nothing to do, nothing to report
  vlr::discovery::DropHandshake(nullptr);
}

// The configuration class registered, and the control's shared resources as a control's
// initialization leaves them, with the built-in US texts.
class SerialPortsTest : public ::testing::Test {
 protected:
  // COM must be initialized before anything else here. The modules are registered next, so that
  // their classes can be created by CLSID, and the shared resources come last. A module that fails
  // to register ends the setup with the registration output as the message.
  void SetUp() override {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    for (const char* module : {"VlrRS232.so", "VlrIOUtils.so", "VlrDiscovery.so"}) {
      const vlr::testing::RegsvrResult r = vlr::testing::regsvr({"-s", vlr::testing::module_path(module)});
      ASSERT_EQ(r.status, 0) << r.output;
    }
    UseResources(nullptr);
  }
  void TearDown() override {
    // The shared resources hold COM references, which have to be released while COM is still
    // initialized, hence before CoUninitialize.
    ReleaseAllSharedResources();
    CoUninitialize();
  }

  static CComPtr<IVlrSerialConfig> NewConfig(Line line) {
    CComPtr<IVlrSerialConfig> c;
    EXPECT_EQ(vlr::discovery::NewSerialConfiguration(&c), S_OK);
    // After a failed creation the pointer may be null, and setting the line through it would crash
    // the run instead of reporting the failure.
    if (c) SetLine(c, line);
    return c;
  }
};

// Position decides, not the key: in the third case the text and the settings object are passed
// over and "first" under "C" wins, although "second" sits later under "RS232". Without a serial
// configuration among the items the call still succeeds and gives a new object.
TEST_F(SerialPortsTest, TheDefaultIsTheFirstSerialConfigurationTheHostGivesElseANewOne) {
  CComPtr<IVlrSerialConfig> first = NewConfig({19200, 2, 7, 3});
  CComPtr<IVlrSerialConfig> second = NewConfig({300, 3, 5, 2});
  CComPtr<_CIOSettings> other = NewSettings();
  struct Item {
    CComVariant value;
    const char* key;
  };
  struct Case {
    const char* what;
    bool collection;
    std::vector<Item> items;
    IVlrSerialConfig* expected;  // null: a new configuration
  } const kCases[] = {
      {"no collection", false, {}, nullptr},
      {"an empty collection", true, {}, nullptr},
      {"others before it, under any key", true,
       {{CComVariant(u"text"), "A"}, {CComVariant(static_cast<IDispatch*>(other.get())), "B"},
        {CComVariant(static_cast<IDispatch*>(first.get())), "C"},
        {CComVariant(static_cast<IDispatch*>(second.get())), "RS232"}},
       first},
      {"none that is one", true, {{CComVariant(LONG(5)), "RS232"}, {CComVariant(static_cast<IDispatch*>(other.get())), ""}},
       nullptr},
  };
  for (const Case& c : kCases) {
    CComPtr<_CIOSettings> settings = NewSettings();
    if (c.collection) {
      CComPtr<_Collection> objects = NewCollection();
      for (const Item& i : c.items) Put(objects, i.value, i.key);
      ASSERT_EQ(settings->put_IOConfigurationObjects(objects), S_OK);
    }
    CComPtr<IVlrSerialConfig> found;
    ASSERT_EQ(vlr::discovery::FindSerialConfiguration(settings, &found), S_OK) << c.what;
    ASSERT_TRUE(found);
    if (c.expected) {
      // Compares addresses, not settings: the caller must get the very object the host put in, not
      // a copy with equal values.
      EXPECT_EQ(found.get(), c.expected) << c.what;
    } else {
      EXPECT_NE(found.get(), first.get());
      EXPECT_NE(found.get(), second.get());
      // The configuration class's own initial values.
      EXPECT_EQ(LineOf(found), (Line{9600, 1, 8, 4})) << c.what;
    }
  }
}

// The first BeginScan settles the default for the life of the SerialPorts object, and later ones
// only empty the list of ports. AddPort gives each port a configuration of its own with the
// default's values, so editing COM1 changes neither the default nor a port added later.
TEST_F(SerialPortsTest, EveryScanStartsEachPortFromTheDefaultWhichIsFoundOnceForLife) {
  CComPtr<IVlrSerialConfig> host_default = NewConfig({19200, 3, 7, 2});
  CComPtr<_CIOSettings> settings = NewSettings();
  CComPtr<_Collection> objects = NewCollection();
  Put(objects, CComVariant(static_cast<IDispatch*>(host_default.get())), "RS232");
  ASSERT_EQ(settings->put_IOConfigurationObjects(objects), S_OK);

  SerialPorts ports;
  ASSERT_EQ(ports.BeginScan(settings), S_OK);
  EXPECT_EQ(ports.DefaultConfiguration(), host_default.get()) << "shared with the host, not copied";
  ASSERT_EQ(ports.AddPort("COM1"), S_OK);
  ASSERT_EQ(ports.AddPort("COM2"), S_OK);
  // The port was added as "COM1" and is looked up as "com1", so the lookup must ignore case.
  IVlrSerialConfig* com1 = ports.PortConfiguration("com1");
  ASSERT_NE(com1, nullptr);
  EXPECT_NE(com1, host_default.get());
  EXPECT_EQ(LineOf(com1), (Line{19200, 3, 7, 2}));
  ASSERT_EQ(com1->put_BaudRate(300), S_OK);
  EXPECT_EQ(LineOf(host_default).baud, 19200) << "a port's own settings do not reach the default";

  // The same address twice in one scan cannot be kept twice.
  ExpectFailure(ports.AddPort("COM2"), "This key is already associated with an element of this collection");

  // A later scan with other settings keeps the default and starts the ports afresh.
  CComPtr<_CIOSettings> later = NewSettings();
  // These settings carry no serial configuration. Had the default been looked up again, it would
  // be a new object with 9600 baud and not the host's 19200.
  ASSERT_EQ(ports.BeginScan(later), S_OK);
  EXPECT_EQ(ports.DefaultConfiguration(), host_default.get());
  // The earlier COM1, with its 300 baud, is gone until the port is added again, and a lookup for a
  // port that is not there gives null.
  EXPECT_EQ(ports.PortConfiguration("COM1"), nullptr);
  ASSERT_EQ(ports.AddPort("COM1"), S_OK);
  EXPECT_EQ(LineOf(ports.PortConfiguration("COM1")), (Line{19200, 3, 7, 2}));
  EXPECT_EQ(ports.PortCount(), 1);
}

// A pseudo-terminal stands in for the serial line: the session opens its slave side under the name
// COM7, and the test reads the line flags from the same device.
TEST_F(SerialPortsTest, DropHandshakeTurnsOffTheFlowControlOfARealSerialLine) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  // ptsname returns a pointer to a static buffer that a later call may overwrite, so the path is
  // copied at once.
  const std::string line = ::ptsname(master);
  // Opens the device anew on each call. Terminal settings belong to the device and not to one
  // descriptor, so this sees what the session set through its own descriptor. O_NOCTTY keeps the
  // terminal from becoming the controlling one of the test process.
  auto flags = [&line] {
    termios t{};
    const int fd = ::open(line.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::tcgetattr(fd, &t), 0);
    ::close(fd);
    return t.c_iflag;
  };
  ::setenv("VLR_IO_RESOURCES", ("COM7@" + line).c_str(), 1);
  {
    // The environment variable that maps COM7 to the device is set before the manager is created.
    // The inner block releases session and manager before the master side is closed, so the line
    // does not hang up under an open session.
    CComPtr<IVlrIOManager> manager;
    ASSERT_EQ(CoCreateInstance(CLSID_VlrIOManager, nullptr, CLSCTX_ALL, IID_IVlrIOManager,
                               reinterpret_cast<void**>(&manager)),
              S_OK);
    CComPtr<IVlrIOSession> session;
    ASSERT_EQ(manager->Open(Bstr("COM7::BAUD=9600,PARITY=NONE,SIZE=8,HANDSHAKE=XON_XOFF"), &session), S_OK);
    // Shows first that the XON_XOFF in the address really reached the line; otherwise the check
    // after DropHandshake would pass on a line that never had flow control.
    EXPECT_TRUE(flags() & IXON);
    vlr::discovery::DropHandshake(session);
    EXPECT_FALSE(flags() & IXON);
  }
  ::close(master);
}

// A resource object whose every text names its id, so a test sees which id went where.
class NamingResource : public CComObjectRootEx<CComSingleThreadModel>, public CVlrBuiltInResource<NamingResource> {
 public:
  BEGIN_COM_MAP(NamingResource)
  COM_INTERFACE_ENTRY(IVlrResource)
  COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  static constexpr VlrResourceFacts kFacts{u"Arial", 8, 1, u"Test", 7, 1, 0, u"1.0.0.0", u"t.hlp"};
  // Id 305 gives the text "#305". The output is set to null before the failure check, so a missing
  // text leaves a null string and not an old pointer.
  HRESULT LoadResString(LONG id, BSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    if (id == missing) return E_FAIL;
    *text = SysAllocString(from_utf8("#" + std::to_string(id)).c_str());
    return S_OK;
  }
  // The one id whose text fails to load. With the initial 0, the ids the tests look at all load.
  LONG missing = 0;
};

// Serial ports scanned from a host default, and a dialog answerer for the settings dialog.
class SerialDialogTest : public SerialPortsTest {
 protected:
  // The settings hold no serial configuration, so BeginScan makes a new default. Its line is
  // changed before the ports are added because each port starts from the default: COM1 and COM2
  // both begin at 19200 baud, odd parity, 7 bits, RTS/CTS.
  void SetUp() override {
    SerialPortsTest::SetUp();
    settings = NewSettings();
    ASSERT_EQ(ports.BeginScan(settings), S_OK);
    SetLine(ports.DefaultConfiguration(), {19200, 2, 7, 3});
    ASSERT_EQ(ports.AddPort("COM1"), S_OK);
    ASSERT_EQ(ports.AddPort("COM2"), S_OK);
  }
  // The configurations go before their module does.
  void TearDown() override {
    // Members would otherwise live until the fixture is destroyed, which is after the base
    // TearDown has uninitialized COM. Assigning an empty object releases the configurations here.
    ports = SerialPorts();
    settings = nullptr;
    SerialPortsTest::TearDown();
  }
  // The cast to a reference throws std::bad_cast if the control under this name is of another
  // type, so a wrong form fails at once instead of being read wrongly.
  static RS232SettingsControl& Part(vlr::forms::Form& f) {
    return dynamic_cast<RS232SettingsControl&>(f.Controls()("VlrRS232Ctl1"));
  }
  // findText gives -1 for a text the list lacks, and setting that index would silently clear the
  // selection, so the assertion comes first.
  static void Choose(vlr::forms::Form& f, RS232SettingsControl::Field field, const char* text) {
    QComboBox* list = Part(f).List(field);
    const int i = list->findText(text);
    ASSERT_GE(i, 0) << text;
    list->setCurrentIndex(i);
  }
  static void Press(vlr::forms::Form& f, const char* button) {
    dynamic_cast<vlr::forms::CommandButton&>(f.Controls()(button)).click();
  }

  CComPtr<_CIOSettings> settings;
  SerialPorts ports;
  // Steps are queued with Then and used up one per dialog, in order. A pending count of 0 at the
  // end therefore proves that every expected dialog was really shown.
  std::shared_ptr<vlr::forms::ScriptedDialogAnswerer> answerer = std::make_shared<vlr::forms::ScriptedDialogAnswerer>();
};

TEST_F(SerialDialogTest, ConfirmingTakesTheChosenSettingsIntoThePortAndItsAddress) {
  // This step only runs later, inside Configure, while the dialog is open. It must be queued
  // before that call, because Configure does not return until the dialog has been answered.
  answerer->Then([](vlr::win::ModalRequest& r) -> LONG_PTR {
    EXPECT_EQ(r.kind, vlr::win::ModalKind::Form);
    auto& f = static_cast<vlr::forms::FormRequest&>(r).form;
    EXPECT_EQ(f.Caption(), "COM1 Settings");
    EXPECT_EQ(dynamic_cast<vlr::forms::CommandButton&>(f.Controls()("closeBtn")).Caption(), "&OK");
    EXPECT_EQ(dynamic_cast<vlr::forms::CommandButton&>(f.Controls()("CancelBtn")).Caption(), "&Cancel");
    // The part shows the port's settings and the labels of the resource object.
    RS232SettingsControl& part = Part(f);
    EXPECT_EQ(part.List(RS232SettingsControl::kBaudRate)->currentText().toStdString(), "19200");
    EXPECT_EQ(part.List(RS232SettingsControl::kParity)->currentText().toStdString(), "Odd");
    EXPECT_EQ(part.List(RS232SettingsControl::kDataBits)->currentText().toStdString(), "7");
    EXPECT_EQ(part.List(RS232SettingsControl::kHandshake)->currentText().toStdString(), "RTS/CTS");
    EXPECT_EQ(part.Caption(RS232SettingsControl::kBaudRate)->text().toStdString(), "Baud Rate:");
    EXPECT_EQ(part.Caption(RS232SettingsControl::kHandshake)->text().toStdString(), "Handshake:");
    Choose(f, RS232SettingsControl::kBaudRate, "38400");
    Choose(f, RS232SettingsControl::kParity, "None");
    Choose(f, RS232SettingsControl::kDataBits, "8");
    Choose(f, RS232SettingsControl::kHandshake, "DTR/DSR");
    Press(f, "closeBtn");
    return IDOK;
  });
  vlr::win::ScopedModalAnswerer scope(answerer);
  SerialIdentifyClick click(ports);
  std::string address;
  ASSERT_EQ(click.Configure("COM1", &address), S_OK);
  EXPECT_EQ(address, "COM1::BAUD=38400,PARITY=NONE,SIZE=8,HANDSHAKE=DTR_DSR");
  // The four choices come back as codes: 38400, "None" as 1, 8 and "DTR/DSR" as 4. The next check
  // makes sure COM2 still has the values it was added with.
  EXPECT_EQ(LineOf(ports.PortConfiguration("COM1")), (Line{38400, 1, 8, 4}));
  EXPECT_EQ(LineOf(ports.PortConfiguration("COM2")), (Line{19200, 2, 7, 3}));
  EXPECT_EQ(answerer->pending(), 0u);
}

// Both ways out give S_FALSE, which is a success code, so a caller has to compare with S_OK to
// notice the skip; SUCCEEDED would be true here as well.
TEST_F(SerialDialogTest, CancelOrClosingTheFrameSkipsThePortAndKeepsItsSettings) {
  struct Case {
    const char* how;
    std::function<void(vlr::forms::Form&)> leave;
  } const kCases[] = {
      {"Cancel", [](vlr::forms::Form& f) { Press(f, "CancelBtn"); }},
      {"the frame", [](vlr::forms::Form& f) { f.Unload(vlr::forms::vbFormControlMenu); }},
  };
  for (const Case& c : kCases) {
    answerer->Then([&c](vlr::win::ModalRequest& r) -> LONG_PTR {
      auto& f = static_cast<vlr::forms::FormRequest&>(r).form;
      // A change is made before leaving; without it, unchanged settings afterwards would prove
      // nothing.
      Choose(f, RS232SettingsControl::kBaudRate, "300");
      c.leave(f);
      EXPECT_FALSE(f.Visible()) << c.how;
      return IDCANCEL;
    });
    vlr::win::ScopedModalAnswerer scope(answerer);
    SerialIdentifyClick click(ports);
    std::string address = "untouched";
    EXPECT_EQ(click.Configure("COM2", &address), S_FALSE) << c.how;
    EXPECT_EQ(address, "untouched");
    EXPECT_EQ(LineOf(ports.PortConfiguration("COM2")), (Line{19200, 2, 7, 3})) << c.how;
  }
  EXPECT_EQ(answerer->pending(), 0u);
}

// The form belongs to the SerialIdentifyClick object, so both entries show the same form, and the
// addresses noted in the steps stay usable while the click lives. COM1's abandoned XON/XOFF must
// not leak: COM2 still reports RTS_CTS.
TEST_F(SerialDialogTest, OneDialogServesAClickAndStartsAfreshAfterAConfirmedEntry) {
  std::vector<vlr::forms::Form*> shown;
  // The first entry is cancelled after a change, the second confirmed as shown: the change
  // made for the first must not reach the second.
  answerer->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    auto& f = static_cast<vlr::forms::FormRequest&>(r).form;
    shown.push_back(&f);
    Choose(f, RS232SettingsControl::kHandshake, "XON/XOFF");
    Press(f, "CancelBtn");
    return IDCANCEL;
  });
  answerer->Then([&](vlr::win::ModalRequest& r) -> LONG_PTR {
    auto& f = static_cast<vlr::forms::FormRequest&>(r).form;
    shown.push_back(&f);
    EXPECT_EQ(f.Caption(), "COM2 Settings");
    Press(f, "closeBtn");
    return IDOK;
  });
  vlr::win::ScopedModalAnswerer scope(answerer);
  SerialIdentifyClick click(ports);
  std::string address;
  EXPECT_EQ(click.Configure("COM1", &address), S_FALSE);
  ASSERT_EQ(click.Configure("COM2", &address), S_OK);
  EXPECT_EQ(address, "COM2::BAUD=19200,PARITY=ODD,SIZE=7,HANDSHAKE=RTS_CTS");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], shown[1]);
  EXPECT_FALSE(shown[1]->Loaded()) << "unloaded after the confirmed entry";
}

// 1234 baud has no list entry, so nothing is selected, and confirming must not write that lack of
// a choice back. The port keeps 1234 and handshake 1, while the address shows both as empty
// keywords because it has no words for them.
TEST_F(SerialDialogTest, SettingsTheListsDoNotOfferPassThroughUnchanged) {
  SetLine(ports.PortConfiguration("COM1"), {1234, 1, 8, 1});
  answerer->Then([](vlr::win::ModalRequest& r) -> LONG_PTR {
    auto& f = static_cast<vlr::forms::FormRequest&>(r).form;
    EXPECT_EQ(Part(f).List(RS232SettingsControl::kBaudRate)->currentIndex(), -1);
    Press(f, "closeBtn");
    return IDOK;
  });
  vlr::win::ScopedModalAnswerer scope(answerer);
  SerialIdentifyClick click(ports);
  std::string address;
  ASSERT_EQ(click.Configure("COM1", &address), S_OK);
  EXPECT_EQ(address, "COM1::BAUD=,PARITY=NONE,SIZE=8,HANDSHAKE=");
  EXPECT_EQ(LineOf(ports.PortConfiguration("COM1")), (Line{1234, 1, 8, 1}));
}

// The scan added COM1 and COM2 only, so COM3 has no configuration to edit. Configure has to fail
// with error information before it opens a form.
TEST_F(SerialDialogTest, AnEntryTheScanGaveNoConfigurationFailsWithoutADialog) {
  vlr::win::ScopedModalAnswerer scope(answerer);  // no step: any dialog would stop the test
  SerialIdentifyClick click(ports);
  std::string address;
  ExpectFailure(click.Configure("COM3", &address), "Invalid procedure call or argument");
}

TEST_F(SerialDialogTest, TheDialogAndThePartTakeTheirTextsFromTheCurrentResourceObject) {
  CComObject<NamingResource>* naming = nullptr;
  ASSERT_EQ(CComObject<NamingResource>::CreateInstance(&naming), S_OK);
  CComPtr<IVlrResource> resource(naming);
  // Replaces the texts that SetUp installed, and does so before the click object exists, so its
  // form can only pick up the new ones.
  UseResources(resource);
  answerer->Then([](vlr::win::ModalRequest& r) -> LONG_PTR {
    auto& f = static_cast<vlr::forms::FormRequest&>(r).form;
    EXPECT_EQ(f.Caption(), "COM1 #305");
    EXPECT_EQ(dynamic_cast<vlr::forms::CommandButton&>(f.Controls()("closeBtn")).Caption(), "#105");
    EXPECT_EQ(dynamic_cast<vlr::forms::CommandButton&>(f.Controls()("CancelBtn")).Caption(), "#101");
    const char* kLabels[] = {"#450", "#451", "#452", "#453"};
    // Relies on the order of the Field values: label i must carry id 450 + i, so the data bits, at
    // index 2, show "#452". Reordering the fields breaks this match.
    for (int i = 0; i < RS232SettingsControl::kFields; ++i)
      EXPECT_EQ(Part(f).Caption(RS232SettingsControl::Field(i))->text().toStdString(), kLabels[i]);
    Press(f, "CancelBtn");
    return IDCANCEL;
  });
  vlr::win::ScopedModalAnswerer scope(answerer);
  SerialIdentifyClick click(ports);
  std::string address;
  EXPECT_EQ(click.Configure("COM1", &address), S_FALSE);

  // Handed a resource object that lacks one of its texts, the part keeps its labels.
  ComSettingsForm form;
  CComPtr<VlrResourceClient> client;
  ASSERT_EQ(form.ResourceClient(&client), S_OK);
  // Gives the part a complete resource object first, so there is a known state to fall back on
  // when the next one is refused.
  ASSERT_EQ(client->putref_Resources(resource), S_OK);
  CComObject<NamingResource>* lacking = nullptr;
  ASSERT_EQ(CComObject<NamingResource>::CreateInstance(&lacking), S_OK);
  CComPtr<IVlrResource> keep(lacking);
  // 452 is the data bits label, so a loader going through the labels in order gets two good texts
  // before it meets the failing one.
  lacking->missing = 452;
  EXPECT_EQ(client->putref_Resources(keep), E_FAIL);
  CComPtr<IVlrResource> current;
  ASSERT_EQ(client->get_Resources(&current), S_OK);
  // The refused object must not stay attached: the client still answers the earlier one, by
  // address.
  EXPECT_EQ(current.get(), resource.get());
  EXPECT_EQ(Part(form).Caption(RS232SettingsControl::kDataBits)->text().toStdString(), "#452");
  LONG country = 0;
  ASSERT_EQ(client->get_CountryCode(&country), S_OK);
  // The value comes from the fifth entry of kFacts, which shows that the country code is taken
  // from the resource object the client kept.
  EXPECT_EQ(country, 7);
  form.Unload();
}

}  // namespace
