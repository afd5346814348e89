// The editor program as an automation server, driven from other processes as users' programs
// drive it: a client program of the tests' own, this test process, and a Python script on Gio.
#include "automation_fixture.h"

using namespace automation_test;

TEST_F(EditorServer, RegistrationWritesTheLocalServerAndProgIDsAndUnregistrationRemovesThem) {
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"vlrWaveformEditor.Application", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_Application);
  ASSERT_EQ(CLSIDFromProgID(u"vlrWaveformEditor.Application.1", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_Application);
  LPOLESTR progid = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_Application, &progid), S_OK);
  EXPECT_EQ(to_utf8(progid), "vlrWaveformEditor.Application.1");
  CoTaskMemFree(progid);
  char16_t key[40];
  StringFromGUID2(CLSID_Application, key, 40);
  auto value = [&](const std::u16string& sub) {
    std::u16string text(1024, u'\0');
    LONG size = static_cast<LONG>(text.size() * 2);
    if (RegQueryValue(HKEY_CLASSES_ROOT, (u"CLSID\\" + std::u16string(key) + sub).c_str(), text.data(), &size) !=
        ERROR_SUCCESS)
      return std::string("(none)");
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return to_utf8(text);
  };
  EXPECT_EQ(value(u"\\LocalServer32"), std::string(VLR_APP_PROGRAM) + " /Automation");
  EXPECT_EQ(value(u"\\VersionIndependentProgID"), "vlrWaveformEditor.Application");

  ASSERT_EQ(RunToEnd({VLR_APP_PROGRAM, "/UnregServer"}), 0);
  EXPECT_EQ(CLSIDFromProgID(u"vlrWaveformEditor.Application", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(value(u"\\LocalServer32"), "(none)");
  // The modules' own registrations stay.
  EXPECT_EQ(CLSIDFromProgID(u"VlrWaveformEditor.VlrWaveViewWithRulersCtl", &clsid), S_OK);
}

// A user's program creates the editor by its ProgID with none running: it starts hidden for
// automation, is driven, and ends once the program has let go.
TEST_F(EditorServer, AClientCreatesTheEditorDrivesItAndTheEditorEndsWhenReleased) {
  ASSERT_EQ(EditorPid(), 0);
  Process client({module_path("vlr_editor_client"), "road"}, true);
  ASSERT_GT(client.Pid(), 0);
  ASSERT_EQ(client.ReadLine(), "created");
  const pid_t editor = EditorPid();
  ASSERT_GT(editor, 0);
  EXPECT_EQ(CmdLine(editor), std::string(VLR_APP_PROGRAM) + " /Automation ");
  std::map<std::string, std::string> facts = client.ReadFactsUntil("released");
  ASSERT_EQ(facts.count("failed"), 0u) << facts["failed"];
  EXPECT_EQ(facts["visible-at-start"], "0");
  EXPECT_EQ(facts["documents-at-start"], "0");  // no first document on an automation start
  EXPECT_EQ(facts["document"], "Scripted");
  EXPECT_EQ(facts["points-read"], "1000");
  EXPECT_EQ(facts["points-equal"], "1");
  EXPECT_EQ(facts["length"], "1000");
  // The main window shows with the document active in it, and goes again.
  EXPECT_EQ(facts["visible-after-true"], "1 active 1");
  EXPECT_EQ(facts["visible-after-false"], "0 active 1");
  EXPECT_EQ(facts["documents"], "1");
  ASSERT_EQ(facts.count("released"), 1u);
  // The client is still on the bus: the editor ends because it was let go.
  EXPECT_TRUE(Process::WaitForExit(editor, kWaitMs)) << "the editor still runs after its last client let go";
  EXPECT_EQ(EditorPid(), 0);
  client.CloseInput();
  EXPECT_EQ(client.Wait(), 0);
}

// A client that is killed in the middle of its calls harms neither the editor nor another client.
TEST_F(EditorServer, TwoClientsAtOnceOneKilledInTheMiddleOfACall) {
  Process busy({module_path("vlr_editor_client"), "busy"}, false);
  ASSERT_EQ(busy.ReadLine(), "created");
  ASSERT_EQ(busy.ReadLine(), "document Busy");
  ASSERT_EQ(busy.ReadLine(), "calling");
  const pid_t editor = EditorPid();
  ASSERT_GT(editor, 0);

  // This process is the second client: its creation reaches the same editor.
  CComPtr<IDispatch> app = Create();
  ASSERT_TRUE(app);
  EXPECT_EQ(EditorPid(), editor);
  EXPECT_EQ(Long(app, u"DocumentCount"), 1);
  ASSERT_EQ(busy.ReadLine(), "calling");
  busy.Kill();

  CComPtr<IDispatch> file = Object(app, u"File");
  CComVariant name;
  ASSERT_EQ(Call(file, u"NewWaveform", DISPATCH_METHOD, {CComVariant(u"Survivor")}, &name), S_OK);
  EXPECT_EQ(Text(name), "Survivor");
  CComPtr<IDispatch> waveform = Object(app, u"Waveforms", {name});
  ASSERT_TRUE(waveform);
  const std::vector<LONG> points = TestPoints(300);
  ASSERT_EQ(Call(waveform, u"Data", DISPATCH_PROPERTYPUT, {Points(points)}), S_OK);
  CComVariant back;
  ASSERT_EQ(Call(waveform, u"Data", DISPATCH_PROPERTYGET, {CComVariant(2L)}, &back), S_OK);
  EXPECT_EQ(PointsOf(back), points);
  EXPECT_EQ(Long(app, u"DocumentCount"), 2);
  // The dead client's document is still the editor's.
  CComPtr<IDispatch> left = Object(app, u"Waveforms", {CComVariant(u"Busy")});
  ASSERT_TRUE(left);
  EXPECT_EQ(Long(left, u"Length"), 16000);
  EXPECT_EQ(EditorPid(), editor);
  // The killed client's objects went when it left the bus: once this client lets go too, the
  // editor, started for automation and never shown, ends.
  left.Release();
  waveform.Release();
  file.Release();
  app.Release();
  EXPECT_TRUE(Process::WaitForExit(editor, kWaitMs)) << "the killed client's objects still hold the editor";
}

// An editor that dies disconnects what its clients hold; a new creation starts a fresh one.
TEST_F(EditorServer, AKilledEditorDisconnectsItsClientsAndANewCreationStartsAnother) {
  CComPtr<IDispatch> app = Create();
  ASSERT_TRUE(app);
  CComPtr<IDispatch> file = Object(app, u"File");
  CComVariant name;
  ASSERT_EQ(Call(file, u"NewWaveform", DISPATCH_METHOD, {CComVariant(u"Held")}, &name), S_OK);
  CComPtr<IDispatch> waveform = Object(app, u"Waveforms", {name});
  ASSERT_TRUE(waveform);
  const pid_t editor = EditorPid();
  ASSERT_GT(editor, 0);
  ASSERT_EQ(kill(editor, SIGKILL), 0);
  ASSERT_TRUE(Process::WaitForExit(editor, kWaitMs));
  ASSERT_TRUE(WaitForName(false));

  CComVariant v;
  EXPECT_EQ(Call(app, u"DocumentCount", DISPATCH_PROPERTYGET, {}, &v), RPC_E_DISCONNECTED);
  EXPECT_EQ(Call(waveform, u"Length", DISPATCH_PROPERTYGET, {}, &v), RPC_E_DISCONNECTED);
  EXPECT_EQ(Call(file, u"NewWaveform", DISPATCH_METHOD, {CComVariant(u"Again")}, &v), RPC_E_DISCONNECTED);

  CComPtr<IDispatch> fresh = Create();
  ASSERT_TRUE(fresh);
  const pid_t second = EditorPid();
  EXPECT_GT(second, 0);
  EXPECT_NE(second, editor);
  EXPECT_EQ(Long(fresh, u"DocumentCount"), 0);
  // The old proxies never reach the new editor.
  EXPECT_EQ(Call(app, u"DocumentCount", DISPATCH_PROPERTYGET, {}, &v), RPC_E_DISCONNECTED);
}

// A user's editor serves clients too: their creation reaches it rather than starting a second
// program, and it stays when they let go.
TEST_F(EditorServer, AUsersEditorServesClientsAndStaysWhenTheyLetGo) {
  Process user({VLR_APP_PROGRAM}, false);
  ASSERT_TRUE(WaitForName(true)) << "the editor a user started offers no class object";
  const pid_t editor = EditorPid();
  EXPECT_EQ(editor, user.Pid());
  for (int round = 0; round < 2; ++round) {
    CComPtr<IDispatch> app = Create();
    ASSERT_TRUE(app);
    EXPECT_EQ(EditorPid(), editor);
    CComVariant visible;
    ASSERT_EQ(Call(app, u"Visible", DISPATCH_PROPERTYGET, {}, &visible), S_OK);
    EXPECT_EQ(visible.boolVal, VARIANT_TRUE);
    EXPECT_EQ(Long(app, u"DocumentCount"), 1);  // the user's first document
    CComPtr<IDispatch> first = Object(app, u"Waveforms", {CComVariant(u"Waveform")});
    EXPECT_TRUE(first);
  }
  EXPECT_FALSE(Process::WaitForExit(editor, 0));
  EXPECT_EQ(EditorPid(), editor);
}

// A script on GLib's D-Bus binding (Gio, from Python): a client that is not ours, knowing only the
// documented bus name, paths and interface. It keeps one connection, so what it was handed stays
// its own until it leaves the bus.
constexpr const char* kGioScript = R"(
import sys
from gi.repository import Gio, GLib
bus_name, class_path = sys.argv[1], sys.argv[2]
points = [int(p) for p in sys.argv[3:]]
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
def call(path, interface, method, signature, args):
    reply = bus.call_sync(bus_name, path, 'com.velorin.Automation.' + interface, method,
                          GLib.Variant(signature, args), None, Gio.DBusCallFlags.NONE, 60000, None)
    return reply.unpack()
def dispid(path, name):
    return call(path, 'Dispatch', 'GetIDsOfNames', '(asu)', ([name], 0))[1][0]
def invoke(path, name, flags, args, named=()):
    # args as (vartype, GVariant) pairs, last argument first
    return call(path, 'Dispatch', 'Invoke', '(iuqa(qv)ai)', (dispid(path, name), 0, flags, args, list(named)))
def say(*words):
    print(*words, flush=True)
try:
    hr, app = call(class_path, 'ClassObject', 'CreateInstance', '()', ())
    say('app', hr, app)
    say('file-id', dispid(app, 'File'))
    file = invoke(app, 'File', 2, [])[1][1]
    made = invoke(file, 'NewWaveform', 1, [(8, GLib.Variant('s', 'Scripted'))])
    say('document', made[0], made[1][1])
    waveform = invoke(app, 'Waveforms', 2, [(8, GLib.Variant('s', 'Scripted'))])[1][1]
    # Data = Array(...) of longs: VT_ARRAY|VT_I4, a named DISPID_PROPERTYPUT argument
    put = invoke(waveform, 'Data', 4, [(8195, GLib.Variant('(aiai)', ([0, len(points)], points)))], [-3])
    say('put', put[0])
    got = invoke(waveform, 'Data', 2, [(3, GLib.Variant('i', 2))])
    say('got', got[0], got[1][0], *got[1][1][1])
    say('holding')
    sys.stdin.read()
    # Still its own after the other clients let go.
    length = invoke(waveform, 'Length', 2, [])
    say('length', length[0], length[1][1])
    say('done')
except GLib.Error as e:
    say('failed', e.message)
)";

// The script drives the editor: a document made, points put and read back equal. What it was handed
// keeps the editor running after the other clients let go, and is given back when the script ends.
TEST_F(EditorServer, AGioScriptCreatesADocumentPutsPointsReadsThemBackAndHoldsTheEditor) {
  if (system("/usr/bin/python3 -c 'from gi.repository import Gio' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "Python's GLib binding (python3-gi) is not installed";
  CComPtr<IDispatch> starter = Create();  // starts the editor; the script never starts one
  ASSERT_TRUE(starter);
  const pid_t editor = EditorPid();
  ASSERT_GT(editor, 0);
  // Full-scale points, both signs, on top of the usual test points.
  std::vector<LONG> points = TestPoints(200);
  points.insert(points.begin(), {2147483647L, -2147483647L, 0L, -1L});
  std::vector<std::string> args{"/usr/bin/python3", "-c", kGioScript, kBusName.toStdString(), kClassPath.toStdString()};
  for (LONG p : points) args.push_back(std::to_string(p));
  Process script(args, true);
  ASSERT_GT(script.Pid(), 0);
  std::map<std::string, std::string> facts = script.ReadFactsUntil("holding");
  ASSERT_EQ(facts.count("failed"), 0u) << facts["failed"];
  ASSERT_EQ(facts.count("holding"), 1u) << "the script ended early";
  EXPECT_EQ(facts["app"].rfind("0 /com/velorin/Automation/Object/", 0), 0u) << facts["app"];
  EXPECT_EQ(facts["file-id"], std::to_string(0x68030018));
  EXPECT_EQ(facts["document"], "0 Scripted");
  EXPECT_EQ(facts["put"], "0");
  std::string expected = "0 8195";  // S_OK, VT_ARRAY|VT_I4
  for (LONG p : points) expected += " " + std::to_string(p);
  EXPECT_EQ(facts["got"], expected);
  // The document is the editor's: this process's proxy sees it.
  EXPECT_EQ(Long(starter, u"DocumentCount"), 1);
  CComPtr<IDispatch> seen = Object(starter, u"Waveforms", {CComVariant(u"Scripted")});
  ASSERT_TRUE(seen);
  EXPECT_EQ(Long(seen, u"Length"), static_cast<LONG>(points.size()));
  seen.Release();
  starter.Release();

  // This process has let go; the script's objects still hold the editor and still answer.
  script.CloseInput();
  facts = script.ReadFactsUntil("done");
  ASSERT_EQ(facts.count("failed"), 0u) << facts["failed"];
  EXPECT_EQ(facts["length"], "0 " + std::to_string(points.size()));
  EXPECT_EQ(EditorPid(), editor);
  // The script ends without releasing anything: leaving the bus gives its objects back, and the
  // editor, started for automation and never shown, ends.
  EXPECT_EQ(script.Wait(), 0);
  EXPECT_TRUE(Process::WaitForExit(editor, kWaitMs)) << "the editor still runs after its last client left the bus";
}
